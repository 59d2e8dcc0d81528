/*
 * Checks the helpers that choose file names and create directories: free names against a list
 * handed in, random names by their shape, and directories on a real temporary folder.
 */
#include "library/filehelper/ZELFileHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

// The lowest free number goes before the last dot, so with "a.pdf" and "a (1).pdf" taken the
// answer is "a (2).pdf". Case matters when comparing, and a leading dot does not start an
// extension.
TEST(ZELFileHelper, FreeNames) {
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string expected;
    };
    const Case cases[] = {
        {"a.pdf", {}, "a.pdf"},
        {"a.pdf", {"a.pdf", "a (1).pdf"}, "a (2).pdf"},
        {"a.pdf", {"A.pdf"}, "a.pdf"},
        {"Report.pdf", {"Report.pdf"}, "Report (1).pdf"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {"Notes", {"Notes"}, "Notes (1)"},
        {".hidden", {".hidden"}, ".hidden (1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZELFileHelper::renameFileWithName(c.name, c.taken), c.expected) << c.name;
}

TEST(ZELFileHelper, RandomNames) {
    std::string bare = ZELFileHelper::randomFileNameWithExtension("");
    EXPECT_EQ(bare.size(), 36u);
    EXPECT_EQ(bare.find('.'), std::string::npos);
    std::string sound = ZELFileHelper::randomFileNameWithExtension("au");
    // 36 characters, the dot and two letters make 39; an empty extension adds no dot.
    EXPECT_EQ(sound.size(), 39u);
    EXPECT_EQ(sound.substr(36), ".au");
    EXPECT_NE(ZELFileHelper::randomFileNameWithExtension("au"), sound);
}

TEST(ZELFileHelper, CreateIfNeededDirectory) {
    namespace fs = std::filesystem;
    fs::path root = testsupport::makeTempDirectory("filehelper");
    fs::path nested = root / "a" / "b" / "c";
    EXPECT_TRUE(ZELFileHelper::createIfNeededDirectory(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(ZELFileHelper::createIfNeededDirectory(nested.string()));

    fs::path file = root / "file";
    std::ofstream(file) << "x";
    // True means that something exists at the path, not that it is a directory: a plain file
    // passes and is left alone.
    EXPECT_TRUE(ZELFileHelper::createIfNeededDirectory(file.string()));
    EXPECT_TRUE(fs::is_regular_file(file));

    // A parent that is a file cannot hold the directory.
    EXPECT_FALSE(ZELFileHelper::createIfNeededDirectory((file / "sub").string()));
    fs::remove_all(root);
}
