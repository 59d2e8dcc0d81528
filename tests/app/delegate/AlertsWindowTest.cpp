// Small alerts and messages in the desktop window (SDL's offscreen driver): Return presses the
// default button of a password prompt and of the alerts around it, neither Return nor Escape
// answers a prompt that deletes, overwrites or resets the way that loses something, a new
// folder's default name is replaced by what is typed, a file that shows no page says why, and
// the search panel's closing status can be read whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>

#include "cloud/ZUDCloudServiceFactory.h"
#include "cloud/screens/ZELUploadDownloadVC.h"
#include "cloud/screens/ZELUploadVC.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ui/FormValueChecks.h"
#include "forms/ui/ZELFormInteractive.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/graphics/Context.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/GridView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "tests/cloud/FakeCloudService.h"
#include "tests/platform/ui/FindController.h"
#include "tools/stamps/ZELStampStyleController.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/panels/ZELPageManagementController.h"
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

// Finds alerts by a part of their text and answers them with the keyboard. The pointers handed out
// are plain ones that keep no alert alive, so an alert is looked up again after each answer.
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
        // The alert is looked up a second time after the pause, since it may have gone in the
        // meantime; the caller then gets null, just as after a timeout.
        if (!turnUntil([&] { return alertWith(text) != nullptr; }, seconds)) return nullptr;
        runFor(0.4);
        return alertWith(text);
    }
    // Turns the loop for 0.3 seconds after the key, so that what Return sets off is under way
    // before the caller's next check.
    void pressReturn() {
        sdltest::pushKey(*sdl, SDLK_RETURN);
        runFor(0.3);
    }
};

// An encrypted document: at its opening a wrong password and Return, Return on "Invalid
// password", the right one and Return; then its annotated export to the shared folder, where
// Return answers the encrypted file's question and the export's own password prompt. The
// exported file is written and opens with the password. Its flattened copy, written after the
// question says it comes without the password, opens without one.
TEST_F(AlertsWindow, ReturnPressesTheDefaultButtonOfPasswordPromptsAndTheirAlerts) {
    skipReaderTips();
    const std::string folder = testsupport::makeTempDirectory("locked");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", testpdf::numberedPages(2)));
    // qpdf takes the user password, the owner password and the key length in that order, so
    // "secret" opens the file either way. The file has to be in the bundle before the launch, as
    // it is then opened as the library's first item.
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
    // The new prompt must start empty: with "wrong" still in the field, typing "secret" would add
    // to it and the right password would be refused.
    ASSERT_TRUE(again->textFieldAtIndex(0) && again->textFieldAtIndex(0)->text().empty());
    typeText("secret");
    pressReturn();
    ASSERT_TRUE(turnUntil([&] { return documentWindow() && documentWindow()->hasPage(); }, 30));
    // Clicks made while the application ignores interaction would be lost, and the menu is used
    // next.
    ASSERT_TRUE(turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5));

    const std::string written = foundation::documentsDirectory() + "/Locked.pdf";
    // Both forms go through the same steps in the same open document; only the question's wording
    // and the encryption of the result differ.
    for (const char* form : {"images/chooser-annotated", "images/chooser-flattened"}) {
        SCOPED_TRACE(form);
        const bool flattened = std::string(form).ends_with("flattened");
        ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Save to iTunes"));
        ASSERT_NO_FATAL_FAILURE(chooseExportForm(form));
        ZELUploadVC* upload = enabledUploadScreen();
        ASSERT_TRUE(upload);
        clickWhenHittable(upload->actionItem()->view());
        ui::AlertView* question = waitForAlert("PDF is encrypted");
        ASSERT_TRUE(question);
        // The two sides are compared as booleans, so the warning must be there for the flattened
        // form and must be absent for the annotated one.
        EXPECT_EQ(question->message().find("will not be password-protected") != std::string::npos, flattened)
            << question->message();
        pressReturn();  // YES
        ASSERT_TRUE(waitForAlert("Password protected"));
        typeText("secret");
        pressReturn();
        // The list of files is tested for being empty first, because its first entry is read in
        // the same condition and may not be there yet.
        ASSERT_TRUE(turnUntil([&] {
            return !upload->uploadFiles().empty() && upload->uploadFiles()[0]->status() == ZELTransferStatusDone;
        }, 60)) << "the export still waits for its password";
        ASSERT_TRUE(foundation::fileExistsAtPath(written));
        // Giving the password does no harm to a file that needs none, so this one command counts
        // the two pages of either form.
        EXPECT_EQ(testsupport::commandOutput("qpdf --password=secret --show-npages " + written), "2\n");
        EXPECT_EQ(testsupport::run("qpdf --requires-password " + written), !flattened)
            << "qpdf answers 0 when the file asks a password";
        ASSERT_TRUE(foundation::removeItemAtPath(written));  // the next form is not asked to overwrite it
        clickWhenHittable(upload->closeItem()->view());
        ASSERT_TRUE(turnUntil([&] { return !documentWindow()->presentedViewController(); }, 10));
    }
}

// Every prompt that deletes, overwrites or resets, reached as a user reaches it.
enum class Loss { ReaderDelete, ResetAllFields, ResetField, ResetButton, LibraryDelete, SaveOverwrite,
                  DownloadOverwrite, StampDelete, PageDelete };

// One row of the table at the end. The loss picks the setup, the way to the prompt and the extra
// checks; the question finds the prompt and later tells it from the notices that settle() closes.
struct LossCase {
    Loss loss;
    const char* name;
    const char* question;  // a part of the alert's message
    const char* safe;      // the answer that loses nothing
};

// GoogleTest finds this through the type's namespace and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

// Takes every kind of loss through the same steps: SetUp() writes the document, prepare() launches
// and records the bytes to compare, reach() brings up the prompt, settle() lets the answer finish
// and expectNothingLost() compares. reach() runs twice on one prepared state, so its branches must
// work both from the first screen and from whatever the first answer left open.
class DestructivePrompt : public AlertsWindow, public ::testing::WithParamInterface<LossCase> {
protected:
    void SetUp() override {
        AlertsWindow::SetUp();
        skipReaderTips();
        const Loss loss = GetParam().loss;
        const bool form = loss == Loss::ResetAllFields || loss == Loss::ResetField || loss == Loss::ResetButton;
        // Written before prepare() launches the application. The reset cases need a form to reset;
        // the others get three numbered pages, the count the page deletion case checks at the end.
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Doc.pdf", form ? formPDF() : testpdf::numberedPages(3)));
    }
    void TearDown() override {
        // The registered factory holds its own reference to the fake service and would outlast
        // this fixture. Only the download case sets the service, so only that case empties slot 7
        // again.
        if (service) ZUDCloudServiceFactory::registerService(7, {});
        AlertsWindow::TearDown();
    }

    // One text field, "name", holding "typed" (its default is "default"), and a button that
    // resets the form.
    static std::string formPDF() {
        // The strings become objects 1, 2, 3 and so on in this order, and the references rely on
        // it: 5 is the font, 6 the text field, 7 the button. Inserting an object in the middle
        // means renumbering them. The flag 65536 is bit 17, which makes a /Btn field a push
        // button, and a /ResetForm action that lists no fields resets all of them.
        return pdfobjects::assemble({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] /DA (/Helv 12 Tf 0 g) "
            "/DR << /Font << /Helv 5 0 R >> >> >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R /Annots [6 0 R 7 0 R] >>",
            pdfobjects::stream("", testpdf::textAt(72, 720, "Form")),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Annot /Subtype /Widget /P 3 0 R /DA (/Helv 12 Tf 0 g) /FT /Tx /T (name) /V (typed) "
            "/DV (default) /Rect [72 640 300 670] >>",
            "<< /Type /Annot /Subtype /Widget /P 3 0 R /FT /Btn /Ff 65536 /T (reset) /Rect [300 400 400 430] "
            "/MK << /CA (Reset) >> /A << /S /ResetForm >> >>",
        });
    }
    ZELDocumentController* reader() const { return documentWindow() ? documentWindow()->selectedDocument() : nullptr; }
    // Reads the value from the open form, so a document must be open. A missing form or field
    // gives "(none)", which differs from "typed" and shows up plainly in a failed comparison.
    std::string nameField() const {
        auto form = std::dynamic_pointer_cast<ZELForm>(reader()->document()->getAcroForm());
        auto* field = form ? dynamic_cast<ZELFormFieldText*>(form->findFieldByName("name").get()) : nullptr;
        return field ? field->content() : "(none)";
    }
    ZELThumbView& documents() const { return *delegate->homeVC()->documenThumbView(); }
    // Null when nothing is presented or another screen is on top. reach() uses that to tell the
    // first round, which has to open the screen, from the second, which finds it open.
    ZELPageManagementController* pageManagement() const {
        auto* navigation = dynamic_cast<ui::NavigationController*>(documentWindow()->presentedViewController());
        return navigation ? dynamic_cast<ZELPageManagementController*>(navigation->topViewController()) : nullptr;
    }
    // Looks at the bottom of the popover's navigation stack, not its top, so the picker is found
    // even with another screen pushed over it.
    ZELStampStyleController* stampPicker() const {
        auto* popover = reader()->popoverController();
        auto* navigation = popover ? dynamic_cast<ui::NavigationController*>(popover->contentViewController()) : nullptr;
        return navigation ? dynamic_cast<ZELStampStyleController*>(navigation->viewControllers().front().get()) : nullptr;
    }
    // The library's screens are presented by its navigation controller, so that is where an open
    // one is looked for and closed.
    ui::ViewController& library() const { return *delegate->homeVC()->navigationController(); }
    ZELUploadDownloadVC* downloadScreen() const {
        auto* navigation = dynamic_cast<ui::NavigationController*>(library().presentedViewController());
        return navigation ? dynamic_cast<ZELUploadDownloadVC*>(navigation->topViewController()) : nullptr;
    }
    // A transfer screen that has run once is closed through its Close button.
    void closeScreenOver(ui::ViewController& host) {
        auto* navigation = dynamic_cast<ui::NavigationController*>(host.presentedViewController());
        // With no screen up there is nothing to close, so the first round can call this just like
        // the second.
        if (!navigation || !navigation->topViewController()) return;
        const auto& left = navigation->topViewController()->navigationItem().leftBarButtonItems();
        ASSERT_FALSE(left.empty());
        clickWhenHittable(left.front()->view());
        ASSERT_TRUE(turnUntil([&] { return !host.presentedViewController(); }, 5));
        runFor(0.5);
    }

    // The state before any prompt: the library with its one document open where a prompt is
    // reached from the reader, the file sharing folder holding an older "Doc.pdf", a cloud
    // service offering "Doc.pdf", a custom stamp.
    void prepare() {
        const Loss loss = GetParam().loss;
        ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
        package = delegate->homeVC()->files().at(0)->path();
        // Read after the launch, when the library has made its own package of the bundled file;
        // these are the bytes expectNothingLost() compares with.
        original = testsupport::readFile(package + "/Document.pdf");
        ASSERT_FALSE(original.empty());
        // The library cases return before a document is opened, as their prompts are reached from
        // the list.
        if (loss == Loss::LibraryDelete) return;
        if (loss == Loss::DownloadOverwrite) {
            service = std::make_shared<FakeCloudService>("Dropbox", "/");
            service->hasCredentials = true;
            ZELCloudFileFields file;
            file.name = "Doc.pdf";
            file.type = cloudFileType(file.name);
            // Link, identifier and path are one string, the same as the key under which the file's
            // bytes are stored two lines below.
            file.downloadLink = file.identifier = file.path = "/Doc.pdf";
            service->folders["/"].children = {file};
            // The offered file has the library document's name but one page instead of three, so
            // the names clash and an overwrite would change the bytes.
            service->files["/Doc.pdf"] = testpdf::numberedPages(1);
            // The factory hands out this same object at each call, so the folders and files set
            // above are what the screen sees.
            ZUDCloudServiceFactory::registerService(7, [s = service] { return s; });
            return;
        }
        if (loss == Loss::SaveOverwrite) {
            shared = foundation::documentsDirectory() + "/Doc.pdf";
            // One page here against three in the document to be exported: if the export replaced
            // this file, its bytes would differ from those read next.
            ASSERT_TRUE(testpdf::write(shared, testpdf::numberedPages(1)));
            sharedBytes = testsupport::readFile(shared);
        }
        if (loss == Loss::StampDelete) {
            // The only custom stamp. It is on disk before the picker is opened, and the picker is
            // later expected to list exactly one.
            stamp = ZELStampStyleController::defaultStampsDirectory() + "/kept.png";
            foundation::createDirectoryAtPath(ZELStampStyleController::defaultStampsDirectory());
            auto picture = graphics::Context::makeBitmap({40, 20}, 1, true);
            picture->setFillColor(graphics::Color::rgb(0.2f, 0.4f, 0.9f));
            picture->fillRect({0, 0, 40, 20});
            ASSERT_TRUE(picture->makeImage()->writePNG(stamp));
        }
        ASSERT_TRUE(openFromHome());
        // The field must start at "typed" and not at its default "default", or a reset would leave
        // no trace to find.
        if (loss == Loss::ResetAllFields || loss == Loss::ResetField || loss == Loss::ResetButton)
            ASSERT_EQ(nameField(), "typed");
    }

    // The user's way to the prompt.
    void reach() {
        // Every branch ends in a click on the control that asks the question, and none waits for
        // the alert; the test does. A fatal failure in here only returns, so the caller wraps the
        // call in ASSERT_NO_FATAL_FAILURE.
        switch (GetParam().loss) {
        case Loss::ReaderDelete: return pressMenuEntry("Delete");
        case Loss::ResetAllFields: return pressMenuEntry("Reset Form");
        case Loss::ResetField: {
            ZELPDFPageView* page = reader()->pageViewForPageNumber(0);
            ASSERT_TRUE(page);
            // The field's /Rect [72 640 300 670] as origin and size: 300 - 72 = 228 wide and 670 -
            // 640 = 30 high. It goes from page to screen coordinates and then to the window's,
            // where clicks are made.
            const graphics::Rect field = page->convertRectToView(page->convertPageRectToScreenRect({72, 640, 228, 30}), nullptr);
            ZELFormInteractive* filling = reader()->formInteractive();
            // In the second round the field may still be active from the first, and then it needs
            // no click.
            if (!filling || !filling->isActive()) {
                click({field.midX(), field.midY()});
                // The pointer is fetched anew at each turn, because the click may be what creates
                // the object.
                ASSERT_TRUE(turnUntil([&] { filling = reader()->formInteractive(); return filling && filling->isActive(); }, 5));
                runFor(0.5);
            }
            ASSERT_TRUE(filling->widgetToolBar());
            for (const auto& item : filling->widgetToolBar()->items())
                if (item->title() == "Reset Field") return clickWhenHittable(item->view());
            FAIL() << "no Reset Field";
        }
        case Loss::ResetButton: {
            ZELPDFPageView* page = reader()->pageViewForPageNumber(0);
            ASSERT_TRUE(page);
            // The button's /Rect [300 400 400 430], again as origin and size: 100 wide and 30
            // high.
            const graphics::Rect button = page->convertRectToView(page->convertPageRectToScreenRect({300, 400, 100, 30}), nullptr);
            ASSERT_TRUE(turnUntilHittable(*page, {button.midX(), button.midY()}));
            return click({button.midX(), button.midY()});
        }
        case Loss::LibraryDelete: {
            ZELHomeVC& home = *delegate->homeVC();
            // Edit mode and the selection may both outlast a declined deletion. Each is set only
            // when missing, since a second click could switch it off again.
            if (!documents().isEditing()) clickWhenHittable(*home.toolbarView()->btnEdit());
            ASSERT_TRUE(turnUntil([&] { return documents().isEditing(); }, 5));
            runFor(0.3);
            if (documents().getSelectedList().empty()) {
                const graphics::Point at = homeItemPoint(home, 0);
                ASSERT_TRUE(turnUntilHittable(*documents().gridView(), at));
                click(at);
                ASSERT_TRUE(turnUntil([&] { return !documents().getSelectedList().empty(); }, 5));
            }
            for (const auto& button : home.toolbarView()->commandToolbar()->toolbarButtons())
                if (button->tag() == ZELLibraryCommandDelete) return clickWhenHittable(*button);
            FAIL() << "no Delete command";
        }
        case Loss::SaveOverwrite: {
            // The first round leaves its upload screen up with a finished run. It is closed here
            // so that the export starts again from the menu.
            ASSERT_NO_FATAL_FAILURE(closeScreenOver(*documentWindow()));
            ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Save to iTunes"));
            ASSERT_NO_FATAL_FAILURE(chooseExportForm("images/chooser-original"));
            ZELUploadVC* upload = enabledUploadScreen();
            ASSERT_TRUE(upload);
            clickWhenHittable(upload->actionItem()->view());
            // Waits until the run exists and is still going, which is the state while the question
            // is up. settle() reads the run without a null check and relies on this.
            ASSERT_TRUE(turnUntil([&] { return upload->run() && !upload->run()->isFinished(); }, 5));
            return;
        }
        case Loss::DownloadOverwrite: {
            ASSERT_NO_FATAL_FAILURE(closeScreenOver(library()));
            // Set inside the wait further down and used after the block, once the sheet's own rows
            // are done with.
            ZELUploadDownloadVC* screen = nullptr;
            {
                clickWhenHittable(*delegate->homeVC()->toolbarView()->btnDownload());
                auto* actions = delegate->sourceSheetActions();
                ASSERT_TRUE(turnUntil([&] { return actions->sheet() && actions->popover() && actions->popover()->isPopoverVisible(); }, 5));
                runFor(0.4);
                ui::TableView& rows = *actions->sheet()->tableView();
                std::optional<ui::IndexPath> dropbox;
                // The service's row is found by its label, so its place among the section's rows
                // does not matter. A row without a cell is passed over.
                for (int row = 0; row < rows.numberOfRowsInSection(2); ++row)
                    if (auto* cell = rows.cellForRowAtIndexPath({2, row}); cell && cell->textLabel().text() == "Dropbox")
                        dropbox = ui::IndexPath{2, row};
                ASSERT_TRUE(dropbox);
                const graphics::Rect r = rows.rectForRowAtIndexPath(*dropbox);
                click(rows.convertPointToView({r.midX(), r.midY()}, nullptr));
                // The screen can be there before its list is, so the wait also asks for a first
                // file; row 0 is clicked next.
                ASSERT_TRUE(turnUntil([&] { screen = downloadScreen(); return screen && screen->isViewLoaded() && !screen->arrFiles().empty(); }, 10));
                runFor(0.5);
            }
            ui::TableView& rows = *screen->tableView();
            const graphics::Rect r = rows.rectForRowAtIndexPath({0, 0});
            ASSERT_TRUE(turnUntilHittable(rows, rows.convertPointToView({r.midX(), r.midY()}, nullptr)));
            click(rows.convertPointToView({r.midX(), r.midY()}, nullptr));
            // The action is enabled by choosing a file, so a click before that would do nothing.
            ASSERT_TRUE(turnUntil([&] { return screen->actionItem() && screen->actionItem()->isEnabled(); }, 5));
            runFor(0.3);
            return clickWhenHittable(screen->actionItem()->view());
        }
        case Loss::StampDelete: {
            ZELRightToolBarView* bar = reader()->rightToolBar();
            ASSERT_TRUE(bar);
            // Only the first round opens the picker, turns to the custom stamps and starts
            // editing. In the second it is still open in edit mode, and just the delete button is
            // left to click.
            if (!stampPicker()) {
                if (!bar->isShow()) {
                    clickWhenHittable(*bar->grabber());
                    ASSERT_TRUE(turnUntil([&] { return bar->isShow(); }, 5));
                }
                clickWhenHittable(*bar->stampButton());
                ASSERT_TRUE(turnUntil([&] { return stampPicker() && stampPicker()->gridView(); }, 10));
                runFor(0.4);
                auto* segment = dynamic_cast<ui::SegmentedControl*>(stampPicker()->navigationItem().titleView().get());
                ASSERT_TRUE(segment);
                const graphics::Rect custom = segment->convertRectToView(segment->rectForSegment(1), nullptr);
                click({custom.midX(), custom.midY()});
                // Both the picker's list and the grid must hold the one stamp, because the delete
                // button is asked of the grid's cell 0.
                ASSERT_TRUE(turnUntil([&] { return stampPicker()->customStamps().size() == 1 && stampPicker()->gridView()->cellCount() == 1; }, 10));
                runFor(0.3);
                clickWhenHittable(stampPicker()->navigationItem().leftBarButtonItem()->view());  // Edit
                ASSERT_TRUE(turnUntil([&] { return stampPicker()->gridView()->isEditing(); }, 5));
                runFor(0.3);
            }
            ui::Button* remove = stampPicker()->gridView()->deleteButton(0);
            ASSERT_TRUE(remove);
            return clickWhenHittable(*remove);
        }
        case Loss::PageDelete: {
            // As with the stamps, the way to delete mode is taken once; the screen stays up
            // between the two keys.
            if (!pageManagement()) {
                ZELLeftToolBarController* bar = reader()->leftToolbarController();
                ASSERT_TRUE(bar);
                clickWhenHittable(*bar->grabber());
                ASSERT_TRUE(turnUntil([&] { return bar->isShow(); }, 5));
                runFor(0.5);
                clickWhenHittable(*bar->panelButton(ZELLeftPanelThumbnails));
                runFor(0.5);
                ui::Button* manage = uitest::findButtonTitled(*bar->view(), "Manage");
                ASSERT_TRUE(manage);
                clickWhenHittable(*manage);
                ASSERT_TRUE(turnUntil([&] { return pageManagement() && pageManagement()->isViewLoaded(); }, 5));
                runFor(0.6);
                const auto& left = pageManagement()->navigationItem().leftBarButtonItems();
                // The trash is taken by position, so a changed number of buttons stops the case
                // here instead of clicking another command.
                ASSERT_EQ(left.size(), 3u);
                clickWhenHittable(left[2]->view());  // the trash: delete mode
                runFor(0.5);
            }
            ui::GridViewCell* cell = pageManagement()->gridView()->cellForItemAtIndex(0);
            ASSERT_TRUE(cell && cell->deleteButton());
            return clickWhenHittable(*cell->deleteButton());
        }
        }
    }

    // After the prompt has been answered (or left up): whatever the answer set going has ended.
    void settle() {
        // Only the two transfers go on working after the answer; for the other cases the pause
        // below is enough.
        switch (GetParam().loss) {
        case Loss::SaveOverwrite: {
            auto* navigation = dynamic_cast<ui::NavigationController*>(documentWindow()->presentedViewController());
            auto* upload = navigation ? dynamic_cast<ZELUploadVC*>(navigation->topViewController()) : nullptr;
            ASSERT_TRUE(upload);
            ASSERT_TRUE(turnUntil([&] { return upload->run()->isFinished(); }, 60));
            break;
        }
        case Loss::DownloadOverwrite:
            ASSERT_TRUE(downloadScreen());
            ASSERT_TRUE(turnUntil([&] { return downloadScreen()->run() && downloadScreen()->run()->isFinished(); }, 60));
            break;
        default: break;
        }
        // Leaves time for a closing notice to appear. The loop below closes only alerts with a
        // single button, and leaves alone one that holds the case's own question.
        runFor(1);
        // A notice the run ends with ("were not uploaded"), answered.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->message().find(GetParam().question) == std::string::npos && alert->numberOfButtons() == 1)
                alert->dismissWithClickedButtonIndex(0, false);
    }

    // What the prompt would have lost is all there: in the library, on disk, in the document.
    void expectNothingLost() {
        // The package and the library list are checked for every kind of loss, then the switch
        // adds what the case itself put at risk.
        EXPECT_TRUE(foundation::fileExistsAtPath(package + "/Document.pdf"));
        EXPECT_EQ(testsupport::readFile(package + "/Document.pdf"), original);
        auto listed = ZELFileManager::defaultManager()->listFiles(ZELFileManager::defaultManager()->rootPath(), ZELSortOrderName);
        ASSERT_TRUE(listed);
        // Exactly one entry: a document gone from the list fails here, and so does a second copy
        // beside it.
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ(listed->front()->path(), package);
        switch (GetParam().loss) {
        case Loss::ReaderDelete:
            EXPECT_TRUE(documentWindow() && reader() && reader()->document());
            break;
        case Loss::ResetAllFields:
        case Loss::ResetField:
        case Loss::ResetButton: {
            // In the window, in the store and in the annotated export.
            EXPECT_EQ(nameField(), "typed");
            EXPECT_EQ(formvalues::stored(*reader()->document(), "name"), "typed");
            EXPECT_EQ(formvalues::exported(*reader()->document()).values["name"], std::string("u:typed"));
            break;
        }
        case Loss::SaveOverwrite: EXPECT_EQ(testsupport::readFile(shared), sharedBytes); break;
        case Loss::StampDelete:
            // The file and the picker's list are checked separately. A picker that has closed
            // counts as 0 stamps and fails too.
            EXPECT_TRUE(foundation::fileExistsAtPath(stamp));
            EXPECT_EQ(stampPicker() ? stampPicker()->customStamps().size() : 0u, 1u);
            break;
        case Loss::PageDelete:
            // Three pages must be left in the document and three cells in the grid; a page
            // management screen that has closed counts as 0.
            EXPECT_EQ(reader()->document()->pageCount(), 3);
            EXPECT_EQ(pageManagement() ? pageManagement()->gridView()->numberOfItems() : 0, 3);
            break;
        default: break;
        }
    }

    // Filled by prepare(): paths of the library package, the shared file and the stamp, and the
    // bytes of the document and the shared file from before any prompt. What a case does not use
    // stays empty.
    std::string package, original, shared, sharedBytes, stamp;
    std::shared_ptr<FakeCloudService> service;
};

// Each prompt reached the way a user reaches it and answered by Return, then reached again and
// answered by Escape: either key gives the answer that loses nothing, and the document, its
// package, the library, the shared file, the field, the stamp and the pages are all there.
TEST_P(DestructivePrompt, NeitherReturnNorEscapeLosesAnything) {
    ASSERT_NO_FATAL_FAILURE(prepare());
    // Both keys work on one prepared state, so the Escape round starts from what the Return round
    // left.
    for (const SDL_Keycode key : {SDLK_RETURN, SDLK_ESCAPE}) {
        SCOPED_TRACE(key == SDLK_RETURN ? "Return" : "Escape");
        ASSERT_NO_FATAL_FAILURE(reach());
        ui::AlertView* shown = waitForAlert(GetParam().question);
        ASSERT_TRUE(shown);
        // A shared reference keeps the alert alive once it is dismissed; the wait below still asks
        // it whether it is visible.
        auto alert = std::static_pointer_cast<ui::AlertView>(shown->shared_from_this());
        sdltest::pushKey(*sdl, key);
        ASSERT_TRUE(turnUntil([&] { return !alert->isVisible(); }, 5));
        ASSERT_NO_FATAL_FAILURE(settle());
        expectNothingLost();
    }
}

// The last argument turns each case's name into the end of the test's name, as in
// "NeitherReturnNorEscapeLosesAnything/PageDelete", so the names must be unique and made of
// letters, digits or underscores. Several cases share a question; the loss value is what tells
// them apart.
INSTANTIATE_TEST_SUITE_P(
    EveryPrompt, DestructivePrompt,
    ::testing::Values(LossCase{Loss::ReaderDelete, "ReaderDelete", "Do you want to delete this file?", "No"},
                      LossCase{Loss::ResetAllFields, "ResetAllFields", "Do you want to reset all fields?", "NO"},
                      LossCase{Loss::ResetField, "ResetField", "Do you want to reset this field?", "NO"},
                      LossCase{Loss::ResetButton, "ResetButton", "Do you want to reset all fields?", "NO"},
                      LossCase{Loss::LibraryDelete, "LibraryDelete", "Do you want to delete selected items?", "No"},
                      LossCase{Loss::SaveOverwrite, "SaveOverwrite", "already exist", "Don't"},
                      LossCase{Loss::DownloadOverwrite, "DownloadOverwrite", "already exist", "Abort"},
                      LossCase{Loss::StampDelete, "StampDelete", "delete this item", "Cancel"},
                      LossCase{Loss::PageDelete, "PageDelete", "delete this item", "Cancel"}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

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
    // The row is clicked by position, so its label is checked first; a rearranged sheet then fails
    // here and not in some other dialog.
    ASSERT_EQ(rows.cellForRowAtIndexPath({0, 1})->textLabel().text(), "New Folder");
    click(rows.convertPointToView({row.midX(), row.midY()}, nullptr));
    ZELRenameVC* dialog = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        auto* navigation = dynamic_cast<ui::NavigationController*>(home.navigationController()->presentedViewController());
        dialog = navigation ? dynamic_cast<ZELRenameVC*>(navigation->topViewController()) : nullptr;
        // Typed text goes to the field that has the focus, so it is not enough that the dialog is
        // up.
        return dialog && dialog->txtFileName() && dialog->txtFileName()->isFirstResponder();
    }, 5));
    runFor(0.5);
    typeText("Papers");
    // The exact text shows that the selection was replaced; had it only been added to, "New
    // Folder" would still be part of it.
    EXPECT_EQ(dialog->txtFileName()->text(), "Papers");
    pressReturn();
    const std::string root = ZELFileManager::defaultManager()->rootPath();
    ASSERT_TRUE(turnUntil([&] { return !home.navigationController()->presentedViewController(); }, 5));
    std::vector<std::string> folders;
    // A list that cannot be read counts as an empty one, so the comparison below fails instead of
    // the test reading a missing value.
    for (const auto& item : ZELFileManager::defaultManager()->listFiles(root, ZELSortOrderName).value_or(ZELEntityFileList{}))
        if (item->isDirectory()) folders.push_back(item->fileName());
    EXPECT_EQ(folders, std::vector<std::string>{"Papers"});
    // On disk the folder carries the suffix ".folder", which the name in the store leaves out.
    EXPECT_TRUE(std::filesystem::is_directory(root + "/Papers.folder"));
}

// A file whose catalog leads to no page tree opens to an alert that gives that reason, in the
// export's words; Return closes it and the window goes back to the library.
TEST_F(AlertsWindow, AFileWithNoPageTreeSaysWhyItCannotBeOpened) {
    skipReaderTips();
    // The page and its content are whole, as objects 2 and 3, but the catalog's /Pages is null, so
    // nothing leads to them.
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
    // The alert and the document window must both be gone; closing the alert alone would leave an
    // empty reader.
    EXPECT_TRUE(turnUntil([&] { return !alertWith("Cannot open the pdf") && !documentWindow(); }, 10));
}

// A search over a first page whose text takes minutes to read, in a portrait window: the closing
// status names that page, and its label shows the whole message above the results.
TEST_F(AlertsWindow, TheSearchPanelsClosingStatusCanBeReadWhole) {
    skipReaderTips();
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Slow.pdf", testpdf::endlessDrawing(24, "", 3)));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
    click(homeItemPoint(*delegate->homeVC(), 0));
    // The document must be selected and interaction allowed again before the shortcut is sent, or
    // the key could be ignored.
    ASSERT_TRUE(turnUntil([&] {
        return documentWindow() && documentWindow()->selectedDocument() &&
               !ui::Application::sharedApplication().isIgnoringInteractionEvents();
    }, 60));
    ZELDocumentController* reader = documentWindow()->selectedDocument();
    sdltest::pushKey(*sdl, SDLK_f, KMOD_LCTRL);
    ZELSearchViewController* search = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        ZELLeftToolBarController* bar = reader->leftToolbarController();
        // The panel counts as open only when the left bar is shown and the search is its active
        // screen; with any other panel the pointer stays null and the wait goes on.
        search = bar && bar->isShow() ? dynamic_cast<ZELSearchViewController*>(bar->activeViewController()) : nullptr;
        return search != nullptr;
    }, 10));
    runFor(0.5);
    typeText("Page");
    pressReturn();
    ui::Label& status = *search->statusLabel();
    // "Matches Found" marks the closing status. The long limit leaves time for the slow page to be
    // given up.
    ASSERT_TRUE(turnUntil([&] { return status.text().find("Matches Found") != std::string::npos; }, 120));
    runFor(0.3);
    EXPECT_EQ(status.text(), "3 Matches Found; text of page 1 not read whole");
    // Laid out at the label's width, the message needs no more room than the label has, and
    // the label lies inside the panel, above the results.
    const graphics::Font font = status.font();
    const graphics::Rect bounds = status.bounds();
    // Measured with the label's own font, wrapped by words at its present width. A height above
    // the label's would mean that lines are cut off; half a point is allowed for rounding.
    const graphics::Size whole = font.sizeOfString(status.text(), bounds.width(), graphics::LineBreakMode::WordWrap);
    EXPECT_LE(whole.height, bounds.height() + 0.5f) << whole.height << " in " << bounds.height();
    // A label with a line limit must also hold the text within that many lines: with a limit of 2,
    // the text may be two line heights tall. A count of 0 skips this check.
    if (status.numberOfLines() > 0)
        EXPECT_LE(whole.height, font.lineHeight() * float(status.numberOfLines()) + 0.5f) << status.numberOfLines() << " line(s)";
    ui::View& panel = *search->view();
    // The label and the results are brought into the panel's coordinates, as their own bounds
    // cannot be compared. The negative inset widens the panel by half a point on each side for
    // rounding.
    const graphics::Rect shown = status.convertRectToView(bounds, &panel);
    EXPECT_TRUE(panel.bounds().inset(-0.5f, -0.5f).contains(shown)) << graphics::toString(shown);
    ui::TableView& results = *search->tableView();
    // With y growing downwards, the results must begin no higher than the label's lower edge.
    EXPECT_GE(results.convertRectToView(results.bounds(), &panel).minY(), shown.maxY() - 0.5f);
}

}  // namespace
}  // namespace apptest
