#pragma once
// An explicit PDF destination: a page (by reference or by number) and how to show it.
// A plain value: built once by its creator, then read. Not thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

class ZELIndirectObject;

namespace foundation {
class KeyedUnarchiver;
}

// The PDF object library's numbering of destination kinds.
enum ZELLinkDestKind : int32_t {
    ZELLinkDestKindXYZ = 0,
    ZELLinkDestKindFit = 1,
    ZELLinkDestKindFitH = 2,
    ZELLinkDestKindFitV = 3,
    ZELLinkDestKindFitR = 4,
    ZELLinkDestKindFitB = 5,
    ZELLinkDestKindFitBH = 6,
    ZELLinkDestKindFitBV = 7,
};

class ZELLinkDest final : public foundation::Object {
public:
    // The destination's coordinates in the page's user space.
    struct EdgeInsets {
        float top = 0;
        float left = 0;
        float bottom = 0;
        float right = 0;
        bool operator==(const EdgeInsets&) const = default;
    };

    ZELLinkDest() = default;

    int32_t pageNo() const { return pageNo_; }
    void setPageNo(int32_t pageNo) { pageNo_ = pageNo; }
    // The target page object; nullptr when the destination is given by number.
    const std::shared_ptr<ZELIndirectObject>& pageRef() const { return pageRef_; }
    void setPageRef(std::shared_ptr<ZELIndirectObject> pageRef) { pageRef_ = std::move(pageRef); }
    bool isPageRef() const { return pageRef_ != nullptr; }
    // Any value; the PDF object library's kinds are ZELLinkDestKind.
    int32_t destKind() const { return destKind_; }
    void setDestKind(int32_t destKind) { destKind_ = destKind; }
    const EdgeInsets& edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(const EdgeInsets& insets) { edgeInsets_ = insets; }
    float zoom() const { return zoom_; }
    void setZoom(float zoom) { zoom_ = zoom; }
    bool changeLeft() const { return changeLeft_; }
    void setChangeLeft(bool v) { changeLeft_ = v; }
    bool changeTop() const { return changeTop_; }
    void setChangeTop(bool v) { changeTop_ = v; }
    bool changeZoom() const { return changeZoom_; }
    void setChangeZoom(bool v) { changeZoom_ = v; }

    // The platform's text form of edge insets, "{top, left, bottom, right}", and its tolerant
    // parser: anything that is not four numbers in braces reads as zero insets.
    static std::string stringFromEdgeInsets(const EdgeInsets& insets);
    static EdgeInsets edgeInsetsFromString(std::string_view text);

    const char* className() const override { return "ZELLinkDest"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    int32_t pageNo_ = 0;
    std::shared_ptr<ZELIndirectObject> pageRef_;
    int32_t destKind_ = ZELLinkDestKindXYZ;
    EdgeInsets edgeInsets_;
    float zoom_ = 0;
    bool changeLeft_ = false;
    bool changeTop_ = false;
    bool changeZoom_ = false;
};

using ZELLinkDestPtr = std::shared_ptr<ZELLinkDest>;
