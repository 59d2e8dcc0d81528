// Renderer documents opened with a password.
#include "PDFEngines/ZELPDFBridge.h"
#include "components/pdfrenderer/Document.h"

std::unique_ptr<pdfrenderer::Document> OpenCGPDFDocumentWithPassword(const std::string& path,
                                                                      const std::optional<std::string>& password) {
    auto document = pdfrenderer::Document::open(path);
    if (!document->isValid()) return nullptr;
    if (!document->isLocked()) return document;
    // The empty password is tried first, so a file that opens without one never uses the caller's.
    // Neither result is kept here; isLocked() below decides. At most 125 bytes are passed on.
    if (!document->unlockWithPassword("") && password && !password->empty())
        document->unlockWithPassword(password->substr(0, 125));
    if (document->isLocked()) return nullptr;
    return document;
}
