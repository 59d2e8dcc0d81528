// The application's home is the user's alone: a new one, and one an earlier version left
// readable to others, hold only 0700 folders and 0600 files once the application has run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AppTestSupport.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The entries of the tree with group or other access, and how many folders and files it has.
struct Modes {
    std::vector<std::string> open;
    int folders = 0, files = 0;
};

Modes modesUnder(const std::string& root) {
    Modes modes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        S_ISDIR(st.st_mode) ? ++modes.folders : ++modes.files;
        const unsigned want = S_ISDIR(st.st_mode) ? 0700 : 0600;
        if ((st.st_mode & 0777) != want) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", st.st_mode & 0777);
            modes.open.push_back(entry.path().string() + " " + mode);
        }
    }
    return modes;
}

TEST(HomePrivacy, NewAndEarlierHomesHoldOnlyPrivateFoldersAndFiles) {
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "a home left readable" : "a new home");
        const std::string folder = testsupport::makeTempDirectory("privacy");
        ASSERT_TRUE(testpdf::write(folder + "/sample.pdf", pdfWithText("Private page")));
        const std::string home = folder + "/home";
        if (earlier) {
            fs::create_directories(home + "/Library/Caches");
            std::ofstream(home + "/Library/Caches/cover.png") << "picture";
            fs::permissions(home, fs::perms(0755));
            fs::permissions(home + "/Library", fs::perms(0755));
            fs::permissions(home + "/Library/Caches", fs::perms(0755));
            fs::permissions(home + "/Library/Caches/cover.png", fs::perms(0644));
        }
        const std::string command = "cd " + folder + " && umask 022 && LUMORA_HOME=" + home + " " + LUMORA_APP +
                                    " --headless --screenshot out.png sample.pdf >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        struct stat st;
        ASSERT_EQ(::stat(home.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const Modes modes = modesUnder(home);
        EXPECT_GT(modes.folders, 3);
        EXPECT_GT(modes.files, 3);  // the store, the imported document, its pictures
        EXPECT_TRUE(modes.open.empty()) << ::testing::PrintToString(modes.open);
    }
}

}  // namespace
}  // namespace apptest
