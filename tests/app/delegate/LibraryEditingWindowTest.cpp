// Organising the library in the desktop window: a selection moved into a folder through the
// picker and copied back, a delete after its confirmation, a document dropped on another, and
// a blank document made and opened. After every step the store's listing and the disk agree,
// and a move keeps every document's bytes. A cover made after a rename or a move reaches the
// renamed document's cell and the folder's picture.
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "AppTestSupport.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "library/names/ZELRenameVC.h"
#include "library/progress/ZELProgressView.h"
#include "library/tree/ZELFilesTreeVC.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/TextField.h"
#include "store/files/ZELItemDefaults.h"
#include "store/library/ZELManagedDocument.h"
#include "support/FullDisk.h"
#include "support/Restrict.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELToolDispatch.h"
#include "viewer/window/ZELRecentTabs.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// Shots of selection mode and the picker, beside the test program in the build tree.
const char* const kShots = "library-editing-shots";

class LibraryEditing : public DesktopWindow {
protected:
    // Documents of one page with their names, or of `pdf` when given.
    void makeLibrary(const std::string& pdf = {}) {
        auto manager = ZELFileManager::make();
        ZELFileManager::setDefaultManager(manager);
        const std::string in = testsupport::makeTempDirectory("in");
        auto import = [&](const std::string& name, const ZELEntityFilePtr& folder) {
            bool done = false;
            const std::string file = in + "/" + name + ".pdf";
            ASSERT_TRUE(pdf.empty() ? !writePDF(in, name + ".pdf", name).empty() : testpdf::write(file, pdf));
            manager->importFileFromPath(file, folder, [&](ZELEntityFilePtr item) {
                EXPECT_TRUE(item) << name;
                done = true;
            });
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }, 30));
        };
        const std::string root = manager->rootPath();
        for (const char* name : {"Doc A", "Doc B", "Doc C", "Doc D"}) import(name, nullptr);
        auto source = manager->addNewFolderWithName("Source", root);
        import("Inner", source);
        manager->addNewFolderWithName("Target", root);
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
        ZELFileManager::setDefaultManager(nullptr);
        // The bundle of the run holds the blank document.
        ASSERT_TRUE(foundation::copyItemAtPath(std::string(LUMORA_RESOURCES_DIR) + "/Blank.pdf", bundle + "/Blank.pdf"));
    }
    ZELHomeVC& home() { return *delegate->homeVC(); }
    ZELThumbView& documents() { return *home().documenThumbView(); }
    std::string root() { return ZELFileManager::defaultManager()->rootPath(); }
    void clickView(ui::View& view) {
        const graphics::Rect b = view.bounds();
        click(view.convertPointToView({b.midX(), b.midY()}, nullptr));
        runFor(0.15);
    }
    int indexOf(const std::string& name) {
        const auto& data = documents().data();
        for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i]->fileName() == name) return static_cast<int>(i);
        return -1;
    }
    // In selection mode the click must toggle the item: a click lost while the screen still
    // ignores input would leave another selection to act on.
    void clickItem(const std::string& name) {
        ASSERT_GE(indexOf(name), 0) << name;
        auto selected = [&] {
            for (const auto& file : documents().getSelectedList())
                if (file->fileName() == name) return true;
            return false;
        };
        const bool editing = documents().isEditing(), before = selected();
        ASSERT_TRUE(turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5));
        const graphics::Point at = homeItemPoint(home(), indexOf(name));
        ASSERT_TRUE(turnUntilHittable(*documents().gridView(), at)) << name;
        click(at);
        runFor(0.15);
        if (editing) { ASSERT_TRUE(turnUntil([&] { return selected() != before; }, 5)) << name; }
    }
    void command(int which) {
        for (const auto& button : home().toolbarView()->commandToolbar()->toolbarButtons())
            if (button->tag() == which) return clickView(*button);
        ADD_FAILURE() << "no command " << which;
    }
    void shot(const std::string& name) {
        runFor(0.4);
        sdl->redrawIfNeeded();
        auto picture = sdl->readPixels();
        ASSERT_TRUE(picture);
        foundation::createDirectoryAtPath(kShots);
        EXPECT_TRUE(picture->writePNG(std::string(kShots) + "/" + name + ".png"));
    }
    bool idle() {
        return !documents().isWorking() && !documents().isLoadingData() &&
               !(home().progressView() && home().progressView()->isShowing()) && !home().presentedViewController() &&
               !home().navigationController()->presentedViewController() &&
               !ui::Application::sharedApplication().isIgnoringInteractionEvents();
    }
    // Chooses a picker row and presses its Copy or Move button.
    void pick(const std::string& folder) {
        ASSERT_TRUE(turnUntil([&] { return home().filesTree() && home().filesTree()->isViewLoaded(); }, 5));
        runFor(0.5);
        auto* picker = home().filesTree();
        ui::TableView* table = picker->myTableView();
        int row = -1;
        for (int r = 0; r < picker->numberOfRowsInSection(*table, 0); ++r)
            if (picker->nodeAtRow(r)->value() == folder) row = r;
        ASSERT_GE(row, 0) << folder;
        const graphics::Rect rect = table->rectForRowAtIndexPath({0, row});
        click(table->convertPointToView({rect.midX(), rect.midY()}, nullptr));
        runFor(0.2);
        ASSERT_TRUE(picker->btnRightBarButton()->isEnabled());
        if (folder == "Target") shot("picker");
        clickView(picker->btnRightBarButton()->view());
    }

    // Every item under the root as the store lists it and as the disk holds it (relative paths).
    std::vector<std::string> storeWalk(const std::string& folder, const std::string& prefix = "") {
        std::vector<std::string> out;
        for (const auto& item : ZELFileManager::defaultManager()->listFiles(folder, ZELSortOrderName).value_or(ZELEntityFileList{})) {
            const std::string rel = prefix + fs::path(item->path()).filename().string();
            out.push_back(rel);
            if (item->isDirectory())
                for (auto& below : storeWalk(item->path(), rel + "/")) out.push_back(below);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> diskWalk() {
        std::vector<std::string> out;
        for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it) {
            const std::string ext = it->path().extension().string();
            if (ext != ".zel" && ext != ".folder") continue;
            out.push_back(fs::relative(it->path(), root()).string());
            if (ext == ".zel") it.disable_recursion_pending();
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The documents' PDF bytes, counted.
    std::map<std::string, int> documentBytes() {
        std::map<std::string, int> out;
        for (const auto& entry : fs::recursive_directory_iterator(root()))
            if (entry.path().filename() == "Document.pdf") ++out[testsupport::readFile(entry.path().string())];
        return out;
    }
    void expectAgreement(const char* step) {
        EXPECT_EQ(storeWalk(root()), diskWalk()) << step;
        // The list shown is the store's listing of its folder.
        std::vector<std::string> shown, listed;
        for (const auto& f : documents().data()) shown.push_back(f->path());
        const auto listing = ZELFileManager::defaultManager()->listFiles(documents().getCurrentParentID(), documents().sortType());
        for (const auto& f : listing.value_or(ZELEntityFileList{})) listed.push_back(f->path());
        EXPECT_EQ(shown, listed) << step;
    }
    // "New Document" with the name typed in its dialog, and Done.
    void newDocument(const std::string& name) {
        home().ZELSharingControllerDidTapAddNewBlankPDFButton();
        // Modal screens of the home are presented by its navigation controller.
        auto presented = [&] {
            ui::ViewController* shown = home().presentedViewController();
            return shown ? shown : home().navigationController()->presentedViewController();
        };
        ASSERT_TRUE(turnUntil([&] { return presented() != nullptr; }, 5));
        runFor(0.5);
        auto* navigation = dynamic_cast<ui::NavigationController*>(presented());
        ASSERT_TRUE(navigation);
        auto* dialog = dynamic_cast<ZELRenameVC*>(navigation->topViewController());
        ASSERT_TRUE(dialog);
        dialog->txtFileName()->setText(name);
        ASSERT_TRUE(dialog->doDoneRenaming());
    }
    // The cell of a listed item.
    ZELLibraryThumbItemView* cellOf(const std::string& name) {
        auto* cell = documents().gridView()->cellForItemAtIndex(indexOf(name));
        return cell ? dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get()) : nullptr;
    }
    // How much strong blue the item's cell shows in its picture, in window pixels.
    int blueInCover(const std::string& name) {
        ZELLibraryThumbItemView* cell = cellOf(name);
        if (!cell) return 0;
        sdl->redrawIfNeeded();
        ui::ImageView& thumb = *cell->imageThumb();
        return blueHeight(*sdl, thumb.convertRectToView(thumb.bounds(), nullptr));
    }
    // The library's document opened from its cell, a blue square drawn over most of its first
    // page, and the reader closed with the shared queue (where the cover is drawn at close) held
    // by `gate`: the cover is owed until the gate opens.
    void editFirstPageAndClose(const std::string& name, std::unique_ptr<pageviewtest::QueueGate>& gate) {
        ZELDocumentController* reader = openFromHome(indexOf(name));
        ASSERT_TRUE(reader) << name;
        ZELPDFPageView* page = reader->currentPageView();
        ASSERT_TRUE(page);
        auto square = ZELAnnotationForTool(ZELAnnotationToolTagSquare, nullptr);
        square->setObject(ZELPDFArrayFromRect(graphics::Rect(60, 60, 500, 680)), "Rect");
        for (const char* key : {"C", "IC"})
            square->setObject(foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(1)}), key);
        page->page()->addAnnotation(square);
        reader->pageViewDidAddAnnotation(*page, square);
        const std::string preview = ZELManagedDocument::previewPathForFileURL(reader->documentPath());
        ASSERT_TRUE(turnUntil([&] { return !foundation::fileExistsAtPath(preview); }, 10)) << "the old cover stays";
        gate = std::make_unique<pageviewtest::QueueGate>();
        clickWhenHittable(*home().documentController()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return !home().documentController() && idle(); }, 10));
    }
    // In selection mode, a click on the item's name, the new name typed over the old in the
    // dialog, and Return.
    void rename(const std::string& name, const std::string& to) {
        ZELLibraryThumbItemView* cell = cellOf(name);
        ASSERT_TRUE(cell) << name;
        clickView(*cell->lblFileName());
        ZELRenameVC* dialog = nullptr;
        ASSERT_TRUE(turnUntil([&] {
            auto* navigation = dynamic_cast<ui::NavigationController*>(home().navigationController()->presentedViewController());
            dialog = navigation ? dynamic_cast<ZELRenameVC*>(navigation->topViewController()) : nullptr;
            return dialog && dialog->txtFileName() && dialog->txtFileName()->isFirstResponder();
        }, 5));
        runFor(0.5);
        sdltest::pushKey(*sdl, SDLK_a, KMOD_CTRL);
        typeText(to);
        sdltest::pushKey(*sdl, SDLK_RETURN);
        ASSERT_TRUE(turnUntil([&] { return idle() && indexOf(to) >= 0; }, 10)) << to;
    }
    std::vector<std::string> namesIn(const std::string& folder) {
        std::vector<std::string> out;
        const auto listing = ZELFileManager::defaultManager()->listFiles(folder, ZELSortOrderName);
        for (const auto& f : listing.value_or(ZELEntityFileList{})) out.push_back(f->fileName());
        return out;
    }
};

TEST_F(LibraryEditing, SelectMoveCopyDeleteDropAndMakeABlankDocument) {
    makeLibrary();
    launchInWindow(6, 60);
    const std::string target = root() + "/Target.folder";
    const auto bytesAtStart = documentBytes();
    ASSERT_EQ(bytesAtStart.size(), 5u);
    expectAgreement("start");

    // Three documents and a folder into Target through the picker.
    clickView(*home().toolbarView()->btnEdit());
    for (const char* name : {"Doc A", "Doc B", "Doc C", "Source"}) clickItem(name);
    EXPECT_EQ(home().toolbarView()->selectedCountLabel()->text(), "Selected: 4");
    shot("selection");
    command(ZELLibraryCommandMove);
    pick("Target");
    ASSERT_TRUE(turnUntil([&] { return idle() && documents().getCountOfFiles() == 2; }));
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"Doc D", "Target"}));
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"Doc A", "Doc B", "Doc C", "Source"}));
    EXPECT_EQ(documentBytes(), bytesAtStart);
    expectAgreement("move");

    // Into Target, and the four copied back to the root with the progress panel.
    clickView(*home().toolbarView()->btnEdit());
    clickItem("Target");
    ASSERT_TRUE(turnUntil([&] { return idle() && documents().getCurrentParentID() == target && documents().getCountOfFiles() == 4; }));
    clickView(*home().toolbarView()->btnEdit());
    for (const char* name : {"Doc A", "Doc B", "Doc C", "Source"}) clickItem(name);
    command(ZELLibraryCommandCopy);
    pick("Documents");
    ASSERT_TRUE(turnUntil([&] { return home().progressView() && home().progressView()->isShowing(); }, 5));
    // The total is counted on the copy engine's thread: three documents and the one inside Source.
    EXPECT_TRUE(turnUntil([&] { return home().progressView()->totalItems() == 4; }, 10));
    ASSERT_TRUE(turnUntil([&] { return idle(); }, 30));
    EXPECT_FLOAT_EQ(home().progressView()->value(), 1.f);
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"Doc A copy", "Doc B copy", "Doc C copy", "Doc D", "Source", "Target"}));
    EXPECT_EQ(namesIn(root() + "/Source.folder"), std::vector<std::string>{"Inner copy"});
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"Doc A", "Doc B", "Doc C", "Source"}));
    expectAgreement("copy");

    // Back at the root, Doc D deleted after "Yes".
    clickView(*home().toolbarView()->btnEdit());
    clickView(*home().toolbarView()->btnBack());
    ASSERT_TRUE(turnUntil([&] { return idle() && documents().isRootFolder() && documents().getCountOfFiles() == 6; }));
    clickView(*home().toolbarView()->btnEdit());
    // Folders never leave the library: e-mail, Open-In and upload look at the documents only.
    std::vector<std::pair<std::size_t, int>> exported;
    int uploadSheets = 0;
    home().exportPresenter = [&](const std::vector<ZELEntityFilePtr>& files, int service, ui::Button*) {
        exported.push_back({files.size(), service});
    };
    home().uploadSheetPresenter = [&](ui::Button&) { ++uploadSheets; };
    clickItem("Source");
    for (int c : {ZELLibraryCommandEmail, ZELLibraryCommandOpenIn, ZELLibraryCommandUpload}) command(c);
    EXPECT_TRUE(exported.empty());
    EXPECT_EQ(uploadSheets, 0);
    clickItem("Doc D");
    for (int c : {ZELLibraryCommandEmail, ZELLibraryCommandOpenIn, ZELLibraryCommandUpload}) command(c);
    EXPECT_EQ(exported, (std::vector<std::pair<std::size_t, int>>{{1, 1}, {1, 3}}));
    EXPECT_EQ(uploadSheets, 1);
    clickItem("Source");  // only Doc D stays selected
    command(ZELLibraryCommandDelete);
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->message(), "Do you want to delete selected items?");
    runFor(0.4);  // the alert has come in
    clickView(*alert->buttonAtIndex(0));
    ASSERT_TRUE(turnUntil([&] { return idle() && documents().getCountOfFiles() == 5; }))
        << documents().isWorking() << documents().isLoadingData() << documents().getCountOfFiles()
        << (home().progressView() && home().progressView()->isShowing()) << ui::AlertView::visibleAlerts().size();
    EXPECT_EQ(indexOf("Doc D"), -1);
    expectAgreement("delete");
    clickView(*home().toolbarView()->btnEdit());

    // A long press lifts "Doc A copy"; dropped on "Doc B copy" both go into a new folder.
    const graphics::Point from = homeItemPoint(home(), indexOf("Doc A copy"));
    const graphics::Point to = homeItemPoint(home(), indexOf("Doc B copy"));
    sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, from);
    runFor(0.8);
    ASSERT_TRUE(documents().draggingImage());
    for (int i = 1; i <= 10; ++i) {
        sdltest::pushDragMotion(*sdl, {from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
        runFor(0.03);
    }
    sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, to);
    ASSERT_TRUE(turnUntil([&] { return idle() && indexOf("New Folder") >= 0; }));
    runFor(0.4);
    EXPECT_EQ(namesIn(root() + "/New Folder.folder"), (std::vector<std::string>{"Doc A copy", "Doc B copy"}));
    expectAgreement("drop");

    // A blank document named in the dialog, imported and opened at once.
    skipReaderTips();
    ASSERT_NO_FATAL_FAILURE(newDocument("Fresh page"));
    ASSERT_TRUE(turnUntil([&] { return home().documentController() && home().documentController()->hasPage(); }, 30));
    EXPECT_EQ(home().documentController()->selectedTitle(), "Fresh page");
    EXPECT_GE(indexOf("Fresh page"), 0);
    expectAgreement("blank");
    // Nothing of the blank's private folder is left behind.
    for (const auto& entry : fs::directory_iterator(Launch::home + "/tmp")) EXPECT_NE(entry.path().filename().string().rfind("blank-", 0), 0u);
}

// A document whose first page was drawn on is renamed in selection mode, and another is moved
// into a folder through the picker, before their covers are made (the shared queue is held).
// Once the covers are made, still in selection mode, the renamed document's cell shows its new
// cover and the folder's picture shows the moved one's.
TEST_F(LibraryEditing, TheNewCoverReachesTheCellOfARenamedDocumentAndTheFolderOfAMovedOne) {
    makeLibrary();
    skipReaderTips();
    launchInWindow(6, 60);
    ASSERT_EQ(blueInCover("Doc A"), 0);

    std::unique_ptr<pageviewtest::QueueGate> held;
    ASSERT_NO_FATAL_FAILURE(editFirstPageAndClose("Doc A", held));
    clickView(*home().toolbarView()->btnEdit());
    ASSERT_NO_FATAL_FAILURE(rename("Doc A", "Renamed"));
    ASSERT_TRUE(documents().isEditing());
    EXPECT_EQ(blueInCover("Renamed"), 0) << "the cover was made before the rename";
    held->release();
    const std::string renamed = documents().data()[indexOf("Renamed")]->path();
    ASSERT_TRUE(turnUntil([&] { return foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL(renamed)); }, 60));
    EXPECT_TRUE(turnUntil([&] { return blueInCover("Renamed") > 0; }, 10)) << "the cell keeps the old cover";
    EXPECT_TRUE(documents().isEditing());
    clickView(*home().toolbarView()->btnEdit());

    ASSERT_NO_FATAL_FAILURE(editFirstPageAndClose("Doc B", held));
    clickView(*home().toolbarView()->btnEdit());
    clickItem("Doc B");
    command(ZELLibraryCommandMove);
    pick("Target");
    ASSERT_TRUE(turnUntil([&] { return idle() && indexOf("Doc B") < 0 && cellOf("Target") && cellOf("Target")->hasCover(); }, 10));
    EXPECT_EQ(blueInCover("Target"), 0) << "the cover was made before the move";
    held->release();
    const auto moved = ZELFileManager::defaultManager()->listFiles(root() + "/Target.folder", ZELSortOrderName);
    ASSERT_TRUE(moved && moved->size() == 1);
    ASSERT_TRUE(turnUntil([&] { return foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL((*moved)[0]->path())); }, 60));
    EXPECT_TRUE(turnUntil([&] { return blueInCover("Target") > 0; }, 10)) << "the folder shows no cover of the moved document";
    EXPECT_TRUE(documents().isEditing());
}

// Documents opened from the library, each turned to its second page (the recent list, the open
// tabs and a last page per document), and the browser's folder set to "Source". Then, in
// selection mode, "Doc A" deleted, "Doc B" renamed and "Source", holding "Inner", moved into
// "Target" through the picker. The defaults file as saved names no place those items had: the
// deleted document's entries are gone and the others' name the new places.
TEST_F(LibraryEditing, TheDefaultsForgetADeletedDocumentAndFollowARenameAndAMove) {
    makeLibrary(testpdf::numberedPages(2));
    skipReaderTips();
    launchInWindow(6, 60);
    const std::string source = root() + "/Source.folder";
    std::map<std::string, std::string> before;  // name: path
    auto openAndTurn = [&](const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(clickItem(name));
        auto window = [&] { return home().documentController(); };
        ASSERT_TRUE(turnUntil([&] {
            return window() && window()->hasPage() && !ui::Application::sharedApplication().isIgnoringInteractionEvents();
        }, 30)) << name;
        const std::string path = window()->selectedDocument()->documentPath();
        before[name] = path;
        sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
        ASSERT_TRUE(turnUntil([&] { return recenttabs::lastPage(path) == 1; }, 10)) << name;
        clickWhenHittable(*home().documentController()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return !home().documentController() && idle(); }, 10));
    };
    for (const char* name : {"Doc A", "Doc B", "Doc C"}) ASSERT_NO_FATAL_FAILURE(openAndTurn(name));
    ASSERT_NO_FATAL_FAILURE(clickItem("Source"));
    ASSERT_TRUE(turnUntil([&] { return idle() && documents().getCurrentParentID() == source && indexOf("Inner") >= 0; }));
    ASSERT_NO_FATAL_FAILURE(openAndTurn("Inner"));
    clickView(*home().toolbarView()->btnBack());
    ASSERT_TRUE(turnUntil([&] { return idle() && documents().isRootFolder() && indexOf("Source") >= 0; }));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::str(source), settings::kParentID);  // as the browser row stores it

    clickView(*home().toolbarView()->btnEdit());
    ASSERT_NO_FATAL_FAILURE(clickItem("Doc A"));
    command(ZELLibraryCommandDelete);
    ASSERT_TRUE(turnUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5));
    runFor(0.4);
    clickView(*ui::AlertView::visibleAlerts()[0]->buttonAtIndex(0));  // Yes
    ASSERT_TRUE(turnUntil([&] { return idle() && indexOf("Doc A") < 0; }));
    ASSERT_NO_FATAL_FAILURE(rename("Doc B", "Doc B named"));
    ASSERT_NO_FATAL_FAILURE(clickItem("Source"));
    command(ZELLibraryCommandMove);
    pick("Target");
    ASSERT_TRUE(turnUntil([&] { return idle() && indexOf("Source") < 0; }));
    const std::string named = documents().data()[indexOf("Doc B named")]->path();
    const std::string moved = root() + "/Target.folder/Source.folder";
    const auto inner = ZELFileManager::defaultManager()->listFiles(moved, ZELSortOrderName);
    ASSERT_TRUE(inner && inner->size() == 1);
    const std::string innerNow = (*inner)[0]->path();

    ASSERT_TRUE(defaults.synchronize());
    foundation::UserDefaults saved(defaults.filePath());
    auto stored = saved.dictionaryRepresentation();
    // Every text of the file, keys and values at any depth.
    std::vector<std::string> texts;
    std::function<void(const foundation::ObjectPtr&)> collect = [&](const foundation::ObjectPtr& value) {
        if (auto text = foundation::cast<foundation::String>(value)) texts.push_back(text->value());
        if (auto list = foundation::cast<foundation::Array>(value))
            for (const auto& item : *list) collect(item);
        if (auto dictionary = foundation::cast<foundation::Dictionary>(value))
            for (const auto& [key, item] : *dictionary) {
                texts.push_back(key);
                collect(item);
            }
    };
    collect(stored);
    for (const std::string& gone : {before["Doc A"], before["Doc B"], source})
        for (const auto& text : texts) EXPECT_FALSE(ZELItemDefaults::names(text, gone)) << text;
    // What is kept names the new places.
    auto listed = [&](const char* key) {
        std::set<std::string> paths;
        if (auto list = saved.arrayForKey(key))
            for (const auto& entry : *list)
                if (auto dictionary = foundation::cast<foundation::Dictionary>(entry)) paths.insert(*dictionary->textForKey("Path"));
        return paths;
    };
    const std::set<std::string> kept{named, before["Doc C"], innerNow};
    EXPECT_EQ(listed(settings::kRecentDocumentsArray), kept);
    EXPECT_EQ(listed(settings::kRecentOpenTabsArray), kept);
    for (const auto& path : kept) EXPECT_EQ(saved.integerForKey(settings::documentPageKey(path)), 1) << path;
    EXPECT_EQ(saved.stringForKey(settings::kParentID)->value(), moved);
}

// Without the blank document in the resources, New Document says what is missing and adds nothing.
TEST_F(LibraryEditing, NewDocumentWithoutTheBlankDocumentSaysWhatIsMissing) {
    makeLibrary();
    ASSERT_TRUE(foundation::removeItemAtPath(bundle + "/Blank.pdf"));
    launchInWindow(6, 60);
    ASSERT_NO_FATAL_FAILURE(newDocument("Fresh page"));
    ASSERT_TRUE(turnUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10));
    const std::string message = ui::AlertView::visibleAlerts().back()->message();
    EXPECT_NE(message.find("Blank.pdf"), std::string::npos) << message;
    EXPECT_EQ(message.find("invalid or corrupted"), std::string::npos) << message;
    runFor(0.5);
    EXPECT_EQ(indexOf("Fresh page"), -1);
    EXPECT_FALSE(home().documentController());
}

// A copy into a folder that takes nothing: once the panel has closed, one alert names every
// document that could not be copied and the hidden one left out, then the sum.
TEST_F(LibraryEditing, ACopyThatFailsNamesEachItem) {
    makeLibrary();
    launchInWindow(6, 60);
    const std::string hidden = root() + "/Source.folder/.Hidden.3F2A9C1B.zel";
    ASSERT_TRUE(foundation::createDirectoryAtPath(hidden));
    ASSERT_TRUE(foundation::copyItemAtPath(std::string(LUMORA_RESOURCES_DIR) + "/Blank.pdf", hidden + "/Document.pdf"));
    testsupport::ReadOnlyFolder readOnly(root() + "/Target.folder");
    ASSERT_TRUE(readOnly.ok());

    clickView(*home().toolbarView()->btnEdit());
    for (const char* name : {"Doc A", "Doc B", "Source"}) clickItem(name);
    command(ZELLibraryCommandCopy);
    pick("Target");
    ASSERT_TRUE(turnUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }, 30));
    const std::string message = ui::AlertView::visibleAlerts()[0]->message();
    for (const char* line : {"Could not copy \"Doc A\".", "Could not copy \"Doc B\".", "Could not copy \"Inner\".",
                             "Left out \".Hidden\": its name begins with \".\".", "Copied 0 of 3 documents. 1 left out."})
        EXPECT_NE(message.find(line), std::string::npos) << line << "\n" << message;
    EXPECT_TRUE(namesIn(root() + "/Target.folder").empty());
}

// A move the folder refuses names each item left where it was, as a copy does.
TEST_F(LibraryEditing, AMoveThatFailsNamesEachItem) {
    makeLibrary();
    launchInWindow(6, 60);
    testsupport::ReadOnlyFolder readOnly(root() + "/Target.folder");
    ASSERT_TRUE(readOnly.ok());

    clickView(*home().toolbarView()->btnEdit());
    for (const char* name : {"Doc A", "Doc B"}) clickItem(name);
    command(ZELLibraryCommandMove);
    pick("Target");
    ASSERT_TRUE(turnUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }, 30));
    const std::string message = ui::AlertView::visibleAlerts()[0]->message();
    for (const char* line : {"Could not move \"Doc A\".", "Could not move \"Doc B\"."})
        EXPECT_NE(message.find(line), std::string::npos) << line << "\n" << message;
    EXPECT_GE(indexOf("Doc A"), 0);
    EXPECT_GE(indexOf("Doc B"), 0);
    EXPECT_TRUE(namesIn(root() + "/Target.folder").empty());
    expectAgreement("failed move");
}

// On a file system that refuses renameat2's flags (a network home, say), renaming and moving in
// the library and deleting from the reader do what they do on a local disk.
TEST_F(LibraryEditing, RenameMoveAndDeleteWorkWhereTheFileSystemRefusesRenameFlags) {
    struct RefusedFlags {
        RefusedFlags() {
            foundation::setRenameAt2ForTesting([](int, const char*, int, const char*, unsigned int) {
                errno = EINVAL;
                return -1;
            });
        }
        ~RefusedFlags() { foundation::setRenameAt2ForTesting(nullptr); }
    } refused;
    auto shownAlert = [] { return ui::AlertView::visibleAlerts().empty() ? std::string() : ui::AlertView::visibleAlerts()[0]->message(); };
    makeLibrary();
    skipReaderTips();
    launchInWindow(6, 60);
    const std::string target = root() + "/Target.folder";
    auto bytes = documentBytes();

    // "Doc A" renamed in selection mode.
    clickView(*home().toolbarView()->btnEdit());
    ASSERT_TRUE(turnUntil([&] { return documents().isEditing(); }, 5));
    ASSERT_NO_FATAL_FAILURE(rename("Doc A", "Doc A renamed")) << shownAlert();
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"Doc A renamed", "Doc B", "Doc C", "Doc D", "Source", "Target"}));
    EXPECT_GE(indexOf("Doc A renamed"), 0);
    expectAgreement("rename");

    // "Doc B" moved into Target through the picker.
    clickItem("Doc B");
    command(ZELLibraryCommandMove);
    pick("Target");
    ASSERT_TRUE(turnUntil([&] { return idle() && indexOf("Doc B") < 0; }, 20)) << shownAlert();
    EXPECT_EQ(namesIn(target), std::vector<std::string>{"Doc B"});
    EXPECT_EQ(documentBytes(), bytes);
    expectAgreement("move");

    // "Doc C" opened and deleted from its reader: Action, Delete, Yes.
    clickView(*home().toolbarView()->btnEdit());
    ASSERT_TRUE(turnUntil([&] { return idle() && !documents().isEditing(); }, 5));
    const std::string deleted = documents().data()[indexOf("Doc C")]->path();
    bytes.erase(testsupport::readFile(deleted + "/Document.pdf"));
    ASSERT_TRUE(openFromHome(indexOf("Doc C")));
    ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Delete"));
    ASSERT_TRUE(turnUntil([] { return ui::AlertView::visibleAlerts().size() == 1; }, 5));
    auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->message(), "Do you want to delete this file?");
    int yes = -1;
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == "Yes") yes = i;
    ASSERT_GE(yes, 0);
    runFor(0.4);  // the alert has come in
    clickWhenHittable(*alert->buttonAtIndex(yes));
    ASSERT_TRUE(turnUntil([&] { return !documentWindow() && idle() && indexOf("Doc C") < 0; }, 30)) << shownAlert();
    EXPECT_EQ(shownAlert(), "");
    EXPECT_EQ(namesIn(root()), (std::vector<std::string>{"Doc A renamed", "Doc D", "Source", "Target"}));
    EXPECT_FALSE(foundation::fileExistsAtPath(deleted));
    EXPECT_EQ(documentBytes(), bytes);
    expectAgreement("delete");
}

class LibraryEditingOnAFullDisk : public LibraryEditing, public ::testing::WithParamInterface<testsupport::FullDisk::Kind> {};

// A document renamed while the disk of the preferences is full: the rename is made, and after
// some tries the user is told that the preferences are not saved; once there is room they are
// written, the recent list naming the document where it is now.
TEST_P(LibraryEditingOnAFullDisk, PreferencesTheDiskRefusesAreRetriedAndNamed) {
    if (GetParam() == testsupport::FullDisk::Kind::Tmpfs && !testsupport::FullDisk::canMount())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root in a private mount namespace); the seam case runs";
    const std::string file = foundation::UserDefaults::standardUserDefaults().filePath();
    testsupport::FullDisk disk(GetParam(), fs::path(file).parent_path().string());
    ASSERT_TRUE(disk.ok());
    skipReaderTips();
    makeLibrary();
    launchInWindow(6, 60);
    // The recent list as the file holds it.
    auto recentInFile = [&] {
        std::set<std::string> paths;
        foundation::UserDefaults saved(file);
        if (auto list = saved.arrayForKey(settings::kRecentDocumentsArray))
            for (const auto& entry : *list)
                if (auto dictionary = foundation::cast<foundation::Dictionary>(entry))
                    if (const std::string* path = dictionary->textForKey("Path")) paths.insert(*path);
        return paths;
    };
    ZELDocumentController* reader = openFromHome(indexOf("Doc A"));
    ASSERT_TRUE(reader);
    const std::string before = reader->documentPath();
    clickWhenHittable(*home().documentController()->libraryButton());
    ASSERT_TRUE(turnUntil([&] { return !home().documentController() && idle(); }, 10));
    ASSERT_TRUE(turnUntil([&] { return recentInFile().count(before) == 1; }, 10));

    ASSERT_TRUE(disk.fill());
    clickView(*home().toolbarView()->btnEdit());
    ASSERT_TRUE(turnUntil([&] { return documents().isEditing(); }, 5));
    ASSERT_NO_FATAL_FAILURE(rename("Doc A", "Doc A renamed"));
    const std::string renamed = documents().data()[indexOf("Doc A renamed")]->path();
    auto told = alertBeginning(foundation::localizedString("The preferences could not be saved"), 30);
    ASSERT_TRUE(told) << "no alert names the preferences";
    EXPECT_EQ(told->title(), foundation::localizedString("Lumora Pro"));
    EXPECT_EQ(recentInFile(), std::set<std::string>{before});
    clickWhenHittable(*told->buttonAtIndex(0));

    disk.free();
    EXPECT_TRUE(turnUntil([&] { return recentInFile().count(renamed) == 1 && recentInFile().count(before) == 0; }, 30));
}

INSTANTIATE_TEST_SUITE_P(Disks, LibraryEditingOnAFullDisk,
                         ::testing::Values(testsupport::FullDisk::Kind::Tmpfs, testsupport::FullDisk::Kind::Seam),
                         [](const auto& info) { return std::string(testsupport::FullDisk::name(info.param)); });

}  // namespace
}  // namespace apptest
