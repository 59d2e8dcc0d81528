#include "store/export/ZELFileManagerExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "PDFEngines/ZELPDFDocument.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"

namespace ZELFileManagerExport {

namespace {

void close(const std::shared_ptr<ZELManagedDocument>& document) {
    document->closePDFFile();
    document->synchronousClose();
}

// A fresh name beside `path`, reserved by creating the file; empty when the folder takes no file.
std::string reserveTemporaryBeside(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return {};
    ::fchmod(fd, 0644);
    ::close(fd);
    return temp;
}

}  // namespace

int exportPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                        const std::optional<std::string>& password, const Progress& progress,
                        std::shared_ptr<ZELManagedDocument>* outDocument) {
    auto item = manager.fileWithPath(itemPath);
    if (!item || item->isDirectory()) return kNoItem;
    auto document = manager.newDocumentForReading(item->path());
    if (!document->synchronousOpen()) {
        close(document);
        return kNotOpened;
    }
    std::optional<icloud::Error> error;
    document->downloadPDFFile(&error);
    auto pdf = error ? nullptr : document->openPDFFile();
    if (!pdf) {
        close(document);
        return kNotOpened;
    }
    if (pdf->isLocked() && (!password || password->empty() || !pdf->tryUnlockWithPassword(*password))) {
        close(document);
        return kLocked;
    }

    const bool usesBookmark =
        foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELOutlineExportOption);
    ZELPDFDocument::ExportProgress report;
    if (progress)
        report = [progress, toPath](const std::string&, float fraction) {
            foundation::DispatchQueue::mainQueue()->async([progress, toPath, fraction] { progress(toPath, fraction); });
        };
    const std::string temporary = reserveTemporaryBeside(toPath);
    const bool written = !temporary.empty() && pdf->saveAs(temporary, usesBookmark, report) &&
                         std::rename(temporary.c_str(), toPath.c_str()) == 0;
    if (!written) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        close(document);
        return kNotWritten;
    }
    if (outDocument)
        *outDocument = document;
    else
        close(document);
    return kWritten;
}

}  // namespace ZELFileManagerExport
