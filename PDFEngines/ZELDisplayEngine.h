#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "PDFEngines/ZELPDFEngine.h"

namespace pdfrenderer {
class Document;
class FileBytes;
}

// The engine over the PDF page renderer: validity, lock state, pages, boxes and
// rotations, tiles, text with glyph rectangles and text blocks. Object-level
// operations keep the base's empty answers.
//
// Threading: the renderer document is thread-safe, so tiles and text may be asked from
// the operation queue while the main thread asks boxes; reloadDocument takes the lock. Text
// and text blocks come from a renderer document of its own on the same bytes (opened on first
// need, unlocked with the viewer's password), so a selection never waits behind a tile render.
class ZELDisplayEngine : public ZELPDFEngine {
public:
    explicit ZELDisplayEngine(std::string path);
    // Over bytes already read from the file; null reads them.
    ZELDisplayEngine(std::string path, std::shared_ptr<const pdfrenderer::FileBytes> bytes);
    ~ZELDisplayEngine() override;

    pdfrenderer::Document& viewerDocument() const { return *viewerDocument_; }

    bool isValidPDFFile() override;
    bool isLocked() override;
    bool tryToUnlockWithPassword(const std::string& password) override;
    void reloadDocument() override;
    int pageCount() override;

    // (0, 0, 612, 792) for a page the renderer does not know.
    graphics::Rect pageMediaBox(int page) override;
    int pageRotate(int page) override;
    // An image at the main screen's scale; null when the page cannot be drawn.
    std::shared_ptr<graphics::Image> newTileImageWithPageNo(int page, graphics::Rect tileRect, float zoom,
                                                            int rotate) override;
    std::string extractTextFromPage(int page, const std::string& lineSeparator,
                                    std::vector<graphics::Rect>* coorOut) override;
    graphics::Rect textBlockAtPoint(graphics::Point point, int page) override;

    using ZELPDFEngine::isValidPDFFile;

private:
    // With textMutex_ held: the text document, opened and unlocked as the viewer's is.
    pdfrenderer::Document& textDocument();

    std::unique_ptr<pdfrenderer::Document> viewerDocument_;
    std::shared_ptr<const pdfrenderer::FileBytes> bytes_;
    std::mutex textMutex_;
    std::unique_ptr<pdfrenderer::Document> textDocument_;
    std::string password_;  // the one the viewer's document was unlocked with, in memory only
};
