/*
 * Collects drag and tap points into the "InkList" of an Ink annotation, with optional per-point
 * widths in "InkWidthList", rescales that ink with its rectangle, and keeps undo and redo steps.
 * While editorState_ is 0 a gesture draws: it records an undo step, fills currentStroke_, has
 * updateAnnotationData() attach that stroke to the annotation, then tells the delegate through
 * report(). In other states dragging goes to the eight-handle base class. strokeList_ and
 * widthList_ are meant to be the annotation's own arrays, so code that replaces "InkList" must
 * fetch strokeList_ again. Finishing, or switching to another annotation, stores a padded "Rect"
 * first.
 */
#include "editing/ZELInkAnnotationEditor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"

namespace {

// Compared with distances between gesture locations, before conversion to page coordinates, so the
// threshold does not depend on the zoom.
constexpr float kMinimumMove = 1.5f;
constexpr const char* kUpdateZoomInWriting = "UpdateZoomInWriting";

// Without a page the returned lock owns no mutex. The caller has to keep the result in a variable,
// since the page is unlocked when it is destroyed.
std::unique_lock<std::recursive_mutex> lockPage(const std::shared_ptr<ZELPDFPage>& page) {
    return page ? std::unique_lock(page->pageLock()) : std::unique_lock<std::recursive_mutex>();
}

}  // namespace

// Builds new arrays and leaves inkList untouched; a null list gives an empty one. With `from`
// starting at x 10 and 20 wide, and `to` starting at 100 and 40 wide, x 15 becomes (15 - 10) * 2 +
// 100 = 110. A `from` side of zero length uses scale 1, so that axis is shifted without a division
// by zero.
foundation::ArrayPtr ZELTransformInkList(const foundation::ArrayPtr& inkList, graphics::Rect from, graphics::Rect to) {
    auto mapped = foundation::Array::make();
    if (!inkList) return mapped;
    const double sx = from.width() != 0 ? double(to.width()) / from.width() : 1.0;
    const double sy = from.height() != 0 ? double(to.height()) / from.height() : 1.0;
    for (const auto& item : *inkList) {
        auto stroke = foundation::Array::make();
        if (const auto points = foundation::cast<foundation::Array>(item)) {
            for (std::size_t i = 0; i < points->count(); ++i) {
                const auto n = points->objectAtIndexAs<foundation::Number>(i);
                const double v = n ? n->doubleValue() : 0.0;
                // A stroke is a flat run x, y, x, y, so even indices are mapped along x and odd
                // ones along y.
                const double out = i % 2 == 0 ? (v - from.minX()) * sx + to.minX() : (v - from.minY()) * sy + to.minY();
                stroke->addObject(foundation::Number::numberWithFloat(float(out)));
            }
        }
        // An item that is not an array still adds an empty stroke, which keeps the stroke indices
        // in line with the width list.
        mapped->addObject(stroke);
    }
    return mapped;
}

// Faster movement gives a thinner line. Outside zoom mode, speed 300 gives 150 / 300 = 0.5; after
// a previous width of 1.0 the result is 0.2 * 0.5 + 0.8 * 1.0 = 0.9, so the width changes
// gradually. A negative `previous` means there is none and skips the blending. Zero or non-finite
// speed starts from 0.7.
float ZELInkWidthFactor(float speed, bool zoomMode, float previous) {
    const float k = zoomMode ? 100.0f : 150.0f;
    float w = speed > 0 && std::isfinite(speed) ? std::clamp(k / speed, 0.5f, 1.5f) : 0.7f;
    if (zoomMode) w *= 0.8f;
    if (previous >= 0) w = 0.2f * w + 0.8f * previous;
    return w;
}

ZELInkAnnotationEditor::ZELInkAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation,
                                               ZELEditorPageView* pageView, bool isNew)
    : ZELEightControlPointAnnotationEditor(frame, std::move(annotation), pageView, isNew) {
    if (annotation_) {
        strokeList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkList"));
        const auto widths = foundation::cast<foundation::Array>(annotation_->objectForKey("InkWidthList"));
        realistic_ = widths != nullptr;
        // For a new annotation widthList_ stays null here; updateAnnotationData() fetches it when
        // the first realistic stroke is attached.
        if (!isNew) widthList_ = widths;
    }
    setOpaque(false);
}

void ZELInkAnnotationEditor::setRealisticMode(bool realistic) {
    if (annotation_) {
        if (realistic) {
            // Switching on begins with an empty width list, replacing whatever "InkWidthList"
            // held, and makes the ink opaque through "CA", the PDF opacity entry.
            widthList_ = foundation::Array::make();
            annotation_->setObject(widthList_, "InkWidthList");
            annotation_->setObject(foundation::Number::numberWithFloat(1), "CA");
        } else {
            annotation_->removeObjectForKey("InkWidthList");
        }
    }
    realistic_ = realistic;
}

// --- drawing ---

float ZELInkAnnotationEditor::extractSize() {
    // The speed is the length of the drag velocity. The first point of a stroke finds
    // currentWidths_ empty, so -1 is passed on and its width is not blended with an earlier one.
    const graphics::Point v = dragVelocity();
    const float speed = std::hypot(v.x, v.y);
    float previous = -1;
    if (currentWidths_ && !currentWidths_->empty())
        if (const auto last = foundation::cast<foundation::Number>(currentWidths_->lastObject()))
            previous = last->floatValue();
    return ZELInkWidthFactor(speed, zoomMode_, previous);
}

// currentStroke_ must exist. A point adds two numbers to the stroke and, in realistic mode, one to
// the widths, so a stroke of 6 numbers goes with 3 widths.
void ZELInkAnnotationEditor::appendPoint(graphics::Point viewPoint, float width) {
    const graphics::Point p = convertToPagePoint(viewPoint);
    currentStroke_->addObject(foundation::Number::numberWithFloat(p.x));
    currentStroke_->addObject(foundation::Number::numberWithFloat(p.y));
    if (realistic_ && currentWidths_) currentWidths_->addObject(foundation::Number::numberWithFloat(width));
}

// The first report announces the annotation and sets isCreated_; later ones report an added
// stroke. Zoom mode holds back the update calls but not the creation call. Without a delegate
// isCreated_ stays false.
void ZELInkAnnotationEditor::report() {
    if (!delegate_) return;
    if (isCreated_) {
        if (!zoomMode_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionAdded);
        return;
    }
    delegate_->editorDidCreateAnnotation(*this, annotation_);
    if (!zoomMode_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
    isCreated_ = true;
}

void ZELInkAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                      graphics::Point translation) {
    if (editorState_ != 0) {
        ZELEightControlPointAnnotationEditor::dragging(state, location, translation);
        return;
    }
    if (!annotation_ || !page() || !ZELIsFinitePoint(location)) return;
    using S = ui::GestureRecognizerState;
    switch (state) {
    case S::Began: {
        // The step has to be taken before the new stroke reaches the lists, so that undo returns
        // to the ink without it.
        registerInkListForUndoWithNewObject(true);
        currentStroke_ = foundation::Array::make();
        currentWidths_ = realistic_ ? foundation::Array::make() : nullptr;
        strokeAdded_ = false;
        drawing_ = true;
        lastViewPoint_ = location;
        const float w = realistic_ ? extractSize() : 0;
        appendPoint(location, w);
        // A realistic stroke begins with its first point doubled.
        if (realistic_) appendPoint(location, w);
        break;
    }
    case S::Changed: {
        if (!drawing_ || !currentStroke_) return;
        // The distance is measured from the last accepted point, so slow movement adds up: after
        // two moves of 1 unit in one direction the distance is 2 and the point is taken.
        if (std::hypot(location.x - lastViewPoint_.x, location.y - lastViewPoint_.y) < kMinimumMove) return;
        lastViewPoint_ = location;
        appendPoint(location, realistic_ ? extractSize() : 0);
        updateAnnotationData();
        report();
        break;
    }
    case S::Ended:
    case S::Cancelled:
    case S::Failed: {
        if (!drawing_ || !currentStroke_) return;
        // The count is of numbers, not points: the lift-off point is added from three points (6
        // numbers) on. A plain stroke with one accepted move holds 4 and ends where it is. A press
        // that never moved far enough is still attached by the next call.
        if (currentStroke_->count() >= 5) appendPoint(location, realistic_ ? extractSize() : 0);
        updateAnnotationData();
        report();
        // With the stroke released, further Changed or Ended events are ignored until the next
        // Began.
        currentStroke_ = nullptr;
        drawing_ = false;
        break;
    }
    default: break;
    }
}

void ZELInkAnnotationEditor::onTap(graphics::Point location) {
    if (editorState_ != 0) {
        ZELAnnotationEditor::onTap(location);
        return;
    }
    if (!annotation_ || !page() || !ZELIsFinitePoint(location)) return;
    // A tap is an undoable stroke of its own: the same point twice, 4 numbers, at fixed width 1
    // because there is no drag speed to derive one from. drawing_ is not set, so a stray Changed
    // event cannot extend it.
    registerInkListForUndoWithNewObject(true);
    currentStroke_ = foundation::Array::make();
    currentWidths_ = realistic_ ? foundation::Array::make() : nullptr;
    strokeAdded_ = false;
    appendPoint(location, 1.0f);
    appendPoint(location, 1.0f);
    updateAnnotationData();
    report();
}

// Adopts the annotation's existing list before creating one, so strokes already stored are kept.
void ZELInkAnnotationEditor::ensureStrokeList() {
    if (strokeList_ || !annotation_) return;
    strokeList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkList"));
    if (!strokeList_) {
        strokeList_ = foundation::Array::make();
        annotation_->setObject(strokeList_, "InkList");
    }
}

void ZELInkAnnotationEditor::updateAnnotationData() {
    if (editorState_ != 0) {
        ZELEightControlPointAnnotationEditor::updateAnnotationData();
        return;
    }
    if (!annotation_) return;
    ensureStrokeList();
    // Dragging calls this for every accepted move, and strokeAdded_ keeps the stroke from being
    // listed twice. Once attached, points appended to currentStroke_ belong to the annotation's
    // ink through the shared array.
    if (strokeAdded_ || !currentStroke_) return;
    strokeList_->addObject(currentStroke_);
    if (realistic_ && currentWidths_) {
        widthList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkWidthList"));
        if (!widthList_) {
            widthList_ = foundation::Array::make();
            annotation_->setObject(widthList_, "InkWidthList");
            annotation_->setObject(foundation::Number::numberWithFloat(1), "CA");
        }
        // Added in the same pass as the stroke, so a stroke and its widths sit at matching
        // positions in the two lists.
        widthList_->addObject(currentWidths_);
    }
    strokeAdded_ = true;
    // Ink again after every stroke was undone: the annotation is no longer empty.
    if (isCreated_) annotation_->setIsEmpty(false);
}

void ZELInkAnnotationEditor::updateAnnotationRect(graphics::Rect rect) {
    if (!annotation_) return;
    const float zoom = scale();
    // The minimum of 20 view units expressed in page units: at scale 2 it is 10.
    const float least = zoom > 0 ? 20.0f / zoom : 20.0f;
    auto lock = lockPage(page());
    // Read before "Rect" is overwritten below, since the ink is mapped from this rectangle to the
    // new one.
    const graphics::Rect old = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation_->objectForKey("Rect")));
    // A side that is resized keeps a handle's length; one that only moves keeps its own, so a
    // move never stretches a thin line.
    constexpr float kSameLength = 0.01f;
    if (std::fabs(rect.width() - old.width()) > kSameLength) rect.size.width = std::max(rect.width(), least);
    if (std::fabs(rect.height() - old.height()) > kSameLength) rect.size.height = std::max(rect.height(), least);
    const auto ink = foundation::cast<foundation::Array>(annotation_->objectForKey("InkList"));
    annotation_->setObject(ZELTransformInkList(ink, old, rect), "InkList");
    // The transform made new arrays; without fetching the list again, later strokes and undo steps
    // would work on the old one.
    strokeList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkList"));
    annotation_->setObject(ZELPDFArrayFromRect(rect), "Rect");
    annotation_->setHasChange(true);
}

void ZELInkAnnotationEditor::updateAnnotationCGRectWhenFinish(graphics::Rect rect) {
    if (!annotation_) return;
    {
        // The inner block releases this lock before the delegate is called. The strokes themselves
        // are not moved here, unlike in updateAnnotationRect().
        auto lock = lockPage(page());
        annotation_->setObject(ZELPDFArrayFromRect(rect), "Rect");
    }
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
}

// --- undo ---

ZELInkAnnotationEditor::Step ZELInkAnnotationEditor::currentStep() const {
    // A step keeps the list of strokes, not copies of their points, so undo puts the same stroke
    // objects back.
    Step step;
    if (strokeList_) step.ink = strokeList_->items();
    if (realistic_) {
        step.hasWidths = true;
        if (widthList_) step.widths = widthList_->items();
    }
    return step;
}

void ZELInkAnnotationEditor::applyStep(const Step& step) {
    ensureStrokeList();
    if (!strokeList_) return;
    // The array is emptied and refilled in place rather than replaced, so the annotation keeps the
    // list it already refers to.
    strokeList_->removeAllObjects();
    for (const auto& stroke : step.ink) strokeList_->addObject(stroke);
    if (widthList_) {
        widthList_->removeAllObjects();
        for (const auto& widths : step.widths) widthList_->addObject(widths);
    }
    // All strokes undone: nothing to commit; a redo brings the annotation back.
    if (annotation_ && editorState_ == 0 && isCreated_) annotation_->setIsEmpty(strokeList_->empty());
}

// Pass true for a new edit, which makes the undone steps obsolete. stepNow() passes false during a
// redo, because the remaining redo steps must survive.
void ZELInkAnnotationEditor::registerInkListForUndoWithNewObject(bool newObject) {
    if (newObject) {
        redoList_.clear();
        if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
    if (undoList_.empty() && delegate_) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
    undoList_.push_back(currentStep());
}

void ZELInkAnnotationEditor::registerInkListForRedo() {
    if (redoList_.empty() && delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(true);
    redoList_.push_back(currentStep());
}

// Works for both directions. With strokes A and B drawn, undo saves {A, B} for redo and applies
// {A}; the next undo saves {A} and applies the empty list. An empty history changes nothing.
void ZELInkAnnotationEditor::stepNow(bool undo) {
    auto& list = undo ? undoList_ : redoList_;
    if (list.empty()) return;
    // The lists as they are now become a step the other way.
    if (undo) registerInkListForRedo();
    else registerInkListForUndoWithNewObject(false);
    if (delegate_) {
        if (undo) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(true);
        else delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
    }
    // The current lists were pushed onto the opposite history, so this is still the step to
    // restore. It is removed from its list after it has been applied and reported.
    const Step step = list.back();
    applyStep(step);
    updateAnnotationData();
    // A redo is reported with this same action.
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionUndo);
    list.pop_back();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kUpdateZoomInWriting);
    if (list.empty() && delegate_) {
        if (undo) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(false);
        else delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
}

void ZELInkAnnotationEditor::doUndo() { stepNow(true); }

void ZELInkAnnotationEditor::doRedo() { stepNow(false); }

// --- rectangles and commits ---

void ZELInkAnnotationEditor::updateBoundingBox() {
    if (!annotation_) return;
    // The plain stroke box, without the minimum size and line-width margin that setDoneRect()
    // adds.
    const graphics::Rect box = ZELInkDrawer(annotation_).drawBoundingBox();
    annotation_->setObject(ZELPDFArrayFromRect(box), "Rect");
}

namespace {

// The rectangle a finished annotation is stored with: the strokes' box, at least 10 by 10
// (each short side grown by 10 from 5 before its edge), grown by the line width.
void setDoneRect(const ZELPDFAnnotationPtr& annotation) {
    ZELInkDrawer drawer(annotation);
    graphics::Rect b = drawer.drawBoundingBox();
    // A box from x 100 to 104 becomes 95 to 105, and with line width 2 it is stored as 93 to 107.
    if (b.width() < 10) {
        b.size.width = 10;
        b.origin.x -= 5;
    }
    if (b.height() < 10) {
        b.size.height = 10;
        b.origin.y -= 5;
    }
    const float lw = drawer.lineWidth();
    b = {b.minX() - lw, b.minY() - lw, b.width() + 2 * lw, b.height() + 2 * lw};
    annotation->setObject(ZELPDFArrayFromRect(b), "Rect");
}

}  // namespace

void ZELInkAnnotationEditor::editorDidFinishEditing(ZELAnnotationEditor& editor) {
    if (editorState_ == 0 && annotation_) {
        // Done for state 0 alone: leaving that state keeps a second finish, or one after handle
        // editing, from recomputing the rectangle.
        setDoneRect(annotation_);
        editorState_ = 1;
    }
    ZELAnnotationEditor::editorDidFinishEditing(editor, true);
}

void ZELInkAnnotationEditor::changeAnnot(ZELPDFAnnotationPtr next) {
    // The finished annotation is stored with the same rectangle Done gives it.
    if (annotation_ && !annotation_->isEmpty()) setDoneRect(annotation_);
    // From here annotation_ is the next one, so the old rectangle had to be stored first.
    ZELEightControlPointAnnotationEditor::changeAnnot(std::move(next));
    // The steps hold the previous annotation's strokes; an undo would otherwise write them into
    // the new one.
    undoList_.clear();
    redoList_.clear();
    currentStroke_ = nullptr;
    currentWidths_ = nullptr;
    drawing_ = false;
    strokeList_ = annotation_ ? foundation::cast<foundation::Array>(annotation_->objectForKey("InkList")) : nullptr;
    editorState_ = 0;
    // Realistic mode carries over, and the next annotation starts with its own empty width list.
    if (realistic_ && annotation_) {
        widthList_ = foundation::Array::make();
        annotation_->setObject(widthList_, "InkWidthList");
        annotation_->setObject(foundation::Number::numberWithFloat(1), "CA");
    }
    if (delegate_) {
        delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(false);
        delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
}

void ZELInkAnnotationEditor::editorDidCreateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation) {
    ZELAnnotationEditor::editorDidCreateAnnotation(editor, annotation);
    if (annotPropertiesToolbar_) annotPropertiesToolbar_->updateToolbarLayoutWithEditMode(0);
}

void ZELInkAnnotationEditor::editorDidUpdateAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr& annotation,
                                                       int action) {
    if (!pageView_) return;
    auto drawer = editingDrawer();
    // The last-points mode is requested when a stroke was added in opaque or realistic ink that is
    // not a highlighter. Undo, creation and other changes leave the drawer's mode as it came.
    if (action == ZELEditorUpdateActionAdded && annotation_ && !annotation_->isInkHighlighterAnnotation() &&
        (realistic_ || annotation_->opacity() == 1.0f))
        if (auto* ink = dynamic_cast<ZELInkDrawer*>(drawer.get())) ink->setDrawMode(ZELInkDrawModeLastPoints);
    pageView_->setEditingDrawer(std::move(drawer));
    if (isRedrawGraphicsLayer_) {
        pageView_->redrawEditingAnnotation();
    } else {
        pageView_->redrawAnnotation(annotation);
        // A false flag holds for one update, after which redraws go to the editing annotation
        // again.
        isRedrawGraphicsLayer_ = true;
    }
}
