#pragma once
#include <functional>

namespace graphics {

// Reads the font configuration on a thread of its own, then runs `extend` there (e.g. to add
// aliases); once per process, the first call's `extend` only. Text laid out and pages opened
// meanwhile wait until both are done, so launch can go on with other work in the time.
void loadFontConfigurationInBackground(std::function<void()> extend = {});
// Returns at once unless a configuration started in the background is still being read.
void waitForFontConfiguration();

}  // namespace graphics
