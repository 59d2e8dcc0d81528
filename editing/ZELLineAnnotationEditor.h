#pragma once
// The editor of a line or arrow: a drag from start to end draws it, snapping to horizontal,
// vertical and 45-degree directions; afterwards a pan moves the whole line and two handles move
// its ends. "L" holds the ends in page space and "Rect" the drawn line's bounding box.
// Main thread only.

#include <memory>

#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELControlPoint.h"

// The moving end `p` snapped against the fixed end `f` (editor points): within 20 of the same x
// or y it lines up; when the two distances differ by less than 40 it lies on the diagonal.
graphics::Point ZELSnapLineEnd(graphics::Point f, graphics::Point p);

class ZELLineAnnotationEditor : public ZELAnnotationEditor, public ZELControlPointDelegate {
public:
    using ZELAnnotationEditor::ZELAnnotationEditor;

    bool shouldContinuousAnnotating() const override { return false; }
    void onTap(graphics::Point location) override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    // "L" from the handles' centres, "Rect" from the drawer's bounding box.
    void updateAnnotationData() override;

    // --- ZELControlPointDelegate ---
    ui::View& controlPointSpace() override { return *this; }
    void controlPointBegan(ZELControlPoint& point) override;
    void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) override;
    void controlPointEnded(ZELControlPoint& point) override;

    // Null before the handles are made.
    ZELControlPoint* startControlPoint() const { return startControlPoint_.get(); }
    ZELControlPoint* endControlPoint() const { return endControlPoint_.get(); }
    graphics::Point startPoint() const { return startPoint_; }
    graphics::Point endPoint() const { return endPoint_; }

private:
    graphics::Point startPoint_{0, 0};
    graphics::Point endPoint_{0, 0};
    std::shared_ptr<ZELControlPoint> startControlPoint_;
    std::shared_ptr<ZELControlPoint> endControlPoint_;
    graphics::Point originStartPoint_{0, 0};
    graphics::Point originEndPoint_{0, 0};
    // A drawing drag has begun and not yet ended inside the editor.
    bool drawing_ = false;
};
