/*
 * Runs ZELUploadRun from start to finish, against the fake cloud service or the local file-sharing
 * folder, and checks what arrives there. The fixture imports small PDFs into a temporary library,
 * wraps them in records and remembers their bytes. A test prepares the remote listing and the
 * scripted answers, lets runAll drive the main run loop until the run reports its end, then
 * compares record statuses, questions, alerts and stored bytes. Records are shared with the run,
 * which changes their status and sometimes their name, so they are read after it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cloud/ZELSharing.h"
#include "cloud/ZELTransfer.h"
#include "cloud/transfer/TransferTestSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "store/export/ZELFileManagerExport.h"

using namespace transfertest;

namespace {

class UploadRun : public librarytest::Library {
protected:
    void SetUp() override {
        librarytest::Library::SetUp();
        // The delegate is set before any run exists; until a test fills in forwarder.upload, the
        // callbacks go nowhere.
        service.setDelegate(&forwarder);
    }
    void TearDown() override {
        // The script was a local of the test body and is gone by now, while the host's callbacks
        // still point to it. The run is therefore detached before the fixture lets go of it, as
        // something else may still hold it.
        if (forwarder.upload) forwarder.upload->detachHost();
        forwarder.upload.reset();
        librarytest::Library::TearDown();
    }

    // Library documents named as given, each with its own bytes.
    std::vector<ZELFileDUPtr> documents(const std::vector<std::string>& names) {
        std::vector<ZELFileDUPtr> out;
        for (const auto& name : names) {
            // A fresh directory per document keeps the file name exactly as given, whatever the
            // other documents are called.
            std::string path = testsupport::makeTempDirectory("doc") + "/" + name + ".pdf";
            // Kept under the requested name, not the record's, so a test can still find the bytes
            // after the run has renamed the record.
            bytes[name] = pdfSaying(name);
            ziptest::writeFile(path, bytes[name]);
            auto item = import(path, nullptr, name);
            EXPECT_TRUE(item) << name;
            auto record = std::make_shared<ZELFileDU>();
            // The library path doubles as the file's identifier, which is how the run finds the
            // document to export.
            record->setFileID(item->path());
            record->setFilePath(item->path());
            record->setFileName(item->fileName());
            out.push_back(record);
        }
        return out;
    }

    std::shared_ptr<ZELUploadRun> runAll(std::vector<ZELFileDUPtr> records, UploadScript& script,
                                         ZUDCloudServicesManager* target, std::vector<ZELCloudFileFields> listing = {},
                                         int option = ZELSharingOptionOriginal) {
        // Replaces the children only; a failure flag a test has set on the folder before stays in
        // force.
        service.folders["/Target"].children = std::move(listing);
        auto run = ZELUploadRun::make(manager, target, std::move(records), option, "/Target", script.host());
        // Must come before start(): the service's callbacks reach the run through the forwarder,
        // and without them it would wait until the timeout.
        forwarder.upload = run;
        EXPECT_TRUE(run->start());
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return script.finishedCalls > 0; }, 120));
        return run;
    }

    // Uses the names the records bear now, so a document renamed by the run appears under its new
    // name.
    static std::map<std::string, int> statuses(const std::vector<ZELFileDUPtr>& records) {
        std::map<std::string, int> out;
        for (const auto& r : records) out[r->fileName()] = r->status();
        return out;
    }

    FakeCloudService service;
    Forwarder forwarder;
    std::map<std::string, std::string> bytes;
};

// The "id:" prefix keeps the identifier apart from the name, so a check on identifiers cannot pass
// by matching a name.
ZELCloudFileFields remoteFile(const std::string& name) { return fields(name, "id:" + name); }

}  // namespace

// Ten documents against a folder whose names differ only in letter case: every clash is
// asked about; "Overwrite" replaces the old file through the service, under its own name,
// deleting nothing; "Don't" gives a name free in any letter case.
TEST_F(UploadRun, CloudClashesInOtherLetterCases) {
    // "X.PDF" already ends like a file name, yet has to meet the remote "x.pdf" and not become
    // "X.PDF.pdf".
    auto records = documents({"Report", "Notes", "X.PDF", "Plan", "Budget", "Memo", "Draft", "Final", "Slides", "Misc"});
    // "Notes" finds notes.pdf taken and, in other letters, "notes (1).PDF" as well, so the first
    // free name is "Notes (2)".
    std::vector<ZELCloudFileFields> listing = {remoteFile("REPORT.pdf"), remoteFile("notes.pdf"),
                                               remoteFile("notes (1).PDF"), remoteFile("x.pdf"),
                                               fields("Plan.pdf", "id:folder", "folder")};
    UploadScript script;
    script.overwrite["Report"] = true;
    script.overwrite["X.PDF"] = true;
    runAll(records, script, &service, listing);

    // The questions follow the order of the records. "Plan" is absent because its namesake is a
    // folder.
    EXPECT_EQ(script.asked, (std::vector<std::string>{"clash:Report", "clash:Notes", "clash:X.PDF"}));
    for (const auto& record : records) EXPECT_EQ(record->status(), ZELTransferStatusDone) << record->fileName();
    EXPECT_EQ(records[1]->fileName(), "Notes (2)");
    // Counted before the lookups below, since operator[] would add an entry for a path that was
    // not uploaded.
    EXPECT_EQ(service.uploads.size(), 10u);
    EXPECT_EQ(service.uploads["/Target/REPORT.pdf"], bytes["Report"]);
    EXPECT_EQ(service.uploads["/Target/x.pdf"], bytes["X.PDF"]);
    EXPECT_EQ(service.uploads["/Target/Notes (2).pdf"], bytes["Notes"]);
    EXPECT_EQ(service.uploads["/Target/Plan.pdf"], bytes["Plan"]);  // a folder of that name is no clash
    EXPECT_EQ(service.replaced, (std::vector<std::string>{"id:REPORT.pdf", "id:x.pdf"}));
    EXPECT_TRUE(service.deleted.empty());
    // The folder for prepared uploads may be gone or empty, but no exported copy may remain. The
    // existence test comes first because the listing is dereferenced.
    EXPECT_FALSE(foundation::fileExistsAtPath(ZELUploadRun::uploadsFolder()) &&
                 !foundation::contentsOfDirectoryAtPath(ZELUploadRun::uploadsFolder())->empty());
}

// A remote folder that cannot be listed is sent nothing: the document fails and is named.
TEST_F(UploadRun, AFolderThatCannotBeListedIsSentNothing) {
    auto records = documents({"Report"});
    service.folders["/Target"].fails = true;
    UploadScript script;
    runAll(records, script, &service);
    EXPECT_EQ(records[0]->status(), ZELTransferStatusFailed);
    EXPECT_TRUE(service.uploads.empty());
    EXPECT_EQ(script.alerts, std::vector<std::string>{foundation::localizedString("An error occurred: Failed to load files")});
    EXPECT_EQ(script.leftOut, std::vector<std::string>{"Report"});
}

// Nothing is deleted, and a replacing upload that drops halfway leaves the remote file as it
// was.
TEST_F(UploadRun, FailedReplacingUploadLeavesTheRemoteFile) {
    auto records = documents({"Report", "Other"});
    // The old bytes sit under the path the replacing upload will use, so a half-written upload
    // would show.
    service.uploads["/Target/report.pdf"] = "old bytes";
    service.failUploadsHalfway = true;
    UploadScript script;
    script.overwrite["Report"] = true;
    // "Report" takes the replacing path and "Other" the plain one, so both are cut off halfway.
    runAll(records, script, &service, {remoteFile("report.pdf")});
    EXPECT_TRUE(service.deleted.empty());
    EXPECT_EQ(service.uploads["/Target/report.pdf"], "old bytes");
    // The one entry left is the old file: the broken upload of "Other" left no partial file
    // behind.
    EXPECT_EQ(service.uploads.size(), 1u);
    EXPECT_EQ(statuses(records), (std::map<std::string, int>{{"Other", 6}, {"Report", 6}}));
    EXPECT_FALSE(records[0]->selected());
    EXPECT_EQ(script.alerts.size(), 2u);
}

// The file-sharing folder: a clash in another letter case is asked about; "Overwrite"
// replaces that file, "Don't" writes "Name(n).pdf". When the clashing file vanished before the
// answer, "Overwrite" fails instead of stalling and "Don't" writes the document's own name.
TEST_F(UploadRun, FileSharingFolderClashes) {
    // The umask belongs to the whole process, so the destructor restores it even when an ASSERT
    // leaves the test early. With 022 a newly created file could be readable by others, which
    // gives the permission check below something to catch.
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } umask022;
    auto records = documents({"Report", "Memo", "Gone", "Left"});
    // The sources are made readable by others, so a copy that merely inherited their mode would
    // fail the check for 0600.
    for (const auto& record : records) ::chmod((record->fileID() + "/" + ZELEntityFile::kPDFFileName).c_str(), 0644);
    const std::string shared = foundation::documentsDirectory();
    foundation::createDirectoryAtPath(shared);
    ziptest::writeFile(shared + "/report.PDF", "old report");
    ziptest::writeFile(shared + "/MEMO.pdf", "old memo");
    // With MEMO.pdf and memo(1).pdf both taken, "Memo" has to move on to "Memo(2).pdf".
    ziptest::writeFile(shared + "/memo(1).pdf", "taken");
    ziptest::writeFile(shared + "/Gone.pdf", "vanishes");
    ziptest::writeFile(shared + "/Left.pdf", "vanishes");
    UploadScript script;
    script.overwrite["Report"] = true;
    script.overwrite["Gone"] = true;
    auto host = script.host();
    // The scripted callback is copied before it is replaced; the wrapper below calls the copy, as
    // calling host.askClash would be calling itself.
    auto ask = host.askClash;
    host.askClash = [&, ask](const ZELFileDU& record, std::function<void(bool)> answer) {
        // Deleting the file here puts its loss exactly between finding the clash and acting on the
        // answer.
        if (record.fileName() == "Gone" || record.fileName() == "Left")
            foundation::removeItemAtPath(shared + "/" + record.fileName() + ".pdf");
        ask(record, answer);
    };
    // No service is given, which makes the file-sharing folder the target. The forwarder is not
    // needed either, since no cloud callbacks come.
    auto run = ZELUploadRun::make(manager, nullptr, records, ZELSharingOptionOriginal, "", host);
    ASSERT_TRUE(run->start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return script.finishedCalls > 0; }, 60));
    EXPECT_EQ(statuses(records), (std::map<std::string, int>{{"Gone", 6}, {"Left", 2}, {"Memo", 2}, {"Report", 2}}));
    // The replaced file keeps its own spelling, "report.PDF", though the document is called
    // "Report".
    EXPECT_EQ(ziptest::readFile(shared + "/report.PDF"), bytes["Report"]);
    EXPECT_EQ(ziptest::readFile(shared + "/MEMO.pdf"), "old memo");
    EXPECT_EQ(ziptest::readFile(shared + "/Memo(2).pdf"), bytes["Memo"]);
    EXPECT_EQ(ziptest::readFile(shared + "/Left.pdf"), bytes["Left"]);
    // The whole listing is compared, so a stray temporary file or a revived Gone.pdf would be
    // noticed.
    EXPECT_EQ(ziptest::tree(shared),
              (std::vector<std::string>{"Left.pdf", "MEMO.pdf", "Memo(2).pdf", "memo(1).pdf", "report.PDF"}));
    // The copies are the user's alone, the one that replaced a file too.
    for (const char* copy : {"/report.PDF", "/Memo(2).pdf"}) {
        struct stat st {};
        ASSERT_EQ(::stat((shared + copy).c_str(), &st), 0);
        // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits as well as the
        // nine permission bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << copy;
    }
}

// Exports that write nothing are failures, never "Uploaded"; a locked document whose password
// prompt is cancelled is skipped.
TEST_F(UploadRun, ExportsThatWriteNothingFail) {
    auto records = documents({"Fine"});
    auto missing = std::make_shared<ZELFileDU>();
    // The path names a document that was not created, so its export has nothing to read.
    missing->setFileID(root + "/Nothing.1234ABCD.zel");
    missing->setFileName("Nothing");
    records.push_back(missing);
    const std::string folder = testsupport::makeTempDirectory("locked");
    ziptest::writeFile(folder + "/plain.pdf", pdfSaying("L"));
    // Needs the qpdf tool on the machine. The file gets "user" and "owner" as its passwords and
    // 256-bit encryption, so opening it calls for a password.
    ASSERT_TRUE(ziptest::run("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + folder + "/Locked.pdf"));
    auto locked = import(folder + "/Locked.pdf", nullptr, "Locked");
    ASSERT_TRUE(locked);
    auto record = std::make_shared<ZELFileDU>();
    record->setFileID(locked->path());
    record->setFileName("Locked");
    records.push_back(record);
    UploadScript script;
    runAll(records, script, &service, {}, ZELSharingOptionAnnotated);
    EXPECT_EQ(records[0]->status(), ZELTransferStatusDone);
    EXPECT_EQ(records[1]->status(), ZELTransferStatusFailed);
    EXPECT_EQ(records[2]->status(), ZELTransferStatusSkipped);
    // The script agrees to the restricted document and then cancels the password prompt, so both
    // questions appear, in that order.
    EXPECT_EQ(script.asked, (std::vector<std::string>{"restricted:Locked", "password:Locked"}));
    EXPECT_EQ(service.uploads.size(), 1u);
    EXPECT_EQ(script.titles.front(), foundation::localizedString("Uploading..."));
}

// A flattened file that does not read back is never uploaded; the alert says why.
TEST_F(UploadRun, AFlattenedFileThatDoesNotReadBackIsNamedWithTheReason) {
    auto records = documents({"Damaged"});
    // The hook gets the flattened file before it is checked and blanks its first page content,
    // rewriting the file only if something was changed.
    ZELFileManagerExport::setFlattenedFileHookForTesting([](const std::string& path) {
        std::string bytes = testsupport::readFile(path);
        if (testpdf::blankFirstContents(bytes)) ziptest::writeFile(path, bytes);
    });
    UploadScript script;
    runAll(records, script, &service, {}, ZELSharingOptionFlattened);
    // The hook is shared by the whole process. It is cleared before the first ASSERT, which could
    // leave the test and let the damage spill into later ones.
    ZELFileManagerExport::setFlattenedFileHookForTesting(nullptr);
    EXPECT_EQ(records[0]->status(), ZELTransferStatusFailed);
    EXPECT_TRUE(service.uploads.empty());
    ASSERT_EQ(script.alerts.size(), 1u);
    EXPECT_NE(script.alerts[0].find("could not be exported"), std::string::npos) << script.alerts[0];
    EXPECT_NE(script.alerts[0].find("is missing"), std::string::npos) << script.alerts[0];
}
