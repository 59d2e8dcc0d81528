#include "viewer/outline/ZELOutlineItem.h"

#include "platform/foundation/Array.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

foundation::ObjectPtr ZELOutlineItem::archivedItems(const Items& items) {
    std::vector<foundation::ObjectPtr> values(items.begin(), items.end());
    return foundation::Array::make(std::move(values));
}

bool ZELOutlineItem::itemsFromArchived(const foundation::ObjectPtr& value, Items& items) {
    items.clear();
    if (!value) return true;
    auto array = std::dynamic_pointer_cast<foundation::Array>(value);
    if (!array) return false;
    items.reserve(array->count());
    for (const foundation::ObjectPtr& element : *array) {
        auto item = std::dynamic_pointer_cast<ZELOutlineItem>(element);
        if (!item) return false;
        items.push_back(std::move(item));
    }
    return true;
}

void ZELOutlineItem::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    if (title_) coder.encodeObject(foundation::String::make(*title_), "title");
    if (!kids_.empty()) coder.encodeObject(archivedItems(kids_), "kids");
    coder.encodeObject(action_, "action");
}

foundation::ObjectPtr ZELOutlineItem::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto item = std::make_shared<ZELOutlineItem>();
    if (auto title = coder.decodeObjectOfClass<foundation::String>("title")) item->title_ = title->value();
    if (!itemsFromArchived(coder.decodeObjectForKey("kids"), item->kids_)) {
        coder.failWithError();
        return nullptr;
    }
    for (const ItemPtr& kid : item->kids_) {
        // An item listed twice would have two parents, and repeated items let a small archive
        // stand for a tree too large to walk.
        if (kid->parent()) {
            coder.failWithError();
            return nullptr;
        }
        kid->setParent(item);
    }
    item->action_ = coder.decodeObjectOfClass<ZELLinkAction>("action");
    return item;
}
