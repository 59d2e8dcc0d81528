/*
 * Answers questions about the app's surroundings: which view controller is in front, whether the
 * screen has one particular phone size, and which author name to use. The name comes from the
 * user's settings if set there, then from the password database, then from the host name.
 */
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "PDFEngines/model/ZELObjectExtension.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

std::string machineName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back and the array starts zeroed, so the name stays terminated even if it
    // is cut short.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The user's full name from the password database (the comment field up to its first comma),
// else the login name.
std::string userFullName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, hence both tests. The
    // strings found point into buffer, so they are copied before it goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    std::string name = found->pw_gecos ? found->pw_gecos : "";
    name = name.substr(0, name.find(','));
    const auto first = name.find_first_not_of(" \t");
    // For "  Full Name ,Room 4" the cut leaves first at 2 and the last letter at 10, so 9
    // characters are kept.
    name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (name.empty() && found->pw_name) name = found->pw_name;
    return name;
}

}  // namespace

ui::ViewController* Util::topMostController() {
    auto windows = ui::Application::sharedApplication().windows();
    if (windows.empty()) return nullptr;
    ui::ViewController* top = windows.front()->rootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

bool Util::isIphone5() {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone &&
           ui::Screen::mainScreen().bounds().size.height == 568;
}

std::string Util::getAuthor() {
    auto author = foundation::UserDefaults::standardUserDefaults().stringForKey(settings::kZELSettingAnnotAuthor);
    if (ZELExtension::stringIsNullOrEmpty(author)) {
        std::string name = userFullName();
        return name.empty() ? machineName() : name;
    }
    return author->value();
}
