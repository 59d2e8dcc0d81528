#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ui {

Application& Application::sharedApplication() {
    static Application application;
    return application;
}

void Application::sendEvent(const Event& event) {
    std::vector<Window*> windows;
    for (const auto& t : event.allTouches())
        if (t->window() && std::find(windows.begin(), windows.end(), t->window()) == windows.end())
            windows.push_back(t->window());
    for (Window* w : windows) {
        auto keep = w->weak_from_this().lock();
        w->sendEvent(event);
    }
}

}  // namespace ui
