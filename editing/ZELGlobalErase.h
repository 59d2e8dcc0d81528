#pragma once
// The page-wide ink eraser: a swipe removes, whole, every stroke of every Ink annotation of the
// page that it touches. The hit test runs once per swipe, 0.1 s after the finger lifts, bounded
// first by the swipe's box. Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "editing/ZELPageInkEditor.h"
#include "platform/foundation/Timer.h"

// Drops the strokes of `annotation` that `erasePoints` (page space, their box `bounds`) touch,
// with their widths, and recomputes "Rect". False when nothing was dropped (nothing changes).
bool ZELEraseInkStrokes(const ZELPDFAnnotationPtr& annotation, const std::vector<graphics::Point>& erasePoints,
                        graphics::Rect bounds);

class ZELGlobalErase : public ZELPageInkEditor {
public:
    ZELGlobalErase(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);
    ~ZELGlobalErase() override;

    void changePageView(ZELEditorPageView* pageView) override;
    void onTap(graphics::Point) override {}
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

    void processInkErase(ui::GestureRecognizerState state, graphics::Point location);
    // Applies the finished swipe ending at `end`.
    void eraseNow(graphics::Point end);
    // Records an undo step, then erases along the path; true when any ink changed.
    bool calculateAndEraseInk();

    bool isErasing() const { return erasePoints_.has_value(); }

protected:
    void didCollectInk() override;

private:
    void dropPath();

    std::optional<std::vector<graphics::Point>> erasePoints_;
    graphics::Rect eraseBoundingBox_;
    graphics::Point prevPoint_{0, 0};
    graphics::Point prevPoint2_{0, 0};
    std::shared_ptr<foundation::Timer> pending_;
};
