/*
 * Edits rich text in a web page and drives it by scripts sent through run(). Button actions only
 * change the page; a timer calls checkSelection() ten times a second, which reads the state at the
 * caret and rebuilds the bar items when it differs from the last one recorded. Colour, font and
 * photo choices arrive through delegate calls from a popover or modal screen and become page
 * commands too. done() reads the page, turns font tags into styled spans and hands the result to
 * the client after the screen is dismissed.
 */
#include "tools/richtext/RichTextEditorViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ZUDLib/Common/ZUDExtra.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "tools/colorpicker/ZELColorPickerView.h"

namespace {

constexpr float kBarHeight = 44;

// Works byte by byte and keeps the length, so an offset found in the lowered copy is valid in the
// original too; processHTMLContent() depends on that. The cast is needed because std::tolower is
// undefined for negative char values.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Attribute values are copied into a double-quoted style attribute.
std::string escapedValue(std::string_view value) {
    std::string out;
    // Each input character is handled once, so the ampersand of an entity written here is not
    // escaped again.
    for (char c : value) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// True when the value contains "url(" or "expression(" in any letter case; fontTagToSpan() then
// leaves that attribute out of the style.
bool unsafeStyleValue(std::string_view value) {
    const std::string v = lower(value);
    return v.find("url(") != std::string::npos || v.find("expression(") != std::string::npos;
}

// Accepts one to four decimal digits with blanks around them, so std::atoi cannot overflow. " 128
// " gives 128, while "", "-1", "1.5" and "12345" are refused and leave `value` untouched.
bool parseInt(std::string_view text, int& value) {
    const std::string t = trimmed(text);
    if (t.empty() || t.size() > 4 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::atoi(t.c_str());
    return true;
}

}  // namespace

RichTextEditorViewController::RichTextEditorViewController() = default;

RichTextEditorViewController::~RichTextEditorViewController() {
    // The popover, the timer and the picker are cut off here because each may otherwise outlast
    // this object while still referring to it.
    closePopover(false);
    stopTimer();
    if (imagePicker_) imagePicker_->setPickerDelegate(nullptr);
}

// Without a web view the answer is empty, which callers read as "off" for a state and, through
// std::atoi, as 0 for a size.
std::string RichTextEditorViewController::run(std::string_view script) {
    return webView_ ? webView_->evaluateScript(script) : std::string();
}

bool RichTextEditorViewController::isPad() {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

void RichTextEditorViewController::loadView() {
    const graphics::Size size = ui::Application::sharedApplication().applicationFrame().size;
    auto root = std::make_shared<ui::View>(graphics::Rect{0, 0, size.width, size.height});
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    // The phone layout keeps the top 45 points for its formatting bar.
    const float top = isPad() ? 1 : 45;
    webView_ = std::make_shared<richtext::ZELRichTextWebView>(graphics::Rect{0, top, size.width, size.height - (isPad() ? 0 : top)});
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                  ui::ViewAutoresizingFlexibleBottomMargin);
    root->addSubview(webView_);
    if (!isPad()) {
        formattingBar_ = std::make_shared<ui::Toolbar>(graphics::Rect{0, 0, size.width, kBarHeight});
        formattingBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(formattingBar_);
    }
    // The page is filled once, from the client's current HTML; later changes live in the page
    // alone until done() reads them back.
    webView_->loadHTMLString(editor_ ? editor_->getCurrentHTMLText() : std::string());
    setView(root);
    auto& center = foundation::NotificationCenter::defaultCenter();
    keyboardWillShow_ = center.addObserverForName(ui::KeyboardWillShowNotification, nullptr,
                                                  [this](const foundation::Notification& n) { keyboardWillShow(n); });
    keyboardWillHide_ = center.addObserverForName(ui::KeyboardWillHideNotification, nullptr,
                                                  [this](const foundation::Notification& n) { keyboardWillHide(n); });
    // Forced, so that the bars have their buttons before the first timer tick.
    checkSelection(true);
}

void RichTextEditorViewController::keyboardWillShow(const foundation::Notification& notification) {
    if (webView_)
        webView_->setKeyboardFrame(ui::Keyboard::rectFromUserInfo(notification.userInfo().get(), ui::KeyboardFrameEndUserInfoKey));
}

void RichTextEditorViewController::keyboardWillHide(const foundation::Notification&) {
    // An empty frame tells the web view that no part of it is covered any more.
    if (webView_) webView_->setKeyboardFrame(graphics::Rect::zero());
}

void RichTextEditorViewController::viewWillAppear(bool) {
    // A timer that is already running is left alone when the view appears again.
    if (!timer_) startTimer();
}

void RichTextEditorViewController::viewDidAppear(bool) { run("document.getElementById('content').focus()"); }

void RichTextEditorViewController::viewDidDisappear(bool) { stopTimer(); }

void RichTextEditorViewController::startTimer() {
    stopTimer();
    // The timer holds the screen weakly, so a running timer does not keep it alive, and a tick
    // after its release does nothing. shared_from_this() needs the screen to be owned by a
    // shared_ptr already.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    timer_ = foundation::Timer::scheduledTimerWithTimeInterval(0.1, true, [weak](foundation::Timer&) {
        if (auto self = std::static_pointer_cast<RichTextEditorViewController>(weak.lock())) self->checkSelection(false);
    });
}

void RichTextEditorViewController::stopTimer() {
    // Invalidated before it is let go, since dropping this reference alone need not stop a
    // scheduled timer.
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Runs in two parts, each with its own comparison: first the bold, italic and underline buttons,
// then everything else. Items are replaced only when a value has changed or `force` is set, not on
// every tick. The new values are recorded after the rebuild and become the basis of the next
// comparison.
void RichTextEditorViewController::checkSelection(bool force) {
    const bool boldOn = run("document.queryCommandState('Bold')") == "true";
    const bool italicOn = run("document.queryCommandState('Italic')") == "true";
    const bool underlineOn = run("document.queryCommandState('Underline')") == "true";
    if (force || boldOn != currentBoldStatus_ || italicOn != currentItalicStatus_ || underlineOn != currentUnderlineStatus_) {
        using Style = ui::BarButtonItemStyle;
        auto item = [this](const std::string& title, Style style, void (RichTextEditorViewController::*action)()) {
            auto made = std::make_shared<ui::BarButtonItem>(title, style);
            made->setHandler([this, action](ui::BarButtonItem&) { (this->*action)(); });
            return made;
        };
        // The list runs from the right edge inwards, Done first, with brackets marking a style
        // that is on: bold text gives "[B]".
        rightItems_ = {item(foundation::localizedString("Done"), Style::Done, &RichTextEditorViewController::done),
                       item(underlineOn ? "[U]" : "U", Style::Bordered, &RichTextEditorViewController::underline),
                       item(italicOn ? "[I]" : "I", Style::Bordered, &RichTextEditorViewController::italic),
                       item(boldOn ? "[B]" : "B", Style::Bordered, &RichTextEditorViewController::bold)};
        if (formattingBar_) {
            // Left to right: Done, U, I, B, space, Cancel.
            auto items = rightItems_;
            items.push_back(std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace));
            items.push_back(item(foundation::localizedString("Cancel"), Style::Bordered, &RichTextEditorViewController::doCancel));
            formattingBar_->setItems(std::move(items));
        } else {
            // Placed left to right as B, I, U, Done.
            navigationItem().setRightBarButtonItems({rightItems_.rbegin(), rightItems_.rend()});
        }
        currentBoldStatus_ = boldOn, currentItalicStatus_ = italicOn, currentUnderlineStatus_ = underlineOn;
    }
    // An empty or non-numeric answer counts as size 0, which leaves A- disabled below.
    const int size = std::atoi(run("document.queryCommandValue('fontSize')").c_str());
    const std::string colour = run("document.queryCommandValue('foreColor')");
    const std::string font = run("document.queryCommandValue('fontName')");
    const bool canUndo = run("document.queryCommandEnabled('undo')") == "true";
    const bool canRedo = run("document.queryCommandEnabled('redo')") == "true";
    // Colour and font name are compared too, although no button shows them; a change in either
    // rebuilds the items.
    if (!force && size == currentFontSize_ && colour == currentForeColor_ && font == currentFontName_ &&
        canUndo == currentUndoStatus_ && canRedo == currentRedoStatus_)
        return;
    using Style = ui::BarButtonItemStyle;
    auto item = [](const std::string& title, std::function<void(ui::BarButtonItem&)> handler) {
        auto made = std::make_shared<ui::BarButtonItem>(title, Style::Bordered);
        made->setHandler(std::move(handler));
        return made;
    };
    leftItems_.clear();
    // Cancel leads on the pad layout; the phone layout has it on its top bar.
    if (!formattingBar_) leftItems_.push_back(item(foundation::localizedString("Cancel"), [this](ui::BarButtonItem&) { doCancel(); }));
    auto smaller = item("A-", [this](ui::BarButtonItem&) { fontSizeDown(); });
    // A- goes no lower than 1; A+ stays enabled as the editing page has it.
    smaller->setEnabled(size > 1);
    leftItems_.insert(leftItems_.end(),
                      {item("A+", [this](ui::BarButtonItem&) { fontSizeUp(); }), smaller,
                       item(foundation::localizedString("Color"), [this](ui::BarButtonItem& i) { displayFontColorPicker(&i); }),
                       item(foundation::localizedString("Font"), [this](ui::BarButtonItem& i) { displayFontPicker(&i); }),
                       item(foundation::localizedString("Photo"), [this](ui::BarButtonItem& i) { insertPhoto(&i); })});
    auto undoItem = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Undo);
    undoItem->setHandler([this](ui::BarButtonItem&) { undo(); });
    undoItem->setEnabled(canUndo);
    auto redoItem = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Redo);
    redoItem->setHandler([this](ui::BarButtonItem&) { redo(); });
    redoItem->setEnabled(canRedo);
    leftItems_.push_back(undoItem);
    leftItems_.push_back(redoItem);
    // Set on both layouts; on the phone the list lacks Cancel, which formattingBar_ carries.
    navigationItem().setLeftBarButtonItems(leftItems_);
    currentFontSize_ = size, currentForeColor_ = colour, currentFontName_ = font;
    currentUndoStatus_ = canUndo, currentRedoStatus_ = canRedo;
}

// This and the four commands after it touch only the page. The buttons follow at the next timer
// tick, when checkSelection() sees the new state.
void RichTextEditorViewController::bold() { run("document.execCommand(\"Bold\")"); }
void RichTextEditorViewController::italic() { run("document.execCommand(\"Italic\")"); }
void RichTextEditorViewController::underline() { run("document.execCommand(\"Underline\")"); }
void RichTextEditorViewController::undo() { run("document.execCommand('undo')"); }
void RichTextEditorViewController::redo() { run("document.execCommand('redo')"); }

void RichTextEditorViewController::fontSizeUp() {
    // The timer rests while the size is read and written, so no tick falls between the two; the
    // next check then comes a full interval later. A size read as 3 is written back as 4.
    stopTimer();
    const int size = std::atoi(run("document.queryCommandValue('fontSize')").c_str());
    run("document.execCommand('fontSize', false, '" + std::to_string(size + 1) + "')");
    startTimer();
}

void RichTextEditorViewController::fontSizeDown() {
    stopTimer();
    const int size = std::atoi(run("document.queryCommandValue('fontSize')").c_str());
    // No lower limit is applied here: it is the A- button, disabled by checkSelection() at size 1
    // and below, that keeps it.
    run("document.execCommand('fontSize', false, '" + std::to_string(size - 1) + "')");
    startTimer();
}

void RichTextEditorViewController::closePopover(bool animated) {
    if (!popoverController_) return;
    // The member is emptied before the popover closes, so a nested call finds none. Clearing the
    // delegate first keeps this screen from being told of a closing it started itself.
    auto popover = std::move(popoverController_);
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(animated);
}

// Replaces popoverController_ without closing an earlier popover, so callers run closePopover()
// first. Without a bar item the popover points at a 44 by 44 box in the view's top left corner;
// without a view as well, nothing is shown.
void RichTextEditorViewController::present(std::shared_ptr<ui::ViewController> content, ui::BarButtonItem* item) {
    popoverController_ = std::make_shared<ui::PopoverController>(std::move(content));
    popoverController_->setDelegate(this);
    popoverController_->setPopoverContentSize({200, 360});
    if (item) popoverController_->presentPopoverFromBarButtonItem(*item, ui::PopoverArrowDirectionAny, true);
    else if (view()) popoverController_->presentPopoverFromRect({0, 0, 44, 44}, view(), ui::PopoverArrowDirectionAny, true);
}

void RichTextEditorViewController::displayFontColorPicker(ui::BarButtonItem* item) {
    closePopover(true);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::str("Border-Color"), "Color_Key");
    defaults.synchronize();
    // The picker opens on the colour at the caret: "rgb(255, 0, 0)" starts it at red. An answer
    // that colorFromRGBValue() refuses, such as an empty or fully transparent one, starts it at
    // black.
    const auto start = colorFromRGBValue(run("document.queryCommandValue('foreColor')")).value_or(graphics::Color::black());
    auto picker = std::make_shared<ZELColorPickerViewController>(start);
    picker->setDelegate(this);
    present(picker, item);
}

void RichTextEditorViewController::colorPickerDidChangeColor(ZELColorPickerViewController&, const graphics::Color& color) {
    // The popover stays open, so several colours can be tried in a row, each one a command of its
    // own.
    run("document.execCommand('foreColor', false, '#" + ZELColorPickerView::hexValueFromColor(color) + "')");
}

void RichTextEditorViewController::displayFontPicker(ui::BarButtonItem* item) {
    closePopover(true);
    present(ZELFreeTextAnnotationEditor::makeFontMenu(this), item);
}

void RichTextEditorViewController::menuControllerDidSelectMenuAtIndex(ZELMenuViewController& menu, int row) {
    const auto& items = menu.menuItems();
    // The sign is tested first, because a negative row turned into size_t would become a huge
    // index.
    if (row < 0 || size_t(row) >= items.size()) return;
    run("document.execCommand('fontName', false, '" + items[size_t(row)].title + "')");
    // Comes last: the menu, and with it `items`, may be released when its popover goes.
    closePopover(true);
}

void RichTextEditorViewController::insertPhoto(ui::BarButtonItem* item) {
    // A second tap while the picker is on screen changes nothing. The test asks whether the picker
    // is being shown, not merely whether it exists, so one left over from an earlier, abandoned
    // choice is replaced.
    if (imagePicker_ && (presentedViewController() == imagePicker_.get() ||
                         (popoverController_ && popoverController_->contentViewController() == imagePicker_.get())))
        return;
    closePopover(true);
    imagePicker_ = std::make_shared<ui::ImagePickerController>();
    imagePicker_->setSourceType(ui::ImagePickerControllerSourceType::PhotoLibrary);
    imagePicker_->setPickerDelegate(this);
    // A popover on the pad layout, a modal screen on the phone.
    if (isPad()) present(imagePicker_, item);
    else presentViewController(imagePicker_, true);
}

void RichTextEditorViewController::imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) {
    // Closing the picker may drop the last outside reference to this screen, which still has the
    // picture to insert.
    auto keep = shared_from_this();
    // The phone's picker is a modal screen and is dismissed; otherwise it sits in the popover,
    // which is closed.
    if (presentedViewController() == &picker) dismissViewControllerAnimated(true);
    else closePopover(true);
    if (info.mediaType == ui::ImagePickerMediaTypeImage) insertPicture(info.originalImage);
    // `picker` may be the very object this member holds, so it is let go only after its last use.
    imagePicker_.reset();
}

void RichTextEditorViewController::insertPicture(const graphics::ImagePtr& image, std::optional<float> maxSize) {
    if (!image) return;
    // Without an explicit limit the pad passes 512 and the phone 300. A missing image, a failed
    // conversion or an empty JPEG ends the method with the page unchanged.
    const auto upright = ZUDExtra::rotateAndScaleFromCameraWithMaxSize(image, maxSize.value_or(isPad() ? 512.0f : 300.0f));
    if (!upright) return;
    const auto jpeg = upright->jpegData(0.9f);
    if (jpeg.empty()) return;
    // insertImage acts on the page's selection, so the content must have the focus before it runs.
    run("document.getElementById('content').focus();");
    // The picture travels inside the HTML as a base64 data URI, so the text that done() returns
    // needs no separate image file.
    run("document.execCommand('insertImage', false, 'data:image/jpeg;base64," + foundation::base64Encode(jpeg) + "')");
}

void RichTextEditorViewController::done() {
    // Everything needed from the page is read before the dismissal, while the web view is certain
    // to be there.
    const std::string html = trimmed(run("document.getElementById('content').innerHTML"));
    const std::string text = trimmed(run("document.body.textContent"));
    const std::string rewritten = processHTMLContent(html);
    const bool edited = webView_ && webView_->editing().isEdited();
    auto keep = shared_from_this();
    stopTimer();
    // The client is copied and the screen held by `keep`, because the dismissal may release this
    // object before the client is told.
    ZELRichTextEditorClient* client = editor_;
    dismissViewControllerAnimated(true);
    // Nothing edited: the client's text stays as it was, as after Cancel.
    if (client && !edited) client->finishEditing();
    else if (client) client->updateTextContentForAnnotation(text, rewritten);
}

void RichTextEditorViewController::doCancel() {
    auto keep = shared_from_this();
    // As in done(), the timer stops and the screen is dismissed before the client hears of it; the
    // page is not read, so its changes are dropped.
    stopTimer();
    ZELRichTextEditorClient* client = editor_;
    dismissViewControllerAnimated(true);
    if (client) client->finishEditing();
}

// Rewrites font tags as spans in two passes. The first copies the text between opening tags and
// sends each tag through fontTagToSpan(); the second replaces the closing tags. Searches use a
// lowered copy and copying uses the original, so tags match in any letter case while the text
// keeps its own.
std::string RichTextEditorViewController::processHTMLContent(std::string_view html) {
    const std::string low = lower(html);
    std::string out;
    std::size_t at = 0;
    while (at < html.size()) {
        const std::size_t open = low.find("<font", at);
        if (open == std::string::npos) break;
        const std::size_t close = low.find('>', open);
        // An opening tag that never ends is not rewritten: the loop stops, and the rest is copied
        // as it stands, starting at `at`.
        if (close == std::string::npos) break;
        out.append(html.substr(at, open - at));
        // The piece passed on stops before the closing bracket, which is added back so that the
        // attribute scan has its end mark.
        out += fontTagToSpan(std::string(html.substr(open, close - open)) + ">");
        at = close + 1;
    }
    out.append(html.substr(std::min(at, html.size())));
    // Every "</font>", in any letter case.
    std::string result;
    // Lowered afresh, because the first pass changed the lengths and the old offsets no longer
    // fit.
    const std::string lowOut = lower(out);
    std::size_t from = 0;
    for (std::size_t hit = lowOut.find("</font>"); hit != std::string::npos; hit = lowOut.find("</font>", from)) {
        result.append(out, from, hit - from);
        result += "</span>";
        // Seven is the length of the closing font tag just replaced.
        from = hit + 7;
    }
    result.append(out, from);
    return result;
}

// Reads the attributes in one scan, then builds the style in a fixed order: face, colour, size,
// style. A tag with color=red and size=5 becomes a span styled "color:red;font-size:x-large;".
// With no usable attribute the style is empty, but the span is still written, so that it pairs
// with the closing tag.
std::string RichTextEditorViewController::fontTagToSpan(std::string_view tag) {
    // Attributes after "<font": name, name=value, name="value" or name='value'.
    std::string face, color, size, style;
    bool hasFace = false, hasColor = false, hasSize = false, hasStyle = false;
    // Five is the length of the tag's opening "<font"; a shorter input has no attributes to scan.
    std::size_t i = tag.size() >= 5 ? 5 : tag.size();
    while (i < tag.size()) {
        while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
        if (i >= tag.size() || tag[i] == '>') break;
        // The name may come out empty when a stray '=' stands here. That '=' is consumed below, so
        // the scan still moves forward in each round.
        std::size_t nameEnd = i;
        while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])) && tag[nameEnd] != '=' &&
               tag[nameEnd] != '>')
            ++nameEnd;
        const std::string name = lower(tag.substr(i, nameEnd - i));
        i = nameEnd;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        std::string value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                // A quote that is never closed takes the rest of the tag as its value and ends the
                // scan.
                const std::size_t end = tag.find(quote, i);
                value = std::string(tag.substr(i, (end == std::string_view::npos ? tag.size() : end) - i));
                i = end == std::string_view::npos ? tag.size() : end + 1;
            } else {
                const std::size_t start = i;
                while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>') ++i;
                value = std::string(tag.substr(start, i - start));
            }
        }
        // The first of several attributes with the same name wins, as in HTML parsing. Other names
        // are read past and dropped.
        if (name == "face" && !hasFace) face = value, hasFace = true;
        else if (name == "color" && !hasColor) color = value, hasColor = true;
        else if (name == "size" && !hasSize) size = value, hasSize = true;
        else if (name == "style" && !hasStyle) style = value, hasStyle = true;
    }
    std::string css;
    if (hasFace && !unsafeStyleValue(face)) {
        // Only the first character is raised: "arial" becomes "Arial".
        if (!face.empty()) face[0] = char(std::toupper(static_cast<unsigned char>(face[0])));
        css += "font-family:" + escapedValue(face) + ";";
    }
    if (hasColor && !unsafeStyleValue(color)) css += "color:" + escapedValue(color) + ";";
    if (hasSize) {
        // The keyword that reads back as the same size (3, the default, is medium).
        static const char* const names[] = {"x-small", "small", "medium", "large", "x-large", "xx-large", "xxx-large"};
        const std::string s = trimmed(size);
        // Exactly one digit from 1 to 7 is taken: "5" picks index 4, x-large. Values such as "+1",
        // "12" or an empty one become medium.
        const bool digit = s.size() == 1 && s[0] >= '1' && s[0] <= '7';
        css += std::string("font-size:") + (digit ? names[s[0] - '1'] : "medium") + ";";
    }
    // Comes last because, in CSS, a later declaration overrides an earlier one of equal
    // importance: a colour in the tag's own style beats its color attribute.
    if (hasStyle && !unsafeStyleValue(style)) css += escapedValue(style) + ";";
    return "<span style=\"" + css + "\">";
}

// Reads the form in which the page reports a colour, "rgb(r, g, b)" or "rgba(r, g, b, a)" with a
// lowercase prefix. Other notations, such as "#ff0000", give no colour.
std::optional<graphics::Color> RichTextEditorViewController::colorFromRGBValue(std::string_view value) {
    const std::string v = trimmed(value);
    const bool alpha = v.rfind("rgba(", 0) == 0;
    // The prefix test also turns away an empty string, so v.back() is reached only when there is a
    // last character.
    if ((!alpha && v.rfind("rgb(", 0) != 0) || v.back() != ')') return std::nullopt;
    // Cuts off the prefix and the closing bracket: "rgba(0, 0, 255, 0.5)" has 20 characters, of
    // which 20 - 5 - 1 = 14 remain, "0, 0, 255, 0.5".
    const std::string inner = v.substr(alpha ? 5 : 4, v.size() - (alpha ? 5 : 4) - 1);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t comma = inner.find(','); ; comma = inner.find(',', from)) {
        // The piece after the last comma is stored before the loop ends, so an empty inside still
        // yields one empty part, which the count below refuses.
        parts.push_back(inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (parts.size() != (alpha ? 4u : 3u)) return std::nullopt;
    int rgb[3];
    for (int i = 0; i < 3; ++i)
        if (!parseInt(parts[size_t(i)], rgb[i])) return std::nullopt;
    float a = 1;
    if (alpha) {
        char* end = nullptr;
        const std::string t = trimmed(parts[3]);
        a = std::strtof(t.c_str(), &end);
        // The number must use up the whole part: "0.5x" and "50%" are refused, as are an empty
        // part, infinity and NaN.
        if (t.empty() || *end != '\0' || !std::isfinite(a)) return std::nullopt;
        if (a <= 0) return std::nullopt;  // transparent: no colour
    }
    // Channels above 255 and an alpha above 1 are cut to the limit, so "rgb(300, 0, 51)" gives 1,
    // 0 and 0.2.
    return graphics::Color::rgb(float(std::min(rgb[0], 255)) / 255, float(std::min(rgb[1], 255)) / 255,
                                float(std::min(rgb[2], 255)) / 255, std::min(a, 1.0f));
}
