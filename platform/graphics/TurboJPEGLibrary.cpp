// libturbojpeg is loaded with the first JPEG picture read or written rather than with the
// program. These definitions stand for the functions Image.cpp calls and forward to the
// library's own; without the library no handle is made, so no JPEG picture is read or written.
#include <turbojpeg.h>

#include "platform/foundation/LateLibrary.h"

namespace {

foundation::LateLibrary jpegLibrary("libturbojpeg.so.0", "JPEG pictures");

}  // namespace

#define FORWARD(result, name, parameters, arguments, fallback) \
    LATE_LIBRARY_FORWARD(jpegLibrary, result, name, parameters, arguments, fallback)

extern "C" {

FORWARD(tjhandle, tjInitCompress, (void), (), nullptr)
FORWARD(tjhandle, tjInitDecompress, (void), (), nullptr)
FORWARD(int, tjCompress2,
        (tjhandle handle, const unsigned char* srcBuf, int width, int pitch, int height, int pixelFormat,
         unsigned char** jpegBuf, unsigned long* jpegSize, int jpegSubsamp, int jpegQual, int flags),
        (handle, srcBuf, width, pitch, height, pixelFormat, jpegBuf, jpegSize, jpegSubsamp, jpegQual, flags), -1)
FORWARD(int, tjDecompressHeader3,
        (tjhandle handle, const unsigned char* jpegBuf, unsigned long jpegSize, int* width, int* height,
         int* jpegSubsamp, int* jpegColorspace),
        (handle, jpegBuf, jpegSize, width, height, jpegSubsamp, jpegColorspace), -1)
FORWARD(int, tjDecompress2,
        (tjhandle handle, const unsigned char* jpegBuf, unsigned long jpegSize, unsigned char* dstBuf, int width,
         int pitch, int height, int pixelFormat, int flags),
        (handle, jpegBuf, jpegSize, dstBuf, width, pitch, height, pixelFormat, flags), -1)
FORWARD(int, tjDestroy, (tjhandle handle), (handle), -1)
FORWARD(int, tjGetErrorCode, (tjhandle handle), (handle), TJERR_FATAL)
LATE_LIBRARY_FORWARD_VOID(jpegLibrary, tjFree, (unsigned char* buffer), (buffer))

}  // extern "C"
