/*
 * Sends PDFs one record at a time to a cloud service, or into the app's documents folder when
 * there is no service. step() is the hub: it reads the current record's status, starts the next
 * stage and returns, and whatever answers (worker, service or user) changes the status and calls
 * step() again, or advance() for the next record. A record goes through restriction check,
 * listing, name clash, export and upload. PDF work runs on a queue and posts its result to the
 * main run loop. waiting_ names the awaited answer, and service callbacks that do not match it are
 * dropped.
 */
#include "cloud/transfer/ZELUploadRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "PDFEngines/ZELOperationQueue.h"
#include "cloud/ZELSharing.h"
#include "cloud/ZUDCloudServicesManager.h"
#include "components/pdfrenderer/Document.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/files/ZELEntityFile.h"
#include "store/library/ZELFileManager.h"

namespace {

// Lowers byte by byte. The unsigned char parameter matters: std::tolower is undefined for negative
// values, which the bytes of UTF-8 names can be where char is signed.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWithPDF(const std::string& name) { return name.size() >= 4 && lowered(name.substr(name.size() - 4)) == ".pdf"; }

// Replaces the first "%@" of the localized text; a translation without one comes back as it is.
// The value is not searched again, so a file name containing "%@" does no harm.
std::string formatted(const char* key, const std::string& value) {
    std::string text = foundation::localizedString(key);
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Posted rather than called directly, so the block runs on a later turn of the main loop, when the
// run may already have finished. Blocks posted here therefore check finished_ first.
void onMain(std::function<void()> block) { foundation::RunLoop::main().post(std::move(block)); }

// The regular files of a folder, by name.
std::vector<std::string> filesIn(const std::string& folder) {
    // A folder that cannot be read gives an empty list, just as an empty folder does.
    std::vector<std::string> out;
    for (const auto& name : foundation::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{}))
        if (foundation::isRegularFileNoFollow(folder + "/" + name)) out.push_back(name);
    return out;
}

// Returns the name as spelled in the list, not as asked for: an overwrite needs the existing
// file's own spelling as its target.
std::optional<std::string> sameNameIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
    const std::string wanted = lowered(name);
    for (const auto& candidate : names)
        if (lowered(candidate) == wanted) return candidate;
    return std::nullopt;
}

}  // namespace

// step() calls shared_from_this() to keep the run alive in its callbacks, so the run has to be
// owned by a shared_ptr, as it is here, before start() is called.
std::shared_ptr<ZELUploadRun> ZELUploadRun::make(std::shared_ptr<ZELFileManager> manager,
                                                 ZUDCloudServicesManager* service, std::vector<ZELFileDUPtr> records,
                                                 int sharingOption, std::string remoteFolder, Host host) {
    std::shared_ptr<ZELUploadRun> run(new ZELUploadRun());
    run->manager_ = std::move(manager);
    run->service_ = service;
    run->records_ = std::move(records);
    run->option_ = sharingOption;
    run->remoteFolder_ = std::move(remoteFolder);
    run->host_ = std::move(host);
    run->freeName_ = defaultFreeName;
    return run;
}

// "notes" becomes "notes.pdf", while "Scan.PDF" stays as it is because the ending is compared
// without case.
std::string ZELUploadRun::uploadName(const std::string& fileName) {
    return endsWithPDF(fileName) ? fileName : fileName + ".pdf";
}

// With "Report.pdf" and "report (1).PDF" taken, "Report.pdf" gives "Report (2).pdf". A leading dot
// does not start an extension, so a taken ".pdf" gives ".pdf (1)". The loop ends because the list
// of taken names is finite.
std::string ZELUploadRun::defaultFreeName(const std::string& name, const std::vector<std::string>& taken) {
    std::unordered_set<std::string> names;
    for (const auto& t : taken) names.insert(lowered(t));
    if (!names.contains(lowered(name))) return name;
    std::string stem = name, extension;
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    for (std::size_t n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (!names.contains(lowered(candidate))) return candidate;
    }
}

std::string ZELUploadRun::uploadsFolder() { return foundation::temporaryDirectory() + "/Uploads"; }

// An empty result means there is nothing to ask and the record goes straight on. That includes a
// PDF that does not open, which is left for the export to report.
std::string ZELUploadRun::restrictionText(const std::string& pdfPath, int option) {
    auto document = pdfrenderer::Document::open(pdfPath);
    if (!document) return {};
    const bool encrypted = document->isEncrypted();
    const bool valid = document->isValid();
    // Permissions are not read from a document that is not valid but count as granted, so an
    // encrypted one of that kind is described by its encryption alone.
    const bool printing = !valid || document->permitsPrinting();
    const bool copying = !valid || document->permitsCopying();
    if (!encrypted && printing && copying) return {};
    std::string text;
    if (encrypted) text += foundation::localizedString("PDF is encrypted \n");
    if (encrypted && option == ZELSharingOptionFlattened) text += foundation::localizedString(kFlattenedCopyUnprotected);
    if (!printing) text += foundation::localizedString("PDF not allow printing text \n");
    if (!copying) text += foundation::localizedString("PDF not allow copy text: we dont' support Copy text feature \n");
    text += foundation::localizedString("Do you want to continue exporting this file?");
    return text;
}

bool ZELUploadRun::start() {
    if (records_.empty() || !manager_) return false;
    // The private folder holds the local copies on their way to a service. Without a service the
    // export writes directly to its destination and folder_ stays empty.
    if (service_) {
        const std::string base = uploadsFolder();
        foundation::createDirectoryAtPath(base);
        ::chmod(base.c_str(), 0700);
        // mkdtemp replaces the six X's in the string itself, so pattern holds the real folder name
        // afterwards.
        std::string pattern = base + "/run-XXXXXX";
        if (!::mkdtemp(pattern.data())) return false;
        folder_ = pattern;
    }
    // Statuses left by an earlier run are reset; otherwise step() would pass over records already
    // marked done, failed or skipped.
    for (auto& record : records_) record->setStatus(ZELTransferStatusNew);
    index_ = 0;
    step();
    return true;
}

// The host is cleared before the cancel, so complete() finds no callbacks and tells nobody.
void ZELUploadRun::detachHost() {
    host_ = {};
    cancel();
}

void ZELUploadRun::cancel() {
    if (finished_) return;
    // Set before the service is stopped, so that a step() entered meanwhile completes the run
    // instead of starting another record. Worker blocks read this flag too.
    cancelled_ = true;
    if (service_ && waiting_ == Waiting::Upload) service_->cancelAllOperations();
    complete();
}

std::string ZELUploadRun::password() const {
    std::lock_guard lock(passwordMutex_);
    return password_;
}

// The characters are overwritten before clear(), which by itself would just set the length to zero
// and leave them in memory.
void ZELUploadRun::forgetPassword() {
    std::lock_guard lock(passwordMutex_);
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
}

// All that was learned about one record's name is dropped here. Clearing listed_ makes the next
// record fetch the remote folder again, so its clash check can see what this one has just
// uploaded.
void ZELUploadRun::advance() {
    ++index_;
    settled_ = false;
    listed_ = false;
    refusedAsTaken_ = false;
    clashID_.clear();
    clashName_.clear();
    step();
}

// waiting_ is set before the question because the question may be answered within the call, as
// happens when the host has no callback for it. Set afterwards, it would overwrite the state of
// the stage which that answer started.
void ZELUploadRun::ask(Waiting waiting, std::function<void()> question) {
    waiting_ = waiting;
    question();
}

// The status is set when the alert is dismissed, not when it is shown. A failed record is also
// deselected, while a skipped one keeps its selection.
void ZELUploadRun::failRecord(const ZELFileDUPtr& record, const std::string& message, int status) {
    waiting_ = Waiting::Alert;
    auto self = shared_from_this();
    auto dismissed = [self, record, status] {
        // An answer that comes after the run ended or moved on is ignored. finished_ has to be
        // tested first: after the last record index_ equals records_.size(), and records_[index_]
        // would be out of range.
        if (self->finished_ || self->records_[self->index_] != record) return;
        record->setStatus(status);
        if (status == ZELTransferStatusFailed) record->setSelected(false);
        self->advance();
    };
    if (host_.alert) host_.alert(message, dismissed);
    else dismissed();
}

// Entered again after each answer, so it must be able to resume from the record's status and the
// flags settled_ and listed_ alone. Each pass either starts one asynchronous stage and returns,
// moves to the next record, or completes the run.
void ZELUploadRun::step() {
    if (finished_) return;
    waiting_ = Waiting::Nothing;
    if (host_.progress) host_.progress(static_cast<float>(index_));
    if (cancelled_ || index_ >= records_.size()) return complete();
    auto record = records_[index_];
    auto self = shared_from_this();
    int status = record->status();

    if (status == ZELTransferStatusSkipped || status == ZELTransferStatusFailed || status == ZELTransferStatusDone)
        return advance();
    if (status == ZELTransferStatusNew) {
        // The original is copied unchanged, so its restrictions are not asked about.
        if (option_ == ZELSharingOptionOriginal) {
            record->setStatus(status = ZELTransferStatusReady);
        } else {
            waiting_ = Waiting::Worker;
            const std::string pdf = record->fileID() + "/" + ZELEntityFile::kPDFFileName;
            // The PDF is opened on the queue, to keep the main thread free. Only the resulting
            // text goes back, and the record's status is changed on the main thread.
            ZELOperationQueue::queueNormalPriorityBlock([self, record, pdf] {
                if (self->cancelled_) return;
                std::string text = restrictionText(pdf, self->option_);
                onMain([self, record, text] {
                    if (self->finished_) return;
                    if (text.empty()) {
                        record->setStatus(ZELTransferStatusReady);
                        return self->step();
                    }
                    self->ask(Waiting::Restriction, [self, record, text] {
                        auto answer = [self, record](bool proceed) {
                            if (self->finished_ || self->records_[self->index_] != record) return;
                            record->setStatus(proceed ? ZELTransferStatusReady : ZELTransferStatusSkipped);
                            self->step();
                        };
                        // With nobody to ask, a restricted file is skipped, not exported without
                        // consent.
                        if (self->host_.confirmRestricted) self->host_.confirmRestricted(*record, text, answer);
                        else answer(false);
                    });
                });
            });
            return;
        }
    }

    // The remote folder as it is now, before the name is settled.
    const bool settling = status == ZELTransferStatusReady ? !settled_
                                                           : status == ZELTransferStatusReplace ||
                                                                 status == ZELTransferStatusKeepBoth;
    // The folder is listed before the first clash check and again after the user's answer, because
    // it may have changed while the question was open. Once settled_ is true, a further pass, such
    // as the one after a password, neither lists nor asks again.
    if (service_ && settling && !listed_) {
        // Set before the call, since listingEnded() and listingFailed() ignore whatever arrives in
        // another state.
        waiting_ = Waiting::Listing;
        service_->listFilesWithFolder(remoteFolder_.empty() ? service_->rootPath() : remoteFolder_);
        return;
    }

    // Name clashes, letter case ignored, on the name that will be written.
    const std::string name = uploadName(record->fileName());
    std::vector<std::string> taken;
    std::optional<std::string> clash;
    std::string clashID;
    if (service_) {
        // Folder names count as taken, so a free name avoids them, but a folder is not a clash: it
        // cannot be offered for overwriting. The first matching file supplies the ID.
        for (const auto& entry : listing_) {
            const std::string entryName = cloudEntryText(*entry, kCloudDataSourceFileName);
            taken.push_back(entryName);
            if (!clash && !isCloudFolderEntry(*entry) && lowered(entryName) == lowered(name)) {
                clash = entryName;
                clashID = cloudEntryText(*entry, kCloudDataSourceFileID);
            }
        }
    } else {
        taken = filesIn(foundation::documentsDirectory());
        clash = sameNameIgnoringCase(taken, ZUDCloudServicesManager::safeLocalName(name));
    }
    // Only the local status changes here; the switch below stores it in the record and asks.
    if (status == ZELTransferStatusReady && !settled_ && clash) status = ZELTransferStatusExists;
    if (status == ZELTransferStatusReady && !settled_ && refusedAsTaken_) {
        // Refused as taken, yet no file of that name is listed: a folder, or a file not listed.
        return failRecord(record, foundation::localizedString("An error occurred: Failed to upload files"),
                          ZELTransferStatusFailed);
    }
    switch (status) {
    case ZELTransferStatusExists:
        record->setStatus(status);
        clashID_ = clashID;
        return ask(Waiting::Clash, [self, record] {
            auto answer = [self, record](bool overwrite) {
                if (self->finished_ || self->records_[self->index_] != record) return;
                record->setStatus(overwrite ? ZELTransferStatusReplace : ZELTransferStatusKeepBoth);
                // Makes the next pass list the remote folder again before acting on the answer.
                // The documents folder is read afresh on each such pass anyway.
                self->listed_ = false;
                self->step();
            };
            // Without a host both files are kept, the answer that destroys nothing.
            if (self->host_.askClash) self->host_.askClash(*record, answer);
            else answer(false);
        });
    case ZELTransferStatusReplace:
    case ZELTransferStatusKeepBoth:
        if (!clash && status == ZELTransferStatusReplace) {
            // The file to replace is gone: fails rather than guessing.
            return failRecord(record, formatted("File \"%@\" could not be exported", record->fileName()),
                              ZELTransferStatusFailed);
        }
        if (!clash) {
            // The file it clashed with is gone: its own name is free now.
            clashName_.clear();
            clashID_.clear();
        } else if (status == ZELTransferStatusReplace) {
            // The existing spelling is the one written to: exporting "Report.pdf" over
            // "report.PDF" targets "report.PDF". The ID comes from the listing made after the
            // answer, not from the one that raised the question.
            clashName_ = *clash;
            if (service_) clashID_ = clashID;
        } else if (service_) {
            std::string free = freeName_ ? freeName_(name, taken) : defaultFreeName(name, taken);
            // The record's name is stored without its extension, because uploadName() adds it
            // back: "Report (1).pdf" is stored as "Report (1)" and uploaded as "Report (1).pdf".
            // clashName_ stays empty, which makes upload() create a file instead of replacing one.
            record->setFileName(endsWithPDF(free) ? free.substr(0, free.size() - 4) : free);
            clashName_.clear();
            clashID_.clear();
        } else {
            // The sharing folder's form: "Report(1).pdf", with no space.
            std::string stem = ZUDCloudServicesManager::safeLocalName(name);
            stem = stem.substr(0, stem.size() - 4);
            std::string candidate;
            // With "Report.pdf" and "Report(1).pdf" present, the result is "Report(2).pdf".
            for (int n = 1;; ++n) {
                candidate = stem + "(" + std::to_string(n) + ").pdf";
                if (!sameNameIgnoringCase(taken, candidate)) break;
            }
            clashName_ = candidate;  // written under this new name
        }
        // From here the name is decided. Without this flag, the next pass after a password would
        // find the same clash and ask about it again.
        settled_ = true;
        record->setStatus(ZELTransferStatusReady);
        [[fallthrough]];
    case ZELTransferStatusReady:
        break;
    default:
        return advance();
    }

    if (!service_) {
        std::string file = clashName_.empty() ? ZUDCloudServicesManager::safeLocalName(name) : clashName_;
        if (file.empty()) file = "Document.pdf";
        const std::string target = foundation::documentsDirectory() + "/" + file;
        // Writing the file is the whole job here, so the record is done as soon as the export
        // succeeds.
        return exportTo(record, target, false, [self, record](int status) {
            self->handleExportStatus(record, status, [self, record] {
                record->setStatus(ZELTransferStatusDone);
                self->advance();
            });
        });
    }
    std::string file = ZUDCloudServicesManager::safeLocalName(name);
    if (file.empty()) file = "Document.pdf";
    localPath_ = folder_ + "/" + file;
    // An earlier attempt at this record, stopped by a password or a refused name, may have left a
    // file at the same path.
    foundation::removeItemAtPath(localPath_);
    exportTo(record, localPath_, true, [self, record](int status) {
        self->handleExportStatus(record, status, [self, record] {
            if (self->option_ == ZELSharingOptionAnnotated && self->host_.title)
                self->host_.title(foundation::localizedString("Uploading..."));
            self->upload(record);
        });
    });
}

void ZELUploadRun::exportTo(const ZELFileDUPtr& record, const std::string& target, bool cloud,
                            std::function<void(int status)> done) {
    waiting_ = Waiting::Worker;
    auto self = shared_from_this();
    // Taken on the main thread for the progress reports: they can arrive after the run has moved
    // on, and must still count from the record they belong to.
    const std::size_t index = index_;
    ZELOperationQueue::queueNormalPriorityBlock([self, record, target, cloud, done, index] {
        // A cloud export still queued at a cancel is dropped, as nothing would upload it. One into
        // the documents folder goes on, and its result is recorded below even though the run has
        // finished.
        if (self->cancelled_ && cloud) return;
        auto progress = [self, index, cloud](const std::string&, float fraction) {
            auto report = [self, index, cloud, fraction] {
                if (self->cancelled_ || self->finished_ || !self->host_.progress) return;
                // For a cloud record the export fills the first 0.3 of its share and the upload
                // the remaining 0.7. Half an export of the record at index 2 reports 2.15; for the
                // documents folder it would be 2.5.
                const float f = std::clamp(fraction, 0.f, 1.f);
                self->host_.progress(static_cast<float>(index) + (cloud ? 0.3f * f : f));
            };
            // The exporter may report from either thread, but the host is called on the main one.
            if (foundation::isMainThread()) report();
            else onMain(report);
        };
        int status = ZELFileManagerExport::kNotWritten;
        std::string failure;
        const std::string pdf = record->fileID() + "/" + ZELEntityFile::kPDFFileName;
        if (self->option_ == ZELSharingOptionOriginal) {
            status = foundation::copyFilePrivately(pdf, target) ? ZELFileManagerExport::kWritten : ZELFileManagerExport::kNotWritten;
        } else {
            // A copy taken under the lock, as the main thread may change the password meanwhile;
            // it is wiped after the export. It is empty until the user has been asked, and an
            // answer of kLocked leads to that question.
            std::optional<std::string> password = self->password();
            status = self->option_ == ZELSharingOptionFlattened
                         ? ZELFileManagerExport::exportFlatenPDFFileWithID(*self->manager_, record->fileID(), target,
                                                                            password, progress, &failure,
                                                                            &self->cancelled_)
                         : ZELFileManagerExport::exportPDFFileWithID(*self->manager_, record->fileID(), target,
                                                                      password, progress, nullptr, &failure);
            if (password) std::fill(password->begin(), password->end(), '\0');
        }
        onMain([self, record, done, status, failure] {
            // A document written into the sharing folder after a cancel still counts as written.
            if (self->finished_) {
                if (!self->service_ && status == ZELFileManagerExport::kWritten) record->setStatus(ZELTransferStatusDone);
                return;
            }
            // Stored just before done(), so that handleExportStatus() adds the reason of this
            // attempt and not of an earlier one.
            self->exportFailure_ = failure;
            done(status);
        });
    });
}

// Decides what follows an export: the next stage, the password question, or an alert that ends the
// record. exportFailure_ must already hold this attempt's reason.
void ZELUploadRun::handleExportStatus(const ZELFileDUPtr& record, int status, std::function<void()> written) {
    auto self = shared_from_this();
    switch (status) {
    case ZELFileManagerExport::kWritten:
        return written();
    case ZELFileManagerExport::kLocked:
        return ask(Waiting::Password, [self, record] {
            auto answer = [self, record](std::optional<std::string> password) {
                if (self->finished_ || self->records_[self->index_] != record) return;
                if (!password) {
                    record->setStatus(ZELTransferStatusSkipped);
                    return self->step();
                }
                {
                    std::lock_guard lock(self->passwordMutex_);
                    self->password_ = std::move(*password);
                }
                // The record is still ready, so step() exports it again with the new password. If
                // that is refused with kLocked too, the question comes back.
                self->step();
            };
            if (self->host_.askPassword) self->host_.askPassword(*record, answer);
            else answer(std::nullopt);
        });
    // Ends as skipped rather than failed, so the record keeps its selection, yet it is still named
    // among those left out.
    case ZELFileManagerExport::kPrintingDenied:
        return failRecord(record, formatted("File \"%@\" is not allowed to flatten", record->fileName()),
                          ZELTransferStatusSkipped);
    default:
        // No item, a package that would not open, or nothing written: never "Uploaded".
        std::string message = formatted("File \"%@\" could not be exported", record->fileName());
        if (!exportFailure_.empty()) message += "\n" + exportFailure_;
        return failRecord(record, message, ZELTransferStatusFailed);
    }
}

void ZELUploadRun::upload(const ZELFileDUPtr& record) {
    // In cloud mode step() fills clashName_ just for a replacement, so a name here means
    // overwrite. Otherwise the name is read from the record again, since keeping both files may
    // have renamed it after the local copy's name was chosen.
    const bool overwrite = !clashName_.empty();
    remoteName_ = overwrite ? clashName_ : uploadName(record->fileName());
    waiting_ = Waiting::Upload;
    // The old file is replaced by the service in one step: a failed upload leaves it there.
    if (overwrite) service_->replaceFile(remoteName_, localPath_, remoteFolder_, clashID_);
    else service_->uploadFile(remoteName_, localPath_, remoteFolder_);
    // The exported copy is ready, so the password has served its purpose. The next record starts
    // without one, as does a second export after a refused name.
    forgetPassword();
}

// As in the other upload callbacks, the local path identifies the transfer: a call for another
// file, or outside the upload stage, is ignored.
void ZELUploadRun::uploadBegan(const std::string& localPath) {
    if (finished_ || waiting_ != Waiting::Upload || localPath != localPath_) return;
    if (host_.uploadStarted) host_.uploadStarted();
}

void ZELUploadRun::uploadProgress(const std::string& localPath, float size, float uploaded) {
    if (finished_ || waiting_ != Waiting::Upload || localPath != localPath_) return;
    // With a size of zero, the uploaded value itself is taken as the fraction. At index 2, 50 of
    // 100 gives 2 + 0.3 + 0.35 = 2.65.
    double fraction = size != 0 ? double(uploaded) / double(size) : double(uploaded);
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (host_.progress) host_.progress(static_cast<float>(double(index_) + 0.3 + 0.7 * fraction));
}

void ZELUploadRun::uploadEnded(const std::string& localPath) {
    if (finished_ || waiting_ != Waiting::Upload || localPath != localPath_) return;
    foundation::removeItemAtPath(localPath_);
    records_[index_]->setStatus(ZELTransferStatusDone);
    advance();
}

void ZELUploadRun::uploadFailed(const std::string& localPath, const ZUDCloudError* error) {
    if (finished_ || waiting_ != Waiting::Upload || localPath != localPath_) return;
    foundation::removeItemAtPath(localPath_);
    // Allowed once per record: refusedAsTaken_ stays set until advance(), so a second refusal
    // falls through to the failure below. In between, step() lists the folder again and either
    // asks about the clash it now finds or fails the record.
    if (error && error->code == kZUDCloudErrorNameTaken && !refusedAsTaken_) {
        // Taken since the listing: listed again, and asked about.
        refusedAsTaken_ = true;
        settled_ = false;
        listed_ = false;
        clashID_.clear();
        clashName_.clear();
        records_[index_]->setStatus(ZELTransferStatusReady);
        return step();
    }
    failRecord(records_[index_], foundation::localizedString("An error occurred: Failed to upload files"),
               ZELTransferStatusFailed);
}

// Setting listed_ lets the next step() pass the listing stage and compare names against this
// listing.
void ZELUploadRun::listingEnded() {
    if (finished_ || waiting_ != Waiting::Listing || !service_) return;
    listing_ = service_->dataList();
    listed_ = true;
    step();
}

// Without a listing a clash could go unnoticed, so the record fails instead of being uploaded
// unchecked.
void ZELUploadRun::listingFailed() {
    if (finished_ || waiting_ != Waiting::Listing) return;
    failRecord(records_[index_], foundation::localizedString("An error occurred: Failed to load files"),
               ZELTransferStatusFailed);
}

// Reached from step() at the end and from cancel(). finished_ is set before anything else, so a
// second call returns at once and late answers are ignored.
void ZELUploadRun::complete() {
    if (finished_) return;
    finished_ = true;
    waiting_ = Waiting::Nothing;
    forgetPassword();
    if (!folder_.empty()) foundation::removeItemAtPath(folder_);
    const std::string libraryTmp = foundation::libraryDirectory() + "/tmp";
    if (foundation::isDirectoryAtPath(libraryTmp)) foundation::removeItemAtPath(libraryTmp);
    // The callbacks are moved out and the member emptied before they are called, so whatever they
    // trigger finds no host left in the run to tell a second time.
    auto host = std::move(host_);
    host_ = {};
    std::vector<std::string> leftOut;
    for (const auto& record : records_)
        if (record->status() == ZELTransferStatusSkipped || record->status() == ZELTransferStatusFailed)
            leftOut.push_back(record->fileName());
    // The records left out are told before finished, and not at all after a cancel.
    if (!cancelled_ && !leftOut.empty() && host.leftOut) host.leftOut(leftOut);
    if (host.finished) host.finished(cancelled_);
}
