#pragma once
// Orientations of the user interface and their masks, as controllers report what they support.
#include <cstdint>

#include "platform/ui/Device.h"

namespace ui {

enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 4,
    LandscapeRight = 3,
};

enum InterfaceOrientationMask : uint32_t {
    InterfaceOrientationMaskPortrait = 1 << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    InterfaceOrientationMaskLandscapeRight = 1 << 3,
    InterfaceOrientationMaskLandscapeLeft = 1 << 4,
    InterfaceOrientationMaskLandscape = (1 << 3) | (1 << 4),
    InterfaceOrientationMaskAll = 30,
    InterfaceOrientationMaskAllButUpsideDown = 26,
};

inline uint32_t maskOf(InterfaceOrientation o) { return 1u << static_cast<int>(o); }
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
inline bool isPortrait(InterfaceOrientation o) { return !isLandscape(o); }
// The interface orientation that keeps the interface upright on a device held so; nothing for
// face up, face down and unknown.
inline bool interfaceOrientationFor(DeviceOrientation d, InterfaceOrientation& out) {
    int v = static_cast<int>(d);
    if (v < 1 || v > 4) return false;
    out = static_cast<InterfaceOrientation>(v);
    return true;
}

}  // namespace ui
