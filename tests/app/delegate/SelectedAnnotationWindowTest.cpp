// Annotations of another program selected by the mouse in the desktop window (SDL's offscreen
// driver) and left as they were: the open document and the store keep each byte for byte, on a
// plain page and on one turned by /Rotate 90; one moved by the mouse is stored with its change.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/Context.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Number.h"
#include "store/DocumentModel.h"
#include "support/PDFObjects.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

struct FileAnnotation {
    const char* what;
    int page;
    Rect rect;  // page space
    Point empty;  // a point of the same page that nothing covers
};

// A stamp, a square smaller than a handle, a square and a free text on a plain page; an ink and a
// free text on a page turned by 90 degrees. Each with an appearance of its own.
const std::vector<FileAnnotation> kAnnotations = {
    {"stamp", 0, {72, 600, 128, 70}, {300, 300}},
    {"small square", 0, {250, 620, 8, 8}, {300, 300}},
    {"square", 0, {300, 600, 180, 70}, {300, 300}},
    {"free text", 0, {72, 480, 220, 60}, {300, 300}},
    {"thin ink", 0, {320, 400, 200, 8}, {300, 300}},
    {"ink on the turned page", 1, {72, 300, 228, 40}, {200, 500}},
    {"free text on the turned page", 1, {320, 300, 220, 60}, {200, 500}},
};

std::string selectedFile() {
    auto rect = [](const Rect& r) {
        return "[" + std::to_string(r.minX()) + " " + std::to_string(r.minY()) + " " + std::to_string(r.maxX()) + " " +
               std::to_string(r.maxY()) + "]";
    };
    auto form = [](const Rect& r, const std::string& more, const std::string& content) {
        return pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(r.width()) + " " +
                                      std::to_string(r.height()) + "] " + more,
                                  content);
    };
    const auto& A = kAnnotations;
    const std::string font = "/Resources << /Font << /F1 5 0 R >> >>";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 8 0 R 10 0 R 12 0 R 18 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [14 0 R 16 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        // 6 to 13: the plain page.
        "<< /Type /Annot /Subtype /Stamp /Rect " + rect(A[0].rect) + " /AP << /N 7 0 R >> >>",
        form(A[0].rect, font, "0.8 0 0 RG 4 w 4 4 120 62 re S BT 0.8 0 0 rg /F1 20 Tf 14 28 Td (PAID) Tj ET"),
        "<< /Type /Annot /Subtype /Square /Rect " + rect(A[1].rect) + " /C [1 0 0] /AP << /N 9 0 R >> >>",
        form(A[1].rect, "", "1 0 0 rg 0 0 8 8 re f"),
        "<< /Type /Annot /Subtype /Square /Rect " + rect(A[2].rect) + " /C [1 1 0] /IC [1 1 0] /AP << /N 11 0 R >> >>",
        form(A[2].rect, "", "1 1 0 rg 0 0 180 70 re f"),
        "<< /Type /Annot /Subtype /FreeText /Rect " + rect(A[3].rect) +
            " /Contents (Note) /DA (/Helv 14 Tf 0 0 1 rg) /AP << /N 13 0 R >> >>",
        form(A[3].rect, font, "BT 0 0 1 rg /F1 14 Tf 4 20 Td (Note) Tj ET"),
        // 14 to 17: the turned page.
        "<< /Type /Annot /Subtype /Ink /Rect " + rect(A[5].rect) +
            " /C [0 0 1] /BS << /W 6 >> /InkList [[80 320 290 320]] /AP << /N 15 0 R >> >>",
        form(A[5].rect, "", "0 0 1 RG 6 w 1 J 8 20 m 218 20 l S"),
        "<< /Type /Annot /Subtype /FreeText /Rect " + rect(A[6].rect) +
            " /Contents (Turned) /DA (/Helv 14 Tf 0 0 1 rg) /AP << /N 17 0 R >> >>",
        form(A[6].rect, font, "BT 0 0 1 rg /F1 14 Tf 4 20 Td (Turned) Tj ET"),
        // 18 and 19: a line on the plain page, thinner than a handle.
        "<< /Type /Annot /Subtype /Ink /Rect " + rect(A[4].rect) +
            " /C [0 0.5 0] /BS << /W 2 >> /InkList [[324 404 516 404]] /AP << /N 19 0 R >> >>",
        form(A[4].rect, "", "0 0.5 0 RG 2 w 4 4 m 196 4 l S"),
    });
}

constexpr const char* kArchived = "\n(archived)";

// How the editor is ended.
enum class End { ClickBeside, Escape };

class SelectedAnnotationWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        linkBundleResources(LUMORA_RESOURCES_DIR);
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Selected.pdf", selectedFile()));
        launchInWindow(1, 60);
        ASSERT_FALSE(HasFatalFailure());
        reader = openFromHome();
        ASSERT_TRUE(reader);
    }

    // Each annotation's dictionary as archived, by the file's object number, after a readable
    // form of it: in the open document, or in the store read again.
    static std::map<int, std::string> archived(ZELPDFDocument& document) {
        std::map<int, std::string> out;
        for (int i = 0; i < 2; ++i)
            if (const auto page = document.loadPage(i))
                for (const auto& annotation : page->annotations())
                    if (const auto data = annotation->cloneAnnotData())
                        out[annotation->num()] = annotation->description() + kArchived +
                                                 std::string(data->bytes().begin(), data->bytes().end());
        return out;
    }
    // The annotations of `now` that differ from `before`, readable.
    static std::string changed(const std::map<int, std::string>& before, const std::map<int, std::string>& now) {
        std::string out;
        const auto readable = [](const std::string& a) { return a.substr(0, a.find(kArchived)); };
        for (const auto& [num, was] : before) {
            const auto it = now.find(num);
            if (it == now.end()) out += "\n  gone: " + readable(was);
            else if (it->second != was) out += "\n  - " + readable(was) + "\n  + " + readable(it->second);
        }
        return out;
    }
    std::map<int, std::string> shown() { return archived(*reader->document()); }
    std::shared_ptr<ZELPDFDocument> storedDocument() {
        const std::string path = reader->document()->filePath();
        const std::string package = std::filesystem::path(path).parent_path();
        auto again = ZELPDFDocument::make(
            path, data::Context::makeWithStore(data::PersistentStore::open(
                      package + "/" + data::ManagedDocument::kStoreFileName, store::documentModel())));
        if (again) again->setFormAsStored();
        return again;
    }
    std::map<int, std::string> stored() {
        const auto again = storedDocument();
        return again ? archived(*again) : std::map<int, std::string>{};
    }

    // A page point in window points, once its page shows it (Page Down turns to the next page;
    // an open editor lies over the pages and takes the clicks).
    std::optional<Point> onScreen(int page, Point at) {
        for (int turn = 0; turn < 4; ++turn) {
            ZELPDFPageView* v = reader->pageViewForPageNumber(page);
            ui::View* editor = reader->activeAnnotationEditor();
            if (v && v->pageIsLoaded()) {
                const Rect r = v->convertRectToView(v->convertPageRectToScreenRect(Rect(at, {0, 0})), nullptr);
                const Point p{r.midX(), r.midY()};
                const Rect window = ui::Screen::mainScreen().bounds().inset(40, 40);
                ui::View* hit = reader->view()->window()->hitTest(p, nullptr);
                const ui::View* over = editor ? editor : v;
                if (window.contains(p) && hit && (hit == over || hit->isDescendantOfView(over))) return p;
            }
            if (editor) return std::nullopt;
            sdltest::pushKey(*sdl, page < reader->currentPage() ? SDLK_PAGEUP : SDLK_PAGEDOWN, KMOD_NONE);
            runFor(0.8);
        }
        return std::nullopt;
    }
    Point middle(const FileAnnotation& a) { return {a.rect.midX(), a.rect.midY()}; }
    // The annotation clicked at its middle: its editor opens.
    void select(const FileAnnotation& a) {
        const auto at = onScreen(a.page, middle(a));
        ASSERT_TRUE(at) << a.what << " is not in the window";
        clickAndWait(*at);
        ASSERT_TRUE(turnUntil([&] { return reader->activeAnnotationEditor() != nullptr; }, 5)) << a.what;
    }
    // Ends the open editor: a click on its page where nothing is, or Escape (its bar's Done where
    // the menu holds the keys).
    void end(const FileAnnotation& a, End how) {
        if (how == End::ClickBeside) {
            const auto at = onScreen(a.page, a.empty);
            ASSERT_TRUE(at);
            clickAndWait(*at);
        } else {
            sdltest::pushKey(*sdl, SDLK_ESCAPE, KMOD_NONE);
            runFor(0.3);
            if (ZELAnnotationEditor* editor = reader->activeAnnotationEditor()) {
                auto* bar = dynamic_cast<ZELAnnotToolbarController*>(editor->annotPropertiesToolbar());
                ui::View* done = bar ? bar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone) : nullptr;
                ASSERT_TRUE(done);
                clickWhenHittable(*done);
            }
        }
        ASSERT_TRUE(turnUntil([&] { return !reader->activeAnnotationEditor(); }, 5)) << a.what;
        runFor(0.3);
    }

    // The annotation selected, dragged from the page point `grip` by `dy` points up its page, and
    // left by a click beside it.
    void move(const FileAnnotation& a, Point grip, float dy) {
        ASSERT_NO_FATAL_FAILURE(select(a));
        const auto from = onScreen(a.page, grip), to = onScreen(a.page, {grip.x, grip.y + dy});
        ASSERT_TRUE(from && to);
        drag(*from, *to);
        ASSERT_NO_FATAL_FAILURE(end(a, End::ClickBeside));
    }
    // The page's ink in the open document, then in the store read again (null where it has none).
    std::vector<std::shared_ptr<ZELPDFAnnotation>> inks(int page) {
        std::vector<std::shared_ptr<ZELPDFAnnotation>> out;
        for (const auto& document : {reader->document(), storedDocument()}) {
            std::shared_ptr<ZELPDFAnnotation> found;
            if (document)
                for (const auto& annotation : document->loadPage(page)->annotations())
                    if (annotation->subtype() == "Ink") found = annotation;
            out.push_back(found);
        }
        return out;
    }
    static Rect rectOf(const ZELPDFAnnotation& annotation) {
        return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation.objectForKey("Rect")));
    }

    ZELDocumentController* reader = nullptr;
};

// Each annotation selected by a click, then its editor ended by a click beside it or Escape with
// nothing changed: the open document and the store hold each annotation byte for byte as before
// (no page turn, author or date taken, no Rect grown to a handle's size).
TEST_F(SelectedAnnotationWindow, AnAnnotationSelectedAndLeftIsNotRewritten) {
    ASSERT_EQ(shown().size(), kAnnotations.size());
    ASSERT_EQ(stored(), shown());
    for (End how : {End::ClickBeside, End::Escape})
        for (const FileAnnotation& a : kAnnotations) {
            SCOPED_TRACE(std::string(a.what) + (how == End::Escape ? ", Escape" : ", a click beside it"));
            const auto shownBefore = shown(), storedBefore = stored();
            ASSERT_NO_FATAL_FAILURE(select(a));
            ASSERT_NO_FATAL_FAILURE(end(a, how));
            EXPECT_EQ(changed(shownBefore, shown()), "") << "the open document";
            EXPECT_EQ(changed(storedBefore, stored()), "") << "the store";
        }
}

// The ink on the turned page dragged 40 points by the mouse, then the page clicked beside it: the
// open document and the store hold it moved, with the page's turn, an author and a date.
TEST_F(SelectedAnnotationWindow, AnInkMovedOnATurnedPageIsStoredWithItsChange) {
    const FileAnnotation& ink = kAnnotations[5];
    ASSERT_NO_FATAL_FAILURE(move(ink, middle(ink), 40));
    for (const auto& found : inks(ink.page)) {
        ASSERT_TRUE(found);
        const Rect now = rectOf(*found);
        EXPECT_NEAR(now.midY(), ink.rect.midY() + 40, 3);
        EXPECT_NEAR(now.width(), ink.rect.width(), 1);
        const auto rotate = foundation::cast<foundation::Number>(found->objectForKey("Rotate"));
        EXPECT_EQ(rotate ? rotate->intValue() : 0, 90);
        EXPECT_TRUE(found->objectForKey("T")) << "an author";
        EXPECT_TRUE(found->objectForKey("M")) << "a date";
    }
}

// The line thinner than a handle dragged 40 points down by its body (a quarter along, clear of
// the middle handles), then a click beside it: the open document and the store hold the same line
// 40 points lower, level and as long, 4 points over its Rect's bottom as before. The Rect may grow
// to a handle's height from its bottom; the line is not stretched with it.
TEST_F(SelectedAnnotationWindow, AThinInkMovedKeepsItsShape) {
    const FileAnnotation& ink = kAnnotations[4];
    ASSERT_NO_FATAL_FAILURE(move(ink, {ink.rect.minX() + ink.rect.width() / 4, ink.rect.midY()}, -40));
    for (const auto& found : inks(ink.page)) {
        ASSERT_TRUE(found);
        const Rect now = rectOf(*found);
        EXPECT_NEAR(now.minY(), ink.rect.minY() - 40, 3);
        EXPECT_NEAR(now.width(), ink.rect.width(), 0.5);
        EXPECT_GE(now.height(), ink.rect.height() - 0.01);
        const auto list = foundation::cast<foundation::Array>(found->objectForKey("InkList"));
        const auto stroke = list && list->count() == 1 ? foundation::cast<foundation::Array>(list->objectAtIndex(0)) : nullptr;
        ASSERT_TRUE(stroke && stroke->count() == 4);
        const auto at = [&](int i) { return foundation::cast<foundation::Number>(stroke->objectAtIndex(i))->floatValue(); };
        // Still level, still 192 long, still 4 points over the Rect's bottom.
        EXPECT_NEAR(at(1), at(3), 0.01);
        EXPECT_NEAR(at(2) - at(0), 192, 0.5);
        EXPECT_NEAR(at(1) - now.minY(), 4, 0.5);
    }
}

}  // namespace
}  // namespace apptest
