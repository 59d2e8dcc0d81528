/*
 * Makes engines from a path: a hybrid engine for a document, a bare display engine for
 * newDisplayEngineWithPath. The overload that takes a second engine can spare a read of the file
 * by sharing that engine's bytes.
 */
#include "PDFEngines/ZELPDFEngineManager.h"

#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "components/pdfrenderer/FileBytes.h"

#include <filesystem>

// Every open document uses the hybrid engine: pages and text from the renderer, objects from poppler.
std::unique_ptr<ZELPDFEngine> ZELPDFEngineManager::newEngineWithPath(const std::string& path) {
    return std::make_unique<ZELPDFHybridEngine>(path);
}

std::shared_ptr<ZELPDFEngine> ZELPDFEngineManager::engineWithPath(const std::string& path) {
    return newEngineWithPath(path);
}

std::shared_ptr<ZELPDFEngine> ZELPDFEngineManager::engineWithPath(const std::string& path,
                                                                 const ZELPDFEngine* openOnSameFile) {
    const auto* hybrid = dynamic_cast<const ZELPDFHybridEngine*>(openOnSameFile);
    auto bytes = hybrid && hybrid->filePath() == path ? hybrid->fileBytes() : nullptr;
    std::error_code error;
    // On failure file_size returns the largest uintmax_t, which differs from the size held, so a
    // file that is gone also drops the shared bytes.
    if (bytes && std::filesystem::file_size(path, error) != bytes->size()) bytes = nullptr;
    return std::make_shared<ZELPDFHybridEngine>(path, std::move(bytes));
}

std::unique_ptr<ZELDisplayEngine> ZELPDFEngineManager::newDisplayEngineWithPath(const std::string& path) {
    return std::make_unique<ZELDisplayEngine>(path);
}
