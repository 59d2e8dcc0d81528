/*
 * Carries the address of a link action as optional text; the setter stores it as given, without
 * trimming or checking it, and the archive pair saves and restores it.
 */
#pragma once
#include <optional>
#include <string>

#include "forms/links/ZELLinkAction.h"

// Opens a web address.
class ZELLinkActionURI final : public ZELLinkAction {
public:
    ZELLinkActionKind kind() const override { return ZELLinkActionKind::URI; }

    const std::optional<std::string>& URI() const { return URI_; }
    void setURI(std::optional<std::string> uri) { URI_ = std::move(uri); }

    const char* className() const override { return "ZELLinkActionURI"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    // nullopt means no address, which differs from an empty one.
    std::optional<std::string> URI_;
};
