// Cancel in every state of both runs: the run finishes once, as cancelled; a transfer under
// way is stopped at the client; answers, service callbacks and imports that come later change
// nothing and reach nobody; the run's private folders go.
#include <gtest/gtest.h>

#include "cloud/ZELSharing.h"
#include "cloud/ZELTransfer.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "platform/foundation/Paths.h"

using namespace transfertest;

namespace {

// Fixture that drives a run to one chosen wait, cancels it there and checks what the screen hears
// afterwards. The host callbacks write every call to `events` and park their answers in `held`, so
// the run stays in its waiting state until `cancelWhen` releases them after the cancel.
class RunCancel : public librarytest::Library {
protected:
    void SetUp() override {
        librarytest::Library::SetUp();
        service.setDelegate(&forwarder);
    }
    // The runs are let go before the base class takes down the library they were made with.
    void TearDown() override {
        forwarder.download.reset();
        forwarder.upload.reset();
        librarytest::Library::TearDown();
    }

    // Questions are held (the run waits until they are answered, late, after the cancel)
    // unless a case answers them at once.
    void log(const std::string& what) { events.push_back(what); }

    ZELDownloadRun::Host downloadHost() {
        ZELDownloadRun::Host h;
        h.progress = [this](float) { log("progress"); };
        // The parked answer is "yes", so a run that still listened after its cancel would go on to
        // overwrite and show up in the library or in `events`.
        h.askOverwrite = [this](const std::string&, std::function<void(bool)> a) { log("ask"); held.push_back([a] { a(true); }); };
        h.askUnzip = [this](const std::string&, std::function<void(bool)> a) {
            log("ask");
            if (answerUnzipAtOnce) a(true);
            else held.push_back([a] { a(true); });
        };
        // "pw" is the password secret.zip is made with, so the late answer is a right one and is
        // ignored only because the run was cancelled.
        h.askPassword = [this](const std::string&, std::function<void(std::optional<std::string>)> a) {
            log("ask");
            held.push_back([a] { a(std::string("pw")); });
        };
        h.alert = [this](const std::string&, std::function<void()> d) { log("alert"); held.push_back(d); };
        // The flag becomes part of the event's text, so one exact comparison of `events` catches a
        // second finish as well as a finish that was not a cancel.
        h.finished = [this](const std::vector<std::string>&, bool cancelled) {
            log(cancelled ? "finished:cancelled" : "finished");
        };
        return h;
    }
    ZELUploadRun::Host uploadHost() {
        ZELUploadRun::Host h;
        h.progress = [this](float) { log("progress"); };
        h.title = [this](const std::string&) { log("title"); };
        h.confirmRestricted = [this](const ZELFileDU&, const std::string&, std::function<void(bool)> a) {
            log("ask");
            if (answerAtOnce) a(true);
            else held.push_back([a] { a(true); });
        };
        // Held even when `answerAtOnce` is set: that flag passes the restriction and clash
        // questions only, which lets the "password" case stop here.
        h.askPassword = [this](const ZELFileDU&, std::function<void(std::optional<std::string>)> a) {
            log("ask");
            held.push_back([a] { a(std::string("user")); });
        };
        h.askClash = [this](const ZELFileDU&, std::function<void(bool)> a) {
            log("ask");
            if (answerAtOnce) a(true);
            else held.push_back([a] { a(true); });
        };
        h.alert = [this](const std::string&, std::function<void()> d) { log("alert"); held.push_back(d); };
        h.uploadStarted = [this] { log("started"); };
        h.finished = [this](bool cancelled) { log(cancelled ? "finished:cancelled" : "finished"); };
        return h;
    }

    // Makes a one-page-text PDF, encrypts it when `qpdfArgs` is given, imports it and returns an
    // upload record pointing at the library copy. A failed import leaves the record with an empty
    // file ID.
    ZELFileDUPtr document(const std::string& name, const std::string& qpdfArgs = "") {
        std::string folder = testsupport::makeTempDirectory("doc");
        ziptest::writeFile(folder + "/plain.pdf", pdfSaying(name));
        std::string path = folder + "/plain.pdf";
        if (!qpdfArgs.empty()) {
            // The bare "--" ends qpdf's encryption options; without it the input path would be
            // read as one of them.
            EXPECT_TRUE(ziptest::run("qpdf " + qpdfArgs + " -- " + path + " " + folder + "/enc.pdf"));
            path = folder + "/enc.pdf";
        }
        auto item = import(path, nullptr, name);
        auto record = std::make_shared<ZELFileDU>();
        record->setFileID(item ? item->path() : "");
        record->setFileName(name);
        return record;
    }

    // Cancels once the run waits as asked, then lets everything held go.
    template <typename Run>
    void cancelWhen(Run& run, typename Run::element_type::Waiting waiting, bool transferring, const char* label) {
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return run->waiting() == waiting; }, 60)) << label;
        // The service is shared by all cases of a test, so its cancels are compared as a
        // difference and not as a total.
        const int cancelsBefore = service.cancels;
        // Drops the questions and progress logged on the way to this state. The main loop does not
        // spin between here and the check, so "finished:cancelled" has to come from inside
        // `cancel()` itself.
        events.clear();
        run->cancel();
        EXPECT_EQ(events, std::vector<std::string>{"finished:cancelled"}) << label;
        EXPECT_EQ(service.cancels, cancelsBefore + (transferring ? 1 : 0)) << label;
        events.clear();
        // `held` is emptied before the answers run: an answer that raised a new question would
        // push into `held`, and growing the vector being looped over would invalidate the loop.
        for (auto& answer : std::exchange(held, {})) answer();
        service.release();
        // Half a second of main loop lets late callbacks and queued work arrive before `events` is
        // checked for silence.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
        // Cancelling a finished run must do nothing, so no second "finished:cancelled" may appear.
        run->cancel();
        EXPECT_TRUE(events.empty()) << label << ": " << (events.empty() ? "" : events.front());
        EXPECT_TRUE(run->isFinished() && run->isCancelled()) << label;
    }

    FakeCloudService service;
    Forwarder forwarder;
    std::vector<std::function<void()>> held;
    std::vector<std::string> events;
    // Lets a download get past the unzip question to the states behind it: unpacking, password and
    // archive imports.
    bool answerUnzipAtOnce = false;
    bool answerAtOnce = false;
};

using DW = ZELDownloadRun::Waiting;
using UW = ZELUploadRun::Waiting;

}  // namespace

TEST_F(RunCancel, DownloadInEveryState) {
    const std::string zips = testsupport::makeTempDirectory("zips");
    ASSERT_TRUE(ziptest::zipFiles(zips + "/plain.zip", {{"a.pdf", pdfSaying("a")}}));
    ASSERT_TRUE(ziptest::zipFiles(zips + "/secret.zip", {{"a.pdf", pdfSaying("a")}}, "pw"));
    service.files["plain.zip"] = ziptest::readFile(zips + "/plain.zip");
    service.files["secret.zip"] = ziptest::readFile(zips + "/secret.zip");
    service.files["a.pdf"] = pdfSaying("a");
    import(source, nullptr, "Clash");
    // Same name as the document just imported into the library, which is what brings up the
    // overwrite question.
    service.files["Clash.pdf"] = pdfSaying("clash");

    struct Case {
        const char* label;
        std::string file;
        DW waiting;
        bool hold = false;
        bool unzipAtOnce = false;
    };
    // "missing.pdf" is not among the service's files, so its download fails and the run waits on
    // the alert. `Imports` is reached twice, by a plain PDF and by the contents of an archive.
    const std::vector<Case> cases = {
        {"existence check", "a.pdf", DW::Checking},
        {"overwrite question", "Clash.pdf", DW::Overwrite},
        {"download", "a.pdf", DW::Download, true},
        {"failure alert", "missing.pdf", DW::Alert},
        {"import", "a.pdf", DW::Imports},
        {"unzip question", "plain.zip", DW::Unzip},
        {"unpacking", "plain.zip", DW::Unpacking, false, true},
        {"password", "secret.zip", DW::Password, false, true},
        {"archive imports", "plain.zip", DW::Imports, false, true},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since the service and the flags outlive the run.
        service.hold = c.hold;
        answerUnzipAtOnce = c.unzipAtOnce;
        auto before = libraryPDFs(*manager, root);
        auto run = ZELDownloadRun::make(manager, &service, {entry(c.file, c.file)}, root, downloadHost());
        forwarder.download = run;
        ASSERT_TRUE(run->start());
        cancelWhen(run, c.waiting, c.waiting == DW::Download, c.label);
        // Imports already handed to the library may finish; nothing else is added.
        testsupport::spinMainRunLoopUntil([] { return false; }, 1);
        for (const auto& [name, bytes] : libraryPDFs(*manager, root))
            if (!before.contains(name)) { EXPECT_TRUE(name == "a" || name.starts_with("plain")) << c.label << " " << name; }
        // Clash stays because the overwrite case needs it. The rest goes so that an import
        // finished late in one case cannot give a later case a name clash it does not expect.
        for (const auto& item : manager->listFiles(root, 0).value_or(ZELEntityFileList{}))
            if (item->fileName() != "Clash") manager->deleteFileWithFileID(item->path());
        // Waits because an import under way may still be using the folder; a folder that does not
        // exist counts as empty.
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil(
            [] { return foundation::contentsOfDirectoryAtPath(ZELDownloadRun::downloadsFolder()).value_or(std::vector<std::string>{}).empty(); }, 10))
            << c.label;
    }
}

// Cancel while an archive's PDFs are imported a few at a time: no further import is asked,
// those under way finish whole, and the unpacked files go after the last of them.
TEST_F(RunCancel, DownloadCancelledAmidAnArchiveAsksNoMoreImports) {
    constexpr int kCount = 100;  // more than the imports a batch keeps asked
    ziptest::Files files;
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "p" + std::to_string(i);
        files.push_back({name + ".pdf", pdfSaying(name)});
    }
    const std::string zips = testsupport::makeTempDirectory("zips");
    ASSERT_TRUE(ziptest::zipFiles(zips + "/many.zip", files));
    answerUnzipAtOnce = true;
    // Without a service, the entry carries the archive's path on disk, so the run goes straight to
    // a local file.
    auto run = ZELDownloadRun::make(manager, nullptr, {entry("many.zip", zips + "/many.zip")}, root, downloadHost());
    ASSERT_TRUE(run->start());
    // The archive's folder and its first document.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return libraryPDFs(*manager, root).size() >= 2; }, 60));
    events.clear();
    run->cancel();
    const auto listing = [](const std::string& folder) {
        return foundation::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{});
    };
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return listing(ZELDownloadRun::downloadsFolder()).empty(); }, 30));
    // Extra time for an import wrongly asked after the cancel to reach the library and be counted
    // below.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    int documents = 0;
    for (const auto& [name, bytes] : libraryPDFs(*manager, root)) {
        if (name == "many/") continue;
        ++documents;
        // "many/" is five characters long, so "many/p7" gives "p7", and the document must equal
        // the whole PDF made for that name.
        EXPECT_EQ(bytes, pdfSaying(name.substr(5))) << name;
    }
    // How many got in depends on timing; fewer than all 100 shows that the cancel stopped the
    // rest.
    EXPECT_LT(documents, kCount);
    for (const auto& name : listing(foundation::temporaryDirectory())) EXPECT_FALSE(name.ends_with(".zel")) << name;
    EXPECT_EQ(events, std::vector<std::string>{"finished:cancelled"});
}

TEST_F(RunCancel, UploadInEveryState) {
    auto plain = document("Plain");
    // The empty user password lets this PDF open without asking, while its print restriction still
    // applies. The next one needs the password "user" to open at all.
    auto restricted = document("Restricted", "--encrypt '' owner 256 --print=none");
    auto locked = document("Locked", "--encrypt user owner 256");
    struct Case {
        const char* label;
        ZELFileDUPtr record;
        UW waiting;
        int option = ZELSharingOptionAnnotated;
        std::vector<ZELCloudFileFields> listing = {};
        bool hold = false;
        bool failHalfway = false;
        bool atOnce = false;
    };
    // "plain.PDF" clashes with the document "Plain", so names are compared without regard to case.
    // In "replace" the clash is answered "yes" at once and the service holds the transfer, so the
    // cancel meets an overwrite in progress; "upload" does the same with an empty remote folder.
    const std::vector<Case> cases = {
        {"export", plain, UW::Worker},
        {"restriction", restricted, UW::Restriction},
        {"password", locked, UW::Password, ZELSharingOptionAnnotated, {}, false, false, true},
        {"clash", plain, UW::Clash, ZELSharingOptionOriginal, {fields("plain.PDF", "id")}},
        {"replace", plain, UW::Upload, ZELSharingOptionOriginal, {fields("plain.PDF", "id")}, true, false, true},
        {"upload", plain, UW::Upload, ZELSharingOptionOriginal, {}, true},
        {"failure alert", plain, UW::Alert, ZELSharingOptionOriginal, {}, false, true},
    };
    for (const auto& c : cases) {
        service.hold = c.hold;
        service.failUploadsHalfway = c.failHalfway;
        answerAtOnce = c.atOnce;
        service.uploads.clear();
        // Replaces the remote listing, so a clashing file from one case is not seen by the next.
        service.folders["/T"].children = c.listing;
        auto run = ZELUploadRun::make(manager, &service, {c.record}, c.option, "/T", uploadHost());
        forwarder.upload = run;
        ASSERT_TRUE(run->start());
        cancelWhen(run, c.waiting, c.waiting == UW::Upload, c.label);
        // Checked after `cancelWhen` has released the service: a transfer that was held must not
        // complete late.
        EXPECT_TRUE(service.uploads.empty()) << c.label;
        EXPECT_NE(c.record->status(), ZELTransferStatusDone) << c.label;
        // A folder that was never made is as good as an empty one.
        auto left = foundation::contentsOfDirectoryAtPath(ZELUploadRun::uploadsFolder());
        EXPECT_TRUE(!left || left->empty()) << c.label;
    }
}
