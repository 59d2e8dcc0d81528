/*
 * Runs one annotation through its editing life, from a view laid over the page to a stored result.
 * Presenting puts the view in place and hands the drawing to the page view's editing layer. The
 * recognisers then pick a page view and feed the tap and drag hooks, and the outcome comes back
 * through the delegate methods, which by default are the editor's own. Finishing commits,
 * cancelling restores the snapshot taken on opening, deleting removes, and all three normally end
 * in dismissEditor. Delayed redraws sit in a table shared by the editors and keyed by page view,
 * so a request has to be cancelled while pageView_ still names its key.
 */
#include "editing/ZELAnnotationEditor.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELUndoManager.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

ZELAnnotationEditor::ZELAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                                         bool isNew)
    : ui::View(frame), annotation_(std::move(annotation)), pageView_(pageView) {
    setOpaque(false);
    // The serialised state on opening. doCancel restores from it, isUnchanged compares bytes with
    // it, and commitAnnotation hands it to the document controller along with a changed
    // annotation.
    backupAnnotation_ = annotation_ ? annotation_->saveAnnotation() : nullptr;
    isNew_ = isNew;
    // State 0 is creating and 1 is editing something that exists. isCreated_ is what lets showMenu
    // appear, and isNew_ decides whether cancelling deletes or restores.
    editorState_ = isNew ? 0 : 1;
    isCreated_ = !isNew;
    // A missing Lock entry, or one that is not a number, counts as unlocked.
    const auto lock = annotation_ ? foundation::cast<foundation::Number>(annotation_->objectForKey("Lock")) : nullptr;
    isLocked_ = lock && lock->boolValue();

    auto pan = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        auto& panning = static_cast<ui::PanGestureRecognizer&>(recognizer);
        // Stored before the dragging calls below, because the hooks read the speed through
        // dragVelocity() rather than as an argument.
        dragVelocity_ = panning.velocityInView(nullptr);
        // Holds the editor until the handler returns, since a dragging hook may end the editing
        // and take the view off its superview.
        const auto keep = shared_from_this();
        // A drag begins where the finger went down, and has moved on to where it was recognised.
        if (panning.state() == ui::GestureRecognizerState::Began) {
            // A pan that starts at (10, 10) and is recognised at (18, 10) gives two calls: Began
            // at (10, 10) with no translation, then Changed at (18, 10) with the recogniser's
            // translation. Without the first, a hook would take (18, 10) for the starting point
            // and could miss the handle under the finger.
            dragging(ui::GestureRecognizerState::Began, panning.startLocationInView(this), {0, 0});
            dragging(ui::GestureRecognizerState::Changed, panning.locationInView(this), panning.translationInView(this));
            return;
        }
        dragging(panning.state(), panning.locationInView(this), panning.translationInView(this));
    });
    pan->setMaximumNumberOfTouches(1);
    pan->setDelaysTouchesBegan(true);
    pan->setDelaysTouchesEnded(false);
    // Being the delegate is what routes this recogniser through the page lookup in
    // gestureRecognizerShouldBegin, which passes recognisers with another delegate straight on.
    pan->setDelegate(this);
    addGestureRecognizer(pan);
    auto tap = std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { onTap(recognizer.locationInView(this)); });
    tap->setDelegate(this);
    addGestureRecognizer(tap);
    // The four names must match those in showMenu and canPerformAction, as the menu finds these
    // handlers by string.
    setAction("copyAnnotation:", [this](ui::Responder*) { copyAnnotation(); });
    setAction("cutAnnotation:", [this](ui::Responder*) { cutAnnotation(); });
    setAction("deleteAnnotation:", [this](ui::Responder*) { deleteAnnotation(); });
    setAction("ignoreMenu:", [this](ui::Responder*) { ignoreMenu(); });
}

namespace {

// Delayed editing-layer redraws, one per page view: a newer request replaces the older one.
struct PendingRedraw {
    // Weak, so that a waiting redraw does not keep a closed editor alive.
    std::weak_ptr<ui::View> editor;
    std::shared_ptr<foundation::Timer> timer;
};
std::map<const ZELEditorPageView*, PendingRedraw>& pendingRedraws() {
    static std::map<const ZELEditorPageView*, PendingRedraw> pending;
    return pending;
}

constexpr double kRedrawDelay = 0.1;

}  // namespace

ZELAnnotationEditor::~ZELAnnotationEditor() {
    // Weak references to an object have expired by the time its destructor runs, so expired() is
    // what matches this editor's own entry. The whole table is searched, not just pageView_,
    // because the page view may have changed since the request was made. Entries left by other
    // editors that are gone are dropped on the way, each timer being stopped before its entry is
    // erased.
    auto& pending = pendingRedraws();
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.editor.expired() || it->second.editor.lock().get() == this) {
            if (it->second.timer) it->second.timer->invalidate();
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

void ZELAnnotationEditor::presentEditorInDocument(ZELEditorDocumentController* documentController) {
    if (documentController) documentController->beginEditingAnnotation();
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                        ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    // The host is the controller's canvas, else the editor's page view, else the controller's
    // current one. With none of them the editor stays off screen, though the rest of the set-up
    // still runs.
    ui::View* host = documentController ? documentController->canvas() : nullptr;
    if (!host && pageView_) host = &pageView_->pageView();
    if (!host && documentController && documentController->currentEditorPageView())
        host = &documentController->currentEditorPageView()->pageView();
    if (host) {
        host->addSubview(shared_from_this());
        setFrame(host->bounds());
    }
    documentController_ = documentController;
    if (documentController) {
        documentController->setActiveAnnotationEditor(this);
        // A toolbar set from outside beforehand is used as it is and stays owned by its giver. One
        // made here is held by ownedToolbar_, and annotPropertiesToolbar_ merely points to it.
        if (!annotPropertiesToolbar_) {
            ownedToolbar_ = documentController->makeAnnotToolbar(*this, documentController->tabBarVisibleHeight());
            annotPropertiesToolbar_ = ownedToolbar_.get();
            if (annotPropertiesToolbar_) {
                annotPropertiesToolbar_->showToolbarInView(documentController->view());
                documentController->setAnnotToolbar(annotPropertiesToolbar_);
            }
        }
    }
    if (annotPropertiesToolbar_) {
        annotPropertiesToolbar_->setRedoButtonEnabled(false);
        annotPropertiesToolbar_->setUndoButtonEnabled(false);
        annotPropertiesToolbar_->setNeedAskCreateNewWhenChangeStyle(true);
    }
    if (editorState_ == 1) {
        // False means the ordinary layer still shows the annotation. An opaque one may stay there
        // while it is merely selected, and the first change then goes through redrawAnnotation and
        // sets the flag. Later changes redraw just the editing layer.
        isRedrawGraphicsLayer_ = false;
        if (pageView_) {
            pageView_->setEditingDrawer(editingDrawer());
            // One that lets what lies under it show (its opacity, or a file's appearance that may
            // have its own) leaves its layer at once: drawn there and over it, it would show twice.
            if (annotation_ && (annotation_->opacity() < 1 || ZELAnnotationDrawer::hasFileAppearance(*annotation_))) {
                pageView_->redrawAnnotation(annotation_);
                isRedrawGraphicsLayer_ = true;
            } else {
                pageView_->redrawEditingAnnotation();
            }
            pageView_->setDirty(true);
        }
    } else {
        isRedrawGraphicsLayer_ = true;
        // The editing layer is made with the first ink, on the page touched then.
        ZELEditorPageView* target = pageView_;
        // The current page view is borrowed here to prepare a layer and is not stored in
        // pageView_. The page is settled by the first touch, in assignPageViewAtTouchPoint.
        if (!target && documentController) target = documentController->currentEditorPageView();
        if (target) target->prepareEditingLayer();
        prepareForCreating();
    }
    if (documentController) documentController->hideAllControllersForCreatingAnnotation();
    if (annotPropertiesToolbar_ && documentController) {
        // The height is read again because hiding the controllers just above may have changed it
        // since the toolbar was made.
        annotPropertiesToolbar_->setTopPadding(documentController->tabBarVisibleHeight());
        annotPropertiesToolbar_->layoutToolbar();
    }
    if (editorState_ == 1) {
        if (annotation_ && annotation_->subtype() == "Text") doEditText();
        else showMenu();
    }
}

void ZELAnnotationEditor::dismissEditor() {
    // From here canBecomeFirstResponder answers false, so the view cannot take the focus back
    // while it is being torn down.
    beingDismiss_ = true;
    auto keep = shared_from_this();
    cancelPendingRedraw();
    // The controller is told while documentController_ is still set, and the member is cleared at
    // the end. Code that calls something ending here must save the controller first, as
    // annotationCommentDidDeleteAnnotation does.
    if (auto* controller = documentController_) {
        controller->endEditingAnnotation(*this, annotation_);
        if (annotPropertiesToolbar_) annotPropertiesToolbar_->hideToolbarInView(controller->view());
        controller->setAnnotToolbar(nullptr);
        controller->setActiveAnnotationEditor(nullptr);
        controller->updateRedoUndoButtonState();
    }
    if (ownedToolbar_) {
        // A toolbar action may be what dismisses the editor: the toolbar goes on the next turn,
        // never inside its own call.
        annotPropertiesToolbar_ = nullptr;
        // The block has no work of its own. It owns the toolbar until the main queue has run it,
        // and the raw pointer was cleared above so that nothing reaches the toolbar meanwhile.
        foundation::mainQueue()->async([toolbar = std::move(ownedToolbar_)] {});
    }
    documentController_ = nullptr;
    removeFromSuperview();
}

void ZELAnnotationEditor::removeFromSuperview() {
    // The menu and the focus are given up while the view is still in the hierarchy, before the
    // base class detaches it.
    if (isFirstResponder()) {
        hideMenu();
        resignFirstResponder();
    }
    ui::View::removeFromSuperview();
}

void ZELAnnotationEditor::updateFrame() {
    ui::View* canvas = documentController_ ? documentController_->canvas() : nullptr;
    // The canvas bounds apply only if the canvas really is the superview, since the editor may
    // have been placed on a page view instead. The layout requested afterwards moves the control
    // points, through layoutSubviews.
    if (canvas && superview() == canvas) setFrame(canvas->bounds());
    else if (pageView_) setFrame(pageView_->pageView().bounds());
    setNeedsLayout();
}

// --- pages ---

namespace {
void takeRotation(const ZELPDFAnnotationPtr& annotation, ZELEditorPageView* pageView) {
    const auto page = pageView ? pageView->page() : nullptr;
    if (!annotation || !page) return;
    const int rotate = int(page->pageRotate());
    if (rotate != 0) annotation->setObject(foundation::integer(rotate), "Rotate");
}
}  // namespace

void ZELAnnotationEditor::changePageView(ZELEditorPageView* pageView) {
    // For these two subtypes a change of page does not commit the annotation and start a blank
    // copy; the same annotation goes on with the next page view.
    const bool pageWide = annotation_ && (annotation_->subtype() == "EraseInk" || annotation_->subtype() == "LassoInk");
    // Must come before pageView_ is replaced: createNewAnnot adds the finished annotation to
    // page(), which is looked up through pageView_. Done later, the drawing would land on the page
    // just entered.
    if (isNew_ && annotation_ && !annotation_->isEmpty() && !pageWide && pageView_) createNewAnnot();
    pageView_ = pageView;
    delegate_ = this;
    takeRotation(annotation_, pageView_);
}

bool ZELAnnotationEditor::assignPageViewAtTouchPoint(graphics::Point point) {
    ZELEditorPageView* found = nullptr;
    if (documentController_) {
        for (ZELEditorPageView* candidate : documentController_->loadedEditorPageViews()) {
            if (!candidate) continue;
            ui::View& view = candidate->pageView();
            // The point is in editor coordinates and is converted into each candidate's own before
            // the test. The first page view that contains it wins.
            if (view.bounds().contains(convertPointToView(point, &view))) {
                found = candidate;
                break;
            }
        }
    }
    // Only an annotation being made takes the turn of the page touched; one already there takes
    // its own page's when it is moved, resized or stored changed.
    if (isNew_) takeRotation(annotation_, found);
    // Once a page view is assigned the answer is true even if the point lies outside every page,
    // so a gesture may start in the margin. Moving to the page touched needs an annotation that is
    // itself still new and an editor that allows continuous annotating.
    if (pageView_) {
        if (shouldContinuousAnnotating() && found && found != pageView_ && annotation_ && annotation_->isNew())
            changePageView(found);
        return true;
    }
    if (!found) return false;
    pageView_ = found;
    delegate_ = this;
    return true;
}

bool ZELAnnotationEditor::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    hideMenu();
    if (recognizer.delegate() != this) return true;
    const auto* pan = dynamic_cast<const ui::PanGestureRecognizer*>(&recognizer);
    // A pan is judged by where the finger went down, as it may have slid onto the next page before
    // being recognised. This call also assigns the page view, so the hooks that follow can convert
    // coordinates.
    return assignPageViewAtTouchPoint(pan ? pan->startLocationInView(this) : recognizer.locationInView(this));
}

std::shared_ptr<ZELPDFPage> ZELAnnotationEditor::page() const { return pageView_ ? pageView_->page() : nullptr; }

void ZELAnnotationEditor::setEditorState(int state) {
    editorState_ = state;
    // Any other value changes the state alone and leaves isCreated_ and isNew_ as they were;
    // changeAnnot therefore sets all three itself when it returns to creating.
    if (state == 1) {
        isCreated_ = true;
        isNew_ = false;
    }
}

// --- coordinates ---

float ZELAnnotationEditor::scale() { return delegate_ ? delegate_->editorPageScale() : 1.0f; }

float ZELAnnotationEditor::pdfScale() const { return pageView_ ? pageView_->virtualZoom() : 1.0f; }

graphics::Point ZELAnnotationEditor::convertToPagePoint(graphics::Point point) const {
    const auto target = page();
    if (!target) return {0, 0};
    // Goes through the image view, because the page's own conversion expects image coordinates at
    // the real zoom. Without a page the result is (0, 0), which a caller cannot tell from a real
    // point, so check page() where that matters.
    const auto inImage = convertPointToView(point, &pageView_->imageView());
    return target->convertToPagePoint(inImage, pageView_->realZoom());
}

graphics::Point ZELAnnotationEditor::convertFromPagePoint(graphics::Point point) const {
    const auto target = page();
    if (!target) return {0, 0};
    const auto inImage = target->convertFromPagePoint(point, pageView_->realZoom());
    return convertPointFromView(inImage, &pageView_->imageView());
}

graphics::Rect ZELAnnotationEditor::convertToPageRect(graphics::Rect rect) const {
    if (!page()) return graphics::Rect::zero();
    const auto a = convertToPagePoint({rect.minX(), rect.minY()});
    const auto b = convertToPagePoint({rect.maxX(), rect.maxY()});
    // Page space may run the other way from the view, so a converted corner can lie below the
    // first one. Corners that come out at y = 700 and y = 650 give a height of -50, which
    // standardized() turns into y = 650 and height 50.
    return graphics::Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

graphics::Rect ZELAnnotationEditor::iconRectOnPage(graphics::Point centre, const std::string& imageName) const {
    const auto icon = ZELBundleImage(imageName);
    // An icon of 24 by 24 centred on (100, 100) takes the editor box (88, 88, 24, 24), which is
    // then converted to the page.
    const graphics::Size size = icon ? icon->size() : graphics::Size{0, 0};
    return convertToPageRect({centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height});
}

graphics::Rect ZELAnnotationEditor::convertFromPageRect(graphics::Rect rect) const {
    if (!page()) return graphics::Rect::zero();
    const auto a = convertFromPagePoint({rect.minX(), rect.minY()});
    const auto b = convertFromPagePoint({rect.maxX(), rect.maxY()});
    return graphics::Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

graphics::Rect ZELAnnotationEditor::annotRectOnView() const {
    if (!annotation_) return graphics::Rect::zero();
    const graphics::Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation_->objectForKey("Rect")));
    const float pad = borderPadding();
    // The padding is added in page units, before the conversion, so it grows with the zoom. With a
    // pad of 3, a Rect of (10, 10, 100, 50) becomes (7, 7, 106, 56). rectFromViewBounds takes the
    // same pad off again, so the two must use the same borderPadding().
    return convertFromPageRect({rect.minX() - pad, rect.minY() - pad, rect.width() + 2 * pad, rect.height() + 2 * pad});
}

graphics::Rect ZELAnnotationEditor::rectFromViewBounds(graphics::Rect rect) const {
    const graphics::Rect page = convertToPageRect(rect);
    const float pad = borderPadding();
    return {page.minX() + pad, page.minY() + pad, page.width() - 2 * pad, page.height() - 2 * pad};
}

// --- commands ---

void ZELAnnotationEditor::doDone() {
    if (delegate_) delegate_->editorDidFinishEditing(*this);
}

void ZELAnnotationEditor::doCancel() {
    if (!annotation_) return;
    annotation_->setHasChange(false);
    // A new annotation has no earlier state worth returning to, so cancelling removes it, and
    // doDelete then reports to the delegate in place of editorDidCancel.
    if (isNew_) {
        doDelete();
        return;
    }
    if (backupAnnotation_) {
        const auto target = page();
        {
            // Restoring replaces the contents under the page's lock, so other code that takes the
            // lock does not meet a half-restored annotation. Without a page the lock object stays
            // empty. It is released before the store is updated below.
            std::unique_lock<std::recursive_mutex> lock;
            if (target) lock = std::unique_lock(target->pageLock());
            annotation_->restoreAnnotation(*backupAnnotation_);
        }
        // The store took the annotation with the thread's comment: it takes what is put back too.
        if (threadStored_ && target) {
            annotation_->setHasChange(true);
            target->updateAnnotation(annotation_, false);
        }
    }
    if (delegate_) delegate_->editorDidCancel(*this);
}

void ZELAnnotationEditor::doDelete() {
    auto keep = shared_from_this();
    const auto target = page();
    ZELUndoManager* undo = documentController_ ? documentController_->undoManager() : nullptr;
    bool recorded = false;
    // Recorded before the removal, while the annotation is still on its page. One that is still
    // new gets no undo entry.
    if (!isNew_ && annotation_ && undo) {
        undo->registerUndoWithObject(annotation_, target, ZELUndoActionRemoved, true);
        recorded = true;
    }
    if (target && annotation_) {
        const auto all = target->annotations();
        // An annotation that was never committed is not in the page's list, and then there is
        // nothing to remove.
        if (std::find(all.begin(), all.end(), annotation_) != all.end()) {
            // A recorded sound note keeps its stream for undo; the history removes it later.
            if (!recorded && annotation_->subtype() == "Sound") ZELUndoManager::deleteSoundStream(*target, *annotation_);
            ZELUndoManager::removeWithReplies(*target, annotation_);
            annotation_->setHasChange(true);
        }
    }
    if (documentController_) documentController_->updateRedoUndoButtonState();
    if (delegate_) delegate_->editorDidDeleteAnnotation(*this);
}

void ZELAnnotationEditor::doLockAnnotation() {
    isLocked_ = !isLocked_;
    // Kept in the annotation itself, where the constructor reads it when an editor is next opened
    // on it.
    if (annotation_) annotation_->setObject(foundation::Number::numberWithBool(isLocked_), "Lock");
    if (isLocked_) hideControlPoint();
    else showControlPoint();
}

graphics::Rect ZELAnnotationEditor::annotationRectOnView() const {
    if (!annotation_) return {};
    // Unlike annotRectOnView this adds no border padding, so the thread points at the annotation's
    // own box.
    return convertFromPageRect(ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation_->objectForKey("Rect"))))
        .integral();
}

void ZELAnnotationEditor::doShowComment() {
    if (!documentController_ || !annotation_) return;
    documentController_->dismissCommentThread(false);
    documentController_->showCommentThread(*this, annotationRectOnView());
}

void ZELAnnotationEditor::annotationCommentDidDeleteAnnotation() {
    auto keep = shared_from_this();
    // Saved first because doDelete normally ends in dismissEditor, which clears
    // documentController_.
    auto* controller = documentController_;
    doDelete();
    if (controller) controller->dismissCommentThread(true);
}

void ZELAnnotationEditor::annotationCommentDidStoreAnnotation() {
    if (!annotation_ || !backupAnnotation_) return;
    // Builds the new snapshot on a copy, so the live annotation keeps its edits. The copy goes
    // back to the old snapshot and then takes the four comment entries as they are now, losing
    // those the live one lacks. If the box was moved and the comment "Hi" was added, the snapshot
    // ends with the old Rect and "Hi", and Cancel undoes the move alone.
    auto kept = annotation_->copyAnnotation();
    if (!kept || !kept->restoreAnnotation(*backupAnnotation_)) return;
    for (const char* key : {"Contents", "CreationDate", "M", "T"}) {
        if (auto value = annotation_->objectForKey(key)) kept->setObject(value, key);
        else kept->removeObjectForKey(key);
    }
    if (auto data = kept->saveAnnotation()) backupAnnotation_ = std::move(data);
    threadStored_ = true;
}

void ZELAnnotationEditor::didUpdateAnnotationProperties() {
    if (isRedrawGraphicsLayer_) {
        doRedrawAnnotation();
        return;
    }
    if (!pageView_) return;
    pageView_->setEditingDrawer(editingDrawer());
    pageView_->redrawAnnotation(annotation_);
    isRedrawGraphicsLayer_ = true;
}

bool ZELAnnotationEditor::shouldCreateNewAnnot() const {
    if (!annotation_ || annotation_->isEmpty() || !annotation_->isNew()) return false;
    const int type = annotation_->type();
    // The types from Link to PolyLine, both ends included, are not finished by a style change; the
    // new style goes to the annotation in hand.
    return type < ZELPDFAnnotationTypeLink || type > ZELPDFAnnotationTypePolyLine;
}

void ZELAnnotationEditor::createNewAnnot() {
    if (!annotation_) return;
    auto next = annotation_->copyAnnotation();
    if (!next) return;
    // The copy keeps the style but must not pass for the annotation just finished, so it loses its
    // object identity, its geometry and its text. Marked empty, it is refused by commitAnnotation
    // until editorDidCreateAnnotation clears the mark.
    next->setObjectID({});
    next->setIsEmpty(true);
    next->setIsNew(true);
    for (const char* key : {"Rect", "InkList", "InkWidthList", "Contents", "Vertices", "L", "QuadPoints"})
        next->removeObjectForKey(key);
    changeAnnot(std::move(next));
}

void ZELAnnotationEditor::changeAnnot(ZELPDFAnnotationPtr next) {
    const auto target = page();
    if (target && annotation_) {
        target->addAnnotation(annotation_);
        // Cleared because the annotation has just been added; left set, finishing would try to add
        // the blank successor too.
        shouldAddAnnotationWhenDone_ = false;
        if (documentController_) documentController_->editorDidCommitAnnotation(*this, annotation_, true, nullptr);
        if (pageView_) {
            pageView_->setEditingDrawer(nullptr);
            pageView_->redrawAnnotationInBackground(annotation_);
        }
    }
    annotation_ = std::move(next);
    // The snapshot must follow the annotation, or cancelling and the comparison in isUnchanged
    // would work with the previous one's data.
    backupAnnotation_ = annotation_ ? annotation_->saveAnnotation() : nullptr;
    isCreated_ = false;
    isNew_ = true;
    editorState_ = 0;
}

void ZELAnnotationEditor::doRedrawAnnotation() {
    if (!pageView_) return;
    // Each request restarts the wait. Calls at 0, 0.05 and 0.08 s end in a single redraw at about
    // 0.18 s, so dragging a style slider does not redraw at every step. The drawer itself is
    // replaced at once.
    cancelPendingRedraw();
    pageView_->setEditingDrawer(editingDrawer());
    const ZELEditorPageView* key = pageView_;
    std::weak_ptr<ui::View> weak = shared_from_this();
    auto timer = foundation::Timer::scheduledTimerWithTimeInterval(kRedrawDelay, false, [key, weak](foundation::Timer&) {
        auto& pending = pendingRedraws();
        pending.erase(key);
        const auto self = std::static_pointer_cast<ZELAnnotationEditor>(weak.lock());
        // The key is compared and never dereferenced, as the page view may be gone by now. The
        // redraw runs only if the editor is alive and still on the same page view.
        if (self && self->pageView_ == key) self->pageView_->redrawEditingAnnotation();
    });
    pendingRedraws()[key] = {weak, std::move(timer)};
}

bool ZELAnnotationEditor::hasPendingRedraw() const {
    const auto it = pendingRedraws().find(pageView_);
    // A request another editor made for the same page view does not count as this one's.
    return it != pendingRedraws().end() && !it->second.editor.expired() && it->second.editor.lock().get() == this;
}

void ZELAnnotationEditor::cancelPendingRedraw() {
    auto& pending = pendingRedraws();
    const auto it = pending.find(pageView_);
    if (it == pending.end()) return;
    if (it->second.timer) it->second.timer->invalidate();
    pending.erase(it);
}

// --- edit menu ---

void ZELAnnotationEditor::showMenu() {
    if (!isCreated_) return;
    // The menu's actions are sent to the first responder, so the editor has to become that before
    // the menu is shown.
    becomeFirstResponder();
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems({{foundation::localizedString("Copy"), "copyAnnotation:"},
                       {foundation::localizedString("Cut"), "cutAnnotation:"},
                       {foundation::localizedString("Delete"), "deleteAnnotation:"},
                       {foundation::localizedString("Ignore"), "ignoreMenu:"}});
    menu.setTargetRect(menuRect(), this);
    menu.setMenuVisible(true, true);
}

void ZELAnnotationEditor::hideMenu() { ui::MenuController::sharedMenuController().setMenuVisible(false, true); }

bool ZELAnnotationEditor::canPerformAction(std::string_view action, ui::Responder*) const {
    return action == "copyAnnotation:" || action == "cutAnnotation:" || action == "deleteAnnotation:" ||
           action == "ignoreMenu:";
}

void ZELAnnotationEditor::copyAnnotation() {
    const auto copy = annotation_ ? annotation_->copyAnnotation() : nullptr;
    if (!copy) return;
    // The copy holds the bytes of the streams its document's store keeps and names that document,
    // so that it looks the same pasted into another.
    const auto document = annotation_->document();
    // Has to precede cloneAnnotData, which serialises the copy as it stands at that moment.
    if (document) document->holdStoredStreams(*copy);
    const auto data = copy->cloneAnnotData();
    if (!data) return;
    const std::string source = document ? document->filePath() : std::string();
    ui::Pasteboard::generalPasteboard().setData(
        {{kZELAnnotationPasteboardType, data->bytes()},
         {ZELPDFPageView::kAnnotationSourcePasteboardType, std::vector<std::uint8_t>(source.begin(), source.end())}});
}

void ZELAnnotationEditor::cutAnnotation() {
    // Comes last because deleting normally dismisses the editor and takes the annotation off its
    // page.
    copyAnnotation();
    doDelete();
}

// --- hooks ---

std::shared_ptr<ZELAnnotationDrawer> ZELAnnotationEditor::editingDrawer() {
    auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer && editorState_ == 1) drawer->setDrawBorder(true);
    return drawer;
}

void ZELAnnotationEditor::onTap(graphics::Point) {
    if (editorState_ != 1 || !annotation_) return;
    // A rectangle made or changed here smaller than a handle grows to the handle's size at the
    // current zoom; one only selected is left as it is.
    const auto handle = ZELBundleImage("ControlPoint");
    const float zoom = scale();
    if (handle && zoom > 0 && page() && !isUnchanged()) {
        // The handle's size is in screen points and the Rect in page units, hence the division. A
        // 20 point handle at zoom 2 gives a least size of 10, so a Rect of 4 by 30 grows to 10 by
        // 30 with its minimum corner in place. The test for a positive zoom guards the division.
        const graphics::Size least{handle->size().width / zoom, handle->size().height / zoom};
        const graphics::Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation_->objectForKey("Rect")));
        if (rect.width() < least.width || rect.height() < least.height) {
            const graphics::Rect grown{rect.minX(), rect.minY(), std::max(rect.width(), least.width),
                                       std::max(rect.height(), least.height)};
            updateAnnotationCGRectWhenFinish(grown);
        }
    }
    if (delegate_) delegate_->editorDidFinishEditing(*this);
}

void ZELAnnotationEditor::dragging(ui::GestureRecognizerState, graphics::Point, graphics::Point) {}

// --- move and resize ---

void ZELAnnotationEditor::beginResizeOrMoving() {
    takeRotation(annotation_, pageView_);
    if (pageView_) pageView_->showEditingBorderLayer(graphics::Color::rgb(0, 0.5f, 1.0f, 0.2f));
}

void ZELAnnotationEditor::resizeOrMovingAnnotation(bool updateControlPoints) {
    // The annotation takes the new geometry first, since the control points and the drawer made
    // below are both worked out from it.
    updateAnnotationData();
    if (updateControlPoints) updateControlPointLocation();
    if (!pageView_) return;
    auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer) drawer->setDrawBorder(true);
    pageView_->updateEditingBorderLayer(std::move(drawer));
}

void ZELAnnotationEditor::endResizeOrMoving() {
    if (pageView_) pageView_->hideEditingBorderLayer();
    // The border layer is hidden before this report, which has the annotation itself drawn in its
    // final place.
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionMoveEnded);
}

// --- delegate ---

float ZELAnnotationEditor::editorPageScale() { return pageView_ ? pageView_->realZoom() : 1.0f; }

void ZELAnnotationEditor::editorDidCreateAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr& annotation) {
    // Just a mark: the annotation joins its page later, in commitAnnotation. Clearing the empty
    // flag matters as much, as an empty one is never committed.
    shouldAddAnnotationWhenDone_ = true;
    if (annotation) annotation->setIsEmpty(false);
}

void ZELAnnotationEditor::editorDidUpdateAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr& annotation, int) {
    if (!pageView_) return;
    pageView_->setEditingDrawer(editingDrawer());
    if (isRedrawGraphicsLayer_) {
        pageView_->redrawEditingAnnotation();
    } else {
        pageView_->redrawAnnotation(annotation);
        isRedrawGraphicsLayer_ = true;
    }
}

bool ZELAnnotationEditor::commitAnnotation() {
    const auto target = page();
    if (!annotation_ || annotation_->isEmpty() || !target) return false;
    if (shouldAddAnnotationWhenDone_) {
        target->addAnnotation(annotation_);
        shouldAddAnnotationWhenDone_ = false;
        // From now on the annotation counts as existing, so a second commit takes the path below
        // and writes real changes instead of adding it twice.
        isNew_ = false;
        if (documentController_) documentController_->editorDidCommitAnnotation(*this, annotation_, true, nullptr);
        return true;
    }
    if (isNew_) return false;
    // An existing annotation: only a real change is written, with its page's turn.
    if (isUnchanged()) {
        annotation_->setHasChange(false);
        return false;
    }
    takeRotation(annotation_, pageView_);
    target->updateAnnotation(annotation_);
    if (documentController_) documentController_->editorDidCommitAnnotation(*this, annotation_, false, backupAnnotation_);
    return true;
}

bool ZELAnnotationEditor::isUnchanged() const {
    if (!annotation_ || !annotation_->hasChange()) return true;
    const auto now = annotation_->saveAnnotation();
    // The flag alone is not enough: a box moved away and back has it set, yet its bytes match and
    // nothing is stored. If either snapshot is missing the annotation counts as changed.
    return backupAnnotation_ && now && now->bytes() == backupAnnotation_->bytes();
}

void ZELAnnotationEditor::editorDidFinishEditing(ZELAnnotationEditor&, bool dismiss) {
    auto keep = shared_from_this();
    cancelPendingRedraw();
    // Committed before the layers are redrawn, so that the ordinary layer picks up the stored
    // state. With nothing committed and the annotation never taken off that layer, no redraw of it
    // is needed.
    const bool committed = commitAnnotation();
    if (pageView_) {
        pageView_->setEditingDrawer(nullptr);
        pageView_->redrawEditingAnnotation();
        // The ordinary layer shows the annotation again, as stored now.
        if (committed || isRedrawGraphicsLayer_) pageView_->redrawAnnotationInBackground(annotation_);
    }
    if (dismiss) dismissEditor();
}

void ZELAnnotationEditor::editorDidDeleteAnnotation(ZELAnnotationEditor&) {
    auto keep = shared_from_this();
    cancelPendingRedraw();
    // Stops a later commit from adding the deleted annotation to the page again.
    shouldAddAnnotationWhenDone_ = false;
    if (annotation_) annotation_->setHasChange(true);
    if (pageView_) {
        pageView_->setEditingDrawer(nullptr);
        pageView_->redrawAnnotationInBackground(annotation_);
    }
    dismissEditor();
}

void ZELAnnotationEditor::editorDidCancel(ZELAnnotationEditor&) {
    auto keep = shared_from_this();
    cancelPendingRedraw();
    shouldAddAnnotationWhenDone_ = false;
    if (pageView_) {
        pageView_->setEditingDrawer(nullptr);
        pageView_->redrawEditingAnnotation();
        if (isRedrawGraphicsLayer_ || !pageView_->isDirty()) pageView_->redrawAnnotationInBackground(annotation_);
    }
    dismissEditor();
}

void ZELAnnotationEditor::editorDidUpdateToolBarLayoutEnableUndoButton(bool enable) {
    if (annotPropertiesToolbar_) annotPropertiesToolbar_->setUndoButtonEnabled(enable);
}

void ZELAnnotationEditor::editorDidUpdateToolBarLayoutEnableRedoButton(bool enable) {
    if (annotPropertiesToolbar_) annotPropertiesToolbar_->setRedoButtonEnabled(enable);
}

void ZELAnnotationEditor::editorRecordAudio(ZELAnnotationEditor& editor) {
    if (documentController_) documentController_->pageViewDoRecordAudio(editor);
}

void ZELAnnotationEditor::layoutSubviews() {
    ui::View::layoutSubviews();
    // Runs at each layout pass, so the control points follow the zooming, scrolling and rotation
    // that updateFrame answers.
    updateControlPointLocation();
}
