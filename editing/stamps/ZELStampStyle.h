#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Object.h"

// The table of named text-stamp styles shipped in the bundle resource "stampStyle.plist":
// style name -> {"text", "Font", "Font_Size", "Padding", "Color", "BgColor", "Opacity"}.
// Read anew for each instance; never changes afterwards.
class ZELStampStyle : public foundation::Object {
public:
    // The bundle's table; empty when the resource is missing or unreadable.
    ZELStampStyle();
    // The table of a property list file (tests, other bundles).
    explicit ZELStampStyle(const std::string& path);

    // The style of a stamp name with its prefix stripped; null when there is none.
    std::shared_ptr<foundation::Dictionary> styleForStamp(std::string_view name) const;
    std::size_t count() const { return predefineStyles_->count(); }

    // An XML property list (dict, array, string, real, integer, true, false, date as text,
    // data as Base64) read without network, DTD or external entities; null when malformed.
    static foundation::ObjectPtr propertyListFromData(const std::vector<std::uint8_t>& bytes);

    const char* className() const override { return "ZELStampStyle"; }

private:
    std::shared_ptr<foundation::Dictionary> predefineStyles_;
};
