// The source sheet: its rows in both kinds, what each row reports to the delegate, and the
// phone's Cancel.
#include <gtest/gtest.h>

#include <set>

#include "app/settings/UserDefaultsKeys.h"
#include "library/images/ZELLibraryImages.h"
#include "library/sheet/ZELSharingController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace {

// Turns each callback into a short string in arrival order, so one comparison checks which calls
// came, how often and in what sequence.
class Recorder : public ZELSharingControllerDelegate {
public:
    void ZELSharingControllerOnSelect(ZELSharingController&, int service, const foundation::ObjectPtr& account,
                                      int type) override {
        // " account" is added for a non-null account. The expected strings lack it, so the tests
        // also check that a tapped source row passes none.
        calls.push_back("select " + std::to_string(service) + " type " + std::to_string(type) +
                        (account ? " account" : ""));
    }
    void ZELSharingControllerGetParentID() override { calls.push_back("parent"); }
    void ZELSharingControllerDidCancelAndNeedReloadHomeView() override { calls.push_back("reload"); }
    void ZELSharingControllerDidTapAddNewFolderButton() override { calls.push_back("new folder"); }
    void ZELSharingControllerDidTapAddNewBlankPDFButton() override { calls.push_back("new document"); }
    std::vector<std::string> calls;
};

// The fixture owns the clock, host and window. `sheet` keeps the last presented controller alive
// after it is dismissed, so a test can still question it.
class SourceSheet : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Application::sharedApplication().resetToDefaults();
        // The standard defaults are shared between tests, so the key is removed here; otherwise a
        // value set by the Cancel test could reach the next one.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kReloadHomeView);
        clock = std::make_unique<testsupport::ManualClock>();
        host = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(host);
        headless = std::make_unique<ui::HeadlessHost>(window);
    }
    void TearDown() override {
        // The recorder is a local of the test body and is already destroyed here, while the sheet
        // still knows it by a plain pointer. That pointer is cleared first, before the later steps
        // can reach the sheet.
        if (sheet) sheet->setDelegate(nullptr);
        headless.reset();
        clock->advance(1);
        ui::Application::sharedApplication().resetToDefaults();
    }

    // The sheet of `type` presented in a navigation controller, as the home screen shows it.
    void present(int type, ZELSharingControllerDelegate* delegate) {
        // A new controller is made on each call, so nothing carries over from a sheet shown
        // earlier. Type and delegate are in place before it is presented.
        sheet = std::make_shared<ZELSharingController>();
        sheet->setType(type);
        sheet->setDelegate(delegate);
        host->presentViewController(std::make_shared<ui::NavigationController>(sheet), false);
        clock->advance(1);
        window->layoutIfNeeded();
    }

    // Each row as "text|has image|disclosure", by section, with the section headers.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        // Asks the sheet for its cells directly instead of reading the visible ones, so rows
        // scrolled out of view are listed too. The iTunes row, with an icon and an arrow, becomes
        // "iTunes|image|>".
        auto& table = *sheet->tableView();
        for (int section = 0; section < table.numberOfSections(); ++section) {
            // A section without a title adds no header line, which is why the Import list starts
            // straight with "New Document".
            if (auto header = sheet->titleForHeaderInSection(table, section)) out.push_back("# " + *header);
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row) {
                auto cell = sheet->cellForRowAtIndexPath(table, {section, row});
                out.push_back(cell->textLabel().text() + (cell->imageView().image() ? "|image" : "") +
                              (cell->accessoryType() == ui::TableViewCellAccessoryType::DisclosureIndicator ? "|>" : ""));
            }
        }
        return out;
    }

    void selectRow(int section, int row) { sheet->didSelectRowAtIndexPath(*sheet->tableView(), {section, row}); }

    std::unique_ptr<testsupport::ManualClock> clock;
    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> headless;
    std::shared_ptr<ZELSharingController> sheet;
};

TEST_F(SourceSheet, ImportAndUploadSheetsListTheirRowsAndReportChoices) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    Recorder recorder;
    present(ZELSourceSheetTypeImport, &recorder);
    EXPECT_EQ(sheet->title(), "Import");
    EXPECT_EQ(sheet->contentSizeForViewInPopover().width, ZELSharingController::kPopoverWidth);
    EXPECT_EQ(rows(), (std::vector<std::string>{"New Document|image", "New Folder|image", "# Download Services",
                                                "iTunes|image|>", "In-App Browser|image|>", "# Supported Services",
                                                "Dropbox|image|>", "Google Drive|image|>", "SkyDrive|image|>",
                                                "Box|image|>"}));
    // Every row's icon is drawn (no row is left blank), each its own picture.
    std::set<std::vector<std::uint8_t>> pictures;
    for (const char* name : {"images/new_pdf_icon", "images/folder_add", "images/itunes_icon", "images/browser_icon",
                             "images/dropbox_icon", "images/google_drive_icon", "images/sky_drive_icon",
                             "images/box_icon"}) {
        auto icon = ZELLibraryImages::named(name);
        ASSERT_TRUE(icon) << name;
        EXPECT_EQ(icon->size(), (graphics::Size{30, 30})) << name;
        // The set drops equal PNG data, so a size of 8 below means that no two of the eight icons
        // are the same picture.
        pictures.insert(icon->pngData());
    }
    EXPECT_EQ(pictures.size(), 8u);
    auto shot = headless->render();
    ASSERT_TRUE(shot && shot->writePNG(std::string(LUMORA_SHOTS) + "/source-sheet-import.png"));

    // Six taps give seven calls, because "parent" arrives between the iTunes choice and the
    // browser choice. The services come out as iTunes 0, browser 5, Dropbox 7 and Box 10.
    for (auto [section, row] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 3}}) selectRow(section, row);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"new document", "new folder", "select 0 type 1", "parent",
                                                        "select 5 type 1", "select 7 type 1", "select 10 type 1"}));
    EXPECT_FALSE(sheet->tableView()->indexPathForSelectedRow());
    EXPECT_EQ(host->presentedViewController(), sheet->navigationController());  // the delegate closes it

    // The sheet is still up after the choices, so the test closes it itself before the host
    // presents the next one. Clearing the calls lets the Upload list start from empty.
    host->dismissViewControllerAnimated(false);
    clock->advance(1);
    recorder.calls.clear();
    present(ZELSourceSheetTypeUpload, &recorder);
    EXPECT_EQ(sheet->title(), "Upload");
    // This kind has no rows for new items and no browser, so iTunes moves to section 0 and the
    // supported services to section 1. That makes {1, 2} SkyDrive.
    EXPECT_EQ(rows(), (std::vector<std::string>{"iTunes|image|>", "# Supported Services", "Dropbox|image|>",
                                                "Google Drive|image|>", "SkyDrive|image|>", "Box|image|>"}));
    selectRow(0, 0);
    selectRow(1, 2);
    // iTunes is service 0 here as it was for Import. The type after it is 9 for Upload and was 1
    // for Import.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"select 0 type 9", "select 9 type 9"}));
}

TEST_F(SourceSheet, OnThePhoneNewItemsCloseTheSheetAndCancelReportsAPendingReload) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    // Without a delegate nothing happens, the sheet included.
    present(ZELSourceSheetTypeImport, nullptr);
    for (int row : {0, 1}) selectRow(0, row);
    clock->advance(1);
    EXPECT_TRUE(host->presentedViewController());

    Recorder recorder;
    sheet->setDelegate(&recorder);
    selectRow(0, 1);
    clock->advance(1);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"new folder"});
    EXPECT_FALSE(host->presentedViewController());

    // Cancel: the reload is asked for only while "ReloadHomeView" is true.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Setting the value explicitly on both passes keeps one from depending on the other. The sheet
    // is closed at the end of a pass, so the host is free to present a new one.
    for (bool pending : {false, true}) {
        recorder.calls.clear();
        defaults.setBool(pending, settings::kReloadHomeView);
        present(ZELSourceSheetTypeImport, &recorder);
        ASSERT_TRUE(sheet->navigationItem().leftBarButtonItem());
        sheet->navigationItem().leftBarButtonItem()->trigger();
        clock->advance(1);
        // The empty list for the false pass shows that Cancel makes no other call either; the
        // sheet closes in both passes.
        EXPECT_EQ(recorder.calls, pending ? std::vector<std::string>{"reload"} : std::vector<std::string>{});
        EXPECT_FALSE(host->presentedViewController());
    }
}

}  // namespace
