// minizip is loaded with the first archive opened rather than with the program. These
// definitions stand for the functions ZELZipArchive.cpp calls and forward to the library's own;
// without the library no archive opens.
#include <minizip/unzip.h>

#include "platform/foundation/LateLibrary.h"

namespace {

foundation::LateLibrary minizipLibrary("libminizip.so.1", "Archives");

}  // namespace

#define FORWARD(result, name, parameters, arguments, fallback) \
    LATE_LIBRARY_FORWARD(minizipLibrary, result, name, parameters, arguments, fallback)

extern "C" {

FORWARD(unzFile, unzOpen64, (const void* path), (path), nullptr)
FORWARD(int, unzClose, (unzFile file), (file), UNZ_PARAMERROR)
FORWARD(int, unzGetGlobalInfo64, (unzFile file, unz_global_info64* info), (file, info), UNZ_PARAMERROR)
FORWARD(int, unzGoToFirstFile, (unzFile file), (file), UNZ_PARAMERROR)
FORWARD(int, unzGoToNextFile, (unzFile file), (file), UNZ_PARAMERROR)
FORWARD(int, unzGetFilePos64, (unzFile file, unz64_file_pos* position), (file, position), UNZ_PARAMERROR)
FORWARD(int, unzGoToFilePos64, (unzFile file, const unz64_file_pos* position), (file, position), UNZ_PARAMERROR)
FORWARD(int, unzGetCurrentFileInfo64,
        (unzFile file, unz_file_info64* info, char* name, uLong nameSize, void* extra, uLong extraSize, char* comment,
         uLong commentSize),
        (file, info, name, nameSize, extra, extraSize, comment, commentSize), UNZ_PARAMERROR)
FORWARD(int, unzOpenCurrentFile2, (unzFile file, int* method, int* level, int raw), (file, method, level, raw),
        UNZ_PARAMERROR)
FORWARD(int, unzReadCurrentFile, (unzFile file, voidp buffer, unsigned length), (file, buffer, length),
        UNZ_PARAMERROR)
FORWARD(int, unzCloseCurrentFile, (unzFile file), (file), UNZ_PARAMERROR)

}  // extern "C"
