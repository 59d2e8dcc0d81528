// Stream bytes and sounds to files, bitmaps to images, rectangles.
#include <Object.h>  // before Stream.h
#include <Page.h>
#include <Sound.h>
#include <Stream.h>
#include <splash/SplashBitmap.h>

#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PDFEngines/ZELPDFBridge.h"
#include "pageview/sound/aiff.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Screen.h"

namespace {

// A new file opened for writing; never through a link, never over an existing file.
std::FILE* createExclusively(const char* path) {
    // Mode 0600 gives access to the owner alone, and O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // A failed fdopen() does not take over the descriptor, so it has to be closed here.
    if (!file) ::close(fd);
    return file;
}

// "a/b.au" gives "a", "/b.au" gives "/" and "b.au" gives ".", so a name can be appended after a
// slash.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Wraps the raw samples of `path` in an AIFF file that replaces it.
int wrapSamplesInAIFF(const Sound& sound, const char* path) {
    std::FILE* input = std::fopen(path, "rb");
    if (!input) return 0;
    // The temporary lies in the target's own folder so that rename() stays within one file system
    // and replaces the target in one step.
    std::string temporary = folderOf(path) + "/.soundXXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        std::fclose(input);
        return 0;
    }
    ::close(fd);

    bool ok = false;
    if (auto aiff = aiff_open(temporary.c_str(), AIFF_WRITE)) {
        // The format has to be set before the sound data begins; `ok` stops the chain at the first
        // step that fails.
        ok = aiff_set_format(aiff.get(), uint16_t(sound.getChannels()), sound.getSamplingRate(),
                             int16_t(sound.getBitsPerSample())) == 1 &&
             aiff_begin_sound_data(aiff.get()) == 1;
        char chunk[4096];
        for (size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, input)) > 0;)
            ok = aiff_write_sound_data(aiff.get(), chunk, n) == 1;
        // fread() returns 0 on an error as well as at the end, so ferror() tells a cut-off input
        // from a finished one.
        ok = ok && !std::ferror(input) && aiff_end_sound_data(aiff.get()) == 1;
        // aiff_close() stands first so that it runs even when `ok` is already false.
        ok = aiff_close(std::move(aiff)) == 1 && ok;
    }
    std::fclose(input);
    if (ok && ::rename(temporary.c_str(), path) == 0) return 1;
    ::unlink(temporary.c_str());
    return 0;
}

}  // namespace

int DumpStreamToFile(Stream* stream, const char* path) {
    std::FILE* file = stream && path ? createExclusively(path) : nullptr;
    if (!file) {
        return 0;
    }
    stream->reset();
    unsigned char chunk[4096];
    bool ok = true;
    for (int n; ok && (n = stream->doGetChars(sizeof chunk, chunk)) > 0;)
        ok = std::fwrite(chunk, 1, size_t(n), file) == size_t(n);
    stream->close();
    // Buffered bytes may reach the disk only in fclose(), so its result counts too, and it is
    // called whatever `ok` holds.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // A partial file would later be taken for the whole stream.
        ::unlink(path);
        return 0;
    }
    return 1;
}

int SoundStreamToAUFile(Sound* sound, const char* path) {
    if (!sound || !path) return 0;
    const int written = DumpStreamToFile(sound->getStream(), path);
    // Only signed samples go on to be wrapped; with another encoding the dumped bytes are the
    // final file.
    if (!written || sound->getEncoding() != soundSigned) return written;
    // A stream that already holds an AIFF file is kept as it is, since wrapping it would turn its
    // header into samples.
    if (auto existing = aiff_open(path, AIFF_READ)) {
        aiff_close(std::move(existing));
        return 1;
    }
    if (wrapSamplesInAIFF(*sound, path)) return 1;
    // Raw samples left under the name would later be taken for the finished file.
    ::unlink(path);
    return 0;
}

graphics::ImagePtr SplashBitmapToUIImage(SplashBitmap* bitmap) {
    if (!bitmap || bitmap->getMode() != splashModeRGB8 || !bitmap->getDataPtr()) return nullptr;
    const int width = bitmap->getWidth();
    const int height = bitmap->getHeight();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* source = bitmap->getDataPtr();
    for (int y = 0; y < height; ++y) {
        // Rows are found through the row size and the stride, as either may include padding after
        // the last pixel.
        const unsigned char* in = source + ptrdiff_t(y) * bitmap->getRowSize();
        auto* out = reinterpret_cast<uint32_t*>(pixels + ptrdiff_t(y) * stride);
        // Cairo's pixel is one 32-bit number with alpha on top: bytes 10, 20, 30 (hex) become
        // 0xFF102030. Full alpha makes premultiplying unnecessary.
        for (int x = 0; x < width; ++x, in += 3) out[x] = 0xFF000000u | (in[0] << 16) | (in[1] << 8) | in[2];
    }
    cairo_surface_mark_dirty(surface);
    return graphics::Image::adopt(surface, graphics::Screen::scale());
}

graphics::Rect PDFRectangleToCGRect(const PDFRectangle* rectangle) {
    if (!rectangle) return graphics::Rect::zero();
    // Corners (10, 20) and (110, 50) give origin (10, 20), width 100 and height 30.
    return {float(rectangle->x1), float(rectangle->y1), float(rectangle->x2 - rectangle->x1),
            float(rectangle->y2 - rectangle->y1)};
}

// Poppler asks such a callback about each annotation; false leaves it out of the drawing.
bool SkipAnnotationsDisplayDecide(Annot*, void*) { return false; }
