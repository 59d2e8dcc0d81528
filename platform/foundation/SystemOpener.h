#pragma once
// Handing an address to the desktop: xdg-open started with the address as its one argument
// (an argument vector, never a shell). The launcher can be replaced, so tests record what
// would have been started. Main thread only.
#include <functional>
#include <string>
#include <vector>

namespace foundation {

using SystemLauncher = std::function<bool(const std::vector<std::string>& argv)>;

// Starts `xdg-open address`; false when it could not be started.
bool openWithSystem(const std::string& address);
// Replaces the launcher (tests); an empty function restores launchProcess.
void setSystemLauncher(SystemLauncher launcher);

}  // namespace foundation
