// Zoom-in writing in the desktop window (SDL's offscreen driver): the pad opened on a text
// page, a word written on it with the mouse, auto-advance, and the next line.
#include <gtest/gtest.h>

#include <SDL.h>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/values/NumberReading.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/zoomin/ZELZoomInManager.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

class ZoomInWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const char* key : {settings::kPalmRestHeight, settings::kZoomInMode, settings::kAutoAdvanceWidth,
                                settings::kZELUseRTLWriting})
            defaults.removeObjectForKey(key);
        std::vector<testpdf::Page> pages;
        for (int i = 0; i < 2; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1))});
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Writing.pdf", testpdf::build(pages)));
    }
};

TEST_F(ZoomInWindow, AWordWrittenOnThePadLandsOnThePageAndTheBoxMovesOn) {
    launchInWindow(1);
    ASSERT_FALSE(HasFatalFailure());
    ZELDocumentController* reader = openFromHome();
    ASSERT_TRUE(reader);
    ZELPDFPageView* page = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(page);
    reader->startZoomInWritingAtPoint({72, 710}, *page);
    runFor(0.5);
    ZELZoomInManager* manager = reader->zoomInManager();
    ASSERT_TRUE(manager && manager->zoomView() && manager->focusView() && manager->inkEditor());
    ZELZoomedView* pad = manager->zoomView();
    const Rect box = manager->focusView()->focusRect();
    const Rect under = manager->tileRect();  // the page area the pad shows

    // A word from the pad's left third into the margin at its right end.
    const float w = pad->bounds().width();
    const Point from{w * 0.3f, 140}, to{w - 30, 120};
    drag(pad->convertPointToView(from, nullptr), pad->convertPointToView(to, nullptr), 12, 0.04, 0.05);
    const auto strokes = manager->inkEditor()->strokeList();
    ASSERT_TRUE(strokes);
    ASSERT_EQ(strokes->count(), 1u);
    const auto stroke = foundation::cast<foundation::Array>(strokes->objectAtIndex(0));
    ASSERT_TRUE(stroke && stroke->count() >= 8);
    for (size_t i = 0; i + 1 < stroke->count(); i += 2) {
        const Point p{values_detail::floatAt(*stroke, i), values_detail::floatAt(*stroke, i + 1)};
        EXPECT_TRUE(under.inset(-2, -2).contains(p)) << graphics::toString(p) << " outside " << graphics::toString(under);
    }
    const Point first{values_detail::floatAt(*stroke, 0), values_detail::floatAt(*stroke, 1)};
    const Point expected = pad->convertToPagePoint(from);
    EXPECT_NEAR(first.x, expected.x, 1.5);
    EXPECT_NEAR(first.y, expected.y, 1.5);

    // 0.6 s after the mouse went up the box moves on along the line.
    runFor(0.8);
    const Rect moved = manager->focusView()->focusRect();
    EXPECT_GT(moved.minX(), box.minX() + box.width() / 2);
    EXPECT_EQ(moved.minY(), box.minY());

    manager->doGoDown();
    const Rect next = manager->focusView()->focusRect();
    EXPECT_EQ(next.minX(), 0);
    EXPECT_NEAR(next.minY(), box.maxY(), 1);
    runFor(0.3);
}

}  // namespace
}  // namespace apptest
