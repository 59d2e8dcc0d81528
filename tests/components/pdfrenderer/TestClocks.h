#pragma once
// Processor clocks for the drawing bounds (pdfrenderer::setProcessorClockForTesting), so that a
// bound runs out at a known step of the work.
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "components/pdfrenderer/DrawingBound.h"

namespace testclocks {

// How many times halfBoundARead was read.
inline std::atomic<int>& reads() {
    static std::atomic<int> count{0};
    return count;
}

// Moves half the bound each time it is read, whichever thread's time is asked.
inline double halfBoundARead(clockid_t) { return reads()++ * pdfrenderer::kDrawingBoundSeconds / 2; }

// Never moves: no bound runs out.
inline double still(clockid_t) { return 0; }

// Each thread's own processor time, a thousand times fast for a thread other than the one asking
// (a page's text laid out on a thread of its own): such work runs its bound out in 3 ms.
inline double othersThousandfold(clockid_t thread) {
    clockid_t own{};
    pthread_getcpuclockid(pthread_self(), &own);
    timespec now{};
    clock_gettime(thread, &now);
    const double seconds = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    return thread == own ? seconds : 1000 * seconds;
}

// Gives the threads their own clocks back when it ends.
struct Reset {
    ~Reset() { pdfrenderer::setProcessorClockForTesting(nullptr); }
};

}  // namespace testclocks
