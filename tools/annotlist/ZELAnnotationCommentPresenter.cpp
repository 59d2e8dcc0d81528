/*
 * Puts the comment controller on screen for one editor and passes its delegate calls back to that
 * editor. present() first closes whatever is shown, then sets either popover_ or navigation_, and
 * dismiss() closes whichever is set. The editor is held weakly, so calls that arrive after it is
 * gone do nothing.
 */
#include "tools/annotlist/ZELAnnotationCommentPresenter.h"

#include "editing/ZELAnnotationEditor.h"
#include "platform/ui/Device.h"

ZELAnnotationCommentPresenter::~ZELAnnotationCommentPresenter() {
    // The thread goes with its presenter: nobody is told.
    if (controller_) controller_->setDelegate(nullptr);
    if (popover_) popover_->dismissPopoverAnimated(false);
}

void ZELAnnotationCommentPresenter::present(ZELAnnotationEditor& editor, graphics::Rect rect, ui::ViewController& presenting) {
    dismiss(false);
    editor_ = editor.weak_from_this();
    controller_ = std::make_shared<ZELAnnotationCommentController>(editor.page(), editor.annotation());
    controller_->setDelegate(this);
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
        controller_->view();  // the popover takes its size from the made view
        popover_ = std::make_shared<ui::PopoverController>(controller_);
        popover_->setDelegate(this);
        popover_->presentPopoverFromRect(rect, &editor, ui::PopoverArrowDirectionAny, true);
        return;
    }
    navigation_ = std::make_shared<ui::NavigationController>(controller_);
    presenting.presentViewController(navigation_, true);
}

void ZELAnnotationCommentPresenter::dismiss(bool animated) {
    // The members are emptied before anything is dismissed, so a call back into this object
    // meanwhile finds no thread; the locals keep the objects alive until the end.
    auto controller = std::move(controller_);
    auto popover = std::move(popover_);
    auto navigation = std::move(navigation_);
    if (controller) controller->setDelegate(nullptr);
    if (popover) {
        popover->dismissPopoverAnimated(animated);
        return;
    }
    // A navigation controller that is no longer presented is only released.
    if (navigation && navigation->presentingViewController()) navigation->dismissViewControllerAnimated(animated);
}

void ZELAnnotationCommentPresenter::popoverControllerWillRepositionPopover(ui::PopoverController&, graphics::Rect& rect,
                                                                          ui::View& view) {
    auto editor = std::dynamic_pointer_cast<ZELAnnotationEditor>(editor_.lock());
    // The box is in the editor's own coordinates, so it fits only a popover that hangs on this
    // editor.
    if (editor && editor.get() == &view) rect = editor->annotationRectOnView();
}

void ZELAnnotationCommentPresenter::annotationCommentDidDeleteAnnotation(const std::shared_ptr<ZELPDFAnnotation>&) {
    auto editor = std::dynamic_pointer_cast<ZELAnnotationEditor>(editor_.lock());
    if (editor) editor->annotationCommentDidDeleteAnnotation();
}

void ZELAnnotationCommentPresenter::annotationCommentDidStoreAnnotation(const std::shared_ptr<ZELPDFAnnotation>&) {
    auto editor = std::dynamic_pointer_cast<ZELAnnotationEditor>(editor_.lock());
    if (editor) editor->annotationCommentDidStoreAnnotation();
}
