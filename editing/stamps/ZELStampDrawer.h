#pragma once
#include <memory>
#include <string>

#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Dictionary.h"
#include "platform/graphics/Path.h"

// Paints Stamp annotations: text stamps from a named style (business, sign-here flags, dynamic
// stamps naming author and time) and image stamps (the "Image" stream, or the file's own
// appearance). A stamp of the file with an appearance of its own has no style: it shows that
// appearance in its Rect, moved or resized too. Name, prefix and style are resolved once at
// creation.
class ZELStampDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELStampDrawer(ZELPDFAnnotationPtr annotation);

    void drawContent(graphics::Context& context) override;

    const std::string& Name() const { return name_; }
    const std::shared_ptr<foundation::Dictionary>& stampStyle() const { return stampStyle_; }
    // "", "SB", "SH" or "#D"; drawing turns "" into "SH" for the sign-here names.
    const std::string& prefix() const { return prefix_; }

    // Padding plus the size of the text in the style's font, unwrapped; (Padding, Padding) without text.
    static graphics::Size naturalSize(const foundation::Dictionary& style, const std::string& fullText);
    // "By <author> at <time>" of a dynamic stamp, the PDF date read without its zone and written
    // "HH:mm a, MMM dd, yyyy" in the locale (empty: the user's).
    static std::string dynamicLine(const std::string& author, const std::string& pdfDate,
                                   const std::string& locale = {});
    // The corner radius 10 reduced for low rectangles.
    static float cornerRadius(float height);
    static graphics::Path roundedRectPath(const graphics::Rect& rect);
    // The box with a point reaching `arrow` beyond its left side and rounded right corners.
    static graphics::Path flagPath(const graphics::Rect& rect, float arrow);

    const char* className() const override { return "ZELStampDrawer"; }

private:
    void drawTextStamp(graphics::Context& context, graphics::Rect r);
    void drawImageStamp(graphics::Context& context, const graphics::Rect& inner, int degrees);
    std::shared_ptr<graphics::Image> imageFromStream() const;

    std::string name_;
    std::shared_ptr<foundation::Dictionary> stampStyle_;
    std::string prefix_;
};
