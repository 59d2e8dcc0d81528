#pragma once
// Shared pieces of the editor tests on a real page view in a window: the viewer's part for an
// editor, the box of what a picture shows, and the export drawn by pdftocairo and mutool.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <string>

#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELUndoManager.h"
#include "platform/graphics/Image.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"
#include "support/TestSupport.h"

namespace editorwindowtest {

// The viewer's part for an editor that both kinds of desk share: the window's root view and the
// document's undo history.
struct DeskBase : ZELEditorDocumentController, ZELUndoDocumentController {
    DeskBase() { undo.setDocumentController(this); }
    ui::View& view() override { return *root; }
    ui::View* canvas() override { return nullptr; }
    float tabBarVisibleHeight() const override { return 0; }
    ZELUndoManager* undoManager() override { return &undo; }
    void pageViewDoRecordAudio(ZELAnnotationEditor&) override {}
    void editorDidCommitAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, bool added,
                                   const foundation::DataPtr& backup) override {
        undo.registerEditorCommit(annotation, editor.page(), added, backup);
    }
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override {}
    void updateRedoUndoButtonState() override {}
    void removeRecordingControllerIfNeed() override {}
    std::shared_ptr<ui::ViewController> makeColorPicker(const std::optional<graphics::Color>& color,
                                                        std::function<void(const graphics::Color&)> changed) override {
        return std::make_shared<ZELColorPickerViewController>(color, std::move(changed));
    }

    ui::View* root = nullptr;
    ZELUndoManager undo;
};

// The box of the non-white pixels of `image` inside `area` (pixels, y down).
inline std::optional<graphics::Rect> inkBox(const graphics::Image& image, graphics::Rect area) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y)
        for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())); ++x) {
            const auto p = image.pixel(x, y);
            if (p.red > 0.9f && p.green > 0.9f && p.blue > 0.9f) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    return graphics::Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
}

inline void expectBoxNear(graphics::Rect box, graphics::Rect expected, float tolerance) {
    EXPECT_NEAR(box.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(box.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(box.maxX(), expected.maxX(), tolerance);
    EXPECT_NEAR(box.maxY(), expected.maxY(), tolerance);
}

// Draws the second page of `pdf` (opened with `password` when it has one) at 72 dpi with
// pdftocairo and with mutool into `folder`, and hands each picture to `check`.
inline void checkSecondPageDrawings(const std::string& pdf, const std::string& folder,
                                    const std::function<void(const graphics::Image&)>& check,
                                    const std::string& password = {}) {
    const std::string upw = password.empty() ? "" : " -upw " + password, p = password.empty() ? "" : " -p " + password;
    ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 2 -l 2 -singlefile" + upw + " " + pdf + " " + folder + "/cairo"));
    ASSERT_TRUE(testsupport::run("mutool draw -q -r 72" + p + " -o " + folder + "/mu.png " + pdf + " 2"));
    for (const char* file : {"/cairo.png", "/mu.png"}) {
        SCOPED_TRACE(file);
        const auto picture = graphics::Image::fromFile(folder + file);
        ASSERT_TRUE(picture);
        check(*picture);
    }
}

// pdftocairo and mutool draw the second page's ink of `pdf` where the window showed it.
inline void expectSecondPageDrawnAt(const std::string& pdf, const std::string& folder, graphics::Rect seen,
                                    float tolerance, const std::string& password = {}) {
    checkSecondPageDrawings(
        pdf, folder,
        [&](const graphics::Image& picture) {
            const auto box =
                inkBox(picture, graphics::Rect(0, 0, float(picture.pixelWidth()), float(picture.pixelHeight())));
            ASSERT_TRUE(box);
            expectBoxNear(*box, seen, tolerance);
        },
        password);
}

}  // namespace editorwindowtest
