#pragma once
// Stand-ins for the screens around an editor: a page view that logs what it is asked to draw
// and a document controller that keeps the document's undo history as the viewer does.

#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELUndoManager.h"

namespace editortest {

// A page view with the page image at its origin, zoom 1; optionally placed at `origin` in a
// shared canvas.
struct LoggingPageView : ZELEditorPageView {
    explicit LoggingPageView(std::shared_ptr<ZELPDFPage> shown, graphics::Point origin = {0, 0}) : page_(std::move(shown)) {
        const auto box = page_->pageMediabox();
        view_ = std::make_shared<ui::View>(graphics::Rect{origin.x, origin.y, box.width(), box.height()});
        image_ = std::make_shared<ui::View>(view_->bounds());
        view_->addSubview(image_);
    }
    ui::View& pageView() override { return *view_; }
    ui::View& imageView() override { return *image_; }
    std::shared_ptr<ZELPDFPage> page() const override { return page_; }
    float realZoom() const override { return 1; }
    float virtualZoom() const override { return 1; }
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

    std::shared_ptr<ZELPDFPage> page_;
    std::shared_ptr<ui::View> view_, image_;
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
    // ZELUndoDocumentController
    void updateRedoUndoButtonState() override { ++buttonUpdates; }
    void removeRecordingControllerIfNeed() override {}
    void documentDidRedrawAnnotationOfPage(int, const ZELPDFAnnotationPtr&, bool) override {}

    std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(graphics::Rect{0, 0, 1000, 2000});
    std::shared_ptr<ui::View> canvas_;
    std::vector<ZELEditorPageView*> pageViews;
    ZELUndoManager undo;
    ZELAnnotationEditor* active = nullptr;
    ZELPDFAnnotationPtr threadOf;
    graphics::Rect threadRect;
    int commits = 0, ended = 0, buttonUpdates = 0;
};

}  // namespace editortest
