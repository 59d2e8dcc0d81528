/*
 * Draws paths, images, gradients and text through cairo with the semantics of Core Graphics, into
 * a bitmap, a PDF or a cairo context lent by the caller. Two stacks move in step: cairo's own
 * holds matrix, clip, line style and operator, while states_ holds colours, alpha, shadow, mask
 * and interpolation. Fills, strokes, gradients, images and finished layers pass through composite,
 * which adds the shadow and mask. Input that would put cairo into its lasting error state is
 * filtered before it gets there; a matrix without an inverse instead marks the state singular, and
 * drawing is skipped until that state is restored.
 */
#include "platform/graphics/Context.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/graphics/MultiplyFill.h"
#include "platform/graphics/SurfacePixels.h"
#include "platform/graphics/TextLayout.h"

namespace graphics {

namespace {

// Largest width or height in pixels that bitmapPixels accepts; a larger request gives no bitmap at
// all rather than a cropped one.
constexpr int kMaxSide = 32767;

// The fields pair up as a-xx, b-yx, c-xy, d-yy, so the middle two must not be swapped. cairo's
// doubles are narrowed to float here.
AffineTransform fromCairo(const cairo_matrix_t& m) {
    return {float(m.xx), float(m.yx), float(m.xy), float(m.yy), float(m.x0), float(m.y0)};
}

cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// Write callback for a PDF kept in memory. closure is the vector that makePDF handed over, so that
// vector must stay at its address until the surface is finished.
cairo_status_t appendToVector(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Operators such as IN, OUT, DEST_IN and DEST_ATOP are unbounded in cairo: they also change the
// destination outside the drawn shape, as far as the clip reaches. The return after the switch
// serves values outside the enumeration.
cairo_operator_t cairoOperator(BlendMode mode) {
    switch (mode) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_DARKEN;  // cairo has no exact counterpart
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_filter_t cairoFilter(InterpolationQuality quality) {
    switch (quality) {
    case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low: return CAIRO_FILTER_FAST;
    case InterpolationQuality::High: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
    }
}

// Runs `body` on an empty path and puts the caller's path back afterwards: the rectangle
// conveniences and image drawing leave the current path as it was.
void withOwnPath(cairo_t* cr, const std::function<void()>& body) {
    // The copy is in user space coordinates, so body must leave the matrix as it found it, or the
    // path comes back in another place. Bodies that translate or scale do so between cairo_save
    // and cairo_restore.
    cairo_path_t* saved = cairo_copy_path(cr);
    cairo_new_path(cr);
    body();
    cairo_new_path(cr);
    if (saved->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, saved);
    cairo_path_destroy(saved);
}

// Keeps null rectangles, infinities and NaN away from cairo. Negative sizes pass; callers that
// need an ordered rectangle call standardized() afterwards.
bool usable(const Rect& r) {
    return !r.isNull() && std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

// The surface of an image clip with the map from device space to its pixels.
struct Context::Mask {
    // Owned: the constructor takes over the caller's reference and the destructor drops it, hence
    // no copying. Saved states share one Mask through a shared_ptr.
    cairo_pattern_t* pattern = nullptr;
    explicit Mask(cairo_pattern_t* p) : pattern(p) {}
    ~Mask() { cairo_pattern_destroy(pattern); }
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;
};

namespace {

// Three box blurs of the alpha channel approximate a Gaussian of about `radius` pixels.
void blurAlpha(cairo_surface_t* surface, int radius) {
    // Works in place on a surface with one byte per pixel; radius is the half width of each box,
    // and zero leaves the pixels alone. The flush before and the mark_dirty after are needed
    // because the bytes are changed behind cairo's back.
    if (radius <= 0) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> line(std::max(w, h));
    // Blurs one row (step 1) or one column (step stride). The source is copied to line first,
    // since base is overwritten while later sums still need the old values. Pixels beyond the ends
    // count as 0 but the divisor stays the full window, so edges fade: with radius 1, the values 0
    // 0 90 0 0 become 0 30 30 30 0.
    auto pass = [&](unsigned char* base, int count, int step) {
        for (int i = 0; i < count; ++i) line[i] = base[i * step];
        long sum = 0;
        int window = 2 * radius + 1;
        // The sum for pixel 0. After each pixel the window slides by one: the value at i - radius
        // leaves and the one at i + radius + 1 enters, so the cost does not grow with the radius.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? line[i] : 0;
        for (int i = 0; i < count; ++i) {
            base[i * step] = static_cast<unsigned char>(sum / window);
            int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[out];
            if (in < count) sum += line[in];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

}  // namespace

// Takes over the caller's reference to cr, which the destructor releases. No matrix is set here;
// the factories do that where it is wanted.
Context::Context(Kind kind, cairo_t* cr, float scale) : kind_(kind), cr_(cr), scale_(scale) {}

std::pair<int, int> Context::bitmapPixels(Size size, float scale) {
    // Written as negated comparisons so that NaN is refused too. {0, 0} is the answer for no
    // possible bitmap.
    if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return {0, 0};
    // Sizes reached by dividing whole pixels by the scale come back a hair over them: those are
    // the whole pixels, not one more that stretches the picture over its frame.
    constexpr double kHair = 1e-3;
    // For example a width of 33.333334 at scale 3 is 100.000002: less the hair it rounds up to
    // 100, not 101. A real fraction still gets its pixel: 10.5 at scale 1 becomes 11.
    const double w = std::ceil(double(size.width) * scale - kHair);
    const double h = std::ceil(double(size.height) * scale - kHair);
    if (!(w <= kMaxSide && h <= kMaxSide)) return {0, 0};
    return {int(w), int(h)};
}

std::unique_ptr<Context> Context::makeBitmap(Size size, float scale, bool flipped) {
    return makeBitmapOf(size, scale, flipped, false);
}

// Passes cleared as false, so the caller has to paint the whole bitmap before reading it; the
// earlier content is not to be relied on.
std::unique_ptr<Context> Context::makeBitmapToOverwrite(Size size, float scale, bool flipped) {
    return makeBitmapOf(size, scale, flipped, false, false);
}

std::unique_ptr<Context> Context::makeFreshBitmap(Size size, float scale, bool flipped) {
    return makeBitmapOf(size, scale, flipped, true);
}

// Uses the same rounding as the bitmap factories, so the prepared surfaces have the size that a
// later request with this size and scale asks for.
void Context::prepareBitmap(Size size, float scale, int count) {
    const auto [w, h] = bitmapPixels(size, scale);
    if (w > 0) detail::prepareImageSurface(w, h, count);
}

// The common path of the bitmap factories. Null comes back for an impossible size or when cairo
// cannot make the surface or its context.
std::unique_ptr<Context> Context::makeBitmapOf(Size size, float scale, bool flipped, bool fresh, bool cleared) {
    const auto [w, h] = bitmapPixels(size, scale);
    if (w == 0) return nullptr;
    cairo_surface_t* surface = detail::newImageSurface(w, h, fresh, cleared);
    detail::countBitmap(surface);
    cairo_t* cr = cairo_create(surface);
    // cr holds its own reference to the surface, so dropping ours leaves cr as the owner.
    cairo_surface_destroy(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        return nullptr;
    }
    std::unique_ptr<Context> context(new Context(Kind::Bitmap, cr, scale));
    context->flipped_ = flipped;
    context->pixelWidth_ = w;
    context->pixelHeight_ = h;
    context->setBaseTransform();
    // Core Graphics starts with a line width of 1, cairo with 2.
    cairo_set_line_width(cr, 1);
    return context;
}

std::unique_ptr<Context> Context::makePDF(const std::string& path, Rect mediaBox) {
    if (!usable(mediaBox) || mediaBox.isEmpty()) return nullptr;
    mediaBox = mediaBox.standardized();
    // The context is made before its cairo_t because the stream surface writes into this object's
    // pdfData_, whose address must already be final. An empty path selects that in-memory form;
    // otherwise cairo writes the file itself. One unit of user space is one point.
    std::unique_ptr<Context> context(new Context(Kind::PDF, nullptr, 1));
    context->mediaBox_ = mediaBox;
    context->surfaceSize_ = mediaBox.size;
    cairo_surface_t* surface =
        path.empty() ? cairo_pdf_surface_create_for_stream(appendToVector, &context->pdfData_, mediaBox.size.width,
                                                           mediaBox.size.height)
                     : cairo_pdf_surface_create(path.c_str(), mediaBox.size.width, mediaBox.size.height);
    context->cr_ = cairo_create(surface);
    cairo_surface_destroy(surface);
    if (cairo_status(context->cr_) != CAIRO_STATUS_SUCCESS) {
        // With closed_ set, the destructor skips close() and merely releases cr_.
        context->closed_ = true;  // nothing to finish
        return nullptr;
    }
    cairo_set_line_width(context->cr_, 1);
    return context;
}

std::unique_ptr<Context> Context::wrap(cairo_t* cr, float scale) {
    if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return nullptr;
    // A second reference is taken, so the caller keeps and releases its own. The caller's matrix
    // stays in force; scale is just recorded.
    std::unique_ptr<Context> context(new Context(Kind::Other, cairo_reference(cr), scale));
    // Everything this context changes is undone when it goes away.
    cairo_save(cr);
    cairo_set_line_width(cr, 1);
    return context;
}

// A PDF left open is finished here, though its result is then lost; call close() to learn it. For
// a wrapped context the remaining saved states are unwound first, so that the last cairo_restore
// matches the cairo_save made in wrap.
Context::~Context() {
    if (!cr_) return;
    if (kind_ == Kind::PDF && !closed_) close();
    if (kind_ == Kind::Other) {
        while (states_.size() > 1) restoreGState();
        cairo_restore(cr_);
    }
    cairo_destroy(cr_);
}

bool Context::isValid() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

// Sets the matrix outright instead of adding to it, so it can be called for each page. A wrapped
// context is left alone.
void Context::setBaseTransform() {
    if (kind_ == Kind::Bitmap) {
        cairo_matrix_t m;
        // Flipped means y grows downwards, as cairo's rows do. Otherwise y grows upwards from the
        // bottom edge: at scale 2 with 100 pixel rows, y = 0 maps to row 100 and y = 50 to row 0.
        if (flipped_)
            cairo_matrix_init(&m, scale_, 0, 0, scale_, 0, 0);
        else
            cairo_matrix_init(&m, scale_, 0, 0, -scale_, 0, pixelHeight_);
        cairo_set_matrix(cr_, &m);
    } else if (kind_ == Kind::PDF) {
        cairo_matrix_t m;
        // Puts the media box's lower left corner at the bottom left of the page with y upwards.
        // For a box at (10, 20) of 100 by 200, the point (10, 20) maps to (0, 200) and (110, 220)
        // to (100, 0).
        cairo_matrix_init(&m, 1, 0, 0, -1, -mediaBox_.origin.x, mediaBox_.size.height + mediaBox_.origin.y);
        cairo_set_matrix(cr_, &m);
    }
}

// --- bitmap ---

int Context::bytesPerRow() const {
    return kind_ == Kind::Bitmap ? cairo_image_surface_get_stride(cairo_get_target(cr_)) : 0;
}

// The flush makes pending drawing reach the bytes before they are read. The memory belongs to the
// surface, so the pointer must not outlive it.
std::uint8_t* Context::data() {
    if (kind_ != Kind::Bitmap) return nullptr;
    cairo_surface_t* surface = cairo_get_target(cr_);
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface);
}

// Gives the image its own copy of the pixels, so later drawing here does not alter it.
ImagePtr Context::makeImage() const {
    if (kind_ != Kind::Bitmap) return nullptr;
    return Image::adopt(detail::copySurface(cairo_get_target(cr_)), scale_);
}

// Hands out the same surface without copying: whatever is drawn into this context afterwards
// appears in the image. Use makeImage when the picture must stay fixed.
ImagePtr Context::shareImage() const {
    if (kind_ != Kind::Bitmap) return nullptr;
    cairo_surface_t* surface = cairo_surface_reference(cairo_get_target(cr_));
    cairo_surface_flush(surface);
    return Image::adopt(surface, scale_);
}

ImagePtr Context::takeImage(std::unique_ptr<Context> context) {
    if (!context || context->kind_ != Kind::Bitmap) return nullptr;
    const float scale = context->scale_;
    // The extra reference keeps the surface alive when the context goes, and the scale is read
    // before that for the same reason. Ending the context first means that this cairo_t can no
    // longer draw into the image.
    cairo_surface_t* surface = cairo_surface_reference(cairo_get_target(context->cr_));
    context.reset();
    cairo_surface_flush(surface);
    return Image::adopt(surface, scale);
}

RGBA Context::pixel(int x, int y) const {
    if (kind_ != Kind::Bitmap) return {};
    return detail::readPixel(cairo_get_target(cr_), x, y);
}

// --- PDF ---

void Context::beginPage(std::optional<Rect> mediaBox) {
    if (kind_ != Kind::PDF || closed_) return;
    // A page still open is finished first. An unusable or empty box is ignored, and the page takes
    // the box of the one before.
    if (inPage_) endPage();
    if (mediaBox && usable(*mediaBox) && !mediaBox->isEmpty()) mediaBox_ = mediaBox->standardized();
    // cairo cuts what a page set to a new size shows at whole points (a size of 225.9 shows 225),
    // a page of the size the surface was made with keeps all of it: the size is set only when it
    // changes.
    if (mediaBox_.size.width != surfaceSize_.width || mediaBox_.size.height != surfaceSize_.height) {
        cairo_pdf_surface_set_size(cairo_get_target(cr_), mediaBox_.size.width, mediaBox_.size.height);
        surfaceSize_ = mediaBox_.size;
    }
    // Paired with the cairo_restore in endPage, so matrix, clip and line settings of one page do
    // not leak into the next.
    cairo_save(cr_);
    setBaseTransform();
    inPage_ = true;
}

void Context::endPage() {
    if (kind_ != Kind::PDF || !inPage_) return;
    while (states_.size() > 1) restoreGState();
    // The bottom entry of states_ is reset by hand since it is never popped; otherwise colours,
    // alpha, shadow or a singular matrix would carry over to the next page.
    states_.front() = State{};
    // cairo_restore does not bring back or drop the path, so it is cleared explicitly.
    cairo_new_path(cr_);
    cairo_restore(cr_);
    cairo_show_page(cr_);
    inPage_ = false;
}

// Ends an open page and finishes the surface, which writes the rest of the document; the statuses
// are read after that so they include write errors. A second call, or one on another kind of
// context, returns false.
bool Context::close() {
    if (kind_ != Kind::PDF || closed_) return false;
    endPage();
    cairo_surface_t* surface = cairo_get_target(cr_);
    cairo_surface_finish(surface);
    closed_ = true;
    return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

// --- graphics state ---

void Context::saveGState() {
    // Both stacks grow together here and shrink together in restoreGState. Calling cairo_save
    // alone is fine for a local change that is undone in the same method.
    cairo_save(cr_);
    states_.push_back(state());
}

void Context::restoreGState() {
    if (states_.size() <= 1) return;  // unbalanced: ignored
    if (!layers_.empty() && states_.size() <= layers_.back()) return;  // the layer's own: endTransparencyLayer
    // cairo keeps the path across save/restore, as Core Graphics does.
    cairo_restore(cr_);
    states_.pop_back();
}

// Redirects drawing into a group until endTransparencyLayer. The outer alpha, shadow, mask and
// operator are kept in the saved state and later apply once to the finished layer, so overlapping
// shapes inside it do not show through each other. layers_ records the stack depth below which
// restoreGState must not go while the layer is open.
void Context::beginTransparencyLayer() {
    saveGState();
    layers_.push_back(states_.size());
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    state().alpha = 1;
    state().shadow.reset();
    state().mask.reset();
}

void Context::endTransparencyLayer() {
    if (layers_.empty()) return;
    while (states_.size() > layers_.back()) restoreGState();
    // The entry has to go before the restoreGState below, which would otherwise refuse to pop the
    // layer's own state.
    layers_.pop_back();
    // Popping the group also undoes the save that cairo_push_group made, which brings the outer
    // operator back.
    cairo_pattern_t* layer = cairo_pop_group(cr_);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    // The group is already in device space. An identity pattern matrix, used under an identity
    // matrix in cr_, puts it back exactly where it was drawn, whatever the current matrix is.
    cairo_pattern_set_matrix(layer, &identity);
    // From here on state() is the outer state, whose alpha, shadow and mask the layer is
    // composited with.
    restoreGState();
    if (!state().singular) {
        composite([&] {
            cairo_save(cr_);
            cairo_identity_matrix(cr_);
            cairo_set_source(cr_, layer);
            cairo_paint_with_alpha(cr_, state().alpha);
            cairo_restore(cr_);
        });
    }
    cairo_pattern_destroy(layer);
}

// All matrix changes come through here. The new transform applies before the current matrix, so it
// acts in present user space. Once a state is singular, further changes are ignored and cairo
// keeps its last invertible matrix; scaling by 0 and then by 2 therefore stays singular until
// restoreGState.
void Context::applyCTMChange(const AffineTransform& transform) {
    if (state().singular) return;
    cairo_matrix_t current;
    cairo_get_matrix(cr_, &current);
    AffineTransform combined = transform.concat(fromCairo(current));
    if (!combined.isInvertible()) {
        // cairo would enter an error state for good; Core Graphics just draws nothing.
        state().singular = true;
        return;
    }
    cairo_matrix_t m = toCairo(transform);
    cairo_transform(cr_, &m);
}

void Context::concatCTM(const AffineTransform& transform) { applyCTMChange(transform); }

void Context::translateCTM(float tx, float ty) { applyCTMChange(AffineTransform::makeTranslation(tx, ty)); }

void Context::scaleCTM(float sx, float sy) { applyCTMChange(AffineTransform::makeScale(sx, sy)); }

void Context::rotateCTM(float radians) { applyCTMChange(AffineTransform::makeRotation(radians)); }

AffineTransform Context::ctm() const {
    // An all-zero transform tells the caller that nothing can be drawn, instead of the older
    // matrix that cairo still holds.
    if (state().singular) return {0, 0, 0, 0, 0, 0};
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return fromCairo(m);
}

void Context::setLineWidth(float width) {
    // Negative widths become 0; infinities and NaN leave the width as it was.
    if (std::isfinite(width)) cairo_set_line_width(cr_, std::max(0.0f, width));
}

void Context::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void Context::setMiterLimit(float limit) {
    if (std::isfinite(limit)) cairo_set_miter_limit(cr_, limit);
}

void Context::setLineDash(float phase, const std::vector<float>& lengths) {
    // cairo fails for good on negative or all-zero dashes; treat them as solid.
    bool anyPositive = false;
    for (float length : lengths) {
        // The negated comparison also catches NaN. A single bad length makes the whole line solid.
        if (!(length >= 0) || !std::isfinite(length)) {
            cairo_set_dash(cr_, nullptr, 0, 0);
            return;
        }
        anyPositive = anyPositive || length > 0;
    }
    if (!anyPositive || !std::isfinite(phase)) {
        cairo_set_dash(cr_, nullptr, 0, 0);
        return;
    }
    std::vector<double> dashes(lengths.begin(), lengths.end());
    cairo_set_dash(cr_, dashes.data(), int(dashes.size()), phase);
}

// Only stored: the colour is combined with the alpha in force at painting time, so the order of
// setFillColor and setAlpha does not matter.
void Context::setFillColor(const Color& color) { state().fill = color; }

void Context::setStrokeColor(const Color& color) { state().stroke = color; }

// NaN is replaced before the clamp, which would let it through, and counts as opaque.
void Context::setAlpha(float alpha) { state().alpha = std::clamp(std::isnan(alpha) ? 1.0f : alpha, 0.0f, 1.0f); }

void Context::setBlendMode(BlendMode mode) { cairo_set_operator(cr_, cairoOperator(mode)); }

void Context::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Context::setInterpolationQuality(InterpolationQuality quality) { state().interpolation = quality; }

void Context::setSource(const Color& color) {
    RGBA rgb = color.toRGB();
    // The colour's alpha and the state's multiply: 0.5 and 0.5 paint at 0.25. This overwrites
    // cairo's single source, so it is called right before each fill, stroke or text.
    cairo_set_source_rgba(cr_, rgb.red, rgb.green, rgb.blue, double(rgb.alpha) * state().alpha);
}

// --- path ---

void Context::beginPath() { cairo_new_path(cr_); }

void Context::moveToPoint(float x, float y) {
    // While the state is singular, path calls do nothing: cairo's matrix is then not the one the
    // caller set, and points would land in the wrong place.
    if (!state().singular) cairo_move_to(cr_, x, y);
}

void Context::addLineToPoint(float x, float y) {
    // Without a current point cairo_line_to would act as a move; here the call is dropped instead.
    if (!state().singular && cairo_has_current_point(cr_)) cairo_line_to(cr_, x, y);
}

void Context::addCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) {
    if (!state().singular && cairo_has_current_point(cr_)) cairo_curve_to(cr_, cp1x, cp1y, cp2x, cp2y, x, y);
}

void Context::addQuadCurveToPoint(float cpx, float cpy, float x, float y) {
    if (state().singular || !cairo_has_current_point(cr_)) return;
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    // The cubic with the same shape: control points two thirds of the way to the quadratic one.
    cairo_curve_to(cr_, x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0), x + 2.0 / 3 * (cpx - x),
                   y + 2.0 / 3 * (cpy - y), x, y);
}

void Context::addRect(const Rect& rect) {
    if (state().singular || !usable(rect)) return;
    cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void Context::addEllipseInRect(const Rect& rect) {
    if (state().singular || !usable(rect)) return;
    Rect r = rect.standardized();
    if (r.size.width == 0 || r.size.height == 0) return;  // a zero scale would break the cairo context
    // Starts a separate subpath, since cairo_arc would otherwise join the current point to the
    // ellipse with a line.
    cairo_new_sub_path(cr_);
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    // The unit circle is stretched to the half width and half height. The scaling is undone before
    // any stroke, so the pen is not stretched with it.
    cairo_scale(cr_, r.size.width / 2, r.size.height / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    cairo_close_path(cr_);
}

void Context::addArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise) {
    if (state().singular) return;
    // Clockwise here means decreasing angles, as seen with y upwards; in a flipped context it
    // looks the other way round.
    if (clockwise)
        cairo_arc_negative(cr_, x, y, radius, startAngle, endAngle);
    else
        cairo_arc(cr_, x, y, radius, startAngle, endAngle);
}

void Context::addLines(const std::vector<Point>& points) {
    if (state().singular || points.empty()) return;
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
}

void Context::addArcToPoint(float x1, float y1, float x2, float y2, float radius) {
    if (state().singular) return;
    // The tangent arc is worked out by Path, seeded with the current point, and its elements are
    // then replayed into cairo.
    Path path;
    if (auto p = currentPoint()) path.moveToPoint(p->x, p->y);
    path.addArcToPoint(x1, y1, x2, y2, radius);
    // Skip the move that only restates the current point.
    bool first = true;
    for (const auto& e : path.elements()) {
        // The seeding move is dropped because a new move in cairo would begin another subpath and
        // break the join with what came before. Without a current point there was no seed, and a
        // leading move is kept.
        if (first && e.type == Path::ElementType::MoveTo && currentPoint()) {
            first = false;
            continue;
        }
        first = false;
        switch (e.type) {
        case Path::ElementType::MoveTo: cairo_move_to(cr_, e.points[0].x, e.points[0].y); break;
        case Path::ElementType::LineTo: cairo_line_to(cr_, e.points[0].x, e.points[0].y); break;
        case Path::ElementType::CurveTo:
            cairo_curve_to(cr_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        default: break;
        }
    }
}

void Context::addPath(const Path& path) {
    if (state().singular) return;
    for (const auto& e : path.elements()) {
        switch (e.type) {
        case Path::ElementType::MoveTo: cairo_move_to(cr_, e.points[0].x, e.points[0].y); break;
        case Path::ElementType::LineTo: cairo_line_to(cr_, e.points[0].x, e.points[0].y); break;
        case Path::ElementType::QuadCurveTo:
            // Goes through the member because cairo has no quadratic segment; the other elements
            // map one to one.
            addQuadCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
            break;
        case Path::ElementType::CurveTo:
            cairo_curve_to(cr_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            break;
        case Path::ElementType::Close: cairo_close_path(cr_); break;
        }
    }
}

Path Context::copyPath() const {
    Path out;
    cairo_path_t* path = cairo_copy_path(cr_);
    if (path->status == CAIRO_STATUS_SUCCESS) {
        // cairo stores a header followed by its points in one array, and header.length counts
        // both, so it is the step to the next element. Points therefore start at d[1].
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t* d = &path->data[i];
            switch (d->header.type) {
            case CAIRO_PATH_MOVE_TO: out.moveToPoint(d[1].point.x, d[1].point.y); break;
            case CAIRO_PATH_LINE_TO: out.addLineToPoint(d[1].point.x, d[1].point.y); break;
            case CAIRO_PATH_CURVE_TO:
                out.addCurveToPoint(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x, d[3].point.y);
                break;
            case CAIRO_PATH_CLOSE_PATH: out.closeSubpath(); break;
            }
        }
    }
    cairo_path_destroy(path);
    return out;
}

void Context::closePath() { cairo_close_path(cr_); }

// Judged by the current point, so a path holding just a move already counts as not empty.
bool Context::isPathEmpty() const { return !cairo_has_current_point(cr_); }

std::optional<Point> Context::currentPoint() const {
    if (!cairo_has_current_point(cr_)) return std::nullopt;
    double x, y;
    cairo_get_current_point(cr_, &x, &y);
    return Point{float(x), float(y)};
}

Rect Context::pathBoundingBox() const {
    // A null rectangle keeps an empty path apart from one whose extents are zero.
    if (isPathEmpty()) return Rect::null();
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    return {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
}

// --- painting ---

void Context::paintPath(bool fill, bool evenOdd, bool stroke) {
    if (state().singular) {
        cairo_new_path(cr_);
        return;
    }
    composite([&] {
        if (fill) {
            cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            const RGBA colour = state().fill.toRGB();
            // A highlight's multiply fill of an opaque colour into a bitmap: the same pixels, blended
            // by our own loop.
            if (colour.alpha * state().alpha < 1 ||
                !detail::multiplyFill(cr_, colour.red, colour.green, colour.blue)) {
                setSource(state().fill);
                cairo_fill_preserve(cr_);
            }
        }
        if (stroke) {
            setSource(state().stroke);
            cairo_stroke_preserve(cr_);
        }
    });
    cairo_new_path(cr_);
}

void Context::fillPath() { paintPath(true, false, false); }

void Context::eoFillPath() { paintPath(true, true, false); }

void Context::strokePath() { paintPath(false, false, true); }

void Context::drawPath(PathDrawingMode mode) {
    switch (mode) {
    case PathDrawingMode::Fill: paintPath(true, false, false); break;
    case PathDrawingMode::EOFill: paintPath(true, true, false); break;
    case PathDrawingMode::Stroke: paintPath(false, false, true); break;
    case PathDrawingMode::FillStroke: paintPath(true, false, true); break;
    case PathDrawingMode::EOFillStroke: paintPath(true, true, true); break;
    }
}

void Context::fillRect(const Rect& rect) {
    // fillPath consumes the current path, so the rectangle is drawn on a path of its own; the
    // other rectangle and ellipse calls do the same.
    withOwnPath(cr_, [&] {
        addRect(rect);
        fillPath();
    });
}

void Context::strokeRect(const Rect& rect) {
    withOwnPath(cr_, [&] {
        addRect(rect);
        strokePath();
    });
}

void Context::clearRect(const Rect& rect) {
    if (state().singular || !usable(rect)) return;
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        // Clears to transparent within the clip. It bypasses composite, so alpha, shadow and image
        // mask have no part in it, and the save and restore bring the blend mode back.
        cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_fill(cr_);
        cairo_restore(cr_);
    });
}

void Context::fillEllipseInRect(const Rect& rect) {
    withOwnPath(cr_, [&] {
        addEllipseInRect(rect);
        fillPath();
    });
}

void Context::strokeEllipseInRect(const Rect& rect) {
    withOwnPath(cr_, [&] {
        addEllipseInRect(rect);
        strokePath();
    });
}

void Context::strokeLineSegments(const std::vector<Point>& points) {
    withOwnPath(cr_, [&] {
        // Points are taken in pairs, and an odd one at the end is ignored: five points give two
        // segments.
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
            moveToPoint(points[i].x, points[i].y);
            addLineToPoint(points[i + 1].x, points[i + 1].y);
        }
        strokePath();
    });
}

// --- clipping ---

void Context::clip() {
    // A singular state cannot place the clip, but the path is still used up, as it is after
    // cairo_clip. A clip can only shrink; restoreGState is the way to widen it again.
    if (state().singular) {
        cairo_new_path(cr_);
        return;
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void Context::eoClip() {
    if (state().singular) {
        cairo_new_path(cr_);
        return;
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
}

void Context::clipToRect(const Rect& rect) {
    if (state().singular) return;
    withOwnPath(cr_, [&] {
        if (usable(rect)) cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr_);  // an empty path clips everything away
    });
}

void Context::clipToMask(const Rect& rect, const Image& image) {
    if (state().singular) return;
    if (!usable(rect) || rect.isEmpty()) {
        // An empty mask area lets nothing through, which the null rectangle achieves as an empty
        // clip path.
        clipToRect(Rect::null());
        return;
    }
    Rect r = rect.standardized();
    // Image pixels to user space (first row at maxY, as drawImage), then to device space.
    cairo_matrix_t toUser, ctmNow, toDevice;
    // An image 100 pixels wide in a rectangle 50 units wide gets 0.5 units per pixel; the negative
    // y scale puts the first row at the top edge.
    cairo_matrix_init(&toUser, double(r.size.width) / image.pixelWidth(), 0, 0,
                      -double(r.size.height) / image.pixelHeight(), r.origin.x, r.maxY());
    cairo_get_matrix(cr_, &ctmNow);
    cairo_matrix_multiply(&toDevice, &toUser, &ctmNow);
    // A pattern matrix maps from the drawing to the image, so the chain of pixel to user to device
    // is inverted. It is fixed in device space now: later matrix changes do not move the mask, and
    // composite applies it under the identity matrix.
    if (cairo_matrix_invert(&toDevice) != CAIRO_STATUS_SUCCESS) return;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.cairoSurface());
    cairo_pattern_set_matrix(pattern, &toDevice);
    // Outside the image the pattern is transparent, so the mask also clips to the rectangle.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Takes the place of a mask already in the state; restoreGState brings the earlier one back.
    state().mask = std::make_shared<Mask>(pattern);
}

void Context::setShadow(Size offset, float blur, const Color& color) {
    // A colour with no alpha is the way to switch the shadow off, and unusable numbers do the
    // same.
    if (color.alpha() <= 0 || !std::isfinite(offset.width) || !std::isfinite(offset.height) || !std::isfinite(blur)) {
        state().shadow.reset();
        return;
    }
    state().shadow = Shadow{offset, std::clamp(blur, 0.0f, 100.0f), color};
}

void Context::drawLinearGradient(const std::vector<Color>& colors, const std::vector<float>& locations, Point start,
                                 Point end, bool extendStart, bool extendEnd) {
    if (state().singular || colors.empty() || colors.size() != locations.size()) return;
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) || !std::isfinite(end.y)) return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        RGBA c = colors[i].toRGB();
        // Stops outside 0...1 are clamped and unusable ones go to the start.
        float at = std::isfinite(locations[i]) ? std::clamp(locations[i], 0.0f, 1.0f) : 0.0f;
        cairo_pattern_add_color_stop_rgba(pattern, at, c.red, c.green, c.blue, c.alpha);
    }
    // cairo pads both ends or neither; without extension the gradient is clipped to the band
    // between the start and end lines.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        double dx = end.x - start.x, dy = end.y - start.y;
        double len = std::hypot(dx, dy);
        if ((!extendStart || !extendEnd) && len > 0) {
            // A band clip: a long rectangle across the gradient's axis.
            double ux = dx / len, uy = dy / len, far = 1e6;
            // s0 and s1 are distances along the axis; an extended end is pushed far out instead of
            // being cut. From (0, 0) to (100, 0) without extension the band runs from x = 0 to x =
            // 100 and a million units to either side.
            double s0 = extendStart ? -far : 0, s1 = extendEnd ? len + far : len;
            double px = -uy * far, py = ux * far;
            cairo_move_to(cr_, start.x + ux * s0 + px, start.y + uy * s0 + py);
            cairo_line_to(cr_, start.x + ux * s1 + px, start.y + uy * s1 + py);
            cairo_line_to(cr_, start.x + ux * s1 - px, start.y + uy * s1 - py);
            cairo_line_to(cr_, start.x + ux * s0 - px, start.y + uy * s0 - py);
            cairo_close_path(cr_);
            cairo_clip(cr_);
        }
        // The source is set before composite; it survives there because cairo_push_group saves and
        // carries over the graphics state.
        cairo_set_source(cr_, pattern);
        composite([&] { cairo_paint_with_alpha(cr_, state().alpha); });
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(pattern);
}

// Without shadow or mask, draw paints straight onto the target. Otherwise it paints into a group,
// from which the shadow is made, and shadow and group are then put down through the mask. st
// refers to the entry on top of states_, so draw must not save or restore states.
void Context::composite(const std::function<void()>& draw) {
    const State& st = state();
    if (!st.shadow && !st.mask) {
        draw();
        return;
    }
    // Read before the group starts: inside it shapes are laid over each other normally, and the
    // caller's blend mode is used when the results meet the target.
    cairo_operator_t op = cairo_get_operator(cr_);
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_pattern_set_matrix(group, &identity);

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, op);
    if (st.shadow) {
        // The drawing's alpha over the clip's device extents, blurred and offset.
        double x1, y1, x2, y2;
        // The identity matrix set above makes these extents device pixels. The limits keep an
        // unbounded clip from asking for a huge surface. With a clip from 0 to 100 and blur 4, pad
        // is 5, x0 is -5 and w is 110.
        cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
        int pad = int(std::ceil(st.shadow->blur)) + 1;
        int x0 = int(std::floor(std::max(x1, -16384.0))) - pad, y0 = int(std::floor(std::max(y1, -16384.0))) - pad;
        int w = std::min(int(std::ceil(std::min(x2, 16384.0))) + pad - x0, 4096);
        int h = std::min(int(std::ceil(std::min(y2, 16384.0))) + pad - y0, 4096);
        if (w > 0 && h > 0) {
            cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
            cairo_t* ac = cairo_create(alpha);
            cairo_matrix_t shift;
            // Maps a pixel of the shadow surface to the drawing's point it shows. With x0 = -5 and
            // an offset of 3, the drawing's column 10 lands in column 18, which is painted at -5 +
            // 18 = 13. The offset is thus in device pixels, with positive heights going down, and
            // the current matrix does not affect it.
            cairo_matrix_init_translate(&shift, x0 - st.shadow->offset.width, y0 - st.shadow->offset.height);
            cairo_pattern_set_matrix(group, &shift);
            cairo_set_source(ac, group);
            cairo_paint(ac);
            cairo_destroy(ac);
            // Back to identity, as the same pattern is painted again below as the drawing itself.
            cairo_pattern_set_matrix(group, &identity);
            blurAlpha(alpha, int(std::lround(st.shadow->blur / 2)));
            RGBA c = st.shadow->color.toRGB();
            cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
            if (st.mask) {
                // cairo takes one mask per call, so the coloured shadow is first rendered through
                // its own alpha into a group, and that group is then painted through the image
                // mask.
                cairo_push_group(cr_);
                cairo_mask_surface(cr_, alpha, x0, y0);
                cairo_pop_group_to_source(cr_);
                cairo_mask(cr_, st.mask->pattern);
            } else {
                cairo_mask_surface(cr_, alpha, x0, y0);
            }
            cairo_surface_destroy(alpha);
        }
    }
    // The drawing goes on after its shadow and so covers it.
    cairo_set_source(cr_, group);
    if (st.mask)
        cairo_mask(cr_, st.mask->pattern);
    else
        cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_pattern_destroy(group);
}

Rect Context::clipBoundingBox() const {
    // cairo would answer for its last invertible matrix, so null is returned instead. Otherwise
    // the extents are in user space.
    if (state().singular) return Rect::null();
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return {float(x1), float(y1), float(x2 - x1), float(y2 - y1)};
}

// --- images ---

void Context::drawImageWithMatrix(const Rect& rect, const Image& image, bool topDown) {
    if (state().singular || !usable(rect) || rect.isEmpty()) return;
    Rect r = rect.standardized();
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        // Moves the origin to the corner where the image's first row belongs: the smaller y for
        // topDown, the larger y otherwise, where the negative scale then runs the rows towards
        // smaller y.
        cairo_translate(cr_, r.origin.x, topDown ? r.minY() : r.maxY());
        cairo_scale(cr_, double(r.size.width) / image.pixelWidth(),
                    (topDown ? 1.0 : -1.0) * r.size.height / image.pixelHeight());
        cairo_set_source_surface(cr_, image.drawingSurface(), 0, 0);
        // Padding repeats the edge pixels, so smoothing does not blend the border with
        // transparency; the clip to the image's own size below stops the repeated pixels from
        // spreading. Extend and filter belong to the pattern that cairo_set_source_surface just
        // made and must be set anew for each image.
        cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr_), cairoFilter(state().interpolation));
        cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
        cairo_clip(cr_);
        composite([&] { cairo_paint_with_alpha(cr_, state().alpha); });
        cairo_restore(cr_);
    });
}

void Context::drawImage(const Rect& rect, const Image& image) { drawImageWithMatrix(rect, image, false); }

void Context::drawImageTopDown(const Rect& rect, const Image& image) { drawImageWithMatrix(rect, image, true); }

// --- text ---

Size Context::drawString(std::string_view text, const Rect& rect, const Font& font, TextAlignment alignment,
                         LineBreakMode mode) {
    if (state().singular || text.empty() || !usable(rect)) return {};
    Rect r = rect.standardized();
    PangoContext* pango = detail::drawingContext(cr_);
    PangoLayout* layout = detail::makeLayout(pango, text, font, r.size.width, mode, alignment);
    Size laidOut = detail::layoutSize(layout);

    // Only whole lines that fit are drawn, and always the first one.
    float drawnHeight = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoRectangle line;
        pango_layout_iter_get_line_extents(iter, nullptr, &line);
        float bottom = float(double(line.y + line.height) / PANGO_SCALE);
        // bottom is the lower edge of the line measured from the top of the text. With lines
        // ending at 14, 28 and 42 in a height of 30, drawnHeight stops at 28. The small allowance
        // keeps rounding from dropping a line that fits exactly.
        if (drawnHeight > 0 && bottom > r.size.height + 0.01f) break;
        drawnHeight = bottom;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    // Layouts without a width (clipping mode) are aligned here.
    float dx = 0;
    // Pango reports a negative width for a layout that has none set, and then has no box to align
    // in. An overlong centred line gets a negative dx and sticks out equally on both sides.
    if (pango_layout_get_width(layout) < 0) {
        if (alignment == TextAlignment::Center) dx = (r.size.width - laidOut.width) / 2;
        if (alignment == TextAlignment::Right) dx = r.size.width - laidOut.width;
    }
    withOwnPath(cr_, [&] {
        cairo_save(cr_);
        // Clips off the lines that did not fit, since Pango draws the whole layout. In clipping
        // mode the clip is needed even when the height fits, because the line may be wider than
        // the rectangle.
        if (drawnHeight < laidOut.height || mode == LineBreakMode::Clip) {
            cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, drawnHeight);
            cairo_clip(cr_);
        }
        setSource(state().fill);
        cairo_move_to(cr_, r.origin.x + dx, r.origin.y);
        pango_cairo_show_layout(cr_, layout);
        cairo_restore(cr_);
    });
    g_object_unref(layout);
    g_object_unref(pango);
    // The size really taken up: the width is capped at the rectangle's, and the height covers the
    // drawn lines alone.
    return {std::min(laidOut.width, r.size.width), drawnHeight};
}

// Draws from the point without a rectangle, so there is no line dropping or clipping here, and
// returns the full size of the layout.
Size Context::drawString(std::string_view text, Point point, const Font& font) {
    if (state().singular || text.empty()) return {};
    PangoContext* pango = detail::drawingContext(cr_);
    PangoLayout* layout = detail::makeLayout(pango, text, font, 0, LineBreakMode::WordWrap, TextAlignment::Left);
    Size size = detail::layoutSize(layout);
    withOwnPath(cr_, [&] {
        setSource(state().fill);
        cairo_move_to(cr_, point.x, point.y);
        pango_cairo_show_layout(cr_, layout);
    });
    g_object_unref(layout);
    g_object_unref(pango);
    return size;
}

}  // namespace graphics
