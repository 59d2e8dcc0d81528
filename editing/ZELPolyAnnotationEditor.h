#pragma once
// The editor of polygons and polylines. While creating, each tap adds a vertex with a handle
// on it, and the toolbar's undo and redo take vertices back and restore them; a pan adds a
// vertex where it begins and ends creation. Afterwards a pan moves the whole shape and each
// handle moves its vertex, snapping onto other vertices and onto the horizontal and vertical of
// its neighbours. "Vertices" holds the plain vertex list (no closing vertex) in page space;
// "Rect" stays inside the media box and is never smaller than one handle. Main thread only.

#include <memory>
#include <vector>

#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELControlPoint.h"

class ZELPolyAnnotationEditor : public ZELAnnotationEditor, public ZELControlPointDelegate {
public:
    ZELPolyAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);

    bool shouldContinuousAnnotating() const override { return false; }
    void onTap(graphics::Point location) override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    // While creating: "Vertices" and "Rect" from the vertices added; afterwards from the handles.
    void updateAnnotationData() override;
    void updateAnnotationCGRectWhenFinish(graphics::Rect rect) override;
    // Vertex undo and redo, while creating only.
    void doUndo() override;
    void doRedo() override;
    bool canUndo() const override { return editorState_ == 0 && !pointsList_.empty(); }
    bool canRedo() const override { return editorState_ == 0 && !redoList_.empty(); }

    // "Rect" = the page rectangle grown to at least one handle at the current zoom.
    void updateAnnotationRect(graphics::Rect rect);
    // `target` lined up with the handle's centre on each axis where it lies within 20 points.
    static graphics::Point adjustSnapDirectionHelperPoint(graphics::Point neighbour, graphics::Point target);

    // --- ZELControlPointDelegate ---
    ui::View& controlPointSpace() override { return *this; }
    void controlPointBegan(ZELControlPoint& point) override;
    void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) override;
    void controlPointEnded(ZELControlPoint& point) override;

    const std::vector<std::shared_ptr<ZELControlPoint>>& controlPoints() const { return controlPoints_; }
    // The vertices added while creating, x and y alternately, page space.
    const std::vector<float>& pointsList() const { return pointsList_; }

private:
    void addVertex(graphics::Point pagePoint);
    std::shared_ptr<ZELControlPoint> makeHandle();
    // "Vertices" from the list and "Rect" from the drawer's box; none while the list is empty.
    void writeCreatingVertices();
    // The vertices of "Vertices" (pairs with finite numbers), page space.
    std::vector<graphics::Point> storedVertices() const;
    void finishCreating();

    std::vector<std::shared_ptr<ZELControlPoint>> controlPoints_;
    std::vector<graphics::Point> points_;
    std::vector<float> pointsList_;
    std::vector<float> redoList_;
    graphics::Point lastPoint_{0, 0};
    bool moving_ = false;
};
