// Links in the desktop window (SDL's offscreen driver): two links drawn with the mouse (to page
// 5 and to an address), the file's link with a /Dest turned into "next page", a JavaScript link
// opened and closed unchanged, and links to file:, javascript: and httpx: refused with nothing
// started; the export read back by qpdf.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/links/ZELCreateLinkController.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/SystemOpener.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "viewer/document/ZELAnnotationToolTag.h"

namespace apptest {
namespace {

using json = nlohmann::json;
using L = ZELCreateLinkController;

const char* kDestRect = "72 600 272 640";
const char* kScriptRect = "72 520 272 560";
const char* kRefused[] = {"file:///etc/passwd", "javascript:app.alert(1)", "httpx://example.com/"};

// Ten pages; page 1 holds a link with a /Dest to page 5, a JavaScript link and three links to
// addresses that must not open. Page k > 1 is object 7 + 2 + 5 + 2 (k - 2).
std::string linkedPages() {
    std::vector<testpdf::Page> pages;
    for (int i = 1; i <= 10; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i))});
    pages[0].annots = {
        std::string("<< /Type /Annot /Subtype /Link /Rect [") + kDestRect + "] /Border [0 0 1] /Dest [20 0 R /Fit] >>",
        std::string("<< /Type /Annot /Subtype /Link /Rect [") + kScriptRect +
            "] /Border [0 0 1] /A << /S /JavaScript /JS (app.alert\\(1\\)) >> >>",
    };
    float y = 440;
    for (const char* address : kRefused) {
        pages[0].annots.push_back("<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(int(y)) + " 272 " +
                                  std::to_string(int(y + 40)) + "] /Border [0 0 1] /A << /S /URI /URI (" + address +
                                  ") >> >>");
        y -= 60;
    }
    return testpdf::build(pages);
}

class LinkWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        foundation::setSystemLauncher([this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        });
    }
    void TearDown() override {
        foundation::setSystemLauncher({});
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        DesktopWindow::TearDown();
    }
    // A point of page space on screen.
    graphics::Point onScreen(ZELPDFPageView& view, graphics::Point page) {
        const graphics::Rect r = view.convertPageRectToScreenRect({page.x, page.y, 0, 0});
        return view.convertPointToView(r.origin, nullptr);
    }
    void motion(graphics::Point screen) { sdltest::pushDragMotion(*sdl, screen); }
    void drag(graphics::Point from, graphics::Point to) {
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, from);
        runFor(0.05);
        for (int i = 1; i <= 10; ++i) {
            motion({from.x + (to.x - from.x) * i / 10, from.y + (to.y - from.y) * i / 10});
            runFor(0.03);
        }
        sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, to);
        runFor(0.3);
    }
    L* linkScreen() {
        auto* navigation = dynamic_cast<ui::NavigationController*>(reader->presentedViewController());
        return navigation ? dynamic_cast<L*>(navigation->topViewController()) : nullptr;
    }
    // Draws a new link over the page rectangle with the link tool; its create-link screen.
    L* drawLink(ZELPDFPageView& view, graphics::Rect page) {
        reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagLink);
        runFor(0.2);
        drag(onScreen(view, {page.minX(), page.maxY()}), onScreen(view, {page.maxX(), page.minY()}));
        turnUntil([&] { return linkScreen() != nullptr; }, 5);
        return linkScreen();
    }
    ZELPDFAnnotationPtr linkAt(ZELPDFPageView& view, const std::string& rect) {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::sscanf(rect.c_str(), "%f %f %f %f", &x0, &y0, &x1, &y1);
        const graphics::Rect wanted(x0, y0, x1 - x0, y1 - y0);
        for (const auto& annotation : view.page()->annotations()) {
            if (annotation->subtype() != "Link") continue;
            const graphics::Rect r = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
            if (std::abs(r.minX() - wanted.minX()) < 1 && std::abs(r.minY() - wanted.minY()) < 1) return annotation;
        }
        return nullptr;
    }
    void clickAnnotation(ZELPDFPageView& view, const ZELPDFAnnotationPtr& annotation) {
        const graphics::Rect r = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
        click(onScreen(view, {r.midX(), r.midY()}));
        runFor(0.6);
    }

    ZELDocumentController* reader = nullptr;
    std::vector<std::vector<std::string>> launched;
};

// Every object of qpdf's JSON by its reference ("12 0 R").
std::map<std::string, json> qpdfObjects(const std::string& path) {
    std::map<std::string, json> objects;
    const json all = json::parse(testsupport::commandOutput("qpdf --json=2 --json-key=qpdf " + path), nullptr, false);
    if (!all.is_object()) return objects;
    for (const auto& [key, value] : all["qpdf"][1].items())
        if (key.rfind("obj:", 0) == 0 && value.contains("value")) objects[key.substr(4)] = value["value"];
    return objects;
}

json resolved(const std::map<std::string, json>& objects, const json& value) {
    if (value.is_string()) {
        auto found = objects.find(value.get<std::string>());
        if (found != objects.end()) return found->second;
    }
    return value;
}

}  // namespace

TEST_F(LinkWindow, MakesEditsKeepsAndRefusesLinks) {
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Linked.pdf", linkedPages()));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    reader = openFromHome();
    ASSERT_TRUE(reader);
    ZELPDFPageView* view = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(view && view->page());
    ASSERT_TRUE(turnUntil([&] { return linkAt(*view, kDestRect) != nullptr; }));

    // Refused links: the menu's "Open Link" shows why and starts nothing.
    float y = 440;
    for (const char* address : kRefused) {
        SCOPED_TRACE(address);
        auto link = linkAt(*view, "72 " + std::to_string(int(y)) + " 272 " + std::to_string(int(y + 40)));
        y -= 60;
        ASSERT_TRUE(link);
        clickAnnotation(*view, link);
        ASSERT_EQ(view->linkAnnotation(), link);
        view->openWeb();
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0]->message().find(address), std::string::npos);
        alerts[0]->selectButtonAtIndex(0);
        runFor(0.3);
    }
    EXPECT_TRUE(launched.empty());

    // A link to page 5, typed into the page field.
    L* screen = drawLink(*view, {320, 600, 200, 40});
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isEditing());
    screen->applyTypedPage("5");
    screen->doDone();
    runFor(0.5);
    // A link to an address, through the prompt.
    screen = drawLink(*view, {320, 500, 200, 40});
    ASSERT_TRUE(screen);
    screen->chooseRow(L::kOpenURL);
    ASSERT_TRUE(screen->urlPrompt());
    screen->urlPrompt()->textFieldAtIndex(0)->setText("  https://example.com/x  ");
    screen->urlPrompt()->selectButtonAtIndex(1);
    EXPECT_EQ(screen->webLink(), "https://example.com/x");
    screen->doDone();
    runFor(0.5);
    EXPECT_EQ(reader->activeAnnotationEditor(), nullptr);

    // The file's /Dest link becomes "next page".
    auto destLink = linkAt(*view, kDestRect);
    ASSERT_TRUE(destLink);
    clickAnnotation(*view, destLink);
    ASSERT_EQ(view->linkAnnotation(), destLink);
    view->editLink();
    ui::MenuController::sharedMenuController().setMenuVisible(false, false);
    runFor(0.3);
    ZELAnnotationEditor* editor = reader->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    editor->doEditLink();
    screen = linkScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isEditing());
    EXPECT_EQ(screen->linkAction(), L::kGoToPage);
    EXPECT_EQ(screen->pageNumber(), 4);
    screen->chooseRow(L::kNextPage);
    screen->doDone();
    runFor(0.3);
    reader->activeAnnotationEditor()->doDone();
    runFor(0.3);

    // The JavaScript link opened and closed with Done, unchanged.
    auto scriptLink = linkAt(*view, kScriptRect);
    ASSERT_TRUE(scriptLink);
    reader->pageViewDidTapOnAnnotation(*view, scriptLink);
    ASSERT_TRUE(reader->activeAnnotationEditor());
    reader->activeAnnotationEditor()->doEditLink();
    ASSERT_TRUE(linkScreen());
    EXPECT_EQ(linkScreen()->linkAction(), L::kGoToPage);  // shown as the default
    linkScreen()->doDone();
    runFor(0.3);
    reader->activeAnnotationEditor()->doDone();
    runFor(0.3);
    EXPECT_TRUE(launched.empty());

    const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const auto objects = qpdfObjects(out);
    int goTo = 0, uri = 0, nextPage = 0, script = 0, withDest = 0;
    for (const auto& [ref, value] : objects) {
        if (!value.is_object()) continue;
        const json& dict = value.contains("dict") ? value["dict"] : value;
        if (dict.value("/Subtype", "") != "/Link") continue;
        if (dict.contains("/Dest")) ++withDest;
        if (!dict.contains("/A")) continue;
        const json action = resolved(objects, dict["/A"]);
        const json& a = action.contains("dict") ? action["dict"] : action;
        const std::string kind = a.value("/S", "");
        if (kind == "/GoTo" && resolved(objects, a["/D"]).is_array() && resolved(objects, a["/D"])[0] == "20 0 R") ++goTo;
        if (kind == "/URI" && a.value("/URI", "") == "u:https://example.com/x") ++uri;
        if (kind == "/Named" && a.value("/N", "") == "/NextPage") ++nextPage;
        if (kind == "/JavaScript") ++script;
    }
    EXPECT_EQ(goTo, 1);
    EXPECT_EQ(uri, 1);
    EXPECT_EQ(nextPage, 1);
    EXPECT_EQ(script, 1);
    EXPECT_EQ(withDest, 0);
}

// Links drawn in the window to a page inserted after the file was opened, to a page then moved
// and to a page then deleted: the export names the inserted and the moved page, the deleted none.
TEST_F(LinkWindow, LinksToInsertedMovedAndDeletedPagesAfterExport) {
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Linked.pdf", linkedPages()));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    reader = openFromHome();
    ASSERT_TRUE(reader);
    auto document = reader->document();
    ZELPDFPageView* view = nullptr;
    const auto shown = [&] {
        view = reader->pageViewForPageNumber(0);
        return view && view->page() && linkAt(*view, kDestRect) != nullptr;
    };
    ASSERT_TRUE(turnUntil(shown));
    // As the page panel inserts a page and tells the reader.
    ASSERT_TRUE(document->insertNewPageAfter(0));  // Page 1, new, Page 2 ... Page 10
    reader->pageCountChanged();
    reader->gotoPage(1, false);
    runFor(0.3);
    reader->gotoPage(0, false);
    ASSERT_TRUE(turnUntil(shown));
    struct Case {
        const char* typed;  // the page field, before the move and the deletion
        float y;
    } cases[] = {{"2", 700}, {"4", 640}, {"5", 580}};  // the new page, "Page 3", "Page 4"
    for (const auto& c : cases) {
        L* screen = drawLink(*view, {320, c.y, 200, 40});
        ASSERT_TRUE(screen) << c.typed;
        screen->applyTypedPage(c.typed);
        screen->doDone();
        runFor(0.5);
    }
    document->pushPagesFrom(3, 0);  // Page 3, Page 1, new, Page 2, Page 4 ...
    document->deletePage(4);        // Page 4 gone
    runFor(0.5);

    const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(out, false));
    EXPECT_TRUE(testsupport::run("qpdf --check " + out));
    const json pages = json::parse(testsupport::commandOutput("qpdf --json=2 --json-key=pages " + out), nullptr, false)["pages"];
    ASSERT_EQ(pages.size(), 10u);
    const auto objects = qpdfObjects(out);
    std::map<int, json> byHeight;  // the drawn links by the bottom of their Rect
    for (const auto& [ref, value] : objects) {
        if (!value.is_object() || value.value("/Subtype", "") != "/Link" || !value.contains("/Rect")) continue;
        if (value["/Rect"][0].get<double>() < 300) continue;
        for (const auto& c : cases)
            if (std::abs(value["/Rect"][1].get<double>() - c.y) < 10) byHeight[int(c.y)] = value;
    }
    ASSERT_EQ(byHeight.size(), 3u);
    EXPECT_EQ(byHeight[700]["/A"]["/D"][0], pages[2]["object"]) << "the inserted page";
    EXPECT_EQ(byHeight[640]["/A"]["/D"][0], pages[0]["object"]) << "the moved page";
    EXPECT_FALSE(byHeight[580].contains("/A")) << byHeight[580].dump();
    EXPECT_FALSE(byHeight[580].contains("/Dest"));
}

}  // namespace apptest
