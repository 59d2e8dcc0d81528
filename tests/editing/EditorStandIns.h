#pragma once
// Stand-ins for the screens around an editor: a page view that logs what it is asked to draw
// and a document controller that keeps the document's undo history as the viewer does.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELUndoManager.h"
#include "SoundNoteStubs.h"

namespace editortest {

// The page view of the sound note tests, logging what it is asked to draw.
struct LoggingPageView : soundtest::TestPageView {
    using soundtest::TestPageView::TestPageView;
    void setEditingDrawer(std::shared_ptr<ZELAnnotationDrawer> drawer) override {
        drawer_ = std::move(drawer);
        log.push_back(drawer_ ? "drawer" : "no drawer");
    }
    void redrawAnnotation(const ZELPDFAnnotationPtr&) override { log.push_back("redraw"); }
    void redrawEditingAnnotation() override { log.push_back("editing"); }
    void redrawAnnotationInBackground(const ZELPDFAnnotationPtr&) override { log.push_back("background"); }
    bool isDirty() const override { return dirty_; }
    void setDirty(bool dirty) override { dirty_ = dirty; }
    void showEditingBorderLayer(graphics::Color) override { log.push_back("show border"); }
    void updateEditingBorderLayer(std::shared_ptr<ZELAnnotationDrawer>) override { log.push_back("border"); }
    void hideEditingBorderLayer() override { log.push_back("hide border"); }
    void redrawGraphicAnnots() override { log.push_back("graphic"); }
    void setEditingBorderDrawers(std::vector<std::shared_ptr<ZELAnnotationDrawer>> drawers,
                                 std::shared_ptr<ZELAnnotationDrawer> outline) override {
        log.push_back(drawers.empty() && !outline ? "border back" : "border drawers");
    }

    std::shared_ptr<ZELAnnotationDrawer> drawer_;
    bool dirty_ = false;
    std::vector<std::string> log;
};

struct Controller : ZELEditorDocumentController, ZELUndoDocumentController {
    Controller() { undo.setDocumentController(this); }
    ui::View& view() override { return *view_; }
    ui::View* canvas() override { return canvas_.get(); }
    float tabBarVisibleHeight() const override { return 20; }
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override { return pageViews; }
    ZELUndoManager* undoManager() override { return &undo; }
    void pageViewDoRecordAudio(ZELAnnotationEditor&) override {}
    void editorDidCommitAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, bool added,
                                   const foundation::DataPtr& backup) override {
        undo.registerEditorCommit(annotation, editor.page(), added, backup);
        ++commits;
    }
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override { ++ended; }
    void setActiveAnnotationEditor(ZELAnnotationEditor* editor) override { active = editor; }
    void showCommentThread(ZELAnnotationEditor& editor, graphics::Rect rect) override {
        threadOf = editor.annotation();
        threadRect = rect;
    }
    void dismissCommentThread(bool) override { threadOf = nullptr; }
    void presentNoteTextEditor(ZELAnnotationEditor&, ZELNoteTextEditorDelegate& note, graphics::Rect anchor,
                               bool showKeyboard) override {
        noteText = &note;
        noteAnchor = anchor;
        noteKeyboard = showKeyboard;
        ++notePresented;
    }
    void dismissNoteTextEditor() override { noteText = nullptr; }
    std::shared_ptr<ui::ViewController> makeColorPicker(const std::optional<graphics::Color>& color,
                                                        std::function<void(const graphics::Color&)> changed) override {
        return colorPicker ? colorPicker(color, std::move(changed)) : nullptr;
    }
    // ZELUndoDocumentController
    void updateRedoUndoButtonState() override { ++buttonUpdates; }
    void removeRecordingControllerIfNeed() override {}
    void documentDidRedrawAnnotationOfPage(int, const ZELPDFAnnotationPtr&, bool) override {}

    std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(graphics::Rect{0, 0, 1000, 2000});
    std::shared_ptr<ui::View> canvas_;
    std::vector<ZELEditorPageView*> pageViews;
    // Makes the colour picker an editor asks for; none when empty.
    std::function<std::shared_ptr<ui::ViewController>(const std::optional<graphics::Color>&,
                                                      std::function<void(const graphics::Color&)>)>
        colorPicker;
    ZELUndoManager undo;
    ZELAnnotationEditor* active = nullptr;
    ZELPDFAnnotationPtr threadOf;
    graphics::Rect threadRect;
    ZELNoteTextEditorDelegate* noteText = nullptr;
    graphics::Rect noteAnchor;
    bool noteKeyboard = false;
    int notePresented = 0;
    int commits = 0, ended = 0, buttonUpdates = 0;
};

}  // namespace editortest
