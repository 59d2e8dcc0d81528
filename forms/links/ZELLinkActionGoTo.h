/*
 * Holds the target of a go-to action in two independent slots, explicit and named. Setting one
 * does not clear the other, so code that switches an action from one form to the other must reset
 * the old slot itself.
 */
#pragma once
#include <optional>
#include <string>

#include "forms/links/ZELLinkAction.h"
#include "forms/links/ZELLinkDest.h"

// Goes to an explicit destination or to a named one; with neither it leads nowhere.
class ZELLinkActionGoTo final : public ZELLinkAction {
public:
    ZELLinkActionKind kind() const override { return ZELLinkActionKind::GoTo; }

    const ZELLinkDestPtr& linkDest() const { return linkDest_; }
    void setLinkDest(ZELLinkDestPtr dest) { linkDest_ = std::move(dest); }
    const std::optional<std::string>& namedDest() const { return namedDest_; }
    void setNamedDest(std::optional<std::string> name) { namedDest_ = std::move(name); }

    const char* className() const override { return "ZELLinkActionGoTo"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    // Null when there is no explicit destination. Ownership is shared, so a change to the object
    // shows in every action that holds it.
    ZELLinkDestPtr linkDest_;
    std::optional<std::string> namedDest_;
};
