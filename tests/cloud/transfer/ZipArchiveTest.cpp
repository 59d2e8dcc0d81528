/*
 * Unpacks archives built on the spot with ZELZipArchive and checks the status, the refused entries
 * and the files on disk. The fixture supplies a fresh directory with one archive path and one
 * output path, and the tests work through them, some clearing both between cases. Two outcomes are
 * kept apart throughout: a bad entry is left out and named while the rest unpacks, whereas a
 * failing archive leaves no output folder at all. The later tables cover how names that collide
 * are settled, on several threads too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cloud/transfer/ArchiveFixtures.h"
#include "cloud/transfer/ZELZipArchive.h"

using namespace ziptest;

namespace {

// Holds a file at the top, one in a subfolder and one that is not a PDF, with long runs of one
// byte that compress well. Its count of three is what the entry limit below is measured against.
const Files kTree = {{"x.pdf", "%PDF-1.4 x\n" + std::string(5000, 'x')},
                     {"Sub/y.pdf", "%PDF-1.4 y\n" + std::string(70000, 'y')},
                     {"notes.txt", "notes"}};

// The paths are built from base, so base must stay the first member. The output folder is not
// created here, which lets a test tell that a failed unpack left none behind.
struct Unzip : ::testing::Test {
    std::string base = testsupport::makeTempDirectory("unzip");
    std::string archive = base + "/a.zip";
    std::string out = base + "/out";
};

}  // namespace

TEST(ZipNames, NormalisedOrRefusedWithTheReason) {
    using R = ZELLeftOutReason;
    // The empty braces in the reason column are placeholders, since the reason is compared only
    // for refused names.
    struct Case {
        std::string raw;
        std::optional<std::string> expected;
        R reason;  // when refused
    };
    // Backslashes count as separators, so "a\..\..\b.pdf" is caught like its slash form. "./" is
    // refused because nothing is left of it once normalised, and the 304-character name exceeds
    // the usual limit of 255 per component. The name with a zero byte is given its length, 7,
    // because a plain literal would end after "a".
    const Case cases[] = {
        {"a/b.pdf", "a/b.pdf", {}},
        {"a\\b.pdf", "a/b.pdf", {}},
        {"./a//./b.pdf", "a/b.pdf", {}},
        {"report.old/x.pdf", "report.old/x.pdf", {}},
        {"../../escaped.pdf", std::nullopt, R::UnsafePath},
        {"a/../../b.pdf", std::nullopt, R::UnsafePath},
        {"a\\..\\..\\b.pdf", std::nullopt, R::UnsafePath},
        {"/abs/x.pdf", std::nullopt, R::UnsafePath},
        {"\\abs\\x.pdf", std::nullopt, R::UnsafePath},
        {"C:/x.pdf", std::nullopt, R::UnsafePath},
        {std::string("a\0b.pdf", 7), std::nullopt, R::UnsafePath},
        {"./", std::nullopt, R::UnsafePath},
        {std::string(300, 'n') + ".pdf", std::nullopt, R::NameTooLong},
    };
    for (const auto& c : cases) {
        // Starts as a reason that no row expects, so a refusal that forgets to set it fails the
        // comparison.
        R why = R::Link;
        EXPECT_EQ(ZELZipArchive::normalisedEntryName(c.raw, &why), c.expected) << c.raw;
        if (!c.expected) {
            EXPECT_EQ(why, c.reason) << c.raw;
        }
    }
}

TEST_F(Unzip, PlainArchiveUnpacksByteIdentical) {
    ASSERT_TRUE(zipFiles(archive, kTree));
    auto result = ZELZipArchive::unpack(archive, out);
    ASSERT_EQ(result.status, ZELUnzipStatus::Unpacked);
    for (const auto& [name, bytes] : kTree) EXPECT_EQ(readFile(out + "/" + name), bytes) << name;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The folder is open to its owner alone, whatever the archive or the umask would suggest.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Unzip, TraditionalEncryptionNeedsTheRightPassword) {
    ASSERT_TRUE(zipFiles(archive, kTree, "s3cret pass"));
    // No password, a mere beginning of the right one, and the right one in the wrong letter case.
    for (const std::string wrong : {"", "s3cret", "S3CRET PASS"}) {
        auto result = ZELZipArchive::unpack(archive, out, wrong);
        EXPECT_EQ(result.status, ZELUnzipStatus::NeedsPassword) << wrong;
        EXPECT_FALSE(foundation::fileExistsAtPath(out)) << "a failed unpack leaves nothing";
    }
    // About one wrong password in 256 passes the one-byte check; it must still be asked again,
    // never taken for a damaged archive.
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(ZELZipArchive::unpack(archive, out, "guess " + std::to_string(i)).status, ZELUnzipStatus::NeedsPassword) << i;
    // Follows the failures on the same archive and output path, so it also shows that they left
    // nothing in the way.
    auto result = ZELZipArchive::unpack(archive, out, "s3cret pass");
    ASSERT_EQ(result.status, ZELUnzipStatus::Unpacked);
    for (const auto& [name, bytes] : kTree) EXPECT_EQ(readFile(out + "/" + name), bytes) << name;
}

TEST_F(Unzip, RefusedArchivesLeaveNothing) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        ZELUnzipStatus expected;
        // Rows with empty braces use the default limits; the last two lower a single limit so that
        // a small archive can exceed it.
        ZELZipLimits limits;
    };
    const std::string plain = base + "/plain.zip";
    ASSERT_TRUE(zipFiles(plain, kTree));
    // The AES row is unsupported even with its correct password, "pw". Cutting the file to 300
    // bytes removes the directory that a zip keeps at its end. The bomb must stop at 16 MiB (16 <<
    // 20 bytes), and kTree's three entries break a limit of two.
    std::vector<Case> cases = {
        {"AES", [](const std::string& p) { return zipAES(p, kTree, "pw"); }, ZELUnzipStatus::Unsupported, {}},
        {"garbled data", [&](const std::string& p) { return damage(plain, p); }, ZELUnzipStatus::Damaged, {}},
        {"not a zip", [](const std::string& p) { writeFile(p, "%PDF-1.4 not a zip"); return true; },
         ZELUnzipStatus::Damaged, {}},
        {"cut short", [&](const std::string& p) { writeFile(p, readFile(plain).substr(0, 300)); return true; },
         ZELUnzipStatus::Damaged, {}},
        {"bomb", [](const std::string& p) { return zipBomb(p, 64); }, ZELUnzipStatus::TooLarge,
         {.maxTotalBytes = 16ull << 20}},
        {"too many entries", [&](const std::string& p) { return zipFiles(p, kTree); }, ZELUnzipStatus::TooLarge,
         {.maxEntries = 2}},
    };
    for (const auto& c : cases) {
        std::string path = base + "/" + c.what + ".zip";
        ASSERT_TRUE(c.make(path)) << c.what;
        // The status must not depend on the password: a damaged or unsupported archive that asked
        // for one would keep the user guessing in vain.
        for (const std::string password : {"", "pw"}) {
            auto result = ZELZipArchive::unpack(path, out, password, c.limits);
            EXPECT_EQ(result.status, c.expected) << c.what;
            EXPECT_FALSE(foundation::fileExistsAtPath(out)) << c.what;
        }
        // Whatever the reason for refusing the archive, there has to be a text to show for it.
        EXPECT_FALSE(ZELZipArchive::messageFor(c.expected, "a.zip").empty());
    }
}

TEST_F(Unzip, UnsafeEntriesAndLinksAreLeftOut) {
    // zipRaw writes the names as they are, including those an ordinary zip tool would tidy up. A
    // "link:" prefix makes the entry a symbolic link with the given text as its target.
    ASSERT_TRUE(zipRaw(archive, {{"../../escaped.pdf", "%PDF escaped"},
                                 {"/abs/x.pdf", "%PDF abs"},
                                 {"dir\\..\\..\\up.pdf", "%PDF up"},
                                 {"win\\y.pdf", "%PDF win"},
                                 {"link:evil.pdf", "/etc/passwd"},
                                 {"link:dirlink", "/tmp"},
                                 {"ok.pdf", "%PDF ok"}}));
    auto result = ZELZipArchive::unpack(archive, out);
    ASSERT_EQ(result.status, ZELUnzipStatus::Unpacked);
    // "win\y.pdf" becomes a file in a folder "win", not a file with a backslash in its name.
    EXPECT_EQ(tree(out), (std::vector<std::string>{"ok.pdf", "win", "win/y.pdf"}));
    EXPECT_EQ(readFile(out + "/win/y.pdf"), "%PDF win");
    using R = ZELLeftOutReason;
    // Refused entries are reported under the names stored in the archive and in archive order, so
    // the user can find them there.
    EXPECT_EQ(result.refused, (std::vector<ZELRefusedEntry>{{"../../escaped.pdf", R::UnsafePath},
                                                            {"/abs/x.pdf", R::UnsafePath},
                                                            {"dir\\..\\..\\up.pdf", R::UnsafePath},
                                                            {"evil.pdf", R::Link},
                                                            {"dirlink", R::Link}}));
    EXPECT_EQ(tree(base), (std::vector<std::string>{"a.zip", "out", "out/ok.pdf", "out/win", "out/win/y.pdf"}));
    // From "out", two steps up lead to the parent of base; the next check goes one level further.
    EXPECT_FALSE(foundation::fileExistsAtPath(base + "/../escaped.pdf"));
    EXPECT_FALSE(foundation::fileExistsAtPath(base + "/../../escaped.pdf"));
    EXPECT_FALSE(foundation::fileExistsAtPath("/abs/x.pdf"));
}

// Archives of many entries are unpacked on several threads, yet end as unpacking them in order
// would: the same files and refusals, the later of two entries of one name, and the status of
// the first entry that fails (here a large damaged one, slower than the unsupported one after it).
TEST_F(Unzip, ManyEntriesEndAsInOrder) {
    Files many;
    // Entries 0, 3, 6 and so on go to the top, the others into "Part 1" or "Part 2", so several
    // entries need the same folder at once. The filler grows by 997 bytes each time, from 1000 to
    // 39883, so the entries take different times and tend to finish out of order.
    for (int i = 0; i < 40; ++i)
        many.push_back({(i % 3 ? "Part " + std::to_string(i % 3) + "/" : std::string()) + "p" + std::to_string(i) + ".pdf",
                        "%PDF-1.4 " + std::to_string(i) + std::string(1000 + 997 * i, char('a' + i % 26))});
    Files unsafe = many;
    // Placed among the good entries, not at the end, so the refusals have to be put back in order
    // from amid other work.
    unsafe.insert(unsafe.begin() + 10, {"../up.pdf", "%PDF up"});
    unsafe.insert(unsafe.begin() + 30, {"link:ln.pdf", "/etc/passwd"});
    Files twice = many;
    twice.push_back({"p0.pdf", "%PDF later"});
    // The prefixes tell zipRaw how to spoil an entry. The 8 MiB garbled one comes before the small
    // bzip2 one, so the result must be Damaged even if the unsupported entry is noticed first.
    Files failing = {{"first.pdf", "%PDF first"}, {"garbled:big.pdf", std::string(8 << 20, 'b')}, {"bzip2:odd.pdf", "%PDF odd"}};
    failing.insert(failing.end(), many.begin(), many.end());
    struct Case {
        const char* what;
        // A reference, to save copying the large lists; they are locals that outlive the table.
        const Files& entries;
        ZELUnzipStatus expected;
        std::vector<ZELRefusedEntry> refused;
    };
    const Case cases[] = {
        {"distinct", many, ZELUnzipStatus::Unpacked, {}},
        {"unsafe", unsafe, ZELUnzipStatus::Unpacked,
         {{"../up.pdf", ZELLeftOutReason::UnsafePath}, {"ln.pdf", ZELLeftOutReason::Link}}},
        {"one name twice", twice, ZELUnzipStatus::Unpacked, {}},
        {"failing", failing, ZELUnzipStatus::Damaged, {}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(zipRaw(archive, c.entries)) << c.what;
        auto result = ZELZipArchive::unpack(archive, out);
        EXPECT_EQ(result.status, c.expected) << c.what;
        EXPECT_EQ(result.refused, c.refused) << c.what;
        if (c.expected == ZELUnzipStatus::Unpacked) {
            // Every file under its own name, a second of one name beside it.
            std::map<std::string, std::string> written;
            // Works out the expected names in archive order: the second "p0.pdf" loses its last
            // four characters and becomes "p0 2.pdf". Links and names that climb out are skipped,
            // as they are not written.
            for (const auto& [name, bytes] : c.entries)
                if (!name.starts_with("link:") && !name.starts_with(".."))
                    written[written.count(name) ? name.substr(0, name.size() - 4) + " 2.pdf" : name] = bytes;
            for (const auto& [name, bytes] : written) EXPECT_EQ(readFile(out + "/" + name), bytes) << c.what << " " << name;
        } else {
            EXPECT_FALSE(foundation::fileExistsAtPath(out)) << c.what;
        }
        // Without this, files from the previous case would occupy names and could hide a file that
        // was not written.
        std::filesystem::remove_all(out);
        std::filesystem::remove(archive);
    }
}

// Entries whose names meet once normalised (separators, "./", one name twice, a file where other
// entries need a folder) are each written, under free names in the same folder; a name past what
// the file system takes is left out with its reason. Nothing is written over.
TEST_F(Unzip, EntriesOfOneNameAreEachWrittenUnderAFreeName) {
    using R = ZELLeftOutReason;
    struct Case {
        const char* what;
        Files entries;
        std::vector<ZELRefusedEntry> refused;
        // Names the files expected on disk; the folders they need are implied and not listed.
        std::vector<std::pair<std::string, std::string>> files;  // written path -> bytes
    };
    const std::string longName = "dir/" + std::string(300, 'l');
    std::string deep;
    // Twenty folders of 240 letters each stay below the usual 255 per component, but with their
    // slashes they come to 4820 characters, past the 4096 that Linux allows for a path.
    for (int i = 0; i < 20; ++i) deep += std::string(240, char('a' + i)) + "/";
    // In the first row "dir/x 2.pdf" comes last in the archive and still keeps its name, so the
    // two duplicates move on to 3 and 4. Where a name is wanted as both file and folder, the
    // folder gets it and the file becomes "d 2" or "x 2", whichever came first.
    const Case cases[] = {
        {"separators and ./",
         {{"dir/x.pdf", "%PDF 1"}, {"dir\\x.pdf", "%PDF 2"}, {"./dir/x.pdf", "%PDF 3"}, {"dir/x 2.pdf", "%PDF own"}},
         {},
         {{"dir/x.pdf", "%PDF 1"}, {"dir/x 3.pdf", "%PDF 2"}, {"dir/x 4.pdf", "%PDF 3"}, {"dir/x 2.pdf", "%PDF own"}}},
        {"folder first", {{"d/a.pdf", "%PDF a"}, {"d", "%PDF d"}, {"d/b.pdf", "%PDF b"}}, {},
         {{"d/a.pdf", "%PDF a"}, {"d 2", "%PDF d"}, {"d/b.pdf", "%PDF b"}}},
        {"file first", {{"x", "%PDF x"}, {"x/y.pdf", "%PDF y"}}, {}, {{"x 2", "%PDF x"}, {"x/y.pdf", "%PDF y"}}},
        {"too long", {{longName + ".pdf", "%PDF long"}, {deep + "z.pdf", "%PDF deep"}, {"ok.pdf", "%PDF ok"}},
         {{longName + ".pdf", R::NameTooLong}, {deep + "z.pdf", R::NameTooLong}},
         {{"ok.pdf", "%PDF ok"}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(zipRaw(archive, c.entries)) << c.what;
        auto result = ZELZipArchive::unpack(archive, out);
        EXPECT_EQ(result.status, ZELUnzipStatus::Unpacked) << c.what;
        EXPECT_EQ(result.refused, c.refused) << c.what;
        std::vector<std::string> files;
        for (const auto& path : tree(out))
            if (!std::filesystem::is_directory(out + "/" + path)) files.push_back(path);
        std::vector<std::string> expected;
        for (const auto& [path, bytes] : c.files) {
            expected.push_back(path);
            EXPECT_EQ(readFile(out + "/" + path), bytes) << c.what << " " << path;
        }
        // Both lists are sorted because the table follows archive order; comparing them whole also
        // catches files that should not be there.
        std::sort(expected.begin(), expected.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected) << c.what;
        std::filesystem::remove_all(out);
        std::filesystem::remove(archive);
    }
}
