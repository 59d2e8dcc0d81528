/*
 * Opens a ZELTextEditorController on a note and closes it again, holding it and its popover until
 * dismiss() or the destructor. Editor, delegate and keyboard flag are set before anything is
 * shown, since the controller reads the text from its editor while making its view.
 */
#include "tools/notetext/ZELNoteTextEditorPresenter.h"

#include <utility>

#include "editing/ZELAnnotationEditor.h"
#include "platform/ui/Device.h"
#include "platform/ui/ViewController.h"
#include "tools/notetext/ZELTextEditorController.h"

ZELNoteTextEditorPresenter::~ZELNoteTextEditorPresenter() {
    // The screen goes with its presenter: nobody is told.
    if (controller_) {
        // Both pointers go before the popover closes, because the closing can make the controller
        // run done().
        controller_->setDelegate(nullptr);
        controller_->setEditor(nullptr);
    }
    if (popover_) popover_->dismissPopoverAnimated(false);
}

void ZELNoteTextEditorPresenter::present(ZELAnnotationEditor& editor, ZELNoteTextEditorDelegate& note,
                                         graphics::Rect anchor, bool showKeyboard, ui::ViewController& presenting) {
    dismiss();
    controller_ = std::make_shared<ZELTextEditorController>(0);
    controller_->setEditor(&note, editor.weak_from_this());
    controller_->setDelegate(&note);
    controller_->setShowKeyboardWhenVisible(showKeyboard);
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
        controller_->view();  // the popover takes its size from the made view
        popover_ = std::make_shared<ui::PopoverController>(controller_);
        popover_->presentPopoverFromRect(anchor, &editor, ui::PopoverArrowDirectionAny, true);
        return;
    }
    presenting.presentViewController(controller_, true);
}

void ZELNoteTextEditorPresenter::dismiss() {
    // The members are emptied before anything closes, so a delegate that calls dismiss() again
    // during the closing finds nothing to do.
    auto controller = std::move(controller_);
    auto popover = std::move(popover_);
    if (popover) {
        popover->dismissPopoverAnimated(true);
        return;
    }
    if (controller && controller->presentingViewController()) controller->dismissViewControllerAnimated(true);
}
