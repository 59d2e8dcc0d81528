/*
 * Decodes PNG and JPEG bytes into reference-counted cairo surfaces, and crops, rescales and
 * encodes those surfaces again. Decoding, scaling and retagging all end in adopt, which validates
 * the surface, brings it to ARGB32 and takes over the caller's reference; region alone builds an
 * image directly, over memory that adopt has already vetted. Images may share one pixel buffer:
 * viewOf makes a second surface over the same memory and ties the buffer's lifetime to it through
 * a cairo reference. Failures come back as null, an empty vector, nullopt or false.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/SurfacePixels.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace graphics {

namespace {

// Cairo refuses larger surfaces; anything bigger in a file header is treated as corrupt.
constexpr int kMaxSide = 32767;

// Read position for the PNG stream callback. The vector is borrowed, so it must outlive the decode
// call.
struct ReadCursor {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos = 0;
};

cairo_status_t readFromVector(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<ReadCursor*>(closure);
    // pos grows only by lengths that passed this test, so it stays at or below size() and the
    // unsigned subtraction cannot wrap.
    if (cursor->bytes->size() - cursor->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, cursor->bytes->data() + cursor->pos, length);
    cursor->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendToVector(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Converts any image surface to ARGB32 so every image has one pixel layout.
cairo_surface_t* toARGB32(cairo_surface_t* source) {
    // Consumes `source` and returns a surface the caller owns: the same one if it is already
    // ARGB32, otherwise a new one with `source` released. The result can be in an error state if
    // creation failed, so adopt checks the status again afterwards.
    if (cairo_image_surface_get_format(source) == CAIRO_FORMAT_ARGB32) return source;
    int w = cairo_image_surface_get_width(source);
    int h = cairo_image_surface_get_height(source);
    cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    return converted;
}

// turbojpeg pixel format matching cairo's native-endian ARGB32 words.
int nativeARGBFormat(bool withAlpha) {
    // An ARGB32 pixel is a 32-bit word with alpha in the top byte, so a little-endian machine
    // stores it as B, G, R, A and a big-endian one as A, R, G, B. The first byte of the integer 1
    // tells which applies.
    const std::uint32_t probe = 1;
    bool little = *reinterpret_cast<const std::uint8_t*>(&probe) == 1;
    if (little) return withAlpha ? TJPF_BGRA : TJPF_BGRX;
    return withAlpha ? TJPF_ARGB : TJPF_XRGB;
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file still counts as read; fromData then returns null because no signature matches.
    return !in.bad();
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // A failed encode arrives here as an empty vector. Refusing it before the file is opened keeps
    // an existing file from being truncated.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing first brings errors from buffered output into the stream state before it is
    // reported.
    return bool(out.flush());
}

}  // namespace

// The caller's reference is consumed on every path, including failure, so callers must not destroy
// the surface afterwards. Writing the scale test as !(scale > 0) rejects NaN as well as zero and
// negatives, which keeps the division in size() meaningful.
std::shared_ptr<Image> Image::adopt(cairo_surface_t* surface, float scale) {
    if (!surface) return nullptr;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || !(scale > 0)) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    surface = toARGB32(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Counted only after conversion, so the surface registered is the one the image keeps.
    detail::countBitmap(surface);
    return std::shared_ptr<Image>(new Image(surface, scale));
}

namespace {

// A surface over a rectangle of `pixels`' memory in `format`, holding a reference to `pixels`
// for as long as cairo holds it (a recording or PDF surface may outlive the image); null when
// cairo refuses it.
cairo_surface_t* viewOf(cairo_surface_t* pixels, cairo_format_t format, int x, int y, int width, int height) {
    // Pending cairo drawing must reach memory before the raw pointer is used.
    cairo_surface_flush(pixels);
    const int stride = cairo_image_surface_get_stride(pixels);
    unsigned char* data = cairo_image_surface_get_data(pixels);
    if (!data) return nullptr;
    // Both formats used here take 4 bytes per pixel, and the view keeps the parent's stride so its
    // rows line up. With a stride of 400, x = 10 and y = 2 start at byte 840. The casts matter
    // because y * stride can exceed an int on a large image.
    cairo_surface_t* view = cairo_image_surface_create_for_data(
        data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, format, width, height,
        stride);
    // Cairo identifies user data by the key's address, so the key has to be static; its contents
    // are irrelevant.
    static const cairo_user_data_key_t kPixels{};
    if (cairo_surface_status(view) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(view);
        return nullptr;
    }
    if (cairo_surface_set_user_data(view, &kPixels, cairo_surface_reference(pixels),
                                    [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); }) !=
        CAIRO_STATUS_SUCCESS) {
        // When attaching fails cairo does not run the destroy callback, so the reference taken for
        // it is dropped by hand.
        cairo_surface_destroy(pixels);
        cairo_surface_destroy(view);
        return nullptr;
    }
    return view;
}

}  // namespace

std::shared_ptr<Image> Image::adoptOpaque(cairo_surface_t* surface, float scale) {
    auto image = adopt(surface, scale);
    if (!image) return nullptr;
    // If the view cannot be made the image is still returned; it then reports isOpaque() false and
    // draws from the ARGB32 surface.
    image->opaqueSurface_ = viewOf(image->surface_, CAIRO_FORMAT_RGB24, 0, 0, image->pixelWidth(),
                                   image->pixelHeight());
    return image;
}

std::shared_ptr<Image> Image::region(int x, int y, int width, int height) const {
    // Comparing x with pixelWidth() - width avoids the overflow that x + width could cause. In an
    // image 100 wide, a part 30 wide fits at x = 70 and is refused at x = 71.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > pixelWidth() - width || y > pixelHeight() - height)
        return nullptr;
    cairo_surface_t* part = viewOf(surface_, CAIRO_FORMAT_ARGB32, x, y, width, height);
    if (!part) return nullptr;
    // Bypasses adopt, and with it countBitmap, because the part owns no new pixels. A region of a
    // region works too: each view holds a reference to the surface it was cut from.
    std::shared_ptr<Image> image(new Image(part, scale_));
    if (opaqueSurface_) image->opaqueSurface_ = viewOf(surface_, CAIRO_FORMAT_RGB24, x, y, width, height);
    image->orientation_ = orientation_;
    return image;
}

Image::~Image() {
    // The opaque view holds its own reference to surface_, so the pixels last until both are
    // released, or longer if a region or a cairo surface still refers to them.
    if (opaqueSurface_) cairo_surface_destroy(opaqueSurface_);
    cairo_surface_destroy(surface_);
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_); }

int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

Size Image::size() const { return {float(pixelWidth()) / scale_, float(pixelHeight()) / scale_}; }

std::shared_ptr<Image> Image::fromData(const std::vector<std::uint8_t>& bytes, float scale) {
    static const std::uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= sizeof kPNG && std::equal(std::begin(kPNG), std::end(kPNG), bytes.begin()))
        return fromPNGData(bytes, scale);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return fromJPEGData(bytes, scale);
    return nullptr;
}

std::optional<std::pair<int, int>> Image::pixelSizeOfData(const std::vector<std::uint8_t>& bytes) {
    static const std::uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // A PNG starts with an 8-byte signature, then a 4-byte chunk length and the type IHDR at
    // offset 12. Width and height follow at 16 and 20, so 24 bytes are enough.
    if (bytes.size() >= 24 && std::equal(std::begin(kPNG), std::end(kPNG), bytes.begin()) &&
        std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) {
        // Reads a big-endian 32-bit number: bytes 00 00 02 80 give 640.
        auto word = [&](std::size_t at) {
            return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
                   bytes[at + 3];
        };
        const std::uint32_t width = word(16), height = word(20);
        // Larger values would not fit the int pair returned.
        if (width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
        return std::pair<int, int>(int(width), int(height));
    }
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        tjhandle handle = tjInitDecompress();
        if (!handle) return std::nullopt;
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        const int rc = tjDecompressHeader3(handle, const_cast<unsigned char*>(bytes.data()),
                                           static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                                           &colorspace);
        tjDestroy(handle);
        if (rc == 0) return std::pair<int, int>(width, height);
    }
    return std::nullopt;
}

std::shared_ptr<Image> Image::fromFile(const std::string& path, float scale) {
    std::vector<std::uint8_t> bytes;
    if (!readWholeFile(path, bytes)) return nullptr;
    return fromData(bytes, scale);
}

std::shared_ptr<Image> Image::fromPNGData(const std::vector<std::uint8_t>& bytes, float scale) {
    ReadCursor cursor{&bytes};
    // The cursor can live on the stack because cairo reads the stream before returning. A decoding
    // error yields an error surface, which adopt destroys and turns into null.
    return adopt(cairo_image_surface_create_from_png_stream(readFromVector, &cursor), scale);
}

std::shared_ptr<Image> Image::fromJPEGData(const std::vector<std::uint8_t>& bytes, float scale) {
    if (bytes.empty()) return nullptr;
    tjhandle handle = tjInitDecompress();
    if (!handle) return nullptr;
    std::shared_ptr<Image> result;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* src = const_cast<unsigned char*>(bytes.data());
    // The header is checked before any pixels are allocated, so a huge declared size costs no
    // memory.
    if (tjDecompressHeader3(handle, src, static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                            &colorspace) == 0 &&
        width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(surface);
            int rc = tjDecompress2(handle, src, static_cast<unsigned long>(bytes.size()),
                                   cairo_image_surface_get_data(surface), width,
                                   cairo_image_surface_get_stride(surface), height, nativeARGBFormat(true), 0);
            // A warning (e.g. a truncated scan) still leaves a usable picture, as other viewers show it.
            if (rc == 0 || tjGetErrorCode(handle) == TJERR_WARNING) {
                // turbojpeg wrote behind cairo's back, so cairo must be told that the pixels
                // changed.
                cairo_surface_mark_dirty(surface);
                result = adopt(surface, scale);
                // adopt has consumed the reference; clearing the pointer stops the cleanup below
                // from releasing it twice.
                surface = nullptr;
            }
        }
        if (surface) cairo_surface_destroy(surface);
    }
    tjDestroy(handle);
    return result;
}

std::vector<std::uint8_t> Image::pngData() const {
    std::vector<std::uint8_t> out;
    // Drops whatever was written before the failure, so callers see either a complete file or
    // nothing.
    if (cairo_surface_write_to_png_stream(surface_, appendToVector, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

std::vector<std::uint8_t> Image::jpegData(float quality) const {
    std::vector<std::uint8_t> out;
    tjhandle handle = tjInitCompress();
    if (!handle) return out;
    cairo_surface_flush(surface_);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Rounds to a whole percentage and keeps it within turbojpeg's 1 to 100: 0.756 becomes 76, and
    // 0 becomes 1.
    int q = std::clamp(int(quality * 100 + 0.5f), 1, 100);
    // Premultiplied colour read as opaque: transparent areas come out over black.
    if (tjCompress2(handle, cairo_image_surface_get_data(surface_), pixelWidth(),
                    cairo_image_surface_get_stride(surface_), pixelHeight(), nativeARGBFormat(false), &jpeg, &size,
                    TJSAMP_420, q, 0) == 0)
        out.assign(jpeg, jpeg + size);
    // turbojpeg allocated this buffer, so it is released with its own function, whether or not
    // compression succeeded.
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

bool Image::writePNG(const std::string& path) const { return writeWholeFile(path, pngData()); }

bool Image::writeJPEG(const std::string& path, float quality) const {
    return writeWholeFile(path, jpegData(quality));
}

RGBA Image::pixel(int x, int y) const { return detail::readPixel(surface_, x, y); }

std::shared_ptr<Image> Image::scaledTo(int width, int height) const {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(target);
    // Set before the source so that the source is stretched too: 200 pixels to 100 gives a factor
    // of 0.5.
    cairo_scale(cr, double(width) / pixelWidth(), double(height) / pixelHeight());
    cairo_set_source_surface(cr, surface_, 0, 0);
    // Repeats the edge pixels outward; otherwise filtering at the border would mix in transparency
    // and fade the edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The scale is kept, so the size in points changes with the pixels: 200 pixels at scale 2 are
    // 100 points, and 100 pixels are 50.
    return adopt(target, scale_);
}

std::shared_ptr<Image> Image::withOrientation(ImageOrientation orientation) const {
    // adopt consumes a reference, so an extra one is taken for it. surface_ is already ARGB32, so
    // no conversion happens and both images share the same pixels.
    auto image = opaqueSurface_ ? adoptOpaque(cairo_surface_reference(surface_), scale_)
                                : adopt(cairo_surface_reference(surface_), scale_);
    if (image) image->orientation_ = orientation;
    return image;
}

}  // namespace graphics
