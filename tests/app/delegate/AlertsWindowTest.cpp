// Small alerts and messages in the desktop window (SDL's offscreen driver): Return presses the
// default button of a password prompt and of the alerts around it, a new folder's default name
// is replaced by what is typed, a file that shows no page says why, and the search panel's
// closing status can be read whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>

#include "cloud/screens/ZELUploadVC.h"
#include "app/delegate/ZELSourceSheetActions.h"
#include "library/bar/ZELDocumentToolbar.h"
#include "library/names/ZELRenameVC.h"
#include "library/sheet/ZELSharingController.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Font.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "tests/support/PDFObjects.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace apptest {
namespace {

class AlertsWindow : public DesktopWindow {
protected:
    // The visible alert whose title or message holds the text, or null.
    static ui::AlertView* alertWith(const std::string& text) {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->title().find(text) != std::string::npos || alert->message().find(text) != std::string::npos)
                return alert.get();
        return nullptr;
    }
    // Waits for the alert, then for it to have come in.
    ui::AlertView* waitForAlert(const std::string& text, double seconds = 30) {
        if (!turnUntil([&] { return alertWith(text) != nullptr; }, seconds)) return nullptr;
        runFor(0.4);
        return alertWith(text);
    }
    void pressReturn() {
        sdltest::pushKey(*sdl, SDLK_RETURN);
        runFor(0.3);
    }
};

// An encrypted document: at its opening a wrong password and Return, Return on "Invalid
// password", the right one and Return; then its annotated export to the shared folder, where
// Return answers the encrypted file's question and the export's own password prompt. The
// exported file is written and opens with the password.
TEST_F(AlertsWindow, ReturnPressesTheDefaultButtonOfPasswordPromptsAndTheirAlerts) {
    skipReaderTips();
    const std::string folder = testsupport::makeTempDirectory("locked");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", testpdf::numberedPages(2)));
    ASSERT_TRUE(testsupport::run("qpdf --encrypt secret secret 256 -- " + folder + "/plain.pdf " + bundle +
                                 "/PDFs/Locked.pdf"));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    click(homeItemPoint(*delegate->homeVC(), 0));

    ASSERT_TRUE(waitForAlert("Password protected"));
    typeText("wrong");
    pressReturn();
    ASSERT_TRUE(waitForAlert("Invalid password", 10));
    pressReturn();
    ui::AlertView* again = waitForAlert("Password protected", 10);
    ASSERT_TRUE(again) << "Return left the invalid password alert up";
    ASSERT_TRUE(again->textFieldAtIndex(0) && again->textFieldAtIndex(0)->text().empty());
    typeText("secret");
    pressReturn();
    ASSERT_TRUE(turnUntil([&] { return documentWindow() && documentWindow()->hasPage(); }, 30));
    ASSERT_TRUE(turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5));

    ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Save to iTunes"));
    ASSERT_NO_FATAL_FAILURE(chooseExportForm("images/chooser-annotated"));
    ZELUploadVC* upload = enabledUploadScreen();
    ASSERT_TRUE(upload);
    clickWhenHittable(upload->actionItem()->view());
    ASSERT_TRUE(waitForAlert("PDF is encrypted"));
    pressReturn();  // YES
    ASSERT_TRUE(waitForAlert("Password protected"));
    typeText("secret");
    pressReturn();
    ASSERT_TRUE(turnUntil([&] {
        return !upload->uploadFiles().empty() && upload->uploadFiles()[0]->status() == ZELTransferStatusDone;
    }, 60)) << "the export still waits for its password";
    const std::string written = foundation::documentsDirectory() + "/Locked.pdf";
    ASSERT_TRUE(foundation::fileExistsAtPath(written));
    EXPECT_EQ(testsupport::commandOutput("qpdf --password=secret --show-npages " + written), "2\n");
}

// New Folder from the + sheet: the name field opens with "New Folder" selected, so typing
// "Papers" and Return makes the folder "Papers" in the store and on disk.
TEST_F(AlertsWindow, TypingReplacesANewFoldersDefaultName) {
    ASSERT_NO_FATAL_FAILURE(launchInWindow(0));
    ZELHomeVC& home = *delegate->homeVC();
    clickWhenHittable(*home.toolbarView()->btnDownload());
    auto* actions = delegate->sourceSheetActions();
    ASSERT_TRUE(turnUntil([&] { return actions->sheet() && actions->popover() && actions->popover()->isPopoverVisible(); }, 5));
    runFor(0.4);
    ui::TableView& rows = *actions->sheet()->tableView();
    const graphics::Rect row = rows.rectForRowAtIndexPath({0, 1});
    ASSERT_TRUE(rows.cellForRowAtIndexPath({0, 1}));
    ASSERT_EQ(rows.cellForRowAtIndexPath({0, 1})->textLabel().text(), "New Folder");
    click(rows.convertPointToView({row.midX(), row.midY()}, nullptr));
    ZELRenameVC* dialog = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        auto* navigation = dynamic_cast<ui::NavigationController*>(home.navigationController()->presentedViewController());
        dialog = navigation ? dynamic_cast<ZELRenameVC*>(navigation->topViewController()) : nullptr;
        return dialog && dialog->txtFileName() && dialog->txtFileName()->isFirstResponder();
    }, 5));
    runFor(0.5);
    typeText("Papers");
    EXPECT_EQ(dialog->txtFileName()->text(), "Papers");
    pressReturn();
    const std::string root = ZELFileManager::defaultManager()->rootPath();
    ASSERT_TRUE(turnUntil([&] { return !home.navigationController()->presentedViewController(); }, 5));
    std::vector<std::string> folders;
    for (const auto& item : ZELFileManager::defaultManager()->listFiles(root, ZELSortOrderName).value_or(ZELEntityFileList{}))
        if (item->isDirectory()) folders.push_back(item->fileName());
    EXPECT_EQ(folders, std::vector<std::string>{"Papers"});
    EXPECT_TRUE(std::filesystem::is_directory(root + "/Papers.folder"));
}

// A file whose catalog leads to no page tree opens to an alert that gives that reason, in the
// export's words; Return closes it and the window goes back to the library.
TEST_F(AlertsWindow, AFileWithNoPageTreeSaysWhyItCannotBeOpened) {
    skipReaderTips();
    const std::string page = "<< /Type /Page /MediaBox [0 0 612 792] /Contents 3 0 R >>";
    const std::string content = pdfobjects::stream("", "BT /F1 24 Tf 72 700 Td (Lost) Tj ET");
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/PagesNull.pdf",
                               pdfobjects::assemble({"<< /Type /Catalog /Pages null >>", page, content})));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    click(homeItemPoint(*delegate->homeVC(), 0));
    ui::AlertView* alert = waitForAlert("Cannot open the pdf");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Cannot open the pdf\nthe file has no page tree, so no page a reader can find");
    pressReturn();
    EXPECT_TRUE(turnUntil([&] { return !alertWith("Cannot open the pdf") && !documentWindow(); }, 10));
}

// A search over a first page whose text takes minutes to read, in a portrait window: the closing
// status names that page, and its label shows the whole message above the results.
TEST_F(AlertsWindow, TheSearchPanelsClosingStatusCanBeReadWhole) {
    skipReaderTips();
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Slow.pdf", testpdf::endlessDrawing(24, "", 3)));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
    click(homeItemPoint(*delegate->homeVC(), 0));
    ASSERT_TRUE(turnUntil([&] {
        return documentWindow() && documentWindow()->selectedDocument() &&
               !ui::Application::sharedApplication().isIgnoringInteractionEvents();
    }, 60));
    ZELDocumentController* reader = documentWindow()->selectedDocument();
    sdltest::pushKey(*sdl, SDLK_f, KMOD_LCTRL);
    ZELSearchViewController* search = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        ZELLeftToolBarController* bar = reader->leftToolbarController();
        search = bar && bar->isShow() ? dynamic_cast<ZELSearchViewController*>(bar->activeViewController()) : nullptr;
        return search != nullptr;
    }, 10));
    runFor(0.5);
    typeText("Page");
    pressReturn();
    ui::Label& status = *search->statusLabel();
    ASSERT_TRUE(turnUntil([&] { return status.text().find("Matches Found") != std::string::npos; }, 120));
    runFor(0.3);
    EXPECT_EQ(status.text(), "3 Matches Found; text of page 1 not read whole");
    // Laid out at the label's width, the message needs no more room than the label has, and
    // the label lies inside the panel, above the results.
    const graphics::Font font = status.font();
    const graphics::Rect bounds = status.bounds();
    const graphics::Size whole = font.sizeOfString(status.text(), bounds.width(), graphics::LineBreakMode::WordWrap);
    EXPECT_LE(whole.height, bounds.height() + 0.5f) << whole.height << " in " << bounds.height();
    if (status.numberOfLines() > 0)
        EXPECT_LE(whole.height, font.lineHeight() * float(status.numberOfLines()) + 0.5f) << status.numberOfLines() << " line(s)";
    ui::View& panel = *search->view();
    const graphics::Rect shown = status.convertRectToView(bounds, &panel);
    EXPECT_TRUE(panel.bounds().inset(-0.5f, -0.5f).contains(shown)) << graphics::toString(shown);
    ui::TableView& results = *search->tableView();
    EXPECT_GE(results.convertRectToView(results.bounds(), &panel).minY(), shown.maxY() - 0.5f);
}

}  // namespace
}  // namespace apptest
