#pragma once
// Edits of an outline or bookmark tree as the panel and the bookmark editor make them, keeping
// each kid's parent the item that lists it. A path is the items stepped into, outermost first;
// the level of a path is its last item's kids, or the root's items for an empty path.
#include <optional>
#include <string>

#include "viewer/outline/ZELOutline.h"

class ZELPDFDocument;

namespace outlinetree {

using Items = ZELOutlineItem::Items;
using ItemPtr = ZELOutlineItem::ItemPtr;

Items levelFor(const ZELOutline* root, const Items& path);
// Makes `level` the level of the path, its items' parent the path's last item.
void setLevel(ZELOutline& root, const Items& path, Items level);
// Removes the entry at the index of the path's level (with its kids); false beyond the level.
bool deleteAt(ZELOutline& root, const Items& path, size_t index);
// Moves an entry within the path's level; false when either index is beyond it.
bool move(ZELOutline& root, const Items& path, size_t from, size_t to);
// The title without Unicode white space (line breaks included) at its ends; none when nothing
// is left.
std::optional<std::string> trimmedTitle(const std::string& title);
// A go-to action to the page (0-based), shown whole.
ZELLinkActionPtr fitAction(int page);
// The 0-based page an entry goes to; -1 without a document, a go-to action or a page of the list.
int pageOfItem(ZELPDFDocument* document, const ZELOutlineItem& item);

// A new entry at the end of the chosen parent's kids, else of the path's level; with no root
// yet, a new root holding only the entry. Answers the root.
std::shared_ptr<ZELOutline> createEntry(std::shared_ptr<ZELOutline> root, const Items& path, const ItemPtr& chosenParent,
                                        const std::string& title, int page);
// Changes an entry's title and, when the user picked a page, its destination; the action is
// kept otherwise. When the chosen place is another parent, the entry moves there (to the end),
// with its kids.
void editEntry(ZELOutline& root, const Items& path, const ItemPtr& entry, const ItemPtr& chosenParent,
               const std::string& title, std::optional<int> newPage);

}  // namespace outlinetree
