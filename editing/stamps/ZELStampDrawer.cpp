/*
 * Draws a stamp annotation either as styled text in a frame or as an image. The constructor
 * settles which: it splits the annotation's name into a prefix and a base name and looks up a
 * built-in style, leaving stampStyle_ empty when the file brings its own appearance or no style
 * matches. drawContent then handles rotation and passes on to drawTextStamp if there is a style,
 * else to drawImageStamp. The prefix picks the text layout: "#D" adds a line with author and date,
 * "SH" gives a flag with a pointed left side.
 */
#include "editing/stamps/ZELStampDrawer.h"

#include <algorithm>
#include <cmath>

#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/util/Util.h"
#include "editing/stamps/ZELStampStyle.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

using namespace drawer_detail;
using graphics::Point;

namespace {

constexpr float kRadius = 10;
constexpr long long kMaxImagePixels = 64LL * 1000 * 1000;
constexpr int kMaxImageSide = 32767;

// "a/Draft/" gives "Draft". A lone "/" is kept, since both steps need more than one character.
std::string lastPathComponent(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (auto slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) name.erase(0, slash + 1);
    return name;
}

bool isSignHereName(const std::string& name) {
    return name == "Witness" || name == "InitialHere" || name == "SignHere";
}

// A missing, non-numeric or non-finite entry counts as 0, so callers can calculate with the result
// unchecked.
float numberIn(const foundation::Dictionary& style, std::string_view key) {
    auto n = numberOf(style.objectForKey(key));
    return n && std::isfinite(*n) ? *n : 0;
}

// "#RRGGBB" (any leading character) as a colour; clear when missing.
graphics::Color hexColor(const foundation::Dictionary& style, std::string_view key) {
    auto value = style.objectForKey(key);
    if (!value) return graphics::Color::clear();
    std::string text = textValue(value);
    // The min keeps substr within range: on an empty string substr(1) would throw.
    return Util::colorFromHexValue(std::string_view(text).substr(std::min<std::size_t>(1, text.size())));
}

// Clamping the scaled size keeps a negative or huge style value from reaching the font.
graphics::Font fontOf(const foundation::Dictionary& style, float scale = 1) {
    std::string name = textValue(style.objectForKey("Font"));
    float size = std::clamp(numberIn(style, "Font_Size") * scale, 0.0f, kMaxWidth);
    return graphics::Font(name.empty() ? "Helvetica" : name, size);
}

}  // namespace

ZELStampDrawer::ZELStampDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(std::move(annotation)) {
    std::string name = lastPathComponent(textValue(value("Name")));
    // A stamp of the file with an appearance of its own is drawn by it, whatever its name says.
    const bool fileAppearance = this->annotation() && hasFileAppearance(*this->annotation());
    // "Draft" stands in only when there is neither a name nor an appearance in the file. Otherwise
    // a two-character prefix is cut off: "#DApproved" becomes prefix "#D" and name "Approved".
    if (name.empty() && !fileAppearance) {
        name = "Draft";
    } else if (name.size() >= 2) {
        std::string head = name.substr(0, 2);
        if (head == "SB" || head == "SH" || head == "#D") {
            prefix_ = head;
            name.erase(0, 2);
        }
    }
    // Returning before the lookup leaves stampStyle_ empty, which is what sends drawContent to the
    // image path.
    if (fileAppearance) {
        name_ = name;
        return;
    }
    ZELStampStyle styles;
    auto style = styles.styleForStamp(name);
    if (!style) {
        // The subject is the second chance, with its white space removed: "Not Approved" is looked
        // up as "NotApproved". If that fails too, stampStyle_ stays empty and the stamp is drawn
        // as an image.
        name = textValue(value("Subj"));
        std::erase_if(name, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        style = styles.styleForStamp(name);
    }
    name_ = name;
    stampStyle_ = style;
}

// Padding is the total per axis, not per side: text of 80 by 20 with padding 10 gives 90 by 30.
// Empty text leaves the padding alone.
graphics::Size ZELStampDrawer::naturalSize(const foundation::Dictionary& style, const std::string& fullText) {
    const float padding = numberIn(style, "Padding");
    graphics::Size text = fullText.empty() ? graphics::Size{} : fontOf(style).sizeOfString(fullText);
    return {padding + text.width, padding + text.height};
}

std::string ZELStampDrawer::dynamicLine(const std::string& author, const std::string& pdfDate,
                                        const std::string& locale) {
    std::string when;
    // A date that cannot be parsed leaves `when` empty, and the line then ends after "at ".
    if (auto date = Util::dateWithoutTimeZoneFromPDFString(pdfDate))
        when = foundation::DateFormatter("HH:mm a, MMM dd, yyyy", {}, locale).stringFromDate(*date);
    return "By " + author + " at " + when;
}

// The radius goes down in steps for low stamps: 0 up to a height of 5, about 3.3 up to 15, 5 up to
// 25, and 10 above that.
float ZELStampDrawer::cornerRadius(float height) {
    if (height <= 5) return 0;
    if (height <= 15) return kRadius / 3;
    if (height <= 25) return 5;
    return kRadius;
}

graphics::Path ZELStampDrawer::roundedRectPath(const graphics::Rect& rect) {
    const float x = rect.minX(), y = rect.minY(), w = rect.width(), h = rect.height();
    const float r = cornerRadius(h);
    graphics::Path path;
    // Starts below the first corner so that each arc can join its neighbour by a straight edge;
    // closing the path draws the rest of the left side.
    path.moveToPoint(x, y + r);
    path.addArcToPoint(x, y, x + r, y, r);
    path.addArcToPoint(x + w, y, x + w, y + r, r);
    path.addArcToPoint(x + w, y + h, x + w - r, y + h, r);
    path.addArcToPoint(x, y + h, x, y, r);
    path.closeSubpath();
    return path;
}

// The tip lies `arrow` to the left of the rectangle, at half its height, so the caller must leave
// that room free. Only the right corners are rounded.
graphics::Path ZELStampDrawer::flagPath(const graphics::Rect& rect, float arrow) {
    const float x = rect.minX(), y = rect.minY(), w = rect.width(), h = rect.height();
    const float r = cornerRadius(h);
    graphics::Path path;
    path.moveToPoint(x, y + h);
    path.addLineToPoint(x - arrow, y + h / 2);
    path.addLineToPoint(x, y);
    path.addArcToPoint(x + w, y, x + w, y + r, r);
    path.addArcToPoint(x + w, y + h, x + w - r, y + h, r);
    path.closeSubpath();
    return path;
}

void ZELStampDrawer::drawContent(graphics::Context& context) {
    graphics::Rect r = Rect().standardized();
    const int degrees = rotation();
    if (degrees != 0) {
        // The context is turned one way and the rectangle the other, so the stamp keeps its place
        // on the page while the code below draws as if upright. At 90 degrees the rectangle (10,
        // 20, 100, 40) becomes (20, -110, 40, 100), with its sides swapped.
        context.rotateCTM(ZELDegreesToRadians(float(degrees)));
        r = graphics::AffineTransform::makeRotation(ZELDegreesToRadians(float(-degrees))).apply(r);
    }
    // Has to come before drawTextStamp, which chooses the flag shape by the prefix alone.
    if (prefix_.empty() && isSignHereName(name_)) prefix_ = "SH";
    if (stampStyle_) {
        drawTextStamp(context, r);
        return;
    }
    graphics::Rect inner = r.inset(0.5, 0.5);
    if (inner.isEmpty()) return;
    drawImageStamp(context, inner, degrees);
}

void ZELStampDrawer::drawTextStamp(graphics::Context& context, graphics::Rect r) {
    const foundation::Dictionary& style = *stampStyle_;
    const graphics::Color background = hexColor(style, "BgColor");
    const graphics::Color textColor = hexColor(style, "Color");
    // A style without "Opacity" gets 0, which makes the fill and the outline invisible; the text
    // is not affected.
    const float opacity = std::clamp(numberIn(style, "Opacity"), 0.0f, 1.0f);
    const std::string text = textValue(style.objectForKey("text"));
    const bool dynamic = prefix_ == "#D";
    const bool signHere = prefix_ == "SH";
    std::string secondLine;
    std::string fullText = text;
    if (dynamic) {
        // The author as far as one layout may reach.
        secondLine = dynamicLine(std::string(textForLayout(textValue(value("T")), 0)), textValue(value("CreationDate")));
        fullText = text + "\n" + secondLine;
    }

    graphics::Size natural = naturalSize(style, fullText);
    // The extra quarter is the room for the arrow: a natural width of 80 becomes 100, with the
    // text box in the right 80 and the tip in the left 20.
    const float naturalWidth = signHere ? natural.width * 1.25f : natural.width;
    // Written as a negated comparison so that a NaN height is refused too; the height is a divisor
    // below.
    if (!(natural.height > 0) || !std::isfinite(natural.width) || !std::isfinite(natural.height)) return;
    context.setAlpha(std::min(opacity, CA()));
    context.setFillColor(background);
    context.setStrokeColor(textColor);

    // The annotation's height with the natural proportions, centred.
    const float width = naturalWidth * r.height() / natural.height;
    // Only the height of the annotation sets the scale. A natural size of 100 by 25 in a rectangle
    // 50 high gives s = 2 and a width of 200, even where that is wider than the rectangle.
    r = graphics::Rect{r.midX() - width / 2, r.minY(), width, r.height()};
    const float s = r.height() / natural.height;
    graphics::Rect box = r;
    float arrow = 0;
    if (signHere) {
        box = graphics::Rect{r.maxX() - natural.width * s, r.minY(), natural.width * s, r.height()};
        arrow = r.width() - box.width();
    }
    const graphics::Font font = fontOf(style, s);
    const graphics::Size textSize = fullText.empty() ? graphics::Size{} : font.sizeOfString(fullText);
    const graphics::Rect textRect{box.midX() - textSize.width / 2, box.midY() - textSize.height / 2, textSize.width,
                        textSize.height};
    const graphics::Rect inner = box.inset(0.5, 0.5);
    if (inner.isEmpty()) return;

    context.saveGState();
    context.addPath(signHere ? flagPath(inner, arrow) : roundedRectPath(r));
    context.clip();
    // The blend runs from white at the left, or at the arrow's tip, to the full background colour
    // halfway across.
    context.drawLinearGradient({graphics::Color::white(), background}, {0, 0.5f},
                               {inner.minX() - arrow, inner.midY()}, {inner.maxX(), inner.midY()});
    // The clip must be lifted before the outline is stroked, or it would cut off the outer half of
    // the flag's line.
    context.restoreGState();

    context.setLineWidth(1);
    context.addPath(signHere ? flagPath(inner, arrow) : roundedRectPath(inner));
    context.strokePath();

    // The style's opacity ends here; the text uses the annotation's own alpha.
    context.setAlpha(CA());
    context.setFillColor(signHere ? graphics::Color::black() : textColor);
    context.saveGState();
    // Text is laid out with y pointing down, so the axis is flipped and the rectangle negated to
    // match: a box from y 10 to 30 becomes one starting at -30 with height 20, at the same place
    // on the page.
    context.scaleCTM(1, -1);
    const graphics::Rect flipped{textRect.minX(), -textRect.maxY(), textRect.width(), textRect.height()};
    if (dynamic) {
        const float x = flipped.minX(), y = flipped.minY(), w = flipped.width(), h = flipped.height();
        // The first line is drawn at one and a half times the size and gets the top two thirds;
        // the second starts at three fifths. At a height of 30 they cover 0 to 20 and 18 to 28.
        context.drawString(text, graphics::Rect{x, y, w, h * 2 / 3}, font.withSize(font.pointSize() * 1.5f),
                           graphics::TextAlignment::Left);
        context.drawString(secondLine, graphics::Rect{x, y + h * 3 / 5, w, h / 3}, font, graphics::TextAlignment::Left);
    } else {
        context.drawString(fullText, flipped, font, graphics::TextAlignment::Center);
    }
    context.restoreGState();
}

// Needs an annotation, which drawImageStamp checks before calling.
std::shared_ptr<graphics::Image> ZELStampDrawer::imageFromStream() const {
    auto stream = std::dynamic_pointer_cast<ZELStreamObject>(value("Image"));
    if (!stream) return nullptr;
    foundation::DataPtr data;
    if (auto page = annotation()->page())
        data = page->extractStreamData(stream);
    else
        data = stream->streamData();
    if (!data) return nullptr;
    // The pixel size is read before decoding, so an oversized picture is refused without
    // allocating its bitmap. 8000 by 8000 is exactly the limit and still accepted.
    auto size = graphics::Image::pixelSizeOfData(data->bytes());
    if (!size || size->first <= 0 || size->second <= 0 || size->first > kMaxImageSide ||
        size->second > kMaxImageSide || (long long)size->first * size->second > kMaxImagePixels)
        return nullptr;
    return graphics::Image::fromData(data->bytes());
}

void ZELStampDrawer::drawImageStamp(graphics::Context& context, const graphics::Rect& inner, int degrees) {
    const ZELPDFAnnotationPtr& a = annotation();
    if (!a) return;
    std::shared_ptr<graphics::Image> image;
    // The annotation's own appearance is used when it comes from the file, belongs to no page or
    // document, or has no "Image". Otherwise the picture is read from the "Image" stream.
    if (a->isInPDFFile() || (!a->page() && !a->document()) || !value("Image")) {
        context.saveGState();
        // Takes back the turn made in drawContent, so that the appearance is drawn in the
        // context's original orientation.
        if (degrees != 0) context.rotateCTM(ZELDegreesToRadians(float(-degrees)));
        const bool drawn = a->drawInContext(context);
        context.restoreGState();
        if (drawn) return;
        // Second attempt when the appearance could not be drawn directly: its image goes into
        // `inner`, in the turned context again.
        image = a->appearanceStreamImageAtZoom(1.0f);
    } else {
        image = imageFromStream();
    }
    if (!image) return;
    context.saveGState();
    context.setAlpha(CA());
    context.drawImage(inner, *image);
    context.restoreGState();
}
