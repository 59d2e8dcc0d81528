#include "viewer/outline/ZELOutline.h"

#include <mutex>
#include <unordered_set>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace {

// Decoders are registered before any archive is read in a program that links this file.
const bool archiveClassesRegistered = (ZELOutline::registerArchiveClasses(), true);

}  // namespace

void ZELOutline::registerArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ZELLinkAction::registerArchiveClasses();
        foundation::KeyedUnarchiver::registerClass("ZELOutline", &ZELOutline::initWithCoder);
        foundation::KeyedUnarchiver::registerClass("ZELOutlineItem", &ZELOutlineItem::initWithCoder);
    });
}

void ZELOutline::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    coder.encodeObject(ZELOutlineItem::archivedItems(items_), "items");
}

foundation::ObjectPtr ZELOutline::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto outline = std::make_shared<ZELOutline>();
    if (!ZELOutlineItem::itemsFromArchived(coder.decodeObjectForKey("items"), outline->items_)) {
        coder.failWithError();
        return nullptr;
    }
    // Each item appears once in the tree: top-level items have no parent and are not repeated.
    std::unordered_set<const ZELOutlineItem*> seen;
    for (const ZELOutlineItemPtr& item : outline->items_) {
        if (item->parent() || !seen.insert(item.get()).second) {
            coder.failWithError();
            return nullptr;
        }
    }
    return outline;
}
