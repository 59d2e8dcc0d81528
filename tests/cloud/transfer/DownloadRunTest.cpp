#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <set>
#include <filesystem>

#include "cloud/ZELTransfer.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "store/library/ZELManagedDocument.h"

using namespace transfertest;
using ziptest::Files;

namespace {

class DownloadRun : public librarytest::Library {
protected:
    void SetUp() override {
        librarytest::Library::SetUp();
        service.setDelegate(&forwarder);
        sources = testsupport::makeTempDirectory("remote");
    }
    void TearDown() override {
        if (forwarder.download) forwarder.download->detachHost();
        forwarder.download.reset();
        librarytest::Library::TearDown();
    }

    // A remote file whose bytes are `bytes`.
    ZELCloudFileEntryPtr remote(const std::string& folder, const std::string& name, const std::string& bytes) {
        const std::string link = folder + "/" + name;
        service.files[link] = bytes;
        return entry(name, link);
    }
    ZELCloudFileEntryPtr remoteArchive(const std::string& folder, const std::string& name,
                                       const std::function<bool(const std::string&)>& make) {
        const std::string path = sources + "/" + name;
        EXPECT_TRUE(make(path)) << name;
        return remote(folder, name, ziptest::readFile(path));
    }

    std::shared_ptr<ZELDownloadRun> runAll(std::vector<ZELCloudFileEntryPtr> records, DownloadScript& script,
                                           ZUDCloudServicesManager* source, ZELZipLimits limits = {}) {
        auto run = ZELDownloadRun::make(manager, source, std::move(records), root, script.host());
        run->limits() = limits;
        forwarder.download = run;
        EXPECT_TRUE(run->start());
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return script.finishedCalls > 0; }, 120));
        return run;
    }

    static std::map<std::string, int> statuses(const std::vector<ZELCloudFileEntryPtr>& records) {
        std::map<std::string, int> out;
        for (const auto& r : records) out[cloudEntryText(*r, kCloudDataSourceFileName)] = ZELDownloadRun::statusOf(*r);
        return out;
    }
    bool runFoldersGone() {
        return testsupport::spinMainRunLoopUntil(
            [] {
                auto left = foundation::contentsOfDirectoryAtPath(ZELDownloadRun::downloadsFolder());
                return !left || left->empty();
            },
            10);
    }

    FakeCloudService service;
    Forwarder forwarder;
    std::string sources;
};

}  // namespace

// Files from three folders, two clashing with documents already there, and every kind of
// archive: each ends as it should, imported PDFs are byte-identical, nothing is left or
// written outside the library and the run's private folders.
TEST_F(DownloadRun, FilesFromSeveralFoldersAndArchives) {
    import(source, nullptr, "Clash1");
    import(source, nullptr, "Clash2");
    std::map<std::string, std::string> expected;  // library path -> bytes
    std::vector<ZELCloudFileEntryPtr> records;
    for (const std::string folder : {"A", "B", "C"})
        for (int i = 1; i <= 6; ++i) {
            std::string name = folder + std::to_string(i);
            std::string bytes = pdfSaying(name);
            records.push_back(remote(folder, name + ".pdf", bytes));
            expected[name] = bytes;
        }
    const std::string clash1 = pdfSaying("new Clash1");
    records.push_back(remote("A", "Clash1.pdf", clash1));
    expected["Clash1"] = clash1;
    expected["Clash2"] = ziptest::readFile(source);
    records.push_back(remote("B", "notapdf.pdf", "this is not a PDF"));

    Files tree;
    for (int i = 1; i <= 12; ++i) {
        std::string path = i <= 4 ? "t" + std::to_string(i) + ".pdf"
                           : i <= 8 ? "Sub/s" + std::to_string(i) + ".PDF"
                                    : "report.old/r" + std::to_string(i) + ".pdf";
        std::string bytes = pdfSaying(path);
        tree.push_back({path, bytes});
        // Folders and documents by their names without the extension.
        std::string shown = path.substr(0, path.rfind('.'));
        if (shown.starts_with("report.old/")) shown.replace(0, 10, "report");
        expected["tree/" + shown] = bytes;
    }
    tree.push_back({"README", "no extension"});
    tree.push_back({"notes.txt", "text"});
    tree.push_back({".hidden.pdf", pdfSaying("hidden")});
    tree.push_back({"Sub/bad.pdf", "not a PDF at all"});
    // A file without an extension is an empty folder.
    expected["tree/"] = expected["tree/Sub/"] = expected["tree/report/"] = expected["tree/README/"] = "";
    records.push_back(remoteArchive("B", "tree.zip", [&](const std::string& p) { return ziptest::zipFiles(p, tree); }));

    const std::string secretPDF = pdfSaying("secret");
    expected["secret/inner"] = secretPDF;
    expected["secret/"] = "";
    records.push_back(remoteArchive(
        "B", "secret.zip", [&](const std::string& p) { return ziptest::zipFiles(p, {{"inner.pdf", secretPDF}}, "pa ss"); }));
    records.push_back(remoteArchive("B", "declined.zip", [&](const std::string& p) {
        return ziptest::zipFiles(p, {{"d.pdf", secretPDF}});
    }));
    const std::string plainZip = sources + "/plain-for-damage.zip";
    ASSERT_TRUE(ziptest::zipFiles(plainZip, tree));
    records.push_back(remoteArchive("C", "broken.zip", [&](const std::string& p) { return ziptest::damage(plainZip, p); }));
    records.push_back(remoteArchive("C", "aes.zip", [&](const std::string& p) {
        return ziptest::zipAES(p, {{"a.pdf", secretPDF}}, "pw");
    }));
    records.push_back(remoteArchive("C", "bomb.zip", [](const std::string& p) { return ziptest::zipBomb(p, 40); }));
    const std::string okPDF = pdfSaying("ok");
    records.push_back(remoteArchive("C", "evil.zip", [&](const std::string& p) {
        return ziptest::zipRaw(p, {{"../../escaped.pdf", okPDF}, {"/abs/x.pdf", okPDF}, {"ok.pdf", okPDF}});
    }));
    expected["evil/ok"] = okPDF;
    expected["evil/"] = "";
    records.push_back(remoteArchive("C", "link.zip", [&](const std::string& p) {
        return ziptest::zipRaw(p, {{"link:passwd.pdf", "/etc/passwd"}, {"real.pdf", okPDF}});
    }));
    expected["link/real"] = okPDF;
    expected["link/"] = "";
    records.push_back(remote("C", "Clash2.pdf", pdfSaying("new Clash2")));

    DownloadScript script;
    script.overwrite["Clash1.pdf"] = true;
    script.declineUnzip.insert("declined.zip");
    script.passwords["secret.zip"] = {"wrong", "pa ss"};
    auto run = runAll(records, script, &service, {.maxTotalBytes = 16ull << 20});

    EXPECT_FALSE(script.cancelled);
    auto status = statuses(records);
    for (const std::string done : {"A1.pdf", "C6.pdf", "Clash1.pdf", "secret.zip"})
        EXPECT_EQ(status[done], ZELTransferStatusDone) << done;
    for (const std::string partly : {"tree.zip", "evil.zip", "link.zip"})
        EXPECT_EQ(status[partly], ZELTransferStatusPartlyDone) << partly;
    for (const std::string bad : {"notapdf.pdf", "broken.zip", "aes.zip", "bomb.zip"})
        EXPECT_EQ(status[bad], ZELTransferStatusImportFailed) << bad;
    EXPECT_EQ(status["declined.zip"], ZELTransferStatusSkipped);
    EXPECT_EQ(status["Clash2.pdf"], ZELTransferStatusExists);  // aborted: left as it was

    // The password was asked only for the encrypted archive, twice (a wrong one first).
    EXPECT_EQ(std::count(script.asked.begin(), script.asked.end(), "password:secret.zip"), 2);
    EXPECT_EQ(std::count_if(script.asked.begin(), script.asked.end(),
                            [](const std::string& q) { return q.starts_with("password:"); }),
              2);
    EXPECT_EQ(script.asked.back(), "overwrite:Clash2.pdf");
    bool aesExplained = false;
    for (const auto& message : script.alerts) aesExplained |= message.find("AES") != std::string::npos;
    EXPECT_TRUE(aesExplained);
    std::set<std::string> invalid(script.invalid.begin(), script.invalid.end());
    EXPECT_EQ(invalid, (std::set<std::string>{"notapdf.pdf", "broken.zip", "aes.zip", "bomb.zip"}));
    // Every archive entry that did not become a document, with its reason.
    EXPECT_EQ(std::set<std::string>(script.leftOut.begin(), script.leftOut.end()),
              (std::set<std::string>{"tree.zip/notes.txt: not a PDF", "tree.zip/Sub/bad.pdf: not a PDF",
                                     "evil.zip/../../escaped.pdf: unsafe path", "evil.zip//abs/x.pdf: unsafe path",
                                     "link.zip/passwd.pdf: symbolic link"}));

    EXPECT_EQ(libraryPDFs(*manager, root), expected);
    EXPECT_TRUE(runFoldersGone());
    EXPECT_EQ(testsupport::commandOutput("find " + ziptest::shq(home + "/..") + " -name escaped.pdf -o -type l -path '*Documents*'"), "");
    EXPECT_FALSE(foundation::fileExistsAtPath("/abs/x.pdf"));
    // Progress: a step per record, never past the number of records.
    EXPECT_FALSE(script.progress.empty());
    for (float value : script.progress) EXPECT_LE(value, float(records.size()));
}

// Entries deeper than the library's 64 folder levels, and paths the unpacking holds but the
// library cannot (its folders and packages take more bytes per level): each one named with its
// reason, none left as an empty folder chain. A second entry of a name that leaves no room for
// a free name's number gets a shorter free name and comes in.
TEST_F(DownloadRun, EveryArchiveEntryIsImportedOrNamedWithItsReason) {
    const std::string top = pdfSaying("top");
    std::string deep;
    for (int level = 0; level < 70; ++level) deep += "d/";
    std::vector<ZELCloudFileEntryPtr> records;
    records.push_back(remoteArchive("A", "deep.zip", [&](const std::string& p) {
        return ziptest::zipRaw(p, {{"top.pdf", top}, {deep + "deep.pdf", pdfSaying("deep")}, {deep + "README", "x"}});
    }));

    // Branches of 50 to 63 levels of 57-byte names, each ending in a PDF with a long name: the
    // shallow ones fit the library, the deep ones not, as a folder or as a document.
    const std::string level(57, 'x');
    std::map<std::string, std::string> branches;  // the PDF's entry name -> bytes
    for (int levels : {50, 55, 58, 60, 61, 62, 63}) {
        std::string path = "b" + std::to_string(levels) + "/";
        for (int i = 1; i < levels; ++i) path += level + "/";
        path += std::string(180, 'p') + std::to_string(levels) + ".pdf";
        branches[path] = pdfSaying(path.substr(path.size() - 10));
    }
    ASSERT_LT(ZELDownloadRun::downloadsFolder().size() + 32 + branches.rbegin()->first.size(), std::size_t(PATH_MAX));
    records.push_back(remoteArchive("A", "long.zip", [&](const std::string& p) {
        return ziptest::zipRaw(p, ziptest::Files(branches.begin(), branches.end()));
    }));

    const std::string name(250, 'n');
    const std::string first = pdfSaying("first"), second = pdfSaying("second");
    records.push_back(remoteArchive("A", "dup.zip", [&](const std::string& p) {
        return ziptest::zipRaw(p, {{name + ".pdf", first}, {name + ".pdf", second}});
    }));

    DownloadScript script;
    runAll(records, script, &service);
    EXPECT_EQ(statuses(records),
              (std::map<std::string, int>{{"deep.zip", ZELTransferStatusPartlyDone},
                                          {"dup.zip", ZELTransferStatusDone},
                                          {"long.zip", ZELTransferStatusPartlyDone}}));
    auto pdfs = libraryPDFs(*manager, root);
    std::map<std::string, int> leftOut;  // by archive
    for (const auto& line : script.leftOut) {
        ++leftOut[line.substr(0, line.find('/'))];
        EXPECT_TRUE(line.ends_with(": " + ZELZipArchive::reasonText(ZELLeftOutReason::NameTooLong))) << line;
    }

    // Below 64 levels: both entries named, no folder made for them.
    EXPECT_EQ(leftOut["deep.zip"], 2) << ::testing::PrintToString(script.leftOut);
    for (const auto& line : script.leftOut)
        if (line.starts_with("deep.zip/"))
            EXPECT_TRUE(line.starts_with("deep.zip/d/d/") &&
                        (line.ends_with("/deep.pdf: name too long") || line.ends_with("/README: name too long")))
                << line;
    EXPECT_EQ(pdfs["deep/top"], top);
    EXPECT_FALSE(pdfs.contains("deep/d/"));

    // Each long branch is a document or a named entry; both happen.
    std::size_t imported = 0, named = 0;
    for (const auto& [path, bytes] : branches) {
        const auto found = pdfs.find("long/" + path.substr(0, path.size() - 4));
        const bool in = found != pdfs.end() && found->second == bytes;
        const std::string tail = path.substr(path.size() - 10);
        const bool listed = std::any_of(script.leftOut.begin(), script.leftOut.end(),
                                        [&](const std::string& line) { return line.find(tail + ":") != std::string::npos; });
        EXPECT_NE(in, listed) << path.substr(0, 4) << " imported " << in << ", named " << listed;
        imported += in;
        named += listed;
    }
    EXPECT_GT(imported, 0u);
    EXPECT_GT(named, 0u);
    EXPECT_EQ(leftOut["long.zip"], int(named));

    // The second entry of the long name comes in under a shorter free name.
    EXPECT_EQ(leftOut["dup.zip"], 0);
    std::set<std::string> dups;
    for (const auto& [path, bytes] : pdfs)
        if (path.starts_with("dup/") && !path.ends_with("/")) dups.insert(bytes);
    EXPECT_EQ(dups, (std::set<std::string>{first, second}));

    // No folder without a document below it.
    for (const auto& folder : pdfs) {
        const std::string& path = folder.first;
        if (!path.ends_with("/")) continue;
        EXPECT_TRUE(std::any_of(pdfs.begin(), pdfs.end(),
                                [&](const auto& item) { return !item.first.ends_with("/") && item.first.starts_with(path); }))
            << "empty folder " << path.substr(0, 60);
    }
    EXPECT_TRUE(runFoldersGone());
}

// From the file-sharing folder the files are read where they lie and stay there.
TEST_F(DownloadRun, FileSharingFolderImportsInPlace) {
    const std::string documents = foundation::documentsDirectory();
    foundation::createDirectoryAtPath(documents);
    const std::string pdf = pdfSaying("shared");
    ziptest::writeFile(documents + "/Shared.pdf", pdf);
    ASSERT_TRUE(ziptest::zipFiles(documents + "/Pack.zip", {{"in/p.pdf", pdf}}));
    std::vector<ZELCloudFileEntryPtr> records = {entry("Shared.pdf", documents + "/Shared.pdf"),
                                                 entry("Pack.zip", documents + "/Pack.zip")};
    DownloadScript script;
    runAll(records, script, nullptr);
    EXPECT_EQ(statuses(records), (std::map<std::string, int>{{"Pack.zip", 2}, {"Shared.pdf", 2}}));
    EXPECT_EQ(libraryPDFs(*manager, root),
              (std::map<std::string, std::string>{{"Pack/", ""}, {"Pack/in/", ""}, {"Pack/in/p", pdf}, {"Shared", pdf}}));
    EXPECT_EQ(ziptest::readFile(documents + "/Shared.pdf"), pdf);
    EXPECT_TRUE(foundation::fileExistsAtPath(documents + "/Pack.zip"));
    EXPECT_TRUE(runFoldersGone());
}

// A record ticked again: failed ones start afresh, done and skipped ones are passed over, and an
// overwrite whose target vanished simply downloads. A failed transfer is reported and passed.
TEST_F(DownloadRun, RecordsTickedAgain) {
    auto failedBefore = remote("A", "Again.pdf", pdfSaying("again"));
    ZELDownloadRun::setStatus(*failedBefore, ZELTransferStatusImportFailed);
    auto done = remote("A", "Done.pdf", pdfSaying("done"));
    ZELDownloadRun::setStatus(*done, ZELTransferStatusDone);
    auto replaceGone = remote("A", "Gone.pdf", pdfSaying("gone"));
    ZELDownloadRun::setStatus(*replaceGone, ZELTransferStatusReplace);
    auto missing = entry("Missing.pdf", "A/Missing.pdf");  // the service has no such file
    std::vector<ZELCloudFileEntryPtr> records = {failedBefore, done, replaceGone, missing};
    DownloadScript script;
    runAll(records, script, &service);
    EXPECT_EQ(statuses(records), (std::map<std::string, int>{{"Again.pdf", 2}, {"Done.pdf", 2}, {"Gone.pdf", 2}, {"Missing.pdf", 6}}));
    EXPECT_EQ(script.alerts, std::vector<std::string>{foundation::localizedString("An error occurred: Failed to download files")});
    auto pdfs = libraryPDFs(*manager, root);
    EXPECT_TRUE(pdfs.contains("Again") && pdfs.contains("Gone") && !pdfs.contains("Done"));
}

// "Overwrite" replaces the library document only once the new file has arrived and opened as
// a PDF: a failed download or a file that is not a PDF leaves the old one as it was, and says so.
TEST_F(DownloadRun, OverwriteKeepsTheOldDocumentUntilTheNewOneIsIn) {
    import(source, nullptr, "Report");
    const std::string old = ziptest::readFile(source);
    const std::string fresh = pdfSaying("new report");
    const std::string failed = foundation::localizedString("An error occurred: Failed to download files");
    struct Case {
        const char* what;
        std::optional<std::string> remoteBytes;  // none: the service has no such file
        std::string kept;
        std::vector<std::string> alerts, invalid;
    };
    const Case cases[] = {
        {"download fails", std::nullopt, old, {failed}, {}},
        {"not a PDF", std::string("this is not a PDF"), old, {}, {"Report.pdf"}},
        {"a PDF", fresh, fresh, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.files.clear();
        auto record = c.remoteBytes ? remote("A", "Report.pdf", *c.remoteBytes) : entry("Report.pdf", "A/Report.pdf");
        DownloadScript script;
        script.overwrite["Report.pdf"] = true;
        runAll({record}, script, &service);
        EXPECT_EQ(script.asked, std::vector<std::string>{"overwrite:Report.pdf"});
        EXPECT_EQ(script.alerts, c.alerts);
        EXPECT_EQ(script.invalid, c.invalid);
        EXPECT_EQ(libraryPDFs(*manager, root), (std::map<std::string, std::string>{{"Report", c.kept}}));
    }
}

namespace {

// Imports an archive from the file-sharing folder of `home` and exits on the main thread's next
// turn after the run reports its end, while the unpacked files' removal may still be queued. With
// `cancel`, the run is cancelled once the archive's first document is in the library, while the
// imports asked before are still under way.
[[noreturn]] void importThenExit(const std::string& home, bool cancel) {
    setenv("LUMORA_HOME", home.c_str(), 1);
    auto manager = ZELFileManager::make();
    if (cancel) {
        // A document imported first: the process's wait for imports at exit is in place.
        bool imported = false;
        const std::string first = home + "/First.pdf";
        ziptest::writeFile(first, pdfSaying("first"));
        manager->importFileFromPath(first, nullptr, [&](ZELEntityFilePtr file) { imported = file != nullptr; });
        if (!testsupport::spinMainRunLoopUntil([&] { return imported; }, 60)) std::_Exit(7);
    }
    ZELDownloadRun::Host host;
    host.askUnzip = [](const std::string&, std::function<void(bool)> answer) { answer(true); };
    host.finished = [cancel](const std::vector<std::string>& invalid, bool cancelled) {
        const int code = cancelled == cancel && invalid.empty() ? 0 : 3;
        foundation::RunLoop::main().post([code] { std::exit(code); });
    };
    const std::string zip = foundation::documentsDirectory() + "/Pack.zip";
    auto run = ZELDownloadRun::make(manager, nullptr, {entry("Pack.zip", zip)}, manager->rootPath(), host);
    if (!run->start()) std::_Exit(4);
    if (cancel) {
        // The archive's folders and its first document, beside the first one.
        if (!testsupport::spinMainRunLoopUntil([&] { return libraryPDFs(*manager, manager->rootPath()).size() >= 4; }, 120))
            std::_Exit(6);
        run->cancel();
    }
    testsupport::spinMainRunLoopUntil([] { return false; }, 120);
    std::_Exit(5);
}

// Runs importThenExit in a child over an archive of `count` PDFs; nothing unpacked is left.
void expectNothingUnpackedLeft(const char* homeVariable, int count, bool cancel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test's body again: the home comes from the parent through the environment.
    if (!std::getenv(homeVariable)) {
        const std::string home = testsupport::makeTempDirectory("exit-home");
        ziptest::Files files;
        for (int i = 0; i < count; ++i) files.push_back({"in/p" + std::to_string(i) + ".pdf", pdfSaying(std::to_string(i))});
        std::filesystem::create_directories(home + "/Documents");
        ASSERT_TRUE(ziptest::zipFiles(home + "/Documents/Pack.zip", files));
        setenv(homeVariable, home.c_str(), 1);
    }
    const std::string home = std::getenv(homeVariable);
    EXPECT_EXIT(importThenExit(home, cancel), ::testing::ExitedWithCode(0), "");
    unsetenv(homeVariable);
    const auto left = foundation::contentsOfDirectoryAtPath(home + "/tmp/Downloads");
    EXPECT_TRUE(!left || left->empty()) << (left ? left->size() : 0) << " left, the first "
                                        << (left && !left->empty() ? left->front() : std::string());
}

}  // namespace

// The process ends right after an archive's import: no unpacked file is left behind.
TEST(DownloadRunExit, NothingUnpackedIsLeftWhenTheProcessEnds) {
    expectNothingUnpackedLeft("LUMORA_TEST_EXIT_HOME", 40, false);
}

// The process ends right after a Cancel amid an archive's imports: the imports under way end and
// no unpacked file is left behind.
TEST(DownloadRunExit, NothingUnpackedIsLeftWhenTheProcessEndsRightAfterACancel) {
    expectNothingUnpackedLeft("LUMORA_TEST_CANCEL_EXIT_HOME", 100, true);
}

// "Overwrite" of a document open in a reader: the run neither waits for the reader nor renames
// the new document over the old one. The old one stays as it was, the new one keeps a name of its
// own, each name matches its file, and the user is told.
TEST_F(DownloadRun, OverwritingADocumentInUseKeepsBothAndSaysSo) {
    auto item = import(source, nullptr, "Report");
    ASSERT_TRUE(item);
    const std::string old = ziptest::readFile(source);
    auto reader = manager->newDocumentForReading(item->path());
    std::optional<bool> opened;
    reader->openWithCompletionHandler([&](bool ok) { opened = ok; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(*opened);
    // Far longer than the run is given: it must not wait for the reader.
    manager->setDeleteWaitSeconds(600);

    const std::string fresh = pdfSaying("new report");
    DownloadScript script;
    script.overwrite["Report.pdf"] = true;
    auto record = remote("A", "Report.pdf", fresh);
    runAll({record}, script, &service);
    ASSERT_EQ(script.finishedCalls, 1);
    EXPECT_EQ(script.alerts, std::vector<std::string>{
                                 "\"Report\" is in use and was not replaced. The downloaded file was kept as \"Report 1\"."});
    EXPECT_EQ(statuses({record}), (std::map<std::string, int>{{"Report.pdf", ZELTransferStatusDone}}));
    EXPECT_EQ(libraryPDFs(*manager, root), (std::map<std::string, std::string>{{"Report", old}, {"Report 1", fresh}}));

    std::optional<bool> closed;
    reader->closeWithCompletionHandler([&](bool ok) { closed = ok; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return closed.has_value(); }));
}
