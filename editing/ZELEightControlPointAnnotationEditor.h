#pragma once
// The editor of an annotation defined by a rectangle: a drag from corner to corner creates it,
// a pan moves it and eight handles around it resize it. Handles 0 (min corner) and 4 (max
// corner) carry the rectangle; the others follow. When the corners cross, the handles swap
// roles so the rectangle stays normalised and the dragged handle keeps following the finger.
// Main thread only.

#include <array>
#include <memory>
#include <optional>

#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELControlPoint.h"

// Handle `index` dragged to `target` moves the corners 0 (`start`) and 4 (`end`): the corner
// handles take the target, the others one coordinate of it.
void ZELMoveCornerHandles(int index, ZELControlPoint& start, ZELControlPoint& end, graphics::Point target);

class ZELEightControlPointAnnotationEditor : public ZELAnnotationEditor, public ZELControlPointDelegate {
public:
    using ZELAnnotationEditor::ZELAnnotationEditor;

    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    // The rectangle from the centres of handles 0 and 4, kept inside the media box.
    void updateAnnotationData() override;
    void updateAnnotationCGRectWhenFinish(graphics::Rect rect) override;

    // --- ZELControlPointDelegate ---
    ui::View& controlPointSpace() override { return *this; }
    void controlPointBegan(ZELControlPoint& point) override;
    void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) override;
    void controlPointEnded(ZELControlPoint& point) override;
    // The rectangle of handles 0 and 4.
    std::optional<graphics::Rect> controlPointBox() override;

    // --- hooks ---
    // Stores the page rectangle; editors with content scale it here.
    virtual void updateAnnotationRect(graphics::Rect rect);
    virtual void didFinishCreatingAnnotation() {}

    // Handle `index` (0 to 7); null before the handles are made.
    ZELControlPoint* controlPoint(int index) const;
    graphics::Point startPoint() const { return startPoint_; }
    graphics::Point endPoint() const { return endPoint_; }

protected:
    std::array<std::shared_ptr<ZELControlPoint>, 8> controlPoints_;
    bool hasControlPoints_ = false;
    graphics::Point startPoint_{0, 0};
    graphics::Point endPoint_{0, 0};
    graphics::Point originStartPoint_{0, 0};
    graphics::Point originEndPoint_{0, 0};
};

// Squares and circles: the border is drawn in both states.
class ZELShapeAnnotationEditor : public ZELEightControlPointAnnotationEditor {
public:
    using ZELEightControlPointAnnotationEditor::ZELEightControlPointAnnotationEditor;
    std::shared_ptr<ZELAnnotationDrawer> editingDrawer() override;
};
