#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
// and text blocks come from renderer documents of their own on the same bytes (opened on first
// need, unlocked with the viewer's password), so a selection never waits behind a tile render.
// Each caller borrows a text document no other thread holds, opening another when all are
// busy, so text of several pages can be read at once (a search walks pages in parallel). A tile
// drawn under a DrawingBound without a time (one that may take minutes) borrows one the same way,
// so the viewer's document stays free for every other page.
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
    void setDisplayName(const std::string& name) override;
    int pageCount() override;

    // (0, 0, 612, 792) for a page the renderer does not know.
    graphics::Rect pageMediaBox(int page) override;
    int pageRotate(int page) override;
    // An image at the main screen's scale; null when the page cannot be drawn.
    std::shared_ptr<graphics::Image> newTileImageWithPageNo(int page, graphics::Rect tileRect, float zoom,
                                                            int rotate) override;
    std::shared_ptr<graphics::Image> newTileImageOnCanvas(int page, graphics::Rect tileRect, float zoom, int rotate,
                                                          int canvasWidth, int canvasHeight) override;
    std::string extractTextFromPage(int page, const std::string& lineSeparator,
                                    std::vector<graphics::Rect>* coorOut, bool* cutShort = nullptr) override;
    graphics::Rect textBlockAtPoint(graphics::Point point, int page) override;
    // Keeps one idle text document; the others are closed on pool threads, one each.
    void releaseSpareTextReaders() override;

    using ZELPDFEngine::isValidPDFFile;

private:
    // A text or long-drawing document held by one caller until it goes out of scope.
    class DocumentLease;

    std::unique_ptr<pdfrenderer::Document> viewerDocument_;
    std::shared_ptr<const pdfrenderer::FileBytes> bytes_;
    std::mutex textMutex_;  // guards idleTextDocuments_, textGeneration_ and password_
    std::vector<std::unique_ptr<pdfrenderer::Document>> idleTextDocuments_;
    // Raised by reloadDocument: a document lent out before comes back with its caches cleared.
    uint64_t textGeneration_ = 0;
    std::string password_;  // the one the viewer's document was unlocked with, in memory only
};
