#include "editing/ZELStickyNoteEditor.h"

#include <mutex>
#include <utility>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Values.h"

void ZELStickyNoteEditor::place(graphics::Point location) {
    startPoint_ = location;
    updateAnnotationData();
    if (delegate_) {
        delegate_->editorDidCreateAnnotation(*this, annotation_);
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
    }
}

void ZELStickyNoteEditor::onTap(graphics::Point location) {
    if (!ZELIsFinitePoint(location)) return;
    if (editorState_ != 0) {
        ZELAnnotationEditor::onTap(location);
        return;
    }
    if (!annotation_) return;
    place(location);
    doEditText();
    editorState_ = 1;
}

void ZELStickyNoteEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                   graphics::Point translation) {
    if (isLocked_ || !annotation_) return;
    if (!ZELIsFinitePoint(location) || !ZELIsFinitePoint(translation)) return;
    using S = ui::GestureRecognizerState;
    if (editorState_ == 0) {
        if (state == S::Began) {
            place(location);
        } else if (state == S::Ended || state == S::Cancelled) {
            doEditText();
            editorState_ = 1;
        }
        return;
    }
    if (state == S::Began) {
        // A note opened by a tap starts from its box on screen.
        if (startPoint_.x == 0 && startPoint_.y == 0) {
            const graphics::Rect menu = menuRect();
            startPoint_ = {menu.midX(), menu.midY()};
        }
        originStartPoint_ = startPoint_;
        beginResizeOrMoving();
    } else if (state == S::Changed) {
        startPoint_ = {originStartPoint_.x + translation.x, originStartPoint_.y + translation.y};
        resizeOrMovingAnnotation();
    } else if (state == S::Ended || state == S::Cancelled) {
        endResizeOrMoving();
    }
}

void ZELStickyNoteEditor::updateAnnotationData() {
    if (!annotation_) return;
    const graphics::Rect box = iconRectOnPage(startPoint_, "comment");
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    annotation_->setObject(ZELPDFArrayFromRect(box), "Rect");
}

void ZELStickyNoteEditor::doEditText() {
    if (!documentController_ || textEditorOpen_) return;
    textEditorOpen_ = true;
    documentController_->presentNoteTextEditor(*this, *this, menuRect().integral(), editorState_ == 0);
}

std::string ZELStickyNoteEditor::getCurrentText() const {
    if (!annotation_) return "";
    const std::string* text = foundation::textOf(annotation_->objectForKey("Contents"));
    return text ? *text : "";
}

void ZELStickyNoteEditor::textViewEditingFinish() {
    if (!textEditorOpen_) return;
    textEditorOpen_ = false;
    if (documentController_) documentController_->dismissNoteTextEditor();
}

void ZELStickyNoteEditor::updateTextContentForAnnotation(const std::string& text, const std::string&) {
    if (!annotation_) return;
    {
        const auto target = page();
        std::unique_lock<std::recursive_mutex> lock;
        if (target) lock = std::unique_lock(target->pageLock());
        annotation_->setObject(foundation::str(text), "Contents");
    }
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionContent);
}

void ZELStickyNoteEditor::textEditingCancelled() {
    auto keep = shared_from_this();
    textViewEditingFinish();
    doCancel();
}

void ZELStickyNoteEditor::changeAnnot(ZELPDFAnnotationPtr next) {
    textViewEditingFinish();
    ZELAnnotationEditor::changeAnnot(std::move(next));
    startPoint_ = {0, 0};
}

void ZELStickyNoteEditor::finishEditing() {
    if (delegate_) delegate_->editorDidFinishEditing(*this);
}
