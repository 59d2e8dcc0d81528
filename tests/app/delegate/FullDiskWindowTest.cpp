// A pen stroke drawn in the desktop window while the disk of the home is full: the user is told at
// once that it is not saved, it is kept and stored once there is room, and Ctrl+Q with it still
// unsaved asks before anything is lost. Each case runs in a child process, as quitting ends it.
// The disk is a filled tmpfs where the test may mount one, else a seam that answers ENOSPC.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "AppTestSupport.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Localization.h"
#include "support/FullDisk.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

using testsupport::FullDisk;

// Ends the child with a code and says why, and what alerts are up.
[[noreturn]] void failWith(int code, const char* why) {
    std::fprintf(stderr, "%s\n", why);
    for (const auto& alert : ui::AlertView::visibleAlerts()) std::fprintf(stderr, "alert: %s\n", alert->message().c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

// Annotation rows in the store file, as another connection reads them; -1 when it cannot be read.
int storedAnnotations(const std::string& package) {
    const std::string path = package + "/" + data::ManagedDocument::kStoreFileName;
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"ZELEntityAnnotation\"", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

class FullDiskWindow : public DesktopWindow, public ::testing::WithParamInterface<FullDisk::Kind> {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (GetParam() == FullDisk::Kind::Tmpfs && !FullDisk::canMount())
            GTEST_SKIP() << "no tmpfs can be mounted here (needs root in a private mount namespace); the seam case runs";
        skipReaderTips();
        writePDF(bundle + "/PDFs", "Full.pdf", "Full");
    }
    void TearDown() override {
        DesktopWindow::TearDown();
        disk.reset();
    }

    // Launched as the program is, so that its quit reaches the delegate, with the document's
    // package on the small disk, and the document open.
    void launchAndOpen() {
        sdl = host::SDLHost::open(1);
        if (!sdl) failWith(1, "no window");
        delegate = std::make_shared<ZELAppDelegate>();
        ui::Application::sharedApplication().setDelegate(delegate.get());
        ui::Application::sharedApplication().finishLaunching();
        if (!turnUntil([&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == 1; }))
            failWith(1, "no library");
        package = delegate->homeVC()->files()[0]->path();
        disk = std::make_unique<FullDisk>(GetParam(), package);
        if (!disk->ok()) failWith(1, "no small disk");
        reader = openFromHome();
        if (!reader) failWith(2, "the document did not open");
    }
    int inkOnPage() {
        int count = 0;
        if (ZELPDFPageView* page = reader->pageViewForPageNumber(0))
            for (const auto& annotation : page->page()->annotations()) count += annotation->subtype() == "Ink";
        return count;
    }
    // The pen chosen, a stroke dragged across the page and Done clicked.
    void drawStroke() {
        reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagInk);
        ZELPDFPageView* page = reader->pageViewForPageNumber(0);
        auto onScreen = [&](graphics::Point point) {
            const graphics::Rect r = page->convertRectToView(page->convertPageRectToScreenRect({point, {0, 0}}), nullptr);
            return graphics::Point{r.midX(), r.midY()};
        };
        ZELAnnotationEditor* editor = reader->activeAnnotationEditor();
        if (!editor || !turnUntilHittable(*editor, onScreen({150, 400}))) failWith(3, "the pen takes no stroke");
        drag(onScreen({150, 400}), onScreen({450, 450}), 20);
        auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(editor->annotPropertiesToolbar());
        ui::View* done = toolbar ? toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone) : nullptr;
        if (!done) failWith(3, "no Done");
        clickWhenHittable(*done);
        if (!turnUntil([&] { return !reader->activeAnnotationEditor() && inkOnPage() == 1; }, 10))
            failWith(3, "the stroke is not on the page");
    }
    // The visible alert whose message begins so, within the bound; null when none comes.
    std::shared_ptr<ui::AlertView> alertSaying(const std::string& text, double seconds = 10) {
        return alertBeginning(foundation::localizedString(text), seconds);
    }
    void press(ui::AlertView& alert, const std::string& title) {
        for (int i = 0; i < alert.numberOfButtons(); ++i)
            if (alert.buttonTitleAtIndex(i) == foundation::localizedString(title)) {
                clickWhenHittable(*alert.buttonAtIndex(i));
                return;
            }
        failWith(9, ("no button " + title).c_str());
    }
    // Exit as the program's own, with a guard should it hang.
    [[noreturn]] static void exitProcess() {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::_Exit(20);
        }).detach();
        std::exit(0);
    }

    enum class Answer;
    [[noreturn]] void strokeThenQuit(Answer answer);

    std::unique_ptr<FullDisk> disk;
    std::string package;
    ZELDocumentController* reader = nullptr;
};

constexpr const char* kNotSaved = "The changes to \"Full\" could not be saved yet.";
constexpr const char* kQuitPrompt = "Some changes could not be saved yet.";

enum class FullDiskWindow::Answer { TryAgainOnceFreed, QuitAnyway, FreedBeforeQuit, ReopenedAtOnce, QuitOnceFreed };

// Run in the child: the stroke, the alert, then quitting as `answer` says. Exits 0 when all held.
void FullDiskWindow::strokeThenQuit(Answer answer) {
    launchAndOpen();
    if (storedAnnotations(package) != 0) failWith(4, "the store was not empty");
    if (!disk->fill()) failWith(4, "the disk did not fill");
    drawStroke();
    auto told = alertSaying(kNotSaved);
    if (!told) failWith(5, "no alert that the stroke is not saved");
    if (told->title() != foundation::localizedString("Lumora Pro")) failWith(5, "the alert's title");
    if (storedAnnotations(package) != 0) failWith(5, "the store says it has the stroke");
    press(*told, "OK");

    if (answer == Answer::QuitOnceFreed) {
        // Room made and Ctrl+Q at once, before the next timed try: stored, and no question.
        disk->free();
        sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
        if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(12, "Ctrl+Q with room made did not quit");
        if (storedAnnotations(package) != 1) failWith(12, "the stroke was not stored");
        exitProcess();
    }

    if (answer == Answer::FreedBeforeQuit || answer == Answer::ReopenedAtOnce) {
        // Reopened at once: the background queue is busy (held here) while the reader closes and
        // opens again, so the close's own work has not run yet.
        auto busy = std::make_shared<std::atomic<int>>(0);
        if (answer == Answer::ReopenedAtOnce) {
            ZELOperationQueue::queueLowPriorityBlock([busy] {
                *busy = 1;
                while (*busy == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            if (!turnUntil([&] { return *busy == 1; }, 10)) failWith(6, "the queue did not start");
        }
        clickWhenHittable(*documentWindow()->libraryButton());
        if (!turnUntil([&] { return !documentWindow(); }, 10)) failWith(6, "the reader did not close");
        if (answer == Answer::ReopenedAtOnce) {
            click(homeItemPoint(*delegate->homeVC(), 0));
            if (!turnUntil([&] { return documentWindow() != nullptr; }, 10)) failWith(6, "no reader came");
            *busy = 2;
            if (turnUntil([&] { return documentWindow()->hasPage(); }, 30)) reader = documentWindow()->selectedDocument();
        } else {
            reader = openFromHome();
        }
        if (!reader) failWith(6, "the document did not open again");
        if (!turnUntil([&] { return inkOnPage() == 1; }, 10)) failWith(6, "the reopened page lost the stroke");
        disk->free();
        if (!turnUntil([&] { return storedAnnotations(package) == 1; }, 30))
            failWith(6, "the stroke was not stored once there was room");
        sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
        if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(6, "Ctrl+Q did not quit");
        if (storedAnnotations(package) != 1) failWith(6, "the stroke was stored more than once");
        exitProcess();
    }

    sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
    auto asked = alertSaying(kQuitPrompt);
    if (!asked) failWith(7, "Ctrl+Q did not ask");
    if (sdl->isStopped()) failWith(7, "quit while asking");
    if (asked->buttonTitleAtIndex(asked->destructiveButtonIndex()) != foundation::localizedString("Quit Anyway"))
        failWith(7, "Quit Anyway is not the destructive answer");
    if (answer == Answer::QuitAnyway) {
        press(*asked, "Quit Anyway");
        if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(8, "Quit Anyway did not quit");
        if (storedAnnotations(package) != 0) failWith(8, "stored on a full disk");
        exitProcess();
    }
    sdltest::pushKey(*sdl, SDLK_ESCAPE);
    if (!turnUntil([&] { return !asked->isVisible(); }, 5)) failWith(10, "Escape left the question up");
    asked = alertSaying(kQuitPrompt);
    if (!asked || sdl->isStopped()) failWith(10, "Escape quit, or did not ask again");
    disk->free();
    press(*asked, "Try Again");
    if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(11, "Try Again did not quit");
    if (storedAnnotations(package) != 1) failWith(11, "the stroke was not stored");
    exitProcess();
}

// The stroke drawn on the full disk is shown and told of at once, and not stored. Then:
// - Ctrl+Q asks; Escape never quits (it tries again, the disk still full, and the question comes
//   back); with room made, Try Again stores the stroke and quits.
// - Ctrl+Q asks; Quit Anyway quits, the stroke not stored.
// - The reader closed and opened again, also at once, before the close's own work ran, shows the
//   stroke still; with room made it is stored once without another edit, and Ctrl+Q quits
//   without asking.
// - Room made and Ctrl+Q at once: the stroke is stored and the application quits without asking.
TEST_P(FullDiskWindow, AStrokeTheDiskRefusesIsToldKeptAndAskedForAtQuit) {
    for (const Answer answer :
         {Answer::TryAgainOnceFreed, Answer::QuitAnyway, Answer::FreedBeforeQuit, Answer::ReopenedAtOnce,
          Answer::QuitOnceFreed}) {
        SCOPED_TRACE(int(answer));
        EXPECT_EXIT(strokeThenQuit(answer), ::testing::ExitedWithCode(0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskWindow, ::testing::Values(FullDisk::Kind::Tmpfs, FullDisk::Kind::Seam),
                         [](const auto& info) { return std::string(FullDisk::name(info.param)); });

// A disk that refuses the stroke for another reason than room (read-only, I/O errors).
class RefusingDiskWindow : public FullDiskWindow {
protected:
    [[noreturn]] void strokeThenQuit(bool quitAnyway);
};

// Run in the child: the alert says what failed; the reader closes; the timed tries end, the
// stroke kept; Ctrl+Q asks, and Quit Anyway quits, or, the disk writable again, Try Again stores
// the stroke and quits.
void RefusingDiskWindow::strokeThenQuit(bool quitAnyway) {
    launchAndOpen();
    if (!disk->fill()) failWith(4, "the disk did not refuse");
    drawStroke();
    auto told = alertSaying(kNotSaved);
    if (!told) failWith(5, "no alert that the stroke is not saved");
    const char* why = GetParam() == FullDisk::Kind::ReadOnly ? "The disk is read-only" : "The disk answered with an I/O error";
    if (told->message().find(why) == std::string::npos) failWith(5, "the alert does not say what failed");
    press(*told, "OK");
    clickWhenHittable(*documentWindow()->libraryButton());
    if (!turnUntil([&] { return !documentWindow(); }, 10)) failWith(6, "the reader did not close");
    const auto held = data::ManagedDocument::documentsHoldingRefusedChanges();
    if (held.size() != 1) failWith(6, "the stroke is not kept");
    if (!turnUntil([&] { return !held[0]->triesRefusedChangesAgain(); }, 30)) failWith(6, "the tries do not end");
    if (storedAnnotations(package) != 0) failWith(6, "stored on a refusing disk");

    sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
    auto asked = alertSaying(kQuitPrompt);
    if (!asked || sdl->isStopped()) failWith(7, "Ctrl+Q did not ask");
    if (quitAnyway) {
        press(*asked, "Quit Anyway");
        if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(8, "Quit Anyway did not quit");
        if (storedAnnotations(package) != 0) failWith(8, "stored on a refusing disk");
        exitProcess();
    }
    disk->free();
    press(*asked, "Try Again");
    if (!turnUntil([&] { return sdl->isStopped(); }, 30)) failWith(11, "Try Again did not quit");
    if (storedAnnotations(package) != 1) failWith(11, "the stroke was not stored");
    exitProcess();
}

TEST_P(RefusingDiskWindow, AStrokeTheDiskRefusesIsToldWhyAndNothingWaitsForEver) {
    for (const bool quitAnyway : {true, false}) {
        SCOPED_TRACE(quitAnyway ? "Quit Anyway" : "Try Again");
        EXPECT_EXIT(strokeThenQuit(quitAnyway), ::testing::ExitedWithCode(0), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, RefusingDiskWindow, ::testing::Values(FullDisk::Kind::ReadOnly, FullDisk::Kind::Failing),
                         [](const auto& info) { return std::string(FullDisk::name(info.param)); });

}  // namespace
}  // namespace apptest
