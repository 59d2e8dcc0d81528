#pragma once
// What an annotation editor needs of the screens around it: the page view it edits on, the
// document controller that presented it and the property toolbar. Those screens implement
// these; the editor owns none of them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/foundation/Data.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace ui {
class Control;
class View;
class ViewController;
}
class ZELAnnotationDrawer;
class ZELAnnotationEditor;
class ZELPDFPage;
class ZELUndoManager;
class ZELEditorToolbar;

// What the undo manager tells the document controller that owns it.
class ZELUndoDocumentController {
public:
    virtual ~ZELUndoDocumentController() = default;
    // The undo and redo buttons follow canUndo and canRedo.
    virtual void updateRedoUndoButtonState() = 0;
    // Before an added sound note is undone: a recording still running is stopped.
    virtual void removeRecordingControllerIfNeed() = 0;
    // A step was undone or redone: the annotation is redrawn on its page view (page numbers
    // from 0); an open editor is committed unless `markupText`.
    virtual void documentDidRedrawAnnotationOfPage(int pageNumber, const ZELPDFAnnotationPtr& annotation,
                                                   bool markupText) = 0;
};

class ZELEditorPageView {
public:
    virtual ~ZELEditorPageView() = default;
    virtual ui::View& pageView() = 0;
    // The page image view: page conversions go through its coordinates.
    virtual ui::View& imageView() = 0;
    virtual std::shared_ptr<ZELPDFPage> page() const = 0;
    // The page view's zoom, used for every page conversion.
    virtual float realZoom() const = 0;
    virtual float virtualZoom() const = 0;

    virtual void setEditingDrawer(std::shared_ptr<ZELAnnotationDrawer> drawer) = 0;
    // Takes the annotation out of the ordinary layer and draws it in the editing layer.
    virtual void redrawAnnotation(const ZELPDFAnnotationPtr& annotation) = 0;
    virtual void redrawEditingAnnotation() = 0;
    // The annotation's own layer (every layer for none) painted again off the main thread, and
    // the editing layer cleared when no editing drawer is set.
    virtual void redrawAnnotationInBackground(const ZELPDFAnnotationPtr& /*annotation*/) {}
    // Dirty: the ordinary layers still show the annotation as it was before the edit.
    virtual bool isDirty() const { return false; }
    virtual void setDirty(bool /*dirty*/) {}
    // The editing layer's second border while a move or resize runs: shown with its box filled,
    // given the drawer to show, then hidden (clearing the editing tile image and the fill).
    virtual void showEditingBorderLayer(graphics::Color fill) = 0;
    virtual void updateEditingBorderLayer(std::shared_ptr<ZELAnnotationDrawer> drawer) = 0;
    virtual void hideEditingBorderLayer() = 0;
    // The ordinary layer of lines, shapes and ink painted again (the page-wide ink editors).
    virtual void redrawGraphicAnnots() {}
    // Pixels for the editing layer readied off the main thread ahead of its first painting.
    virtual void prepareEditingLayer() {}
    // The border layer of the editing layer drawing `drawers` in place of a frame, and the
    // second border layer drawing `outline`; empty lists and null hand the layers back.
    virtual void setEditingBorderDrawers(std::vector<std::shared_ptr<ZELAnnotationDrawer>> /*drawers*/,
                                         std::shared_ptr<ZELAnnotationDrawer> /*outline*/) {}
};

// What the note text editor asks of the sticky note it edits.
class ZELNoteTextEditorDelegate {
public:
    virtual ~ZELNoteTextEditorDelegate() = default;
    // The text to edit: the note's "Contents", or "".
    virtual std::string getCurrentText() const = 0;
    // Done (or a tap outside the popover): the text editor is closed first, then the text stored.
    virtual void textViewEditingFinish() = 0;
    virtual void updateTextContentForAnnotation(const std::string& text, const std::string& html) = 0;
    // Cancel: the text editor is closed and the note's editing cancelled.
    virtual void textEditingCancelled() = 0;
};

// What the rich-text editor asks of the annotation whose text it edits.
class ZELRichTextEditorClient {
public:
    virtual ~ZELRichTextEditorClient() = default;
    // The HTML to start from: the inner HTML of the rich text, or the plain text.
    virtual std::string getCurrentHTMLText() const = 0;
    // Done: the plain text and the HTML of the edited text are stored and editing ends.
    virtual void updateTextContentForAnnotation(const std::string& text, const std::optional<std::string>& html) = 0;
    // Cancel: editing ends with the text as it was.
    virtual void finishEditing() = 0;
};

class ZELEditorDocumentController {
public:
    virtual ~ZELEditorDocumentController() = default;
    virtual ui::View& view() = 0;
    // The continuous-scrolling canvas; null in page-turning modes.
    virtual ui::View* canvas() = 0;
    virtual float tabBarVisibleHeight() const = 0;
    // The page views on screen, in order; an editor without a page takes the one under the touch.
    virtual std::vector<ZELEditorPageView*> loadedEditorPageViews() { return {}; }
    // The page view shown now, where an editor without a page goes outside continuous scrolling.
    virtual ZELEditorPageView* currentEditorPageView() { return nullptr; }
    // The document's undo history; null when there is none.
    virtual ZELUndoManager* undoManager() { return nullptr; }
    virtual void updateRedoUndoButtonState() {}
    // Presenting: told first; the editor is the active one until it is dismissed.
    virtual void beginEditingAnnotation() {}
    virtual void setActiveAnnotationEditor(ZELAnnotationEditor* /*editor*/) {}
    virtual void hideAllControllersForCreatingAnnotation() {}
    // The property toolbar of the editor, shown in the controller's view until the editor is
    // dismissed; null where there is none. The controller keeps it as its annotToolbar.
    virtual std::shared_ptr<ZELEditorToolbar> makeAnnotToolbar(ZELAnnotationEditor& /*editor*/, float /*topPadding*/) {
        return nullptr;
    }
    virtual void setAnnotToolbar(ZELEditorToolbar* /*toolbar*/) {}
    // The comment thread of the editor's annotation in a popover at `rect` (in the editor); the
    // controller sends annotationCommentDidDeleteAnnotation to the editor when the thread
    // deletes the annotation, and closes the thread when asked or when another opens.
    virtual void showCommentThread(ZELAnnotationEditor& /*editor*/, graphics::Rect /*rect*/) {}
    virtual void dismissCommentThread(bool /*animated*/) {}
    // Opens the note text editor for `note`, anchored at `anchor` (the note's box in `editor`);
    // the keyboard shows at once when `showKeyboard`. Closed again by dismissNoteTextEditor.
    virtual void presentNoteTextEditor(ZELAnnotationEditor& /*editor*/, ZELNoteTextEditorDelegate& /*note*/,
                                       graphics::Rect /*anchor*/, bool /*showKeyboard*/) {}
    virtual void dismissNoteTextEditor() {}
    // Opens the rich-text editor on `client` over the document; false where there is none.
    virtual bool presentRichTextEditor(ZELAnnotationEditor& /*editor*/, ZELRichTextEditorClient& /*client*/) {
        return false;
    }
    // The colour picker's screen starting at `color`, for the editor to show in a popover; each
    // colour chosen goes to `changed` at once. Null where the host has none.
    virtual std::shared_ptr<ui::ViewController> makeColorPicker(const std::optional<graphics::Color>& /*color*/,
                                                                 std::function<void(const graphics::Color&)> /*changed*/) {
        return nullptr;
    }
    // The create-link screen for the editor's link: in edit mode the editor hears its answers,
    // otherwise the controller does, as for a link made over selected text.
    virtual void presentCreateLinkScreen(ZELAnnotationEditor& /*editor*/, bool /*editMode*/) {}
    // A sound annotation wants its sound: offer the sources at the editor's menu rectangle.
    virtual void pageViewDoRecordAudio(ZELAnnotationEditor& editor) = 0;
    // The editor committed its annotation: `added` it joined its page, else it changed from
    // `backup` (a saveAnnotation snapshot). For undo.
    virtual void editorDidCommitAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, bool added,
                                           const foundation::DataPtr& backup) = 0;
    // The editor is leaving the screen.
    virtual void endEditingAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation) = 0;
};

class ZELEditorToolbar {
public:
    virtual ~ZELEditorToolbar() = default;
    // Seconds of sound left to play.
    virtual void updatePlayTime(double seconds) = 0;
    virtual void showToolbarInView(ui::View& /*view*/) {}
    virtual void hideToolbarInView(ui::View& /*view*/) {}
    virtual void setTopPadding(float /*padding*/) {}
    virtual void layoutToolbar() {}
    // Before a style change is applied, ask the editor whether to finish the annotation first.
    virtual void setNeedAskCreateNewWhenChangeStyle(bool /*ask*/) {}
    virtual void setUndoButtonEnabled(bool /*enabled*/) {}
    virtual void setRedoButtonEnabled(bool /*enabled*/) {}
    // The Undo (with `redo`, the Redo) button the toolbar holds now; null where it has none.
    virtual ui::Control* stepButton(bool /*redo*/) { return nullptr; }
    // Mode 0 on an Ink annotation disables the normal/realistic switch.
    virtual void updateToolbarLayoutWithEditMode(int /*mode*/) {}
};
