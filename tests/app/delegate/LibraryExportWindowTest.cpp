// A form stored as an earlier version left it (its values stored, not the texts its fields show)
// leaves the library through its screens: Edit, the document selected, Upload, Save to iTunes,
// Annotated or Flattened, Upload. Both files show the fields as a window formats them, and no
// script of the document ran.
#include <functional>

#include "AppTestSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "app/delegate/ZELSourceSheetActions.h"
#include "library/bar/ZELDocumentToolbar.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/TableView.h"
#include "store/library/ZELManagedDocument.h"
#include "tests/support/PDFObjects.h"

namespace apptest {
namespace {

// The script goes into a PDF literal string as it is, so callers escape its parentheses
// themselves: "\\(" in the C++ source is written as "\(" and read back as "(".
std::string js(const std::string& script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

// "total" (typed in a window of an earlier version) and "amount" (the file's value, no appearance
// of its own) are formatted as numbers; the document's open script alerts and changes "amount".
std::string numberForm() {
    // The /F entry is the format action, which changes only the text shown and not the stored
    // value: two decimals and a comma between thousands, so 4321.5 shows as 4,321.50.
    const std::string format = " /AA << /F " + js("AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);") + " >>";
    const std::string widget = "/Type /Annot /Subtype /Widget /FT /Tx /P 4 0 R /F 4 /DA (/Helv 18 Tf 0 g)";
    // Objects are numbered by their place in this list, starting with the catalog as 1, and the
    // references depend on it: 3 is the form, 4 the page, 5 and 6 the fields, 7 the font, 8 the
    // empty appearance of "total". An entry inserted in the middle shifts every reference after
    // it.
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /Names << /JavaScript << /Names [(open) " +
            js("app.alert\\('opened'\\); getField\\('amount'\\).value = '99';") + "] >> >> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 18 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
        "<< " + widget + " /T (total) /Rect [72 600 312 640] /AP << /N 8 0 R >>" + format + " >>",
        "<< " + widget + " /T (amount) /V (1234.5) /Rect [72 500 312 540]" + format + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 240 40]", ""),
    });
}

// A test calls makeLibrary first, then launches the window, then calls exportFromLibrary once per
// picture; each export puts the screens back so that the next can start from the library.
class LibraryExportWindow : public DesktopWindow {
protected:
    // The form imported, and its value typed and stored as a window of an earlier version did:
    // the form's dictionary without the texts its fields show.
    void makeLibrary() {
        // This manager is the default only while the library is being made; it is cleared at the
        // end of the method, before the test launches the window.
        auto manager = ZELFileManager::make();
        ZELFileManager::setDefaultManager(manager);
        const std::string file = testsupport::makeTempDirectory("in") + "/Form.pdf";
        ASSERT_TRUE(testpdf::write(file, numberForm()));
        ZELEntityFilePtr item;
        // The result arrives through a callback, so the main run loop is turned for up to 30
        // seconds. A failed import leaves item null and ends in the assertion below.
        manager->importFileFromPath(file, nullptr, [&](ZELEntityFilePtr made) { item = made ? made : nullptr; });
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return item != nullptr; }, 30));
        std::atomic<bool> stored = false;
        // The document is opened and changed off the main thread. The lambda borrows manager, item
        // and stored by reference, so the thread has to be joined before this method returns.
        std::thread worker([&] {
            auto document = manager->documentForReader(item->path(), nullptr);
            if (document->synchronousOpen())
                if (auto pdf = document->openPDFFile()) {
                    pdf->setFormAsStored();
                    auto form = std::dynamic_pointer_cast<ZELForm>(pdf->getAcroForm());
                    auto total = form ? std::dynamic_pointer_cast<ZELFormFieldText>(form->findFieldByName("total")) : nullptr;
                    if (total) {
                        // The raw value goes in without its comma or second decimal, so a later
                        // "4,321.50" can only come from formatting.
                        total->setContent(std::string("4321.5"));
                        pdf->updateAcroForm();
                        // Checks the premise of the test: after the update the form's dictionary
                        // must hold no shown texts. If the document does not open, the field is
                        // not found or the key is present, stored stays false and the assertion
                        // after the join fails.
                        stored = !form->acroFormObject()->objectForKey(ZELForm::kShownTextsKey);
                    }
                }
            document->closePDFFile();
            document->synchronousClose();
        });
        // The condition is never true, so the main run loop turns for the full 0.1 second beside
        // the worker; join then waits for the rest, and only after it is stored final.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
        worker.join();
        ASSERT_TRUE(stored);
        ZELFileManager::setDefaultManager(nullptr);
    }
    ZELHomeVC& home() { return *delegate->homeVC(); }
    // The button among the window's views whose picture is `image`; null when none shows.
    ui::Button* buttonWithImage(const std::string& image) {
        const auto picture = ZELNamedImage(image);
        // Depth-first search that returns the first match. It is a std::function because the
        // lambda has to call itself by name.
        std::function<ui::Button*(ui::View&)> find = [&](ui::View& view) -> ui::Button* {
            auto* button = dynamic_cast<ui::Button*>(&view);
            if (button && !view.isHidden() && button->imageForState(ui::ControlStateNormal) == picture) return button;
            for (const auto& child : view.subviews())
                if (auto* found = find(*child)) return found;
            return nullptr;
        };
        return find(*delegate->window());
    }
    // The upload screen counts only as the top of a navigation controller presented by either the
    // home screen or the navigator. With nothing presented the casts yield null and the result is
    // null, which lets callers poll this for both appearing and going away.
    ZELUploadVC* uploadScreen() {
        for (ui::ViewController* presenter : {static_cast<ui::ViewController*>(&home()),
                                              static_cast<ui::ViewController*>(delegate->navigator())})
            if (auto* navigation = dynamic_cast<ui::NavigationController*>(presenter->presentedViewController()))
                if (auto* upload = dynamic_cast<ZELUploadVC*>(navigation->topViewController())) return upload;
        return nullptr;
    }
    // Edit, the document selected, Upload, Save to iTunes, the form with that picture, Upload;
    // the file written into the sharing folder.
    std::string exportFromLibrary(const std::string& picture) {
        clickWhenHittable(*home().toolbarView()->btnEdit());
        runFor(0.3);
        click(homeItemPoint(home(), 0));
        runFor(0.3);
        EXPECT_EQ(home().documenThumbView()->getSelectedFileList().size(), 1u);
        for (const auto& button : home().toolbarView()->commandToolbar()->toolbarButtons())
            if (button->tag() == ZELLibraryCommandUpload) clickWhenHittable(*button);
        auto* actions = delegate->sourceSheetActions();
        // Each wait that runs out returns an empty path, which the test reports as an export that
        // did not run.
        if (!turnUntil([&] { return actions->sheet() && actions->popover() && actions->popover()->isPopoverVisible(); }, 5))
            return {};
        runFor(0.4);
        ui::TableView& rows = *actions->sheet()->tableView();
        // The row's rectangle is in the table's own coordinates, so its centre is converted to the
        // window's before the click.
        const graphics::Rect row = rows.rectForRowAtIndexPath({0, 0});
        click(rows.convertPointToView({row.midX(), row.midY()}, nullptr));
        if (!turnUntil([&] { return buttonWithImage(picture) != nullptr; }, 5)) return {};
        runFor(0.5);
        // The button is looked up again after the pause instead of keeping a pointer found before
        // it.
        clickWhenHittable(*buttonWithImage(picture));
        ZELUploadVC* upload = nullptr;
        // The condition also stores the screen it found, and holds only once the view is loaded
        // and its action enabled, so the click below reaches a working button.
        if (!turnUntil([&] {
                upload = uploadScreen();
                return upload && upload->isViewLoaded() && upload->actionItem() && upload->actionItem()->isEnabled();
            }, 10))
            return {};
        runFor(0.5);
        clickWhenHittable(upload->actionItem()->view());
        if (!turnUntil([&] { return !upload->uploadFiles().empty() && upload->uploadFiles()[0]->status() == ZELTransferStatusDone; },
                       60))
            return {};
        // From here on the screens are put back for the next export: upload screen closed, alerts
        // dismissed, input accepted again.
        upload->dismissViewControllerAnimated(false);
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        turnUntil([&] { return !uploadScreen() && !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5);
        // The Edit button is a toggle. Left in edit mode, the next export's first click would end
        // editing instead of starting it.
        if (home().documenThumbView()->isEditing()) clickWhenHittable(*home().toolbarView()->btnEdit());
        runFor(0.3);
        return foundation::documentsDirectory() + "/Form.pdf";
    }
};

TEST_F(LibraryExportWindow, AFormStoredByAnEarlierVersionLeavesTheLibraryAsTheWindowShowsIt) {
    // An ASSERT inside a helper returns only from that helper; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(makeLibrary());
    std::vector<std::string> alerts;
    // Set before the launch, so that an alert from the document's open script during launch or
    // export is recorded.
    ZELFormJavaScriptEngine::setAlertHandler([&alerts](const std::string& message) { alerts.push_back(message); });
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
    for (const std::string picture : {"images/chooser-annotated", "images/chooser-flattened"}) {
        SCOPED_TRACE(picture);
        const std::string exported = exportFromLibrary(picture);
        ASSERT_FALSE(exported.empty()) << "the export did not run through the screens";
        EXPECT_TRUE(testsupport::run("qpdf --check '" + exported + "'"));
        // Two separate PDF readers extract the text, so the result does not hang on how one of
        // them treats form fields.
        for (const std::string& read : {testsupport::commandOutput("pdftotext '" + exported + "' -"),
                                        testsupport::commandOutput("mutool draw -q -F txt -o - '" + exported + "'")}) {
            EXPECT_NE(read.find("4,321.50"), std::string::npos) << read;
            EXPECT_NE(read.find("1,234.50"), std::string::npos) << read;
            // The raw values cannot match inside the formatted ones, since "4,321.50" does not
            // contain "4321.5". A "99" would mean that the open script had changed "amount".
            for (const char* raw : {"4321.5", "1234.5", "99"}) EXPECT_EQ(read.find(raw), std::string::npos) << raw << ": " << read;
        }
        // Removed so that the second pass cannot read the first one's file under the same path.
        ASSERT_TRUE(foundation::removeItemAtPath(exported));
    }
    EXPECT_EQ(alerts, std::vector<std::string>{}) << "no script of the document ran";
    // The handler refers to the local alerts list, so it is taken away before that list goes out
    // of scope.
    ZELFormJavaScriptEngine::setAlertHandler(nullptr);
}

}  // namespace
}  // namespace apptest
