#pragma once
// One titled entry of an outline or bookmark tree, leading to a page through its action.
// Invariant kept by the tree's editors and by decoding: each kid's parent is the item that
// lists it; top-level items have none. The setters only store. Not thread-safe.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/links/ZELLinkAction.h"
#include "platform/foundation/Object.h"

namespace foundation {
class KeyedUnarchiver;
}

class ZELOutlineItem final : public foundation::Object {
public:
    using ItemPtr = std::shared_ptr<ZELOutlineItem>;
    using Items = std::vector<ItemPtr>;

    ZELOutlineItem() = default;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const ZELLinkActionPtr& action() const { return action_; }
    void setAction(ZELLinkActionPtr action) { action_ = std::move(action); }
    // Not owned: nullptr at the top level or once the parent is gone.
    ItemPtr parent() const { return parent_.lock(); }
    void setParent(const ItemPtr& parent) { parent_ = parent; }
    // The children in order; empty for a leaf.
    const Items& kids() const { return kids_; }
    void setKids(Items kids) { kids_ = std::move(kids); }
    bool hasKids() const { return !kids_.empty(); }

    const char* className() const override { return "ZELOutlineItem"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

    // The archived form of a list of items, and the list back from it: false when the
    // value is no array or holds anything other than items.
    static foundation::ObjectPtr archivedItems(const Items& items);
    static bool itemsFromArchived(const foundation::ObjectPtr& value, Items& items);

private:
    std::optional<std::string> title_;
    ZELLinkActionPtr action_;
    std::weak_ptr<ZELOutlineItem> parent_;
    Items kids_;
};

using ZELOutlineItemPtr = std::shared_ptr<ZELOutlineItem>;
