#pragma once
// The editor of FreeText annotations: plain text boxes and callouts (a box with a leader line
// from an arrow tip through a knee). A drag or a tap makes the box; eight handles resize it,
// the tip handle moves the arrow and the knee follows. Text is typed in place in a text view
// over the box with a styling bar above the keyboard (font, size, colour, alignment); the
// settings of new boxes are remembered per kind. Writes "Rect", "CL", "RD", "LE", "DA", "Q",
// "Contents" and "RC". Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELControlPoint.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextView.h"
#include "viewer/bars/ZELToolbarViews.h"

class ZELFreeTextDrawer;
namespace ui {
class SegmentedControl;
class Toolbar;
}  // namespace ui

class ZELFreeTextAnnotationEditor : public ZELAnnotationEditor,
                                    public ZELControlPointDelegate,
                                    public ui::TextViewDelegate,
                                    public ui::PopoverControllerDelegate,
                                    public ZELMenuControllerDelegate,
                                    public ZELRichTextEditorClient {
public:
    // What opened the text: a tap on a new box, the drag that made it, or the edit-text button.
    enum class EditSender { Tap, Pan, Button };

    ZELFreeTextAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                                bool isNew);
    ~ZELFreeTextAnnotationEditor() override;

    bool isCallOut() const { return isCallOut_; }
    float borderPadding() const override { return 0; }

    // --- geometry ---
    graphics::Rect getTextBoxBoundRectOnView() const;
    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    void updateAnnotationData() override;
    void updateTextBoxControlPointPosition();
    void updateCalloutPosition();
    // `values` (four entries) turned left by (angle / 90) mod 4 places.
    static std::array<float, 4> swapPosition(const std::array<float, 4>& values, int angle);
    void layoutSubviews() override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void changePageView(ZELEditorPageView* pageView) override;

    // Handles: text box 0 to 7, arrow 0 (tip) and 1 (knee); null when not made.
    ZELControlPoint* textBoxControlPoint(int index) const;
    ZELControlPoint* arrowControlPoint(int index) const;
    bool isResized() const { return resized_; }

    // --- ZELControlPointDelegate ---
    ui::View& controlPointSpace() override { return *this; }
    void controlPointBegan(ZELControlPoint& point) override;
    void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) override;
    void controlPointEnded(ZELControlPoint& point) override;
    // The text box the eight handles stand around.
    std::optional<graphics::Rect> controlPointBox() override;

    // --- text ---
    void doEditText() override { doEditText(EditSender::Button, {}); }
    void doEditText(EditSender sender, graphics::Point location);
    void restoreSavedValue();
    void updateDAWithFont(const std::string& fontName, float size, const graphics::Color& color);
    void updateTextContentForAnnotation(const std::string& text, const std::optional<std::string>& html,
                                        bool keepEditing);
    void updateTextContentForAnnotation(const std::string& text, const std::optional<std::string>& html) override {
        updateTextContentForAnnotation(text, html, false);
    }
    void finishEditing() override;
    std::string getCurrentText() const;
    std::string getCurrentHTMLText() const override;
    // The inner HTML of an "RC": XML declarations, opening body tags and "</body>" removed.
    static std::string flattenHTML(std::string_view html);
    // "DA" text for a font, a size in page points (written whole) and a colour (written as RGB).
    static std::string defaultAppearance(const std::string& fontName, float size, const graphics::Color& color);
    // The font names of the font menu, in order.
    static const std::vector<std::string>& fontNames();
    // The font menu of both text editors: one row per name, shown in its own face, sized for the
    // whole list rather than the menu's usual 150 x 150.
    static std::shared_ptr<ZELMenuViewController> makeFontMenu(ZELMenuControllerDelegate* delegate);
    void onTap(graphics::Point location) override;
    // A tap on the open text view is the text view's (it moves the caret), not the editor's.
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;

    // --- styling ---
    void displayFontPicker(ui::View* sender);
    // The font list or colour picker, closed.
    void dismissPopovers() override { closePopover(false); }
    void selectFontAtIndex(int index);
    // Segment 0 lowers the size by one, 2 raises it, within 5 ... 30.
    void fontSizeChanged(int segment);
    void doChangeTextAlignment(int index);
    void openColorPicker(ui::View* sender);
    // The colour picker's size: smaller on a phone, smallest in landscape.
    static graphics::Size colorPickerSize();
    // A colour chosen in the picker: the text takes it and, for a new box, it is remembered.
    void colorPickerDidChangeColor(const graphics::Color& color);
    // After the property toolbar changed opacity or colours: the text view follows the drawer.
    void didUpdateAnnotationProperties() override;
    float fontSize() const { return fontSize_; }
    ui::TextView* textView() const { return textView_.get(); }
    ui::Toolbar* stylingBar() const { return toolbar_.get(); }
    ui::SegmentedControl* sizeControl() const { return sizeSegmented_.get(); }
    ui::SegmentedControl* alignmentControl() const { return textAlignmentSegmented_.get(); }
    ui::PopoverController* popoverController() const { return popoverController_.get(); }

    // --- ui::TextViewDelegate ---
    bool textViewShouldBeginEditing(ui::TextView&) override { return true; }
    void textViewDidEndEditing(ui::TextView& view) override;
    void textViewDidChange(ui::TextView& view) override;
    void textViewDidChangeSelection(ui::TextView& view) override;
    // --- ui::PopoverControllerDelegate ---
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return true; }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override;
    void popoverControllerWillRepositionPopover(ui::PopoverController&, graphics::Rect&, ui::View&) override;
    // --- ZELMenuControllerDelegate (the font menu) ---
    void menuControllerDidSelectMenuAtIndex(ZELMenuViewController&, int row) override { selectFontAtIndex(row); }

    // --- keyboard and scrolling ---
    void keyboardWillShow(const foundation::Notification& notification);
    void keyboardWillHide(const foundation::Notification& notification);
    // Scrolls the page view so `rect` (document screen points) lies between its top and the
    // style bar above the keyboard, and above the font or colour popover when that is beside it.
    void scrollPageViewToVisibleRect(graphics::Rect rect, bool animated);
    graphics::Rect keyboardFrame() const { return keyboardFrame_; }

    // --- ending ---
    std::shared_ptr<ZELAnnotationDrawer> editingDrawer() override;
    void editorDidFinishEditing(ZELAnnotationEditor& editor) override;
    void editorDidDeleteAnnotation(ZELAnnotationEditor& editor) override;
    void editorDidCancel(ZELAnnotationEditor& editor) override;
    void removeFromSuperview() override;

protected:
    void changeAnnot(ZELPDFAnnotationPtr next) override;

private:
    std::shared_ptr<ZELFreeTextDrawer> freeTextDrawer() const;
    std::vector<std::shared_ptr<ZELControlPoint>> createTextBoxControlPointsFromBoundRect(graphics::Rect rect);
    void placeTextBox(graphics::Rect rect);
    // When the text view's text is taller than the view: the view, the box and its handles grow
    // to hold it (10 points to spare). Answers whether they grew.
    bool growBoxToText(ui::TextView& view);
    // Handles, points and the text view of the finished box dropped; sizes back to the minimum.
    void clearGeometry();
    void placeKnee(bool tipRule);
    void makeBoxForTap(graphics::Point tap);
    graphics::Rect mediaBoxOnView() const;
    // The rectangle the drawer lays the text out in, in editor points.
    graphics::Rect textViewRect() const;
    // The text view over the box, its text where the drawer draws it (ZELFreeTextDrawer::kTextInsetX,
    // kTextInsetTop) and wrapped at the drawer's width, at any zoom.
    void placeTextAsDrawn();
    // Whether `location` (editor points) lies on the open text view.
    bool isOnTextView(graphics::Point location) const;
    void openTextView();
    // Resigns (storing the text unless cancelled), removes and drops the text view and its bar.
    void closeTextView();
    void registerKeyboardNotification();
    void unregisterKeyboardNotification();
    ui::ScrollView* scroller() const;
    void correctScrollViewContentSize();
    // The line with the caret scrolled into view above the style bar and clear of the popover,
    // while the keyboard is up.
    void keepTypedLineInView(bool animated);
    // The font or colour popover's panel in document screen points, while it is up.
    std::optional<graphics::Rect> popoverShown() const;
    // Room below the page for the line to go above the popover just shown or placed again.
    void keepTypedLineClearOfPopover();
    void closePopover(bool animated);
    void remember(const char* plainKey, const char* calloutKey, const foundation::ObjectPtr& value);
    std::string currentFontName() const;

    bool isCallOut_ = false;
    float textEditorWidth_ = 50;
    float textEditorHeight_ = 20;
    graphics::Point startPoint_{0, 0};
    graphics::Point endPoint_{0, 0};
    std::vector<std::shared_ptr<ZELControlPoint>> textBoxPoints_;
    std::vector<std::shared_ptr<ZELControlPoint>> arrowPoints_;
    bool resized_ = false;
    float rememberedHeight_ = 0;

    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::SegmentedControl> sizeSegmented_;
    std::shared_ptr<ui::SegmentedControl> textAlignmentSegmented_;
    std::shared_ptr<ui::PopoverController> popoverController_;
    float fontSize_ = 12;
    bool isCancel_ = false;
    bool observingKeyboard_ = false;
    graphics::Rect keyboardFrame_ = graphics::Rect::zero();
    graphics::Rect savedPageViewFrame_ = graphics::Rect::zero();
    graphics::Size savedContentSize_{0, 0};
    graphics::Point savedContentOffset_{0, 0};
};
