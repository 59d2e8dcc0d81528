#pragma once
// The device the application runs on: its interface idiom and orientation.
// Both are settings so that tests can stand in for a phone or turn the device.
// Main thread only.

namespace ui {

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

bool isLandscape(DeviceOrientation orientation);

class Device {
public:
    static Device& currentDevice();

    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }

    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation) { orientation_ = orientation; }

    // Back to a pad held upright.
    void resetToDefaults();

private:
    Device() = default;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Pad;
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

}  // namespace ui
