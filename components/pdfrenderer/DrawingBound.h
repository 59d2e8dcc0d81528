#pragma once
// Bounds on the drawing of pages. poppler draws a page's content with Gfx, which asks an abort
// callback every few operators (nested forms share it), but poppler-glib's page render passes
// none. So this library defines poppler's `Page::displaySlice` as well, and every program linking
// it exports that definition (CMakeLists.txt): poppler-glib, loaded with the program or later,
// and poppler's own `PDFDoc::displayPageSlice` call this one, which forwards to poppler's with
// an abort callback when the caller gave none (poppler's own is found with RTLD_NEXT: the program
// links poppler's core, as this library does). The callback stops a drawing once the deadline of
// the DrawingBound in force on the drawing thread has passed, once its DrawingStop was stopped,
// or once all drawing was stopped; Gfx then unwinds within a few operators, nested forms included.
// The same definition draws one annotation alone in place of the page when asked to
// (AnnotationAlone.h), and a page drawn into a file with the annotations the screen shows
// (DrawnForFile.h).
#include <time.h>

#include <atomic>
#include <memory>
#include <optional>

namespace pdfrenderer {

// How long a drawing nobody waits on (a thumbnail, a cover) or a first try of one may draw before
// it is abandoned, in seconds of the drawing thread's processor time (a busy machine does not cut
// drawings short).
inline constexpr double kDrawingBoundSeconds = 3;

// Stops every drawing in progress at once, and every later one as soon as it starts: for the
// process's exit, so that no work waits on a page. Never undone. Safe from any thread.
void stopAllDrawing();
bool allDrawingStopped();

// The processor time, in seconds, the thread whose CPU clock is `thread` (pthread_getcpuclockid)
// has used: what the bounds read. NaN once that thread has ended.
double processorSeconds(clockid_t thread);

// The processor clock the bounds read, given the CPU clock of the thread whose time is asked (the
// threads' own unless set): for tests that need a bound to run out at a known step of the work.
// Null gives the threads their own clocks again.
void setProcessorClockForTesting(double (*clock)(clockid_t thread));
// poppler's abort callback for a drawing made by hand (a Gfx of `Page::createGfx`): it stops that
// drawing as the bounds in force on the thread stop a page's.
bool drawingShouldStop(void* unused);


// Stops the drawings of the bounds that watch it, at once and for good: for a drawing its owner
// no longer wants (a page that left the view, an export cancelled). Safe from any thread.
class DrawingStop {
public:
    DrawingStop() = default;
    // A stop that is stopped as well once `flag` is set (a run's own cancel flag, which must
    // outlive it).
    explicit DrawingStop(const std::atomic<bool>* flag) : flag_(flag) {}

    void stop() { stopped_.store(true); }
    bool stopped() const {
        return stopped_.load(std::memory_order_relaxed) || (flag_ && flag_->load(std::memory_order_relaxed));
    }

private:
    std::atomic<bool> stopped_{false};
    const std::atomic<bool>* flag_ = nullptr;
};

// While it lives, the pages drawn on this thread are abandoned after `seconds` of drawing (from
// its making), or only when all drawing is stopped without a time; and when `stop` is stopped.
// Bounds nest; the innermost is in force and watches its outer bound's stop when given none.
class DrawingBound {
public:
    explicit DrawingBound(std::optional<double> seconds, std::shared_ptr<const DrawingStop> stop = nullptr);
    ~DrawingBound();
    DrawingBound(const DrawingBound&) = delete;
    DrawingBound& operator=(const DrawingBound&) = delete;

    // True once a drawing under this bound was stopped short (its picture is incomplete).
    bool abandoned() const { return abandoned_; }
    // True when it was stopped by its time rather than by its stop or stopAllDrawing().
    bool timedOut() const { return timedOut_; }
    // False for a bound that waits however long the drawing takes.
    bool hasTime() const { return deadline_.has_value(); }
    // Asked between steps of work poppler's abort callback does not reach (the characters of a
    // page's text, its layout): true, and the bound abandoned, once its time has passed or it was
    // stopped. `elsewhere` is processor time spent for it on another thread (work handed over and
    // waited for), counted as this thread's.
    bool ranOut(double elsewhere = 0);
    // True once its stop was stopped or all drawing was, its time passed or not: for work that
    // goes on waiting past the bound until nobody wants it.
    bool stopped() const;

    // The bound in force on this thread; null when none.
    static DrawingBound* current();

private:
    friend struct DrawingBoundAccess;
    std::optional<double> deadline_;  // in the thread's processor seconds
    std::shared_ptr<const DrawingStop> stop_;
    bool abandoned_ = false;
    bool timedOut_ = false;
    unsigned questions_ = 0;  // abort questions asked under this bound
    DrawingBound* outer_;
};

}  // namespace pdfrenderer
