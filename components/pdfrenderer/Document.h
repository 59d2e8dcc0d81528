#pragma once
// PDF pages and their text through poppler. poppler's own messages stay off stderr but for each
// font a drawing could not load, told once per file content and font in the process, in our words
// with the font's name and the document's (`setDisplayName`, else the file's name); a page's fonts
// are looked through once. poppler's cairo font engine's "some font thing failed" lines are
// filtered out of stderr.
#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/pdfrenderer/ObjectsAtPoint.h"
#include "components/pdfrenderer/PageInfo.h"
#include "components/pdfrenderer/FileAnnotation.h"
#include "components/pdfrenderer/TextParser.h"
#include "platform/graphics/Geometry.h"

class Annot;

namespace pdfrenderer {

class FileBytes;

// Holds poppler's global parameters for the rest of the process (error output off). The
// hold is never released, so the parameters are made once and freed once, by poppler's
// own teardown at exit, whichever thread closes the last document. Safe from any thread.
void holdPopplerGlobals();

// Called on the worker as each page's text layout handed to foundation's pool begins (null: none):
// for tests that hold such layouts running past their bound.
void setLayoutBeginsForTesting(void (*begins)());
// How many such layouts, let go at their bound, still run.
int layoutsLetGoForTesting();
// How many readings wait for one of those to end, their own layout past its bound.
int layoutsWaitingForSlotForTesting();

// Counts poppler's complaints of broken syntax (not its warnings, nor fonts it cannot load) made
// on this thread while it lives.
class SyntaxComplaints {
public:
    SyntaxComplaints();
    ~SyntaxComplaints();
    SyntaxComplaints(const SyntaxComplaints&) = delete;
    SyntaxComplaints& operator=(const SyntaxComplaints&) = delete;
    int count() const { return count_; }

private:
    int count_ = 0;
    int* previous_;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
// A cairo image surface owned by whoever holds it.
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A PDF file opened for drawing pages and reading their text. Pages are numbered
// from 0 in file order. Every annotation of the program's kinds (form widgets included,
// AnnotationKinds.h) is hidden on the renderer's own pages in memory, so a page shows its
// content and the other kinds' annotations that have an appearance, each by it; annotations are
// left out of the text. The file itself is never written.
//
// Memory: a few pages drawn last are kept, the others released after drawing; drawing
// builds no text layout (text comes from the document's own text pass, a few pages kept).
//
// Thread-safe: one lock guards every call into the PDF library, so tiles may be
// rendered on a background thread while another asks for boxes and text. Validity,
// lock state, page count and the information of a page asked before are answered
// without waiting for a render in progress.
class Document {
public:
    // Never null; a file that cannot be opened gives a document that is not valid.
    static std::unique_ptr<Document> open(const std::string& path);
    // The same over bytes already read from the file (another document's fileBytes()).
    static std::unique_ptr<Document> open(const std::string& path, std::shared_ptr<const FileBytes> bytes);
    // True when the file opens as a PDF, or is a PDF that needs a password.
    static bool isValidFile(const std::string& path);

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The file's bytes as read once at opening; null when it could not be read. Other
    // documents on the same file open on these rather than reading it again.
    std::shared_ptr<const FileBytes> fileBytes() const;

    // The name messages give the document by (the user's name for it); the file's own name until
    // set. A font the file cannot load is told once in the process, whichever document draws it
    // (documents on files of the same bytes included).
    void setDisplayName(std::string name);

    bool isValid() const;
    // True while the file needs a password that has not been given.
    bool isLocked() const;
    // Opens the file with the password; true when the document is (now) unlocked.
    bool unlockWithPassword(const std::string& password);
    // 0 while locked or not valid.
    int pageCount() const;
    // Drops cached pages and text.
    void clearCaches();

    // False when the file's permissions forbid printing; true while locked or not valid.
    bool permitsPrinting() const;
    // False when the file's permissions forbid copying text and graphics; true while locked or
    // not valid.
    bool permitsCopying() const;
    // The file has an encryption dictionary (locked files included).
    bool isEncrypted() const;

    // Entries of the file's cross-reference table; 0 while locked or not valid.
    int xrefEntryCount() const;
    // False when the catalog's /Outlines is no dictionary, so the file has no outline to read;
    // true while locked or not valid, when that cannot be told.
    bool mayHaveOutline() const;
    // False when the page's /Annots is missing, not an array or empty, so the page has no
    // annotation to read; true while locked or not valid, or for a page it does not have.
    bool mayHaveAnnotations(int page) const;

    // One page of the file as its page tree lists it.
    struct PageEntry {
        int num = 0, gen = 0;  // the page object
        graphics::Rect mediaBox, cropBox;  // in PDF user space, as the page object gives them
        int rotation = 0;  // the page's /Rotate, not rounded to a quarter turn
    };
    // Calls `visit` for every page 0..pageCount()-1 in order: with the page, or nullopt for a
    // page the document cannot read. Under the document's lock: `visit` must not call back.
    void walkPages(const std::function<void(int page, const std::optional<PageEntry>& entry)>& visit);

    // Empty for a page the document does not have.
    std::optional<PageInfo> pageInfo(int page) const;
    // Null for a page the document does not have, or when all drawing was stopped while it was read.
    // The text is poppler's own text of the page (TextOutputDev's, as pdftotext gives it), a large
    // one laid out on a worker of foundation's pool. A page whose text takes longer than
    // kDrawingBoundSeconds of processor time to read and lay out (the layout's worker counted)
    // sets `cutShort` (false otherwise) and gives what a second read of at most a third of that
    // time reads, in the order read, not laid out. Layouts of other pages running on past their
    // bound cut no page short: at most two are let go, and a page whose own layout passes the
    // bound while two run waits for one of them to end. Text that runs sideways or upside down as
    // the page is shown (a page turned by its /Rotate) is laid out set upright, so its lines and
    // columns come in the order of the upright page; that takes a second read of the page.
    std::shared_ptr<const TextParser> textParser(int page, bool* cutShort = nullptr);
    // `point` is in PDF user space.
    ObjectsAtPoint objectsAtPoint(int page, graphics::Point point, ObjectsAtPointOptions options);

    // Page content on white paper: the displayed page scaled to `size` (points), the
    // part `clip` of it (points, origin at the top left, y down), at `scale` pixels per
    // point. The image covers `clip` exactly. Null for an unknown page, an empty size
    // or clip, or an image wider or higher than 32767 pixels. The surface may be one handed out
    // before and released since: it is drawn anew, never changed while anyone else holds it.
    // A canvas wider or higher (in pixels) than the image makes the surface that large, white
    // beyond the image, which sits at its top left (a page drawn with Splash keeps the image's size).
    // Null too when the drawing was abandoned (DrawingBound.h): under the caller's bound in force
    // on this thread (which then tells whether its time ran out), else after kDrawingBoundSeconds.
    // A page abandoned once is drawn again when asked again. All drawing stopped gives null at once.
    SurfacePtr renderPage(int page, graphics::Size size, graphics::Rect clip, double scale, int canvasWidth = 0,
                          int canvasHeight = 0);

    // Page content drawn into `cr` as vector operations (into a PDF surface the page stays
    // vector): the displayed page, its rotation and crop box applied, with its top left at the
    // origin of `cr`'s user space, y down, one unit a point. Paints no paper. With `withWidgets`
    // the page's form widgets that have an appearance stream are drawn too, each by its own. False for an unknown
    // page, when `cr` has failed, or when all drawing was stopped before the page was whole: it is
    // drawn whole however long that takes.
    bool drawPage(int page, cairo_t* cr, bool withWidgets = false);
    // The object numbers of the page's widgets that drawPage with `withWidgets` draws by their
    // appearance stream.
    std::set<int> widgetsDrawnByAppearance(int page);

    // The stamp, free-text, ink, square and circle annotations of a page that its /Annots array
    // references, in array order.
    std::vector<FileAnnotation> fileAnnotations(int page);
    // The one of them at `index` of the page's /Annots array; nullopt when there is none there.
    std::optional<FileAnnotation> fileAnnotation(int page, int index);

private:
    struct Impl;
    explicit Document(std::shared_ptr<Impl> impl);
    FileAnnotation fileAnnotationOf(int page, int index, Annot* annot) const;
    std::shared_ptr<Impl> impl_;  // shared only with the drawers of file annotations, weakly
};

}  // namespace pdfrenderer
