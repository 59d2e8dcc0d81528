// The rich-text editor in the desktop window (SDL's offscreen driver) on the phone layout, driven
// by pushed mouse, wheel, text and key events: its top bar, scrolling with the caret kept above
// the keyboard, selecting by a resting drag, the edit menu, and cut, copy and paste through the
// desktop clipboard keeping the runs inside the editor.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "components/richtextview/ZELRichTextWebView.h"
#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "tools/richtext/RichTextEditorViewController.h"

namespace {

using graphics::Point;
using graphics::Rect;

struct Client : ZELRichTextEditorClient {
    std::string getCurrentHTMLText() const override { return html; }
    void updateTextContentForAnnotation(const std::string& t, const std::optional<std::string>& h) override {
        text = t;
        result = h;
    }
    void finishEditing() override { cancelled = true; }

    std::string html;
    std::string text;
    std::optional<std::string> result;
    bool cancelled = false;
};

class RichTextWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        foundation::RunLoop::main().setManualClock(false);
        ui::Screen::mainScreen().resetToDefaults();
        ui::Screen::mainScreen().setPortraitSize({320, 480});
        ui::Device::currentDevice().resetToDefaults();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
        ui::Application::sharedApplication().resetToDefaults();
        ui::Keyboard::reset();
    }
    void TearDown() override {
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        ui::Keyboard::reset();
        host.reset();
        window.reset();
        screen.reset();
        ui::Pasteboard::generalPasteboard().clear();
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
    }
    void open(const std::string& html) {
        client.html = html;
        screen = std::make_shared<RichTextEditorViewController>();
        screen->setEditor(&client);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        host = host::SDLHost::open(1);
        ASSERT_TRUE(host) << SDL_GetError();
        runFor(0.3);
    }
    void runFor(double seconds) { sdltest::runFor(*host, seconds); }
    void click(Point screenPoint) {
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) sdltest::pushButton(*host, type, screenPoint);
        runFor(0.1);
    }
    // Pressed at `from`, held still for `rest` seconds, moved to `to` in steps, and let go.
    void drag(Point from, Point to, double rest) {
        sdltest::pushButton(*host, SDL_MOUSEBUTTONDOWN, from);
        runFor(rest);
        for (int i = 1; i <= 6; ++i) {
            sdltest::pushDragMotion(*host, {from.x + (to.x - from.x) * float(i) / 6, from.y + (to.y - from.y) * float(i) / 6});
            runFor(0.02);
        }
        sdltest::pushButton(*host, SDL_MOUSEBUTTONUP, to);
        runFor(0.2);
    }
    void key(SDL_Keycode k, Uint16 mod = KMOD_NONE) {
        sdltest::pushKey(*host, k, mod);
        runFor(0.05);
    }
    void type(const char* text) {
        sdltest::pushText(*host, text);
        runFor(0.05);
    }
    richtext::ZELRichTextWebView& text() { return *screen->webView(); }
    // A point of the text's content on the screen.
    Point onScreen(Point content) { return text().convertPointToView(content, nullptr); }
    // Where the text at `offset` is drawn, on the screen.
    Point pointAt(std::size_t offset) {
        auto& editing = text().editing();
        const std::size_t start = editing.selectionStart(), end = editing.selectionEnd();
        editing.setSelection(offset, offset);
        const Rect caret = text().caretRect();
        editing.setSelection(start, end);
        return onScreen({caret.midX(), caret.midY()});
    }
    Point centre(ui::View& view) { return view.convertPointToView({view.bounds().midX(), view.bounds().midY()}, nullptr); }
    // Whether the window shows anything dark in a rectangle of the screen.
    bool inkIn(Rect area) {
        runFor(0.1);
        const auto picture = host->readPixels();
        const Point a = host->windowPosition(area.origin), b = host->windowPosition({area.maxX(), area.maxY()});
        for (int y = int(a.y); y < int(b.y); ++y)
            for (int x = int(a.x); x < int(b.x); ++x)
                if (x >= 0 && y >= 0 && x < picture->pixelWidth() && y < picture->pixelHeight() && picture->pixel(x, y).red < 0.5f)
                    return true;
        return false;
    }
    std::string selected() {
        auto& e = text().editing();
        return e.model().text().substr(e.selectionStart(), e.selectionEnd() - e.selectionStart());
    }

    Client client;
    std::shared_ptr<RichTextEditorViewController> screen;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<host::SDLHost> host;
};

TEST_F(RichTextWindow, PhoneBarTextScrollingAndTheKeyboard) {
    open("");
    // Done, U, I, B, space, Cancel across the top; the text below it; no Cancel on the left.
    ASSERT_TRUE(screen->formattingBar());
    std::vector<std::string> titles;
    for (const auto& item : screen->formattingBar()->items()) titles.push_back(item->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Done", "U", "I", "B", "", "Cancel"}));
    EXPECT_EQ(screen->formattingBar()->frame(), (Rect{0, 0, 320, 44}));
    EXPECT_EQ(text().frame().minY(), 45);
    EXPECT_EQ(text().frame().maxY(), screen->view()->bounds().maxY());
    ASSERT_FALSE(screen->leftItems().empty());
    EXPECT_EQ(screen->leftItems().front()->title(), "A+");
    for (const auto& item : screen->leftItems()) EXPECT_NE(item->title(), "Cancel");

    // Thirty lines typed: the text scrolls with the caret, which stays above the keyboard.
    click(onScreen({100, 20}));
    ASSERT_TRUE(text().isFirstResponder());
    ASSERT_TRUE(ui::Keyboard::isVisible());
    for (int i = 0; i < 30; ++i) {
        type(("line " + std::to_string(i)).c_str());
        key(SDLK_RETURN);
    }
    type("end");
    runFor(0.3);
    const float keyboardTop = ui::Keyboard::frame().minY();
    const Rect caret = text().convertRectToView(text().caretRect(), nullptr);
    EXPECT_LE(caret.maxY(), keyboardTop);
    EXPECT_GE(caret.minY(), text().convertPointToView(text().contentOffset(), nullptr).y);
    EXPECT_GT(text().contentOffset().y, 0);
    // The last line shows beside the caret, the first one after the wheel brings it back.
    EXPECT_TRUE(inkIn({text().convertPointToView({0, 0}, nullptr).x + 8, caret.minY(), 30, caret.height()}));

    // The wheel brings the first line back; a quick drag scrolls without selecting.
    sdltest::pushWheel(*host, centre(text()), 40);
    runFor(0.2);
    EXPECT_EQ(text().contentOffset().y, text().minimumContentOffset().y);
    const Point firstLine = onScreen({richtext::ZELRichTextWebView::kInset, richtext::ZELRichTextWebView::kInset});
    EXPECT_TRUE(inkIn({firstLine.x, firstLine.y, 30, 12}));
    drag({160, 160}, {160, 100}, 0);
    float scrolled = -1;
    for (int i = 0; i < 30 && scrolled != text().contentOffset().y; ++i) {
        scrolled = text().contentOffset().y;
        runFor(0.1);
    }
    EXPECT_GT(scrolled, text().minimumContentOffset().y);
    EXPECT_EQ(selected(), "");

    // A drag that rests first selects from the start of a line shown to the fifth letter of the
    // next, and does not scroll; the edit menu offers Cut and Copy.
    const std::string all = text().editing().model().text();
    const std::size_t from = all.rfind('\n', text().offsetAtPoint({12, scrolled + 40})) + 1;
    const std::size_t to = all.find('\n', from) + 5;
    drag(pointAt(from), pointAt(to), 0.3);
    EXPECT_EQ(selected(), all.substr(from, to - from));
    EXPECT_NE(selected().find('\n'), std::string::npos);
    EXPECT_EQ(text().contentOffset().y, scrolled);
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    std::vector<std::string> actions;
    for (const auto& item : menu.itemsToShow()) actions.push_back(item.action);
    for (const char* action : {"cut:", "copy:"}) EXPECT_NE(std::find(actions.begin(), actions.end(), action), actions.end());

    // B on the top bar, then typed text is bold; Done on the top bar hands the text over.
    key(SDLK_END);
    click(centre(screen->formattingBar()->items().at(3)->view()));
    type("!");
    runFor(0.2);
    EXPECT_EQ(screen->formattingBar()->items().at(3)->title(), "[B]");
    click(centre(screen->formattingBar()->items().at(0)->view()));
    ASSERT_TRUE(client.result);
    EXPECT_NE(client.result->find("line 29<br/>end<b>!</b>"), std::string::npos) << *client.result;
    EXPECT_EQ(client.text.substr(0, 13), "line 0\nline 1");
}

TEST_F(RichTextWindow, CutCopyAndPasteThroughTheDesktopClipboard) {
    open("<b>bold</b> plain");
    click(onScreen({250, 15}));
    ASSERT_TRUE(text().isFirstResponder());
    // "bold" selected by a resting drag; Copy from the edit menu reaches the desktop clipboard.
    drag(pointAt(0), pointAt(4), 0.3);
    ASSERT_EQ(selected(), "bold");
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    const auto items = menu.itemsToShow();
    const auto frames = menu.itemFrames();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].action == "copy:") click({frames[i].midX(), frames[i].midY()});
    EXPECT_FALSE(menu.isMenuVisible());
    char* clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "bold");
    SDL_free(clip);

    // Pasted at the end, it stays bold; Ctrl+A and Ctrl+X empty the text, Ctrl+V brings it back.
    key(SDLK_END);
    key(SDLK_v, KMOD_CTRL);
    const auto& model = text().editing().model();
    EXPECT_EQ(model.text(), "bold plainbold");
    ASSERT_FALSE(model.spans().empty());
    EXPECT_TRUE(model.spans().back().attributes.bold);
    key(SDLK_a, KMOD_CTRL);
    key(SDLK_x, KMOD_CTRL);
    EXPECT_EQ(model.text(), "");
    clip = SDL_GetClipboardText();
    EXPECT_STREQ(clip, "bold plainbold");
    SDL_free(clip);
    key(SDLK_v, KMOD_CTRL);
    EXPECT_EQ(model.toXHTML(), "<b>bold</b> plain<b>bold</b>");

    // Text copied by another program since pastes as text, its lines kept; undo takes it out.
    SDL_SetClipboardText("one\r\ntwo");
    key(SDLK_HOME);
    key(SDLK_v, KMOD_CTRL);
    EXPECT_EQ(model.text(), "one\ntwobold plainbold");
    screen->undo();
    EXPECT_EQ(model.text(), "bold plainbold");
    click(centre(screen->formattingBar()->items().at(5)->view()));  // Cancel
    EXPECT_TRUE(client.cancelled);
    EXPECT_FALSE(client.result);
}

}  // namespace
