#include <unistd.h>

#include <climits>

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
    if (gethostname(name, sizeof name - 1) != 0) return {};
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
    if (ZELExtension::stringIsNullOrEmpty(author)) return machineName();
    return author->value();
}
