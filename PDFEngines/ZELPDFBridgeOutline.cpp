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

// Items on the current branch, by object number: an item listed below itself ends there, and
// so does a branch deeper than the bridge reads.
std::shared_ptr<ZELOutlineItem> convertItem(OutlineItem* item, std::set<int>& branch) {
    auto result = std::make_shared<ZELOutlineItem>();
    result->setTitle(UnicodeToNSString(item->getTitle(), item->getTitleLength()));

    if (branch.size() < size_t(zelbridge::kMaxDepth) && branch.insert(item->getRefNum()).second) {
        item->open();
        if (const auto* kids = item->getKids()) {
            ZELOutlineItem::Items converted;
            for (OutlineItem* kid : *kids)
                if (kid && !branch.count(kid->getRefNum())) converted.push_back(convertItem(kid, branch));
            if (!converted.empty()) result->setKids(std::move(converted));
        }
        branch.erase(item->getRefNum());
    }

    const LinkAction* action = item->getAction();
    if (action && action->getKind() == actionGoTo) {
        const auto* goTo = static_cast<const LinkGoTo*>(action);
        if (goTo->getDest()) {
            auto link = std::make_shared<ZELLinkActionGoTo>();
            link->setLinkDest(LinkDestToZELLinkAction(goTo->getDest()));
            result->setAction(link);
        } else if (goTo->getNamedDest()) {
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
    for (OutlineItem* item : *items)
        if (item) converted.push_back(OutlineItemToZELOutlineItem(item));
    return std::make_shared<ZELOutline>(std::move(converted));
}

std::shared_ptr<ZELOutlineItem> OutlineItemToZELOutlineItem(OutlineItem* item) {
    if (!item) return nullptr;
    std::set<int> branch;
    return convertItem(item, branch);
}

std::shared_ptr<ZELLinkDest> LinkDestToZELLinkAction(const LinkDest* destination) {
    if (!destination) return nullptr;
    auto dest = std::make_shared<ZELLinkDest>();
    if (destination->isPageRef()) {
        const Ref ref = destination->getPageRef();
        dest->setPageRef(ZELIndirectObject::make(ref.num, ref.gen, nullptr));
    } else {
        dest->setPageNo(destination->getPageNum() - 1);
    }
    dest->setDestKind(destination->getKind());
    dest->setEdgeInsets({float(destination->getTop()), float(destination->getLeft()), float(destination->getBottom()),
                         float(destination->getRight())});
    dest->setChangeLeft(destination->getChangeLeft());
    dest->setChangeTop(destination->getChangeTop());
    dest->setChangeZoom(destination->getChangeZoom());
    dest->setZoom(float(destination->getZoom()));
    return dest;
}
