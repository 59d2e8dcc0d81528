#pragma once
// The rich-text editor: a full screen over the editable rich-text view, started from the
// client's HTML. The navigation bar carries the commands (Cancel, A+, A-, Color, Font, Photo,
// undo and redo on the left; B, I, U and Done on the right), run as the view's editing scripts;
// on the phone layout B, I, U, Done and Cancel sit on a bar of their own across the top of the
// screen, above the text. A 0.1 s poll keeps the bars in step with the selection. The text
// scrolls, and the keyboard's notifications keep the caret above the keyboard. Done hands the
// client the plain text and the HTML with font elements rewritten into spans (sizes 1 to 7 as
// the CSS keywords x-small to xxx-large, which read back as the same sizes), or, when nothing
// was edited, ends like Cancel; Cancel leaves the text as it was. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/richtextview/ZELRichTextWebView.h"
#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"
#include "viewer/bars/ZELToolbarViews.h"

namespace ui {
class BarButtonItem;
class Toolbar;
}

class RichTextEditorViewController : public ui::ViewController,
                                     public ui::PopoverControllerDelegate,
                                     public ZELColorPickerDelegate,
                                     public ZELMenuControllerDelegate,
                                     public ui::ImagePickerControllerDelegate {
public:
    RichTextEditorViewController();
    ~RichTextEditorViewController() override;

    ZELRichTextEditorClient* editor() const { return editor_; }
    void setEditor(ZELRichTextEditorClient* editor) { editor_ = editor; }
    richtext::ZELRichTextWebView* webView() const { return webView_.get(); }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Reads the states at the selection and rebuilds the bars where they changed (always when forced).
    void checkSelection(bool force);

    void bold();
    void italic();
    void underline();
    void fontSizeUp();
    void fontSizeDown();
    void undo();
    void redo();
    void displayFontColorPicker(ui::BarButtonItem* item);
    void displayFontPicker(ui::BarButtonItem* item);
    void insertPhoto(ui::BarButtonItem* item);
    void done();
    void doCancel();
    // A picked photo is turned upright, scaled to at most `maxSize` (by default 512 on the pad
    // layout, 300 on the phone), and inserted as JPEG.
    void insertPicture(const graphics::ImagePtr& image, std::optional<float> maxSize = std::nullopt);
    // The keyboard covers the text's bottom by its overlap; the caret stays in sight.
    void keyboardWillShow(const foundation::Notification& notification);
    void keyboardWillHide(const foundation::Notification& notification);

    // Font elements rewritten into spans; "</font>" becomes "</span>" (letter case ignored).
    static std::string processHTMLContent(std::string_view html);
    // One <font ...> start tag as <span style="...">: face, color, size, style in that order.
    static std::string fontTagToSpan(std::string_view tag);
    // "rgb(r, g, b)" or "rgba(r, g, b, a)" as a colour; none for anything else or a transparent one.
    static std::optional<graphics::Color> colorFromRGBValue(std::string_view value);

    // --- callbacks ---
    void colorPickerDidChangeColor(ZELColorPickerViewController& picker, const graphics::Color& color) override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return true; }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { popoverController_.reset(); }
    void imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) override;
    // A font chosen in the font menu: the selection takes it and the menu closes.
    void menuControllerDidSelectMenuAtIndex(ZELMenuViewController& menu, int row) override;

    ui::PopoverController* popoverController() const { return popoverController_.get(); }
    // The bar items as last built: left, then right (Done, U, I, B).
    const std::vector<std::shared_ptr<ui::BarButtonItem>>& leftItems() const { return leftItems_; }
    const std::vector<std::shared_ptr<ui::BarButtonItem>>& rightItems() const { return rightItems_; }
    // The phone layout's top bar (Done, U, I, B, space, Cancel); null on the pad layout.
    ui::Toolbar* formattingBar() const { return formattingBar_.get(); }
    ui::ImagePickerController* imagePicker() const { return imagePicker_.get(); }

private:
    static bool isPad();
    std::string run(std::string_view script);
    void startTimer();
    void stopTimer();
    void closePopover(bool animated);
    void present(std::shared_ptr<ui::ViewController> content, ui::BarButtonItem* item);

    ZELRichTextEditorClient* editor_ = nullptr;
    std::shared_ptr<richtext::ZELRichTextWebView> webView_;
    std::shared_ptr<foundation::Timer> timer_;
    bool currentBoldStatus_ = false, currentItalicStatus_ = false, currentUnderlineStatus_ = false;
    int currentFontSize_ = 0;
    std::string currentForeColor_, currentFontName_;
    bool currentUndoStatus_ = false, currentRedoStatus_ = false;
    std::shared_ptr<ui::PopoverController> popoverController_;
    std::shared_ptr<ui::ImagePickerController> imagePicker_;
    std::vector<std::shared_ptr<ui::BarButtonItem>> leftItems_, rightItems_;
    std::shared_ptr<ui::Toolbar> formattingBar_;
    foundation::NotificationToken keyboardWillShow_, keyboardWillHide_;
};
