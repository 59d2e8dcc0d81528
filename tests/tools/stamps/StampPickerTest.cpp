#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "editing/stamps/ZELStampDrawer.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "tools/stamps/ZELStampStyleController.h"

namespace {

const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

struct Chooser : ZELStampStyleControllerDelegate {
    void createStampAnnotationWithName(const std::string& name) override { names.push_back(name); }
    void createCustomStampAnnotationWithImageByTakePhoto(bool camera, graphics::Rect rect, bool save) override {
        asked.push_back({camera, rect, save});
    }
    void createCustomStampAnnotationWithImage(const graphics::ImagePtr& image) override { images.push_back(image); }
    struct Ask {
        bool camera;
        graphics::Rect rect;
        bool save;
    };
    std::vector<std::string> names;
    std::vector<Ask> asked;
    std::vector<graphics::ImagePtr> images;
};

void writePNG(const std::string& path) {
    auto context = graphics::Context::makeBitmap({40, 20});
    context->setFillColor(graphics::Color::rgb(0, 0, 1, 1));
    context->fillRect({0, 0, 40, 20});
    ASSERT_TRUE(context->makeImage()->writePNG(path));
}

class StampPicker : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kResources;
        ui::Screen::mainScreen().resetToDefaults();
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        // Two pictures, and what must not be listed: another format, a hidden file, a folder,
        // and a PNG that does not decode.
        writePNG(dir + "/b.png");
        auto bytes = foundation::contentsOfFileAtPath(dir + "/b.png");
        ASSERT_TRUE(foundation::writeFileAtomically(dir + "/a.JPG", *bytes));  // decoded by content
        ASSERT_TRUE(foundation::writeFileAtomically(dir + "/c.gif", *bytes));
        ASSERT_TRUE(foundation::writeFileAtomically(dir + "/.hidden.png", *bytes));
        ASSERT_TRUE(foundation::writeFileAtomically(dir + "/broken.png", std::vector<uint8_t>{1, 2, 3}));
        ASSERT_TRUE(foundation::createDirectoryAtPath(dir + "/sub.png"));
    }
    std::shared_ptr<ZELStampStyleController> open() {
        auto picker = std::make_shared<ZELStampStyleController>(dir);
        picker->setDelegate(&chooser);
        picker->setPopupPosition({10, 20, 3, 3});
        window->addSubview(std::static_pointer_cast<ui::View>(picker->view()->shared_from_this()));
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return picker->pendingDecodes() == 0; }, 10));
        return picker;
    }

    testsupport::ManualClock clock;
    std::string dir = testsupport::makeTempDirectory("stamps");
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    Chooser chooser;
};

}  // namespace

TEST_F(StampPicker, StandardPreviewsReportTheirNamesAndSizesOnATablet) {
    auto picker = open();
    ASSERT_EQ(picker->previews().size(), 21u);
    for (const auto& preview : picker->previews()) {
        ASSERT_TRUE(preview);
        EXPECT_NEAR(preview->size().width, 147.5, 0.01);
        EXPECT_NEAR(preview->size().height, 59, 0.01);
    }
    for (int i : {0, 14, 17, 20}) picker->didTapItem(i);
    EXPECT_EQ(chooser.names, (std::vector<std::string>{"Approved", "Witness", "#DRevised", "#DApproved"}));
    // Without a style the preview rectangle is empty, never NaN.
    const graphics::Rect none = ZELStampStyleController::rectForStampWithOriginalRect({0, 0, 100, 40}, "NoSuch", false, false);
    EXPECT_EQ(none.size, graphics::Size());
    EXPECT_EQ(none.origin, (graphics::Point{50, 20}));
}

// Each preview shows its stamp as the page shows the placed stamp: the drawer in page space (y up)
// mapped onto a picture whose rows run down.
TEST_F(StampPicker, StandardPreviewsStandAsThePlacedStamps) {
    ui::Screen::mainScreen().setScale(2);
    auto picker = open();
    ASSERT_EQ(picker->previews().size(), 21u);
    for (int i : {0, 14, 17}) {
        const auto& preview = picker->previews()[size_t(i)];
        SCOPED_TRACE(i);
        ASSERT_TRUE(preview);
        const graphics::Size size = preview->size();
        auto page = graphics::Context::makeBitmap(size, 2, true);
        page->translateCTM(0, size.height);
        page->scaleCTM(1, -1);
        ZELStampDrawer(picker->annotationList()[size_t(i)]).drawInContext(*page);
        const auto placed = page->makeImage();
        ASSERT_EQ(preview->pixelWidth(), placed->pixelWidth());
        ASSERT_EQ(preview->pixelHeight(), placed->pixelHeight());
        int differing = 0, inked = 0;
        for (int y = 0; y < placed->pixelHeight(); ++y)
            for (int x = 0; x < placed->pixelWidth(); ++x) {
                const auto a = preview->pixel(x, y), b = placed->pixel(x, y);
                if (b.alpha > 0.5f) ++inked;
                if (std::abs(a.alpha - b.alpha) > 0.05f || std::abs(a.red - b.red) > 0.05f ||
                    std::abs(a.green - b.green) > 0.05f || std::abs(a.blue - b.blue) > 0.05f)
                    ++differing;
            }
        EXPECT_GT(inked, 100);
        EXPECT_LT(differing, inked / 50);
    }
}

TEST_F(StampPicker, CustomStampsListOnlyDecodablePicturesAndAreAddedChosenAndDeleted) {
    EXPECT_EQ(ZELStampStyleController::customStampFiles(dir),
              (std::vector<std::string>{dir + "/a.JPG", dir + "/b.png", dir + "/broken.png"}));
    auto picker = open();
    ASSERT_EQ(picker->customStamps().size(), 2u);
    EXPECT_EQ(picker->customStamps()[0].imagePath, dir + "/a.JPG");
    picker->didChangeSegmentControl(1);
    EXPECT_EQ(picker->gridView()->cellCount(), 2);
    EXPECT_TRUE(picker->gridView()->cellContent(1)->image());

    // Choosing one hands its picture over.
    picker->didTapItem(1);
    ASSERT_EQ(chooser.images.size(), 1u);
    EXPECT_EQ(chooser.images[0], picker->customStamps()[1].image);

    // Add: the sheet offers the photo library; the delegate is asked to keep the new picture.
    picker->doAddImage();
    ASSERT_TRUE(picker->addImageSheet());
    EXPECT_FALSE(picker->segmentControl()->isEnabled());
    picker->addImageSheet()->selectButtonAtIndex(picker->addImageSheet()->firstOtherButtonIndex());
    EXPECT_TRUE(picker->segmentControl()->isEnabled());
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_FALSE(chooser.asked[0].camera);
    EXPECT_TRUE(chooser.asked[0].save);
    EXPECT_EQ(chooser.asked[0].rect, (graphics::Rect{10, 20, 3, 3}));

    // Delete, confirmed: the file goes; switching tabs leaves editing.
    picker->doDeleteImage();
    EXPECT_TRUE(picker->gridView()->isEditing());
    EXPECT_FALSE(picker->gridView()->deleteButton(0)->isHidden());
    picker->askToDeleteItem(0);
    ASSERT_TRUE(picker->deleteAlert());
    picker->alertViewClickedButtonAtIndex(*picker->deleteAlert(), 1);
    EXPECT_FALSE(foundation::fileExistsAtPath(dir + "/a.JPG"));
    EXPECT_EQ(picker->customStamps().size(), 1u);
    EXPECT_EQ(picker->gridView()->cellCount(), 1);
    picker->didChangeSegmentControl(0);
    EXPECT_FALSE(picker->gridView()->isEditing());
    EXPECT_EQ(picker->gridView()->cellCount(), 21);
}
