// Outlines and destinations of the library as the viewer's model.
#include <Link.h>
#include <Outline.h>
#include <goo/GooString.h>

#include <set>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFBridgeInternal.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "viewer/outline/ZELOutline.h"
#include "viewer/outline/ZELOutlineItem.h"

namespace {

// Each item is converted once, where the walk first meets it: an item listed again (below
// itself, or under two parents) is left out there, so the walk ends and takes time in
// proportion to the items; a branch deeper than the bridge reads ends too.
std::shared_ptr<ZELOutlineItem> convertItem(OutlineItem* item, std::set<int>& seen, int depth) {
    auto result = std::make_shared<ZELOutlineItem>();
    result->setTitle(UnicodeToNSString(item->getTitle(), item->getTitleLength()));

    if (depth < zelbridge::kMaxDepth) {
        // Poppler reads an item's children in open(), so this has to come before getKids().
        item->open();
        if (const auto* kids = item->getKids()) {
            ZELOutlineItem::Items converted;
            // A kid is marked before the walk goes into it, so a descendant that lists it again
            // finds the number taken. `seen` is shared by the whole walk, not just by one branch.
            for (OutlineItem* kid : *kids)
                if (kid && seen.insert(kid->getRefNum()).second) converted.push_back(convertItem(kid, seen, depth + 1));
            if (!converted.empty()) result->setKids(std::move(converted));
        }
    }

    const LinkAction* action = item->getAction();
    if (action && action->getKind() == actionGoTo) {
        // The kind checked above is what makes this cast valid. An explicit destination wins over
        // a named one, and an item with neither gets no action.
        const auto* goTo = static_cast<const LinkGoTo*>(action);
        if (goTo->getDest()) {
            auto link = std::make_shared<ZELLinkActionGoTo>();
            link->setLinkDest(LinkDestToZELLinkAction(goTo->getDest()));
            result->setAction(link);
        } else if (goTo->getNamedDest()) {
            // The name is stored unresolved; it is not looked up in the document here.
            auto link = std::make_shared<ZELLinkActionGoTo>();
            link->setNamedDest(GooTextToNSString(goTo->getNamedDest()));
            result->setAction(link);
        }
    }
    return result;
}

}  // namespace

std::shared_ptr<ZELOutline> OutlineToZELOutline(Outline* outline) {
    const auto* items = outline ? outline->getItems() : nullptr;
    if (!items) return nullptr;
    ZELOutlineItem::Items converted;
    // One set serves all top-level items, so an item reached under the first is not converted
    // again under the second.
    std::set<int> seen;
    for (OutlineItem* item : *items)
        if (item && seen.insert(item->getRefNum()).second) converted.push_back(convertItem(item, seen, 0));
    // A list without usable items still gives an outline, an empty one; null stands for no list at
    // all.
    return std::make_shared<ZELOutline>(std::move(converted));
}

std::shared_ptr<ZELOutlineItem> OutlineItemToZELOutlineItem(OutlineItem* item) {
    if (!item) return nullptr;
    // The starting item is marked by hand, because convertItem() marks only kids; without this, a
    // descendant listing it would convert it a second time.
    std::set<int> seen{item->getRefNum()};
    return convertItem(item, seen, 0);
}

std::shared_ptr<ZELLinkDest> LinkDestToZELLinkAction(const LinkDest* destination) {
    if (!destination) return nullptr;
    auto dest = std::make_shared<ZELLinkDest>();
    // A destination names its page by reference or by number, and only the matching field is set.
    // The reference carries no object data yet.
    if (destination->isPageRef()) {
        const Ref ref = destination->getPageRef();
        dest->setPageRef(ZELIndirectObject::make(ref.num, ref.gen, nullptr));
    } else {
        // Poppler counts pages from 1 and the viewer from 0, so page 1 becomes 0.
        dest->setPageNo(destination->getPageNum() - 1);
    }
    dest->setDestKind(destination->getKind());
    // The order is top, left, bottom, right, unlike the left-first order of a PDF rectangle.
    dest->setEdgeInsets({float(destination->getTop()), float(destination->getLeft()), float(destination->getBottom()),
                         float(destination->getRight())});
    // These flags tell which of left, top and zoom the destination really gives; the numbers alone
    // cannot show it.
    dest->setChangeLeft(destination->getChangeLeft());
    dest->setChangeTop(destination->getChangeTop());
    dest->setChangeZoom(destination->getChangeZoom());
    dest->setZoom(float(destination->getZoom()));
    return dest;
}
