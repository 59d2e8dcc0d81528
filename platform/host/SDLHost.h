#pragma once
// Shows the application's key window in a desktop window through SDL2 and turns the window
// system's input into the interface's: the left button is a finger, a right drag two fingers
// moving together, a Ctrl + left drag a pinch about the press point (right widens, left
// narrows); the wheel scrolls the scroll view under the pointer and Ctrl + wheel pinches
// there; a press held still is a long press as real time passes; typed text, the editing keys
// and the moving keys (Page Up, Page Down, Home, End, arrows, Escape) go to the first
// responder, as do Ctrl+Z, Ctrl+Shift+Z, Ctrl+F and Ctrl+P as the Undo, Redo, Find and Print
// keys; a file dropped on the window goes to the application delegate's applicationOpenURL;
// focus, minimise, restore, close and Ctrl+Q drive the application's life cycle (close and
// Ctrl+Q end it once the delegate lets them, Application::requestTermination).
// The screen keeps its size in points; the window shows it scaled to fit and centred. A
// window wider than tall turns the device to landscape: the interface turns as the
// application's orientation says, and the screen's picture is turned back so that the
// interface reads upright (a controller that stays portrait is shown upright too). The
// window is drawn only after a change, and
// between changes the host sleeps in SDL_WaitEventTimeout until an event, a task posted to
// the main run loop or its next timer (without a display server, in the run loop's own wait,
// which events put into SDL's queue wake). Events pass through a ui::HeadlessHost, so the
// desktop and the tests take the same path. Main thread only.

#include <SDL.h>

#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
class Image;
}
namespace ui {
class HeadlessHost;
class Window;
}  // namespace ui

namespace host {

class SDLHost {
public:
    // Starts SDL's video and opens a window of the screen's size in points at `scale` pixels
    // per point (0: the display's own ratio, smaller where the screen would not fit the
    // display's usable area; the window is then centred in it). Null when there is no video.
    static std::unique_ptr<SDLHost> open(float scale = 0);
    // The host whose window is open, if any.
    static SDLHost* current();
    ~SDLHost();
    SDLHost(const SDLHost&) = delete;
    SDLHost& operator=(const SDLHost&) = delete;

    SDL_Window* sdlWindow() const { return window_; }
    // The path input takes to the key window; null while there is none.
    ui::HeadlessHost* input();

    // One turn: the window system's waiting events, the main run loop's posted tasks and due
    // timers, a redraw when something changed; then, with nothing ready, a sleep until the
    // next event or timer, at most maxWaitSeconds (negative: unbounded; the manual clock's
    // timers do not shorten it), and the event that ended it.
    void runOnce(double maxWaitSeconds);
    // Turns until the window is closed or stop() is called.
    void run();
    void stop() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

    void handleEvent(const SDL_Event& event);
    // Draws the key window when the view tree changed since the last picture, an animation
    // runs, or the window was exposed; answers whether it drew. The picture is kept: only
    // what the layers report changed is painted again and uploaded.
    bool redrawIfNeeded();
    int redrawCount() const { return redraws_; }
    // The pixels painted by all redraws so far.
    uint64_t repaintedPixels() const { return repaintedPixels_; }
    // What the window shows, read back with SDL_RenderReadPixels.
    std::shared_ptr<graphics::Image> readPixels() const;

    // Brings the window to the front with the input focus.
    void raise();

    // The screen point under a desktop window position, and back.
    graphics::Point screenPoint(float windowX, float windowY) const;
    graphics::Point windowPosition(graphics::Point screenPoint) const;
    // The window is wider than tall (the device is in landscape).
    bool isLandscape() const { return landscape_; }
    // Pixels per point the screen is drawn at, and where its picture lies in the window's
    // pixels.
    float scale() const { return scale_; }
    graphics::Rect pictureFrame() const;
    // The device's orientation follows the window's shape, and the picture fits it again.
    void windowResized();

private:
    SDLHost() = default;
    void pointerDown(const SDL_MouseButtonEvent& e);
    void pointerMoved(graphics::Point p, double time);
    void pointerUp(Uint8 button, double time);
    void wheel(const SDL_MouseWheelEvent& e);
    void key(const SDL_KeyboardEvent& e);
    void windowEvent(const SDL_WindowEvent& e);
    void quit();
    // The picture's turn, scale and place for the window's size and the interface's
    // orientation; true when the screen's scale changed.
    bool fit();
    double eventTime(Uint32 timestamp) const;
    double waitSeconds(double maxWaitSeconds) const;
    bool animationPending() const;
    struct Damage {
        bool whole = false;
        SDL_Rect pixels{0, 0, 0, 0};
    };
    // Paints the changed part of the kept picture (all of it when `whole`); nullopt without one.
    std::optional<Damage> repaint(bool whole);

    // Writes each page of the window's surface and of the texture once on workers, so that the
    // first frame does not fault them in one by one; the texture stays locked until then.
    void prefaultPixels();
    // Waits for that; before anything that reads, replaces or frees those pixels.
    void finishPrefault() const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    mutable std::vector<std::future<void>> prefaults_;
    mutable bool textureLocked_ = false;
    // The loop's time at SDL's tick 0 (see eventTime).
    mutable double tickOffset_ = std::numeric_limits<double>::infinity();
    SDL_Texture* texture_ = nullptr;
    // The turned picture of a sideways screen, kept from frame to frame.
    std::vector<uint32_t> turned_;
    int textureWidth_ = 0, textureHeight_ = 0;
    float scale_ = 1;        // pixels per point
    float pixelRatio_ = 1;   // pixels per desktop window unit
    bool landscape_ = false;
    int quarterTurns_ = 0;   // the screen's picture turned this many quarters to the left
    int originX_ = 0, originY_ = 0;  // the picture's top left in the window's pixels
    int pictureWidth_ = 0, pictureHeight_ = 0;
    bool stopped_ = false;
    bool ownsVideo_ = false;
    bool memoryOnly_ = false;
    // SDL's software renderer draws into the window's own surface, which keeps its pixels
    // between frames: a frame copies and shows only its changed rectangle.
    bool softwareRenderer_ = false;
    bool exposed_ = true;
    int redraws_ = 0;
    unsigned long long drawnChange_ = 0;
    double lastDrawTime_ = -1;
    std::shared_ptr<ui::Window> shownWindow_;
    std::unique_ptr<graphics::Context> frame_;
    graphics::Rect frameBounds_;
    uint64_t seenWholeDamage_ = ~uint64_t(0);
    uint64_t repaintedPixels_ = 0;
    std::unique_ptr<ui::HeadlessHost> input_;

    // The pointer's gesture in progress.
    enum class Gesture { None, Finger, TwoFingers, Pinch };
    Gesture gesture_ = Gesture::None;
    Uint8 gestureButton_ = 0;
    std::vector<int> fingers_;
    graphics::Point pressPoint_;
};

}  // namespace host
