/*
 * Edits a text box, or a callout with an arrow, on a page. Eight handles hold the box in view
 * coordinates and a callout has two more, for the arrow's tip and knee; updateAnnotationData()
 * turns them into page coordinates and writes them to the annotation under the page lock. While
 * editorState_ is 0 the box is being made from startPoint_ and endPoint_; at 1 the two points are
 * steps of a move. Typing happens in a text view laid over the box, and closeTextView() commits
 * it. Font, size and colour go to DA, alignment to Q, and the keyboard handlers scroll the page to
 * the caret.
 */
#include "editing/ZELFreeTextAnnotationEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELScrollView.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/drawers/ZELFreeTextDrawer.h"
#include "platform/foundation/HTMLEscape.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Touch.h"
#include "platform/ui/ViewController.h"

using graphics::Point;
using graphics::Rect;

namespace {

// The smallest box a handle drag leaves, in view points whatever the zoom. The same values are the
// resting state of textEditorWidth_ and textEditorHeight_.
constexpr float kMinWidth = 50;
constexpr float kMinHeight = 20;
constexpr float kBarHeight = 44;


// Accepts a string or a name object, so a key compares alike whichever of the two holds its value.
// A value of another type gives an empty string.
std::string stringOf(const foundation::ObjectPtr& value) {
    if (auto s = foundation::cast<foundation::String>(value)) return s->value();
    if (auto n = foundation::cast<ZELNameObject>(value)) return n->content();
    return {};
}

// A PDF name's characters: delimiters, white space, "#" and bytes outside 33...126 as #xx.
std::string escapedName(const std::string& name) {
    // The bytes are read as unsigned, since a signed char above 127 would be negative and print as
    // more than two hex digits. "Chalkboard SE" becomes "Chalkboard#20SE"; unescaped, the space
    // would end the name early in DA.
    std::string out;
    for (unsigned char c : name) {
        const bool plain = c > 32 && c < 127 && std::string_view("()<>[]{}/%#").find(char(c)) == std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "#%02X", c);
            out += hex;
        }
    }
    return out;
}

// The finite numbers of an array; empty when any entry is no finite number.
std::vector<float> numbersOf(const foundation::ObjectPtr& value) {
    // One bad entry drops the whole list instead of being skipped, as skipping would move later
    // numbers to the wrong side. Four entries with one bad give an empty list, not three numbers,
    // so the caller's size test fails.
    std::vector<float> out;
    const auto array = foundation::cast<foundation::Array>(value);
    if (!array) return out;
    for (std::size_t i = 0; i < array->count(); ++i) {
        const auto n = foundation::cast<foundation::Number>(array->objectAtIndex(i));
        if (!n || !std::isfinite(n->floatValue())) return {};
        out.push_back(n->floatValue());
    }
    return out;
}

// Maps the Q entry: 1 is centre, 2 is right, and 0 or any other number is left.
graphics::TextAlignment alignmentOf(int q) {
    return q == 1 ? graphics::TextAlignment::Center : q == 2 ? graphics::TextAlignment::Right : graphics::TextAlignment::Left;
}

// An empty pattern matches at every position and erases nothing, so without the first test the
// loop would not end. The search goes on from the place of the last cut, not from the start.
void eraseAll(std::string& s, const std::string& what) {
    if (what.empty()) return;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

}  // namespace

// The body reads annotation_ because the parameter has already been moved into the base. The IT
// entry decides here whether the editor works with an arrow, and which set of remembered defaults
// it uses.
ZELFreeTextAnnotationEditor::ZELFreeTextAnnotationEditor(Rect frame, ZELPDFAnnotationPtr annotation,
                                                         ZELEditorPageView* pageView, bool isNew)
    : ZELAnnotationEditor(frame, std::move(annotation), pageView, isNew) {
    isCallOut_ = annotation_ && stringOf(annotation_->objectForKey("IT")) == "FreeTextCallout";
}

// The keyboard handlers capture a bare this, and the popover and text view point back at the
// editor as their delegate. All of them are cut loose here, as each could otherwise call into a
// destroyed object.
ZELFreeTextAnnotationEditor::~ZELFreeTextAnnotationEditor() {
    unregisterKeyboardNotification();
    if (toolbar_) toolbar_->removeFromSuperview();
    if (popoverController_) popoverController_->setDelegate(nullptr);
    if (textView_) textView_->setTextViewDelegate(nullptr);
}

// selectFontAtIndex() takes a position in this list, and the chosen name goes into DA as it stands
// here. The order is the same as in ZELFontMenuViewController::fontNames(); keep the two in step.
const std::vector<std::string>& ZELFreeTextAnnotationEditor::fontNames() {
    static const std::vector<std::string> names{
        "AcademyEngravedLetPlain", "AmericanTypewriter", "Baskerville", "BodoniSvtyTwoITCTT", "Chalkboard SE",
        "Chalkduster", "Cochin", "Copperplate", "Courier", "Futura", "Georgia", "GillSans", "STHeitiSC",
        "Helvetica", "HelveticaNeue", "HoeflerText", "Marion", "MarkerFelt", "Noteworthy", "Optima", "Palatino",
        "Papyrus", "SnellRoundhand", "Thonburi", "Trebuchet", "Verdana"};
    return names;
}

// The rows are built in the order of fontNames(), so a row's position is the index
// selectFontAtIndex() expects.
std::shared_ptr<ZELMenuViewController> ZELFreeTextAnnotationEditor::makeFontMenu(ZELMenuControllerDelegate* delegate) {
    std::vector<ZELMenuItem> items;
    for (const std::string& name : fontNames()) items.emplace_back(name, nullptr, name);
    auto menu = std::make_shared<ZELMenuViewController>(std::move(items));
    menu->setContentSizeForViewInPopover({200, 360});
    menu->setDelegate(delegate);
    return menu;
}

// --- geometry ---

ZELControlPoint* ZELFreeTextAnnotationEditor::textBoxControlPoint(int index) const {
    // Null for an index outside the list, which takes in every index while no handles exist.
    return index >= 0 && size_t(index) < textBoxPoints_.size() ? textBoxPoints_[size_t(index)].get() : nullptr;
}

// Index 0 is the arrow's tip and index 1 its knee. A plain text box has neither, so the result is
// then null.
ZELControlPoint* ZELFreeTextAnnotationEditor::arrowControlPoint(int index) const {
    return index >= 0 && size_t(index) < arrowPoints_.size() ? arrowPoints_[size_t(index)].get() : nullptr;
}

// Turns four side values by quarter turns, so that margins stored for the page can be read for the
// page as shown. With angle 90 the values {a, b, c, d} become {b, c, d, a}; with -90 they become
// {d, a, b, c}, which undoes the first.
std::array<float, 4> ZELFreeTextAnnotationEditor::swapPosition(const std::array<float, 4>& values, int angle) {
    // The remainder of a negative number is negative in C++, so 4 is added before the second
    // remainder. For -90 that is -1, then 3, a valid index shift.
    const int shift = (((angle / 90) % 4) + 4) % 4;
    std::array<float, 4> out{};
    for (int i = 0; i < 4; ++i) out[size_t(i)] = values[size_t((i + shift) % 4)];
    return out;
}

// Takes the RD margins off the annotation's rectangle to find the box that holds the text. RD runs
// left, bottom, right, top with y upwards, while the view's y runs down, so the top margin e[3]
// shifts the origin. At zoom 2 on an unrotated page, a view rectangle at (100, 100) of 200 x 80
// with RD 10, 20, 30, 5 becomes (120, 110) of 120 x 30.
Rect ZELFreeTextAnnotationEditor::getTextBoxBoundRectOnView() const {
    Rect box = annotRectOnView();
    const auto rd = annotation_ ? foundation::cast<foundation::Array>(annotation_->objectForKey("RD")) : nullptr;
    if (!rd || rd->count() < 4) return box;
    std::array<float, 4> d{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = foundation::cast<foundation::Number>(rd->objectAtIndex(i));
        // An entry that is no number counts as a margin of 0. An infinite or NaN one gives up on
        // the margins altogether and returns the full rectangle, which has not been changed yet at
        // this point.
        d[i] = n ? n->floatValue() : 0;
        if (!std::isfinite(d[i])) return box;
    }
    const auto target = page();
    const int rotate = target ? int(target->pageRotate()) : 0;
    const auto e = rotate != 0 ? swapPosition(d, rotate) : d;
    const float z = pdfScale();
    box.origin.x += e[0] * z;
    box.origin.y += e[3] * z;
    box.size.width -= (e[0] + e[2]) * z;
    box.size.height -= (e[1] + e[3]) * z;
    return box;
}

// The position in the returned list is the handle's role: controlPointMoved() finds the index by
// comparing pointers and picks the edges to move from it. The list must therefore stay complete
// and in order.
std::vector<std::shared_ptr<ZELControlPoint>> ZELFreeTextAnnotationEditor::createTextBoxControlPointsFromBoundRect(Rect rect) {
    std::vector<std::shared_ptr<ZELControlPoint>> points;
    for (int i = 0; i < 8; ++i) {
        auto point = std::make_shared<ZELControlPoint>();
        point->setDelegate(this);
        point->setPoint(ZELEightHandlePosition(rect, i));
        point->setHidden(false);
        addSubview(point);
        points.push_back(std::move(point));
    }
    return points;
}

// Moves the handles and nothing else. The annotation keeps its old rectangle until
// updateAnnotationData() runs, and with no handles made the call does nothing.
void ZELFreeTextAnnotationEditor::placeTextBox(Rect rect) {
    for (std::size_t i = 0; i < textBoxPoints_.size(); ++i) textBoxPoints_[i]->setPoint(ZELEightHandlePosition(rect, int(i)));
}

// Makes handles by two routes. In state 1 they come from the annotation, and just the missing ones
// are added, so repeated calls leave no duplicates. In state 0 there is no finished box to read,
// so they are made around startPoint_.
void ZELFreeTextAnnotationEditor::createControlPoint() {
    if (editorState_ == 1) {
        if (textBoxPoints_.empty()) textBoxPoints_ = createTextBoxControlPointsFromBoundRect(getTextBoxBoundRectOnView());
        if (isCallOut_ && arrowPoints_.empty() && annotation_ && annotation_->objectForKey("CL")) {
            for (int i = 0; i < 2; ++i) {
                auto point = std::make_shared<ZELControlPoint>();
                point->setDelegate(this);
                addSubview(point);
                arrowPoints_.push_back(std::move(point));
            }
            // The two new arrow handles have had no position set so far; this reads them from CL.
            updateCalloutPosition();
        }
        showControlPoint();
        return;
    }
    // A start of exactly (0, 0) stands for "no start yet", which is what clearGeometry() leaves
    // behind. Callers have to check afterwards whether handles were really made.
    if (startPoint_.x == 0 && startPoint_.y == 0) return;
    endPoint_ = startPoint_;
    if (isCallOut_) {
        for (int i = 0; i < 2; ++i) {
            auto point = std::make_shared<ZELControlPoint>();
            point->setDelegate(this);
            addSubview(point);
            arrowPoints_.push_back(std::move(point));
        }
        // Starting shapes for a callout begun at (100, 100): the tip at that point, the knee at
        // (98, 98) and the box from (100, 88) to (120, 108). In state 0
        // updateControlPointLocation() goes on to place the box and knee again by its own sizes,
        // but leaves the tip where it is set here.
        arrowPoints_[0]->setPoint(startPoint_);
        arrowPoints_[1]->setPoint({startPoint_.x - 2, startPoint_.y - 2});
        textBoxPoints_ = createTextBoxControlPointsFromBoundRect(
            ZELRectFromTwoPoints({startPoint_.x, startPoint_.y - 12}, {startPoint_.x + 20, startPoint_.y + 8}));
        endPoint_ = {startPoint_.x + 20, startPoint_.y + 8};
    } else {
        // The second corner lies 2 points up and left of the first, so the new box has some extent
        // before the finger has moved.
        endPoint_ = {startPoint_.x - 2, startPoint_.y - 2};
        textBoxPoints_ = createTextBoxControlPointsFromBoundRect(ZELRectFromTwoPoints(startPoint_, endPoint_));
    }
}

// What startPoint_ and endPoint_ mean depends on the state. At 0 they are the two corners of the
// box being drawn, or for a callout the reference for a box of fixed size. At 1 their difference
// is one step of a move. Missing handles are made first, and without a start point nothing
// happens.
void ZELFreeTextAnnotationEditor::updateControlPointLocation() {
    if (textBoxPoints_.empty()) {
        createControlPoint();
        if (textBoxPoints_.empty()) return;
    }
    if (editorState_ == 0) {
        if (isCallOut_) {
            const float w = textEditorWidth_, h = textEditorHeight_;
            // For a callout drawn down and to the right the end point is the box's lower right
            // corner. With start (90, 87.5), end (340, 157.5) and a size of 250 x 30, the box
            // lands at (90, 127.5).
            const float left = endPoint_.x > startPoint_.x ? endPoint_.x - w : endPoint_.x;
            const float top = endPoint_.y > startPoint_.y ? endPoint_.y - h : endPoint_.y + h;
            placeTextBox({left, top, w, h});
            if (arrowPoints_.size() == 2) {
                // The knee sits 10 points off the middle of the edge facing the arrow: below the
                // box when the box lies a full height or more above the start, above it otherwise.
                // In the example of a box at (90, 127.5) and 250 wide, it is at (215, 117.5).
                const Point knee = endPoint_.y <= startPoint_.y - h
                                       ? Point{textBoxPoints_[3]->center().x, textBoxPoints_[3]->center().y + 10}
                                       : Point{textBoxPoints_[7]->center().x, textBoxPoints_[7]->center().y - 10};
                arrowPoints_[1]->setPoint(knee);
            }
        } else {
            placeTextBox(ZELRectFromTwoPoints(startPoint_, endPoint_));
        }
        return;
    }
    // Moving: every handle shifts, unless that takes any of them off the media box.
    const Point d{endPoint_.x - startPoint_.x, endPoint_.y - startPoint_.y};
    if (d.x == 0 && d.y == 0) return;
    // Opposite corners 0 and 4 are enough to bound the eight box handles. The arrow handles are
    // added so that a callout is tested, and moved, as one piece.
    std::vector<Point> centres{textBoxPoints_[0]->center(), textBoxPoints_[4]->center()};
    for (const auto& point : arrowPoints_) centres.push_back(point->center());
    Rect moved = ZELBoundingRectOfPointValues(centres);
    moved.origin.x += d.x;
    moved.origin.y += d.y;
    const Rect media = mediaBoxOnView();
    // A step that would leave the media box on any side is dropped whole, not shortened, so box
    // and arrow keep their shape and distance.
    if (moved.minX() < media.minX() || moved.maxX() > media.maxX() || moved.minY() < media.minY() ||
        moved.maxY() > media.maxY())
        return;
    for (auto* points : {&textBoxPoints_, &arrowPoints_})
        for (const auto& point : *points) point->setPoint({point->center().x + d.x, point->center().y + d.y});
}

// Locking hides the handles of the box and the arrow's tip. The knee stays hidden in either case:
// it is not dragged by hand but placed by the editor from the tip and the box.
void ZELFreeTextAnnotationEditor::showControlPoint() {
    if (isLocked_) {
        for (const auto& point : textBoxPoints_) point->setHidden(true);
    } else {
        for (const auto& point : textBoxPoints_) point->setHidden(false);
    }
    if (!arrowPoints_.empty()) arrowPoints_[0]->setHidden(isLocked_);
    if (arrowPoints_.size() > 1) arrowPoints_[1]->setHidden(true);
}

void ZELFreeTextAnnotationEditor::hideControlPoint() {
    for (auto* points : {&textBoxPoints_, &arrowPoints_})
        for (const auto& point : *points) point->setHidden(true);
}

// In view coordinates, to be compared directly with handle centres. Without a page the editor's
// own bounds stand in.
Rect ZELFreeTextAnnotationEditor::mediaBoxOnView() const {
    const auto target = page();
    return target ? convertFromPageRect(target->pageMediabox()) : bounds();
}

// Carries the geometry from the handles to the annotation; updateTextBoxControlPointPosition() and
// updateCalloutPosition() go the other way. Rect has to enclose the text box and, for a callout,
// tip and knee too. It is fitted into the media box before it is stored, and a callout's RD is
// then worked out from the stored result, so the two agree.
void ZELFreeTextAnnotationEditor::updateAnnotationData() {
    if (!annotation_ || textBoxPoints_.size() != 8) return;
    const auto target = page();
    if (!target) return;
    const Point p0 = textBoxPoints_[0]->center();
    const Point p4 = textBoxPoints_[4]->center();
    std::vector<Point> centres{p0, p4};
    for (const auto& point : arrowPoints_) centres.push_back(point->center());
    Rect r = rectFromViewBounds(ZELBoundingRectOfPointValues(centres));
    if (!isCallOut_) {
        // The handles span the text box; a box with RD keeps its margins around it.
        const auto rd = numbersOf(annotation_->objectForKey("RD"));
        // A text box at (50, 50) of 100 x 40 with RD 10, 20, 30, 5 gives the rectangle (40, 30) of
        // 140 x 65. Without this step the margins would be taken off again at each read and the
        // box would shrink with every edit.
        if (rd.size() >= 4) r = {r.minX() - rd[0], r.minY() - rd[1], r.width() + rd[0] + rd[2], r.height() + rd[1] + rd[3]};
    }
    const Rect m = target->pageMediabox();
    // The size is limited before the position. A rectangle larger than the page could not satisfy
    // both edges; once it fits, sliding is enough. On a page 600 wide, one that starts at 580 and
    // is 50 wide moves to 550 and keeps its width.
    r.size.width = std::min(r.width(), m.width());
    r.size.height = std::min(r.height(), m.height());
    if (r.minX() < m.minX()) r.origin.x = m.minX();
    else if (r.maxX() > m.maxX()) r.origin.x = m.maxX() - r.width();
    if (r.minY() < m.minY()) r.origin.y = m.minY();
    else if (r.maxY() > m.maxY()) r.origin.y = m.maxY() - r.height();
    {
        // Rect, CL, RD and LE are written under one hold of the page lock, so another thread that
        // takes the lock does not meet a new Rect with old margins.
        std::lock_guard lock(target->pageLock());
        annotation_->setObject(ZELPDFArrayFromRect(r), "Rect");
        if (isCallOut_ && arrowPoints_.size() == 2) {
            const Rect t = rectFromViewBounds(ZELRectFromTwoPoints(p0, p4));
            const Point tip = convertToPagePoint(arrowPoints_[0]->center());
            const Point knee = convertToPagePoint(arrowPoints_[1]->center());
            std::array<float, 4> table{1, 7, 5, 3};
            const int rotate = int(target->pageRotate());
            if (rotate != 0) table = swapPosition(table, -rotate);
            float side;
            // Above and below are tested before right and left, so a knee off a corner attaches to
            // the top or bottom edge. On an unrotated page, with a box from 100 to 200 across and
            // 40 to 80 up, a knee at (50, 120) attaches to handle 7 in the middle of the top, not
            // to handle 1 on the left.
            if (knee.y >= t.maxY()) side = table[1];
            else if (knee.y <= t.minY()) side = table[3];
            else if (knee.x >= t.maxX()) side = table[2];
            else if (knee.x > t.minX()) side = table[1];
            else side = table[0];
            const Point attach = convertToPagePoint(textBoxPoints_[size_t(side)]->center());
            annotation_->setObject(foundation::Array::make({foundation::real(tip.x), foundation::real(tip.y),
                                                            foundation::real(knee.x), foundation::real(knee.y),
                                                            foundation::real(attach.x), foundation::real(attach.y)}),
                                   "CL");
            // The margins are the gaps between the outer rectangle and the text box. For (40, 30)
            // of 140 x 65 around (50, 50) of 100 x 40 they are 10 and 20, then 140 - 100 - 10 = 30
            // and 65 - 40 - 20 = 5.
            const float d0 = std::fabs(r.minX() - t.minX());
            const float d1 = std::fabs(r.minY() - t.minY());
            annotation_->setObject(foundation::Array::make({foundation::real(d0), foundation::real(d1),
                                                            foundation::real(std::fabs(r.width() - t.width() - d0)),
                                                            foundation::real(std::fabs(r.height() - t.height() - d1))}),
                                   "RD");
            annotation_->setObject(ZELNameObject::make("OpenArrow"), "LE");
        }
    }
    // The text view is placed from the annotation, not from the handles, so it can follow once
    // Rect and RD are written.
    if (textView_) placeTextAsDrawn();
}

// Puts the handles back where the annotation says, discarding any handle positions not yet written
// to it.
void ZELFreeTextAnnotationEditor::updateTextBoxControlPointPosition() {
    if (textBoxPoints_.size() == 8) placeTextBox(getTextBoxBoundRectOnView());
}

// Reads the first two points of CL, the tip and the knee. The third, where the line meets the box,
// is not read, since updateAnnotationData() chooses it afresh. All four numbers are checked before
// a handle moves, so a bad one leaves both handles as they were.
void ZELFreeTextAnnotationEditor::updateCalloutPosition() {
    if (!isCallOut_ || arrowPoints_.size() != 2 || !annotation_) return;
    const auto cl = foundation::cast<foundation::Array>(annotation_->objectForKey("CL"));
    if (!cl || cl->count() < 4) return;
    float n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto number = foundation::cast<foundation::Number>(cl->objectAtIndex(i));
        n[i] = number ? number->floatValue() : 0;
        if (!std::isfinite(n[i])) return;
    }
    arrowPoints_[0]->setPoint(convertFromPagePoint({n[0], n[1]}));
    arrowPoints_[1]->setPoint(convertFromPagePoint({n[2], n[3]}));
}

// Handles live in view coordinates, so each layout derives them again from the annotation, for
// instance after the zoom has changed. In state 0 this is skipped, as the handles then lead and
// the annotation follows them.
void ZELFreeTextAnnotationEditor::layoutSubviews() {
    ui::View::layoutSubviews();
    if (editorState_ == 1 && annotation_ && page()) {
        if (textBoxPoints_.empty()) createControlPoint();
        updateTextBoxControlPointPosition();
        updateCalloutPosition();
    }
    if (textView_) {
        if (const auto drawer = freeTextDrawer()) textView_->setFont(drawer->textFont());
        placeTextAsDrawn();
    }
}

void ZELFreeTextAnnotationEditor::placeTextAsDrawn() {
    if (!textView_) return;
    // The text is laid out at the drawer's size and width and shown zoomed, so that its lines
    // break where the drawer's do. The view wraps at its width less its inset on both sides,
    // the lines' start textInset in from its left. The view stands on whole points; at rest the
    // content inset holds the text where the drawer draws it.
    const float z = pdfScale();
    textView_->setTextScale(z);
    const Rect text = textViewRect();
    const Point start{text.minX() + ZELFreeTextDrawer::kTextInsetX * z, text.minY() + ZELFreeTextDrawer::kTextInsetTop * z};
    const float width = text.width() - 2 * ZELFreeTextDrawer::kTextInsetX * z;
    // Rounding the frame down leaves a fraction, which the content inset below makes up. If the
    // text start less textInset comes to 20.4, the frame begins at 20 and the left inset is 0.4.
    // The lower limit of 0 covers a box narrower than its own insets.
    const Rect frame{std::floor(start.x - ui::TextView::textInset), std::floor(text.minY()),
                     std::max(0.f, width) + 2 * ui::TextView::textInset,
                     std::ceil(text.maxY()) - std::floor(text.minY())};
    if (textView_->frame() != frame) textView_->setFrame(frame);
    const ui::EdgeInsets inset{start.y - frame.minY() - ui::TextView::textInset,
                               start.x - frame.minX() - ui::TextView::textInset, 0, 0};
    // Returning on an unchanged inset keeps the scroll position. This runs on each layout, and
    // setting the offset every time would throw away where the text had been scrolled to while
    // typing.
    if (textView_->contentInset() == inset) return;
    textView_->setContentInset(inset);
    textView_->setContentOffset({-inset.left, -inset.top});
}

// Puts the knee 10 points outside the edge that faces the tip, testing below and above before
// right and left. For a box from (100, 100) to (200, 140) and a tip at (50, 120), the left edge
// wins and the knee goes to (90, 120). The flag matters just when the tip lies inside the box: the
// knee is then 10 below the top edge if true, 10 above it if false.
void ZELFreeTextAnnotationEditor::placeKnee(bool tipRule) {
    if (arrowPoints_.size() != 2 || textBoxPoints_.size() != 8) return;
    const Point tip = arrowPoints_[0]->center();
    const Rect box = ZELRectFromTwoPoints(textBoxPoints_[0]->center(), textBoxPoints_[4]->center());
    auto at = [&](int handle, float dx, float dy) {
        const Point c = textBoxPoints_[size_t(handle)]->center();
        arrowPoints_[1]->setPoint({c.x + dx, c.y + dy});
    };
    if (tip.y >= box.maxY()) at(3, 0, 10);
    else if (tip.y <= box.minY()) at(7, 0, -10);
    else if (tip.x >= box.maxX()) at(5, 10, 0);
    else if (tip.x <= box.minX()) at(1, -10, 0);
    else at(7, 0, tipRule ? 10 : -10);
}

// In state 0 the drag draws a new box, and lifting the finger switches to state 1 and starts text
// entry. In state 1 the same gesture moves the finished box. A locked annotation or a location
// that is not finite is ignored.
void ZELFreeTextAnnotationEditor::dragging(ui::GestureRecognizerState state, Point location, Point) {
    if (isLocked_ || !annotation_ || !ZELIsFinitePoint(location)) return;
    using S = ui::GestureRecognizerState;
    if (editorState_ == 0) {
        if (state == S::Began) {
            startPoint_ = endPoint_ = location;
            updateControlPointLocation();
            updateAnnotationData();
            if (delegate_) {
                // The delegate hears of the creation before the first update, by which time the
                // annotation already has its rectangle.
                delegate_->editorDidCreateAnnotation(*this, annotation_);
                delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
            }
        } else if (state == S::Changed || state == S::Ended) {
            endPoint_ = location;
            updateControlPointLocation();
            updateAnnotationData();
            if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
            if (state == S::Ended) {
                // The base's "new" flag stays set: the box joins its page on commit.
                editorState_ = 1;
                showControlPoint();
                doEditText(EditSender::Pan, location);
            }
        }
        return;
    }
    if (state == S::Began) {
        startPoint_ = endPoint_ = location;
        beginResizeOrMoving();
    } else if (state == S::Changed) {
        // The last end becomes the new start, so each call carries one step and not the whole way.
        // Locations at x 10, 14 and 19 give steps of 4 and 5.
        startPoint_ = endPoint_;
        endPoint_ = location;
        updateControlPointLocation();
        resizeOrMovingAnnotation(false);
    } else if (state == S::Ended || state == S::Cancelled) {
        startPoint_ = endPoint_;
        endPoint_ = location;
        endResizeOrMoving();
    }
}

// Corners 0 and 4 carry the box. There is no value until all eight handles exist.
std::optional<Rect> ZELFreeTextAnnotationEditor::controlPointBox() {
    if (textBoxPoints_.size() != 8) return std::nullopt;
    return ZELRectFromTwoPoints(textBoxPoints_[0]->center(), textBoxPoints_[4]->center());
}

// The text view's height at the start of the drag is kept for comparison in controlPointEnded().
void ZELFreeTextAnnotationEditor::controlPointBegan(ZELControlPoint&) {
    beginResizeOrMoving();
    rememberedHeight_ = textView_ ? textView_->frame().height() : 0;
}

// Handles a drag of the arrow's tip or of one box handle. The tip leaves the box in place and
// takes the knee along; a box handle changes the corners p0 and p4 and has all eight handles laid
// out again, so the others follow. A point belonging to neither group is ignored.
void ZELFreeTextAnnotationEditor::controlPointMoved(ZELControlPoint& point, Point target) {
    if (isLocked_ || textBoxPoints_.size() != 8 || !ZELIsFinitePoint(target)) return;
    const Rect media = mediaBoxOnView();
    // std::clamp needs its lower limit to be no greater than its upper one. The inner maximum
    // ensures that even for a media box of negative extent.
    target.x = std::clamp(target.x, media.minX(), std::max(media.minX(), media.maxX()));
    target.y = std::clamp(target.y, media.minY(), std::max(media.minY(), media.maxY()));
    if (!arrowPoints_.empty() && &point == arrowPoints_[0].get()) {
        point.setPoint(target);
        placeKnee(true);
        resizeOrMovingAnnotation(false);
        return;
    }
    int index = -1;
    for (int i = 0; i < 8; ++i)
        if (textBoxPoints_[size_t(i)].get() == &point) index = i;
    if (index < 0) return;
    const float w = kMinWidth, h = kMinHeight;
    // Stops a dragged edge early enough for the smallest box to fit between it and the far side of
    // the page. With the page ending at 600, an edge dragged to 580 is held at 550.
    auto X = [&](float v) { return v + w > media.maxX() ? media.maxX() - w : v; };
    auto Y = [&](float v) { return v + h > media.maxY() ? media.maxY() - h : v; };
    Point p0 = textBoxPoints_[0]->center();
    Point p4 = textBoxPoints_[4]->center();
    // Handle 1 moves the left edge, 3 the bottom, 5 the right and 7 the top; the even numbers are
    // corners and move two edges. Each case writes just the coordinates of its own edges, so the
    // opposite side stays put.
    switch (index) {
    case 0: p0 = {X(target.x), Y(target.y)}; break;
    case 1: p0.x = X(target.x); break;
    case 2: p0.x = X(target.x), p4.y = Y(target.y); break;
    case 3: p4.y = target.y; break;
    case 4: p4 = target; break;
    case 5: p4.x = target.x; break;
    case 6: p0.y = Y(target.y), p4.x = X(target.x); break;
    default: p0.y = Y(target.y); break;
    }
    Rect box = ZELRectFromTwoPoints(p0, p4);
    // The minimum is added to the right and downwards. A box starting at 100 whose right edge is
    // dragged to 120 gets the width 50 and ends at 150.
    box.size.width = std::max(box.width(), w);
    box.size.height = std::max(box.height(), h);
    placeTextBox(box);
    if (isCallOut_) placeKnee(false);
    resizeOrMovingAnnotation(false);
}

void ZELFreeTextAnnotationEditor::controlPointEnded(ZELControlPoint&) {
    endResizeOrMoving();
    if (textView_ && std::fabs(textView_->frame().height() - rememberedHeight_) < 3) resized_ = true;
}

// The text is committed first, while the old page view is still in place, because the commit uses
// its page for the lock and the coordinates.
void ZELFreeTextAnnotationEditor::changePageView(ZELEditorPageView* pageView) {
    closeTextView();
    ZELAnnotationEditor::changePageView(pageView);
}

// The handles describe the old annotation, so they go before the base takes the new one. Any text
// view is dropped uncommitted, so text worth keeping has to be committed with closeTextView()
// beforehand.
void ZELFreeTextAnnotationEditor::changeAnnot(ZELPDFAnnotationPtr next) {
    clearGeometry();
    ZELAnnotationEditor::changeAnnot(std::move(next));
}

// Returns to the state before any box exists. The zero start point tells createControlPoint() that
// nothing has begun. The text view loses its delegate before it is removed, so its removal cannot
// write text into the annotation.
void ZELFreeTextAnnotationEditor::clearGeometry() {
    startPoint_ = endPoint_ = {0, 0};
    for (auto* points : {&textBoxPoints_, &arrowPoints_}) {
        for (const auto& point : *points) point->removeFromSuperview();
        points->clear();
    }
    if (textView_) {
        textView_->setTextViewDelegate(nullptr);
        textView_->removeFromSuperview();
        textView_.reset();
    }
    savedPageViewFrame_ = keyboardFrame_ = Rect::zero();
    savedContentSize_ = {0, 0};
    savedContentOffset_ = {0, 0};
    textEditorWidth_ = kMinWidth;
    textEditorHeight_ = kMinHeight;
}

// --- text ---

std::shared_ptr<ZELFreeTextDrawer> ZELFreeTextAnnotationEditor::freeTextDrawer() const {
    // Made anew on each call, so it works from the annotation's present entries; code that has
    // just changed DA or Rect should ask again and not keep an old one.
    return annotation_ ? std::make_shared<ZELFreeTextDrawer>(annotation_) : nullptr;
}

// The rectangle the drawer puts text in, as view coordinates. It is zero without an annotation or
// a page.
Rect ZELFreeTextAnnotationEditor::textViewRect() const {
    const auto drawer = freeTextDrawer();
    return drawer && page() ? convertFromPageRect(drawer->textDrawRect()) : Rect::zero();
}

std::string ZELFreeTextAnnotationEditor::defaultAppearance(const std::string& fontName, float size,
                                                           const graphics::Color& color) {
    const graphics::RGBA rgb = color.toRGB();
    char tail[128];
    std::snprintf(tail, sizeof tail, " %.0f Tf %f %f %f rg", double(size), double(rgb.red), double(rgb.green),
                  double(rgb.blue));
    return "/" + escapedName(fontName) + tail;
}

// DA holds font, size and colour together and is replaced as a whole. A caller that changes one of
// them must pass the present values of the other two or they are lost.
void ZELFreeTextAnnotationEditor::updateDAWithFont(const std::string& fontName, float size, const graphics::Color& color) {
    if (!annotation_) return;
    annotation_->setObject(foundation::str(defaultAppearance(fontName, size, color)), "DA");
}

// Just a new box sets the style for the next one; restyling an existing annotation leaves the
// defaults alone. Callouts and plain boxes have separate keys, so neither changes the other's
// style.
void ZELFreeTextAnnotationEditor::remember(const char* plainKey, const char* calloutKey, const foundation::ObjectPtr& value) {
    if (!isNew_) return;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(value, isCallOut_ ? calloutKey : plainKey);
    defaults.synchronize();
}

// Gives a new box the style last remembered for its kind. Whatever is not stored falls back to
// Helvetica, 12 points, red.
void ZELFreeTextAnnotationEditor::restoreSavedValue() {
    if (!annotation_) return;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const auto name = defaults.stringForKey(isCallOut_ ? settings::kZELCalloutLastFontName : settings::kZELFreeTextLastFontName);
    float size = defaults.floatForKey(isCallOut_ ? settings::kZELCalloutLastFontSize : settings::kZELFreeTextLastFontSize);
    // The negated test also catches NaN, for which every comparison is false. The limits of 5 and
    // 30 are those of fontSizeChanged(), so a stored 48 comes back as 30.
    if (!(size > 0) || !std::isfinite(size)) size = 12;
    size = std::clamp(size, 5.0f, 30.0f);
    const int q = int(defaults.integerForKey(isCallOut_ ? settings::kZELCalloutLastFontAlignment : settings::kZELFreeTextLastFontAlignment));
    const auto hex = defaults.stringForKey(isCallOut_ ? settings::kZELCalloutLastFontColor : settings::kZELFreeTextLastFontColor);
    const graphics::Color color = hex && !hex->value().empty() ? Util::colorFromHexValue(hex->value())
                                                                : graphics::Color::rgb(1, 0, 0);
    annotation_->setObject(foundation::integer(std::clamp(q, 0, 2)), "Q");
    updateDAWithFont(name && !name->value().empty() ? name->value() : "Helvetica", size, color);
}

// Lays out a box of 250 x 50 page units around a tap. At zoom 1 a tap at (100, 100) gives a plain
// box from (90, 87.5) to (340, 137.5), so the text begins near the finger.
void ZELFreeTextAnnotationEditor::makeBoxForTap(Point tap) {
    const float s = pdfScale();
    startPoint_ = endPoint_ = tap;
    // This first call creates the handles at the tap itself and, for a callout, fixes the arrow's
    // tip there. The later call moves box and knee but not the tip.
    updateControlPointLocation();
    float w = 250 * s;
    const float h = 50 * s;
    const float x = tap.x - 10;
    const float y = tap.y - h / 4;
    // The box is cut at the editor's right edge: with bounds 300 wide, a box from 90 to 340
    // becomes 210 wide. The next line keeps a tap close to the edge from leaving it narrower than
    // the minimum width.
    if (x + w > bounds().width()) w -= x + w - bounds().width();
    w = std::max(w, textEditorWidth_ * s);
    startPoint_ = {x, y};
    endPoint_ = {x + w, y + h};
    // A callout takes its box size from the textEditor members, so they are set before the handles
    // are laid out. Moving the end 20 points down leaves room for the knee between tip and box.
    if (isCallOut_) {
        textEditorWidth_ = w;
        textEditorHeight_ = 30 * s;
        endPoint_.y += 20;
    }
    updateControlPointLocation();
    updateAnnotationData();
    if (delegate_) delegate_->editorDidCreateAnnotation(*this, annotation_);
    editorState_ = 1;
    showControlPoint();
}

// Chooses between the rich-text editor and typing in place. Annotations with rich text and boxes
// just drawn by a pan try the rich-text editor first. A tap for a new box needs a page view before
// anything else, since zoom and coordinates depend on it.
void ZELFreeTextAnnotationEditor::doEditText(EditSender sender, Point location) {
    if (!annotation_) return;
    const auto rc = foundation::cast<foundation::String>(annotation_->objectForKey("RC"));
    if ((rc && !rc->value().empty()) || sender == EditSender::Pan) {
        // Rich text is edited by the document's rich-text editor; without one the box is
        // typed in place like any other.
        if (documentController_ && documentController_->presentRichTextEditor(*this, *this)) return;
    }
    if (isNew_ && sender == EditSender::Tap) {
        if (!pageView_ && !assignPageViewAtTouchPoint(location)) return;
        // The style is set before the box is made, because makeBoxForTap() reports the annotation
        // to the delegate.
        restoreSavedValue();
        makeBoxForTap(location);
    }
    openTextView();
}

// Starts typing in place. A text view or bar still open is discarded without a commit. Then come
// the keyboard observer, the style bar and the text view, which takes its look from the drawer so
// that text being typed resembles the text drawn on the page.
void ZELFreeTextAnnotationEditor::openTextView() {
    if (textView_) {
        textView_->setTextViewDelegate(nullptr);
        textView_->removeFromSuperview();
        textView_.reset();
    }
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_.reset();
    textAlignmentSegmented_.reset();
    sizeSegmented_.reset();
    const auto drawer = freeTextDrawer();
    if (!drawer || !page()) return;
    fontSize_ = drawer->textFont().pointSize() > 0 ? drawer->textFont().pointSize() : 12;
    // Observing has to start before the text view becomes first responder below:
    // keyboardWillShow() is what puts the style bar on screen, and it would miss the keyboard
    // otherwise.
    registerKeyboardNotification();

    toolbar_ = std::make_shared<ui::Toolbar>(Rect{0, 0, 320, kBarHeight});
    toolbar_->setBarStyle(ui::BarStyle::BlackTranslucent);
    sizeSegmented_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"-", "13", "+"});
    sizeSegmented_->setMomentary(true);
    sizeSegmented_->setFrame({0, 0, 120, 30});
    char title[16];
    std::snprintf(title, sizeof title, "%.0f", double(fontSize_));
    // The middle segment is a display of the current size; the outer two step it.
    // fontSizeChanged() rewrites this title after each step.
    sizeSegmented_->setTitle(title, 1);
    sizeSegmented_->addHandler(
        [this](ui::Control& c) { fontSizeChanged(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
        ui::ControlEventValueChanged);
    textAlignmentSegmented_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"L", "C", "R"});
    textAlignmentSegmented_->setFrame({0, 0, 120, 30});
    const char* alignments[] = {"text_align_left", "text_align_center", "text_align_right"};
    for (int i = 0; i < 3; ++i) textAlignmentSegmented_->setImage(ZELBundleImage(alignments[i]), i);
    textAlignmentSegmented_->addHandler(
        [this](ui::Control& c) { doChangeTextAlignment(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
        ui::ControlEventValueChanged);
    auto font = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Font"), ui::BarButtonItemStyle::Bordered);
    font->setHandler([this](ui::BarButtonItem& item) { displayFontPicker(&item.view()); });
    auto colour = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Color"), ui::BarButtonItemStyle::Bordered);
    colour->setHandler([this](ui::BarButtonItem& item) { openColorPicker(&item.view()); });
    toolbar_->setItems({std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace), font,
                        std::make_shared<ui::BarButtonItem>(sizeSegmented_), colour,
                        std::make_shared<ui::BarButtonItem>(textAlignmentSegmented_),
                        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace)});

    textView_ = std::make_shared<ui::TextView>();
    textView_->setBackgroundColor(graphics::Color::clear());
    textView_->setTextColor(drawer->textColor());
    textView_->setFont(drawer->textFont().withSize(fontSize_));
    textView_->setTextViewDelegate(this);
    textView_->setAlpha(drawer->CA());
    textView_->setTextAlignment(alignmentOf(drawer->quadding()));
    textView_->setText(getCurrentText());
    textAlignmentSegmented_->setSelectedSegmentIndex(std::clamp(drawer->quadding(), 0, 2));
    placeTextAsDrawn();
    // At the bottom of the subviews, so the handles stay above the text and can still be touched.
    insertSubview(textView_, 0);
    // textView_ must already be set here, as editingDrawer() checks it before leaving the text out
    // of the drawing.
    if (pageView_) {
        // The text view shows the text; the editing layer draws the box only.
        pageView_->setEditingDrawer(editingDrawer());
        pageView_->redrawEditingAnnotation();
    }
    textView_->becomeFirstResponder();
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
    textEditorWidth_ = kMinWidth;
    textEditorHeight_ = kMinHeight;
}

// Ends typing and commits the text. A text view with the focus commits through its delegate when
// it gives the focus up, so the delegate is removed afterwards; without the focus no such call
// would come, and the commit is made directly. The local copy keeps the view alive meanwhile. A
// second call finds no text view and commits nothing.
void ZELFreeTextAnnotationEditor::closeTextView() {
    closePopover(false);
    if (textView_) {
        auto view = textView_;
        if (view->isFirstResponder()) view->resignFirstResponder();
        else textViewDidEndEditing(*view);
        view->setTextViewDelegate(nullptr);
        view->removeFromSuperview();
        textView_.reset();
    }
    unregisterKeyboardNotification();
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_.reset();
}

std::string ZELFreeTextAnnotationEditor::getCurrentText() const {
    return annotation_ ? stringOf(annotation_->objectForKey("Contents")) : "";
}

// Rich text wins when there is any, stripped to what lies inside its body. Otherwise the plain
// text is escaped, so that "a<b" arrives as characters and does not open a tag.
std::string ZELFreeTextAnnotationEditor::getCurrentHTMLText() const {
    if (!annotation_) return "";
    if (const auto rc = foundation::cast<foundation::String>(annotation_->objectForKey("RC")); rc && !rc->value().empty())
        return flattenHTML(rc->value());
    // Plain text reaches the rich-text editor as text, never as markup.
    return foundation::htmlEscape(getCurrentText());
}

// Leaves the paragraphs of a rich-text value for an editor that supplies its own document around
// them. An XML declaration, a body tag and "<p>Hi</p>" inside it come out as "<p>Hi</p>".
std::string ZELFreeTextAnnotationEditor::flattenHTML(std::string_view html) {
    std::string s(html);
    // Each declaration and opening body tag up to its ">"; nothing when there is none.
    for (const char* opening : {"<?xml", "<body"}) {
        for (auto at = s.find(opening); at != std::string::npos; at = s.find(opening, at)) {
            const auto end = s.find('>', at);
            // A tag that never closes is left in place. Going on would find the same opening at
            // the same position without end.
            if (end == std::string::npos) break;
            s.erase(at, end + 1 - at);
        }
    }
    eraseAll(s, "</body>");
    return s;
}

// Writes the text to Contents and, when html is given, rebuilds RC around it; without html RC is
// left as it was. The delegate is told after the lock is released, so its work does not run inside
// it.
void ZELFreeTextAnnotationEditor::updateTextContentForAnnotation(const std::string& text,
                                                                 const std::optional<std::string>& html, bool keepEditing) {
    if (!annotation_) return;
    {
        const auto target = page();
        // Starts out holding no lock, so that an annotation without a page is still written, just
        // without locking.
        std::unique_lock<std::recursive_mutex> lock;
        if (target) lock = std::unique_lock(target->pageLock());
        annotation_->setObject(foundation::str(text), "Contents");
        if (html) {
            const std::string rc = stringOf(annotation_->objectForKey("RC"));
            // The existing body tag is kept, as it carries the default style of the rich text. The
            // built-in one serves when RC is empty or has no body tag.
            std::string body = rc.empty() ? std::string() : Util::getBodyTagHTML(rc);
            if (body.empty())
                body = "<body  xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
                       "xfa:APIVersion=\"Acrobat:10.0.0\" xfa:spec=\"2.0.2\"   style=\"font-size:12.0pt;text-align:left;"
                       "color:#000000;font-weight:normal;font-style:normal;font-family:Helvetica;font-stretch:normal\">";
            // Paragraphs keep the rich text's own paragraph tag.
            annotation_->setObject(
                foundation::str("<?xml version=\"1.0\"?>" + body + Util::withParagraphTagOf(*html, rc) + "</body>"), "RC");
        }
        annotation_->setHasChange(true);
    }
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionContent);
    if (!keepEditing) finishEditing();
}

void ZELFreeTextAnnotationEditor::finishEditing() {
    if (delegate_) delegate_->editorDidFinishEditing(*this);
}

// The commit itself. After a cancel or delete it stops before touching the annotation. Otherwise
// the box grows first, then the geometry is written, then the text. Passing true for keepEditing
// avoids a finish message to the delegate, since closeTextView() also comes here when the editor
// stays open.
void ZELFreeTextAnnotationEditor::textViewDidEndEditing(ui::TextView& view) {
    closePopover(false);
    if (isCancel_) return;
    // However it was sized, the box keeps room for all of its text.
    growBoxToText(view);
    updateAnnotationData();
    updateTextContentForAnnotation(view.text(), std::nullopt, true);
}

// While typing, the box grows with its text unless resized_ is set; the caret is kept in view in
// either case.
void ZELFreeTextAnnotationEditor::textViewDidChange(ui::TextView& view) {
    if (&view != textView_.get()) return;
    if (!resized_ && growBoxToText(view) && delegate_)
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
    keepTypedLineInView(false);
}

void ZELFreeTextAnnotationEditor::textViewDidChangeSelection(ui::TextView& view) {
    if (&view == textView_.get()) keepTypedLineInView(false);
}

// Returns true when the text was taller than its view and the annotation has grown. The top and
// the width stay, and the height becomes the content's plus 10: content of 52 in a view of 40
// gives 62. The new Rect is written first, the handles are read back from it, and the remaining
// entries are then made from the handles, so that order matters.
bool ZELFreeTextAnnotationEditor::growBoxToText(ui::TextView& view) {
    const Rect frame = view.frame();
    if (view.contentSize().height <= frame.height()) return false;
    const Rect text = textViewRect();
    const Rect grown{text.minX(), text.minY(), text.width(), view.contentSize().height + 10};
    view.setFrame({frame.minX(), frame.minY(), frame.width(), grown.height()});
    const auto drawer = freeTextDrawer();
    if (!drawer || !page()) return false;
    {
        std::lock_guard lock(page()->pageLock());
        annotation_->setObject(ZELPDFArrayFromRect(drawer->annotRectFromTextRect(convertToPageRect(grown))), "Rect");
    }
    // The handles follow the box, and the box's rectangle, arrow and margins are made from them.
    updateTextBoxControlPointPosition();
    updateAnnotationData();
    return true;
}

// The tap arrives in the editor's coordinates and is converted to the text view's own. False while
// no text is being typed.
bool ZELFreeTextAnnotationEditor::isOnTextView(Point location) const {
    return textView_ && textView_->pointInside(textView_->convertPointFromView(location, this), nullptr);
}

// Taps on the open text view are withheld from this editor's tap recognisers, so they place the
// caret and do not end the editing. Other recognisers, and those of other views, get their touches
// as usual.
bool ZELFreeTextAnnotationEditor::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer,
                                                                      const ui::Touch& touch) {
    if (recognizer.view() != this || !dynamic_cast<ui::TapGestureRecognizer*>(&recognizer)) return true;
    return !isOnTextView(touch.locationInView(this));
}

// A tap on the text view changes nothing. A tap elsewhere while a new box is open finishes that
// box and begins another; any other tap closes the text view and goes to the base. The first line
// keeps the editor alive, as the delegate calls on the way may let go of it.
void ZELFreeTextAnnotationEditor::onTap(Point location) {
    auto keep = shared_from_this();
    // Typing goes on in the box tapped.
    if (isOnTextView(location)) return;
    if (textView_ && isNew_) {
        // The box is finished; the next one starts at the tap. An empty one leaves nothing.
        const bool empty = textView_->text().empty();
        closeTextView();
        // The next box starts as a copy, so it inherits font, colour, alignment and kind.
        // Identity, text, arrow and margins belong to the finished box and are taken out.
        auto next = annotation_ ? annotation_->copyAnnotation() : nullptr;
        if (next) {
            next->setObjectID({});
            next->setIsEmpty(true);
            next->setIsNew(true);
            for (const char* key : {"Contents", "RC", "CL", "RD"}) next->removeObjectForKey(key);
            // The emptiness was read before closing, as the text view is gone by now. An empty box
            // is replaced here by hand, with its geometry dropped and the state set back to 0; a
            // filled one goes through changeAnnot().
            if (empty) {
                // Nothing joins the page, so nothing is recorded for undo.
                clearGeometry();
                shouldAddAnnotationWhenDone_ = false;
                if (pageView_) {
                    pageView_->setEditingDrawer(nullptr);
                    pageView_->redrawEditingAnnotation();
                }
                annotation_ = std::move(next);
                backupAnnotation_ = annotation_->saveAnnotation();
                isCreated_ = false;
                isNew_ = true;
                editorState_ = 0;
            } else {
                changeAnnot(std::move(next));
            }
        }
        resized_ = false;
    }
    // Reached both on the first tap and right after a finished box has been replaced: the tap
    // makes a new box where it landed.
    if (isNew_ && !isCreated_) {
        doEditText(EditSender::Tap, location);
        return;
    }
    closeTextView();
    ZELAnnotationEditor::onTap(location);
}

// --- styling ---

void ZELFreeTextAnnotationEditor::closePopover(bool animated) {
    // The member is emptied and the delegate removed before the dismissal, so nothing called
    // during it finds the old popover or resets a newer one.
    if (!popoverController_) return;
    auto popover = std::move(popoverController_);
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(animated);
}

void ZELFreeTextAnnotationEditor::popoverControllerDidDismissPopover(ui::PopoverController&) { popoverController_.reset(); }

void ZELFreeTextAnnotationEditor::popoverControllerWillRepositionPopover(ui::PopoverController&, Rect&, ui::View&) {
    // Once the panel has its new place.
    std::weak_ptr<ui::View> weak = weak_from_this();
    // A timer of zero delay fires after the current pass of the run loop, when the panel can be
    // measured. The weak pointer covers an editor that is gone by then.
    foundation::RunLoop::main().addTimer(0, 0, [weak] {
        if (auto self = std::static_pointer_cast<ZELFreeTextAnnotationEditor>(weak.lock())) self->keepTypedLineClearOfPopover();
    });
}

// The open text view comes first because it shows the font now in use, then the annotation's DA,
// then Helvetica.
std::string ZELFreeTextAnnotationEditor::currentFontName() const {
    const auto drawer = freeTextDrawer();
    return textView_ ? textView_->font().fontName() : drawer ? drawer->textFont().fontName() : "Helvetica";
}

// An open popover is closed first, so there is one at a time. The caret's line is cleared after
// presenting, because popoverShown() has nothing to measure until the panel is in a window.
void ZELFreeTextAnnotationEditor::displayFontPicker(ui::View* sender) {
    closePopover(false);
    popoverController_ = std::make_shared<ui::PopoverController>(makeFontMenu(this));
    popoverController_->setDelegate(this);
    popoverController_->setPopoverContentSize({200, 360});
    ui::View* host = documentController_ ? &documentController_->view() : this;
    const Rect from = sender ? sender->convertRectToView(sender->bounds(), host) : menuRect();
    popoverController_->presentPopoverFromRect(from, host, ui::PopoverArrowDirectionDown, true);
    keepTypedLineClearOfPopover();
}

// Changes the font in the text view and in DA while carrying the colour and size over, as DA is
// rewritten whole. An index outside the list is ignored.
void ZELFreeTextAnnotationEditor::selectFontAtIndex(int index) {
    const auto& names = fontNames();
    if (index < 0 || size_t(index) >= names.size() || !annotation_) return;
    const std::string& name = names[size_t(index)];
    const auto drawer = freeTextDrawer();
    const graphics::Color colour = textView_ ? textView_->textColor() : drawer ? drawer->textColor() : graphics::Color::black();
    if (textView_) textView_->setFont(graphics::Font(name, textView_->font().pointSize()));
    closePopover(true);
    updateDAWithFont(name, fontSize_, colour);
    remember(settings::kZELFreeTextLastFontName, settings::kZELCalloutLastFontName, foundation::str(name));
    // The qualified call goes straight to the base and skips this class's override, which would
    // copy opacity and colour from the annotation back into the text view.
    ZELAnnotationEditor::didUpdateAnnotationProperties();
}

// Segment 0 takes one point off and segment 2 adds one, within 5 to 30. Rounding makes the size
// match the title and DA, which are printed without decimals: 12.4 less one is 11.4, stored as 11.
void ZELFreeTextAnnotationEditor::fontSizeChanged(int segment) {
    closePopover(false);
    if (segment == 0) fontSize_ = std::max(5.0f, fontSize_ - 1);
    else if (segment == 2) fontSize_ = std::min(30.0f, fontSize_ + 1);
    fontSize_ = std::round(fontSize_);
    char title[16];
    std::snprintf(title, sizeof title, "%.0f", double(fontSize_));
    if (sizeSegmented_) sizeSegmented_->setTitle(title, 1);
    const auto drawer = freeTextDrawer();
    const graphics::Color colour = textView_ ? textView_->textColor() : drawer ? drawer->textColor() : graphics::Color::black();
    const std::string name = currentFontName();
    if (textView_) textView_->setFont(graphics::Font(name, fontSize_));
    updateDAWithFont(name, fontSize_, colour);
    remember(settings::kZELFreeTextLastFontSize, settings::kZELCalloutLastFontSize, foundation::real(fontSize_));
    ZELAnnotationEditor::didUpdateAnnotationProperties();
}

// The index serves unchanged as the segment number and as the Q value: 0 left, 1 centre, 2 right.
// Anything else is ignored.
void ZELFreeTextAnnotationEditor::doChangeTextAlignment(int index) {
    if (index < 0 || index > 2 || !annotation_) return;
    closePopover(false);
    if (textView_) {
        textView_->setTextAlignment(alignmentOf(index));
        textView_->setContentOffset({textView_->contentOffset().x, textView_->contentOffset().y + 1}, false);
    }
    // Compared first, since after a touch on the control the segment is already selected.
    if (textAlignmentSegmented_ && textAlignmentSegmented_->selectedSegmentIndex() != index)
        textAlignmentSegmented_->setSelectedSegmentIndex(index);
    annotation_->setObject(foundation::integer(index), "Q");
    remember(settings::kZELFreeTextLastFontAlignment, settings::kZELCalloutLastFontAlignment, foundation::integer(index));
    ZELAnnotationEditor::didUpdateAnnotationProperties();
}

// A phone has less height to spare: 70 points when it lies on its side and 150 upright. Other
// devices get 200 x 360.
graphics::Size ZELFreeTextAnnotationEditor::colorPickerSize() {
    const auto& device = ui::Device::currentDevice();
    if (device.userInterfaceIdiom() != ui::UserInterfaceIdiom::Phone) return {200, 360};
    return {200, ui::isLandscape(device.orientation()) ? 70.0f : 150.0f};
}

void ZELFreeTextAnnotationEditor::openColorPicker(ui::View* sender) {
    closePopover(false);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::str("Border-Color"), "Color_Key");
    const auto drawer = freeTextDrawer();
    if (!documentController_) return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto picker = documentController_->makeColorPicker(drawer ? std::optional(drawer->textColor()) : std::nullopt,
                                                       [weak](const graphics::Color& color) {
                                                           if (auto self = std::static_pointer_cast<ZELFreeTextAnnotationEditor>(weak.lock()))
                                                               self->colorPickerDidChangeColor(color);
                                                       });
    if (!picker) return;
    const graphics::Size size = colorPickerSize();
    picker->setContentSizeForViewInPopover(size);
    popoverController_ = std::make_shared<ui::PopoverController>(picker);
    popoverController_->setDelegate(this);
    popoverController_->setPopoverContentSize(size);
    ui::View* host = documentController_ ? &documentController_->view() : this;
    const Rect from = sender ? sender->convertRectToView(sender->bounds(), host) : menuRect();
    popoverController_->presentPopoverFromRect(from, host, ui::PopoverArrowDirectionDown, true);
    keepTypedLineClearOfPopover();
}

// The text view takes the colour at once, and DA is rewritten with the font and size now in use so
// that neither is lost.
void ZELFreeTextAnnotationEditor::colorPickerDidChangeColor(const graphics::Color& color) {
    if (textView_) textView_->setTextColor(color);
    updateDAWithFont(currentFontName(), fontSize_, color);
    ZELAnnotationEditor::didUpdateAnnotationProperties();
    remember(settings::kZELFreeTextLastFontColor, settings::kZELCalloutLastFontColor, foundation::str(Util::hexValueFromColor(color)));
}

// Brings an open text view in line when opacity or colour was changed in the annotation itself,
// then lets the base carry on.
void ZELFreeTextAnnotationEditor::didUpdateAnnotationProperties() {
    if (textView_) {
        if (const auto drawer = freeTextDrawer()) {
            textView_->setAlpha(drawer->CA());
            textView_->setTextColor(drawer->textColor());
        }
    }
    ZELAnnotationEditor::didUpdateAnnotationProperties();
}

// --- keyboard and scrolling ---

// Room kept between the line being typed and the edge it was scrolled away from.
constexpr float kScrollMargin = 10;

// The flag makes repeated calls harmless: openTextView() can run several times, and a second
// registration would have each keyboard event handled twice. The handlers capture a bare this, so
// every path that ends the editor must unregister.
void ZELFreeTextAnnotationEditor::registerKeyboardNotification() {
    if (observingKeyboard_) return;
    observingKeyboard_ = true;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, ui::KeyboardWillShowNotification, nullptr,
                       [this](const foundation::Notification& n) { keyboardWillShow(n); });
    center.addObserver(this, ui::KeyboardWillHideNotification, nullptr,
                       [this](const foundation::Notification& n) { keyboardWillHide(n); });
}

void ZELFreeTextAnnotationEditor::unregisterKeyboardNotification() {
    if (!observingKeyboard_) return;
    observingKeyboard_ = false;
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// The view that scrolls: the document's canvas when it is a scroll view, otherwise the page view
// if that is one. Null means there is nothing to scroll, and callers test for it.
ui::ScrollView* ZELFreeTextAnnotationEditor::scroller() const {
    if (documentController_)
        if (auto* canvas = dynamic_cast<ui::ScrollView*>(documentController_->canvas())) return canvas;
    return pageView_ ? dynamic_cast<ui::ScrollView*>(&pageView_->pageView()) : nullptr;
}

// Puts the style bar on top of the keyboard and scrolls the typed line clear of both. The page is
// given extra height before any scrolling, since without it a line near the page's end could not
// be brought up far enough.
void ZELFreeTextAnnotationEditor::keyboardWillShow(const foundation::Notification& notification) {
    if (!pageView_ || !documentController_) return;
    ui::View& host = documentController_->view();
    const Rect screenFrame = ui::Keyboard::rectFromUserInfo(notification.userInfo().get(), ui::KeyboardFrameEndUserInfoKey);
    keyboardFrame_ = host.convertRectFromView(screenFrame, nullptr);
    if (toolbar_) {
        // The bar starts below the keyboard and slides up with it. For a keyboard from 500 to 800
        // it goes from 800 to 456, which is 44 above the keyboard's top.
        toolbar_->setFrame({0, keyboardFrame_.maxY(), keyboardFrame_.width(), kBarHeight});
        host.addSubview(toolbar_);
    }
    savedPageViewFrame_ = pageView_->pageView().frame();
    correctScrollViewContentSize();
    const double duration = ui::Keyboard::durationFromUserInfo(notification.userInfo().get());
    std::weak_ptr<ui::View> weak = shared_from_this();
    const Rect barFrame{0, keyboardFrame_.minY() - kBarHeight, keyboardFrame_.width(), kBarHeight};
    ui::View::animate(duration, [this, weak, barFrame] {
        // The weak pointer is tested before this is used, as the block could run after the editor
        // has gone.
        if (!weak.expired() && toolbar_) toolbar_->setFrame(barFrame);
    });
    // The text view takes its place for the page's zoom in the editor's lay-out, which a resize
    // or turn asks for before the keyboard comes back.
    layoutIfNeeded();
    keepTypedLineInView(true);
}

// Remembers the content size and offset, then adds height for the keyboard, the bar and a margin.
// Content 1000 high with a 300-point keyboard becomes 1000 + 300 + 44 + 10 = 1354.
void ZELFreeTextAnnotationEditor::correctScrollViewContentSize() {
    ui::ScrollView* scroll = scroller();
    if (!scroll) return;
    savedContentSize_ = scroll->contentSize();
    savedContentOffset_ = scroll->contentOffset();
    scroll->setContentSize(
        {savedContentSize_.width, savedContentSize_.height + keyboardFrame_.height() + kBarHeight + kScrollMargin});
}

// A zero keyboard frame means the keyboard is down, and then nothing scrolls. The caret gives the
// height to keep in view and the box its width, which is later compared with the width of an open
// popover.
void ZELFreeTextAnnotationEditor::keepTypedLineInView(bool animated) {
    if (!textView_ || !documentController_ || keyboardFrame_ == Rect::zero()) return;
    // The caret's line across the box.
    ui::View& host = documentController_->view();
    const Rect caret = textView_->convertRectToView(textView_->caretRect(), &host);
    const Rect box = textView_->convertRectToView(textView_->bounds(), &host);
    scrollPageViewToVisibleRect({box.minX(), caret.minY(), box.width(), caret.height()}, animated);
}

// The panel's rectangle in the document view's coordinates, the same as keyboardFrame_, so the two
// can be compared. No value while the popover is not visible or its panel is not in a window.
std::optional<Rect> ZELFreeTextAnnotationEditor::popoverShown() const {
    if (!popoverController_ || !popoverController_->isPopoverVisible() || !documentController_) return std::nullopt;
    ui::View* panel = popoverController_->panel();
    if (!panel || !panel->window()) return std::nullopt;
    return panel->convertRectToView(panel->bounds(), &documentController_->view());
}

void ZELFreeTextAnnotationEditor::keepTypedLineClearOfPopover() {
    ui::ScrollView* scroll = scroller();
    const std::optional<Rect> cover = popoverShown();
    if (!scroll || !cover || !textView_ || keyboardFrame_ == Rect::zero()) return;
    // The page may scroll up until its bottom is above the panel, as it may above the keyboard.
    const Rect shown = scroll->convertRectToView(scroll->bounds(), &documentController_->view());
    // Room is reckoned from the saved height, so repeated calls do not add up. With the page view
    // ending at 800 and the panel starting at 400 the room is 410, and content once 1000 high gets
    // at least 1410. The height is raised here but not lowered.
    const float room = shown.maxY() - cover->minY() + kScrollMargin;
    if (scroll->contentSize().height < savedContentSize_.height + room)
        scroll->setContentSize({scroll->contentSize().width, savedContentSize_.height + room});
    keepTypedLineInView(true);
}

// Scrolls by the least distance that shows the rectangle, given in the document view's
// coordinates, and does nothing when it is already in view.
void ZELFreeTextAnnotationEditor::scrollPageViewToVisibleRect(Rect rect, bool animated) {
    ui::ScrollView* scroll = scroller();
    if (!scroll || !documentController_) return;
    // Between the top of the page view and the style bar above the keyboard.
    const Rect shown = scroll->convertRectToView(scroll->bounds(), &documentController_->view());
    float bottom = std::min(shown.maxY(), keyboardFrame_.minY() - kBarHeight);
    // A popover counts as a lower limit when it overlaps the rectangle sideways; one standing
    // beside the line hides nothing of it.
    if (const std::optional<Rect> cover = popoverShown(); cover && cover->minX() < rect.maxX() && rect.minX() < cover->maxX())
        bottom = std::min(bottom, cover->minY());
    const float top = shown.minY();
    float dy = 0;
    // With the limit at 456, a line from 470 to 490 scrolls by 490 - 456 + 10 = 44. The second
    // test comes last and so wins: if that scroll, or none, leaves the line above the top, its
    // upper edge is placed 10 below the top instead.
    if (rect.maxY() > bottom) dy = rect.maxY() - bottom + kScrollMargin;
    if (rect.minY() - dy < top) dy = rect.minY() - top - kScrollMargin;
    if (dy == 0) return;
    Point offset{scroll->contentOffset().x, scroll->contentOffset().y + dy};
    // The canvas corrects the offset to what it allows; other scroll views are given it as
    // reckoned.
    if (auto* canvas = dynamic_cast<ZELScrollView*>(scroll)) offset = canvas->validateContentOffset(offset);
    scroll->setContentOffset(offset, animated);
}

// Undoes what keyboardWillShow() did to the content size. A page view that scrolls itself takes
// the size of its image again; the canvas gets the saved size back, where a width of 0 means none
// was saved.
void ZELFreeTextAnnotationEditor::keyboardWillHide(const foundation::Notification& notification) {
    if (!pageView_) return;
    if (ui::ScrollView* scroll = scroller()) {
        if (scroll == &pageView_->pageView()) scroll->setContentSize(pageView_->imageView().frame().size);
        else if (savedContentSize_.width > 0) scroll->setContentSize(savedContentSize_);
        // What was scrolled into the room given for the keyboard comes back within the content.
        if (auto* zel = dynamic_cast<ZELScrollView*>(scroll)) zel->invalidateContentOffsetAnimate(true);
    }
    if (toolbar_) {
        const double duration = ui::Keyboard::durationFromUserInfo(notification.userInfo().get());
        const Rect barFrame{0, keyboardFrame_.maxY(), keyboardFrame_.width(), kBarHeight};
        // The block shares ownership of the bar, because closeTextView() drops toolbar_ while the
        // animation may still be running.
        auto bar = toolbar_;
        ui::View::animate(duration, [bar, barFrame] { bar->setFrame(barFrame); });
    }
    // Marks the keyboard as down for the scrolling methods. It has to come after the bar's frame
    // is worked out from the old value.
    keyboardFrame_ = Rect::zero();
}

// --- ending ---

std::shared_ptr<ZELAnnotationDrawer> ZELFreeTextAnnotationEditor::editingDrawer() {
    // While the text view is open it shows the text itself, so the drawer is told to leave the
    // text out; drawn by both, it would appear twice.
    auto drawer = ZELAnnotationEditor::editingDrawer();
    if (auto text = std::dynamic_pointer_cast<ZELFreeTextDrawer>(drawer); text && textView_)
        text->setSkipDrawTextContents(true);
    return drawer;
}

// Whether text was being typed is noted before closeTextView(), which drops the text view. The
// emptiness is tested after it, because closing is what writes the typed text to Contents. A new
// box with neither text nor rich text is marked empty before the base finishes.
void ZELFreeTextAnnotationEditor::editorDidFinishEditing(ZELAnnotationEditor& editor) {
    auto keep = shared_from_this();
    const bool typing = textView_ != nullptr;
    closeTextView();
    // A new box left without text leaves nothing, as a tap outside it does.
    if (typing && isNew_ && annotation_ && getCurrentText().empty() && !annotation_->objectForKey("RC"))
        annotation_->setIsEmpty(true);
    ZELAnnotationEditor::editorDidFinishEditing(editor);
}

// The flag is set before closing, so that textViewDidEndEditing() returns early and the typed text
// is not written into an annotation about to be deleted.
void ZELFreeTextAnnotationEditor::editorDidDeleteAnnotation(ZELAnnotationEditor& editor) {
    auto keep = shared_from_this();
    isCancel_ = true;
    closeTextView();
    ZELAnnotationEditor::editorDidDeleteAnnotation(editor);
}

// The same order as for deletion: with the flag set first, closing the text view discards the
// typing, and the base then handles the cancel.
void ZELFreeTextAnnotationEditor::editorDidCancel(ZELAnnotationEditor& editor) {
    auto keep = shared_from_this();
    isCancel_ = true;
    closeTextView();
    ZELAnnotationEditor::editorDidCancel(editor);
}

// Commits open text while the editor is still in its superview and can convert coordinates, then
// leaves.
void ZELFreeTextAnnotationEditor::removeFromSuperview() {
    closeTextView();
    ZELAnnotationEditor::removeFromSuperview();
}
