#include "PDFEngines/ZELPDFEngineManager.h"

#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFHybridEngine.h"

// Every open document uses the hybrid engine: pages and text from the renderer, objects from poppler.
std::unique_ptr<ZELPDFEngine> ZELPDFEngineManager::newEngineWithPath(const std::string& path) {
    return std::make_unique<ZELPDFHybridEngine>(path);
}

std::shared_ptr<ZELPDFEngine> ZELPDFEngineManager::engineWithPath(const std::string& path) {
    return newEngineWithPath(path);
}

std::unique_ptr<ZELDisplayEngine> ZELPDFEngineManager::newDisplayEngineWithPath(const std::string& path) {
    return std::make_unique<ZELDisplayEngine>(path);
}
