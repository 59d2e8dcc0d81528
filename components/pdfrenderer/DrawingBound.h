#pragma once
// Bounds on the drawing of pages. poppler draws a page's content with Gfx, which asks an abort
// callback every few operators (nested forms share it), but poppler-glib's page render passes
// none. So this library defines poppler's `Page::displaySlice` as well, and every program linking
// it exports that definition (CMakeLists.txt): poppler-glib, loaded with the program or later,
// and poppler's own `PDFDoc::displayPageSlice` call this one, which forwards to poppler's with
// an abort callback when the caller gave none (poppler's own is found with RTLD_NEXT: the program
// links poppler's core, as this library does). The callback stops a drawing once the deadline of
// the DrawingBound in force on the drawing thread has passed, once all drawing was stopped, or
// once the bound's own stop was set; Gfx then unwinds within a few operators, nested forms
// included.
#include <atomic>
#include <optional>

namespace pdfrenderer {

// How long a page image, tile, thumbnail or cover may draw before it is abandoned, in seconds of
// the drawing thread's processor time (a busy machine does not cut drawings short). A page that
// takes longer (millions of nested fills) shows as not drawn.
inline constexpr double kDrawingBoundSeconds = 3;

// Stops every drawing in progress at once, and every later one as soon as it starts: for the
// process's exit, so that no work waits on a page. Never undone. Safe from any thread.
void stopAllDrawing();
bool allDrawingStopped();

// While it lives, the pages drawn on this thread are abandoned after `seconds` of drawing (from
// its making), or only when all drawing is stopped without a time. Bounds nest; the innermost is
// in force. `stop`, set from any thread, abandons them at once as well: one piece of work's own
// stop (an export's Cancel). It must outlive the bound; a bound given none watches its outer
// bound's, so a stop set around a piece of work reaches every drawing within it.
class DrawingBound {
public:
    explicit DrawingBound(std::optional<double> seconds, const std::atomic<bool>* stop = nullptr);
    ~DrawingBound();
    DrawingBound(const DrawingBound&) = delete;
    DrawingBound& operator=(const DrawingBound&) = delete;

    // True once a drawing under this bound was stopped short (its picture is incomplete).
    bool abandoned() const { return abandoned_; }
    // True when it was stopped by its time rather than by a stop.
    bool timedOut() const { return timedOut_; }

private:
    friend struct DrawingBoundAccess;
    std::optional<double> deadline_;  // in the thread's processor seconds
    const std::atomic<bool>* stop_;
    bool abandoned_ = false;
    bool timedOut_ = false;
    unsigned questions_ = 0;  // abort questions asked under this bound
    DrawingBound* outer_;
};

}  // namespace pdfrenderer
