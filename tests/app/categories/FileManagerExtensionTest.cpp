/*
 * Runs the directory helpers on real files in fresh temporary directories and reads the
 * directories back to see what is left. The cases cover emptying a directory with and without a
 * name prefix, moving contents when one item is blocked, and sizes of files that may not exist.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/categories/FileManagerExtension.h"
#include "platform/foundation/FileUtilities.h"
#include "support/TestSupport.h"

using namespace foundation;

namespace {

// A failed assertion here leaves only this helper; the calling test is marked failed but goes on.
void touch(const std::string& path, std::string_view text = "x") {
    ASSERT_TRUE(writeFileAtomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
}

TEST(FileManagerExtensionTest, RemovesAllOrOnlyPrefixedContents) {
    const std::string dir = testsupport::makeTempDirectory();
    for (const char* name : {"thumb_1.png", "thumb_2.png", "keep.pdf"}) touch(dir + "/" + name);
    // A directory that holds another one matches the prefix too, so removal has to go down into
    // it.
    ASSERT_TRUE(createDirectoryAtPath(dir + "/thumb_dir/inner"));

    ZELExtension::removeAllContentsOfDirectoryAtPath(dir, "thumb_");
    EXPECT_EQ(contentsOfDirectoryAtPath(dir), std::vector<std::string>{"keep.pdf"});

    ZELExtension::removeAllContentsOfDirectoryAtPath(dir);
    EXPECT_EQ(contentsOfDirectoryAtPath(dir), std::vector<std::string>{});
    EXPECT_TRUE(isDirectoryAtPath(dir));
    ZELExtension::removeAllContentsOfDirectoryAtPath(dir + "/missing");  // ignored
}

TEST(FileManagerExtensionTest, MoveContentAnswersNoWhenAnItemStays) {
    const std::string from = testsupport::makeTempDirectory();
    const std::string to = testsupport::makeTempDirectory();
    touch(from + "/a", "new a");
    touch(from + "/b");
    ASSERT_TRUE(createDirectoryAtPath(from + "/c"));
    touch(to + "/a", "old a");  // blocks the move of "a"

    EXPECT_FALSE(ZELExtension::moveContentOfDirectoryAtPath(from, to));
    // The blocked "a" does not stop the others: "b" and the directory "c" have moved although the
    // answer is false.
    EXPECT_EQ(contentsOfDirectoryAtPath(from), std::vector<std::string>{"a"});
    EXPECT_EQ(contentsOfDirectoryAtPath(to), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ZELExtension::fileSizeAtPath(to + "/a"), 5u);  // not replaced

    // With the blocker gone, a second call moves what the first left behind.
    ASSERT_TRUE(removeItemAtPath(to + "/a"));
    EXPECT_TRUE(ZELExtension::moveContentOfDirectoryAtPath(from, to));
    EXPECT_EQ(contentsOfDirectoryAtPath(from), std::vector<std::string>{});
    EXPECT_FALSE(ZELExtension::moveContentOfDirectoryAtPath(from + "/missing", to));
}

TEST(FileManagerExtensionTest, FileSizeIsZeroWhenUnreadable) {
    const std::string dir = testsupport::makeTempDirectory();
    touch(dir + "/f", "12345678");
    EXPECT_EQ(ZELExtension::fileSizeAtPath(dir + "/f"), 8u);
    // Zero stands for a missing file as well as for an empty one.
    EXPECT_EQ(ZELExtension::fileSizeAtPath(dir + "/missing"), 0u);
}

}  // namespace
