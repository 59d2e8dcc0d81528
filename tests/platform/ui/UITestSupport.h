#pragma once
// Shared set-up of the user-interface tests: manual main clock, default screen and device,
// and a window driven by a headless host.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace uitest {

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().resetToDefaults();
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        ui::HeadlessHost::useManualClock();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
    }
    void TearDown() override {
        host.reset();
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        // Let timers of this test (animation completions, tap timeouts) run out.
        ui::HeadlessHost::advance(2);
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
};

// Records named events in order.
struct Log {
    std::vector<std::string> entries;
    void add(std::string s) { entries.push_back(std::move(s)); }
    bool contains(const std::string& s) const {
        for (auto& e : entries)
            if (e == s) return true;
        return false;
    }
};

}  // namespace uitest
