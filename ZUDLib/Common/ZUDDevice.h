#pragma once
// Device checks. Main thread only (the device is the UI layer's).

class ZUDDevice {
public:
    // The device's interface idiom is the pad's.
    static bool isiPadDevice();
};
