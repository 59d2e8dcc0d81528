#pragma once
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFWritingEngine.h"

class PDFDoc;
class Object;
namespace pdfrenderer {
class Document;
class FileBytes;
}  // namespace pdfrenderer

// An engine without the display engine: a poppler core document, opened at creation and at
// every unlock attempt, answers objects, annotations, the outline, the form and the page text
// (poppler's text output, one rectangle per UTF-16 unit); a page-renderer document opened with
// the same password answers page count, boxes, rotations and tiles (page content without
// annotations). Its object reads are the hybrid engine's, except that an /AcroForm written
// directly in the catalog is not read. It writes with the hybrid engine's core writer, without
// appearances drawn (createAppearanceStreamForRect answers null; generateAPBlock is never
// called). Nothing in the application makes one; the engine manager always makes the hybrid
// engine.
//
// Threading: every poppler core call is made under locker(), which also guards the box cache;
// the renderer document synchronises itself.
class ZELXPDFEngine : public ZELPDFWritingEngine {
public:
    explicit ZELXPDFEngine(std::string path);
    ~ZELXPDFEngine() override;

    // The hybrid engine's process-wide parameters.
    static void setupGlobalParams();

    // True when the core document opened or failed only for want of a password.
    bool isValidPDFFile() override;
    using ZELPDFEngine::isValidPDFFile;
    bool isLocked() override;
    // Replaces both documents (dropping what was not written); the box cache and the
    // cross-reference count are made at the first success and kept.
    bool tryToUnlockWithPassword(const std::string& password) override;
    // Opens again with the last password tried.
    void reloadDocument() override;
    int documentXRefEntryLength() override;

    int pageCount() override;
    // The page's crop box within its media box (the media box when the crop box is empty),
    // cached per page; zero outside the pages or while locked.
    graphics::Rect pageMediaBox(int page) override;
    // 0 where pageMediaBox is empty.
    int pageRotate(int page) override;
    // An image at the main screen's scale covering `tileRect` at `zoom`; null when the page
    // cannot be drawn.
    std::shared_ptr<graphics::Image> newTileImageWithPageNo(int page, graphics::Rect tileRect, float zoom,
                                                            int rotate) override;
    // The core document's text in reading order: words joined by " " where poppler sees a
    // space, `lineSeparator` after every line.
    std::string extractTextFromPage(int page, const std::string& lineSeparator,
                                    std::vector<graphics::Rect>* coorOut, bool* cutShort = nullptr) override;

    std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(int page) override;
    std::shared_ptr<foundation::Dictionary> getCatalog() override;
    foundation::ObjectPtr fetchObjectWithNum(int num, int gen, bool recursion) override;
    using ZELPDFEngine::fetchObjectWithNum;
    std::shared_ptr<ZELIndirectObject> lookupPageRef(int page) override;
    std::shared_ptr<ZELLinkDest> lookupDestName(const std::string& name) override;
    // Only an /AcroForm that is a reference is read.
    std::shared_ptr<foundation::Dictionary> getAcroFormDict() override;
    std::shared_ptr<ZELOutline> loadOutline() override;
    std::shared_ptr<ZELStreamObject> loadStreamDataWithNum(int num, int gen) override;
    std::shared_ptr<ZELStreamObject> extractStreamDataWithNum(int num, int gen) override;
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const std::shared_ptr<ZELIndirectObject>& annot,
                                                                          int page, float zoom) override;
    void fetchRecursionUntilFoundWidget(const foundation::ObjectPtr& value);

    // --- writing (ZELXPDFEngineWriting.cpp; the steps are ZELPDFWritingEngine's) ---
    // As the hybrid engine's, with these differences: a stamp with an /Image entry is added with
    // a form showing that image as its appearance; a changed free text loses its /AP; widgets
    // are written like any other object of the form; an outline destination of kind Fit gets
    // no /Fit name; a new stream is not given its number (only the relation mapping is).
    // Changes not written are dropped at the next unlock attempt.
protected:
    // A stamp with an /Image entry gets a form of that image as its appearance.
    void prepareNewAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) override;
    // True for a free text.
    bool prepareChangedAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) override;
    PDFDoc* writingDocument() override;

private:
    // Under locker().
    void open(const std::string& password);

    std::unique_ptr<PDFDoc> document_;
    std::shared_ptr<pdfrenderer::Document> documentRef_;  // kept by a tile in progress
    std::string password_;
    int xrefLength_ = 0;
    bool cachesMade_ = false;
    std::vector<graphics::Rect> mediaBoxs_;
    std::vector<int> rotates_;
    std::vector<std::string> madeFiles_;
};
