#pragma once
// The page-wide lasso: a closed path drawn around strokes of any Ink annotations of the page
// selects every stroke lying wholly inside; a drag starting inside the lasso moves them with it
// and eight handles around it scale them. Each annotation keeps its own strokes; selected ones
// move to the end of its lists. While a selection is shown the lasso's layers draw all the
// page's ink. Main thread only.

#include <array>
#include <memory>
#include <vector>

#include "editing/ZELControlPoint.h"
#include "editing/ZELPageInkEditor.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Timer.h"

class ZELInkDrawer;

// One Ink annotation's strokes split by the lasso (the very stroke arrays of its "InkList").
struct ZELLassoElement {
    explicit ZELLassoElement(ZELPDFAnnotationPtr annot) : annotation(std::move(annot)) {}
    void resetData();

    ZELPDFAnnotationPtr annotation;
    std::vector<foundation::ObjectPtr> insideLassoInkVertices;
    std::vector<foundation::ObjectPtr> insideLassoInkWidthList;
    std::vector<foundation::ObjectPtr> outsideLassoInkVertices;
    std::vector<foundation::ObjectPtr> outsideLassoInkWidthList;
};

// The lasso's dashed outline, 2 device units wide, from four points on.
class ZELLassoDrawer : public ZELAnnotationDrawer {
public:
    ZELLassoDrawer() : ZELAnnotationDrawer(nullptr) {}
    void drawInContext(graphics::Context& context) override;
    std::vector<graphics::Point> lassoPoints;
};

// Several drawers painted as one, in order.
class ZELGroupDrawers : public ZELAnnotationDrawer {
public:
    ZELGroupDrawers(ZELPDFAnnotationPtr annotation, std::vector<std::shared_ptr<ZELAnnotationDrawer>> drawers)
        : ZELAnnotationDrawer(std::move(annotation)), drawers_(std::move(drawers)) {}
    void drawInContext(graphics::Context& context) override;

private:
    std::vector<std::shared_ptr<ZELAnnotationDrawer>> drawers_;
};

// Points mapped from `from` onto `to`, each coordinate measured from the nearer edge of `from`.
std::vector<graphics::Point> ZELTransformLassoPoints(const std::vector<graphics::Point>& points, graphics::Rect from,
                                                     graphics::Rect to);

class ZELGlobalLasso : public ZELPageInkEditor, public ZELControlPointDelegate {
public:
    ZELGlobalLasso(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);
    ~ZELGlobalLasso() override;

    void onTap(graphics::Point) override { stopLassoMode(); }
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void layoutSubviews() override;

    void processInkLasso(ui::GestureRecognizerState state, graphics::Point location);
    bool checkPointInsideLassoShape(graphics::Point pagePoint) const;
    // Splits every annotation's strokes by the lasso; selected strokes go to the end.
    void calculateInterceptLassoAndInk();
    // Hands the page's ink to the lasso's layers: unselected strokes in the editing layer,
    // selected ones in its border layer.
    void beginMoveLasso();
    void moveLassoPathByDeltaDistance(graphics::Point delta);
    void moveInkVerticesInsideLassoPathByDeltaDistance(graphics::Point delta);
    // Ends the selection; the ink stays with the lasso's layers until undo, redo, done or cancel.
    void stopLassoMode();
    void updateLassoControlPoint();
    void showLassoControlPoint();
    void hideLassoControlPoint();

    const std::vector<graphics::Point>& lassoPoints() const { return lassoPoints_; }
    const std::vector<ZELLassoElement>& lassoElements() const { return elements_; }
    ZELControlPoint* lassoControlPoint(int index) const;
    bool isMoveLasso() const { return isMoveLasso_; }

    // --- ZELControlPointDelegate ---
    ui::View& controlPointSpace() override { return *this; }
    // A handle drag records an undo step, so a scale is undone on its own.
    void controlPointBegan(ZELControlPoint& point) override;
    void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) override;
    void controlPointEnded(ZELControlPoint&) override {}

    // --- ZELAnnotationEditorDelegate ---
    // Hands the ink back to the page's graphic layer.
    void editorDidUpdateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, int action) override;
    using ZELPageInkEditor::editorDidFinishEditing;
    void editorDidFinishEditing(ZELAnnotationEditor& editor) override;
    void editorDidCancel(ZELAnnotationEditor& editor) override;

protected:
    void didCollectInk() override;
    void willChangeInk() override { stopLassoMode(); }
    void didRestoreSnapshot(int action) override;

private:
    std::shared_ptr<graphics::Path> lassoPath() const;
    std::shared_ptr<ZELLassoDrawer> lassoDrawer();
    void showOutline();
    // "InkList" (and widths) = outside strokes then inside strokes; "Rect" from the ink.
    void refill(ZELLassoElement& element);
    void updateBorderLayers();
    void handBackInk();
    // Drops a selection waiting to be handed to the lasso's layers, and stops the spinner.
    void cancelPreparation();

    std::vector<ZELLassoElement> elements_;
    std::vector<graphics::Point> lassoPoints_;
    std::array<std::shared_ptr<ZELControlPoint>, 8> controlPoints_;
    bool hasControlPoints_ = false;
    graphics::Point lassoMoveTouchPoint_{0, 0};
    bool isMoveLasso_ = false;
    bool selectionPrepared_ = false;
    std::shared_ptr<ZELLassoDrawer> lassoDrawer_;
    std::vector<std::shared_ptr<ZELInkDrawer>> insideDrawers_;
    std::shared_ptr<foundation::Timer> pending_;
};
