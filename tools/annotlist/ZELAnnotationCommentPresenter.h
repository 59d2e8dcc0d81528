#pragma once
// Shows an editor's comment thread for the document screen: on the pad layout in a popover
// pointing at the annotation, on the phone layout in a navigation controller presented
// modally. One at a time; a new one replaces the old. When the thread deletes the only comment
// of a note, the editor deletes the note. Main thread only.
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "tools/annotlist/ZELAnnotationCommentController.h"

class ZELAnnotationEditor;

class ZELAnnotationCommentPresenter : public ZELAnnotationCommentControllerDelegate, public ui::PopoverControllerDelegate {
public:
    ~ZELAnnotationCommentPresenter() override;

    // `rect` is the annotation's box in `editor`.
    void present(ZELAnnotationEditor& editor, graphics::Rect rect, ui::ViewController& presenting);
    // Closes and releases the thread; nothing when none is shown.
    void dismiss(bool animated);

    ZELAnnotationCommentController* controller() const { return controller_.get(); }
    ui::PopoverController* popover() const { return popover_.get(); }

    void annotationCommentDidDeleteAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) override;
    void annotationCommentDidStoreAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) override;
    // The popover points at the annotation's box where the editor now shows it.
    void popoverControllerWillRepositionPopover(ui::PopoverController&, graphics::Rect& rect, ui::View& view) override;

private:
    std::weak_ptr<ui::View> editor_;
    std::shared_ptr<ZELAnnotationCommentController> controller_;
    std::shared_ptr<ui::PopoverController> popover_;
    std::shared_ptr<ui::NavigationController> navigation_;
};
