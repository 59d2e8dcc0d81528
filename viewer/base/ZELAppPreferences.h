#pragma once
// The two page settings over the standard user defaults. Thread-safe.
#include <cstdint>

class ZELAppPreferences {
public:
    static ZELAppPreferences& defaultPreferences();

    int64_t getPageTurningType() const;  // "ZELSettingPageTurning"
    // Writes and saves at once.
    void setPageTurningType(int64_t type);
    int64_t pageViewType() const;  // "ZELSettingPageView"

private:
    ZELAppPreferences() = default;
};
