/*
 * Passes an address to xdg-open through a replaceable launcher, or launchProcess while none is
 * set.
 */
#include "platform/foundation/SystemOpener.h"

#include "platform/foundation/Process.h"

namespace foundation {

namespace {
SystemLauncher& launcher() {
    static SystemLauncher current;
    return current;
}
}  // namespace

bool openWithSystem(const std::string& address) {
    // A leading "-" would be read by xdg-open as an option, not an address.
    if (address.empty() || address[0] == '-') return false;
    const std::vector<std::string> argv = {"xdg-open", address};
    if (launcher()) return launcher()(argv);
    return launchProcess(argv);
}

void setSystemLauncher(SystemLauncher replacement) { launcher() = std::move(replacement); }

}  // namespace foundation
