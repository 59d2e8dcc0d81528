#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFWritingEngine.h"

class PDFDoc;
class Object;
class ZELDisplayEngine;
namespace pdfrenderer {
class FileBytes;
}

// The engine behind every open PDF. Page appearance (validity, lock state, pages, boxes,
// tiles, text) goes to a display engine; PDF objects (annotations, catalog, form, outline,
// destinations, streams, stamp pictures) come from a poppler document over the bytes the
// display engine read, opened at the first object-level call and kept until the engine goes or
// the next unlock attempt; its structures are guarded before poppler walks them
// (StructureGuard.h). Unlocking, the cross-reference count and the page walk use the display
// engine's document, already open, so no copy of the file is parsed for them.
//
// Threading: every poppler call is made under locker(), so object operations may come from
// several threads; the display engine synchronises itself. Files the engine writes (streams,
// sounds, stamp pictures) lie in the application's private tmp folder and are deleted with
// the engine.
class ZELPDFHybridEngine : public ZELPDFWritingEngine {
public:
    explicit ZELPDFHybridEngine(std::string path);
    // Over bytes already read from the file (another engine's), so that they are not read again.
    ZELPDFHybridEngine(std::string path, std::shared_ptr<const pdfrenderer::FileBytes> bytes);
    // The file's bytes as read at opening; null when unreadable.
    std::shared_ptr<const pdfrenderer::FileBytes> fileBytes() const;
    ~ZELPDFHybridEngine() override;

    // poppler's global parameters, set once for the life of the process.
    static void setupGlobalParams();

    bool tryToUnlockWithPassword(const std::string& password) override;
    // Opens the poppler document when none is held (a failed one is kept until the next unlock).
    void beginAccessPopplerDocument();
    void endAccessPopplerDocument();
    // Cross-reference entries of the file at the last successful unlock; 0 before.
    int documentXRefEntryLength() override;

    bool isValidPDFFile() override;
    bool isLocked() override;
    void reloadDocument() override;
    void setDisplayName(const std::string& name) override;
    int pageCount() override;
    graphics::Rect pageMediaBox(int page) override;
    int pageRotate(int page) override;
    std::shared_ptr<graphics::Image> newTileImageWithPageNo(int page, graphics::Rect tileRect, float zoom,
                                                            int rotate) override;
    std::shared_ptr<graphics::Image> newTileImageOnCanvas(int page, graphics::Rect tileRect, float zoom, int rotate,
                                                          int canvasWidth, int canvasHeight) override;
    std::string extractTextFromPage(int page, const std::string& lineSeparator,
                                    std::vector<graphics::Rect>* coorOut, bool* cutShort = nullptr) override;
    graphics::Rect textBlockAtPoint(graphics::Point point, int page) override;
    void releaseSpareTextReaders() override;

    // Pages the object library cannot find get (0, 0, 612, 792), rotation 0, number 0 and a UUID id.
    void iterateAllPageWithBlock(const PageBlock& block) override;
    // Each annotation poppler accepts from the page's /Annots, converted with references
    // resolved, id "OBJ-<number>". An annotation written directly in /Annots has number and
    // generation -1 and the id "ANNOT-<page object number>-<k>" for the k-th such annotation
    // of the page.
    std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(int page) override;
    std::shared_ptr<foundation::Dictionary> getCatalog() override;
    foundation::ObjectPtr fetchObjectWithNum(int num, int gen, bool recursion) override;
    using ZELPDFEngine::fetchObjectWithNum;
    std::shared_ptr<ZELIndirectObject> lookupPageRef(int page) override;
    std::shared_ptr<ZELLinkDest> lookupDestName(const std::string& name) override;
    // /AcroForm with /Fields and the streams of an /XFA array read in.
    std::shared_ptr<foundation::Dictionary> getAcroFormDict() override;
    std::shared_ptr<ZELOutline> loadOutline() override;
    // nullptr when the object is not a stream.
    std::shared_ptr<ZELStreamObject> loadStreamDataWithNum(int num, int gen) override;
    std::shared_ptr<ZELStreamObject> extractStreamDataWithNum(int num, int gen) override;
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const std::shared_ptr<ZELIndirectObject>& annot,
                                                                          int page, float zoom) override;
    bool renderFileAppearance(const std::shared_ptr<ZELIndirectObject>& annotation, int page,
                              graphics::Context& context) override;
    std::optional<ZELFileBoxStyle> fileBoxStyle(const std::shared_ptr<ZELIndirectObject>& annotation) override;
    bool fileAppearanceBlends(const std::shared_ptr<ZELIndirectObject>& annotation) override;
    bool isAnnotationAppearance(int num) override;

    // Follows indirect objects, arrays and dictionaries (not /Parent or /P) down to widgets.
    void fetchRecursionUntilFoundWidget(const foundation::ObjectPtr& value);
    // Copies `object` to `out` when it is an image dictionary.
    static void findImgObjectInAppearanceStream(const Object& object, Object* out);

    ZELDisplayEngine& displayEngine() const { return *displayEngine_; }

    // --- writing (ZELPDFHybridEngineWriting.cpp; the steps are ZELPDFWritingEngine's) ---
    // A form stream of what the block draws in page space, `rect`'s corner at its origin.
    std::shared_ptr<ZELStreamObject> createAppearanceStreamForRect(graphics::Rect rect,
                                                                   const DrawingBlock& block) override;

protected:
    PDFDoc* writingDocument() override;
    // generateAPBlock draws every annotation but a stamp that has an appearance of its own and a
    // changed free text, square or circle that keeps the file's.
    void prepareNewAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) override;
    bool prepareChangedAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) override;

private:
    // The open poppler document, opening it when needed; nullptr when it failed. Call under locker().
    PDFDoc* document();
    // The page and the place in its /Annots of the first annotation of the file whose normal
    // appearance is the stream object `num`; nullopt when none. Call under locker().
    std::optional<std::pair<int, int>> appearanceOwner(int num);
    std::unique_ptr<PDFDoc> openDocument();

    std::unique_ptr<ZELDisplayEngine> displayEngine_;
    std::unique_ptr<PDFDoc> popplerDocument_;
    std::string password_;
    int xrefLength_ = 0;
    std::vector<std::string> madeFiles_;
    // appearanceOwner's answers: each annotation's normal appearance stream, read once.
    std::optional<std::map<int, std::pair<int, int>>> appearanceOwners_;
};
