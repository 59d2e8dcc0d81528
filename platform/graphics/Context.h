#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;

namespace graphics {

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class PathDrawingMode { Fill = 0, EOFill = 1, Stroke = 2, FillStroke = 3, EOFillStroke = 4 };
enum class InterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };
enum class BlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight,
    Difference, Exclusion, Hue, Saturation, Color, Luminosity, Clear, Copy, SourceIn, SourceOut,
    SourceAtop, DestinationOver, DestinationIn, DestinationOut, DestinationAtop, XOR, PlusDarker, PlusLighter
};

// A drawing context with the Core Graphics model over cairo: a graphics-state stack, a CTM,
// one current path, separate fill and stroke colours and a global alpha.
// Bitmap contexts draw into ARGB32 premultiplied pixels; PDF contexts write pages of a PDF.
// One thread at a time.
class Context {
public:
    enum class Kind { Bitmap, PDF, Other };

    // A bitmap of ceil(size * scale) pixels. With `flipped`, user space has its origin at the top
    // left and y growing downward (as on screen); otherwise y grows upward from the bottom left.
    // Null when the size is empty or too large (over 32767 pixels a side).
    static std::unique_ptr<Context> makeBitmap(Size size, float scale = 1, bool flipped = false);
    // The same with whatever pixels a reused buffer held: for a caller that paints every pixel
    // before the bitmap is read.
    static std::unique_ptr<Context> makeBitmapToOverwrite(Size size, float scale = 1, bool flipped = false);
    // The pixels (width, height) of makeBitmap's bitmap for the size and scale; (0, 0) when it
    // would make none.
    static std::pair<int, int> bitmapPixels(Size size, float scale);
    // The same with pixels that cost nothing until drawn into: a large bitmap is mapped afresh and
    // given back when freed, rather than taken from (and cleared) or kept among the freed ones.
    // For a bitmap that may well be dropped untouched.
    static std::unique_ptr<Context> makeFreshBitmap(Size size, float scale = 1, bool flipped = false);
    // `count` bitmaps of this size and scale will be made soon: workers make their pixels ready,
    // so that the next bitmaps of about that many pixels take them rather than faulting in fresh
    // pages on the thread that draws. Only what is not ready or being made already is made; a
    // few are kept at most. Any thread.
    static void prepareBitmap(Size size, float scale = 1, int count = 1);
    // A PDF written to `path`, or kept in memory (pdfData()) when `path` is empty. User space on
    // each page is the PDF's: origin at the media box's corner, y upward. Null when unwritable.
    static std::unique_ptr<Context> makePDF(const std::string& path, Rect mediaBox);
    // Draws through an existing cairo context (referenced, not taken over).
    static std::unique_ptr<Context> wrap(cairo_t* cr, float scale = 1);

    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Kind kind() const { return kind_; }
    float scale() const { return scale_; }
    // False once cairo has failed (for example a PDF file that could not be written).
    bool isValid() const;

    // Bitmap contexts.
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    int bytesPerRow() const;
    // Premultiplied native-endian ARGB words; null for other kinds.
    std::uint8_t* data();
    // A copy of the pixels at this context's scale; null for other kinds.
    ImagePtr makeImage() const;
    // The pixels of a bitmap context that is done drawing, handed over without a copy.
    static ImagePtr takeImage(std::unique_ptr<Context> context);
    // The bitmap's pixels as an image without a copy: later drawing into the context shows in
    // it, so only a holder that alone owns the image may draw again.
    ImagePtr shareImage() const;
    // Not premultiplied; transparent black outside the bitmap.
    RGBA pixel(int x, int y) const;

    // PDF contexts. A page begun while another is open ends that one first.
    void beginPage(std::optional<Rect> mediaBox = std::nullopt);
    void endPage();
    // Finishes the document; true when every byte was written.
    bool close();
    // The document written to memory, complete after close().
    const std::vector<std::uint8_t>& pdfData() const { return pdfData_; }

    // Graphics state.
    void saveGState();
    void restoreGState();
    // Draws what follows into a transparent layer; endTransparencyLayer composites it as one
    // picture with the alpha, shadow, mask and blend mode of the state at the beginning. Inside,
    // alpha is 1 with no shadow or mask; saves left open inside are closed at the end.
    void beginTransparencyLayer();
    void endTransparencyLayer();
    void concatCTM(const AffineTransform& transform);
    void translateCTM(float tx, float ty);
    void scaleCTM(float sx, float sy);
    void rotateCTM(float radians);
    // User space to device pixels (y downward from the device's top left).
    AffineTransform ctm() const;

    void setLineWidth(float width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(float limit);
    // Empty lengths (or no positive length) draw solid lines.
    void setLineDash(float phase, const std::vector<float>& lengths);
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    const Color& fillColor() const { return state().fill; }
    const Color& strokeColor() const { return state().stroke; }
    void setAlpha(float alpha);
    void setBlendMode(BlendMode mode);
    void setShouldAntialias(bool antialias);
    void setInterpolationQuality(InterpolationQuality quality);

    // Path, in user space at the time each element is added.
    void beginPath();
    void moveToPoint(float x, float y);
    void addLineToPoint(float x, float y);
    void addCurveToPoint(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y);
    void addQuadCurveToPoint(float cpx, float cpy, float x, float y);
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    // Angles in radians; `clockwise` in the sense of a y-up user space.
    void addArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise);
    void addLines(const std::vector<Point>& points);
    // The tangent arc of Path::addArcToPoint.
    void addArcToPoint(float x1, float y1, float x2, float y2, float radius);
    // Appends a path value (in today's user space).
    void addPath(const Path& path);
    // The current path as a value in today's user space.
    Path copyPath() const;
    void closePath();
    bool isPathEmpty() const;
    std::optional<Point> currentPoint() const;
    // Null when the path is empty.
    Rect pathBoundingBox() const;

    // Painting; each consumes the current path.
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void clearRect(const Rect& rect);
    void fillEllipseInRect(const Rect& rect);
    void strokeEllipseInRect(const Rect& rect);
    // Pairs of points, each pair one segment.
    void strokeLineSegments(const std::vector<Point>& points);

    // Intersects the clip with the current path (consumed) or a rectangle (path kept).
    void clip();
    void eoClip();
    void clipToRect(const Rect& rect);
    // Draws only where the image (drawn into `rect` as drawImage draws it) has alpha, scaled by
    // it; nothing outside `rect`. Replaces an earlier image clip; undone by restoreGState.
    void clipToMask(const Rect& rect, const Image& image);
    // Clip box in user space.
    Rect clipBoundingBox() const;

    // Draws the image scaled into `rect` with its first row at maxY, as Core Graphics does
    // (upright in a y-up space, upside down in a flipped one).
    void drawImage(const Rect& rect, const Image& image);
    // Draws the image with its first row at minY (upright in a flipped space).
    void drawImageTopDown(const Rect& rect, const Image& image);

    // Shadows under what is painted next: offset and blur in device pixels (offset y grows
    // downward on the device), in the colour given. A clear colour or restoreGState ends it.
    void setShadow(Size offset, float blur, const Color& color);
    void setShadow(Size offset, float blur) { setShadow(offset, blur, Color::gray(0, 1.0f / 3)); }

    // A linear gradient from `start` to `end` (user space) through the colours at the locations
    // (0...1, ascending), filling the clip; nothing before the start or after the end unless
    // extended. Mismatched or empty lists draw nothing.
    void drawLinearGradient(const std::vector<Color>& colors, const std::vector<float>& locations, Point start,
                            Point end, bool extendStart = false, bool extendEnd = false);

    // Text in the fill colour, laid out with lines going toward larger y (upright in a flipped
    // space). Draws only the lines that fit in the rectangle's height (at least one) and returns
    // the size drawn.
    Size drawString(std::string_view text, const Rect& rect, const Font& font,
                    TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap);
    // One unwrapped line with its top left at `point`.
    Size drawString(std::string_view text, Point point, const Font& font);

    // For other platform layers; owned by this context.
    cairo_t* cairoContext() const { return cr_; }

private:
    struct Shadow {
        Size offset;
        float blur = 0;
        Color color;
    };
    struct Mask;
    struct State {
        std::optional<Shadow> shadow;
        std::shared_ptr<Mask> mask;
        Color fill = Color::black();
        Color stroke = Color::black();
        float alpha = 1;
        InterpolationQuality interpolation = InterpolationQuality::Default;
        bool singular = false;  // the CTM maps everything to nothing: drawing is skipped
    };

    Context(Kind kind, cairo_t* cr, float scale);
    static std::unique_ptr<Context> makeBitmapOf(Size size, float scale, bool flipped, bool fresh,
                                                 bool cleared = true);
    const State& state() const { return states_.back(); }
    State& state() { return states_.back(); }
    void setBaseTransform();
    void resetStates();
    void applyCTMChange(const AffineTransform& transform);
    void setSource(const Color& color);
    void paintPath(bool fill, bool evenOdd, bool stroke);
    void drawImageWithMatrix(const Rect& rect, const Image& image, bool topDown);
    // Runs `draw` (which paints with the current operator) through the shadow and mask of the
    // state when there are any.
    void composite(const std::function<void()>& draw);

    Kind kind_ = Kind::Other;
    cairo_t* cr_ = nullptr;
    float scale_ = 1;
    bool flipped_ = false;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    std::vector<State> states_{State{}};
    // The depth of the state stack inside each open transparency layer.
    std::vector<std::size_t> layers_;
    // PDF only.
    Rect mediaBox_;
    // The page size the surface has: the size it was made with until a page of another size.
    Size surfaceSize_;
    bool inPage_ = false;
    bool closed_ = false;
    std::vector<std::uint8_t> pdfData_;
};

}  // namespace graphics
