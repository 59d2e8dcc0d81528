/*
 * Exercises the helpers for label measuring, view snapshots, translation of a view tree and bars
 * with a background image. Results are mostly judged from outside: snapshots are sampled pixel by
 * pixel, and texts are read back from the controls. ZUDExtra::imageWithView is tested on its own
 * and then serves as the tool for looking at the bars. The translation table and LUMORA_RESOURCES
 * are set before the calls that depend on them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ZUDLib/Common/CustomNavigationBar.h"
#include "ZUDLib/Common/SAVUILabelHelper.h"
#include "ZUDLib/Common/UIKitLocalizable.h"
#include "ZUDLib/Common/ZUDExtra.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/Context.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/UITestSupport.h"
#include "support/TestSupport.h"

namespace {

using graphics::Rect;
using uitest::nearColor;

const graphics::RGBA kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kBlack{0, 0, 0, 1};

class UIHelpersTest : public uitest::UITest {};

TEST_F(UIHelpersTest, LabelTextSizeWrapsAtTheLabelsWidth) {
    ui::Label label(Rect(0, 0, 120, 20));
    // Without a text the result equals a default Size, so callers need no special case for an
    // empty label.
    EXPECT_EQ(SAVUILabelHelper::maximumTextSize(label), (graphics::Size{}));
    label.setFont(graphics::Font::systemFont(14));
    label.setText("one");
    // The height of one line serves as the unit for the wrapped text, which keeps the test free of
    // fixed font metrics.
    const float line = SAVUILabelHelper::maximumTextHeight(label);
    EXPECT_GT(line, 0);
    EXPECT_LE(SAVUILabelHelper::maximumTextSize(label).width, 120);
    label.setText("a text long enough to need several lines at this width");
    label.setLineBreakMode(graphics::LineBreakMode::WordWrap);
    const graphics::Size wrapped = SAVUILabelHelper::maximumTextSize(label);
    EXPECT_LE(wrapped.width, 120);
    // The label is only 20 high, yet three lines or more must be reported; the 1 taken off leaves
    // room for rounding.
    EXPECT_GE(wrapped.height, 3 * line - 1);  // not limited by the label's own height
    EXPECT_EQ(SAVUILabelHelper::maximumTextHeight(label), wrapped.height);
}

TEST_F(UIHelpersTest, ImageWithViewRendersTheTreeOpaqueOnlyWhenTheViewIs) {
    // The origin of (5, 5) must not shift the picture. The child covers x 20 to 30 and y 0 to 10
    // in the view's own coordinates, so (25, 5) is its middle.
    auto view = std::make_shared<ui::View>(Rect(5, 5, 30, 20));
    auto child = std::make_shared<ui::View>(Rect(20, 0, 10, 10));
    child->setBackgroundColor(graphics::Color::rgb(1, 0, 0));
    view->addSubview(child);

    auto opaque = ZUDExtra::imageWithView(*view);
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->size(), (graphics::Size{30, 20}));
    // pixel() counts pixels while frames are in points, so positions are multiplied by the scale:
    // at a scale of 2, the point (25, 5) is pixel (50, 10).
    const float s = opaque->scale();
    EXPECT_TRUE(nearColor(opaque->pixel(int(25 * s), int(5 * s)), kRed));
    EXPECT_TRUE(nearColor(opaque->pixel(0, 0), kBlack));  // nothing drawn there

    // With the view no longer opaque, the same empty corner must come out transparent instead of
    // black.
    view->setOpaque(false);
    auto clear = ZUDExtra::imageWithView(*view);
    EXPECT_EQ(clear->pixel(0, 0).alpha, 0);
    EXPECT_TRUE(nearColor(clear->pixel(int(25 * s), int(5 * s)), kRed));
    view->setBackgroundColor(graphics::Color::rgb(0, 1, 0));
    EXPECT_TRUE(nearColor(ZUDExtra::imageWithView(*view)->pixel(0, 0), kGreen));
    // A view made without a frame gives no image, so callers must test the result before using it.
    EXPECT_FALSE(ZUDExtra::imageWithView(*std::make_shared<ui::View>()));
}

TEST_F(UIHelpersTest, DisplayLocalizedReachesEveryKindOfText) {
    const std::string table = testsupport::makeTempDirectory("strings") + "/Localizable.json";
    std::ofstream(table) << R"({"Title":"Titre","Open":"Ouvrir","Name":"Nom","Type here":"Tapez ici",
        "Notes":"Remarques","Done":"Fini","Page":"Page localisée","Deep":"Profond","Home":"Accueil",
        "Custom":"Personnalisé","Back":"Retour"})";
    // The table is loaded before the views are translated, because displayLocalized receives only
    // the root view and must find the table elsewhere.
    ASSERT_TRUE(foundation::loadLocalizationTable(table));

    auto root = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
    auto label = std::make_shared<ui::Label>();
    label->setText("Title");
    auto button = std::make_shared<ui::Button>();
    button->setTitle("Open", ui::ControlStateNormal);
    button->setTitle("Back", ui::ControlStateHighlighted);
    auto field = std::make_shared<ui::TextField>();
    field->setText("Name");
    field->setPlaceholder("Type here");
    auto textView = std::make_shared<ui::TextView>();
    textView->setText("Notes");
    auto nested = std::make_shared<ui::View>();
    auto deep = std::make_shared<ui::Label>();
    deep->setText("Deep");
    // This label sits one level deeper than the others, so it is translated only if the walk goes
    // down into plain container views.
    nested->addSubview(deep);
    auto toolbar = std::make_shared<ui::Toolbar>();
    auto custom = std::make_shared<ui::Label>();
    custom->setText("Custom");
    auto done = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done);
    // The label belongs to a bar button item and is never added to a view here, so it tests the
    // way through the toolbar's items.
    auto withView = std::make_shared<ui::BarButtonItem>(custom);
    toolbar->setItems({done, withView});
    auto navigationBar = std::make_shared<ui::NavigationBar>();
    // The titles live in the navigation items, not in labels added to the tree; the checks below
    // read them from these two objects.
    ui::NavigationItem home("Home"), page("Page");
    navigationBar->setItems({&home, &page});
    auto unknown = std::make_shared<ui::Label>();
    unknown->setText("Not in the table");
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{label, button, field, textView, nested, toolbar,
                                                                  navigationBar, unknown})
        root->addSubview(v);

    UIKitLocalizable::displayLocalized(*root);
    EXPECT_EQ(label->text(), "Titre");
    EXPECT_EQ(button->titleForState(ui::ControlStateNormal), "Ouvrir");
    EXPECT_EQ(button->titleForState(ui::ControlStateHighlighted), "Back");  // the normal title only
    EXPECT_EQ(field->text(), "Nom");
    EXPECT_EQ(field->placeholder(), "Tapez ici");
    EXPECT_EQ(textView->text(), "Remarques");
    EXPECT_EQ(deep->text(), "Profond");
    EXPECT_EQ(done->title(), "Fini");
    EXPECT_EQ(custom->text(), "Personnalisé");
    EXPECT_EQ(home.title(), "Accueil");
    EXPECT_EQ(page.title(), "Page localisée");
    EXPECT_EQ(unknown->text(), "Not in the table");

    foundation::loadLocalizationTable(table + ".missing");
}

TEST_F(UIHelpersTest, CustomBarsStretchTheirBackgroundImage) {
    const char* saved = std::getenv("LUMORA_RESOURCES");
    // After the setenv calls, saved is only tested for null; the text to restore comes from this
    // copy, because setenv may invalidate the old pointer.
    const std::string kept = saved ? saved : "";
    const std::string resources = testsupport::makeTempDirectory("bars");
    std::filesystem::create_directories(resources + "/images/UI");
    {
        // 2 x 2: a red row over a blue one.
        auto context = graphics::Context::makeBitmap({2, 2}, 1, true);
        context->setFillColor(graphics::Color::rgb(1, 0, 0));
        // y grows downwards, so the row at y 0 is the top one, and red is expected near the top of
        // the stretched bars.
        context->fillRect({0, 0, 2, 1});
        context->setFillColor(graphics::Color::rgb(0, 0, 1));
        context->fillRect({0, 1, 2, 1});
        ASSERT_TRUE(context->makeImage()->writePNG(resources + "/images/UI/nav_bg.png"));
    }
    // Both bars are built before the variable changes, so the test passes only if the image is
    // looked up later than in their constructors.
    auto navigationBar = std::make_shared<CustomNavigationBar>(Rect(0, 0, 320, 44));
    auto toolbar = std::make_shared<CustomToolBar>(Rect(0, 0, 320, 44));
    ui::NavigationItem item("Item");
    navigationBar->pushNavigationItem(&item);

    setenv("LUMORA_RESOURCES", resources.c_str(), 1);
    for (ui::View* bar : std::initializer_list<ui::View*>{navigationBar.get(), toolbar.get()}) {
        bar->setNeedsDisplay();
        auto image = ZUDExtra::imageWithView(*bar);
        ASSERT_TRUE(image);
        const float s = image->scale();
        // Stretched to 44 points, each source row is 22 high, with centres at y 11 and 33. Samples
        // at 2 and 41 lie outside these centres, away from any blending of red into blue, and the
        // tolerance takes up the rest.
        EXPECT_TRUE(nearColor(image->pixel(int(5 * s), int(2 * s)), kRed, 0.1f));
        EXPECT_TRUE(nearColor(image->pixel(int(315 * s), int(41 * s)), kBlue, 0.1f));
    }
    // Without the image no background is drawn at all.
    setenv("LUMORA_RESOURCES", testsupport::makeTempDirectory("empty").c_str(), 1);
    toolbar->setNeedsDisplay();
    // An opaque snapshot would show black where nothing is drawn; only without opacity does an
    // alpha of 0 prove that no background was painted.
    toolbar->setOpaque(false);
    auto plain = ZUDExtra::imageWithView(*toolbar);
    EXPECT_EQ(plain->pixel(int(160 * plain->scale()), 2).alpha, 0);
    if (saved)
        setenv("LUMORA_RESOURCES", kept.c_str(), 1);
    else
        unsetenv("LUMORA_RESOURCES");
}

}  // namespace
