/*
 * Wraps a run loop entry as a timer object: the entry's callback holds the timer and passes it to
 * the block, while every later query or change goes through the stored id.
 */
#include "platform/foundation/Timer.h"

#include "platform/foundation/RunLoop.h"

namespace foundation {

Timer::Timer(Token, double interval, bool repeats, Block block)
    : interval_(interval), repeats_(repeats), block_(std::make_shared<Block>(std::move(block))) {}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(Token{}, interval, repeats, std::move(block));
    // The run loop's entry owns the timer; the timer owns nothing back.
    timer->id_ = RunLoop::main().addTimer(interval, repeats ? interval : 0, [timer] {
        if (*timer->block_) (*timer->block_)(*timer);
    });
    return timer;
}

void Timer::invalidate() { RunLoop::main().removeTimer(id_); }

bool Timer::isValid() const { return RunLoop::main().hasTimer(id_); }

// Does nothing once the timer has left the run loop.
void Timer::fire() {
    if (!isValid()) return;
    // The block may invalidate the timer and so drop the run loop's reference; this one keeps the
    // members usable until the end.
    auto keepAlive = shared_from_this();
    if (*block_) (*block_)(*this);
    if (!repeats_) invalidate();
}

double Timer::fireDate() const { return RunLoop::main().fireTimeOfTimer(id_); }

void Timer::setFireDate(double runLoopTime) { RunLoop::main().setFireTimeOfTimer(id_, runLoopTime); }

}  // namespace foundation
