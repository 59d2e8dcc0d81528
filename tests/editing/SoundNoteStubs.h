#pragma once
// Stand-ins for the screens around a sound note's editor, and helpers of the sound note tests.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "platform/ui/AlertView.h"

namespace soundtest {

// The page view around an editor: a view with the page image at its origin, zoom 1; placed at
// `origin` in whatever holds it.
struct TestPageView : ZELEditorPageView {
    explicit TestPageView(std::shared_ptr<ZELPDFPage> shown, graphics::Point origin = {0, 0}) : page_(std::move(shown)) {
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
    void setEditingDrawer(std::shared_ptr<ZELAnnotationDrawer>) override {}
    void redrawAnnotation(const ZELPDFAnnotationPtr&) override { ++redraws; }
    void redrawEditingAnnotation() override { ++editingRedraws; }
    void showEditingBorderLayer(graphics::Color) override { borderShown = true; }
    void updateEditingBorderLayer(std::shared_ptr<ZELAnnotationDrawer>) override {}
    void hideEditingBorderLayer() override { borderShown = false; }

    std::shared_ptr<ZELPDFPage> page_;
    std::shared_ptr<ui::View> view_, image_;
    int redraws = 0, editingRedraws = 0;
    bool borderShown = false;
};

// The document controller's part of the dialogue: committing the placed icon, then recording.
struct TestController : ZELEditorDocumentController, ZELEditorToolbar {
    ui::View& view() override { return *view_; }
    ui::View* canvas() override { return nullptr; }
    float tabBarVisibleHeight() const override { return 20.7f; }
    void pageViewDoRecordAudio(ZELAnnotationEditor& editor) override {
        asked = editor.annotation();
        askedPage = editor.page();
        editor.doDone();
    }
    void editorDidCommitAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&, bool added,
                                   const foundation::DataPtr&) override {
        commits.push_back(added);
    }
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override { ++ended; }
    void updatePlayTime(double seconds) override { playTimes.push_back(seconds); }

    std::shared_ptr<ui::View> view_ = std::make_shared<ui::View>(graphics::Rect{0, 0, 768, 1024});
    ZELPDFAnnotationPtr asked;
    std::shared_ptr<ZELPDFPage> askedPage;
    std::vector<bool> commits;
    int ended = 0;
    std::vector<double> playTimes;
};

inline std::vector<std::string> alertMessages() {
    std::vector<std::string> messages;
    for (const auto& alert : ui::AlertView::visibleAlerts()) messages.push_back(alert->message());
    return messages;
}

inline void dismissAlerts() {
    for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
}

inline std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// A sound annotation added to the page whose stream is the file at `path` with the dictionary.
inline ZELPDFAnnotationPtr addSoundNote(ZELPDFPage& page, const std::string& path,
                                        const std::shared_ptr<foundation::Dictionary>& dict) {
    auto stream = page.addStreamObjectWithDataAtPath(path, dict);
    if (!stream) return nullptr;
    auto annotation = ZELAnnotationBuilder::soundAnnotationWithRect({100, 100, 20, 20}, graphics::Color::black(), "Speaker");
    auto reference = ZELIndirectObject::make(stream->num(), 0, nullptr);
    reference->setObjectID(stream->objectID());
    annotation->setObject(reference, "Sound");
    page.addAnnotation(annotation);
    return annotation;
}

}  // namespace soundtest
