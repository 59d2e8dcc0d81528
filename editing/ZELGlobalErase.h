#pragma once
// The page-wide ink eraser: a swipe removes, whole, every stroke of every Ink annotation of the
// page whose drawn line it touches, and the annotations it leaves with no stroke, with one undo
// step (none when it removes nothing). The hit test runs once per swipe, 0.1 s after the finger
// lifts, bounded first by the swipe's box, with a spinner over the swipe until it is applied. On
// a page with much ink the hit test runs on a background queue and its result is applied on the
// main thread; the editor is otherwise main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "editing/ZELPageInkEditor.h"
#include "platform/foundation/Timer.h"

// How an Ink annotation's strokes are drawn, as far as the hit test needs it: the line width, the
// width factors of realistic ink ("InkWidthList", one list per stroke; empty for ink of one width),
// and whether the file's own appearance shows the ink (ZELInkDrawer::showsFileAppearance).
struct ZELInkLine {
    float lineWidth = 1;
    std::vector<foundation::ObjectPtr> widths;
    bool fileAppearance = false;
};
ZELInkLine ZELInkLineOf(const ZELPDFAnnotationPtr& annotation);

// The indexes of the strokes (items of an "InkList", drawn as `line` says) that `erasePoints`
// (page space, their box `bounds`) touch: the eraser's path comes within half the 8-unit
// tolerance of the edge of the line the ink drawer draws for the stroke. Only reads the
// strokes: safe off the main thread while nobody changes them.
std::vector<std::size_t> ZELInkStrokesHit(const std::vector<foundation::ObjectPtr>& strokes, const ZELInkLine& line,
                                          const std::vector<graphics::Point>& erasePoints, graphics::Rect bounds);

// Drops the strokes at `hit` (ascending) with their widths and recomputes "Rect". False, with
// nothing changed, when `hit` is empty.
bool ZELDropInkStrokes(const ZELPDFAnnotationPtr& annotation, const std::vector<std::size_t>& hit);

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
    // Applies the finished swipe ending at `end`: at once on a page with little ink, otherwise
    // the hit test goes to a background queue and the swipe is applied when it answers.
    void eraseNow(graphics::Point end);
    // Erases along the path, after recording an undo step when any stroke goes; true when any
    // ink changed.
    bool calculateAndEraseInk();
    // Cancel drops a swipe still waiting to be applied.
    void doCancel() override;

    // From the first touch of a swipe until it has been applied.
    bool isErasing() const { return erasePoints_.has_value(); }
    // The hit test of a finished swipe is running on the background queue.
    bool isApplying() const { return inFlight_ != nullptr; }
    // Pages whose ink has at least this many points are searched off the main thread.
    static constexpr std::size_t kBackgroundPoints = 20000;

protected:
    void didCollectInk() override;
    // A swipe still waiting is applied before the ink changes hands.
    void willChangeInk() override;

private:
    struct Pass;
    void dropPath();
    // The swipe in page space with the page's strokes as they are now.
    std::shared_ptr<const Pass> makePass() const;
    // Drops what `hit` names (one list per annotation of the pass), after recording an undo
    // step; nothing, and no step, when it names nothing.
    bool applyPass(const Pass& pass, const std::vector<std::vector<std::size_t>>& hit);
    void finishSwipe(bool changed);
    // Cancels the pause or the background search of a finished swipe; true when one was waiting.
    bool dropWaitingSwipe();

    std::optional<std::vector<graphics::Point>> erasePoints_;
    graphics::Rect eraseBoundingBox_;
    graphics::Point prevPoint_{0, 0};
    graphics::Point prevPoint2_{0, 0};
    std::shared_ptr<foundation::Timer> pending_;
    std::shared_ptr<const Pass> inFlight_;
};
