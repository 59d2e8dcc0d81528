// Whole gestures through the window: the double tap's smart zoom and its tiles, a long press
// ending on a word with the edit menu, a long press on white space and the recent tools.

#include <gtest/gtest.h>

#include <functional>

#include "app/settings/UserDefaultsKeys.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/selection/OUITextThumb.h"
#include "pageview/selection/ZELHitView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ReferenceLibrary.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;
using namespace pageviewtest;

namespace {

// A 300 x 200 page with two lines of Courier: 25 letters at 10 points (150 points wide) at the
// top left, and 25 at 5 points (75 wide) right of the middle.
const char* kTextBlocksScript = R"(
var doc = new PDFDocument();
var res = doc.newDictionary(); res.Font = doc.newDictionary();
res.Font.F1 = doc.addSimpleFont(new Font("Courier"), "Latin");
doc.insertPage(-1, doc.addPage([0, 0, 300, 200], 0, res,
  "BT /F1 10 Tf 20 170 Td (ABCDEFGHIJKLMNOPQRSTUVWXY) Tj ET BT /F1 5 Tf 200 100 Td (abcdefghijklmnopqrstuvwxy) Tj ET"));
doc.save(scriptArgs[0]);
)";

class PageViewGesturesTest : public PageViewWindowTest {
protected:
    void show(const std::shared_ptr<ZELPDFPage>& page, Size size) {
        view = std::make_shared<ZELPDFPageView>(Rect({0, 0}, size), page, &controller);
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage();
        drainQueue();
        ASSERT_TRUE(view->pageIsLoaded());
    }
    // A page rectangle in the window.
    Rect onScreen(const Rect& pageRect) const {
        return view->convertRectToView(view->convertPageRectToScreenRect(pageRect), window.get());
    }
    Point onScreen(Point pagePoint) const { return centre(onScreen(Rect(pagePoint, {0, 0}))); }
    // A real double tap; the zoom it starts is left running.
    void doubleTap(Point pagePoint) {
        viewer.log.clear();
        host->tap(onScreen(pagePoint), 2);
    }
};

TEST_F(PageViewGesturesTest, DoubleTapsZoomOntoTextBlocksWithTilesAtEachZoom) {
    Opened opened(runMutoolScript(kTextBlocksScript, "blocks.pdf"));
    WithTestEngine tested(opened);
    TestEngine& engine = *tested.engine;
    const auto words = wordBoxes(opened.folder + "/Document.pdf", 200);
    const Rect wide = words.at("ABCDEFGHIJKLMNOPQRSTUVWXY"), narrow = words.at("abcdefghijklmnopqrstuvwxy");
    show(tested.document->loadPage(0), {600, 300});  // fit zoom 2
    auto& tiled = *view->imageView();
    const float screen = window->screen().scale();

    // The wide line: 300 points of the tiled view fill the 600 of the view. The single tap fails.
    doubleTap(centre(wide));
    EXPECT_EQ(viewer.log, Strings{"double"});
    ui::HeadlessHost::advance(1);
    drainQueue();
    expectTileAt(*view, 2, screen);
    EXPECT_TRUE(Rect(-1, -1, 602, 302).contains(onScreen(wide))) << graphics::toString(onScreen(wide));
    const auto at2 = tiled.tiledImage();

    // Scrolled so that two thirds of the narrow line show; the tile asked for at 2 is still
    // rendering when the double tap on that line zooms to 4: it is dropped.
    const Rect line = view->pageTransform(view->realZoom()).apply(narrow);
    engine.hold = true;
    view->setContentOffset({(line.minX() + line.width() * 2 / 3 - 300) * 2, (line.midY() - 75) * 2});
    view->loadTile();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return engine.held.load(); }));
    doubleTap({narrow.minX() + narrow.width() / 3, narrow.midY()});
    EXPECT_EQ(viewer.log, Strings{"double"});
    EXPECT_TRUE(view->isZoomAnimating());
    engine.hold = false;
    drainQueue();
    EXPECT_EQ(tiled.tiledImage(), at2);
    ui::HeadlessHost::advance(1);
    drainQueue();
    expectTileAt(*view, 4, screen);
    EXPECT_NE(tiled.tiledImage(), at2);

    // The line is in view now: back to 1.
    viewer.zooms.entries.clear();
    doubleTap(centre(narrow));
    EXPECT_EQ(viewer.log, Strings{"double"});
    ui::HeadlessHost::advance(1);
    drainQueue();
    EXPECT_EQ(view->zoomScale(), 1.0f);
    EXPECT_TRUE(viewer.zooms.contains("end zoom " + std::to_string(1.0f)));
}

TEST_F(PageViewGesturesTest, LongPressOnAWordShowsTheMenuAtTheSelection) {
    Opened opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page, page->pageMediabox().size);
    const auto words = wordBoxes(textFile(), 792);
    ui::ReferenceLibrary::addTerm("Charlie");
    const Strings base = {"Copy", "Highlight", "StrikeOut", "Underline", "Squiggly", "Create Link...", "Bookmark..."};
    Strings withDefine = base, withExtend = base;
    withDefine.insert(withDefine.begin() + 1, "Define");
    withExtend.push_back("Extend Highlight");
    const struct {
        const char* word;
        float zoom;
        Strings items;
    } cases[] = {
        {"Bravo", 1, base},
        {"Charlie", 1, withDefine},  // a word the dictionary knows
        {"Foxtrot", 1, withExtend},  // under the highlight
        {"Golf", 1, base},           // beside it
        {"Charlie", 2, withDefine},
        {"Foxtrot", 2, withExtend},
    };
    auto& menu = ui::MenuController::sharedMenuController();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " at zoom " + std::to_string(c.zoom));
        view->setZoomScale(c.zoom);
        view->setContentOffset({0, 0});
        ui::HeadlessHost::advance(0.5);
        host->longPress(centre(onScreen(words.at(c.word))));
        ui::HeadlessHost::advance(0.5);
        ASSERT_TRUE(page->hasSelection());
        EXPECT_EQ(page->extractSelectionText(), c.word);
        ASSERT_TRUE(menu.isMenuVisible());
        Strings titles;
        for (const auto& item : menu.itemsToShow()) titles.push_back(item.title);
        EXPECT_EQ(titles, c.items);
        // The bar stands just above the selected word, across its middle.
        const Rect selected = onScreen(page->selectionRectAtIndex(0));
        const auto frames = menu.itemFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(frames.front().maxY(), selected.minY() - 10, 1) << graphics::toString(selected);
        EXPECT_LE(frames.front().minX(), selected.midX());
        EXPECT_GE(frames.back().maxX(), selected.midX());

        // A tap on the bare page takes the selection and the menu away, and nothing else.
        viewer.log.clear();
        host->tap(onScreen(Point{250, 500}));
        ui::HeadlessHost::advance(0.5);
        EXPECT_FALSE(page->hasSelection());
        EXPECT_FALSE(menu.isMenuVisible());
        EXPECT_EQ(viewer.log, Strings{});
    }
}

// The double tap's single tap fails, so the selection stays; once the zoom comes to rest the
// menu, the hit view and the handles stand on the selection again.
TEST_F(PageViewGesturesTest, ASelectionFollowsTheZoomOfADoubleTap) {
    Opened opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page, page->pageMediabox().size);
    const auto words = wordBoxes(textFile(), 792);
    host->longPress(centre(onScreen(words.at("Charlie"))));
    ui::HeadlessHost::advance(0.5);
    ASSERT_EQ(page->extractSelectionText(), "Charlie");

    doubleTap(centre(words.at("Golf")));
    EXPECT_EQ(viewer.log, Strings{"double"});
    ui::HeadlessHost::advance(1);
    drainQueue();
    EXPECT_GT(view->zoomScale(), 2.0f);
    ASSERT_EQ(page->extractSelectionText(), "Charlie");
    const Rect selected = onScreen(page->selectionRectAtIndex(0));
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    EXPECT_NEAR(menu.itemFrames().front().maxY(), selected.minY() - 10, 1) << graphics::toString(selected);
    ASSERT_TRUE(view->selectionHitView());
    EXPECT_EQ(view->selectionHitView()->frame(), view->imageView()->bounds());
    ASSERT_TRUE(view->startThumb() && view->endThumb());
    EXPECT_FALSE(view->startThumb()->isHidden());
    const Point startFoot = view->startThumb()->convertPointToView({0, 0}, nullptr);
    const Point endFoot = view->endThumb()->convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(startFoot.x, selected.minX() - 1, 1);
    EXPECT_NEAR(startFoot.y, selected.maxY(), 1);
    EXPECT_NEAR(endFoot.x, selected.maxX() - 1, 1);
    EXPECT_NEAR(view->startThumb()->ascent(), selected.height(), 1);
}

TEST_F(PageViewGesturesTest, AfterALongPressOnWhiteSpaceTheRecentToolsActAtThePress) {
    Opened opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page, page->pageMediabox().size);
    // Something to paste and a saved signature.
    for (const auto& annotation : page->graphicAnnotations())
        if (annotation->subtype() == "Square")
            ui::Pasteboard::generalPasteboard().setData(annotation->cloneAnnotData()->bytes(),
                                                        ZELPDFPageView::kAnnotationPasteboardType);
    auto stored = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::black(), 1);
    stored->setObject(ZELPDFArrayFromRect(Rect({0, 0}, {100, 50})), "Rect");
    stored->setObject(foundation::Array::make({foundation::Array::make(
                          {foundation::real(0), foundation::real(0), foundation::real(100), foundation::real(50)})}),
                      "InkList");
    foundation::UserDefaults::standardUserDefaults().setObject(stored->saveAnnotation(), settings::kZELCurrentSignature);

    // At zoom 2, scrolled: the view shows the page from (200, 96) to (506, 492).
    view->setZoomScale(2);
    view->setContentOffset({400, 600});
    ui::HeadlessHost::advance(0.5);
    const Point blank{460, 150};
    host->longPress(onScreen(blank));
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(page->hasSelection());
    EXPECT_FALSE(ui::MenuController::sharedMenuController().isMenuVisible());
    ASSERT_EQ(viewer.recentTools.size(), 1u);

    // Where each tool acted, in page space.
    auto placedAt = [&] {
        return centre(ZELRectFromPDFArray(foundation::cast<foundation::Array>(viewer.added.back()->objectForKey("Rect"))));
    };
    using Tool = Viewer::RecentTool;
    const struct {
        Tool tool;
        void (ZELPDFPageView::*action)();  // the same at the last long press
        std::string reported;
        std::function<Point()> where;
    } cases[] = {
        {Tool::Paste, &ZELPDFPageView::pasteAnnotation, "placed Square", placedAt},
        {Tool::MySignature, &ZELPDFPageView::useSignature, "placed Ink", placedAt},
        {Tool::CustomSignature, &ZELPDFPageView::customSignature, "custom signature",
         [&] { return viewer.signaturePoints.back(); }},
        {Tool::Ink, &ZELPDFPageView::inkWriting, "", [&] { return controller.writing.back(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        for (bool fromMenu : {false, true}) {
            viewer.log.clear();
            controller.writing.clear();
            if (fromMenu)
                (view.get()->*c.action)();
            else
                viewer.chooseRecentTool(*view, c.tool);
            EXPECT_EQ(viewer.log, c.reported.empty() ? Strings{} : Strings{c.reported});
            if (c.reported.empty()) {
                ASSERT_EQ(controller.writing.size(), 1u);
            }
            const Point at = c.where();
            EXPECT_NEAR(at.x, blank.x, 1) << fromMenu;
            EXPECT_NEAR(at.y, blank.y, 1) << fromMenu;
        }
    }
}

}  // namespace
