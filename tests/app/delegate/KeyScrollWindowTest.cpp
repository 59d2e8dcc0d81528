// A view moved by a key in the desktop window (SDL's offscreen driver), zoomed in with Ctrl and
// the wheel: the part of the page that comes into view is drawn, as after a wheel scroll, in
// each page-turning type.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>

#include "app/settings/UserDefaultsKeys.h"
#include "forms/ui/ZELFormInteractive.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/TextField.h"
#include "support/PDFObjects.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

// Two pages of black stripes a point wide, a point apart; the text field "left" near the first
// page's left edge.
std::string stripedForm() {
    std::string stripes = "0 g";
    for (int x = 0; x < 612; x += 2) stripes += " " + std::to_string(x) + " 0 1 792 re";
    const std::string fill = pdfobjects::stream("", stripes + " f");
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
        "<< /Fields [6 0 R] /DR << /Font << /Helv 8 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [6 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (left) /Rect [30 400 230 430] /P 4 0 R /DA (/Helv 12 Tf 0 g) /F 4 >>",
        fill,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class KeyScrollWindow : public DesktopWindow, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        foundation::UserDefaults::standardUserDefaults().setInteger(GetParam(), settings::kZELSettingPageTurning);
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Stripes.pdf", stripedForm()));
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        DesktopWindow::TearDown();
    }
    Rect onScreen(Rect pageRect) const {
        ZELPDFPageView* v = reader->pageViewForPageNumber(0);
        return v->convertRectToView(v->convertPageRectToScreenRect(pageRect), nullptr);
    }
    float zoom() const {
        return GetParam() == 2 ? reader->canvas()->zoomScale() : reader->pageViewForPageNumber(0)->zoomScale();
    }
    // Of the window's pixels in `area` (points), in tenths, those nearly black or nearly white:
    // the stripes drawn at the zoom show as bands of both, stretched from the page's picture at
    // its fit zoom they show grey.
    int crispTenths(Rect area) {
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        const Point a = sdl->windowPosition(area.origin), b = sdl->windowPosition({area.maxX(), area.maxY()});
        int crisp = 0, all = 0;
        for (int y = int(std::min(a.y, b.y)); y < int(std::max(a.y, b.y)); y += 2)
            for (int x = int(std::min(a.x, b.x)); x < int(std::max(a.x, b.x)); ++x) {
                const auto p = picture->pixel(x, y);
                crisp += p.green < 0.1f || p.green > 0.9f;
                ++all;
            }
        return all ? crisp * 10 / all : 0;
    }
    ui::TextField* input() const {
        ZELFormInteractive* filling = reader->formInteractive();
        return filling ? dynamic_cast<ui::TextField*>(filling->activeText()) : nullptr;
    }

    ZELDocumentController* reader = nullptr;
};

// The field being filled is zoomed until it starts off the left edge; a letter typed brings it
// into view, and the page that came into view at the left is drawn, not left blank.
TEST_P(KeyScrollWindow, APartOfThePageBroughtIntoViewByAKeyIsDrawn) {
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    reader = openFromHome();
    ASSERT_TRUE(reader);
    ZELPDFPageView* page = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(turnUntil([&] { return page->pageIsLoaded() && page->page()->builtPageWidget() && !page->isRenderingInBackground(); }));
    runFor(0.5);
    const Rect field{30, 400, 200, 30};
    Rect r = onScreen(field);
    click({r.midX(), r.midY()});
    ASSERT_TRUE(turnUntil([&] { return input() != nullptr; }, 5));
    runFor(0.5);

    // Ctrl + wheel about the field's right end, until its left end lies off the window's left.
    r = onScreen(field);
    const Point at{r.maxX() - 20, r.midY()};
    SDL_SetModState(KMOD_LCTRL);
    for (int i = 0; i < 14; ++i) {
        wheel(at, 1);
        runFor(0.02);
    }
    SDL_SetModState(KMOD_NONE);
    runFor(1.0);
    ASSERT_GT(zoom(), 3);
    ASSERT_TRUE(input()) << "the filling ended";
    r = onScreen(field);
    ASSERT_LT(r.minX(), 0) << graphics::toString(r);
    // The page drawn at the new zoom where it shows.
    const Rect shownBefore{4, r.maxY() + 10, 60, 60};
    ASSERT_TRUE(turnUntil([&] { return crispTenths(shownBefore) >= 5; }, 10)) << crispTenths(shownBefore);

    typeText("A");
    ASSERT_TRUE(input());
    EXPECT_EQ(input()->text(), "A");
    const Rect moved = onScreen(field);
    ASSERT_GE(moved.minX(), 0) << graphics::toString(moved);
    // Below the field, the part of the page the jump brought in at the window's left edge.
    const float shift = moved.minX() - r.minX();
    ASSERT_GT(shift, 30);
    const Rect newlyShown{2, moved.maxY() + 10, std::min(60.0f, shift - 6), 60};
    EXPECT_TRUE(turnUntil([&] { return crispTenths(newlyShown) >= 5; }, 5))
        << crispTenths(newlyShown) << " tenths crisp at " << graphics::toString(newlyShown);
}

INSTANTIATE_TEST_SUITE_P(PageModes, KeyScrollWindow, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Continuous" : "PageAtATime"; });

}  // namespace
}  // namespace apptest
