/*
 * Keeps one device for the whole process, made on first use, whose settings start as a pad held
 * upright.
 */
#include "platform/ui/Device.h"

namespace ui {

// Lying flat or unknown counts as not landscape.
bool isLandscape(DeviceOrientation orientation) {
    return orientation == DeviceOrientation::LandscapeLeft || orientation == DeviceOrientation::LandscapeRight;
}

Device& Device::currentDevice() {
    static Device device;
    return device;
}

void Device::resetToDefaults() {
    idiom_ = UserInterfaceIdiom::Pad;
    orientation_ = DeviceOrientation::Portrait;
}

}  // namespace ui
