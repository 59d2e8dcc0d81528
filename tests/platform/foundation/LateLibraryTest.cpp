#include "platform/foundation/LateLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

// A function is had from a library that loads; a missing library or name gives null.
TEST(LateLibraryTest, FindsTheLibrarysOwnFunctionsOrNull) {
    foundation::LateLibrary zlib("libz.so.1", "Compression");
    auto* version = zlib.function<decltype(::zlibVersion)>("zlibVersion");
    ASSERT_TRUE(version);
    EXPECT_STREQ(version(), ZLIB_VERSION);
    EXPECT_FALSE(zlib.function<void()>("noSuchFunctionInZlib"));

    foundation::LateLibrary missing("liblumora-not-installed.so.7", "Nothing");
    EXPECT_FALSE(missing.function<void()>("anything"));
}
