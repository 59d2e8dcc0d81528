/*
 * Checks the loading alert in its three shapes: a spinner, a bar that the caller drives next to a
 * cancel button, and a bar with a percent label that updateProgress() drives. The fixture fixes
 * the locale, then each test builds views through the static makers and reads back their state,
 * frames or drawn pixels. Showing and closing are followed by advancing the headless host's clock,
 * since the tests look at the view only after that time has passed. The shared spinner view
 * outlives the test that uses it, so it is left closed.
 */
#include "ZUDLib/Common/ZUDLoadingView.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "ZUDLib/Common/ZUDExtra.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/UITestSupport.h"
#include "support/TestSupport.h"

namespace {

// The ICU default locale belongs to the whole process, so it is set to en_US for expected texts
// such as "50%" and put back afterwards for later tests.
class LoadingViewTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        saved_ = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
        UITest::TearDown();
    }
    icu::Locale saved_;
};

// Columns of the rectangle holding near-white pixels: first and last, -1 when none.
std::pair<int, int> whiteColumns(const graphics::Image& image, int left, int top, int width, int height) {
    // Both stay -1 if no column qualifies, which callers must rule out before using the range.
    int first = -1, last = -1;
    for (int x = left; x < left + width; ++x)
        for (int y = top; y < top + height; ++y) {
            const auto p = image.pixel(x, y);
            if (p.red > 0.8f && p.green > 0.8f && p.blue > 0.8f) {
                if (first < 0) first = x;
                last = x;
                // One bright pixel is enough for a column. Since x only grows, first keeps the
                // leftmost hit and last ends on the rightmost.
                break;
            }
        }
    return {first, last};
}

TEST_F(LoadingViewTest, SharedSpinnerViewIsMadeOnceAndOutlivesItsCallers) {
    std::weak_ptr<ZUDLoadingView> weak;
    {
        auto first = ZUDLoadingView::defaultLoadingView();
        // The weak pointer keeps nothing alive. Had the view died with this block, lock() below
        // would give null and differ from the newly returned view.
        weak = first;
        EXPECT_EQ(first->title(), foundation::localizedString("Loading..."));
    }
    auto shared = ZUDLoadingView::defaultLoadingView();
    EXPECT_EQ(shared, weak.lock());
    EXPECT_FALSE(shared->isProgress());
    auto* spinner = shared->activityIndicator();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->activityIndicatorViewStyle(), ui::ActivityIndicatorViewStyle::White);
    EXPECT_EQ(spinner->frame().origin, (graphics::Point{129, 50}));
    EXPECT_TRUE(spinner->isAnimating());
    // Retitled and shown, closed, and usable again.
    shared->loadingTitle("Importing").show();
    EXPECT_EQ(shared->title(), "Importing");
    EXPECT_TRUE(shared->isVisible());
    shared->close();
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(shared->isVisible());
    shared->loadingTitle("Exporting").show();
    EXPECT_TRUE(shared->isVisible());
    shared->close();
    ui::HeadlessHost::advance(0.5);
}

TEST_F(LoadingViewTest, SpinnerAndCancelVariantsIgnoreUpdates) {
    auto spinner = ZUDLoadingView::makeWithActivityIndicator("Downloading", "file.pdf", nullptr, "Cancel", "Hide");
    EXPECT_EQ(spinner->numberOfButtons(), 2);
    EXPECT_EQ(spinner->cancelButtonIndex(), 0);
    EXPECT_FALSE(spinner->getProgressView());
    // With no bar to move, the update must pass without effect and must not create a label.
    spinner->updateProgress(0.5f);
    EXPECT_FALSE(spinner->progressLabel());
    EXPECT_EQ(ZUDLoadingView::makeWithActivityIndicatorTitle("Wait")->numberOfButtons(), 0);

    // Giving a cancel title to the same maker that builds the percent view yields a view whose
    // isProgress() is false.
    auto cancel = ZUDLoadingView::makeWithProgressViewTitle("Copying", "3 files", nullptr, "Stop");
    EXPECT_EQ(cancel->message(), "3 files\n\n");
    EXPECT_EQ(cancel->buttonTitleAtIndex(0), "Stop");
    EXPECT_FALSE(cancel->isProgress());
    auto* bar = cancel->getProgressView();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), graphics::Rect(12, 80, 260, 30));
    cancel->updateProgress(0.7f);
    EXPECT_EQ(bar->progress(), 0);
    // Set directly, the value must survive both the layout and the drawing below, and the frame
    // must stay as it was.
    bar->setProgress(0.25f);  // the caller drives the bar
    cancel->layoutIfNeeded();
    EXPECT_FALSE(ZUDExtra::imageWithView(*cancel) == nullptr);
    EXPECT_EQ(bar->frame(), graphics::Rect(12, 80, 260, 30));
    EXPECT_EQ(bar->progress(), 0.25f);
}

TEST_F(LoadingViewTest, PercentViewDrawsItsBarAndPercentAboveTheBottom) {
    auto view = ZUDLoadingView::makeWithProgressViewTitle("Exporting", "Document.pdf");
    ASSERT_TRUE(view->isProgress());
    auto* bar = view->getProgressView();
    auto* label = view->progressLabel();
    ASSERT_TRUE(bar && label);
    EXPECT_EQ(label->text(), "0%");
    EXPECT_EQ(label->font().pointSize(), 13);
    view->show();
    ui::HeadlessHost::advance(0.3);

    // Goes through a PNG file and reloads it at the image's own scale, so points times that scale
    // still give pixel positions.
    auto render = [&](float progress, const std::string& name) {
        view->updateProgress(progress);
        auto image = ZUDExtra::imageWithView(*view);
        const std::string path = testsupport::makeTempDirectory("loading") + "/" + name + ".png";
        EXPECT_TRUE(image && image->writePNG(path));
        return graphics::Image::fromFile(path, image ? image->scale() : 1);
    };
    // Taken before the first drawing, so that growth caused by either drawing would show in the
    // comparison below.
    const float height = view->bounds().height();
    const auto zero = render(0, "zero");
    // Half comes last because the label and frame checks below read the live view, which keeps the
    // latest progress.
    const auto half = render(0.5f, "half");
    ASSERT_TRUE(zero && half);
    EXPECT_EQ(label->text(), "50%");
    // The layout stays put however often the alert is drawn.
    EXPECT_EQ(view->bounds().height(), height);
    EXPECT_EQ(bar->frame(), graphics::Rect(42, height - 20 - bar->frame().height(), 200, bar->frame().height()));
    EXPECT_EQ(label->frame(), graphics::Rect(42, bar->frame().minY() - 5 - 18, 200, 18));

    const float s = half->scale();
    const int barY = int((bar->frame().minY() + bar->frame().height() / 2) * s);
    // The bar spans x 42 to 242, so half progress ends at 142. The samples at 92 and 192 fall well
    // inside the filled and empty parts.
    const auto filled = half->pixel(int((42 + 50) * s), barY), empty = half->pixel(int((42 + 150) * s), barY);
    EXPECT_TRUE(uitest::nearColor(filled, bar->progressTintColor().toRGB(), 0.05f));
    EXPECT_TRUE(uitest::nearColor(empty, bar->trackTintColor().toRGB(), 0.05f));
    EXPECT_TRUE(uitest::nearColor(zero->pixel(int((42 + 50) * s), barY), bar->trackTintColor().toRGB(), 0.05f));

    // White text centred in the label: "50%" is one digit wider than "0%".
    const int left = int(42 * s), top = int(label->frame().minY() * s), columns = int(200 * s), rows = int(18 * s);
    const auto [halfFirst, halfLast] = whiteColumns(*half, left, top, columns, rows);
    const auto [zeroFirst, zeroLast] = whiteColumns(*zero, left, top, columns, rows);
    ASSERT_GE(halfFirst, 0);
    ASSERT_GE(zeroFirst, 0);
    // The label's middle is 42 + 200 / 2 = 142 points, and the tolerance is three points in
    // pixels.
    EXPECT_NEAR((halfFirst + halfLast) / 2.0, 142 * s, 3 * s);
    EXPECT_NEAR((zeroFirst + zeroLast) / 2.0, 142 * s, 3 * s);
    const float digit = graphics::Font::systemFont(13).sizeOfString("5").width * s;
    // Comparing the two widths cancels what the texts share, the percent sign and one digit,
    // leaving about the advance of the extra digit.
    EXPECT_NEAR((halfLast - halfFirst) - (zeroLast - zeroFirst), digit, 2 * s);
    view->close();
}

// Neither view is shown here, so the heights and the bar's place must already be right before
// show().
TEST_F(LoadingViewTest, PercentViewWithoutMessageStartsHigher) {
    auto withMessage = ZUDLoadingView::makeWithProgressViewTitle("Saving", "now");
    auto without = ZUDLoadingView::makeWithProgressViewTitle("Saving", "");
    // Placed first at y 120 and 50, both views keep 20 points under the bar.
    EXPECT_EQ(withMessage->bounds().height() - without->bounds().height(), 70);
    EXPECT_EQ(without->getProgressView()->frame().maxY(), without->bounds().height() - 20);
}

}  // namespace
