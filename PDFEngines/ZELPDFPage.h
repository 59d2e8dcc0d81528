#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PDFEngines/ZELTextSelection.h"
#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dictionary.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class ZELPDFDocument;
class ZELDatabaseAccessor;
class ZELPDFAnnotation;
class ZELPDFEngine;
class ZELPDFFormWidgetProtocol;
class ZELStreamObject;
class ZELIndirectObject;
class ZELTileImage;

// One position of a document's page list: where the page comes from (its page number in the
// file, or -1 for an inserted page), its id, box and rotation. Made only by the document;
// cheap and short-lived: callers make a new one whenever they need it.
//
// Page space is the page's PDF user space (y up); view space has its origin at the top left
// corner of the page as displayed (after its rotation), y down, zoom units per point.
//
// Annotations: the document's database holds the working copy. The first cached load of a page
// of the file copies the file's annotations into rows; later loads read the rows. Every add,
// change and removal is written and saved at once.
//
// Threading: made, edited and hit-tested on the main thread; tiles may be rendered on the
// operation queue. The annotation lists are read and changed under the page's lock, and a tile
// draws copies of the annotations taken under it. The first load (database reads and writes, the
// engine's annotations) and the first build of the form widgets run without that lock, which is
// held only to put their results in place: a worker loading a page never keeps the main thread
// from the page's lock. Whoever must not wait for a load asks isAnnotationsLoaded() and
// builtPageWidget() first.
class ZELPDFPage : public ZELPDFAnnotationPage, public std::enable_shared_from_this<ZELPDFPage> {
public:
    // Reads the position's row; the box and rotation come from the engine for a page of the
    // file and from the row otherwise.
    ZELPDFPage(const std::shared_ptr<ZELPDFDocument>& document, int pageNo, int pageNoInFile);
    ZELPDFPage(const ZELPDFPage&) = delete;
    ZELPDFPage& operator=(const ZELPDFPage&) = delete;
    ~ZELPDFPage() override;

    // Not owned: nullptr once the document is gone.
    std::shared_ptr<ZELPDFDocument> document() const { return document_.lock(); }
    // The page's position in the document's list; -1 once it was deleted.
    int pageNumber() const { return pageNumber_; }
    // Also the position its annotations name.
    void changePageNumber(int pageNumber);
    int pageNoInFile() const { return pageNoInFile_; }
    void setPageNoInFile(int pageNoInFile) { pageNoInFile_ = pageNoInFile; }
    // True when the page is one of the file's pages as it was opened.
    bool isPageInPDFFile() const;

    const std::string& pageID() const { return pageID_; }
    const std::string& metadata() const { return metadata_; }
    const std::shared_ptr<ZELDatabaseAccessor>& databaseAccessor() const { return databaseAccessor_; }

    graphics::Rect pageMediabox() const { return mediabox_; }
    float pageRotate() const { return pageRotate_; }
    // The box's size, not exchanged for the rotation.
    graphics::Size pageSize() const { return mediabox_.size; }

    const foundation::DatePtr& updatedDate() const { return updatedDate_; }
    void setUpdatedDate(foundation::DatePtr date) { updatedDate_ = std::move(date); }

    // Text selection through the document's selection. Only pages of the file have text: on an
    // inserted page the requests do nothing. The page's rectangles are the leading rectangles of
    // the selection that lie on this page (none when the selection starts on another page).
    const TextSel& selectionResult() const;
    int numberOfSelectionRect() const;
    bool hasSelection() const { return numberOfSelectionRect() > 0; }
    // The zero rectangle outside 0...numberOfSelectionRect()-1.
    graphics::Rect selectionRectAtIndex(int index) const;
    // The bounding rectangle of the page's selection rectangles; zero when none.
    graphics::Rect boundSelectionRect() const;
    bool isOverGlyphAtPoint(graphics::Point point);
    // Post the document's kSelectionChangeNotification when the first (start) or last (end)
    // rectangle changed.
    void selectStartAtPoint(graphics::Point point);
    void selectUpToPoint(graphics::Point point);
    // Always post.
    void selectWordAtPoint(graphics::Point point);
    void selectUpToWordAtPoint(graphics::Point point);
    // The document's clearSelection, then a post.
    void clearSelection();
    std::string extractSelectionText();
    // True when a selection rectangle covers at least 0.7 of the height of a quad rectangle of
    // one of the annotations whose Subtype is `subtype`.
    bool isOverlapSelectionMarkupAnnotation(const std::string& subtype,
                                            const std::vector<std::shared_ptr<ZELPDFAnnotation>>& annotations) const;
    // The same over the page's own markup annotations (loaded when needed).
    bool isOverlapSelectionMarkupAnnotation(const std::string& subtype) {
        return isOverlapSelectionMarkupAnnotation(subtype, markupAnnotations());
    }

    // --- geometry ---

    // Page space to view space at the zoom, the page turned by its rotation plus `rotate`
    // degrees (the rotation's whole part).
    graphics::AffineTransform pageCTM(float zoom, int rotate) const;
    // From page space to view space (convertFrom...) and back (convertTo...), no extra rotation.
    // Pages of the file ask the engine (zero without one); inserted pages use pageCTM. A
    // rectangle maps to the bounding box of its mapped corners.
    graphics::Point convertFromPagePoint(graphics::Point point, float zoom) const;
    graphics::Point convertToPagePoint(graphics::Point point, float zoom) const;
    graphics::Rect convertFromPageRect(graphics::Rect rect, float zoom) const;
    graphics::Rect convertToPageRect(graphics::Rect rect, float zoom) const;
    // The text block under a page-space point; zero on an inserted page or without an engine.
    graphics::Rect textBlockAtPoint(graphics::Point point) const;

    // --- tiles ---

    using AnnotationList = std::vector<std::shared_ptr<ZELPDFAnnotation>>;
    // A picture of the page-space rectangle at the zoom: the file's page, or for an inserted
    // page its background (a PDF's first page or an image stretched over the page; white when
    // there is none), then optionally the annotations (markup, graphic, `extra`, form widgets).
    // Links and replies are not drawn. Null when no image can be made.
    std::shared_ptr<ZELTileImage> newTileImage(graphics::Rect rect, float zoom, bool renderAnnotation,
                                               const AnnotationList* extra);
    std::shared_ptr<ZELTileImage> newTileImage(graphics::Rect rect, float zoom, bool renderAnnotation) {
        return newTileImage(rect, zoom, renderAnnotation, nullptr);
    }
    // Without annotations; what page caches render on the operation queue.
    virtual std::shared_ptr<ZELTileImage> newTileImage(graphics::Rect rect, float zoom) {
        return newTileImage(rect, zoom, false, nullptr);
    }
    std::shared_ptr<ZELTileImage> newPageImageInZoom(float zoom) { return newTileImage(mediabox_, zoom, false); }
    // Blank paper the size newTileImage gives: what shows of a page whose picture could not be drawn.
    std::shared_ptr<ZELTileImage> newBlankTileImage(graphics::Rect rect, float zoom);
    std::shared_ptr<ZELTileImage> newPageImageInZoom(float zoom, bool renderAnnotation) {
        return newTileImage(mediabox_, zoom, renderAnnotation);
    }
    void pageObjectChanged(const foundation::ObjectPtr&) {}
    // The metadata's key naming an inserted page's background in the bundle's resources.
    static constexpr const char* kBackgroundPagePathKey = "kZELBackgoundPagePath";

    // --- annotations ---

    static constexpr const char* kAddAnnotationNotification = "ADD_ANNOTATION";
    static constexpr const char* kDeleteAnnotationNotification = "DELETE_ANNOTATION";
    static constexpr const char* kAnnotationChangedNotification = "kZELPageAnnotationChanged";

    // The subtypes the page lists, draws and edits; others stay in the database only, and the
    // page's picture shows those with an appearance by it (pdfrenderer/AnnotationKinds.h).
    static const std::vector<std::string>& supportedAnnots();
    void loadAnnotations() { loadAnnotationsAndCache(true); }
    // Loads once: the page's rows, or when there are none and the page is in the file, the
    // file's annotations, which are stored as rows only when `cache` is true. Loads of a page run
    // one at a time, whichever of its page objects they go through, and never under the page's
    // lock; a second caller waits for the first.
    void loadAnnotationsAndCache(bool cache);
    // Drops the all, comment, graphic, link and widget lists; the next access loads again.
    void reloadAnnotations();
    bool isAnnotationsLoaded() const;
    // Copies of the lists; the first four load (with caching) when needed, the last two do not.
    AnnotationList annotations();
    AnnotationList markupAnnotations();
    AnnotationList graphicAnnotations();
    AnnotationList widgetAnnotations();
    AnnotationList linkAnnotations() const;
    AnnotationList commentAnnotations() override;

    // Each writes the row and saves at once, then posts.
    void addAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation);
    // Only an annotation of this page that is marked changed. `stampAuthorAndDate` writes T and
    // M first; undo and redo store a dictionary as it was, without them. An annotation of the file
    // whose dictionary is again what the file has is stored as unchanged.
    void updateAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation, bool stampAuthorAndDate = true);
    // A row copied from the file is marked removed; any other row is deleted.
    void removeAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation);
    bool hasChange() const { return false; }
    void saveChanged() {}
    // The lock the lists are read and changed under; editors hold it while they change an
    // annotation of this page that tiles may be copying.
    std::recursive_mutex& pageLock() const { return lock_; }

    // Independent copies of the list's annotations, tied to this page, for drawing on another
    // thread; take them with pageLock() held.
    AnnotationList copiesForDrawing(const AnnotationList& list) const;
    // The topmost annotation of the list whose hit path holds the page-space point.
    static std::shared_ptr<ZELPDFAnnotation> lookupAnnotation(const AnnotationList& list, graphics::Point point);
    // The graphic list with notes and sounds moved to the end.
    AnnotationList orderedGraphicAnnots();
    // Links, then graphic annotations (notes and sounds first), then markup.
    std::shared_ptr<ZELPDFAnnotation> annotationAtPoint(graphics::Point point);
    // Every reply in the annotation's thread, by CreationDate.
    AnnotationList loadCommentForAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation);

    // ZELPDFAnnotationPage.
    bool drawFileAppearance(const ZELPDFAnnotation& annotation, graphics::Context& context) override;
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation& annotation,
                                                                          float zoom) override;
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation& annotation,
                                                                          const ZELPDFPage& page, float zoom);

    // --- streams ---

    foundation::DataPtr extractStreamData(const std::shared_ptr<ZELStreamObject>& stream) override;
    // The full path of a file holding the stream's data: a stored stream's file in the document's
    // resource folder, else a temporary file the engine writes. Empty when there is none.
    std::string extractStream(const std::shared_ptr<ZELStreamObject>& stream);
    // The same stream with its dictionary and that file's path (streamFullPath); null when there
    // is no file. `stream` may be a bare reference (number, generation and id).
    std::shared_ptr<ZELStreamObject> extractStreamObject(const std::shared_ptr<ZELIndirectObject>& stream);
    // A new stored stream of this page (object number xrefLength, a fresh UUID id); its data is
    // kept in the row only. Null when it cannot be stored.
    std::shared_ptr<ZELStreamObject> addStreamObjectWithData(const foundation::DataPtr& data,
                                                             const std::shared_ptr<foundation::Dictionary>& streamDic);
    // The same with the data left in the file at `path`; only its name counts later. Null for an
    // empty path.
    std::shared_ptr<ZELStreamObject> addStreamObjectWithDataAtPath(
        const std::string& path, const std::shared_ptr<foundation::Dictionary>& streamDic);
    void deleteStreamObject(const std::shared_ptr<ZELStreamObject>& stream);
    // Makes a copy of an annotation of another document one of this page: it keeps nothing of
    // that document's file by number (numbers name other objects here). Dictionaries and arrays
    // read with it are held directly, streams that hold their bytes become streams of this page,
    // and what names an object of that file it holds no data of goes, an appearance included,
    // so the annotation's drawer draws it.
    void adoptAnnotationOfAnotherDocument(ZELPDFAnnotation& annotation);
    static std::shared_ptr<foundation::Dictionary> soundDictionaryWithLength(int length, const std::string& encoding,
                                                                             int sampleRate);

    // --- form widgets ---

    using WidgetList = std::vector<std::shared_ptr<ZELPDFFormWidgetProtocol>>;
    // The form's widgets of this page's widget annotations, built on first use; nullopt (and
    // built again next time) without widgets or without a form.
    std::optional<WidgetList> getPageWidget();
    // The widgets getPageWidget built, without building them; nullopt before.
    std::optional<WidgetList> builtPageWidget() const;
    std::shared_ptr<ZELPDFFormWidgetProtocol> getPageWidgetByWidgetObject(const foundation::ObjectPtr& object);
    // Writes the modified widgets' rows and the form, and saves, before it returns; true when a
    // widget was modified. Main thread.
    bool updateFormChangeIntoDatabase();

private:
    ZELPDFEngine* engine() const;
    std::shared_ptr<ZELTileImage> renderAnnotations(graphics::Rect rect, float zoom, const graphics::ImagePtr& base,
                                                    const AnnotationList* extra);
    graphics::ImagePtr newBaseImage(graphics::Rect rect, float zoom, bool onTileCanvas);
    graphics::AffineTransform tileTransform(graphics::Rect rect, float zoom) const;
    graphics::Size tileSize(graphics::Rect rect, float zoom) const;
    struct Lists {
        AnnotationList all, markup, graphic, link, widget, comment;
        // The stored data of the file's annotations read as the file has them, by objectID.
        std::map<std::string, foundation::DataPtr> asInFile;
    };
    // The lists from the rows or the file, without lock_.
    Lists readLists(bool cache);
    std::string backgroundPath() const;

    std::weak_ptr<ZELPDFDocument> document_;
    std::atomic<int> pageNumber_ = 0;
    int pageNoInFile_ = -1;
    std::string pageID_;
    std::string metadata_;
    std::shared_ptr<ZELDatabaseAccessor> databaseAccessor_;
    graphics::Rect mediabox_;
    float pageRotate_ = 0;
    foundation::DatePtr updatedDate_;

    mutable std::recursive_mutex lock_;
    std::mutex readMutex_;  // one first load of this object at a time; never held while lock_ is taken
    Lists lists_;
    // What the file has for each of its annotations read unchanged, kept across reloads: an edit
    // that brings one back to it leaves the annotation as the file has it.
    std::map<std::string, foundation::DataPtr> asInFile_;
    std::atomic<bool> loaded_{false};  // the lists exist; set under lock_
    std::optional<WidgetList> formWidgets_;
};
