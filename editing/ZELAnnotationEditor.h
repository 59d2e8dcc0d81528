#pragma once
// The transparent view over the page while one annotation is created or edited. It turns taps
// and pans into changes of the annotation dictionary, has the page view draw the annotation in
// its editing layer, and on done commits the annotation to its page and leaves the screen.
// Subclasses fill in the hooks; the editor is its own delegate.
// Main thread only.

#include <cmath>
#include <memory>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/Data.h"
#include "platform/graphics/Geometry.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/View.h"

class ZELAnnotationDrawer;
class ZELPDFPage;

// Action codes of editor:didUpdateAnnotation:action:.
enum ZELEditorUpdateAction : int {
    ZELEditorUpdateActionContent = 0,
    ZELEditorUpdateActionCreated = 1,
    ZELEditorUpdateActionChanged = 2,
    ZELEditorUpdateActionMoveEnded = 3,
    ZELEditorUpdateActionUndo = 4,
    ZELEditorUpdateActionRedo = 5,
    ZELEditorUpdateActionAdded = 6,
    ZELEditorUpdateActionErased = 7,
};

// Gestures whose points are not finite (a broken transform) change nothing.
inline bool ZELIsFinitePoint(graphics::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

class ZELAnnotationEditorDelegate {
public:
    virtual ~ZELAnnotationEditorDelegate() = default;
    virtual float editorPageScale() = 0;
    virtual void editorDidCreateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation) = 0;
    virtual void editorDidFinishEditing(ZELAnnotationEditor& editor) = 0;
    virtual void editorDidDeleteAnnotation(ZELAnnotationEditor& editor) = 0;
    virtual void editorDidUpdateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation,
                                           int action) = 0;
    virtual void editorDidCancel(ZELAnnotationEditor&) {}
    virtual void editorDidUpdateToolBarLayoutEnableUndoButton(bool) {}
    virtual void editorDidUpdateToolBarLayoutEnableRedoButton(bool) {}
    virtual void editorRecordAudio(ZELAnnotationEditor&) {}
    virtual void editorDidShowViewForCreateLink(ZELAnnotationEditor&) {}
};

// The pasteboard type of a copied annotation: the keyed archive of its indirect object.
inline constexpr const char* kZELAnnotationPasteboardType = "com.lorwick.zelvo.annotation";

class ZELAnnotationEditor : public ui::View, public ZELAnnotationEditorDelegate, public ui::GestureRecognizerDelegate {
public:
    // `pageView` is null for a new annotation until it is placed.
    ZELAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);
    ~ZELAnnotationEditor() override;

    // Puts the editor over the canvas (when the controller has one) or the page view and opens
    // its property toolbar; an existing annotation moves to the editing layer and shows the
    // edit menu (a sticky note opens its text instead).
    void presentEditorInDocument(ZELEditorDocumentController* documentController);
    // Takes the editor and its toolbar off screen; the controller forgets both.
    void dismissEditor();
    // Adopts another page view; a new annotation with geometry is committed on its page first
    // and the editor goes on with a blank copy.
    virtual void changePageView(ZELEditorPageView* pageView);
    // The page view under the point (editor coordinates) becomes the editor's when it has none;
    // false when no page view lies under it and none is assigned.
    virtual bool assignPageViewAtTouchPoint(graphics::Point point);
    virtual bool shouldContinuousAnnotating() const { return true; }
    // Refits the editor to its superview after scrolling, zooming or rotation.
    void updateFrame();

    const ZELPDFAnnotationPtr& annotation() const { return annotation_; }
    std::shared_ptr<ZELPDFPage> page() const;
    ZELEditorPageView* pageView() const { return pageView_; }
    void setPageView(ZELEditorPageView* pageView) { pageView_ = pageView; }
    int editorState() const { return editorState_; }
    // 1 also marks the editor as working on an annotation that already existed.
    virtual void setEditorState(int state);
    bool isLocked() const { return isLocked_; }
    bool isNew() const { return isNew_; }
    bool isCreated() const { return isCreated_; }
    ZELAnnotationEditorDelegate* delegate() const { return delegate_; }
    ZELEditorDocumentController* documentController() const { return documentController_; }
    ZELEditorToolbar* annotPropertiesToolbar() const { return annotPropertiesToolbar_; }
    void setAnnotPropertiesToolbar(ZELEditorToolbar* toolbar) { annotPropertiesToolbar_ = toolbar; }
    bool shouldAddAnnotationWhenDone() const { return shouldAddAnnotationWhenDone_; }
    void setShouldAddAnnotationWhenDone(bool value) { shouldAddAnnotationWhenDone_ = value; }

    // --- coordinates (the editor's own to page space, at `scale`) ---
    float scale();
    float pdfScale() const;
    graphics::Point convertToPagePoint(graphics::Point point) const;
    graphics::Point convertFromPagePoint(graphics::Point point) const;
    graphics::Rect convertToPageRect(graphics::Rect rect) const;
    graphics::Rect convertFromPageRect(graphics::Rect rect) const;
    virtual float borderPadding() const { return 3.0f; }
    // The annotation's Rect grown by the border padding, in the editor.
    graphics::Rect annotRectOnView() const;
    graphics::Rect rectFromViewBounds(graphics::Rect rect) const;
    // The page box of the bundle image `imageName` centred on `centre` (editor coordinates), at
    // the current zoom; an empty box at the centre when the image is missing.
    graphics::Rect iconRectOnPage(graphics::Point centre, const std::string& imageName) const;
    // The target of the edit menu and of popovers.
    graphics::Rect menuRect() const { return annotRectOnView(); }

    // --- commands ---
    void doDone();
    virtual void doCancel();
    void doDelete();
    void doLockAnnotation();
    void doShowComment();
    // The annotation's box in the editor's points, as the comment thread points at it.
    graphics::Rect annotationRectOnView() const;
    virtual void doEditText() {}
    // Links only: the create-link screen in edit mode.
    virtual void doEditLink() {}
    virtual void doUndo() {}
    virtual void doRedo() {}
    virtual bool canUndo() const { return false; }
    virtual bool canRedo() const { return false; }
    // Ink only: strokes drawn realistic or normal.
    virtual void setRealisticMode(bool) {}
    // After a style change: the annotation is drawn again (editors with views of their own
    // bring those in step first).
    virtual void didUpdateAnnotationProperties();
    // Before a style change: whether the annotation is finished first so that it keeps its
    // style, and finishing it (committed, the editor goes on with a blank copy).
    bool shouldCreateNewAnnot() const;
    void createNewAnnot();
    // Draws the editing layer again 0.1 s from now; an earlier request for the page view is dropped.
    void doRedrawAnnotation();
    bool hasPendingRedraw() const;
    // Closes the popovers the editor opened itself (a turn of the window would leave them
    // placed for the old orientation).
    virtual void dismissPopovers() {}

    // --- edit menu (only for an annotation that existed when the editor opened) ---
    virtual void showMenu();
    void hideMenu();
    void copyAnnotation();
    void cutAnnotation();
    void deleteAnnotation() { doDelete(); }
    void ignoreMenu() { hideMenu(); }
    bool canBecomeFirstResponder() const override { return !beingDismiss_; }
    bool canPerformAction(std::string_view action, ui::Responder* sender) const override;

    // The comment thread deleted the annotation.
    void annotationCommentDidDeleteAnnotation();
    // The comment thread stored the annotation's comment: Cancel keeps the comment and stores
    // what it puts back, so memory and store agree.
    void annotationCommentDidStoreAnnotation();

    // --- hooks ---
    virtual std::shared_ptr<ZELAnnotationDrawer> editingDrawer();
    virtual void updateAnnotationData() {}
    virtual void createControlPoint() {}
    virtual void updateControlPointLocation() {}
    virtual void showControlPoint() {}
    virtual void hideControlPoint() {}
    virtual void updateAnnotationCGRectWhenFinish(graphics::Rect) {}
    // Presented to create: starts off the main thread what the first gesture would wait for.
    virtual void prepareForCreating() {}
    // The gestures, in the editor's coordinates.
    virtual void onTap(graphics::Point location);
    virtual void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation);
    // The pan's velocity at the current dragging call, in window points per second.
    graphics::Point dragVelocity() const { return dragVelocity_; }
    void setDragVelocity(graphics::Point velocity) { dragVelocity_ = velocity; }

    // --- move and resize, driven by subclasses ---
    void beginResizeOrMoving();
    void resizeOrMovingAnnotation() { resizeOrMovingAnnotation(true); }
    void resizeOrMovingAnnotation(bool updateControlPoints);
    void endResizeOrMoving();

    // --- ZELAnnotationEditorDelegate ---
    float editorPageScale() override;
    void editorDidCreateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation) override;
    void editorDidFinishEditing(ZELAnnotationEditor& editor) override { editorDidFinishEditing(editor, true); }
    // Commits: a new annotation with geometry joins its page, a changed one is stored; each is
    // reported to the document controller for undo. Nothing for an empty or unchanged one.
    void editorDidFinishEditing(ZELAnnotationEditor& editor, bool dismiss);
    void editorDidDeleteAnnotation(ZELAnnotationEditor& editor) override;
    void editorDidUpdateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, int action) override;
    void editorDidCancel(ZELAnnotationEditor& editor) override;
    void editorDidUpdateToolBarLayoutEnableUndoButton(bool enable) override;
    void editorDidUpdateToolBarLayoutEnableRedoButton(bool enable) override;
    void editorRecordAudio(ZELAnnotationEditor& editor) override;

    // --- gestures ---
    // Hides the menu; the editor's own recognisers begin over a page view only.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    void layoutSubviews() override;
    void removeFromSuperview() override;

protected:
    // Commits the annotation to its page; false when there was nothing to commit.
    bool commitAnnotation();
    // Nothing of the annotation has changed since the editor opened.
    bool isUnchanged() const;
    // Commits the current annotation and goes on with `next`, a blank one.
    virtual void changeAnnot(ZELPDFAnnotationPtr next);
    void cancelPendingRedraw();

    ZELPDFAnnotationPtr annotation_;
    foundation::DataPtr backupAnnotation_;
    bool threadStored_ = false;  // the comment thread stored the annotation while editing
    ZELAnnotationEditorDelegate* delegate_ = this;
    int editorState_ = 0;
    bool isCreated_ = false;
    bool isNew_ = false;
    bool isLocked_ = false;
    bool isRedrawGraphicsLayer_ = false;
    bool beingDismiss_ = false;
    bool shouldAddAnnotationWhenDone_ = false;
    ZELEditorPageView* pageView_ = nullptr;
    ZELEditorDocumentController* documentController_ = nullptr;
    ZELEditorToolbar* annotPropertiesToolbar_ = nullptr;
    std::shared_ptr<ZELEditorToolbar> ownedToolbar_;
    graphics::Point dragVelocity_{0, 0};
};
