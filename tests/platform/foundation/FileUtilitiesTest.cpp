/*
 * Runs the file helpers on real folders in temporary directories and reads the disk back, so a
 * refused operation is judged by what it left behind as well as by its result. Two conditions are
 * varied: the rename call, swapped through setRenameAt2ForTesting, and the file system, through
 * OtherFileSystem and SmallFileSystem. A swapped call stays in force until it is set back, so the
 * tests that swap it hold a local Reset whose destructor does so. Tests that need a second or a
 * very small file system skip themselves where none can be had.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "support/Restrict.h"
#include "support/TestSupport.h"

using namespace foundation;

namespace {

std::vector<uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Setup goes through writeFileAtomically, itself under test below, so a fault there also shows as
// failed setup in other tests.
bool write(const std::string& path, std::string_view text) { return writeFileAtomically(path, bytesOf(text)); }

TEST(FileUtilitiesTest, DirectoriesAndListing) {
    const std::string root = testsupport::makeTempDirectory();
    const std::string nested = root + "/a/b/c";
    EXPECT_TRUE(createDirectoryAtPath(nested));
    EXPECT_TRUE(createDirectoryAtPath(nested));           // already there
    EXPECT_FALSE(createDirectoryAtPath(nested, false));   // not made by this call
    // With false, a missing parent (/x) is a failure, just as a folder that already exists is.
    EXPECT_FALSE(createDirectoryAtPath(root + "/x/y", false));
    EXPECT_TRUE(isDirectoryAtPath(nested));

    ASSERT_TRUE(write(root + "/a/f.txt", "hello"));
    EXPECT_TRUE(fileExistsAtPath(root + "/a/f.txt"));
    EXPECT_FALSE(isDirectoryAtPath(root + "/a/f.txt"));
    EXPECT_FALSE(createDirectoryAtPath(root + "/a/f.txt/d"));
    // The lists are compared as ordered vectors, so the names must come back sorted. The result is
    // optional: a file or a missing path gives no value, which is different from an empty list.
    EXPECT_EQ(contentsOfDirectoryAtPath(root + "/a"), (std::vector<std::string>{"b", "f.txt"}));
    EXPECT_FALSE(contentsOfDirectoryAtPath(root + "/a/f.txt"));
    EXPECT_FALSE(contentsOfDirectoryAtPath(root + "/missing"));
    EXPECT_EQ(fileSizeAtPath(root + "/a/f.txt"), 5u);
    EXPECT_FALSE(fileSizeAtPath(root + "/missing"));

    // Removal takes the folder with all it holds; removing it again fails, because nothing is
    // there any more.
    EXPECT_TRUE(removeItemAtPath(root + "/a"));
    EXPECT_FALSE(fileExistsAtPath(root + "/a"));
    EXPECT_FALSE(removeItemAtPath(root + "/a"));
}

TEST(FileUtilitiesTest, MoveAndCopyNeverReplace) {
    const std::string root = testsupport::makeTempDirectory();
    ASSERT_TRUE(createDirectoryAtPath(root + "/src/sub"));
    ASSERT_TRUE(write(root + "/src/sub/f", "one"));
    ASSERT_TRUE(write(root + "/other", "two"));

    EXPECT_TRUE(copyItemAtPath(root + "/src", root + "/copy"));
    EXPECT_EQ(contentsOfFileAtPath(root + "/copy/sub/f"), bytesOf("one"));
    // A file copied onto an existing folder is refused, not placed inside that folder.
    EXPECT_FALSE(copyItemAtPath(root + "/other", root + "/copy"));
    EXPECT_FALSE(copyItemAtPath(root + "/missing", root + "/new"));

    // A plain rename(2) would silently replace the file here, so the move has to refuse a taken
    // name by other means.
    EXPECT_FALSE(moveItemAtPath(root + "/other", root + "/src/sub/f"));
    EXPECT_EQ(contentsOfFileAtPath(root + "/src/sub/f"), bytesOf("one"));
    EXPECT_TRUE(moveItemAtPath(root + "/src", root + "/moved"));
    EXPECT_FALSE(fileExistsAtPath(root + "/src"));
    EXPECT_EQ(contentsOfFileAtPath(root + "/moved/sub/f"), bytesOf("one"));
    EXPECT_FALSE(moveItemAtPath(root + "/missing", root + "/new"));
}

// A file system that refuses RENAME_NOREPLACE (EINVAL on network file systems, ENOSYS on old
// kernels) still gets its renames, and never one over something already there.
TEST(FileUtilitiesTest, RenameNeverReplacesAndWorksWhereTheFlagIsRefused) {
    // Static because refuse must convert to a plain function pointer, which a lambda with captures
    // cannot do.
    static int refusal = 0;
    // The destructor also runs when an ASSERT returns from the test early; without it the fake
    // call would stay in place for later tests.
    struct Reset {
        ~Reset() { setRenameAt2ForTesting(nullptr); }
    } reset;
    const RenameAt2Call refuse = [](int, const char*, int, const char*, unsigned int) {
        errno = refusal;
        return -1;
    };
    // Zero stands for the real call (nullptr is set), the other two make each call fail with that
    // error. The same expectations hold in all three rounds, so callers cannot tell which way the
    // rename was done.
    for (const int error : {0, EINVAL, ENOSYS}) {
        SCOPED_TRACE(error ? std::strerror(error) : "the system's call");
        refusal = error;
        setRenameAt2ForTesting(error ? refuse : nullptr);
        const std::string root = testsupport::makeTempDirectory();
        ASSERT_TRUE(createDirectoryAtPath(root + "/src"));
        ASSERT_TRUE(createDirectoryAtPath(root + "/empty"));
        ASSERT_TRUE(write(root + "/src/f", "one"));
        ASSERT_TRUE(write(root + "/other", "two"));

        // File onto file, folder onto empty folder, folder onto file. POSIX rename would replace
        // the destination in the first two and fail with another error in the third; here each
        // must fail with EEXIST.
        for (const auto& [from, to] : {std::pair{"/other", "/src/f"}, {"/src", "/empty"}, {"/src", "/other"}}) {
            // Cleared so that the EEXIST below can only come from this call and not from an
            // earlier pair.
            errno = 0;
            EXPECT_FALSE(renameNoReplace(root + from, root + to)) << from << " to " << to;
            EXPECT_EQ(errno, EEXIST) << from << " to " << to;
        }
        EXPECT_EQ(contentsOfFileAtPath(root + "/src/f"), bytesOf("one"));
        EXPECT_EQ(contentsOfFileAtPath(root + "/other"), bytesOf("two"));
        EXPECT_EQ(contentsOfDirectoryAtPath(root + "/empty"), std::vector<std::string>{});
        EXPECT_FALSE(renameNoReplace(root + "/missing", root + "/new"));

        EXPECT_TRUE(renameNoReplace(root + "/src", root + "/moved"));
        // Depends on the line above: the destination lies inside the folder that was just renamed
        // to /moved.
        EXPECT_TRUE(moveItemAtPath(root + "/other", root + "/moved/other"));
        EXPECT_EQ(contentsOfDirectoryAtPath(root), (std::vector<std::string>{"empty", "moved"}));
        EXPECT_EQ(contentsOfFileAtPath(root + "/moved/f"), bytesOf("one"));
        EXPECT_EQ(contentsOfFileAtPath(root + "/moved/other"), bytesOf("two"));
    }
}

// A folder on another file system than the test's home, removed at the end: on a tmpfs of the
// test's own, else in /dev/shm where that is one; path() empty when there is none.
class OtherFileSystem {
public:
    OtherFileSystem() : small_(8 << 20) {
        struct stat home, other;
        // The device number of the home folder is the yardstick: a base with the same st_dev is on
        // the same file system, where a move would be a mere rename and the copying path would not
        // be reached.
        if (::stat(testsupport::homeDirectory().c_str(), &home) != 0) return;
        for (const std::string& base : {small_.path(), std::string("/dev/shm")}) {
            if (base.empty() || ::stat(base.c_str(), &other) != 0 || other.st_dev == home.st_dev) continue;
            char pattern[] = "XXXXXX";
            const std::string folder = base + "/move-" + std::to_string(::getpid()) + "-" + ::mkdtemp(pattern);
            if (createDirectoryAtPath(folder)) {
                path_ = folder;
                return;
            }
        }
    }
    // The body of a destructor runs before the members are destroyed, so the folder is removed
    // while small_ still exists.
    ~OtherFileSystem() {
        if (!path_.empty()) removeItemAtPath(path_);
    }
    const std::string& path() const { return path_; }

private:
    // Kept as a member because path_ may lie inside it and must stay usable for as long as this
    // object lives.
    testsupport::SmallFileSystem small_;
    std::string path_;
};

// Across file systems a move is a copy: onto a taken name it fails and leaves both sides as they
// were; one that goes through leaves no part behind on either side.
TEST(FileUtilitiesTest, AMoveAcrossFileSystemsNeverRemovesWhatIsAtItsDestination) {
    const OtherFileSystem otherFileSystem;
    const std::string& other = otherFileSystem.path();
    if (other.empty()) GTEST_SKIP() << "no second file system to move across";
    const std::string here = testsupport::makeTempDirectory();
    // Both directions are tried with the same two folders. Each round needs them empty at its
    // start: the moves empty the source side, and the destination is removed and made again at the
    // end of the round.
    for (const auto& [from, to] : {std::pair{here, other}, std::pair{other, here}}) {
        SCOPED_TRACE(from + " to " + to);
        ASSERT_TRUE(createDirectoryAtPath(from + "/package/sub"));
        ASSERT_TRUE(write(from + "/package/sub/f", "source"));
        ASSERT_TRUE(write(from + "/file", "source file"));
        ASSERT_TRUE(createDirectoryAtPath(to + "/package"));
        ASSERT_TRUE(write(to + "/package/kept", "user's package"));
        ASSERT_TRUE(write(to + "/file", "user's file"));

        // Each name is taken on the other side by an item of the same kind, folder against folder
        // and file against file. The move must fail before it touches its source, which is read
        // back below.
        for (const char* name : {"/package", "/file"}) {
            EXPECT_FALSE(moveItemAtPath(from + name, to + name)) << name;
            EXPECT_FALSE(copyItemAtPath(from + name, to + name)) << name;
        }
        EXPECT_EQ(contentsOfFileAtPath(to + "/package/kept"), bytesOf("user's package"));
        EXPECT_EQ(contentsOfDirectoryAtPath(to + "/package"), std::vector<std::string>{"kept"});
        EXPECT_EQ(contentsOfFileAtPath(to + "/file"), bytesOf("user's file"));
        EXPECT_EQ(contentsOfFileAtPath(from + "/package/sub/f"), bytesOf("source"));
        EXPECT_EQ(contentsOfFileAtPath(from + "/file"), bytesOf("source file"));

        // Onto free names the move goes through, and no part is left on either side.
        EXPECT_TRUE(moveItemAtPath(from + "/package", to + "/moved"));
        EXPECT_TRUE(moveItemAtPath(from + "/file", to + "/moved file"));
        EXPECT_EQ(contentsOfFileAtPath(to + "/moved/sub/f"), bytesOf("source"));
        EXPECT_EQ(contentsOfFileAtPath(to + "/moved file"), bytesOf("source file"));
        // An empty source folder shows that the originals went once the copies were placed. The
        // full listing of the destination would also show a leftover part under a hidden name.
        EXPECT_EQ(contentsOfDirectoryAtPath(from), std::vector<std::string>{});
        EXPECT_EQ(contentsOfDirectoryAtPath(to), (std::vector<std::string>{"file", "moved", "moved file", "package"}));
        ASSERT_TRUE(removeItemAtPath(to) && createDirectoryAtPath(to));

        // Names as long as the file system takes are copied and moved across too.
        const std::string longest(255, 'n'), longer(250, 'l');
        // 255 bytes is the usual limit for one name on Linux file systems, so a temporary name
        // formed by adding a prefix or suffix to this one would be refused.
        ASSERT_TRUE(createDirectoryAtPath(from + "/" + longest));
        std::ofstream(from + "/" + longest + "/" + longer) << "long";
        EXPECT_TRUE(copyItemAtPath(from + "/" + longest, to + "/" + longest));
        EXPECT_TRUE(removeItemAtPath(to + "/" + longest));
        // The two fields are checked apart: placed says the item stands at its destination,
        // sourceLeft that some of the source is still there. A complete move has the first without
        // the second.
        const MoveResult moved = moveItemAtPath(from + "/" + longest, to + "/" + longest);
        EXPECT_TRUE(moved.placed && !moved.sourceLeft);
        EXPECT_EQ(contentsOfFileAtPath(to + "/" + longest + "/" + longer), bytesOf("long"));
        EXPECT_EQ(contentsOfDirectoryAtPath(from), std::vector<std::string>{});
        ASSERT_TRUE(removeItemAtPath(to) && createDirectoryAtPath(to));
    }
}

// The copy is made aside and placed only where nothing came meanwhile: what appears at the
// destination while it is made stays, and the copy leaves nothing behind.
TEST(FileUtilitiesTest, ACopyNeverReplacesWhatAppearsAtItsDestinationMeanwhile) {
    static std::string destination;
    static std::vector<std::string> whileMade;
    struct Reset {
        ~Reset() { setRenameAt2ForTesting(nullptr); }
    } reset;
    const std::string root = testsupport::makeTempDirectory();
    destination = root + "/to/copy";
    // Statics outlive the test body, so a repeated run in the same process would otherwise start
    // with the old listing and the hook would never act.
    whileMade.clear();
    ASSERT_TRUE(createDirectoryAtPath(root + "/src/sub") && createDirectoryAtPath(root + "/to"));
    ASSERT_TRUE(write(root + "/src/sub/f", "source"));
    // Just before the copy is placed, the user's own item comes at the destination.
    setRenameAt2ForTesting([](int from, const char* path, int to, const char* toPath, unsigned int flags) {
        // Acts once, at the first rename aimed at the destination. The listing is stored before
        // the write, so whileMade is already filled if that write comes back through this hook,
        // and it goes straight to the real call.
        if (toPath == destination && whileMade.empty()) {
            // Everything before the last slash is the parent, so for <root>/to/copy the folder
            // <root>/to is listed, where the unfinished copy is lying.
            whileMade = contentsOfDirectoryAtPath(destination.substr(0, destination.rfind('/'))).value_or(whileMade);
            write(destination, "came meanwhile");
        }
        // Passes the flags on unchanged, so it is the system that finds the destination taken.
        return ::renameat2(from, path, to, toPath, flags);
    });
    EXPECT_FALSE(copyItemAtPath(root + "/src", destination));
    ASSERT_EQ(whileMade.size(), 1u);  // the copy was made under one hidden name
    EXPECT_TRUE(whileMade[0].starts_with("."));
    EXPECT_EQ(contentsOfFileAtPath(destination), bytesOf("came meanwhile"));
    EXPECT_EQ(contentsOfDirectoryAtPath(root + "/to"), std::vector<std::string>{"copy"});
    EXPECT_EQ(contentsOfFileAtPath(root + "/src/sub/f"), bytesOf("source"));
}

// A copy or move that runs out of room midway leaves the destination as it was, with no part of
// the copy; the source stays whole.
TEST(FileUtilitiesTest, ACopyOutOfRoomMidwayLeavesTheDestinationAsItWas) {
    const testsupport::SmallFileSystem small(1 << 20);
    if (small.path().empty()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root in a private mount namespace)";
    const std::string from = testsupport::makeTempDirectory();
    ASSERT_TRUE(createDirectoryAtPath(from + "/package"));
    // The file system is given 1 << 20 = 1048576 bytes. This file of 102400 fits, the next of
    // 3145728 cannot, so the copy fails on the second file and may have written the first by then.
    ASSERT_TRUE(write(from + "/package/a", std::string(100 << 10, 'a')));
    ASSERT_TRUE(write(from + "/package/b", std::string(3 << 20, 'b')));
    ASSERT_TRUE(write(small.path() + "/kept", "user's file"));
    // One name is free and one is taken; the folder must look the same after either failure.
    for (const std::string name : {"/copy", "/kept"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(copyItemAtPath(from + "/package", small.path() + name));
        EXPECT_FALSE(moveItemAtPath(from + "/package", small.path() + name));
        // The listing includes names that start with a dot, so an abandoned hidden part would show
        // up here.
        EXPECT_EQ(contentsOfDirectoryAtPath(small.path()), std::vector<std::string>{"kept"});
        EXPECT_EQ(contentsOfFileAtPath(small.path() + "/kept"), bytesOf("user's file"));
        EXPECT_EQ(contentsOfDirectoryAtPath(from + "/package"), (std::vector<std::string>{"a", "b"}));
    }
}

// A move across file systems that placed its copy but could not remove the whole source says so.
TEST(FileUtilitiesTest, AMoveAcrossFileSystemsSaysWhenPartOfItsSourceStayed) {
    const OtherFileSystem otherFileSystem;
    const std::string& other = otherFileSystem.path();
    if (other.empty()) GTEST_SKIP() << "no second file system to move across";
    const std::string from = testsupport::makeTempDirectory();
    ASSERT_TRUE(createDirectoryAtPath(from + "/package/locked"));
    ASSERT_TRUE(write(from + "/package/locked/f", "locked"));
    ASSERT_TRUE(write(from + "/package/g", "free"));
    // Declared outside the block because the result is examined after the folder's restriction has
    // ended.
    MoveResult moved;
    {
        // Deleting an entry needs write permission on the folder that holds it, so f can be read
        // and copied but not removed. The block ends the restriction before the second move, which
        // has to remove everything.
        testsupport::ReadOnlyFolder locked(from + "/package/locked");
        if (!locked.ok()) GTEST_SKIP() << "no folder can be made read-only here";
        moved = moveItemAtPath(from + "/package", other + "/moved");
    }
    EXPECT_TRUE(moved.placed);
    EXPECT_TRUE(moved.sourceLeft);
    // The copy is complete even though the source is not gone. What became of g in the source is
    // not checked, so after sourceLeft the source may no longer be whole.
    EXPECT_EQ(contentsOfFileAtPath(other + "/moved/locked/f"), bytesOf("locked"));
    EXPECT_EQ(contentsOfFileAtPath(other + "/moved/g"), bytesOf("free"));
    EXPECT_EQ(contentsOfFileAtPath(from + "/package/locked/f"), bytesOf("locked"));

    moved = moveItemAtPath(from + "/package", other + "/again");
    EXPECT_TRUE(moved.placed && !moved.sourceLeft);
    EXPECT_FALSE(fileExistsAtPath(from + "/package"));
}

TEST(FileUtilitiesTest, AtomicWriteReplacesWholeFileAndKeepsItsMode) {
    const std::string root = testsupport::makeTempDirectory();
    const std::string path = root + "/f";
    ASSERT_TRUE(write(path, "first version"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // The new text is shorter than the old, 3 bytes against 13, so an overwrite in place without
    // truncation would leave a visible tail.
    ASSERT_TRUE(write(path, "2nd"));
    EXPECT_EQ(contentsOfFileAtPath(path), bytesOf("2nd"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Replacing a file by a newly made one would bring the new file's mode, so the old 0640 has to
    // be carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(contentsOfDirectoryAtPath(root), std::vector<std::string>{"f"});  // no temporary left

    // Writing does not create a missing parent folder.
    EXPECT_FALSE(write(root + "/missing/f", "x"));
    // A missing file reads as no value, an empty file as an empty vector; callers can tell the two
    // apart.
    EXPECT_EQ(contentsOfFileAtPath(root + "/empty"), std::nullopt);
    ASSERT_TRUE(write(root + "/empty", ""));
    EXPECT_EQ(contentsOfFileAtPath(root + "/empty"), std::vector<uint8_t>{});
    EXPECT_FALSE(contentsOfFileAtPath(root));
}

}  // namespace

TEST(FileUtilitiesTest, OnlyPlainNamesStayInTheirFolder) {
    // Only the exact names "." and ".." are special; dots at the start or end of a longer name are
    // allowed.
    for (const char* name : {"paper.pdf", "a", "..x", "x..", ".hidden", "name with space"})
        EXPECT_TRUE(foundation::isPlainFileName(name)) << name;
    // The explicit length 3 keeps the zero byte in the last name. Taken as a C string it would end
    // after "a" and look plain.
    for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                  std::string_view("../x"), std::string_view("a/b"), std::string_view("/etc/passwd"),
                                  std::string_view("dir/"), std::string_view("a\0b", 3)})
        EXPECT_FALSE(foundation::isPlainFileName(name)) << name;
}


TEST(FileUtilitiesTest, NothingBelowAnOutsideFolderIsFollowedThroughALink) {
    const std::string base = testsupport::makeTempDirectory("base"), outside = testsupport::makeTempDirectory("out");
    ASSERT_TRUE(write(outside + "/keep", "k"));
    ASSERT_TRUE(createDirectoryAtPath(base + "/real/inner"));
    ASSERT_TRUE(write(base + "/real/inner/f", "f"));
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (base + "/real/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/keep").c_str(), (base + "/real/file-link").c_str()), 0);
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);

    // The base itself counts as below. A link is refused at the first level, deeper down and after
    // a "..". The path base + "x/real" begins with the same characters as base but is not inside
    // it, which a bare prefix comparison would miss, and the last case is a file, not a folder.
    const struct {
        std::string path;
        bool below;
    } cases[] = {{base, true},           {base + "/real", true},        {base + "/real/inner", true},
                 {base + "/link", false}, {base + "/real/link", false}, {base + "/real/../link", false},
                 {base + "/missing", false}, {base + "x/real", false},  {base + "/real/inner/f", false}};
    for (const auto& c : cases) EXPECT_EQ(isDirectoryBelowWithoutLinks(base, c.path), c.below) << c.path;

    EXPECT_TRUE(isRegularFileNoFollow(base + "/real/inner/f"));
    EXPECT_FALSE(isRegularFileNoFollow(base + "/real/file-link"));
    EXPECT_TRUE(isReadableRegularFile(base + "/real/file-link"));  // a handed-over path may be a link
    EXPECT_FALSE(isReadableRegularFile(base + "/fifo"));           // at once, with no writer
    EXPECT_FALSE(isReadableRegularFile(base + "/real"));
    // Cut at the zero byte this path would name the existing file f, so it must be refused rather
    // than shortened.
    EXPECT_FALSE(isReadableRegularFile(base + "/real/inner/f" + std::string("\0x", 2)));

    EXPECT_FALSE(removeContentsOfDirectoryNoFollow(base + "/link"));  // a link is no folder to empty
    // Empties the base but keeps the folder itself, which the next line can still list. The links
    // go as entries of their folders, and the kept file outside proves that their targets were not
    // entered.
    EXPECT_TRUE(removeContentsOfDirectoryNoFollow(base));
    EXPECT_EQ(contentsOfDirectoryAtPath(base)->size(), 0u);
    EXPECT_EQ(*contentsOfDirectoryAtPath(outside), std::vector<std::string>{"keep"});
}
