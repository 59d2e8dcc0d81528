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
    // A new engine for the file another engine has open; it parses the bytes that engine read
    // when the file still has their size, else reads the file.
    static std::shared_ptr<ZELPDFEngine> engineWithPath(const std::string& path, const ZELPDFEngine* openOnSameFile);
    static std::unique_ptr<ZELDisplayEngine> newDisplayEngineWithPath(const std::string& path);
};
