/*
 * Keeps one size and one scale for the whole process behind a single mutex. Each getter locks for
 * itself, so size and scale read one after the other may straddle a reset.
 */
#include "platform/graphics/Screen.h"

#include <mutex>

namespace graphics {

namespace {
std::mutex gMutex;
Size gSize = Screen::kDefaultSize;
float gScale = Screen::kDefaultScale;
}  // namespace

Size Screen::size() {
    std::lock_guard lock(gMutex);
    return gSize;
}

float Screen::scale() {
    std::lock_guard lock(gMutex);
    return gScale;
}

void Screen::setSize(Size size) {
    std::lock_guard lock(gMutex);
    gSize = size;
}

void Screen::setScale(float scale) {
    std::lock_guard lock(gMutex);
    gScale = scale;
}

void Screen::reset() {
    std::lock_guard lock(gMutex);
    gSize = kDefaultSize;
    gScale = kDefaultScale;
}

}  // namespace graphics
