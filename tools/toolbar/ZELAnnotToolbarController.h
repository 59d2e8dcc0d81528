#pragma once
// The panel hanging from the top right of the document screen while an annotation is made or
// edited: a title, the controls that fit the annotation's kind and the editor's state (style
// picker, ink mode, sound, text, link, delete, comment, undo and redo) and Done. Every action
// goes to the editor; style choices go through the tool's style memory. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "tools/appearance/ZELAppearancePickerViewController.h"

class ZELAnnotationEditor;
class ZELPDFAnnotation;
namespace ui {
class Button;
class Label;
class ScrollView;
}  // namespace ui

enum ZELAnnotToolbarTag : int {
    ZELAnnotToolbarTagInkSegment = 11,
    ZELAnnotToolbarTagUndo = 15,
    ZELAnnotToolbarTagRedo = 16,
    ZELAnnotToolbarTagDelete = 17,
    ZELAnnotToolbarTagComment = 18,
    ZELAnnotToolbarTagSound = 20,
    ZELAnnotToolbarTagEditText = 27,
    ZELAnnotToolbarTagEditLink = 28,
    ZELAnnotToolbarTagDone = 5784,
};

class ZELAnnotToolbarControllerDelegate {
public:
    virtual ~ZELAnnotToolbarControllerDelegate() = default;
    // On the phone: shows the controller (the appearance picker's screen) modally.
    virtual void annotToolbarControllerPresentViewController(std::shared_ptr<ui::ViewController> controller) = 0;
};

class ZELAnnotToolbarController : public ui::ViewController,
                                  public ZELEditorToolbar,
                                  private ZELAppearancePickerViewControllerDelegate,
                                  public ui::PopoverControllerDelegate,
                                  public ui::ActionSheetDelegate {
public:
    ZELAnnotToolbarController(ZELAnnotationEditor& editor, float topPadding);
    ~ZELAnnotToolbarController() override;

    ZELAnnotationEditor& annotEditor() const { return editor_; }
    void setDelegate(ZELAnnotToolbarControllerDelegate* delegate) { delegate_ = delegate; }
    std::shared_ptr<ZELPDFAnnotation> editingAnnotation() const;
    bool needAskCreateNewWhenChangeStyle() const { return needAsk_; }
    float topPadding() const { return topPadding_; }
    bool isCollapsed() const { return collapsed_; }
    ui::PopoverController* popoverController() const { return popover_.get(); }
    ZELAppearancePickerViewController* appearancePicker() const { return picker_.get(); }
    const std::string& title() const;
    // What the toolbar holds, left to right: the title first, Done last.
    const std::vector<std::shared_ptr<ui::View>>& controls() const { return controls_; }
    ui::Button* appearanceButton() const { return appearance_.get(); }
    ui::View* findToolbarButtonWithTag(int tag);

    // --- ZELEditorToolbar ---
    void updatePlayTime(double seconds) override;
    void showToolbarInView(ui::View& view) override;
    void hideToolbarInView(ui::View& view) override;
    void setTopPadding(float padding) override { topPadding_ = padding; }
    void layoutToolbar() override;
    void setNeedAskCreateNewWhenChangeStyle(bool ask) override { needAsk_ = ask; }
    void setUndoButtonEnabled(bool enabled) override;
    void setRedoButtonEnabled(bool enabled) override;
    ui::Control* stepButton(bool redo) override;

    void collapseToolbar() { slide(true); }
    void uncollapseToolbar() { slide(false); }
    // 0: the ink mode is fixed; 1 to 3: delete and comment become undo and redo; 4: back.
    void updateToolbarLayoutWithEditMode(int mode) override;

    // --- actions (what each control does) ---
    void doTapDone();
    void doDelete();
    void doComment();
    void doEdit();
    void doEditLink();
    void doTapUndo();
    void doTapRedo();
    void doPlay();
    void doRealisticInk(int segment);
    void showToolbarPicker();

    void loadView() override;
    // A turn dismisses the open popover.
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

    // --- ZELAppearancePickerViewControllerDelegate ---
    void appearancePickerDidSelectColor(const graphics::Color& color, int kind) override;
    void appearancePickerDidSelectArrowStyle(int index) override;
    void appearancePickerDidSelectLineStyle(int index) override;
    void appearancePickerDidSelectLineWidth(float width) override;
    void appearancePickerDidSelectOpacity(float percentage) override;
    void appearancePickerDidLockAnnotation(bool locked) override;

    // The popover is let go of later, never inside its own call.
    void popoverControllerDidDismissPopover(ui::PopoverController&) override { retired_ = std::move(popover_); }
    // Index 0, "Delete", deletes through the editor; "Cancel" changes nothing.
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    void buildControls();
    void perform(int tag);
    std::shared_ptr<ui::Button> addButton(const std::string& image, int tag, void (ZELAnnotToolbarController::*action)());
    void dismissPopover();
    template <class Apply>
    void applyStyle(Apply apply);
    void slide(bool collapse);
    int rememberedInkMode() const;
    float panelHeight() const;

    ZELAnnotationEditor& editor_;
    ZELAnnotToolbarControllerDelegate* delegate_ = nullptr;
    float topPadding_ = 0;
    bool needAsk_ = false;
    bool collapsed_ = false;
    bool inkHighlighter_ = false;
    bool built_ = false;
    float width_ = 5;
    std::vector<std::shared_ptr<ui::View>> controls_;
    std::shared_ptr<ui::Label> titleLabel_, playTime_;
    std::shared_ptr<ui::Button> appearance_, sound_;
    std::shared_ptr<ui::PopoverController> popover_, retired_;
    std::shared_ptr<ZELAppearancePickerViewController> picker_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<ui::ScrollView> scroller_;  // the phone's row of controls when it is long
    foundation::NotificationToken finishPlay_;
};
