#include "components/pdfrenderer/Document.h"

#include <poppler.h>

#include <Error.h>
#include <GfxFont.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Annot.h>
#include <Catalog.h>
#include <Page.h>
#include <Gfx.h>
#include <SplashOutputDev.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "components/pdfrenderer/AnnotationKinds.h"
#include "components/pdfrenderer/AnnotationAlone.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/DrawnForFile.h"
#include "components/pdfrenderer/FileAppearances.h"
#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/GraphicsStates.h"
#include "components/pdfrenderer/PageWalk.h"
#include "components/pdfrenderer/PlainObject.h"
#include "components/pdfrenderer/StructureGuard.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/UTF8.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/FontConfiguration.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PixelBuffers.h"

namespace pdfrenderer {

bool drawingLibraryLoaded();  // PopplerGlibLibrary.cpp

namespace {

// Fonts a page does not embed are found through the font configuration.
void ensureGlobalParams() {
    graphics::waitForFontConfiguration();
    holdPopplerGlobals();
}

// Whether `cr` draws into a file being written (vector operations), not pixels.
bool drawsIntoFile(cairo_t* cr) {
    const cairo_surface_type_t type = cairo_surface_get_type(cairo_get_target(cr));
    return type == CAIRO_SURFACE_TYPE_PDF || type == CAIRO_SURFACE_TYPE_PS || type == CAIRO_SURFACE_TYPE_SVG;
}

// Draws the page with poppler's cairo device into `cr`; with `forFile`, as for print
// (DrawnForFile.h): a device for the screen would write every image as samples of the size shown
// again for each page that shows it, and move lines of at most a device unit onto the middle of
// a device pixel and widen thinner ones to one, which in a file (a unit a point) shifts a 1-point
// border by up to half a point past a clip at its box.
void renderPageInto(PopplerPage* page, cairo_t* cr, bool forFile) {
    if (!forFile) {
        poppler_page_render(page, cr);
        return;
    }
    const DrawnForFile drawn;
    poppler_page_render_for_printing(page, cr);
}

}  // namespace

namespace {

// What a thread drawing a document's page tells of poppler's complaints: the fonts it could not
// load, said in our words when the drawing call ends, once per file content and font in the
// process (a file opened by several documents, or copied, is told once), by the name the
// document was given.
struct FontReport {
    std::string path;
    std::shared_ptr<const FileBytes> bytes;  // the file's, once read
    std::mutex mutex;
    std::string displayName;  // under `mutex`; the file's own name when empty
    std::string content;  // under `mutex`: what tells the file's content apart, made on first need
    std::set<int> scannedPages;  // under `mutex`: pages whose fonts were looked through

    std::string name() {
        std::lock_guard lock(mutex);
        return displayName.empty() ? std::filesystem::path(path).filename().string() : displayName;
    }
    std::string contentKey() {
        std::lock_guard lock(mutex);
        if (content.empty())
            content = bytes ? std::to_string(bytes->size()) + ":" +
                                  std::to_string(std::hash<std::string_view>()({bytes->data(), bytes->size()}))
                            : "path:" + path;
        return content;
    }
    bool firstScanOf(int page) {
        std::lock_guard lock(mutex);
        return scannedPages.insert(page).second;
    }
};

// Whether the font of the content is told for the first time now.
bool firstToldOf(const std::string& content, const std::string& font) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> told;
    std::lock_guard lock(mutex);
    return told.emplace(content, font).second;
}

struct Speaker {
    FontReport* report = nullptr;
    PDFDoc* const* doc = nullptr;  // the document's core, which the first drawing replaces
    int page = 0;
    bool fontFailed = false;
    bool unnamedFailure = false;  // a message that named no font
    std::vector<std::string> fontNames;  // those poppler's messages named, in order
};
thread_local Speaker* tlSpeaker = nullptr;
thread_local int* tlSyntaxErrors = nullptr;  // SyntaxComplaints' count on this thread

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// poppler 22.12's messages for a font its font engines could not load.
bool isFontFailure(std::string_view message) {
    for (std::string_view prefix : {"Couldn't find a font for", "Couldn't create a font for", "could not create ",
                                    "failed to load truetype font"})
        if (startsWith(message, prefix)) return true;
    return false;
}

// A subset's tag ("ABCDEF+") is no part of the font's name.
std::string withoutSubsetTag(std::string name) {
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.erase(0, 7);
    return name;
}

// poppler's complaints about a file are not the user's business, except a font it could not load
// (its text is then left out), which the drawing thread's speaker reports.
void popplerError(ErrorCategory category, Goffset, const char* message) {
    if (tlSyntaxErrors && category == errSyntaxError && message && !isFontFailure(message)) ++*tlSyntaxErrors;
    Speaker* speaker = tlSpeaker;
    if (!message || !speaker || !isFontFailure(message)) return;
    speaker->fontFailed = true;
    const std::string_view text(message);
    const auto open = text.find('\''), close = text.rfind('\'');
    if (open == std::string_view::npos || close <= open + 1) {
        speaker->unnamedFailure = true;
        return;
    }
    std::string name = withoutSubsetTag(std::string(text.substr(open + 1, close - open - 1)));
    if (std::find(speaker->fontNames.begin(), speaker->fontNames.end(), name) == speaker->fontNames.end())
        speaker->fontNames.push_back(std::move(name));
}

// The fonts of the page's own resources that poppler cannot place or FreeType cannot load, in
// the resources' order; empty when none is found there (a font of a form or pattern).
std::vector<std::string> unloadableFontNames(PDFDoc& doc, int pageIndex) {
    Page* page = pageIndex >= 0 && pageIndex < doc.getNumPages() ? doc.getPage(pageIndex + 1) : nullptr;
    Dict* resources = page ? page->getResourceDict() : nullptr;
    if (!resources) return {};
    Object fonts = resources->lookup("Font");
    if (!fonts.isDict()) return {};
    XRef* xref = doc.getXRef();
    Dict* dict = fonts.getDict();
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return {};
    std::vector<std::string> found;
    for (int i = 0; i < dict->getLength(); ++i) {
        const Object& entry = dict->getValNF(i);
        Object value = dict->getVal(i);
        if (!value.isDict()) continue;
        const std::unique_ptr<GfxFont> font =
            GfxFont::makeFont(xref, dict->getKey(i), entry.isRef() ? entry.getRef() : Ref::INVALID(), value.getDict());
        if (!font || font->getType() == fontType3) continue;
        auto location = font->locateFont(xref, nullptr);
        bool loads = location.has_value();
        if (loads && location->locType == gfxFontLocEmbedded) {
            auto program = font->readEmbFontFile(xref);
            FT_Face face = nullptr;
            loads = program && !program->empty() &&
                    FT_New_Memory_Face(library, program->data(), FT_Long(program->size()), 0, &face) == 0;
            if (face) FT_Done_Face(face);
        }
        if (loads) continue;
        std::string name = withoutSubsetTag(font->getName().value_or(""));
        if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(std::move(name));
    }
    FT_Done_FreeType(library);
    return found;
}

// While a document draws on this thread, poppler's complaints are its own; at the end each font
// that failed is told, unless told before for the file.
class Speaking {
public:
    Speaking(FontReport& report, PDFDoc* const& doc, int page) : previous_(tlSpeaker) {
        speaker_.report = &report;
        speaker_.doc = &doc;
        speaker_.page = page;
        tlSpeaker = &speaker_;
    }
    ~Speaking() {
        tlSpeaker = nullptr;  // the search for the fonts' names complains again
        if (speaker_.fontFailed) {
            std::vector<std::string> names = std::move(speaker_.fontNames);
            // A failure poppler did not name: the page's fonts are looked through, once per page.
            if ((names.empty() || speaker_.unnamedFailure) && speaker_.report->firstScanOf(speaker_.page)) {
                if (*speaker_.doc)
                    for (std::string& name : unloadableFontNames(**speaker_.doc, speaker_.page))
                        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
                if (names.empty()) names.emplace_back();  // told as "a font"
            }
            for (const std::string& name : names) {
                if (!firstToldOf(speaker_.report->contentKey(), name)) continue;
                const std::string font = name.empty() ? "a font" : "the font \"" + name + "\"";
                std::fprintf(stderr, "lumora-pro: %s: %s on page %d could not be loaded; text set in it is left out\n",
                             speaker_.report->name().c_str(), font.c_str(), speaker_.page + 1);
            }
        }
        tlSpeaker = previous_;
    }
    Speaking(const Speaking&) = delete;
    Speaking& operator=(const Speaking&) = delete;

private:
    Speaker speaker_;
    Speaker* previous_;
};

// poppler's cairo font engine writes its own lines straight to stderr ("some font thing failed",
// "font type N not handled") each time a font fails, with no word of which; those lines are left
// out of the process's stderr, everything else goes through unchanged and unbuffered.
ssize_t writeStandardError(void*, const char* buffer, size_t size) {
    const std::string_view chunk(buffer, size);
    if (chunk == "some font thing failed\n" ||
        (startsWith(chunk, "font type ") && chunk.size() < 40 && chunk.ends_with(" not handled\n")))
        return ssize_t(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDERR_FILENO, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(size);
}

void quietPopplerLines() {
    cookie_io_functions_t io{};
    io.write = writeStandardError;
    if (FILE* filtered = fopencookie(nullptr, "w", io)) {
        setvbuf(filtered, nullptr, _IONBF, 0);
        stderr = filtered;
    }
}

}  // namespace

void holdPopplerGlobals() {
    // Never destroyed: a destructor run by exit would reset the parameters while a worker
    // may still close a document.
    static auto* initer = [] {
        quietPopplerLines();
        auto* made = new GlobalParamsIniter(popplerError);
        setErrorCallback(popplerError);  // also when the drawing library set its own first
        // A page's drawing state makes the colour profiles all drawing shares on first use,
        // unguarded: made here once, before pages are drawn on several threads at once.
        const PDFRectangle box(0, 0, 1, 1);
        const GfxState state(72, 72, &box, 0, false);
        return made;
    }();
    (void)initer;
}

SyntaxComplaints::SyntaxComplaints() : previous_(tlSyntaxErrors) {
    holdPopplerGlobals();
    tlSyntaxErrors = &count_;
}

SyntaxComplaints::~SyntaxComplaints() { tlSyntaxErrors = previous_; }

namespace {

std::unique_ptr<PDFDoc> openCore(const std::string& path, const std::optional<std::string>& password) {
    std::optional<GooString> pw;
    if (password) pw.emplace(*password);
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(path), pw, pw);
}

// poppler-glib keeps the core document of a PopplerDocument, and the text layout each
// PopplerPage builds on its first render, in structures it does not publish. Their places in
// poppler 22.12, read from the library's code; another version must be checked again.
#if POPPLER_MAJOR_VERSION != 22 || POPPLER_MINOR_VERSION != 12
#error "check the PopplerDocument and PopplerPage layouts below against this poppler version"
#endif
struct GlibDocumentLayout {
    GObject parent;
    void* initer;
    PDFDoc* doc;
};
struct GlibPageLayout {
    GObject parent;
    PopplerDocument* document;
    Page* page;
    int index;
    TextPage* text;
};
static_assert(offsetof(GlibDocumentLayout, doc) == 32 && offsetof(GlibPageLayout, text) == 48);

PDFDoc* coreDocument(PopplerDocument* document) { return reinterpret_cast<GlibDocumentLayout*>(document)->doc; }

// poppler-glib 22.12 opens with the password converted from UTF-8 to Latin-1 (empty when it
// has a character Latin-1 lacks or is not UTF-8) and, when that fails, tries again on a path that
// faults. The core document opens with the same conversion, and poppler-glib is only asked with
// a password that opened it.
std::string latin1Password(const std::string& password) {
    const std::string_view text(password.c_str());  // up to the first NUL, as a C string
    if (!foundation::isValidUTF8(text)) return {};
    std::string latin1;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            latin1 += char(lead);
            ++i;
        } else if (lead == 0xC2 || lead == 0xC3) {
            latin1 += char((lead & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            i += 2;
        } else {
            return {};
        }
    }
    return latin1;
}

void releaseBytes(void* hold) { delete static_cast<std::shared_ptr<const FileBytes>*>(hold); }

// poppler-glib's document over the bytes, which it keeps alive; null when it cannot be made.
PopplerDocument* openDrawingOver(const std::shared_ptr<const FileBytes>& bytes, const char* password) {
    auto* hold = new std::shared_ptr<const FileBytes>(bytes);
    GBytes* shared = g_bytes_new_with_free_func(bytes->data(), bytes->size(), releaseBytes, hold);
    if (!shared) {
        releaseBytes(hold);
        return nullptr;
    }
    GError* error = nullptr;
    PopplerDocument* opened = poppler_document_new_from_bytes(shared, password, &error);
    g_bytes_unref(shared);
    g_clear_error(&error);
    return opened;
}

struct TextPageRelease {
    void operator()(TextPage* page) const { page->decRefCnt(); }
};
using TextPagePtr = std::unique_ptr<TextPage, TextPageRelease>;

// A page's text as read: laid out as TextOutputDev lays a page out, or, for a page cut short by
// its bound, words in the order they were read, not laid out (a text page of raw order).
struct PageText {
    TextPagePtr page;
    bool laidOut = false;
};

// Calls `visit` with every flow of a laid-out text, in order.
template <typename Visit>
void forEachFlow(const PageText& text, const Visit& visit) {
    if (text.laidOut)
        for (const TextFlow* flow = text.page->getFlows(); flow; flow = flow->getNext()) visit(*flow);
}

// Calls `visit` with the words of each line, in order: the layout's lines, or for a text in the
// order read, runs of words each going on along the line of the one before.
template <typename Visit>
void forEachLine(const PageText& text, const Visit& visit) {
    std::vector<const TextWord*> line;
    if (text.laidOut) {
        forEachFlow(text, [&](const TextFlow& flow) {
            for (const TextBlock* block = flow.getBlocks(); block; block = block->getNext())
                for (const TextLine* l = block->getLines(); l; l = l->getNext()) {
                    line.clear();
                    for (const TextWord* word = l->getWords(); word; word = word->getNext()) line.push_back(word);
                    visit(line);
                }
        });
        return;
    }
    const std::unique_ptr<TextWordList> words = text.page->makeWordList(false);
    for (int i = 0; i < words->getLength(); ++i) {
        const TextWord* word = words->get(i);
        if (!line.empty()) {
            const TextWord* last = line.back();
            const double size = std::max(last->getFontSize(), word->getFontSize());
            if (word->getRotation() != last->getRotation() ||
                std::fabs(word->getBaseline() - last->getBaseline()) > 0.5 * size || last->primaryDelta(word) < -size) {
                visit(line);
                line.clear();
            }
        }
        line.push_back(word);
    }
    if (!line.empty()) visit(line);
}

// Reads a page's text as TextOutputDev does (no physical layout, no HTML extras), to be laid out
// or kept in the order read. Besides poppler's abort callback, asked between operators, the bound
// in force is asked every kCharactersBetweenQuestions characters, so that a string of many
// letters stops within them; once it has run out no further character is read.
class TextReadingDevice : public OutputDev {
public:
    static constexpr unsigned kCharactersBetweenQuestions = 64;

    explicit TextReadingDevice(bool inOrder) : text_(new TextPage(inOrder)) {}

    unsigned characters() const { return characters_; }

    // The text read, once the page's reading has ended.
    TextPagePtr take() {
        actual_.reset();  // it holds the page too
        return std::move(text_);
    }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }
    bool needNonText() override { return false; }
    bool needCharCount() override { return true; }

    void startPage(int, GfxState* state, XRef*) override { text_->startPage(state); }
    void endPage() override { text_->endPage(); }
    void restoreState(GfxState* state) override { text_->updateFont(state); }
    void updateFont(GfxState* state) override { text_->updateFont(state); }
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double, double, CharCode c, int nBytes,
                  const Unicode* u, int uLen) override {
        if (stopped_) return;
        if (++characters_ % kCharactersBetweenQuestions == 0)
            if (DrawingBound* bound = DrawingBound::current(); bound && bound->ranOut()) {
                stopped_ = true;
                return;
            }
        actual_->addChar(state, x, y, dx, dy, c, nBytes, u, uLen);
    }
    void incCharCount(int count) override { text_->incCharCount(count); }
    void beginActualText(GfxState* state, const GooString* text) override { actual_->begin(state, text); }
    void endActualText(GfxState* state) override { actual_->end(state); }

private:
    TextPagePtr text_;
    std::unique_ptr<ActualText> actual_ = std::make_unique<ActualText>(text_.get());
    unsigned characters_ = 0;
    bool stopped_ = false;
};

// Layouts let go at their bound that have not ended yet (see layOutInBound): the slots for
// runaway layouts, each holding a worker of foundation's pool until its layout ends.
std::atomic<int> gLayoutsLetGo{0};
constexpr int kLayoutsLetGoAtMost = 2;
// Readers whose layout ran past its bound while every slot was taken, waiting for one.
std::atomic<int> gLayoutsWaitingForSlot{0};
// The most characters a text laid out on the reading thread has.
constexpr unsigned kCharactersLaidOutInPlace = 2000;
// Called as each layout handed to the pool begins, on its worker.
void (*gLayoutBeginsForTesting)() = nullptr;

// Takes a slot for a layout to be let go; false while every slot is taken.
bool takeLayoutSlot() {
    int held = gLayoutsLetGo.load();
    while (held < kLayoutsLetGoAtMost)
        if (gLayoutsLetGo.compare_exchange_weak(held, held + 1)) return true;
    return false;
}

}  // namespace

void setLayoutBeginsForTesting(void (*begins)()) { gLayoutBeginsForTesting = begins; }
int layoutsLetGoForTesting() { return gLayoutsLetGo.load(); }
int layoutsWaitingForSlotForTesting() { return gLayoutsWaitingForSlot.load(); }

namespace {

// `text` (of `characters` characters) laid out as TextOutputDev lays a page out. poppler's layout
// (TextPage::coalesce) asks no abort callback and takes a time growing faster than the square of a
// page's words. A text of up to kCharactersLaidOutInPlace characters, which that keeps to a small
// share of the bound (the slowest arrangement found, as many one-letter words on a line, takes
// 0.3 s), is laid out here; a larger one on a worker of foundation's pool (counted as blocked, so
// the pool keeps its width) whose processor time counts against the bound in force, whatever
// other layouts run. Null when the bound runs out or is stopped first: the layout is then let go,
// to end on its own with its result dropped. At most kLayoutsLetGoAtMost are let go for running
// past their bound: while that many run on, a layout past its own bound is waited for until one
// of them ends (it is then let go) or it ends itself (its text is laid out whole), unless the
// reading is stopped meanwhile.
TextPagePtr layOutInBound(TextPagePtr text, unsigned characters, DrawingBound& bound) {
    if (characters <= kCharactersLaidOutInPlace) {
        text->coalesce(false, 0, false, TextOutputDev::minColSpacing1_default);
        return text;
    }
    struct Run {
        std::mutex mutex;
        std::condition_variable ended;
        TextPage* text = nullptr;  // one reference, the caller's until let go
        bool begun = false, done = false, letGo = false;
        clockid_t clock{};
        double start = 0;  // the worker's processor time as the layout began
    };
    auto run = std::make_shared<Run>();
    run->text = text.get();
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::High)->async([run] {
        const foundation::DispatchThreadPool::BlockingScope heldForLong;
        clockid_t clock{};
        ::pthread_getcpuclockid(::pthread_self(), &clock);
        bool begin = false;
        {
            std::lock_guard lock(run->mutex);
            begin = !run->letGo;
            run->clock = clock;
            run->start = processorSeconds(clock);
            run->begun = true;
        }
        if (begin && gLayoutBeginsForTesting) gLayoutBeginsForTesting();
        if (begin) run->text->coalesce(false, 0, false, TextOutputDev::minColSpacing1_default);
        bool drop = false;
        {
            std::lock_guard lock(run->mutex);
            run->done = true;
            drop = run->letGo;
        }
        run->ended.notify_all();
        if (drop) {
            run->text->decRefCnt();
            --gLayoutsLetGo;
        }
    });
    // A reader on a worker of the pool lets the pool start another meanwhile.
    const foundation::DispatchThreadPool::BlockingScope waiting;
    std::unique_lock lock(run->mutex);
    bool waitsForSlot = false;
    for (;;) {
        if (run->ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return run->done; })) break;
        const double used = run->begun ? processorSeconds(run->clock) - run->start : 0;
        // Nobody wants it any more, or the pool dropped it unbegun (the process is ending): let go
        // at once, slot or none.
        if (bound.stopped() || (!run->begun && foundation::DispatchThreadPool::shared().isStopped())) {
            (void)bound.ranOut();  // abandoned, as a stopped drawing is
            ++gLayoutsLetGo;
            run->letGo = true;
            break;
        }
        if (!bound.ranOut(std::isnan(used) ? 0 : used)) continue;
        if (takeLayoutSlot()) {
            run->letGo = true;
            break;
        }
        if (!waitsForSlot) ++gLayoutsWaitingForSlot;
        waitsForSlot = true;
    }
    if (waitsForSlot) --gLayoutsWaitingForSlot;
    if (!run->letGo) return text;
    // One not begun yet ends at once when it begins; it counts until then.
    (void)text.release();
    return nullptr;
}

bool skipAnnotation(Annot*, void*) { return false; }

// An annotation the page's own drawing shows, by its appearance: one of a kind the program does
// not draw itself, when it has an appearance. A popup is its note's window, which the program
// shows its own way (as mutool, it draws none).
bool drawnWithPage(Annot& annot) {
    const Object& dictionary = annot.getAnnotObj();
    if (!dictionary.isDict() || annot.getType() == Annot::typePopup) return false;
    const Object subtype = dictionary.dictLookup("Subtype");
    if (!subtype.isName()) return false;
    const auto& kinds = programAnnotationKinds();
    if (std::find(kinds.begin(), kinds.end(), subtype.getName()) != kinds.end()) return false;
    return annot.getAppearance().isStream();
}
bool withPage(Annot* annot, void*) { return annot && drawnWithPage(*annot); }
bool withPageAndWidgets(Annot* annot, void*) {
    return annot &&
           (drawnWithPage(*annot) || (annot->getType() == Annot::typeWidget && annot->getAppearance().isStream()));
}

// User space -> displayed page at 72 dpi (origin top left, y down), as poppler draws it.
graphics::AffineTransform deviceTransform(const graphics::Rect& box, int rotation) {
    const float minX = box.minX(), minY = box.minY(), maxX = box.maxX(), maxY = box.maxY();
    switch (rotation) {
        case 90: return {0, 1, 1, 0, -minY, -minX};
        case 180: return {-1, 0, 0, 1, maxX, -minY};
        case 270: return {0, -1, -1, 0, maxY, maxX};
        default: return {1, 0, 0, -1, -minX, maxY};
    }
}

// An RGB8 Splash bitmap with its coverage as a premultiplied cairo image.
SurfacePtr surfaceFromSplash(SplashBitmap* bitmap) {
    if (!bitmap || bitmap->getMode() != splashModeRGB8) return nullptr;
    const int width = bitmap->getWidth(), height = bitmap->getHeight();
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* out = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* data = bitmap->getDataPtr();
    const unsigned char* alpha = bitmap->getAlphaPtr();
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = data + std::ptrdiff_t(y) * bitmap->getRowSize();
        auto* row = reinterpret_cast<uint32_t*>(out + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t a = alpha ? alpha[std::ptrdiff_t(y) * width + x] : 255;
            const auto channel = [&](int i) { return uint32_t(in[3 * x + i]) * a / 255; };
            row[x] = a << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

// The processor time this thread has used, as the bounds read it.
double ownProcessorSeconds() {
    clockid_t own{};
    if (::pthread_getcpuclockid(::pthread_self(), &own) != 0) return 0;
    const double seconds = processorSeconds(own);
    return std::isnan(seconds) ? 0 : seconds;
}

// The pixels of a bitmap context's target under `box` (user space) within its clip, kept so that
// a drawing there given up can be taken back whole.
class PixelsUnderClip {
public:
    // Nothing for a context that draws into no bitmap of whole bytes per pixel.
    static std::optional<PixelsUnderClip> keep(cairo_t* cr, const graphics::Rect& box) {
        cairo_surface_t* target = cairo_get_group_target(cr);
        if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
        int bytesPerPixel = 0;
        switch (cairo_image_surface_get_format(target)) {
            case CAIRO_FORMAT_ARGB32:
            case CAIRO_FORMAT_RGB24:
            case CAIRO_FORMAT_RGB30: bytesPerPixel = 4; break;
            case CAIRO_FORMAT_RGB16_565: bytesPerPixel = 2; break;
            case CAIRO_FORMAT_A8: bytesPerPixel = 1; break;
            default: return std::nullopt;
        }
        // The clip's extent in the target's pixels: device space through the target's scale
        // and offset.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        x1 = std::max(x1, double(box.minX())), y1 = std::max(y1, double(box.minY()));
        x2 = std::min(x2, double(box.maxX())), y2 = std::min(y2, double(box.maxY()));
        if (!(x2 > x1 && y2 > y1)) x2 = x1, y2 = y1;
        double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
        cairo_surface_get_device_scale(target, &scaleX, &scaleY);
        cairo_surface_get_device_offset(target, &offsetX, &offsetY);
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (auto [x, y] : {std::pair(x1, y1), std::pair(x2, y1), std::pair(x1, y2), std::pair(x2, y2)}) {
            cairo_user_to_device(cr, &x, &y);
            x = x * scaleX + offsetX;
            y = y * scaleY + offsetY;
            minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
        const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
        PixelsUnderClip kept;
        kept.target_ = target;
        kept.left_ = std::isfinite(minX) ? std::clamp(int(std::floor(minX)) - 1, 0, width) : 0;
        kept.top_ = std::isfinite(minY) ? std::clamp(int(std::floor(minY)) - 1, 0, height) : 0;
        const int right = std::isfinite(maxX) ? std::clamp(int(std::ceil(maxX)) + 1, 0, width) : width;
        const int bottom = std::isfinite(maxY) ? std::clamp(int(std::ceil(maxY)) + 1, 0, height) : height;
        kept.rowBytes_ = std::size_t(std::max(0, right - kept.left_)) * std::size_t(bytesPerPixel);
        kept.rows_ = std::max(0, bottom - kept.top_);
        kept.firstByte_ = std::size_t(kept.left_) * std::size_t(bytesPerPixel);
        cairo_surface_flush(target);
        const unsigned char* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        if (!data) return std::nullopt;
        kept.pixels_.resize(kept.rowBytes_ * std::size_t(kept.rows_));
        for (int row = 0; row < kept.rows_; ++row)
            std::memcpy(kept.pixels_.data() + std::size_t(row) * kept.rowBytes_,
                        data + std::ptrdiff_t(kept.top_ + row) * stride + kept.firstByte_, kept.rowBytes_);
        return kept;
    }

    void putBack() {
        cairo_surface_flush(target_);
        unsigned char* data = cairo_image_surface_get_data(target_);
        const int stride = cairo_image_surface_get_stride(target_);
        for (int row = 0; row < rows_; ++row)
            std::memcpy(data + std::ptrdiff_t(top_ + row) * stride + firstByte_,
                        pixels_.data() + std::size_t(row) * rowBytes_, rowBytes_);
        cairo_surface_mark_dirty(target_);
    }

private:
    cairo_surface_t* target_ = nullptr;
    int left_ = 0, top_ = 0, rows_ = 0;
    std::size_t firstByte_ = 0, rowBytes_ = 0;
    std::vector<unsigned char> pixels_;
};

// A page's visible box in user space and its quarter turn.
struct PageBox {
    graphics::Rect pageRect;
    int rotation = 0;
};

// Everything the text code needs to place frames.
struct PageGeometry {
    PageInfo info;
    graphics::AffineTransform toDevice;
    graphics::AffineTransform deviceToFrame;  // device space -> the frame space of TextParser
};

}  // namespace

struct Document::Impl {
    struct TextEntry {
        std::shared_ptr<const TextParser> parser;
        // The page's text layout, kept only for the page whose blocks were asked last.
        std::optional<PageText> layout;
        bool cutShort = false;  // the bound ran out: the text is what was read by then, not laid out
        // The turn on top of the page's own the text was laid out at (see uprightTurn), and the
        // maps from that layout's device space.
        int turn = 0;
        graphics::AffineTransform toDevice, deviceToFrame;
    };

    std::string path;
    FontReport fontReport;  // the fonts that failed to load, told once per file content
    mutable std::mutex mutex;  // around every poppler call
    // What the main thread asks while a page renders, answered without `mutex`. Written
    // with both locks held (`mutex` first), read with either; never held across poppler.
    mutable std::mutex stateMutex;
    bool valid = false;
    bool locked = false;
    int count = 0;
    // Kept as pages are first asked: the box and turn, from which the rest is computed.
    std::vector<std::optional<PageBox>> boxes;
    std::shared_ptr<const FileBytes> bytes;  // read once, shared with the engines' own documents
    std::optional<std::string> password;  // the one that opened the file
    // poppler-glib's document, made on the first drawing: a document that never draws (the
    // text readers, an open that only lists the pages) never loads the drawing libraries.
    PopplerDocument* glib = nullptr;
    bool drawingFailed = false;  // glib could not be made
    PDFDoc* core = nullptr;  // ownCore, then glib's own; for geometry, text and stamps
    // A few pages drawn last, most recent at the back; the rest are released after drawing.
    std::deque<std::pair<int, PopplerPage*>> recentPages;
    static constexpr std::size_t kCachedPages = 4;
    std::vector<bool> annotationsHidden;  // poppler keeps a page's annotations: hidden once each
    std::set<const Annot*> hiddenForDrawing;  // those hidden here, not by the file
    // What the appearances of annotations drawn alone were found to do, the file's own.
    std::shared_ptr<FileAppearances> appearances = std::make_shared<FileAppearances>();
    std::vector<signed char> splashPages;  // per page: -1 not known yet, 1 drawn by Splash, 0 not
    // Embedded font programs held decoded in memory (see keepFontProgramsDecoded), by object number.
    std::set<int> fontPrograms;
    std::deque<std::vector<unsigned char>> decodedFontPrograms;
    std::size_t decodedFontBytes = 0;
    static constexpr std::size_t kDecodedFontBytes = std::size_t(64) << 20;
    // Given to every page as its text layout, so drawing never builds one (text comes from text()).
    TextPage* noText = new TextPage(false);
    std::map<int, TextEntry> texts;
    std::deque<int> textOrder;  // oldest first; search walks every page, so keep only a few
    static constexpr std::size_t kCachedTexts = 8;
    // Page objects the guard read from the bytes at opening, read again by no walk of the pages.
    PlainPageNodes pageNodes;
    // The core document opened over the bytes; let go once glib's own takes its place.
    std::unique_ptr<PDFDoc> ownCore;

    ~Impl() {
        clear();
        if (glib) g_object_unref(glib);
        ownCore.reset();
        noText->decRefCnt();
        if (password) std::fill(password->begin(), password->end(), '\0');
    }

    void clear() {
        for (auto& [index, page] : recentPages) g_object_unref(page);
        recentPages.clear();
        texts.clear();
        textOrder.clear();
        pageNodes.clear();
    }

    bool openWith(const std::optional<std::string>& given) {
        if (!bytes) bytes = FileBytes::read(path);
        if (!bytes) return false;
        if (bytes->appearances()) appearances = bytes->appearances();
        // A process that already draws opens straight into a drawing document, parsed once.
        PopplerDocument* drawing = !given && drawingLibraryLoaded() ? openDrawingOver(bytes, nullptr) : nullptr;
        std::unique_ptr<PDFDoc> opened;
        if (!drawing) {
            opened = openUnguardedCoreDocument(*bytes, given ? std::optional(latin1Password(*given)) : std::nullopt);
            if (!opened->isOk()) {
                if (!given && opened->getErrorCode() == errEncrypted) {
                    std::lock_guard state(stateMutex);
                    valid = true;
                    locked = true;
                }
                return false;
            }
        }
        clear();
        if (glib) g_object_unref(glib);
        glib = drawing;
        ownCore = std::move(opened);
        core = drawing ? coreDocument(drawing) : ownCore.get();
        forgetFontPrograms();
        drawingFailed = false;
        password = given;
        guardStructure(*core, *bytes, &pageNodes);
        const int pages = std::max(0, core->getNumPages());
        annotationsHidden.assign(pages, false);
        hiddenForDrawing.clear();
        splashPages.assign(pages, -1);
        std::lock_guard state(stateMutex);
        count = pages;
        boxes.assign(pages, std::nullopt);
        valid = true;
        locked = false;
        return true;
    }

    int pageCount() const { return core ? int(annotationsHidden.size()) : 0; }

    std::optional<PageGeometry> cachedGeometry(int page) const {
        std::lock_guard state(stateMutex);
        if (page < 0 || page >= int(boxes.size()) || !boxes[page]) return std::nullopt;
        return geometryOf(*boxes[page]);
    }

    std::optional<PageGeometry> geometry(int page) {
        if (auto cached = cachedGeometry(page)) return cached;
        auto box = readBox(page);
        if (!box) return std::nullopt;
        std::lock_guard state(stateMutex);
        if (page < int(boxes.size())) boxes[page] = box;
        return geometryOf(*box);
    }

    std::optional<PageBox> readBox(int page) const {
        if (page < 0 || page >= pageCount()) return std::nullopt;
        Page* p = core->getPage(page + 1);
        if (!p) return std::nullopt;
        const PDFRectangle* crop = p->getCropBox();
        const int rotate = p->getRotate();
        return PageBox{graphics::Rect(float(crop->x1), float(crop->y1), float(crop->x2 - crop->x1),
                                      float(crop->y2 - crop->y1))
                           .standardized(),
                       (rotate == 90 || rotate == 180 || rotate == 270) ? rotate : 0};
    }

    static PageGeometry geometryOf(const PageBox& box) {
        PageGeometry g;
        g.info.pageRect = box.pageRect;
        g.info.rotation = box.rotation;
        const bool quarter = g.info.rotation == 90 || g.info.rotation == 270;
        const float w = g.info.pageRect.width(), h = g.info.pageRect.height();
        g.info.rotatedPageRect = quarter ? graphics::Rect(0, 0, h, w) : graphics::Rect(0, 0, w, h);
        g.toDevice = deviceTransform(g.info.pageRect, g.info.rotation);
        const graphics::AffineTransform flip{1, 0, 0, -1, 0, g.info.rotatedPageRect.height()};
        g.info.pageRotationTransform = flip.concat(g.toDevice.invert());
        g.deviceToFrame = quarter ? flip : g.toDevice.invert();
        return g;
    }

    // Makes poppler-glib's document over the same bytes and hands everything over to its core
    // document, guarded as the first was; false when it cannot be made.
    bool drawable() {
        if (glib) return true;
        if (!ownCore || drawingFailed) return false;
        drawingFailed = true;  // cleared once made: the same bytes would fail the same way again
        PopplerDocument* opened = openDrawingOver(bytes, password ? password->c_str() : nullptr);
        if (!opened) return false;
        PDFDoc* drawn = coreDocument(opened);
        guardStructure(*drawn, *bytes);
        if (drawn->getNumPages() != core->getNumPages()) {
            g_object_unref(opened);
            return false;
        }
        // The text layouts kept and the fonts decoded in place belong to the core let go.
        clear();
        glib = opened;
        core = drawn;
        ownCore.reset();
        annotationsHidden.assign(annotationsHidden.size(), false);
        hiddenForDrawing.clear();
        forgetFontPrograms();
        drawingFailed = false;
        return true;
    }

    void forgetFontPrograms() {
        fontPrograms.clear();
        decodedFontPrograms.clear();
        decodedFontBytes = 0;
        annotationsHidden.assign(annotationsHidden.size(), false);
    }

    PopplerPage* glibPage(int page) {
        if (page < 0 || page >= pageCount() || !drawable()) return nullptr;
        for (auto it = recentPages.begin(); it != recentPages.end(); ++it) {
            if (it->first != page) continue;
            auto found = *it;
            recentPages.erase(it);
            recentPages.push_back(found);
            return found.second;
        }
        PopplerPage* p = poppler_document_get_page(glib, page);
        if (!p) return nullptr;
        if (!annotationsHidden[page]) {
            // Hidden rather than removed: removing a form widget leaks inside poppler 22.12. Those
            // the page draws by their appearance stay.
            Page* corePage = core->getPage(page + 1);
            if (Annots* annots = corePage ? corePage->getAnnots() : nullptr)
                for (Annot* annot : annots->getAnnots()) {
                    if ((annot->getFlags() & Annot::flagHidden) || drawnWithPage(*annot)) continue;
                    annot->setFlags(annot->getFlags() | Annot::flagHidden);
                    hiddenForDrawing.insert(annot);
                }
            annotationsHidden[page] = true;
        }
        auto* layout = reinterpret_cast<GlibPageLayout*>(p);
        if (layout->index == page && layout->text == nullptr) {
            noText->incRefCnt();
            layout->text = noText;
        }
        keepFontProgramsDecoded(page);
        recentPages.emplace_back(page, p);
        if (recentPages.size() > kCachedPages) {
            g_object_unref(recentPages.front().second);
            recentPages.pop_front();
        }
        return p;
    }

    // poppler builds a page's font objects anew each time it draws the page, and reads every
    // embedded Type 1 program again to learn its encoding: each page decompresses the same
    // programs. The programs of the page's own fonts (and of a composite font's descendant) are
    // decoded once, the first time the page is drawn, and put in place of their streams in the
    // renderer's objects in memory (never saved). Programs whose decoding fails or that would
    // pass kDecodedFontBytes together are left as they are.
    void keepFontProgramsDecoded(int page) {
        Page* p = core->getPage(page + 1);
        Dict* resources = p ? p->getResourceDict() : nullptr;
        const Object fonts = resources ? resources->lookup("Font") : Object(objNull);
        XRef* xref = core->getXRef();
        for (int i = 0; fonts.isDict() && i < fonts.dictGetLength(); ++i) {
            Object font = fonts.dictGetVal(i);
            if (!font.isDict()) continue;
            const Object descendants = font.dictLookup("DescendantFonts");
            if (descendants.isArray() && descendants.arrayGetLength() > 0) {
                Object descendant = descendants.arrayGet(0);
                if (descendant.isDict()) font = std::move(descendant);
            }
            const Object descriptor = font.dictLookup("FontDescriptor");
            if (!descriptor.isDict()) continue;
            for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
                const Object& ref = descriptor.dictLookupNF(key);
                if (ref.isRef() && fontPrograms.insert(ref.getRefNum()).second) decodeFontProgram(xref, ref.getRef());
            }
        }
    }

    void decodeFontProgram(XRef* xref, Ref ref) {
        Object program = xref->fetch(ref);
        if (!program.isStream() || ref.num < 0 || ref.num >= xref->getNumObjects()) return;
        Stream* stream = program.getStream();
        if (!stream->getDict()->lookup("Filter").isName() && !stream->getDict()->lookup("Filter").isArray()) return;
        std::vector<unsigned char> bytes;
        stream->reset();
        unsigned char chunk[16384];
        for (int n; (n = stream->doGetChars(int(sizeof chunk), chunk)) > 0;) {
            if (decodedFontBytes + bytes.size() + std::size_t(n) > kDecodedFontBytes) {
                stream->close();
                return;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        stream->close();
        if (bytes.empty()) return;
        Dict* dict = stream->getDict()->copy(xref);
        dict->remove("Filter");
        dict->remove("DecodeParms");
        dict->set("Length", Object(int(bytes.size())));
        decodedFontBytes += bytes.size();
        const auto& kept = decodedFontPrograms.emplace_back(std::move(bytes));
        // MemStream reads the kept bytes in place and never frees them.
        xref->getEntry(ref.num)->obj =
            Object(static_cast<Stream*>(
                new MemStream(reinterpret_cast<const char*>(kept.data()), 0, Goffset(kept.size()), Object(dict))));
    }

    // The page's text; with `layout`, its text layout too. A layout takes far more memory than
    // the glyphs (and a search reads every page once), so only the last one asked is kept. A page
    // cut short has none: it is not read again for one.
    TextEntry* text(int page, bool layout) {
        auto found = texts.find(page);
        if (found != texts.end() && (found->second.layout || !layout || found->second.cutShort))
            return &found->second;
        auto g = geometry(page);
        if (!g) return nullptr;
        // The text pass reads the embedded programs too (for their encodings).
        keepFontProgramsDecoded(page);
        // A layout asked of a page read before is made at the turn its text was read at.
        int turn = found != texts.end() ? found->second.turn : 0;
        bool cutShort = false;
        auto laidOut = layOut(page, turn, &cutShort);
        if (!laidOut) return nullptr;
        // Text running sideways or upside down as the page is shown (a paper turned by its
        // /Rotate) is read again set upright, so that its lines and columns are read in the order
        // of the upright page: the layout orders only upright text by its columns.
        if (found == texts.end() && !cutShort)
            if (const int upright = uprightTurn(*laidOut)) {
                bool again = false;
                if (auto turned = layOut(page, upright, &again); turned && !again) {
                    laidOut = std::move(turned);
                    turn = upright;
                }
            }
        if (layout)
            for (auto& kept : texts) kept.second.layout.reset();
        if (found != texts.end()) {
            found->second.layout = std::move(laidOut);
            return &found->second;
        }
        TextEntry entry;
        entry.turn = turn;
        if (turn == 0) {
            entry.toDevice = g->toDevice;
            entry.deviceToFrame = g->deviceToFrame;
        } else {
            // Frames stay in the space of the page as shown (TextParser), whatever the layout's turn.
            const int rotation = g->info.rotation;
            entry.toDevice = deviceTransform(g->info.pageRect, (rotation + turn) % 360);
            entry.deviceToFrame = rotation == 90 || rotation == 270
                                      ? entry.toDevice.invert().concat(g->info.pageRotationTransform.invert())
                                      : entry.toDevice.invert();
        }
        entry.parser = std::make_shared<const TextParser>(glyphs(*laidOut, entry.deviceToFrame));
        if (layout) entry.layout = std::move(laidOut);
        entry.cutShort = cutShort;
        if (textOrder.size() == kCachedTexts) {
            texts.erase(textOrder.front());
            textOrder.pop_front();
        }
        textOrder.push_back(page);
        return &texts.emplace(page, std::move(entry)).first->second;
    }

    // The page's text laid out at `turn` degrees clockwise on top of its own rotation; none when
    // the read was stopped. A page whose reading and layout take longer than the bound is read
    // again for at most a third of it, and gives what that read, in the order read (`cutShort`).
    std::optional<PageText> layOut(int page, int turn, bool* cutShort) {
        {
            DrawingBound bound(kDrawingBoundSeconds);
            unsigned characters = 0;
            TextPagePtr read = readText(page, turn, false, &characters);
            if (!bound.abandoned())
                if (TextPagePtr laidOut = layOutInBound(std::move(read), characters, bound)) {
                    *cutShort = false;
                    return PageText{std::move(laidOut), true};
                }
            if (bound.abandoned() && !bound.timedOut()) return std::nullopt;
        }
        *cutShort = true;
        DrawingBound bound(kDrawingBoundSeconds / 3);
        TextPagePtr read = readText(page, turn, true, nullptr);
        if (bound.abandoned() && !bound.timedOut()) return std::nullopt;
        return PageText{std::move(read), false};
    }

    // The page's text at `turn` as read under the bound in force, to be laid out or in the order
    // read, and the number of its characters.
    TextPagePtr readText(int page, int turn, bool inOrder, unsigned* characters) {
        TextReadingDevice reading(inOrder);
        core->displayPageSlice(&reading, page + 1, 72, 72, turn, false, true, false, -1, -1, -1, -1, nullptr, nullptr,
                               &skipAnnotation, nullptr);
        if (characters) *characters = reading.characters();
        return reading.take();
    }

    // The turn (degrees clockwise) that sets the layout's text upright: that of most of its
    // characters; 0 when most run left to right already.
    static int uprightTurn(const PageText& text) {
        std::array<std::size_t, 4> characters{};
        forEachLine(text, [&](const std::vector<const TextWord*>& line) {
            for (const TextWord* word : line)
                characters[std::size_t(word->getRotation() & 3)] += std::size_t(std::max(0, word->getLength()));
        });
        const auto most = std::max_element(characters.begin(), characters.end()) - characters.begin();
        return int((4 - most) % 4) * 90;
    }

    static bool isDrawnAlone(const Annot& annot) {
        return (annot.getType() == Annot::typeStamp || annot.getType() == Annot::typeFreeText ||
                annot.getType() == Annot::typeInk || annot.getType() == Annot::typeSquare ||
                annot.getType() == Annot::typeCircle) &&
               annot.getRef().num >= 0;
    }

    // The page's annotations drawn alone with the position of their reference in /Annots.
    std::vector<std::pair<int, Annot*>> drawnAlone(int page) {
        std::vector<std::pair<int, Annot*>> out;
        if (page < 0 || page >= pageCount()) return out;
        Page* p = core->getPage(page + 1);
        Annots* annots = p ? p->getAnnots() : nullptr;
        if (!annots) return out;
        // A reference listed twice gives two annotations; each takes one position.
        std::map<std::pair<int, int>, std::deque<Annot*>> byRef;
        for (Annot* annot : annots->getAnnots())
            if (annot && isDrawnAlone(*annot)) byRef[{annot->getRef().num, annot->getRef().gen}].push_back(annot);
        if (byRef.empty()) return out;
        const Object array = p->getAnnotsObject();
        if (!array.isArray()) return out;
        for (int i = 0; i < array.arrayGetLength(); ++i) {
            const Object& element = array.arrayGetNF(i);
            if (!element.isRef()) continue;
            auto found = byRef.find({element.getRef().num, element.getRef().gen});
            if (found == byRef.end() || found->second.empty()) continue;
            out.emplace_back(i, found->second.front());
            found->second.pop_front();
        }
        return out;
    }

    // The one drawnAlone lists at `index`, found without making the list: the k-th listing of a
    // reference takes the k-th annotation made of it.
    Annot* drawnAloneAt(int page, int index) {
        if (page < 0 || page >= pageCount() || index < 0) return nullptr;
        Page* p = core->getPage(page + 1);
        Annots* annots = p ? p->getAnnots() : nullptr;
        if (!annots) return nullptr;
        const Object array = p->getAnnotsObject();
        if (!array.isArray() || index >= array.arrayGetLength() || !array.arrayGetNF(index).isRef()) return nullptr;
        const Ref ref = array.arrayGetNF(index).getRef();
        int before = 0;
        for (int i = 0; i < index; ++i)
            if (const Object& element = array.arrayGetNF(i); element.isRef() && element.getRef() == ref) ++before;
        for (Annot* annot : annots->getAnnots())
            if (annot && isDrawnAlone(*annot) && annot->getRef() == ref && before-- == 0) return annot;
        return nullptr;
    }

    // The annotation at `index` of a page drawn alone by poppler's cairo device into `cr`, its
    // /Rect mapped onto `box` (page space) under `cr`'s transform from page space. False when it
    // cannot be drawn, so its drawer draws it otherwise: not found, or its drawing ran past its
    // bound or was stopped. An annotation the file hides, or whose appearance paints nothing,
    // draws nothing and that is its drawing.
    bool drawAnnotation(int page, int index, Ref ref, graphics::Rect box, cairo_t* cr) {
        Speaking speaking(fontReport, core, page);
        auto g = geometry(page);
        // Made before the annotation is looked up: the first drawing may put glib's core in place.
        PopplerPage* popplerPage = g ? glibPage(page) : nullptr;
        Annot* annot = popplerPage ? drawnAloneAt(page, index) : nullptr;
        if (!annot || annot->getRef() != ref) return false;
        const bool hiddenHere = hiddenForDrawing.count(annot) > 0;
        if ((annot->getFlags() & Annot::flagHidden) && !hiddenHere) return true;
        if (hiddenHere) annot->setFlags(annot->getFlags() & ~Annot::flagHidden);
        struct Rehide {
            Annot* annot;
            bool on;
            ~Rehide() {
                if (on) annot->setFlags(annot->getFlags() | Annot::flagHidden);
            }
        } rehide{annot, hiddenHere};
        Page* corePage = core->getPage(page + 1);
        // Whether it paints at all, and in time, is learnt once for the file, by drawing it into a
        // recording, under what its page has left of the time all its appearances may take.
        const FileAppearances::Key key = FileAppearances::keyOf(*annot);
        FileAppearances& known = *appearances;
        FileAppearances::Known found = known.known(key);
        if (found == FileAppearances::Known::NotYet) {
            const double left = std::min(kDrawingBoundSeconds, known.timeLeft(page));
            if (left <= 0) {
                known.learnt(key, FileAppearances::Known::GivenUp);
                return false;
            }
            // A glance (a cover drawn while someone waits) may pass it over, for a later drawing.
            AppearanceGlance::Learning learning(left);
            if (learning.seconds() <= 0) return false;
            SurfacePtr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
            cairo_t* rc = cairo_create(recording.get());
            const double start = ownProcessorSeconds();
            const DrawingBound bound(learning.seconds());
            {
                const AnnotationAlone alone(corePage, annot);
                poppler_page_render(popplerPage, rc);
            }
            cairo_destroy(rc);
            if (learning.passedOver(bound.timedOut())) return false;
            if (bound.abandoned() && !bound.timedOut()) return false;  // stopped: asked again later
            known.spent(page, ownProcessorSeconds() - start);
            double x = 0, y = 0, w = 0, h = 0;
            cairo_recording_surface_ink_extents(recording.get(), &x, &y, &w, &h);
            found = bound.timedOut()     ? FileAppearances::Known::GivenUp
                    : w > 0 && h > 0 ? FileAppearances::Known::Paints
                                     : FileAppearances::Known::PaintsNothing;
            known.learnt(key, found);
        }
        // An appearance that paints nothing is its drawing all the same: nothing shows, as other
        // readers show it. One given up is drawn otherwise by its drawer.
        if (found == FileAppearances::Known::PaintsNothing) return true;
        if (found == FileAppearances::Known::GivenUp) return false;
        double x1, y1, x2, y2;
        annot->getRect(&x1, &y1, &x2, &y2);
        const double width = x2 - x1, height = y2 - y1;
        if (!(width > 0 && height > 0 && std::isfinite(width) && std::isfinite(height))) return false;
        // The displayed page at 72 dpi (poppler's device space) to page space, the annotation's
        // /Rect onto `box`.
        const graphics::AffineTransform place =
            g->toDevice.invert()
                .concat(graphics::AffineTransform::makeTranslation(float(-x1), float(-y1)))
                .concat(graphics::AffineTransform::makeScale(float(box.width() / width), float(box.height() / height)))
                .concat(graphics::AffineTransform::makeTranslation(box.minX(), box.minY()));
        const cairo_matrix_t matrix{place.a, place.b, place.c, place.d, place.tx, place.ty};
        // A trial into a recording draws as the drawing into the file that follows it does.
        const bool forFile = drawsIntoFile(cr);
        const auto draw = [&](cairo_t* into) {
            cairo_save(into);
            cairo_transform(into, &matrix);
            {
                const AnnotationAlone alone(corePage, annot);
                renderPageInto(popplerPage, into, forFile);
            }
            cairo_restore(into);
        };
        // Nothing of a drawing cut short reaches the picture: pixels are put back as they were,
        // and vector operations go in only after a drawing into a recording ended in time.
        const DrawingBound bound(kDrawingBoundSeconds);
        bool abandoned = false, timedOut = false;
        if (std::optional<PixelsUnderClip> kept = PixelsUnderClip::keep(cr, box)) {
            draw(cr);
            if (bound.abandoned()) kept->putBack();
        } else {
            SurfacePtr trial(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
            cairo_t* tc = cairo_create(trial.get());
            cairo_matrix_t current;
            cairo_get_matrix(cr, &current);
            double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
            cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
            cairo_set_matrix(tc, &current);
            cairo_rectangle(tc, cx1, cy1, cx2 - cx1, cy2 - cy1);
            cairo_clip(tc);
            draw(tc);
            cairo_destroy(tc);
            // The same work again, which has just ended in time.
            if (!bound.abandoned()) {
                const DrawingBound again(kDrawingBoundSeconds);
                draw(cr);
                abandoned = again.abandoned();
                timedOut = again.timedOut();
            }
        }
        abandoned = abandoned || bound.abandoned();
        if (timedOut || bound.timedOut()) known.learnt(key, FileAppearances::Known::GivenUp);
        return !abandoned;
    }

    // A surface for a drawing that paints every pixel first: its large buffer is one freed by an
    // earlier bitmap, not cleared, as soon as that bitmap is let go.
    static SurfacePtr surface(int width, int height) {
        SurfacePtr made(graphics::newUnclearedBitmapSurface(width, height));
        if (cairo_surface_status(made.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        return made;
    }

    // Pages poppler-glib cannot draw without leaking are drawn with Splash, a little slower.
    bool drawsWithSplash(int page) {
        if (splashPages[page] < 0) {
            Page* p = core->getPage(page + 1);
            // poppler-glib 22.12 leaks a cairo surface of a tiling pattern's cell each time it draws
            // one that paints through a soft mask.
            const auto softMaskInTiling = [](const Object& state, bool tiling) {
                return tiling && state.dictLookup("SMask").isDict();
            };
            splashPages[page] = p && anyGraphicsState(p->getResourceDictObject()->copy(), softMaskInTiling);
        }
        return splashPages[page] > 0;
    }

    SurfacePtr render(int page, graphics::Size size, graphics::Rect clip, double scale, int canvasWidth,
                      int canvasHeight);

    // The region of the displayed page drawn at `dpi` (x, y), `slice` in device pixels.
    SurfacePtr splashImage(int page, double hDPI, double vDPI, int x, int y, int width, int height,
                           bool withWidgets = false) {
        SplashColor white = {0xFF, 0xFF, 0xFF, 0xFF};
        SplashOutputDev device(splashModeRGB8, 1, false, white);
        device.setFontAntialias(true);
        device.setVectorAntialias(true);
        device.startDoc(core);
        core->displayPageSlice(&device, page + 1, hDPI, vDPI, 0, false, true, false, x, y, width, height, nullptr,
                               nullptr, withWidgets ? &withPageAndWidgets : &withPage, nullptr);
        return surfaceFromSplash(device.getBitmap());
    }

    // The form widgets of a page with an appearance stream for their state that this document
    // hid, shown again for as long as it lives.
    struct ShownWidgets {
        std::vector<Annot*> shown;
        ShownWidgets(Impl& impl, int page, bool show) {
            Page* p = show ? impl.core->getPage(page + 1) : nullptr;
            if (Annots* annots = p ? p->getAnnots() : nullptr)
                for (Annot* annot : annots->getAnnots())
                    if (annot->getType() == Annot::typeWidget && impl.hiddenForDrawing.count(annot) &&
                        annot->getAppearance().isStream()) {
                        annot->setFlags(annot->getFlags() & ~Annot::flagHidden);
                        shown.push_back(annot);
                    }
        }
        ~ShownWidgets() {
            for (Annot* annot : shown) annot->setFlags(annot->getFlags() | Annot::flagHidden);
        }
    };

    // The text's glyphs: lines joined by zero-width "\n" glyphs, words by " " glyphs spanning the
    // gap between them (the layout's spaces, every gap of a text in the order read).
    static std::vector<TextParser::Glyph> glyphs(const PageText& text, const graphics::AffineTransform& toFrame) {
        auto frame = [&](double x1, double y1, double x2, double y2) {
            return toFrame.apply(graphics::Rect(float(x1), float(y1), float(x2 - x1), float(y2 - y1)));
        };
        std::size_t count = 0;
        forEachLine(text, [&](const std::vector<const TextWord*>& line) {
            ++count;
            for (const TextWord* word : line) count += std::size_t(word->getLength()) + 1;
        });
        std::vector<TextParser::Glyph> out;
        out.reserve(count);
        double endX = 0, endY = 0;
        bool anyLine = false;
        forEachLine(text, [&](const std::vector<const TextWord*>& line) {
            if (anyLine) out.push_back({frame(endX, endY, endX, endY), "\n"});
            anyLine = true;
            for (std::size_t w = 0; w < line.size(); ++w) {
                const TextWord* word = line[w];
                double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                for (int i = 0; i < word->getLength(); ++i) {
                    word->getCharBBox(i, &x1, &y1, &x2, &y2);
                    TextParser::Glyph glyph{frame(x1, y1, x2, y2), {}};
                    const Unicode u = *word->getChar(i);
                    foundation::appendUTF8(glyph.content, u == 0 ? 0xFFFD : u);
                    out.push_back(std::move(glyph));
                }
                endX = x2;
                endY = y2;
                const TextWord* next = w + 1 < line.size() ? line[w + 1] : nullptr;
                if (next && (word->getSpaceAfter() || !text.laidOut)) {
                    double wx1, wy1, wx2, wy2, nx1, ny1, nx2, ny2;
                    word->getBBox(&wx1, &wy1, &wx2, &wy2);
                    next->getBBox(&nx1, &ny1, &nx2, &ny2);
                    // The gap from the word's end to the next word's start, along the way the
                    // words run (rotation 1: down the layout, 2: leftward, 3: up).
                    switch (word->getRotation()) {
                        case 1: out.push_back({frame(wx1, wy2, wx2, std::max(wy2, ny1)), " "}); break;
                        case 2: out.push_back({frame(std::min(wx1, nx2), wy1, wx1, wy2), " "}); break;
                        case 3: out.push_back({frame(wx1, std::min(wy1, ny2), wx2, wy1), " "}); break;
                        default: out.push_back({frame(wx2, wy1, std::max(wx2, nx1), wy2), " "}); break;
                    }
                }
            }
        });
        return out;
    }
};

Document::Document(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::~Document() = default;

std::unique_ptr<Document> Document::open(const std::string& path) { return open(path, nullptr); }

std::unique_ptr<Document> Document::open(const std::string& path, std::shared_ptr<const FileBytes> bytes) {
    ensureGlobalParams();
    auto impl = std::make_shared<Impl>();
    impl->bytes = std::move(bytes);
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    impl->path = error ? path : absolute.string();
    impl->fontReport.path = impl->path;
    if (!path.empty()) impl->openWith(std::nullopt);
    impl->fontReport.bytes = impl->bytes;
    return std::unique_ptr<Document>(new Document(std::move(impl)));
}

bool Document::isValidFile(const std::string& path) {
    if (path.empty()) return false;
    ensureGlobalParams();
    auto doc = openCore(path, std::nullopt);
    return doc->isOk() || doc->getErrorCode() == errEncrypted;
}

void Document::setDisplayName(std::string name) {
    std::lock_guard lock(impl_->fontReport.mutex);
    impl_->fontReport.displayName = std::move(name);
}

std::shared_ptr<const FileBytes> Document::fileBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bytes;
}

bool Document::isValid() const {
    std::lock_guard state(impl_->stateMutex);
    return impl_->valid;
}

bool Document::isLocked() const {
    std::lock_guard state(impl_->stateMutex);
    return impl_->locked;
}

bool Document::unlockWithPassword(const std::string& password) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->valid) return false;
    if (!impl_->locked) return true;
    return impl_->openWith(password);
}

int Document::pageCount() const {
    std::lock_guard state(impl_->stateMutex);
    return impl_->count;
}

void Document::clearCaches() {
    std::lock_guard lock(impl_->mutex);
    impl_->clear();
}

bool Document::permitsPrinting() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->core || impl_->locked || impl_->core->okToPrint();
}

bool Document::permitsCopying() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->core || impl_->locked || impl_->core->okToCopy();
}

bool Document::isEncrypted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->locked || (impl_->core && impl_->core->isEncrypted());
}

int Document::xrefEntryCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->core && !impl_->locked ? impl_->core->getXRef()->getNumObjects() : 0;
}

bool Document::mayHaveOutline() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->core || impl_->locked) return true;
    const Object catalog = impl_->core->getXRef()->getCatalog();
    return !catalog.isDict() || catalog.dictLookup("Outlines").isDict();
}

bool Document::mayHaveAnnotations(int page) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->core || impl_->locked || page < 0 || page >= impl_->pageCount()) return true;
    Page* p = impl_->core->getPage(page + 1);
    if (!p) return true;
    const Object annots = p->getAnnotsObject();
    return annots.isArray() && annots.arrayGetLength() > 0;
}

void Document::walkPages(const std::function<void(int page, const std::optional<PageEntry>& entry)>& visit) {
    std::lock_guard lock(impl_->mutex);
    const int count = impl_->pageCount();
    // Read from the page objects themselves where that gives poppler's answer: building every
    // poppler page (resources and all) is most of a first open's time.
    if (impl_->core && impl_->bytes && count > 0) {
        auto pages = walkPageTree(*impl_->core, {impl_->bytes->data(), impl_->bytes->size()}, &impl_->pageNodes);
        impl_->pageNodes.clear();
        if (pages && int(pages->size()) == count) {
            for (int i = 0; i < count; ++i) visit(i, (*pages)[std::size_t(i)]);
            return;
        }
    }
    Catalog* catalog = impl_->core ? impl_->core->getCatalog() : nullptr;
    const int known = catalog ? catalog->getNumPages() : 0;
    const auto rect = [](const PDFRectangle* r) {
        return graphics::Rect(float(r->x1), float(r->y1), float(r->x2 - r->x1), float(r->y2 - r->y1));
    };
    for (int i = 0; i < count; ++i) {
        Page* page = i < known ? catalog->getPage(i + 1) : nullptr;
        const Ref* ref = page ? catalog->getPageRef(i + 1) : nullptr;
        if (!page || !ref) {
            visit(i, std::nullopt);
            continue;
        }
        visit(i, PageEntry{ref->num, ref->gen, rect(page->getMediaBox()), rect(page->getCropBox()), page->getRotate()});
    }
}

std::optional<PageInfo> Document::pageInfo(int page) const {
    // A page asked before needs no poppler call, so no wait behind a render.
    if (auto cached = impl_->cachedGeometry(page)) return cached->info;
    std::lock_guard lock(impl_->mutex);
    auto g = impl_->geometry(page);
    if (!g) return std::nullopt;
    return g->info;
}

std::shared_ptr<const TextParser> Document::textParser(int page, bool* cutShort) {
    std::lock_guard lock(impl_->mutex);
    auto* entry = impl_->text(page, false);
    if (cutShort) *cutShort = entry && entry->cutShort;
    return entry ? entry->parser : nullptr;
}

ObjectsAtPoint Document::objectsAtPoint(int page, graphics::Point point, ObjectsAtPointOptions options) {
    ObjectsAtPoint result;
    if (!options.returnTextBlocks) return result;
    std::lock_guard lock(impl_->mutex);
    auto g = impl_->geometry(page);
    auto* entry = impl_->text(page, true);
    if (!g || !entry || !entry->layout) return result;
    const graphics::Point p = entry->toDevice.apply(point);
    // The page's size in the layout's device space, which a quarter turn of the layout exchanges.
    const bool exchanged = entry->turn == 90 || entry->turn == 270;
    const graphics::Size shown = g->info.rotatedPageRect.size;
    const double pageW = exchanged ? shown.height : shown.width, pageH = exchanged ? shown.width : shown.height;
    struct Found {
        graphics::Rect frame;
        double area;
    };
    std::vector<Found> found;
    forEachFlow(*entry->layout, [&](const TextFlow& flow) {
        for (const TextBlock* block = flow.getBlocks(); block; block = block->getNext()) {
            double x1, y1, x2, y2;
            block->getBBox(&x1, &y1, &x2, &y2);
            if (p.x < x1 || p.x > x2 || p.y < y1 || p.y > y2) continue;
            if (options.ignoreLargeTextBlocks && x2 - x1 > 0.9 * pageW && y2 - y1 > 0.9 * pageH) continue;
            const graphics::Rect device(float(x1), float(y1), float(x2 - x1), float(y2 - y1));
            found.push_back({entry->deviceToFrame.apply(device), (x2 - x1) * (y2 - y1)});
        }
    });
    if (options.smartSort)
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.area < b.area; });
    for (const auto& f : found) result.textBlocks.push_back({f.frame});
    return result;
}

SurfacePtr Document::renderPage(int page, graphics::Size size, graphics::Rect clip, double scale, int canvasWidth,
                                int canvasHeight) {
    std::lock_guard lock(impl_->mutex);
    std::optional<DrawingBound> own;
    if (!DrawingBound::current()) own.emplace(kDrawingBoundSeconds);
    SurfacePtr image = impl_->render(page, size, clip, scale, canvasWidth, canvasHeight);
    return DrawingBound::current()->abandoned() ? nullptr : std::move(image);
}

// renderPage's drawing, under `mutex`.
SurfacePtr Document::Impl::render(int page, graphics::Size size, graphics::Rect clip, double scale, int canvasWidth,
                                  int canvasHeight) {
    Speaking speaking(fontReport, core, page);
    auto g = geometry(page);
    PopplerPage* popplerPage = g ? glibPage(page) : nullptr;
    if (!popplerPage) return nullptr;
    const graphics::Rect region = clip.standardized();
    const graphics::Rect& displayed = g->info.rotatedPageRect;
    if (region.isEmpty() || !(size.width > 0 && size.height > 0) || displayed.isEmpty() || !(scale > 0))
        return nullptr;
    const double pixelWidth = std::ceil(region.width() * scale - 1e-3);
    const double pixelHeight = std::ceil(region.height() * scale - 1e-3);
    if (!(pixelWidth >= 1 && pixelWidth <= 32767 && pixelHeight >= 1 && pixelHeight <= 32767)) return nullptr;

    if (drawsWithSplash(page)) {
        const double sx = scale * size.width / displayed.width(), sy = scale * size.height / displayed.height();
        return splashImage(page, 72 * sx, 72 * sy, int(std::floor(region.minX() * scale + 1e-3)),
                           int(std::floor(region.minY() * scale + 1e-3)), int(pixelWidth), int(pixelHeight));
    }

    const int width = std::clamp(canvasWidth, int(pixelWidth), 32767);
    const int height = std::clamp(canvasHeight, int(pixelHeight), 32767);
    SurfacePtr image = surface(width, height);
    if (!image) return nullptr;
    cairo_t* cr = cairo_create(image.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (width != int(pixelWidth) || height != int(pixelHeight)) {
        cairo_rectangle(cr, 0, 0, pixelWidth, pixelHeight);
        cairo_clip(cr);
    }
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -region.minX(), -region.minY());
    cairo_scale(cr, size.width / displayed.width(), size.height / displayed.height());
    poppler_page_render(popplerPage, cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(image.get());
    return ok ? std::move(image) : nullptr;
}

bool Document::drawPage(int page, cairo_t* cr, bool withWidgets) {
    std::lock_guard lock(impl_->mutex);
    Speaking speaking(impl_->fontReport, impl_->core, page);
    auto g = impl_->geometry(page);
    PopplerPage* popplerPage = g ? impl_->glibPage(page) : nullptr;
    if (!popplerPage || !cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
    const Impl::ShownWidgets shown(*impl_, page, withWidgets);
    const graphics::Rect& displayed = g->info.rotatedPageRect;
    const DrawingBound untilExit(std::nullopt);  // however long the page takes
    cairo_save(cr);
    if (impl_->drawsWithSplash(page)) {
        // Such pages go in as an image at twice their size.
        constexpr double kScale = 2;
        const int width = int(std::ceil(displayed.width() * kScale)), height = int(std::ceil(displayed.height() * kScale));
        SurfacePtr image = width >= 1 && width <= 32767 && height >= 1 && height <= 32767
                               ? impl_->splashImage(page, 72 * kScale, 72 * kScale, 0, 0, width, height, withWidgets)
                               : nullptr;
        if (image) {
            cairo_scale(cr, 1 / kScale, 1 / kScale);
            cairo_set_source_surface(cr, image.get(), 0, 0);
            cairo_paint(cr);
        }
    } else {
        renderPageInto(popplerPage, cr, drawsIntoFile(cr));
    }
    cairo_restore(cr);
    return !untilExit.abandoned() && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

std::set<int> Document::widgetsDrawnByAppearance(int page) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->glibPage(page)) return {};  // hides the page's widgets as drawing does
    const Impl::ShownWidgets shown(*impl_, page, true);
    std::set<int> numbers;
    for (const Annot* annot : shown.shown)
        if (annot->getRef().num > 0) numbers.insert(annot->getRef().num);
    return numbers;
}

std::vector<FileAnnotation> Document::fileAnnotations(int page) {
    std::lock_guard lock(impl_->mutex);
    std::vector<FileAnnotation> result;
    for (const auto& [index, annot] : impl_->drawnAlone(page)) result.push_back(fileAnnotationOf(page, index, annot));
    return result;
}

std::optional<FileAnnotation> Document::fileAnnotation(int page, int index) {
    std::lock_guard lock(impl_->mutex);
    if (Annot* annot = impl_->drawnAloneAt(page, index)) return fileAnnotationOf(page, index, annot);
    return std::nullopt;
}

FileAnnotation Document::fileAnnotationOf(int page, int index, Annot* annot) const {
    double x1, y1, x2, y2;
    annot->getRect(&x1, &y1, &x2, &y2);
    const Ref ref = annot->getRef();
    const std::weak_ptr<Impl> document = impl_;
    auto draw = [document, page, index, ref](graphics::Rect box, graphics::Context& context) {
        box = box.standardized();
        if (box.isEmpty() || !std::isfinite(box.width()) || !std::isfinite(box.height())) return false;
        cairo_t* cr = context.cairoContext();
        if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
        // Nothing is drawn outside the clip: a tile over a page of many annotations draws the few it
        // holds.
        const graphics::Rect shown = box.intersection(context.clipBoundingBox());
        if (shown.isNull() || shown.isEmpty()) return true;
        const auto impl = document.lock();
        if (!impl) return false;
        std::lock_guard lock(impl->mutex);
        return impl->drawAnnotation(page, index, ref, box, cr);
    };
    return FileAnnotation(index, graphics::Rect(float(x1), float(y1), float(x2 - x1), float(y2 - y1)), std::move(draw));
}

}  // namespace pdfrenderer
