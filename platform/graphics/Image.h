#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace graphics {

// How an image's pixels are meant to be shown: the platform's eight orientations and their values.
enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// Decoded pixels (an ARGB32 premultiplied cairo image surface) with the scale that relates
// them to points. Immutable once made; safe to share between threads for reading.
class Image {
public:
    // Takes over one reference of an image surface; null when the surface is unusable.
    static std::shared_ptr<Image> adopt(cairo_surface_t* surface, float scale = 1);
    // The same for pixels that are all opaque (a page on white paper): drawing the image then
    // copies it where it lands whole.
    static std::shared_ptr<Image> adoptOpaque(cairo_surface_t* surface, float scale = 1);

    // Decoders: PNG or JPEG, chosen by the bytes. Corrupt or unknown input gives null.
    static std::shared_ptr<Image> fromData(const std::vector<std::uint8_t>& bytes, float scale = 1);
    static std::shared_ptr<Image> fromFile(const std::string& path, float scale = 1);
    static std::shared_ptr<Image> fromPNGData(const std::vector<std::uint8_t>& bytes, float scale = 1);
    static std::shared_ptr<Image> fromJPEGData(const std::vector<std::uint8_t>& bytes, float scale = 1);
    // The pixel width and height a PNG or JPEG declares in its header, without decoding it;
    // nullopt for anything else.
    static std::optional<std::pair<int, int>> pixelSizeOfData(const std::vector<std::uint8_t>& bytes);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    int pixelWidth() const;
    int pixelHeight() const;
    float scale() const { return scale_; }
    // Size in points: pixels divided by the scale.
    Size size() const;

    // Encoders; an empty result on failure. Quality is 0...1.
    std::vector<std::uint8_t> pngData() const;
    std::vector<std::uint8_t> jpegData(float quality) const;
    bool writePNG(const std::string& path) const;
    bool writeJPEG(const std::string& path, float quality) const;

    // Not premultiplied; transparent black outside the image.
    RGBA pixel(int x, int y) const;

    // The image scaled so that its pixels are `pixelSize`; null on failure.
    std::shared_ptr<Image> scaledTo(int pixelWidth, int pixelHeight) const;

    // A tag only: drawing and size() use the pixels as they are. Up unless set.
    ImageOrientation orientation() const { return orientation_; }
    // The same pixels (shared) tagged with another orientation.
    std::shared_ptr<Image> withOrientation(ImageOrientation orientation) const;
    // The pixels of a rectangle inside this image (in pixels), shared rather than copied: the
    // part keeps this image's pixels alive and counts no bytes of its own. Same scale, look and
    // orientation; null for a rectangle that is empty or reaches outside.
    std::shared_ptr<Image> region(int x, int y, int width, int height) const;

    // Borrowed; stays valid while this image lives.
    cairo_surface_t* cairoSurface() const { return surface_; }
    // Made by adoptOpaque.
    bool isOpaque() const { return opaqueSurface_ != nullptr; }
    // The surface to draw from: for an opaque image, the same pixels as a surface without
    // alpha, so cairo and pixman composite it as a copy. Borrowed, as cairoSurface.
    cairo_surface_t* drawingSurface() const { return opaqueSurface_ ? opaqueSurface_ : surface_; }

private:
    Image(cairo_surface_t* surface, float scale) : surface_(surface), scale_(scale) {}

    cairo_surface_t* surface_ = nullptr;
    // RGB24 over surface_'s pixels, holding a reference to it; null unless opaque.
    cairo_surface_t* opaqueSurface_ = nullptr;
    float scale_ = 1;
    ImageOrientation orientation_ = ImageOrientation::Up;
};

using ImagePtr = std::shared_ptr<Image>;

// The pixel bytes of every live image and bitmap context; pixels shared by several images
// count once. Any thread.
std::int64_t liveBitmapBytes();
// The bytes of freed pixel buffers kept for reuse (a few large ones, and up to 4 MB of smaller
// ones of bitmaps painted whole). Any thread.
std::int64_t keptBitmapBufferBytes();
// The bytes of pixel buffers made ready ahead for bitmaps asked for soon
// (Context::prepareBitmap), not yet taken. Any thread.
std::int64_t readyBitmapBufferBytes();
// A new transparent ARGB32 image surface (owned by the caller) whose large pixel buffer is one
// kept for reuse or a fresh one that faults in few pages; an error surface when there is no
// memory. Any thread.
cairo_surface_t* newBitmapSurface(int width, int height);

}  // namespace graphics
