/*
 * Runs the photo picker over a temporary directory that stands in for the photo library. The
 * fixture sets that directory before the test body and resets it afterward; the test fills it with
 * images and decoys, presents the picker and taps its rows at window coordinates. Picks and
 * cancels come back through a delegate that writes them to a log. Rows and picks may arrive later
 * than the call that causes them, so the test spins the main run loop before it reads them.
 */
#include <filesystem>
#include <fstream>

#include "UITestSupport.h"
#include "platform/graphics/Context.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "support/TestSupport.h"

namespace {

using uitest::Log;

class ImagePickerTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        folder = testsupport::makeTempDirectory("pictures");
        ui::ImagePickerController::setPhotoLibraryDirectory(folder);
    }
    void TearDown() override {
        // The directory is a static setting that outlives the fixture, so without this the next
        // user of the picker would still list this test's folder.
        ui::ImagePickerController::setPhotoLibraryDirectory("");
        UITest::TearDown();
    }
    // Writes a plain image at scale 1, so one point is one pixel: {30, 20} gives a file 30 pixels
    // wide. The name may lead into a subfolder, which must exist already.
    void writePicture(const std::string& name, graphics::Size size, bool jpeg) {
        auto context = graphics::Context::makeBitmap(size, 1, true);
        context->setFillColor(graphics::Color::rgb(0, 0.5f, 1));
        context->fillRect({{0, 0}, size});
        auto image = context->makeImage();
        ASSERT_TRUE(jpeg ? image->writeJPEG(folder + "/" + name, 0.9f) : image->writePNG(folder + "/" + name));
    }
    ui::TableView* listOnTop(ui::ImagePickerController& picker) {
        return dynamic_cast<ui::TableView*>(picker.topViewController()->view());
    }
    // Taps the row through the window.
    void tapRow(ui::TableView& table, int row) {
        // Converting to nullptr gives window coordinates, which is what the host's tap takes. The
        // row has to be on screen for the tap to reach it.
        graphics::Rect r = table.convertRectToView(table.rectForRowAtIndexPath({0, row}), nullptr);
        host->tap({r.midX(), r.midY()});
    }
    std::string folder;
};

struct PickLog : ui::ImagePickerControllerDelegate {
    Log& log;
    ui::ImagePickerInfo info;
    explicit PickLog(Log& l) : log(l) {}
    void imagePickerController(ui::ImagePickerController&, const ui::ImagePickerInfo& i) override {
        // Copied, so the test can look at the image after the callback has returned.
        info = i;
        log.add("picked " + std::filesystem::path(i.path).filename().string());
    }
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override {
        log.add("cancelled");
        // The base version runs too, so logging the cancel does not replace the default handling
        // of it.
        ImagePickerControllerDelegate::imagePickerControllerDidCancel(picker);
    }
};

TEST_F(ImagePickerTest, LibraryListsPicturesAndFoldersAndPicksADecodedFile) {
    EXPECT_FALSE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera));
    EXPECT_TRUE(ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::PhotoLibrary));
    writePicture("b.JPG", {30, 20}, true);
    writePicture("a.png", {40, 10}, false);
    // Four entries should be listed: the text file and the dot file stay out, while broken.png
    // goes in, since its contents matter only once it is tapped.
    std::ofstream(folder + "/notes.txt") << "not a picture";
    std::ofstream(folder + "/broken.png") << "not a png either";
    std::ofstream(folder + "/.hidden.png") << "";
    std::filesystem::create_directory(folder + "/Trip");
    writePicture("Trip/c.jpeg", {8, 8}, true);

    auto presenter = std::make_shared<ui::ViewController>();
    window->setRootViewController(presenter);
    Log log;
    PickLog delegate(log);
    auto picker = std::make_shared<ui::ImagePickerController>();
    picker->setSourceType(ui::ImagePickerControllerSourceType::Camera);
    // With no camera available, asking for it leaves the source at the photo library.
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerControllerSourceType::PhotoLibrary);
    picker->setPickerDelegate(&delegate);
    presenter->presentViewController(picker, false);
    ui::TableView* table = listOnTop(*picker);
    ASSERT_TRUE(table);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return table->numberOfRowsInSection(0) == 4; }));
    std::vector<std::string> rows;
    for (int i = 0; i < 4; ++i) rows.push_back(table->cellForRowAtIndexPath({0, i})->textLabel().text());
    // The upper-case extension counts as a picture, and b.JPG precedes broken.png because '.'
    // sorts before 'r'.
    EXPECT_EQ(rows, (std::vector<std::string>{"Trip", "a.png", "b.JPG", "broken.png"}));

    // A file that does not decode picks nothing; a picture comes whole.
    tapRow(*table, 3);
    // The condition is never true, so this waits the full 0.3 seconds and gives a wrong pick time
    // to show up.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_TRUE(log.entries.empty());
    tapRow(*table, 2);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !log.entries.empty(); }));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"picked b.JPG"}));
    EXPECT_EQ(delegate.info.mediaType, ui::ImagePickerMediaTypeImage);
    ASSERT_TRUE(delegate.info.originalImage);
    EXPECT_EQ(delegate.info.originalImage->pixelWidth(), 30);

    // A folder opens as a list of its own; Cancel there cancels the picker.
    tapRow(*table, 0);
    ui::HeadlessHost::advance(1);
    ASSERT_EQ(picker->viewControllers().size(), 2u);
    ui::TableView* trip = listOnTop(*picker);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return trip->numberOfRowsInSection(0) == 1; }));
    // Drops the earlier pick, so that the log holds just what the Cancel tap causes.
    log.entries.clear();
    ui::View& cancel = picker->topViewController()->navigationItem().rightBarButtonItem()->view();
    graphics::Rect c = cancel.convertRectToView(cancel.bounds(), nullptr);
    host->tap({c.midX(), c.midY()});
    EXPECT_EQ(log.entries, (std::vector<std::string>{"cancelled"}));
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

}  // namespace
