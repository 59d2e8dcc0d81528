#include "PDFEngines/ZELPDFEngineManager.h"

#include "PDFEngines/ZELDisplayEngine.h"

// The display engine serves documents until the engine with object access exists.
std::unique_ptr<ZELPDFEngine> ZELPDFEngineManager::newEngineWithPath(const std::string& path) {
    return std::make_unique<ZELDisplayEngine>(path);
}

std::shared_ptr<ZELPDFEngine> ZELPDFEngineManager::engineWithPath(const std::string& path) {
    return newEngineWithPath(path);
}

std::unique_ptr<ZELDisplayEngine> ZELPDFEngineManager::newDisplayEngineWithPath(const std::string& path) {
    return std::make_unique<ZELDisplayEngine>(path);
}
