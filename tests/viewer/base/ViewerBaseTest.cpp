#include <gtest/gtest.h>

#include <filesystem>

#include "PDFEngines/DocumentTestPackage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "viewer/base/ZELAppPreferences.h"
#include "viewer/base/ZELBaseViewController.h"
#include "viewer/base/ZELGlobalState.h"
#include "viewer/base/ZELLoadingViewController.h"
#include "viewer/base/ZELNavigationController.h"

namespace {

TEST(LoadingScreen, PictureAndSpinnerFollowIdiomAndOrientation) {
    EXPECT_STREQ(ZELLoadingViewController::backgroundImageName(true, true), "Default-Landscape");
    EXPECT_STREQ(ZELLoadingViewController::backgroundImageName(true, false), "Default-Portrait");
    EXPECT_STREQ(ZELLoadingViewController::backgroundImageName(false, true), "Default-iPhone-Landscape");
    EXPECT_STREQ(ZELLoadingViewController::backgroundImageName(false, false), "Default");

    setenv("LUMORA_RESOURCES", LUMORA_SOURCE_RESOURCES, 1);
    auto& application = ui::Application::sharedApplication();
    application.resetToDefaults();
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto window = std::make_shared<ui::Window>();
    auto loading = std::make_shared<ZELLoadingViewController>();
    loading->view();
    auto* spinner = loading->activityIndicator();
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    const graphics::Rect bounds = loading->imageView()->bounds();
    EXPECT_EQ(spinner->center().y, bounds.size.height / 2 + 100);
    EXPECT_EQ(spinner->center().x, bounds.size.width / 2);
    window->setRootViewController(loading);
    window->makeKeyAndVisible();

    // The bundle's pictures differ in size, so the one shown tells the orientation. Each is
    // decoded on a worker and shown once it is ready.
    const auto shows = [&](bool wide) {
        return testsupport::spinMainRunLoopUntil([&] {
            auto image = loading->imageView()->image();
            return image && (image->size().width > image->size().height) == wide;
        });
    };
    EXPECT_TRUE(shows(false));
    application.setDeviceOrientation(ui::DeviceOrientation::LandscapeLeft, false);
    ASSERT_TRUE(ui::isLandscape(loading->interfaceOrientation()));
    EXPECT_TRUE(shows(true));
    application.setDeviceOrientation(ui::DeviceOrientation::Portrait, false);
    EXPECT_TRUE(shows(false));
    application.resetToDefaults();
    unsetenv("LUMORA_RESOURCES");
}

TEST(BaseControllers, PortraitOnlyHostedNotOwnedAndKeyboardMayGo) {
    ZELBaseViewController base;
    for (auto o : {ui::InterfaceOrientation::PortraitUpsideDown, ui::InterfaceOrientation::LandscapeLeft,
                   ui::InterfaceOrientation::LandscapeRight})
        EXPECT_FALSE(base.shouldAutorotateToInterfaceOrientation(o));
    EXPECT_TRUE(base.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    auto hosted = std::make_shared<ui::ViewController>();
    base.setHostedViewController(hosted.get());
    EXPECT_EQ(base.hostedViewController(), hosted.get());
    EXPECT_EQ(hosted.use_count(), 1);
    EXPECT_FALSE(ZELNavigationController().disablesAutomaticKeyboardDismissal());
}

TEST(GlobalState, FirstPageChangeIsHandledOnce) {
    auto& state = ZELGlobalState::shareState();
    state.setNeedUpdateDocumentThumbnail(std::nullopt);
    documenttest::Package package(testpdf::build({{.content = testpdf::textAt(72, 700, "One")}}));
    auto document = package.open();
    ASSERT_TRUE(document);
    document->markFirstPageChanged();
    EXPECT_EQ(state.needUpdateDocumentThumbnail(), std::filesystem::path(package.folder).lexically_normal().string());
    EXPECT_TRUE(state.takeNeedUpdateDocumentThumbnail());
    EXPECT_FALSE(state.takeNeedUpdateDocumentThumbnail());
}

TEST(AppPreferences, PageSettingsAreTheUserDefaults) {
    auto& preferences = ZELAppPreferences::defaultPreferences();
    preferences.setPageTurningType(2);
    EXPECT_EQ(preferences.getPageTurningType(), 2);
    foundation::UserDefaults::standardUserDefaults().setInteger(1, "ZELSettingPageView");
    EXPECT_EQ(preferences.pageViewType(), 1);
}

}  // namespace
