// Quitting the desktop window after a recording failed: the process ends, whatever state the
// sound device was left in. Each case runs in a child process that clicks a record button in
// an SDL window, then presses Ctrl+Q and exits as the application's main does.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/host/SDLHost.h"
#include "platform/media/AudioBackend.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "tests/store/library/ChildProcess.h"

namespace {

// The child: a window with a record button; a click records (and fails or hangs), Ctrl+Q quits.
TEST(DISABLED_QuitChild, RecordThenQuit) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    foundation::RunLoop::main().setManualClock(false);
    ui::Screen::mainScreen().resetToDefaults();
    ui::Screen::mainScreen().setPortraitSize({320, 480});
    ui::Application::sharedApplication().resetToDefaults();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    media::AudioSession::sharedInstance().setCategory(media::AudioSession::Category::PlayAndRecord);
    std::shared_ptr<media::AudioRecorder> recorder;
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({40, 100, 120, 44});
    button->addHandler(
        [&](ui::Control&) {
            recorder = media::AudioRecorder::make(std::getenv("QUIT_RECORDING"), media::RecorderSettings{});
            if (recorder->record()) {
                sdltest::runFor(*host::SDLHost::current(), 0.2);
                recorder->stop();
            }
            recorder.reset();
        },
        ui::ControlEventTouchUpInside);
    window->addSubview(button);
    auto host = host::SDLHost::open(1);
    ASSERT_TRUE(host);
    for (int round = 0; round < 2; ++round) {  // a second try after the first failed
        sdltest::pushButton(*host, SDL_MOUSEBUTTONDOWN, {100, 120});
        sdltest::pushButton(*host, SDL_MOUSEBUTTONUP, {100, 120});
        sdltest::runFor(*host, 0.1);
    }
    sdltest::pushKey(*host, SDLK_q, KMOD_LCTRL);
    host->run();
    host.reset();
    // As the application's main returns: exit runs the static destructors, waiting for nothing.
    std::exit(0);
}

struct QuitCase {
    const char* name;
    const char* input;  // the disk driver's capture file: "missing", "stuck" (a pipe that never delivers)
};

class QuitAfterRecording : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitAfterRecording, EndsTheProcess) {
    const std::string dir = testsupport::makeTempDirectory("quit");
    const std::string input = dir + "/in.raw";
    int pipeHolder = -1;
    if (std::string(GetParam().input) == "stuck") {
        ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        pipeHolder = ::open(input.c_str(), O_RDWR);  // a writer that never writes
        ASSERT_GE(pipeHolder, 0);
    }
    librarytest::ChildProcess child("DISABLED_QuitChild.RecordThenQuit",
                                    {{"SDL_AUDIODRIVER", "disk"},
                                     {"SDL_DISKAUDIOFILEIN", input},
                                     {"SDL_DISKAUDIOFILE", dir + "/out.raw"},
                                     {"QUIT_RECORDING", dir + "/rec.aiff"}});
    ASSERT_TRUE(child.started());
    // A hang shows as no exit within a generous while; the child is then killed.
    int status = -1;
    const bool ended = child.waitFor(15, status);
    if (pipeHolder >= 0) ::close(pipeHolder);
    ASSERT_TRUE(ended) << "the process did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(Devices, QuitAfterRecording,
                         ::testing::Values(QuitCase{"NoCaptureDevice", "missing"}, QuitCase{"DeviceThatHangs", "stuck"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
