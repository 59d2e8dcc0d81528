// An export of the open document leaves its store to the reader: a book whose every page holds
// links, a pen stroke, Save to iTunes (flattened) through the share screen, Page Down so that
// pages the export read come into the window, a second stroke, Ctrl+Q. Both strokes are stored
// without a question, and the window shows them when the document opens again. The first part
// runs in a child process, as quitting ends it; the parent opens the document again.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "AppTestSupport.h"
#include "tests/support/PDFObjects.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Localization.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELAnnotationToolTag.h"

namespace apptest {
namespace {

constexpr int kPages = 40;
constexpr int kLinksPerPage = 4;
constexpr int kSecondStrokePage = 5;
// The folder both processes use, named to the child through the environment.
constexpr const char* kSharedFolderVariable = "LUMORA_TEST_EXPORT_WHILE_OPEN";

// A book with an outline (a chapter item per page) and links on every page.
std::string linkedBook() {
    std::vector<std::string> objects(3);
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const int outlines = 4;  // objects 4.. are the outline, then the pages
    objects.push_back("");   // the outline root, once its items are known
    std::vector<int> pageObjects;
    std::string kids;
    const int firstItem = outlines + 1;
    for (int i = 0; i < kPages; ++i) objects.push_back("");  // outline items
    for (int i = 1; i <= kPages; ++i) {
        const int page = int(objects.size()) + 1;
        pageObjects.push_back(page);
        objects.emplace_back();
        objects.push_back(pdfobjects::stream("", testpdf::textAt(72, 700, "Chapter " + std::to_string(i))));
        std::string annots;
        for (int k = 0; k < kLinksPerPage; ++k) {
            annots += std::to_string(objects.size() + 1) + " 0 R ";
            objects.push_back("<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(600 - 40 * k) + " 300 " +
                              std::to_string(620 - 40 * k) + "] /Border [0 0 0] /P " + std::to_string(page) +
                              " 0 R /A << /S /URI /URI (https://example.org/" + std::to_string(i) + "/" +
                              std::to_string(k) + ") >> >>");
        }
        objects[std::size_t(page - 1)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                                         "/Contents " + std::to_string(page + 1) + " 0 R /Annots [" + annots + "] >>";
        kids += std::to_string(page) + " 0 R ";
    }
    for (int i = 0; i < kPages; ++i) {
        std::string item = "<< /Title (Chapter " + std::to_string(i + 1) + ") /Parent " + std::to_string(outlines) +
                           " 0 R /Dest [" + std::to_string(pageObjects[std::size_t(i)]) + " 0 R /Fit]";
        if (i > 0) item += " /Prev " + std::to_string(firstItem + i - 1) + " 0 R";
        if (i + 1 < kPages) item += " /Next " + std::to_string(firstItem + i + 1) + " 0 R";
        objects[std::size_t(firstItem + i - 1)] = item + " >>";
    }
    objects[outlines - 1] = "<< /Type /Outlines /First " + std::to_string(firstItem) + " 0 R /Last " +
                            std::to_string(firstItem + kPages - 1) + " 0 R /Count " + std::to_string(kPages) + " >>";
    // As hyperref leaves a book: a form without fields.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines " + std::to_string(outlines) +
                 " 0 R /AcroForm << /Fields [] /DA (/Helv 0 Tf 0 g) >> >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    return pdfobjects::assemble(objects);
}

// One number the store file answers, as another connection reads it; -1 when it cannot be read.
int storeCount(const std::string& package, const std::string& query) {
    const std::string path = package + "/" + data::ManagedDocument::kStoreFileName;
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// The user's strokes among the stored annotations (rows of the file's own annotations are flag 1).
int storedInks(const std::string& package) {
    return storeCount(package, "SELECT COUNT(*) FROM \"ZELEntityAnnotation\" WHERE \"flag\" IS NOT 1 AND \"status\" IS NOT 1");
}

int storedAnnotationRows(const std::string& package) {
    return storeCount(package, "SELECT COUNT(*) FROM \"ZELEntityAnnotation\"");
}

[[noreturn]] void failWith(int code, const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    for (const auto& alert : ui::AlertView::visibleAlerts()) std::fprintf(stderr, "alert: %s\n", alert->message().c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

class ExportWhileOpenWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        skipReaderTips();
        // The library lives in a folder the child and the parent share.
        if (!std::getenv(kSharedFolderVariable))
            setenv(kSharedFolderVariable, testsupport::makeTempDirectory("export-while-open").c_str(), 1);
        home = std::string(std::getenv(kSharedFolderVariable)) + "/home";
        foundation::createDirectoryAtPath(home);
        setenv("LUMORA_HOME", home.c_str(), 1);
    }
    void TearDown() override {
        DesktopWindow::TearDown();
        unsetenv(kSharedFolderVariable);
    }

    int inksOn(int pageNo) {
        int count = 0;
        if (ZELPDFPageView* page = reader->pageViewForPageNumber(pageNo))
            for (const auto& annotation : page->page()->annotations()) count += annotation->subtype() == "Ink";
        return count;
    }
    // The pen chosen, a stroke dragged across the page and Done clicked; false when the page
    // does not show it after.
    bool stroke(int pageNo) {
        reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagInk);
        ZELPDFPageView* page = reader->pageViewForPageNumber(pageNo);
        ZELAnnotationEditor* editor = reader->activeAnnotationEditor();
        if (!page || !editor) return false;
        auto onScreen = [&](graphics::Point point) {
            const graphics::Rect r = page->convertRectToView(page->convertPageRectToScreenRect({point, {0, 0}}), nullptr);
            return graphics::Point{r.midX(), r.midY()};
        };
        if (!turnUntilHittable(*editor, onScreen({150, 300}))) return false;
        drag(onScreen({150, 300}), onScreen({450, 350}), 20);
        auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(editor->annotPropertiesToolbar());
        ui::View* done = toolbar ? toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone) : nullptr;
        if (!done) return false;
        clickWhenHittable(*done);
        return turnUntil([&] { return !reader->activeAnnotationEditor() && inksOn(pageNo) == 1; }, 10);
    }
    // The pixels of the page's rectangle (page points) the window shows darker than the paper.
    int inkedPixels(int pageNo, graphics::Rect onPage) {
        ZELPDFPageView* page = reader->pageViewForPageNumber(pageNo);
        if (!page) return -1;
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        const graphics::Rect r = page->convertRectToView(page->convertPageRectToScreenRect(onPage), nullptr);
        const graphics::Point a = sdl->windowPosition(r.origin), b = sdl->windowPosition({r.maxX(), r.maxY()});
        int inked = 0;
        for (int y = std::max(0, int(std::min(a.y, b.y))); y < std::min(int(std::max(a.y, b.y)), picture->pixelHeight()); ++y)
            for (int x = std::max(0, int(std::min(a.x, b.x))); x < std::min(int(std::max(a.x, b.x)), picture->pixelWidth()); ++x) {
                const auto p = picture->pixel(x, y);
                inked += p.red + p.green + p.blue < 2.4f;
            }
        return inked;
    }
    // The stroke's band shows ink, and as much of the page above it none.
    bool strokeShown(int pageNo) {
        return inkedPixels(pageNo, {{150, 290}, {300, 70}}) > 100 && inkedPixels(pageNo, {{150, 150}, {300, 70}}) == 0;
    }
    std::shared_ptr<ui::AlertView> notSavedAlert() {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->message().find("could not be saved") != std::string::npos) return alert;
        return nullptr;
    }

    [[noreturn]] void strokeExportPageOnStrokeQuit();

    std::string package;
    ZELDocumentController* reader = nullptr;
};

// Run in the child; exits 0 when all held.
void ExportWhileOpenWindow::strokeExportPageOnStrokeQuit() {
    if (!testpdf::write(bundle + "/PDFs/Book.pdf", linkedBook())) failWith(1, "no book");
    sdl = host::SDLHost::open(1);
    if (!sdl) failWith(1, "no window");
    delegate = std::make_shared<ZELAppDelegate>();
    ui::Application::sharedApplication().setDelegate(delegate.get());
    ui::Application::sharedApplication().finishLaunching();
    if (!turnUntil([&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == 1; }, 60))
        failWith(1, "no library");
    package = delegate->homeVC()->files()[0]->path();
    reader = openFromHome();
    if (!reader) failWith(2, "the book did not open");
    if (!stroke(0)) failWith(3, "the first stroke is not on the page");
    if (!turnUntil([&] { return storedInks(package) == 1; }, 10)) failWith(3, "the first stroke is not stored");
    const int rowsBefore = storedAnnotationRows(package);

    pressMenuEntry("Save to iTunes");
    chooseExportForm("images/chooser-flattened");
    uploadFromScreen();
    if (::testing::Test::HasFatalFailure()) failWith(4, "the export did not run");
    closeExportScreens();
    // The export read every page's links; the reader's store holds only what the reader wrote.
    const int exportRows = storedAnnotationRows(package) - rowsBefore;
    std::fprintf(stderr, "rows the export wrote into the open store: %d\n", exportRows);

    for (int i = 0; i < kSecondStrokePage; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    const std::string shown = std::to_string(kSecondStrokePage + 1) + " of " + std::to_string(kPages);
    if (!turnUntil([&] { return reader->indicator()->text() == shown && reader->pageViewForPageNumber(kSecondStrokePage); }, 20))
        failWith(5, "Page Down did not reach page " + std::to_string(kSecondStrokePage + 1));
    // The links of the pages reached are the reader's to store.
    if (!turnUntil([&] { return storedAnnotationRows(package) >= 1 + (kSecondStrokePage + 1) * kLinksPerPage; }, 10))
        failWith(5, "the links of the pages reached are not stored: " + std::to_string(storedAnnotationRows(package)) +
                        " rows");
    if (!stroke(kSecondStrokePage)) failWith(6, "the second stroke is not on the page");
    if (!turnUntil([&] { return storedInks(package) == 2; }, 10))
        failWith(6, "the store holds " + std::to_string(storedInks(package)) + " strokes of 2");
    if (notSavedAlert()) failWith(6, "told the changes could not be saved");

    sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
    if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(7, "Ctrl+Q did not quit");
    if (storedInks(package) != 2) failWith(7, "quitting lost a stroke");
    if (exportRows != 0) failWith(8, "the export wrote rows into the open document's store");
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::_Exit(20);  // should the exit hang
    }).detach();
    std::exit(0);
}

TEST_F(ExportWhileOpenWindow, StrokesBeforeAndAfterAnExportAreStoredAndShownAfterQuitting) {
    EXPECT_EXIT(strokeExportPageOnStrokeQuit(), ::testing::ExitedWithCode(0), "");
    if (HasFailure()) return;

    // Opened again: the home shows the book, whose pages show both strokes.
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
    package = delegate->homeVC()->files()[0]->path();
    EXPECT_EQ(storedInks(package), 2);
    reader = openFromHome();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(turnUntil([&] { return inksOn(0) == 1 && strokeShown(0); }, 20)) << "the first stroke";
    for (int i = 0; i < kSecondStrokePage; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    EXPECT_TRUE(turnUntil([&] { return reader->pageViewForPageNumber(kSecondStrokePage) && inksOn(kSecondStrokePage) == 1 &&
                                       strokeShown(kSecondStrokePage); }, 20))
        << "the second stroke";
    EXPECT_FALSE(notSavedAlert());
}

}  // namespace
}  // namespace apptest
