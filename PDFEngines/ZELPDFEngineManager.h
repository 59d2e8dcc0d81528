#pragma once
#include <memory>
#include <string>

class ZELPDFEngine;
class ZELDisplayEngine;

// Makes the engines for PDF files.
class ZELPDFEngineManager {
public:
    // The engine for an open document, owned by the caller.
    static std::unique_ptr<ZELPDFEngine> newEngineWithPath(const std::string& path);
    // The same, for callers that share it.
    static std::shared_ptr<ZELPDFEngine> engineWithPath(const std::string& path);
    static std::unique_ptr<ZELDisplayEngine> newDisplayEngineWithPath(const std::string& path);
};
