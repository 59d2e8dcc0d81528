#include "components/pdfrenderer/FileBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace {

// Bytes with no PDF keyword in them, so the reader leaves them as the file holds them.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 4093) % 26);
    return text;
}

}  // namespace

// Every size reads back whole and unchanged, whichever way it is read: small files into the
// heap, larger ones into a mapping cut to the file's size, around the edges of a huge page.
TEST(FileBytes, ReadsEveryByteOfFilesOfEverySize) {
    constexpr std::size_t kKB = 1024, kMB = 1024 * kKB;
    const std::string folder = testsupport::makeTempDirectory("bytes");
    for (const std::size_t size : {std::size_t(0), std::size_t(1), 256 * kKB - 1, 256 * kKB, 556 * kKB + 7, 2 * kMB - 1,
                                   2 * kMB, 2 * kMB + 1, 4 * kMB - 4 * kKB, 5 * kMB + 123}) {
        SCOPED_TRACE(size);
        const std::string path = folder + "/file-" + std::to_string(size);
        const std::string written = pattern(size);
        std::ofstream(path, std::ios::binary).write(written.data(), std::streamsize(size));
        const auto bytes = pdfrenderer::FileBytes::read(path);
        ASSERT_TRUE(bytes);
        ASSERT_EQ(bytes->size(), size);
        EXPECT_EQ(std::memcmp(bytes->data(), written.data(), size), 0);
    }
}
