/*
 * Checks what a stamp editor writes into an annotation (Rect, picture, appearance) by calling its
 * tap, pan and handle methods directly. A new stamp has no page view until
 * assignPageViewAtTouchPoint finds one, so its tests open the editor, assign the view and then tap
 * or pan; an existing stamp is bound to its view when opened. Gesture points count y down from the
 * top, while Rect counts it up from the bottom, so expected values cross between the two. Each
 * test reads its results from the annotation and closes its editors through dismissEditor,
 * doCancel or doDone.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELStampEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "EditorFixture.h"

using editortest::LoggingPageView;
using S = ui::GestureRecognizerState;

namespace {

// The comma expression lets a namespace constant run setenv during static initialization; the last
// argument 1 replaces a value inherited from the environment.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);
// Converts between page and view on an unturned page: view y is 792 minus page y, so page y 400 is
// tapped at 392.
constexpr float kPageHeight = 792;

// Standardized, so width and height are not negative even if the array lists its corners the other
// way round.
graphics::Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))).standardized();
}

// A picture of `size` points; `opaque` fills all of it, else only its left half.
std::shared_ptr<graphics::Image> picture(graphics::Size size, bool opaque) {
    auto context = graphics::Context::makeBitmap(size);
    context->setFillColor(graphics::Color::rgb(0.9f, 0.1f, 0.1f, 1));
    // With `opaque` false the right half is never painted and keeps the transparency that the
    // editor has to preserve.
    context->fillRect({0, 0, opaque ? size.width : size.width / 2, size.height});
    return context->makeImage();
}

// A key without text reads as an empty string, which lets a table expect an absent Filter as "".
std::string nameOf(const foundation::Dictionary& dict, const char* key) {
    const std::string* text = foundation::textOf(dict.objectForKey(key));
    return text ? *text : "";
}

class StampEditor : public editortest::PageFixture {
protected:
    void SetUp() override {
        (void)kResources;
        PageFixture::SetUp();
    }
    // A new stamp goes to the factory without a page view, since the tap or pan decides its page;
    // an existing one gets `view`, by default the fixture's. The result is null when the factory
    // makes no stamp editor.
    std::shared_ptr<ZELStampEditor> open(const ZELPDFAnnotationPtr& annotation, bool isNew,
                                         LoggingPageView* view = nullptr) {
        if (!view) view = &pageView;
        auto editor = std::dynamic_pointer_cast<ZELStampEditor>(
            ZELEditorFactory::editorForAnnot(annotation, view->pageView().bounds(), isNew ? nullptr : view, isNew));
        if (editor) {
            editor->presentEditorInDocument(&controller);
            editor->layoutIfNeeded();
        }
        return editor;
    }
    // A new stamp placed by a tap at the page point.
    std::shared_ptr<ZELStampEditor> placed(const ZELPDFAnnotationPtr& stamp, graphics::Point pagePoint,
                                           std::shared_ptr<graphics::Image> image = nullptr) {
        auto editor = open(stamp, true);
        if (!editor) return nullptr;
        // Both steps come before the tap: the picture because the stamp is sized from it, the page
        // view because a new editor has none.
        editor->setStampImage(std::move(image));
        const graphics::Point at{pagePoint.x, kPageHeight - pagePoint.y};
        EXPECT_TRUE(editor->assignPageViewAtTouchPoint(at));
        editor->onTap(at);
        return editor;
    }
    // Starts with an empty rectangle; placing it gives the natural size of its text.
    static ZELPDFAnnotationPtr textStamp(const std::string& name) {
        return ZELAnnotationBuilder::stampAnnotationWithRect(graphics::Rect::zero(), graphics::Color::rgb(1, 1, 0, 1), name);
    }
    static ZELPDFAnnotationPtr imageStamp() {
        return ZELAnnotationBuilder::customStampAnnotationWithRect(graphics::Rect::zero(), nullptr);
    }
};

}  // namespace

TEST_F(StampEditor, AnImageStampIsCentredOnTheTapAndStoresItsPictureByItsTransparency) {
    // An opaque picture is stored as JPEG, whose data starts with 0xFF. JPEG has no alpha channel,
    // so one with transparency is stored as PNG, which starts with 0x89.
    struct Case {
        bool opaque;
        const char* filter;
        std::uint8_t firstByte;
    } cases[] = {{true, "DCTDecode", 0xFF}, {false, "", 0x89}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opaque);
        auto editor = placed(imageStamp(), {300, 400}, picture({200, 100}, c.opaque));
        ASSERT_TRUE(editor);
        const auto stamp = editor->annotation();
        const graphics::Rect rect = rectOf(stamp);
        // The 200 x 100 picture spans 100 to each side of x 300 and 50 to each side of y 400.
        EXPECT_NEAR(rect.minX(), 200, 0.01);
        EXPECT_NEAR(rect.minY(), 350, 0.01);
        EXPECT_NEAR(rect.maxX(), 400, 0.01);
        EXPECT_NEAR(rect.maxY(), 450, 0.01);
        EXPECT_EQ(editor->editorState(), 1);

        auto stream = std::dynamic_pointer_cast<ZELStreamObject>(stamp->objectForKey("Image"));
        ASSERT_TRUE(stream);
        auto dict = foundation::cast<foundation::Dictionary>(stream->objectData());
        ASSERT_TRUE(dict);
        // The bytes come back as stored, not decoded, so the first byte shows the file format and
        // Length can be compared with their count.
        const auto bytes = page->extractStreamData(stream);
        ASSERT_TRUE(bytes);
        ASSERT_FALSE(bytes->bytes().empty());
        // No stream names a filter its bytes do not hold.
        EXPECT_EQ(nameOf(*dict, "Filter"), c.filter);
        EXPECT_EQ(bytes->bytes()[0], c.firstByte);
        // PDF has no filter for a whole PNG file, so only the JPEG stream may call itself an
        // image.
        EXPECT_EQ(nameOf(*dict, "Subtype"), c.opaque ? "Image" : "");
        EXPECT_EQ(foundation::cast<foundation::Number>(dict->objectForKey("Width"))->intValue(), 200);
        EXPECT_EQ(foundation::cast<foundation::Number>(dict->objectForKey("Length"))->intValue(),
                  int(bytes->bytes().size()));
        // The appearance draws a real image: the JPEG itself, or samples with a soft mask.
        auto ap = foundation::cast<foundation::Dictionary>(stamp->objectForKey("AP"));
        ASSERT_TRUE(ap);
        auto form = std::dynamic_pointer_cast<ZELStreamObject>(ap->objectForKey("N"));
        ASSERT_TRUE(form);
        auto resources = foundation::cast<foundation::Dictionary>(
            foundation::cast<foundation::Dictionary>(form->objectData())->objectForKey("Resources"));
        auto image = std::dynamic_pointer_cast<ZELStreamObject>(
            foundation::cast<foundation::Dictionary>(resources->objectForKey("XObject"))->objectForKey("Im0"));
        ASSERT_TRUE(image);
        auto imageDict = foundation::cast<foundation::Dictionary>(image->objectData());
        EXPECT_EQ(nameOf(*imageDict, "Subtype"), "Image");
        // The transparency travels in a separate soft mask, because the colour samples have only
        // three components.
        EXPECT_EQ(imageDict->objectForKey("SMask") != nullptr, !c.opaque);
        if (!c.opaque) {
            // Deflated samples: a flat picture takes little room.
            EXPECT_EQ(nameOf(*imageDict, "Filter"), "FlateDecode");
            const auto data = page->extractStreamData(image);
            ASSERT_TRUE(data);
            const auto& packed = data->bytes();
            EXPECT_LT(packed.size(), 2000u);
            std::vector<std::uint8_t> samples(200u * 100 * 3 + 1);
            // uncompress reads `size` as the room available and overwrites it with the length
            // produced. The samples take 200 x 100 x 3 = 60000 bytes; the spare one lets data that
            // is a byte too long show up here.
            uLongf size = uLongf(samples.size());
            ASSERT_EQ(uncompress(samples.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
            EXPECT_EQ(size, 200u * 100 * 3);
        }
        editor->dismissEditor();
    }
}

TEST_F(StampEditor, PlacedStampsAreLimitedToThreeQuartersOfThePageAndTurnWithIt) {
    // 600 wide on a 612-wide page: 459 wide, proportions and centre kept.
    auto wide = placed(imageStamp(), {306, 400}, picture({600, 200}, true));
    // The limit is 0.75 x 612 = 459, a scale of 0.765, which takes the height from 200 to 153.
    graphics::Rect rect = rectOf(wide->annotation());
    EXPECT_NEAR(rect.width(), 459, 0.01);
    EXPECT_NEAR(rect.height(), 153, 0.01);
    EXPECT_NEAR(rect.midX(), 306, 0.01);
    EXPECT_NEAR(rect.midY(), 400, 0.01);
    wide->dismissEditor();

    // "SignHere": the text box is centred on the touch, the arrow left of it.
    auto flag = placed(textStamp("SignHere"), {300, 400});
    const graphics::Size natural = ZELStampEditor::naturalStampSize(flag->annotation());
    ASSERT_GT(natural.width, 0);
    rect = rectOf(flag->annotation());
    EXPECT_NEAR(rect.width(), natural.width, 0.01);
    // The text box takes the right 1/1.25 of the width. For a width of 125 it is 100 wide, so its
    // centre lies 50 left of maxX and the arrow has the remaining 25.
    EXPECT_NEAR(rect.maxX() - natural.width / 1.25f / 2, 300, 0.01);
    flag->dismissEditor();

    // A page turned by 90 degrees stores the natural rectangle turned about its centre.
    auto turnedPage = document->loadPage(1);
    LoggingPageView turned(turnedPage);
    window->addSubview(turned.view_);
    // assignPageViewAtTouchPoint gets only a point and looks among the controller's page views, so
    // the turned view must be listed before that call.
    controller.pageViews = {&turned};
    auto stamp = textStamp("Approved");
    auto editor = std::dynamic_pointer_cast<ZELStampEditor>(
        ZELEditorFactory::editorForAnnot(stamp, turned.pageView().bounds(), nullptr, true));
    editor->presentEditorInDocument(&controller);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({200, 200}));
    editor->onTap({200, 200});
    const graphics::Size approved = ZELStampEditor::naturalStampSize(stamp);
    rect = rectOf(stamp);
    // Width and height trade places, because what stands upright on the turned page lies on its
    // side in page space: a natural 120 x 40 is stored as 40 x 120.
    EXPECT_NEAR(rect.width(), approved.height, 0.01);
    EXPECT_NEAR(rect.height(), approved.width, 0.01);
    editor->dismissEditor();
}

TEST_F(StampEditor, CornerHandlesKeepTheProportionsAndRefuseTinyStamps) {
    auto editor = placed(imageStamp(), {300, 400}, picture({100, 50}, true));
    ASSERT_TRUE(editor);
    // Odd handles are sides and even ones corners. The sides stay hidden, as pulling a single side
    // would change the proportions.
    for (int side : {1, 3, 5, 7}) EXPECT_TRUE(editor->controlPoint(side)->isHidden());
    for (int corner : {0, 2, 4, 6}) EXPECT_FALSE(editor->controlPoint(corner)->isHidden());
    auto drag = [&](int handle, graphics::Point by) {
        ZELControlPoint& point = *editor->controlPoint(handle);
        // Copied before the drag, because the handle's centre shifts with the resize.
        // controlPointMoved takes the new position, not the distance.
        const graphics::Point from = point.center();
        editor->controlPointBegan(point);
        editor->controlPointMoved(point, {from.x + by.x, from.y + by.y});
        editor->controlPointEnded(point);
    };
    // None of these distances has the stamp's 2:1 shape, so following the finger on both axes
    // would fail: the first drag would give 220 x 80, a ratio of 2.75. Each drag starts from the
    // size the last one left.
    for (auto [handle, by] : {std::pair{4, graphics::Point{120, 30}}, std::pair{0, graphics::Point{-40, -90}},
                              std::pair{2, graphics::Point{50, -20}}}) {
        SCOPED_TRACE(handle);
        drag(handle, by);
        const graphics::Rect rect = rectOf(editor->annotation());
        EXPECT_NEAR(rect.width() / rect.height(), 2, 0.01);
    }
    // Shrinking it to 10 units high leaves it as it was.
    const graphics::Rect before = rectOf(editor->annotation());
    // The target is measured from the opposite corner, so it does not depend on the size left by
    // the three drags.
    const graphics::Point o = editor->controlPoint(0)->center();
    ZELControlPoint& corner = *editor->controlPoint(4);
    editor->controlPointBegan(corner);
    editor->controlPointMoved(corner, {o.x + 26, o.y + 16});
    editor->controlPointEnded(corner);
    // Compared exactly, not within a tolerance: a refused resize must not touch the Rect at all.
    EXPECT_EQ(rectOf(editor->annotation()), before);
    editor->dismissEditor();
}

// A stamp of another program lower than the least height moves whole: the least height refuses
// only a resize.
TEST_F(StampEditor, ALowStampMovesWhole) {
    auto stamp = imageStamp();
    stamp->setObject(ZELPDFArrayFromRect({100, 500, 60, 12}), "Rect");
    page->addAnnotation(stamp);
    auto editor = open(stamp, false);
    ASSERT_TRUE(editor);
    // The finger goes down on the centre of the stamp: page (130, 506) is view (130, 286).
    const graphics::Point at{130, kPageHeight - 506};
    editor->dragging(S::Began, at, {0, 0});
    // The last argument is the whole distance since Began, so Ended repeats it. Going 20 up is -20
    // in the view but +20 on the page, which takes the origin from (100, 500) to (130, 520).
    editor->dragging(S::Changed, {at.x + 30, at.y - 20}, {30, -20});
    editor->dragging(S::Ended, {at.x + 30, at.y - 20}, {30, -20});
    const graphics::Rect moved = rectOf(stamp);
    EXPECT_NEAR(moved.minX(), 130, 0.5);
    EXPECT_NEAR(moved.minY(), 520, 0.5);
    EXPECT_NEAR(moved.width(), 60, 0.01);
    EXPECT_NEAR(moved.height(), 12, 0.01);
    editor->doCancel();
    page->removeAnnotation(stamp);
}

TEST_F(StampEditor, AnExistingTextStampIsRefittedAndAStampWithoutSizeDividesByNothing) {
    auto stamp = textStamp("Approved");
    stamp->setObject(ZELPDFArrayFromRect({100, 100, 300, 100}), "Rect");
    page->addAnnotation(stamp);
    auto editor = open(stamp, false);
    ASSERT_TRUE(editor);
    const graphics::Size natural = ZELStampEditor::naturalStampSize(stamp);
    const graphics::Rect rect = rectOf(stamp);
    EXPECT_NEAR(rect.height(), 100, 0.01);
    // Opening alone refits the stamp: the height of 100 stays and the width follows the text about
    // the same centre. A natural 160 x 40 would give a width of 400, from x 50 to 450.
    EXPECT_NEAR(rect.width(), natural.width * 100 / natural.height, 0.01);
    EXPECT_NEAR(rect.midX(), 250, 0.01);
    editor->dismissEditor();

    // An image stamp without its picture gets an empty rectangle and survives a corner drag.
    auto blank = placed(imageStamp(), {300, 400});
    EXPECT_EQ(rectOf(blank->annotation()).size, graphics::Size());
    EXPECT_FALSE(blank->annotation()->objectForKey("Image"));
    ZELControlPoint& corner = *blank->controlPoint(4);
    blank->controlPointMoved(corner, {corner.center().x + 30, corner.center().y + 30});
    const graphics::Rect after = rectOf(blank->annotation());
    // Proportions taken from the empty rectangle would be 0 / 0, a NaN that would spread into the
    // Rect. Only finite numbers are asked for, not a certain size.
    EXPECT_TRUE(std::isfinite(after.width()) && std::isfinite(after.height()));
    blank->dismissEditor();
}

TEST_F(StampEditor, APanPlacesTheStampOnItsFirstEventAndThenMovesIt) {
    auto editor = open(textStamp("Draft"), true);
    ASSERT_TRUE(editor->assignPageViewAtTouchPoint({200, 300}));
    editor->dragging(S::Began, {200, 300}, {0, 0});
    const graphics::Rect first = rectOf(editor->annotation());
    editor->dragging(S::Changed, {260, 340}, {60, 40});
    // The finger has moved by (60, 40), yet the stamp stays, because the whole first pan counts as
    // placing it.
    EXPECT_EQ(rectOf(editor->annotation()), first);
    editor->dragging(S::Ended, {260, 340}, {60, 40});
    // The placing pan ends in the same state as a tap, and from there a pan moves the stamp.
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_NEAR(first.midX(), 200, 0.01);
    // The next pan moves it.
    editor->dragging(S::Began, {200, 300}, {0, 0});
    // The pan began where the stamp was placed, so it grabs it; 30 to the right takes the middle
    // from 200 to 230.
    editor->dragging(S::Changed, {230, 300}, {30, 0});
    editor->dragging(S::Ended, {230, 300}, {30, 0});
    EXPECT_NEAR(rectOf(editor->annotation()).midX(), 230, 0.5);
    EXPECT_NEAR(rectOf(editor->annotation()).width(), first.width(), 0.5);
    editor->doDone();
    // Placing and moving together make a single commit.
    EXPECT_EQ(controller.commits, 1);
}
