#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "cloud/transfer/ArchiveFixtures.h"
#include "cloud/transfer/ZELZipArchive.h"

using namespace ziptest;

namespace {

const Files kTree = {{"x.pdf", "%PDF-1.4 x\n" + std::string(5000, 'x')},
                     {"Sub/y.pdf", "%PDF-1.4 y\n" + std::string(70000, 'y')},
                     {"notes.txt", "notes"}};

struct Unzip : ::testing::Test {
    std::string base = testsupport::makeTempDirectory("unzip");
    std::string archive = base + "/a.zip";
    std::string out = base + "/out";
};

}  // namespace

TEST(ZipNames, NormalisedOrRefused) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"a/b.pdf", "a/b.pdf"},
        {"a\\b.pdf", "a/b.pdf"},
        {"./a//./b.pdf", "a/b.pdf"},
        {"report.old/x.pdf", "report.old/x.pdf"},
        {"../../escaped.pdf", std::nullopt},
        {"a/../../b.pdf", std::nullopt},
        {"a\\..\\..\\b.pdf", std::nullopt},
        {"/abs/x.pdf", std::nullopt},
        {"\\abs\\x.pdf", std::nullopt},
        {"C:/x.pdf", std::nullopt},
        {std::string("a\0b.pdf", 7), std::nullopt},
        {"./", std::nullopt},
        {std::string(300, 'n') + ".pdf", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(ZELZipArchive::normalisedEntryName(raw), expected) << raw;
}

TEST_F(Unzip, PlainArchiveUnpacksByteIdentical) {
    ASSERT_TRUE(zipFiles(archive, kTree));
    auto result = ZELZipArchive::unpack(archive, out);
    ASSERT_EQ(result.status, ZELUnzipStatus::Unpacked);
    for (const auto& [name, bytes] : kTree) EXPECT_EQ(readFile(out + "/" + name), bytes) << name;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Unzip, TraditionalEncryptionNeedsTheRightPassword) {
    ASSERT_TRUE(zipFiles(archive, kTree, "s3cret pass"));
    for (const std::string wrong : {"", "s3cret", "S3CRET PASS"}) {
        auto result = ZELZipArchive::unpack(archive, out, wrong);
        EXPECT_EQ(result.status, ZELUnzipStatus::NeedsPassword) << wrong;
        EXPECT_FALSE(foundation::fileExistsAtPath(out)) << "a failed unpack leaves nothing";
    }
    // About one wrong password in 256 passes the one-byte check; it must still be asked again,
    // never taken for a damaged archive.
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(ZELZipArchive::unpack(archive, out, "guess " + std::to_string(i)).status, ZELUnzipStatus::NeedsPassword) << i;
    auto result = ZELZipArchive::unpack(archive, out, "s3cret pass");
    ASSERT_EQ(result.status, ZELUnzipStatus::Unpacked);
    for (const auto& [name, bytes] : kTree) EXPECT_EQ(readFile(out + "/" + name), bytes) << name;
}

TEST_F(Unzip, RefusedArchivesLeaveNothing) {
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> make;
        ZELUnzipStatus expected;
        ZELZipLimits limits;
    };
    const std::string plain = base + "/plain.zip";
    ASSERT_TRUE(zipFiles(plain, kTree));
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
        for (const std::string password : {"", "pw"}) {
            auto result = ZELZipArchive::unpack(path, out, password, c.limits);
            EXPECT_EQ(result.status, c.expected) << c.what;
            EXPECT_FALSE(foundation::fileExistsAtPath(out)) << c.what;
        }
        EXPECT_FALSE(ZELZipArchive::messageFor(c.expected, "a.zip").empty());
    }
}

TEST_F(Unzip, UnsafeEntriesAndLinksAreLeftOut) {
    ASSERT_TRUE(zipRaw(archive, {{"../../escaped.pdf", "%PDF escaped"},
                                 {"/abs/x.pdf", "%PDF abs"},
                                 {"dir\\..\\..\\up.pdf", "%PDF up"},
                                 {"win\\y.pdf", "%PDF win"},
                                 {"link:evil.pdf", "/etc/passwd"},
                                 {"link:dirlink", "/tmp"},
                                 {"ok.pdf", "%PDF ok"}}));
    auto result = ZELZipArchive::unpack(archive, out);
    ASSERT_EQ(result.status, ZELUnzipStatus::Unpacked);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"ok.pdf", "win", "win/y.pdf"}));
    EXPECT_EQ(readFile(out + "/win/y.pdf"), "%PDF win");
    EXPECT_EQ(result.refused.size(), 5u);
    EXPECT_EQ(tree(base), (std::vector<std::string>{"a.zip", "out", "out/ok.pdf", "out/win", "out/win/y.pdf"}));
    EXPECT_FALSE(foundation::fileExistsAtPath(base + "/../escaped.pdf"));
    EXPECT_FALSE(foundation::fileExistsAtPath(base + "/../../escaped.pdf"));
    EXPECT_FALSE(foundation::fileExistsAtPath("/abs/x.pdf"));
}

// Archives of many entries are unpacked on several threads, yet end as unpacking them in order
// would: the same files and refusals, the later of two entries of one name, and the status of
// the first entry that fails (here a large damaged one, slower than the unsupported one after it).
TEST_F(Unzip, ManyEntriesEndAsInOrder) {
    Files many;
    for (int i = 0; i < 40; ++i)
        many.push_back({(i % 3 ? "Part " + std::to_string(i % 3) + "/" : std::string()) + "p" + std::to_string(i) + ".pdf",
                        "%PDF-1.4 " + std::to_string(i) + std::string(1000 + 997 * i, char('a' + i % 26))});
    Files unsafe = many;
    unsafe.insert(unsafe.begin() + 10, {"../up.pdf", "%PDF up"});
    unsafe.insert(unsafe.begin() + 30, {"link:ln.pdf", "/etc/passwd"});
    Files twice = many;
    twice.push_back({"p0.pdf", "%PDF later"});
    Files failing = {{"first.pdf", "%PDF first"}, {"garbled:big.pdf", std::string(8 << 20, 'b')}, {"bzip2:odd.pdf", "%PDF odd"}};
    failing.insert(failing.end(), many.begin(), many.end());
    struct Case {
        const char* what;
        const Files& entries;
        ZELUnzipStatus expected;
        std::vector<std::string> refused;
    };
    const Case cases[] = {{"distinct", many, ZELUnzipStatus::Unpacked, {}},
                          {"unsafe", unsafe, ZELUnzipStatus::Unpacked, {"../up.pdf", "ln.pdf"}},
                          {"one name twice", twice, ZELUnzipStatus::Unpacked, {}},
                          {"failing", failing, ZELUnzipStatus::Damaged, {}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(zipRaw(archive, c.entries)) << c.what;
        auto result = ZELZipArchive::unpack(archive, out);
        EXPECT_EQ(result.status, c.expected) << c.what;
        EXPECT_EQ(result.refused, c.refused) << c.what;
        if (c.expected == ZELUnzipStatus::Unpacked) {
            std::map<std::string, std::string> last;
            for (const auto& [name, bytes] : c.entries)
                if (!name.starts_with("link:") && !name.starts_with("..")) last[name] = bytes;
            for (const auto& [name, bytes] : last) EXPECT_EQ(readFile(out + "/" + name), bytes) << c.what << " " << name;
        } else {
            EXPECT_FALSE(foundation::fileExistsAtPath(out)) << c.what;
        }
        std::filesystem::remove_all(out);
        std::filesystem::remove(archive);
    }
}

// A name that is a folder for some entries and a file for another: whichever comes first holds,
// the other is left out, and the entries around it are still written.
TEST_F(Unzip, FileAndFolderOfOneName) {
    struct Case {
        const char* what;
        Files entries;
        std::vector<std::string> refused;
        std::vector<std::string> tree;
    };
    const Case cases[] = {
        {"folder first", {{"d/a.pdf", "%PDF a"}, {"d", "%PDF d"}, {"d/b.pdf", "%PDF b"}}, {"d"}, {"d", "d/a.pdf", "d/b.pdf"}},
        {"file first", {{"e", "%PDF e"}, {"e/x.pdf", "%PDF x"}, {"f/y.pdf", "%PDF y"}}, {"e/x.pdf"}, {"e", "f", "f/y.pdf"}},
        {"deep", {{"g/h/i.pdf", "%PDF i"}, {"g/h", "%PDF h"}, {"g/j.pdf", "%PDF j"}, {"g/h/k.pdf", "%PDF k"}},
         {"g/h"}, {"g", "g/h", "g/h/i.pdf", "g/h/k.pdf", "g/j.pdf"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(zipRaw(archive, c.entries)) << c.what;
        auto result = ZELZipArchive::unpack(archive, out);
        EXPECT_EQ(result.status, ZELUnzipStatus::Unpacked) << c.what;
        EXPECT_EQ(result.refused, c.refused) << c.what;
        EXPECT_EQ(tree(out), c.tree) << c.what;
        std::filesystem::remove_all(out);
        std::filesystem::remove(archive);
    }
}
