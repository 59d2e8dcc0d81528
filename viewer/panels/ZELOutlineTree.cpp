/*
 * Edits an outline tree one level at a time: a level's list is read as a copy, changed, and
 * written back to the parent item or the root. levelFor and setLevel form that pair, and deleting,
 * moving and appending at a path go through them. Creating and editing entries build on the same
 * steps, adding a go-to action for the page. Parent links are set along with the lists, because
 * editEntry relies on an entry's parent to find the level it sits in.
 */
#include "viewer/panels/ZELOutlineTree.h"

#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "app/util/Util.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"

namespace outlinetree {

Items levelFor(const ZELOutline* root, const Items& path) {
    if (!path.empty()) return path.back()->kids();
    return root ? root->items() : Items{};
}

void setLevel(ZELOutline& root, const Items& path, Items level) {
    const ItemPtr parent = path.empty() ? nullptr : path.back();
    // Parents are set before the list is handed over, since the moved-from list can no longer be
    // walked. At the root the parent is null.
    for (const auto& item : level) item->setParent(parent);
    if (parent) parent->setKids(std::move(level));
    else root.setItems(std::move(level));
}

bool deleteAt(ZELOutline& root, const Items& path, size_t index) {
    Items level = levelFor(&root, path);
    if (index >= level.size()) return false;
    level.erase(level.begin() + static_cast<std::ptrdiff_t>(index));
    setLevel(root, path, std::move(level));
    return true;
}

bool move(ZELOutline& root, const Items& path, size_t from, size_t to) {
    Items level = levelFor(&root, path);
    if (from >= level.size() || to >= level.size()) return false;
    ItemPtr item = level[from];
    level.erase(level.begin() + static_cast<std::ptrdiff_t>(from));
    // The target index counts in the list after the removal: moving 0 to 2 in A, B, C leaves B, C,
    // then gives B, C, A. The largest index allowed above is then the end of the shortened list,
    // still a valid place to insert.
    level.insert(level.begin() + static_cast<std::ptrdiff_t>(to), item);
    setLevel(root, path, std::move(level));
    return true;
}

std::optional<std::string> trimmedTitle(const std::string& title) {
    std::string text = Util::trimString(title);
    if (text.empty()) return std::nullopt;
    return text;
}

int pageOfItem(ZELPDFDocument* document, const ZELOutlineItem& item) {
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(item.action());
    const int page = document && goTo ? document->lookupPageNoFromLinkAction(goTo) : -1;
    // A page outside the document counts as no page: with 10 pages, 9 is kept and 10 becomes -1.
    return page >= 0 && page < document->pageCount() ? page : -1;
}

ZELLinkActionPtr fitAction(int page) {
    auto dest = std::make_shared<ZELLinkDest>();
    dest->setDestKind(ZELLinkDestKindFit);
    dest->setPageNo(page);
    auto action = std::make_shared<ZELLinkActionGoTo>();
    action->setLinkDest(dest);
    return action;
}

namespace {

ItemPtr makeEntry(const std::string& title, ZELLinkActionPtr action, Items kids) {
    auto item = std::make_shared<ZELOutlineItem>();
    item->setTitle(title);
    item->setAction(std::move(action));
    // The kids may come from an entry being replaced, so their parent has to be switched to the
    // new item.
    for (const auto& kid : kids) kid->setParent(item);
    item->setKids(std::move(kids));
    return item;
}

// Appends the entry to the chosen parent's kids, else to the path's level.
void place(ZELOutline& root, const Items& path, const ItemPtr& chosenParent, const ItemPtr& entry) {
    if (chosenParent) {
        Items kids = chosenParent->kids();
        kids.push_back(entry);
        entry->setParent(chosenParent);
        chosenParent->setKids(std::move(kids));
        return;
    }
    Items level = levelFor(&root, path);
    level.push_back(entry);
    setLevel(root, path, std::move(level));
}

}  // namespace

std::shared_ptr<ZELOutline> createEntry(std::shared_ptr<ZELOutline> root, const Items& path, const ItemPtr& chosenParent,
                                        const std::string& title, int page) {
    ItemPtr entry = makeEntry(title, fitAction(page), {});
    // Without a root there is no level to look up, so the path and the chosen parent are not used.
    if (!root) return std::make_shared<ZELOutline>(Items{entry});
    place(*root, path, chosenParent, entry);
    return root;
}

void editEntry(ZELOutline& root, const Items& path, const ItemPtr& entry, const ItemPtr& chosenParent,
               const std::string& title, std::optional<int> newPage) {
    const ItemPtr parent = entry->parent();
    // No chosen parent means the path's level, so the entry stays if its parent is the path's last
    // item, or null for an empty path. Staying keeps its position and its kids.
    const bool stays = chosenParent ? chosenParent == parent
                                    : (path.empty() ? parent == nullptr : path.back() == parent);
    ZELLinkActionPtr action = newPage ? fitAction(*newPage) : entry->action();
    if (stays) {
        entry->setTitle(title);
        entry->setAction(std::move(action));
        return;
    }
    // Out of its old level.
    Items old = parent ? parent->kids() : root.items();
    // Matches by pointer, so another entry with the same title stays.
    old.erase(std::remove(old.begin(), old.end(), entry), old.end());
    if (parent) parent->setKids(std::move(old));
    else root.setItems(std::move(old));
    // The moved entry is a new item that takes over the kids; the item passed in is no longer
    // listed in the tree.
    place(root, path, chosenParent, makeEntry(title, std::move(action), entry->kids()));
}

}  // namespace outlinetree
