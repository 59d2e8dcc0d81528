#include "editing/ZELStampEditor.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include <zlib.h>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/stamps/ZELStampDrawer.h"
#include "editing/values/ZELPDFFormMatrix.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"

namespace {

bool isSignHere(const std::string& name) { return name == "Witness" || name == "InitialHere" || name == "SignHere"; }

bool isImageStamp(const ZELPDFAnnotationPtr& annotation) {
    const std::string* name = foundation::textOf(annotation->objectForKey("Name"));
    if (!name) return false;
    const auto slash = name->rfind('/');
    return (slash == std::string::npos ? *name : name->substr(slash + 1)) == "CustomStamp";
}

int rotationOf(const ZELPDFAnnotationPtr& annotation) {
    const auto number = foundation::cast<foundation::Number>(annotation->objectForKey("Rotate"));
    return number ? number->intValue() : 0;
}

graphics::Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))).standardized();
}

foundation::ObjectPtr integer(long long value) { return foundation::integer(value); }

// The samples deflated for a FlateDecode stream; empty when zlib fails.
std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& samples) {
    uLongf size = compressBound(uLong(samples.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, samples.data(), uLong(samples.size()), Z_BEST_COMPRESSION) != Z_OK) return {};
    out.resize(size);
    return out;
}

std::shared_ptr<foundation::Dictionary> imageDictionary(int width, int height, const char* colorSpace) {
    return foundation::Dictionary::make({{"Type", ZELNameObject::make("XObject")},
                                         {"Subtype", ZELNameObject::make("Image")},
                                         {"Width", integer(width)},
                                         {"Height", integer(height)},
                                         {"BitsPerComponent", integer(8)},
                                         {"ColorSpace", ZELNameObject::make(colorSpace)}});
}

// A stream of the samples, deflated.
std::shared_ptr<ZELStreamObject> addSamples(ZELPDFPage& page, std::vector<std::uint8_t> samples,
                                            const std::shared_ptr<foundation::Dictionary>& dictionary) {
    auto packed = deflated(samples);
    if (packed.empty()) return nullptr;
    dictionary->setObject(ZELNameObject::make("FlateDecode"), "Filter");
    return page.addStreamObjectWithData(foundation::Data::make(std::move(packed)), dictionary);
}

}  // namespace

graphics::Size ZELStampEditor::naturalStampSize(const ZELPDFAnnotationPtr& annotation) {
    if (!annotation) return {};
    ZELStampDrawer drawer(annotation);
    const auto& style = drawer.stampStyle();
    if (!style) return {};
    const std::string* text = foundation::textOf(style->objectForKey("text"));
    std::string full = text ? *text : "";
    if (drawer.prefix() == "#D") {
        const std::string* author = foundation::textOf(annotation->objectForKey("T"));
        const std::string* date = foundation::textOf(annotation->objectForKey("CreationDate"));
        full += "\n" + ZELStampDrawer::dynamicLine(author ? *author : "", date ? *date : "");
    }
    graphics::Size size = ZELStampDrawer::naturalSize(*style, full);
    if (isSignHere(drawer.Name())) size.width *= 1.25f;
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return {};
    return size;
}

ZELStampEditor::EncodedImage ZELStampEditor::encodeStampImage(const graphics::Image& image) {
    EncodedImage out;
    const int width = image.pixelWidth(), height = image.pixelHeight();
    bool opaque = true;
    for (int y = 0; y < height && opaque; ++y)
        for (int x = 0; x < width; ++x)
            if (image.pixel(x, y).alpha < 1.0f) {
                opaque = false;
                break;
            }
    if (opaque) out.bytes = image.jpegData(0.9f);
    out.jpeg = opaque && !out.bytes.empty();
    if (!out.jpeg) out.bytes = image.pngData();
    if (out.bytes.empty()) return {};
    out.dictionary = foundation::Dictionary::make({{"Name", ZELNameObject::make("X")},
                                                   {"Width", integer(width)},
                                                   {"Height", integer(height)},
                                                   {"BitsPerComponent", integer(8)},
                                                   {"BitsPerPixel", integer(32)},
                                                   {"BytesPerRow", integer(4LL * width)},
                                                   {"ColorSpace", ZELNameObject::make("DeviceRGB")},
                                                   {"Length", integer((long long)out.bytes.size())}});
    if (out.jpeg) {
        // Only JPEG bytes are named an image with DCTDecode; PNG bytes are read by content.
        out.dictionary->setObject(ZELNameObject::make("XObject"), "Type");
        out.dictionary->setObject(ZELNameObject::make("Image"), "Subtype");
        out.dictionary->setObject(ZELNameObject::make("DCTDecode"), "Filter");
    }
    return out;
}

void ZELStampEditor::prepareStampImageObject() {
    const auto target = page();
    if (!stampImage_ || !annotation_ || !target) return;
    EncodedImage encoded = encodeStampImage(*stampImage_);
    if (!encoded.dictionary) return;
    auto stream = target->addStreamObjectWithData(foundation::Data::make(std::move(encoded.bytes)), encoded.dictionary);
    if (!stream) return;

    // The picture other readers draw: the JPEG stream itself, or deflated samples with a soft mask.
    std::shared_ptr<ZELStreamObject> picture = stream;
    const int width = stampImage_->pixelWidth(), height = stampImage_->pixelHeight();
    if (!encoded.jpeg) {
        std::vector<std::uint8_t> rgb, alpha;
        rgb.reserve(size_t(width) * height * 3);
        alpha.reserve(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const graphics::RGBA p = stampImage_->pixel(x, y);
                rgb.push_back(std::uint8_t(std::lround(p.red * 255)));
                rgb.push_back(std::uint8_t(std::lround(p.green * 255)));
                rgb.push_back(std::uint8_t(std::lround(p.blue * 255)));
                alpha.push_back(std::uint8_t(std::lround(p.alpha * 255)));
            }
        auto mask = addSamples(*target, std::move(alpha), imageDictionary(width, height, "DeviceGray"));
        auto colorDict = imageDictionary(width, height, "DeviceRGB");
        if (mask) colorDict->setObject(mask, "SMask");
        picture = addSamples(*target, std::move(rgb), colorDict);
    }

    std::unique_lock<std::recursive_mutex> lock(target->pageLock());
    annotation_->setPage(target);
    annotation_->setObject(stream, "Image");
    if (!picture) return;
    const graphics::Size size = stampImage_->size();
    char content[96];
    std::snprintf(content, sizeof content, "q %.3f 0 0 %.3f 0 0 cm /Im0 Do Q", double(size.width), double(size.height));
    const std::string text(content);
    // On a turned page the picture is turned with it, as the stamp drawer turns it on screen.
    auto formDict = foundation::Dictionary::make(
        {{"Type", ZELNameObject::make("XObject")},
         {"Subtype", ZELNameObject::make("Form")},
         {"BBox", ZELPDFArrayFromRect(graphics::Rect(0, 0, size.width, size.height))},
         {"Matrix", ZELPDFRotationMatrix(rotationOf(annotation_))},
         {"Resources", foundation::Dictionary::make({{"XObject", foundation::Dictionary::make({{"Im0", picture}})}})}});
    auto form = target->addStreamObjectWithData(foundation::Data::make(std::vector<std::uint8_t>(text.begin(), text.end())),
                                                formDict);
    if (form) annotation_->setObject(foundation::Dictionary::make({{"N", form}}), "AP");
}

void ZELStampEditor::createNewStamp() {
    if (!annotation_) return;
    const graphics::Point c = convertToPagePoint(startPoint_);
    graphics::Size size;
    float arrow = 0;
    if (isImageStamp(annotation_)) {
        prepareStampImageObject();
        if (stampImage_) size = stampImage_->size();
    } else {
        ZELStampDrawer drawer(annotation_);
        size = naturalStampSize(annotation_);
        // The flag's arrow lies left of the text box, which stays centred on the touch.
        if (isSignHere(drawer.Name())) arrow = size.width / 1.25f / 4;
    }
    const float w = size.width, h = size.height;
    graphics::Rect rect{c.x - (w - arrow) / 2 - arrow, c.y - h / 2, w, h};
    if (const auto target = page()) {
        const float limit = 0.75f * target->pageMediabox().width();
        if (w > limit && h > 0) {
            const graphics::Point centre{rect.midX(), rect.midY()};
            const float nh = limit / (w / h);
            rect = {centre.x - limit / 2, centre.y - nh / 2, limit, nh};
        }
    }
    const int rotate = rotationOf(annotation_);
    if (rotate != 0) rect = ZELRectRotatedAboutCenter(rect, rotate);
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    annotation_->setObject(ZELPDFArrayFromRect(rect), "Rect");
}

void ZELStampEditor::place(graphics::Point location) {
    startPoint_ = location;
    createNewStamp();
    showControlPoint();
    updateControlPointLocation();
    showControlPoint();
    if (delegate_) {
        delegate_->editorDidCreateAnnotation(*this, annotation_);
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
    }
}

void ZELStampEditor::onTap(graphics::Point location) {
    if (!ZELIsFinitePoint(location)) return;
    if (editorState_ != 0) {
        ZELEightControlPointAnnotationEditor::onTap(location);
        return;
    }
    if (!annotation_) return;
    place(location);
    setEditorState(1);
}

void ZELStampEditor::dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) {
    using S = ui::GestureRecognizerState;
    if (editorState_ == 0 || placingPan_) {
        if (isLocked_ || !annotation_ || !ZELIsFinitePoint(location)) return;
        if (state == S::Began && editorState_ == 0) {
            placingPan_ = true;
            place(location);
        } else if (placingPan_ && (state == S::Ended || state == S::Cancelled || state == S::Failed)) {
            placingPan_ = false;
            setEditorState(1);
        }
        return;
    }
    ZELEightControlPointAnnotationEditor::dragging(state, location, translation);
}

void ZELStampEditor::setEditorState(int state) {
    ZELEightControlPointAnnotationEditor::setEditorState(state);
    if (state != 1 || !annotation_ || isImageStamp(annotation_)) return;
    const graphics::Size natural = naturalStampSize(annotation_);
    if (!(natural.width > 0) || !(natural.height > 0)) return;
    const int rotate = rotationOf(annotation_);
    const graphics::Rect stored = rectOf(annotation_);
    const graphics::Rect r = rotate != 0 ? ZELRectRotatedAboutCenter(stored, -rotate) : stored;
    if (!(r.width() > 0) || !(r.height() > 0)) return;
    if (std::fabs(natural.width / r.width() - natural.height / r.height()) < 1e-4f) return;
    const float width = natural.width * r.height() / natural.height;
    graphics::Rect fitted{r.midX() - width / 2, r.minY(), width, r.height()};
    if (rotate != 0) fitted = ZELRectRotatedAboutCenter(fitted, rotate);
    if (fitted == stored) return;
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    annotation_->setObject(ZELPDFArrayFromRect(fitted), "Rect");
}

void ZELStampEditor::showControlPoint() {
    if (isLocked_ || !hasControlPoints_) return;
    for (int i = 0; i < 8; ++i) controlPoints_[size_t(i)]->setHidden(i % 2 != 0);
}

void ZELStampEditor::controlPointMoved(ZELControlPoint& point, graphics::Point target) {
    if (isLocked_ || !hasControlPoints_ || !ZELIsFinitePoint(target)) return;
    int index = -1;
    for (int i = 0; i < 8; ++i)
        if (controlPoints_[size_t(i)].get() == &point) index = i;
    if (index < 0) return;
    if (index % 2 != 0) {
        ZELEightControlPointAnnotationEditor::controlPointMoved(point, {0, 0});
        return;
    }
    const graphics::Point o = controlPoints_[size_t((index + 4) % 8)]->center();
    const graphics::Rect spanned = ZELRectFromTwoPoints(target, o);
    const graphics::Size size = annotRectOnView().size;
    float k = 1;
    if (size.width > 0 && size.height > 0) k = ZELScaleToFitSize(size, spanned.size);
    else if (size.height > 0) k = std::floor(spanned.height()) / size.height;
    else if (size.width > 0) k = std::floor(spanned.width()) / size.width;
    const float dx = k * size.width, dy = k * size.height;
    graphics::Point moved;
    switch (index) {
    case 0: moved = {o.x - dx, o.y - dy}; break;
    case 2: moved = {o.x - dx, o.y + dy}; break;
    case 4: moved = {o.x + dx, o.y + dy}; break;
    default: moved = {o.x + dx, o.y - dy}; break;
    }
    ZELEightControlPointAnnotationEditor::controlPointMoved(point, moved);
}

void ZELStampEditor::updateAnnotationRect(graphics::Rect rect) {
    if (!annotation_) return;
    const graphics::Rect old = rectOf(annotation_);
    // A resize to 15 or lower is refused; a stamp that low already still moves.
    constexpr float kSameLength = 0.01f;
    if (!(rect.height() > 15) && !(std::fabs(rect.height() - old.height()) <= kSameLength)) return;
    const float width = old.height() > 0 ? rect.height() * old.width() / old.height() : rect.width();
    ZELEightControlPointAnnotationEditor::updateAnnotationRect({rect.minX(), rect.minY(), width, rect.height()});
}
