#include "cloud/export/ZELExportRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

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
#include "store/export/ZELFileManagerExport.h"
#include "store/library/ZELFileManager.h"

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& lastRunFolder() {
    static std::string folder;
    return folder;
}

void removeLastRunFolder() {
    std::lock_guard lock(folderMutex());
    if (!lastRunFolder().empty()) foundation::removeItemAtPath(lastRunFolder());
    lastRunFolder().clear();
}

std::string formatted(const char* key, const std::string& name) {
    std::string text = foundation::localizedString(key);
    std::size_t at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

bool endsWithPDF(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".pdf";
}

void onMain(std::function<void()> block) { foundation::RunLoop::main().post(std::move(block)); }

}  // namespace

std::shared_ptr<ZELExportRun> ZELExportRun::make(std::shared_ptr<ZELFileManager> manager,
                                                 const std::vector<ZELEntityFilePtr>& items, int sharingOption,
                                                 Host host, std::string password) {
    std::shared_ptr<ZELExportRun> run(new ZELExportRun());
    run->manager_ = std::move(manager);
    run->option_ = sharingOption;
    run->host_ = std::move(host);
    run->password_ = std::move(password);
    for (const auto& item : items) {
        if (!item) continue;
        auto record = std::make_shared<ZELFileDU>();
        record->setFilePath(item->path());
        record->setFileName(item->fileName());
        record->setFileID(item->path());
        record->setStatus(ZELTransferStatusNew);
        run->records_.push_back(record);
    }
    return run;
}

std::string ZELExportRun::exportingFolder() { return foundation::temporaryDirectory() + "/ExportingTmp"; }

std::string ZELExportRun::targetPathFor(const std::string& folder, const std::string& displayName) {
    std::string name = ZUDCloudServicesManager::safeLocalName(displayName);
    if (name.empty()) name = "Document";
    std::string stem = name;
    if (endsWithPDF(name)) stem = name.substr(0, name.size() - 4);
    std::string extension = endsWithPDF(name) ? name.substr(name.size() - 4) : ".pdf";
    std::string path = folder + "/" + stem + extension;
    for (int n = 1; foundation::fileExistsAtPath(path); ++n)
        path = folder + "/" + stem + " (" + std::to_string(n) + ")" + extension;
    return path;
}

bool ZELExportRun::start() {
    if (records_.empty()) return false;
    removeLastRunFolder();
    std::string base = exportingFolder();
    foundation::createDirectoryAtPath(base);
    chmod(base.c_str(), 0700);
    std::string pattern = base + "/run-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    folder_ = pattern;
    {
        std::lock_guard lock(folderMutex());
        lastRunFolder() = folder_;
        static std::once_flag once;
        std::call_once(once, [] { std::atexit(removeLastRunFolder); });
    }
    index_ = 0;
    step();
    return true;
}

void ZELExportRun::detachHost() {
    cancelled_ = true;
    host_ = {};
}

std::string ZELExportRun::password() const {
    std::lock_guard lock(passwordMutex_);
    return password_;
}

void ZELExportRun::forgetPassword() {
    std::lock_guard lock(passwordMutex_);
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
}

void ZELExportRun::step() {
    if (host_.progress) host_.progress(static_cast<float>(index_));
    if (index_ >= records_.size() || cancelled_) {
        complete();
        return;
    }
    auto self = shared_from_this();
    ZELOperationQueue::queueNormalPriorityBlock([self] { self->work(); });
}

void ZELExportRun::advance() {
    ++index_;
    step();
}

void ZELExportRun::complete() {
    if (finished_) return;
    finished_ = true;
    if (host_.finished) host_.finished(written_, cancelled_);
}

void ZELExportRun::writtenTo(const ZELFileDUPtr& record, const std::string& path) {
    record->setFilePath(path);
    written_.push_back(record);
    advance();
}

void ZELExportRun::failed(const std::string& message) {
    advance();
    if (host_.alert) host_.alert(message);
}

std::string ZELExportRun::restrictionText(int option, bool encrypted) {
    std::string text = foundation::localizedString("PDF is encrypted. Exporting file may be unsuccessful.\n");
    if (option == ZELSharingOptionFlattened && encrypted)
        text += foundation::localizedString(kFlattenedCopyUnprotected);
    return text + foundation::localizedString("Do you want to continue exporting this file?");
}

void ZELExportRun::work() {
    auto self = shared_from_this();
    if (cancelled_) {
        onMain([self] { self->complete(); });
        return;
    }
    ZELFileDUPtr record = records_[index_];
    const std::string pdfPath = record->fileID() + "/" + ZELEntityFile::kPDFFileName;

    if (record->status() == ZELTransferStatusNew) {
        if (option_ != ZELSharingOptionOriginal) {
            auto document = pdfrenderer::Document::open(pdfPath);
            const bool encrypted = document->isEncrypted();
            bool restricted =
                encrypted || (document->isValid() && (!document->permitsPrinting() || !document->permitsCopying()));
            if (restricted) {
                onMain([self, record, text = restrictionText(option_, encrypted)] {
                    auto answer = [self, record](bool proceed) {
                        if (proceed) {
                            record->setStatus(ZELTransferStatusReady);
                            self->step();
                        } else {
                            record->setStatus(ZELTransferStatusNew);
                            self->advance();
                        }
                    };
                    if (self->host_.confirmRestricted) self->host_.confirmRestricted(*record, text, answer);
                    else answer(false);
                });
                return;
            }
        }
        record->setStatus(ZELTransferStatusReady);
    }

    const std::string target = targetPathFor(folder_, record->fileName());
    if (option_ == ZELSharingOptionOriginal) {
        bool copied = foundation::copyFilePrivately(pdfPath, target);
        onMain([self, record, target, copied] {
            if (copied) self->writtenTo(record, target);
            else self->failed(formatted("File \"%@\" could not be exported", record->fileName()));
        });
        return;
    }

    std::size_t index = index_;
    auto progress = [self, index](const std::string&, float fraction) {
        auto report = [self, index, fraction] {
            if (!self->cancelled_ && !self->finished_ && self->host_.progress)
                self->host_.progress(static_cast<float>(index) + std::clamp(fraction, 0.f, 1.f));
        };
        if (foundation::isMainThread()) report();
        else onMain(report);
    };
    const std::optional<std::string> password = self->password();
    std::string failure;
    const int status =
        option_ == ZELSharingOptionFlattened
            ? ZELFileManagerExport::exportFlatenPDFFileWithID(*manager_, record->fileID(), target, password, progress,
                                                              &failure, &cancelled_)
            : ZELFileManagerExport::exportPDFFileWithID(*manager_, record->fileID(), target, password, progress,
                                                        nullptr, &failure);
    onMain([self, record, target, status, failure] {
        switch (status) {
        case ZELFileManagerExport::kWritten:
            self->writtenTo(record, target);
            break;
        case ZELFileManagerExport::kLocked: {
            auto answer = [self](std::optional<std::string> password) {
                if (password) {
                    {
                        std::lock_guard lock(self->passwordMutex_);
                        self->password_ = std::move(*password);
                    }
                    self->step();
                } else {
                    self->advance();
                }
            };
            if (self->host_.askPassword) self->host_.askPassword(*record, answer);
            else answer(std::nullopt);
            break;
        }
        case ZELFileManagerExport::kPrintingDenied:
            self->failed(formatted("File \"%@\" is not allowed to flatten", record->fileName()));
            break;
        default: {
            std::string message = formatted("File \"%@\" could not be exported", record->fileName());
            if (!failure.empty()) message += "\n" + failure;
            self->failed(message);
        }
        }
    });
}
