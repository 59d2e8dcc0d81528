/*
 * Gives the transfer tests both ends of a run: PDFs and directory entries to feed it, and hosts
 * that answer its questions from a script. A script's host() hands out callbacks that write into
 * that same script, so the test sets the answers first, starts the run, spins the main run loop
 * until finishedCalls rises, then reads the logs. Callbacks from the fake service come back
 * through Forwarder, which knows the run under way. For downloads, libraryPDFs then turns the
 * resulting library into a map that can be compared.
 */
#pragma once
// A library with the scripted cloud service, and hosts for the two runs that answer their
// questions from a script and log everything they are asked.
#include <map>
#include <set>

#include "cloud/FakeCloudService.h"
#include "cloud/transfer/ArchiveFixtures.h"
#include "cloud/transfer/ZELDownloadRun.h"
#include "cloud/transfer/ZELUploadRun.h"
#include "components/pdfrenderer/TestPDF.h"
#include "store/library/LibraryTestSupport.h"

namespace transfertest {

// The text becomes part of the page content, so documents built from different texts differ in
// their bytes and a mix-up between them shows.
inline std::string pdfSaying(const std::string& text) { return testpdf::build({{.content = testpdf::textAt(72, 700, text)}}); }

// The same PDF as text, as the cloud fakes hold it: the binary marker comment made ASCII.
inline std::string textPDFSaying(const std::string& text) {
    std::string pdf = pdfSaying(text);
    // The cast matters where char is signed: a byte such as 0xE2 would be negative there and fail
    // the comparison. One byte replaces one byte, so the length and the offsets stored in the PDF
    // still hold.
    for (char& c : pdf)
        if (static_cast<unsigned char>(c) >= 0x80) c = 'A';
    return pdf;
}

inline ZELCloudFileFields fields(const std::string& name, const std::string& link, const std::string& type = "") {
    // One string serves as download link, identifier and path, so an entry can be recognised by
    // whichever of them a callback reports. An explicit type wins over the one derived from the
    // name, which lets a test list a folder called "Plan.pdf".
    ZELCloudFileFields f;
    f.name = name;
    f.type = type.empty() ? cloudFileType(name) : type;
    f.downloadLink = link;
    f.identifier = link;
    f.path = link;
    return f;
}

inline ZELCloudFileEntryPtr entry(const std::string& name, const std::string& link, const std::string& type = "") {
    return makeCloudFileEntry(fields(name, link, type));
}

// The callbacks made by host() capture this object's address, so a script must stay where it is
// for as long as a run can still call its host.
struct DownloadScript {
    std::map<std::string, bool> overwrite;                    // by name; missing: abort
    std::set<std::string> declineUnzip;
    std::map<std::string, std::vector<std::string>> passwords;  // by archive, tried in order; then Cancel
    std::vector<std::string> asked;                          // "overwrite:x", "unzip:x", "password:x"
    std::vector<std::string> alerts;
    std::vector<std::string> invalid;
    std::vector<std::string> leftOut;  // archive entries named at the end, with their reasons
    std::vector<float> progress;
    int finishedCalls = 0;
    bool cancelled = false;

    ZELDownloadRun::Host host() {
        ZELDownloadRun::Host h;
        h.progress = [this](float v) { progress.push_back(v); };
        h.askOverwrite = [this](const std::string& name, std::function<void(bool)> answer) {
            asked.push_back("overwrite:" + name);
            // Testing contains first keeps operator[] from adding names the test did not script.
            answer(overwrite.contains(name) && overwrite[name]);
        };
        h.askUnzip = [this](const std::string& name, std::function<void(bool)> answer) {
            asked.push_back("unzip:" + name);
            // Consent is the default here, the reverse of askOverwrite: a name must be listed to
            // be declined.
            answer(!declineUnzip.contains(name));
        };
        h.askPassword = [this](const std::string& name, std::function<void(std::optional<std::string>)> answer) {
            asked.push_back("password:" + name);
            // An archive without scripted passwords gets an empty queue here and is cancelled at
            // once. With {"a", "b"} the first question gets "a", the second "b" and the third
            // Cancel.
            auto& queue = passwords[name];
            if (queue.empty()) return answer(std::nullopt);
            // Copied before the erase, which would leave a reference dangling. The queue is
            // shortened before answering, so a question asked from within answer already gets the
            // next password.
            std::string next = queue.front();
            queue.erase(queue.begin());
            answer(next);
        };
        h.alert = [this](const std::string& message, std::function<void()> dismissed) {
            alerts.push_back(message);
            // Posted instead of called, so the run continues from the main run loop after alert
            // has returned, as with an alert a user dismisses later. A test that does not spin the
            // loop stays stuck here.
            foundation::RunLoop::main().post(dismissed);
        };
        h.leftOut = [this](const std::vector<std::string>& entries) { leftOut = entries; };
        h.finished = [this](const std::vector<std::string>& names, bool wasCancelled) {
            ++finishedCalls;
            invalid = names;
            cancelled = wasCancelled;
        };
        return h;
    }
};

// Like DownloadScript, it must outlive the use of its host. Restricted documents are confirmed and
// password prompts cancelled without a setting for either; only clashes are scripted.
struct UploadScript {
    std::map<std::string, bool> overwrite;  // by document name; missing: keep both
    std::vector<std::string> asked;
    std::vector<std::string> alerts;
    std::vector<std::string> titles;
    std::vector<std::string> leftOut;  // named at the end of the run
    int uploadStarts = 0;
    int finishedCalls = 0;
    bool cancelled = false;

    ZELUploadRun::Host host() {
        ZELUploadRun::Host h;
        h.title = [this](const std::string& t) { titles.push_back(t); };
        h.confirmRestricted = [this](const ZELFileDU& record, const std::string&, std::function<void(bool)> answer) {
            asked.push_back("restricted:" + record.fileName());
            answer(true);
        };
        h.askPassword = [this](const ZELFileDU& record, std::function<void(std::optional<std::string>)> answer) {
            asked.push_back("password:" + record.fileName());
            answer(std::nullopt);
        };
        h.askClash = [this](const ZELFileDU& record, std::function<void(bool)> answer) {
            // Logged before the answer, since keeping both files can rename the record: the log
            // shows the name as it was when the question came up.
            asked.push_back("clash:" + record.fileName());
            answer(overwrite.contains(record.fileName()) && overwrite[record.fileName()]);
        };
        h.alert = [this](const std::string& message, std::function<void()> dismissed) {
            alerts.push_back(message);
            foundation::RunLoop::main().post(dismissed);
        };
        h.uploadStarted = [this] { ++uploadStarts; };
        h.leftOut = [this](const std::vector<std::string>& names) { leftOut = names; };
        h.finished = [this](bool wasCancelled) {
            ++finishedCalls;
            cancelled = wasCancelled;
        };
        return h;
    }
};

// Forwards the service's transfer callbacks to whichever run is under way.
struct Forwarder : ZUDCloudServicesManagerDelegate {
    // An empty pointer drops the callbacks meant for that kind of run. A test has to set its run
    // here before starting it, or early callbacks are lost.
    std::shared_ptr<ZELDownloadRun> download;
    std::shared_ptr<ZELUploadRun> upload;
    void updateDownloadFile(M&, const S&, const S& src, const S&, float size, float done) override {
        if (download) download->downloadProgress(src, size, done);
    }
    void endDownloadFile(M&, const S&, const S& src, const S&) override {
        if (download) download->downloadEnded(src);
    }
    void cloudServicesManagerDidFailToDownLoad(M&, const ZUDCloudError*, const S&, const S& src, const S&) override {
        if (download) download->downloadFailed(src);
    }
    void beginUploadFile(M&, const S&, const S& src, const S&) override {
        if (upload) upload->uploadBegan(src);
    }
    void updateUploadFile(M&, const S&, const S& src, const S&, float size, float done) override {
        if (upload) upload->uploadProgress(src, size, done);
    }
    void endUploadFile(M&, const S&, const S& src, const S&) override {
        if (upload) upload->uploadEnded(src);
    }
    void cloudServicesManagerDidFailToUpLoad(M&, const ZUDCloudError* error, const S&, const S& src, const S&) override {
        // The error travels on to the upload run, whereas a failed download is reported by its
        // source alone.
        if (upload) upload->uploadFailed(src, error);
    }
    void cloudServicesManagerDidEndLoadDirectory(M&) override {
        // Listing callbacks carry no path, so they are passed to the upload run as they come.
        if (upload) upload->listingEnded();
    }
    void cloudServicesManagerDidErrorWhenLoadDirectory(M&, const ZUDCloudError*) override {
        if (upload) upload->listingFailed();
    }
};

// The Document.pdf of every document below a library folder, by its path of display names.
inline std::map<std::string, std::string> libraryPDFs(ZELFileManager& manager, const std::string& folder,
                                                      const std::string& prefix = "") {
    // A folder "Sub" holding the document "y" gives the keys "Sub/y" and "Sub/". The trailing
    // slash marks folders, so empty ones show up too.
    std::map<std::string, std::string> out;
    // A listing that fails counts as an empty folder.
    for (const auto& item : manager.listFiles(folder, 0).value_or(ZELEntityFileList{})) {
        const std::string shown = prefix.empty() ? item->fileName() : prefix + "/" + item->fileName();
        if (item->isDirectory()) {
            auto sub = libraryPDFs(manager, item->path(), shown);
            out.insert(sub.begin(), sub.end());
            out[shown + "/"] = "";
        } else {
            // A document is itself a folder on disk, with its PDF inside under a fixed name.
            out[shown] = ziptest::readFile(item->path() + "/" + ZELEntityFile::kPDFFileName);
        }
    }
    return out;
}

}  // namespace transfertest
