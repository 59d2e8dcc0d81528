#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/FileSync.h"
#include "support/TestSupport.h"

namespace {

// A tree with more files in one folder than are flushed at once, a nested folder, a link
// (neither followed nor flushed) and a FIFO (skipped, never opened for blocking).
TEST(FileSyncTest, FlushesATreeAndClosesEveryFile) {
    const std::string root = testsupport::makeTempDirectory("sync");
    std::filesystem::create_directories(root + "/inner/deeper");
    for (int i = 0; i < 70; ++i) std::ofstream(root + "/file-" + std::to_string(i)) << "bytes " << i;
    std::ofstream(root + "/inner/deeper/last") << "last";
    std::filesystem::create_symlink("/nonexistent", root + "/inner/link");
    ASSERT_EQ(::mkfifo((root + "/inner/fifo").c_str(), 0600), 0);
    const int before = testsupport::openDescriptorCount();
    EXPECT_TRUE(foundation::syncItemAtPath(root));
    EXPECT_TRUE(foundation::syncItemAtPath(root + "/file-3"));
    EXPECT_TRUE(foundation::syncItemAtPath(root + "/inner", false));
    EXPECT_EQ(testsupport::openDescriptorCount(), before);
    EXPECT_FALSE(foundation::syncItemAtPath(root + "/missing"));
    EXPECT_FALSE(foundation::syncItemAtPath(root + "/inner/link"));
}

// Several trees with one flush of their file system, answered per path; what cannot be opened
// (missing, a link) fails alone.
TEST(FileSyncTest, FlushesSeveralTreesTogetherAndAnswersEach) {
    const std::string root = testsupport::makeTempDirectory("sync-many");
    for (const char* package : {"a", "b/inner"}) {
        std::filesystem::create_directories(root + "/" + package);
        std::ofstream(root + "/" + package + "/file") << package;
    }
    std::ofstream(root + "/loose") << "loose";
    std::filesystem::create_symlink(root + "/a", root + "/link");
    const int before = testsupport::openDescriptorCount();
    EXPECT_EQ(foundation::syncItemsAtPaths({root + "/a", root + "/missing", root + "/b", root + "/link", root + "/loose"}),
              (std::vector<bool>{true, false, true, false, true}));
    EXPECT_TRUE(foundation::syncItemsAtPaths({}).empty());
    EXPECT_EQ(testsupport::openDescriptorCount(), before);
}

}  // namespace

// A new file is written whole where nothing is; a file, folder or link already at the path is
// left as it was (a link is not followed to its target).
TEST(FileSyncTest, WritesANewFileOnlyWhereNothingIs) {
    const std::string root = testsupport::makeTempDirectory("newfile");
    std::ofstream(root + "/taken") << "old";
    std::ofstream(root + "/target") << "target";
    std::filesystem::create_symlink(root + "/target", root + "/link");
    std::filesystem::create_directory(root + "/folder");
    const std::string bytes = "new bytes";
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        std::string name;
        bool written;
        std::string left;  // what the path (or the link's target) reads afterwards
    };
    for (const Case& c : {Case{"fresh", true, bytes}, Case{"taken", false, "old"}, Case{"link", false, "target"},
                          Case{"folder", false, ""}, Case{"missing/inner", false, ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foundation::writeNewFile(root + "/" + c.name, span), c.written);
        if (c.name != "folder" && c.name != "missing/inner") { EXPECT_EQ(read(root + "/" + c.name), c.left); }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(root + "/link"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/folder"));
    struct stat st;
    ASSERT_EQ(::stat((root + "/fresh").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);
}

namespace {

// A part replaces its target private to the user, whatever the target's mode and the umask;
// the parts a process left are found by their names and removed, nothing else.
TEST(FileSyncTest, PrivatePartsReplaceTheirTargetAndLeftoversGo) {
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } umask022;
    const std::string folder = testsupport::makeTempDirectory("parts");
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    std::ofstream(folder + "/source") << "source bytes";
    ::chmod((folder + "/source").c_str(), 0644);
    std::ofstream(folder + "/copy") << "older";
    ::chmod((folder + "/copy").c_str(), 0644);
    ASSERT_TRUE(foundation::copyFilePrivately(folder + "/source", folder + "/copy"));
    EXPECT_EQ(testsupport::readFile(folder + "/copy"), "source bytes");
    EXPECT_EQ(modeOf(folder + "/copy"), 0600u);
    EXPECT_FALSE(foundation::copyFilePrivately(folder + "/missing", folder + "/other"));

    const std::string part = foundation::makePrivatePart(folder + "/out.pdf");
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(modeOf(part), 0600u);
    const std::string left = foundation::makePrivatePart(folder + "/left.pdf");
    for (const char* kept : {"/.out.pdf", "/out.pdf.part-abcdef", "/.x.part-abc", "/.part-abcdef"})
        std::ofstream(folder + kept) << "kept";
    foundation::removeLeftoverParts(folder);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_FALSE(std::filesystem::exists(left));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".out.pdf", ".part-abcdef", ".x.part-abc", "copy", "out.pdf.part-abcdef", "source"}));
}

}  // namespace
