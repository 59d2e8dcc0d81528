#include "components/pdfrenderer/DrawingBound.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <Object.h>
#include <Annot.h>
#include <Gfx.h>
#include <Page.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "components/pdfrenderer/AnnotationAlone.h"
#include "components/pdfrenderer/DrawnForFile.h"

namespace pdfrenderer {

namespace {

std::atomic<bool> gStopped{false};
thread_local DrawingBound* tBound = nullptr;

std::atomic<double (*)(clockid_t)> gClock{nullptr};

// The processor time this thread has used: a thread kept waiting by a busy machine is not
// counted as drawing.
double threadSeconds() {
    clockid_t own = CLOCK_THREAD_CPUTIME_ID;
    if (gClock.load(std::memory_order_relaxed)) ::pthread_getcpuclockid(::pthread_self(), &own);
    return processorSeconds(own);
}

}  // namespace

struct DrawingBoundAccess {
    // poppler's abort callback: asked every few operators of a drawing on this thread.
    // The clock is read on every 16th question only (a system call): some 200 operators apart.
    static bool shouldStop(void*) { return check(tBound, false); }

    // With `always` the clock is read on this question whatever the count.
    static bool check(DrawingBound* bound, bool always, double elsewhere = 0) {
        if (bound && bound->abandoned_) return true;  // every nested form unwinds at once
        const bool stopped =
            gStopped.load(std::memory_order_relaxed) || (bound && bound->stop_ && bound->stop_->stopped());
        const bool late = !stopped && bound && bound->deadline_ && ((++bound->questions_ & 15) == 0 || always) &&
                          threadSeconds() + elsewhere >= *bound->deadline_;
        if (!stopped && !late) return false;
        if (bound) {
            bound->abandoned_ = true;
            bound->timedOut_ = late;
        }
        return true;
    }
};

void stopAllDrawing() { gStopped.store(true); }

double processorSeconds(clockid_t thread) {
    if (auto* clock = gClock.load(std::memory_order_relaxed)) return clock(thread);
    timespec now{};
    if (::clock_gettime(thread, &now) != 0) return std::nan("");
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
bool drawingShouldStop(void* unused) { return DrawingBoundAccess::shouldStop(unused); }

void setProcessorClockForTesting(double (*clock)(clockid_t)) { gClock = clock; }

bool DrawingBound::ranOut(double elsewhere) { return DrawingBoundAccess::check(this, true, elsewhere); }

bool DrawingBound::stopped() const { return gStopped.load() || (stop_ && stop_->stopped()); }

bool allDrawingStopped() { return gStopped.load(); }

DrawingBound::DrawingBound(std::optional<double> seconds, std::shared_ptr<const DrawingStop> stop)
    : stop_(stop || !tBound ? std::move(stop) : tBound->stop_), outer_(tBound) {
    if (seconds) deadline_ = threadSeconds() + *seconds;
    tBound = this;
}

DrawingBound* DrawingBound::current() { return tBound; }

DrawingBound::~DrawingBound() { tBound = outer_; }

}  // namespace pdfrenderer

// The program's definition of poppler's own, exported (see the header): poppler's, with the
// bounds' abort callback when the caller passed none, and with the annotations the screen shows
// for a drawing into a file (DrawnForFile.h); or, for an annotation to be drawn alone
// (AnnotationAlone.h), that annotation on the device the caller set up.
void Page::displaySlice(OutputDev* out, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop, int sliceX,
                        int sliceY, int sliceW, int sliceH, bool printing, bool (*abortCheckCbk)(void* data),
                        void* abortCheckCbkData, bool (*annotDisplayDecideCbk)(Annot* annot, void* user_data),
                        void* annotDisplayDecideCbkData, bool copyXRef) {
    using Poppler = void (*)(Page*, OutputDev*, double, double, int, bool, bool, int, int, int, int, bool,
                             bool (*)(void*), void*, bool (*)(Annot*, void*), void*, bool);
    static const Poppler poppler = [] {
        auto* found = reinterpret_cast<Poppler>(
            ::dlsym(RTLD_NEXT, "_ZN4Page12displaySliceEP9OutputDevddibbiiiibPFbPvES2_PFbP5AnnotS2_ES2_b"));
        if (!found) {
            std::fprintf(stderr, "poppler's page drawing is missing: %s\n", ::dlerror());
            std::abort();
        }
        return found;
    }();
    if (!abortCheckCbk) {
        abortCheckCbk = &pdfrenderer::DrawingBoundAccess::shouldStop;
        abortCheckCbkData = nullptr;
    }
    if (pdfrenderer::DrawnForFile::inForce()) {
        printing = false;
        annotDisplayDecideCbk = nullptr;
        annotDisplayDecideCbkData = nullptr;
    }
    if (Annot* alone = pdfrenderer::AnnotationAlone::forPage(this)) {
        const std::unique_ptr<Gfx> gfx(createGfx(out, hDPI, vDPI, rotate, useMediaBox, false, sliceX, sliceY, sliceW,
                                                 sliceH, printing, abortCheckCbk, abortCheckCbkData));
        if (gfx) alone->draw(gfx.get(), printing);
        return;
    }
    poppler(this, out, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH, printing, abortCheckCbk,
            abortCheckCbkData, annotDisplayDecideCbk, annotDisplayDecideCbkData, copyXRef);
}
