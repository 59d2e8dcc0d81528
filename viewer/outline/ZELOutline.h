#pragma once
// The root of an outline or bookmark tree. Loaded, edited as a copy and stored whole by the
// document. Not thread-safe.

#include <memory>

#include "platform/foundation/Object.h"
#include "viewer/outline/ZELOutlineItem.h"

class ZELOutline final : public foundation::Object {
public:
    // initWithItems
    explicit ZELOutline(ZELOutlineItem::Items items = {}) : items_(std::move(items)) {}

    // Registers the decoders of the tree's classes (and of link actions) with the keyed
    // unarchiver. Runs once; safe to call from any thread.
    static void registerArchiveClasses();

    // The top-level items; may be empty.
    const ZELOutlineItem::Items& items() const { return items_; }
    void setItems(ZELOutlineItem::Items items) { items_ = std::move(items); }

    const char* className() const override { return "ZELOutline"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    ZELOutlineItem::Items items_;
};

using ZELOutlinePtr = std::shared_ptr<ZELOutline>;
