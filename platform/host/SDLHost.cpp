/*
 * Shows the application's key window in an SDL window and feeds it the desktop's input. Events are
 * turned from window coordinates into points of the upright screen and handed to a
 * ui::HeadlessHost as touches, keys and scrolling. In the other direction, changed layers are
 * painted into a kept Cairo bitmap, uploaded to a texture and presented. Both directions share the
 * scale, margins and quarter turns that fit() works out, so these must be current before a point
 * is converted or a frame painted. Each turn of the loop handles events, runs tasks, draws, and
 * then sleeps until the next thing is due.
 */
#include "platform/host/SDLHost.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace host {

namespace {

// One wake-up event in the queue at a time, however many tasks are posted.
std::atomic<bool> wakePending{false};
SDLHost* currentHost = nullptr;
// The value SDL_RegisterEvents gives on failure, used here for "not registered yet". A registered
// type is kept for later hosts, as SDL has a limited number to give out; after a failure the next
// open() tries again.
Uint32 wakeEventType = static_cast<Uint32>(-1);

// Points the wheel scrolls per notch; the zoom a notch gives with Ctrl.
constexpr float kWheelStep = 40;
constexpr float kWheelZoom = 1.1f;
// Distance between the two fingers of a right drag.
constexpr float kTwoFingerGap = 30;

double now() { return foundation::RunLoop::main().now(); }

bool ctrlHeld() { return (SDL_GetModState() & KMOD_CTRL) != 0; }

// Drivers without a display server have no wait of their own (SDL_WaitEventTimeout polls
// them every millisecond); the host sleeps in the main run loop instead, which every event
// put into SDL's queue wakes.
int SDLCALL wakeOnEvent(void*, SDL_Event* event) {
    // The host's own wake event is left out because it comes from a posted task: posting another
    // for it would wake the loop again without end. The empty task is enough to end the loop's
    // wait, and SDL ignores what an event watch returns.
    if (event->type != wakeEventType) foundation::RunLoop::main().post([] {});
    return 0;
}

}  // namespace

// With `scale` at or below 0 the window is fitted to the display; a positive `scale` asks for that
// many pixels per point. Null means a step failed: the half-built host is then destroyed, and its
// destructor releases what had been made so far, which is why `ownsVideo_` is set straight after
// the start.
std::unique_ptr<SDLHost> SDLHost::open(float scale) {
    const bool started = !SDL_WasInit(SDL_INIT_VIDEO);
    if (started && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    std::unique_ptr<SDLHost> host(new SDLHost);
    host->ownsVideo_ = started;
    // Without a display server there is nothing to wait on but SDL's own queue, and the
    // window's pixels stay in memory.
    const char* driver = SDL_GetCurrentVideoDriver();
    host->memoryOnly_ = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (host->memoryOnly_) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const graphics::Size size = ui::Screen::mainScreen().portraitSize();
    // Window units per point: 1, or less where the screen would not fit the usable area.
    SDL_Rect usable{};
    const bool fitDisplay = scale <= 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
    // The smaller ratio wins and 1 is the ceiling, so a small screen is not blown up. A screen of
    // 768 x 1024 points in a usable area of 1920 x 1000 gives min(1, 2.5, 0.9766), and a window of
    // 750 x 1000.
    auto unitsFor = [&](int width, int height) {
        return std::min({1.0f, static_cast<float>(width) / size.width, static_cast<float>(height) / size.height});
    };
    float units = fitDisplay ? unitsFor(usable.w, usable.h) : 1.0f;
    // Rounded down so that the window stays inside the area. The small addition keeps a product
    // such as 749.9999, short of 750 through float error alone, from losing a whole unit.
    auto extent = [](float points, float k) { return std::max(1, static_cast<int>(std::floor(points * k + 0.001f))); };
    int w = extent(size.width, units), h = extent(size.height, units);
    const int x = fitDisplay ? usable.x + (usable.w - w) / 2 : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    const int y = fitDisplay ? usable.y + (usable.h - h) / 2 : static_cast<int>(SDL_WINDOWPOS_UNDEFINED);
    host->window_ = SDL_CreateWindow("Lumora Pro", x, y, w, h, SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE);
    if (!host->window_) return nullptr;
    // Cairo paints the picture; the renderer only copies it into the window, which SDL's
    // software renderer does as fast as OpenGL without loading a GL driver at start (SDL_RENDER_DRIVER
    // in the environment still chooses another).
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!host->memoryOnly_) host->renderer_ = SDL_CreateRenderer(host->window_, -1, 0);
    if (!host->renderer_) host->renderer_ = SDL_CreateRenderer(host->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!host->renderer_) return nullptr;
    SDL_RendererInfo info{};
    // Remembered because redrawIfNeeded() may update part of the window's surface directly, which
    // works only when the renderer draws into that surface.
    host->softwareRenderer_ = SDL_GetRendererInfo(host->renderer_, &info) == 0 && info.name &&
                              std::strcmp(info.name, "software") == 0;

    int pw = w, ph = h;
    SDL_GetRendererOutputSize(host->renderer_, &pw, &ph);
    // Pixels per window unit, 2 on a typical high-density display. The window is resized only when
    // that differs from the wanted scale: 768 units at ratio 1 with `scale` 2 become 1536, while
    // at ratio 2 they already give the pixels asked for.
    const float ratio = static_cast<float>(pw) / static_cast<float>(w);
    if (scale > 0 && std::fabs(ratio - scale) > 0.01f)
        SDL_SetWindowSize(host->window_, static_cast<int>(std::lround(w * scale / ratio)),
                          static_cast<int>(std::lround(h * scale / ratio)));
    // The window manager's frame must fit as well.
    int top = 0, left = 0, bottom = 0, right = 0;
    // The frame's size is known only once the window exists. With 1000 usable units and a title
    // bar of 30, a 1024 point height gets 970 units and the width shrinks along with it. The
    // position set is that of the content, hence the added left and top borders.
    if (fitDisplay && SDL_GetWindowBordersSize(host->window_, &top, &left, &bottom, &right) == 0 &&
        top + bottom + left + right > 0) {
        float framed = unitsFor(usable.w - left - right, usable.h - top - bottom);
        if (framed < units) {
            w = extent(size.width, framed);
            h = extent(size.height, framed);
            SDL_SetWindowSize(host->window_, w, h);
        }
        SDL_SetWindowPosition(host->window_, usable.x + left + (usable.w - left - right - w) / 2,
                              usable.y + top + (usable.h - top - bottom - h) / 2);
    }
    // Called by hand, as no size event has been handled yet: orientation, scale and margins must
    // be known before the application lays out its first window.
    host->windowResized();
    if (host->softwareRenderer_ && !host->memoryOnly_) host->prefaultPixels();

    if (wakeEventType == static_cast<Uint32>(-1)) wakeEventType = SDL_RegisterEvents(1);
    // An earlier host may have gone with its wake event still unread. Left set, the flag would
    // suppress every later wake-up.
    wakePending = false;
    // The flag goes up before the push and down when handleEvent() takes the event. If SDL refuses
    // the event, the flag is lowered at once so the next post tries again. Nothing of the host is
    // captured here.
    foundation::RunLoop::main().setWakeHandler([] {
        if (wakePending.exchange(true)) return;
        SDL_Event e{};
        e.type = wakeEventType;
        if (SDL_PushEvent(&e) != 1) wakePending = false;
    });
    // No clipboard text and a failed read both answer nullopt. SDL's string belongs to the caller,
    // so it is copied and then released with SDL_free.
    ui::Pasteboard::generalPasteboard().setTextBridge(
        []() -> std::optional<std::string> {
            if (!SDL_HasClipboardText()) return std::nullopt;
            char* text = SDL_GetClipboardText();
            if (!text) return std::nullopt;
            std::string out(text);
            SDL_free(text);
            return out;
        },
        [](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
    if (host->memoryOnly_) SDL_AddEventWatch(wakeOnEvent, nullptr);
    ui::Keyboard::setOnScreen(false);  // typing comes from the desktop's keyboard
    // Set last, so current() does not answer a host whose opening failed.
    currentHost = host.get();
    return host;
}

SDLHost* SDLHost::current() { return currentHost; }

SDLHost::~SDLHost() {
    // A quit still held for the delegate's answer would end a host that is gone.
    ui::Application::sharedApplication().replyToApplicationShouldTerminate(false);
    // Workers may still be writing into the texture and the window's surface, so they must be done
    // before either is destroyed. Below, the texture goes before its renderer and the renderer
    // before its window.
    finishPrefault();
    // A host opened later may have taken the place already; it keeps it.
    if (currentHost == this) currentHost = nullptr;
    ui::Keyboard::setOnScreen(true);
    foundation::RunLoop::main().setWakeHandler({});
    ui::Pasteboard::generalPasteboard().setTextBridge({}, {});
    input_.reset();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (memoryOnly_) SDL_DelEventWatch(wakeOnEvent, nullptr);
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Follows the application's key window. When that has changed, the old input object is dropped
// together with the held gesture, whose fingers belonged to it, and a full repaint is asked for.
// Null means there is no key window. Ask again for each event instead of keeping the pointer,
// since the next call may replace the object.
ui::HeadlessHost* SDLHost::input() {
    auto key = ui::Application::sharedApplication().keyWindow();
    if (key != shownWindow_) {
        input_.reset();
        shownWindow_ = key;
        gesture_ = Gesture::None;
        fingers_.clear();
        if (key) input_ = std::make_unique<ui::HeadlessHost>(key);
        exposed_ = true;
    }
    return input_.get();
}

// Geometry

namespace {

// Quarter turns to the left that bring the screen's picture upright for the interface.
int quarterTurnsFor(ui::InterfaceOrientation orientation) {
    switch (orientation) {
        case ui::InterfaceOrientation::Portrait: return 0;
        case ui::InterfaceOrientation::LandscapeRight: return 1;
        case ui::InterfaceOrientation::PortraitUpsideDown: return 2;
        case ui::InterfaceOrientation::LandscapeLeft: return 3;
    }
    return 0;
}

// A screen point as seen in the picture turned `turns` quarters to the left, and back.
graphics::Point turned(graphics::Point p, int turns, graphics::Size screen) {
    // On a screen of 768 x 1024 with one turn, the corner (0, 0) becomes (0, 768), the bottom left
    // of a picture 1024 wide and 768 high. The size passed is that of the upright screen, not of
    // the turned picture.
    switch (turns) {
        case 1: return {p.y, screen.width - p.x};
        case 2: return {screen.width - p.x, screen.height - p.y};
        case 3: return {screen.height - p.y, p.x};
        default: return p;
    }
}

// The exact inverse: (0, 768) with one turn gives (768 - 768, 0), the corner (0, 0) again. A
// change to one of the two functions needs its counterpart in the other, or touches land away from
// what is drawn.
graphics::Point unturned(graphics::Point d, int turns, graphics::Size screen) {
    switch (turns) {
        case 1: return {screen.width - d.y, d.x};
        case 2: return {screen.width - d.x, screen.height - d.y};
        case 3: return {d.y, screen.height - d.x};
        default: return d;
    }
}

}  // namespace

// Window units become pixels, the margin is taken off, pixels become points, and the turn is
// undone. With pixel ratio 2, a margin of 100 and scale 2, x = 150 gives (300 - 100) / 2 = 100
// points. A position in the margins yields a point outside the screen; it is not clamped.
graphics::Point SDLHost::screenPoint(float windowX, float windowY) const {
    graphics::Point d{(windowX * pixelRatio_ - static_cast<float>(originX_)) / scale_,
                      (windowY * pixelRatio_ - static_cast<float>(originY_)) / scale_};
    return unturned(d, quarterTurns_, ui::Screen::mainScreen().portraitSize());
}

graphics::Point SDLHost::windowPosition(graphics::Point p) const {
    graphics::Point d = turned(p, quarterTurns_, ui::Screen::mainScreen().portraitSize());
    return {(d.x * scale_ + static_cast<float>(originX_)) / pixelRatio_,
            (d.y * scale_ + static_cast<float>(originY_)) / pixelRatio_};
}

graphics::Rect SDLHost::pictureFrame() const {
    return {static_cast<float>(originX_), static_cast<float>(originY_), static_cast<float>(pictureWidth_),
            static_cast<float>(pictureHeight_)};
}

// Picks the largest scale at which the whole picture fits the output, and centres it. An output of
// 1600 x 1000 showing 1024 x 768 points gives min(1.5625, 1.302), a picture of 1333 x 1000 and a
// left margin of 133. True means the screen's scale changed, and the caller must then call
// screenDidChange() so the interface is laid out for it.
bool SDLHost::fit() {
    int pw = 1, ph = 1;
    SDL_GetRendererOutputSize(renderer_, &pw, &ph);
    pw = std::max(1, pw);
    ph = std::max(1, ph);
    auto& screen = ui::Screen::mainScreen();
    const int turns = quarterTurnsFor(ui::Application::sharedApplication().statusBarOrientation());
    const graphics::Size points = screen.portraitSize();
    const graphics::Size shown = turns % 2 ? graphics::Size{points.height, points.width} : points;
    float scale = std::min(static_cast<float>(pw) / shown.width, static_cast<float>(ph) / shown.height);
    // Written as a negation so that NaN is caught along with zero and negative values; a later
    // division by the scale then stays defined.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    const int width = std::min(pw, static_cast<int>(std::lround(shown.width * scale)));
    const int height = std::min(ph, static_cast<int>(std::lround(shown.height * scale)));
    if (turns != quarterTurns_ || scale != scale_) exposed_ = true;
    quarterTurns_ = turns;
    scale_ = scale;
    pictureWidth_ = width;
    pictureHeight_ = height;
    originX_ = (pw - width) / 2;
    originY_ = (ph - height) / 2;
    if (screen.scale() == scale) return false;
    screen.setScale(scale);
    return true;
}

// Writes to the memory of the first frame ahead of time on worker threads, so the system maps its
// pages there and not while the main thread paints. The texture remains locked meanwhile, and
// finishPrefault() has to run before it is used. open() calls this for the software renderer only,
// whose target is the window's surface.
void SDLHost::prefaultPixels() {
    // The picture the first frame paints, and the texture it is copied through, at its size.
    const graphics::Size size = ui::Screen::mainScreen().bounds().size;
    auto [w, h] = graphics::Context::bitmapPixels(size, scale_);
    if (w <= 0 || h <= 0) return;
    graphics::Context::prepareBitmap(size, scale_);
    // The texture holds the turned picture, so a sideways one swaps width and height. If the size
    // matches the first frame, redrawIfNeeded() keeps this texture.
    if (quarterTurns_ % 2 != 0) std::swap(w, h);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture_) return;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureWidth_ = w;
    textureHeight_ = h;
    auto touch = [this](void* pixels, std::size_t bytes) {
        // The promise is shared with the task, which may outlive this call. One write in each 4096
        // bytes reaches every page of that size, and `volatile` keeps the compiler from dropping
        // writes that nobody reads.
        auto done = std::make_shared<std::promise<void>>();
        prefaults_.push_back(done->get_future());
        foundation::DispatchQueue::globalQueue()->async([pixels, bytes, done] {
            auto* p = static_cast<volatile unsigned char*>(pixels);
            for (std::size_t at = 0; at < bytes; at += 4096) p[at] = 0;
            done->set_value();
        });
    };
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
        textureLocked_ = true;
        if (pixels) touch(pixels, static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h));
    }
    if (SDL_Surface* surface = SDL_GetWindowSurface(window_); surface && surface->pixels)
        touch(surface->pixels, static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(surface->h));
    // The lock may have succeeded without giving any memory to touch. With no task to wait for, it
    // is released right away.
    if (prefaults_.empty()) finishPrefault();
}

// Waits for the workers first and unlocks afterwards, since unlocking ends the right to write to
// the texture's memory. Later calls find an empty list and no lock and cost next to nothing, so
// code about to use the texture or the window's surface can call it freely.
void SDLHost::finishPrefault() const {
    for (auto& done : prefaults_) done.wait();
    prefaults_.clear();
    if (textureLocked_) SDL_UnlockTexture(texture_);
    textureLocked_ = false;
}

void SDLHost::windowResized() {
    // Resizing can invalidate the window's surface, which a worker may still be writing to.
    finishPrefault();
    int w = 1, h = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetRendererOutputSize(renderer_, &pw, &ph);
    if (w > 0) pixelRatio_ = static_cast<float>(pw) / static_cast<float>(w);
    // A square window counts as portrait. The device is turned before fit() runs, because fit()
    // takes its quarter turns from the interface orientation that results.
    landscape_ = pw > ph;
    auto& app = ui::Application::sharedApplication();
    auto device = landscape_ ? ui::DeviceOrientation::LandscapeLeft : ui::DeviceOrientation::Portrait;
    if (device != ui::Device::currentDevice().orientation()) app.setDeviceOrientation(device, false);
    // A turn lays the interface out before the new scale is known: once more at that scale.
    if (fit()) app.screenDidChange();
    exposed_ = true;
}

void SDLHost::raise() {
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
    SDL_RaiseWindow(window_);
}

// Drawing

bool SDLHost::animationPending() const {
    // Compares with the last frame and not with the clock, so it stays true until a frame has been
    // drawn past the end. For an animation ending at 2.00, a frame at 1.99 leaves one more to
    // draw; a frame at 2.01 settles it.
    double end = ui::Layer::animationsEndTime();
    return end > 0 && lastDrawTime_ <= end;
}

// Draws a frame if the layers changed, the window needs its picture again, or an animation is due
// for its next step. False means nothing was drawn.
bool SDLHost::redrawIfNeeded() {
    finishPrefault();
    // Called for its effect: a new key window becomes `shownWindow_` and sets `exposed_`, which
    // the test below relies on.
    input();
    bool changed = ui::Layer::changeCount() != drawnChange_;
    if (!changed && !exposed_) {
        // A wake-up may come a little before the full interval. The tenth of slack lets it draw;
        // at an interval of 10 ms, a turn after 9.5 ms would otherwise be skipped and the frame
        // come late.
        if (!animationPending() || now() - lastDrawTime_ < ui::DisplayLink::frameInterval * 0.9) return false;
    }
    // The interface turned since the last picture (a screen that turns came up or went): laid
    // out once more at the scale the turn brings, before it is drawn.
    if (fit()) ui::Application::sharedApplication().screenDidChange();
    // Read after fit(), which sets `exposed_` when the scale or the turn changes. During an
    // animation the whole picture is painted, not just the recorded damage.
    const bool whole = exposed_ || animationPending();
    // The time before painting: an animation that ends while the frame is painted still gets its
    // last frame, and layers painted early in this one may show it short of its end.
    const double drawTime = now();
    const std::optional<Damage> damage = shownWindow_ ? repaint(whole) : std::nullopt;
    // Read after painting, because the layout done in repaint() can raise the count itself. An
    // earlier reading would make the next turn draw the same picture again.
    drawnChange_ = ui::Layer::changeCount();
    lastDrawTime_ = drawTime;
    exposed_ = false;

    // The output is cleared only where the picture leaves margins (a window of another shape).
    bool drawn = false;
    if (damage && frame_) {
        cairo_surface_t* surface = cairo_get_target(frame_->cairoContext());
        cairo_surface_flush(surface);
        const int iw = cairo_image_surface_get_width(surface), ih = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const bool sideways = quarterTurns_ % 2 != 0;
        const int tw = sideways ? ih : iw, th = sideways ? iw : ih;
        bool wholeUpload = damage->whole;
        // A new texture starts without defined contents, so the whole picture has to be uploaded
        // even when only a corner changed.
        if (!texture_ || tw != textureWidth_ || th != textureHeight_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
            if (texture_) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
            textureWidth_ = tw;
            textureHeight_ = th;
            wholeUpload = true;
        }
        if (texture_) {
            if (quarterTurns_ == 0) {
                // The source address skips `y` rows and then `x` pixels of 4 bytes each, while the
                // stride stays that of the full bitmap. An empty rectangle means nothing changed
                // and the texture is left as it is.
                const SDL_Rect r = wholeUpload ? SDL_Rect{0, 0, iw, ih} : damage->pixels;
                if (r.w > 0 && r.h > 0)
                    SDL_UpdateTexture(texture_, &r, data + static_cast<ptrdiff_t>(r.y) * stride + r.x * 4, stride);
            } else {
                // The screen's pixel (x, y) where the turned picture shows it.
                std::vector<uint32_t>& out = turned_;
                // A turned picture is rebuilt and uploaded whole, whatever the damage. Pixel (0,
                // 0) of a 768 x 1024 bitmap goes to (0, 767) with one turn: the same mapping as
                // turned(), less one because pixels are counted from 0.
                out.resize(static_cast<size_t>(tw) * static_cast<size_t>(th));
                for (int y = 0; y < ih; ++y) {
                    auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
                    for (int x = 0; x < iw; ++x) {
                        int sx = x, sy = y;
                        if (quarterTurns_ == 1) sx = y, sy = iw - 1 - x;
                        else if (quarterTurns_ == 2) sx = iw - 1 - x, sy = ih - 1 - y;
                        else sx = ih - 1 - y, sy = x;
                        out[static_cast<size_t>(sy) * static_cast<size_t>(tw) + static_cast<size_t>(sx)] = row[x];
                    }
                }
                SDL_UpdateTexture(texture_, nullptr, out.data(), tw * 4);
            }
            // The bitmap's own size replaces the one fit() rounded, and the margins below follow
            // from it, so screenPoint() converts with the place the picture really has.
            pictureWidth_ = tw;
            pictureHeight_ = th;
            int pw = tw, ph = th;
            SDL_GetRendererOutputSize(renderer_, &pw, &ph);
            const int ox = std::max(0, (pw - tw) / 2), oy = std::max(0, (ph - th) / 2);
            // The window's surface already shows the rest of the picture where it was.
            if (softwareRenderer_ && !wholeUpload && quarterTurns_ == 0 && ox == originX_ && oy == originY_) {
                const SDL_Rect& r = damage->pixels;
                if (r.w > 0 && r.h > 0) {
                    const SDL_Rect shown{originX_ + r.x, originY_ + r.y, r.w, r.h};
                    SDL_RenderCopy(renderer_, texture_, &r, &shown);
                    SDL_RenderFlush(renderer_);
                    SDL_UpdateWindowSurfaceRects(window_, &shown, 1);
                }
                ++redraws_;
                return true;
            }
            originX_ = ox;
            originY_ = oy;
            const SDL_Rect target{originX_, originY_, tw, th};
            if (originX_ > 0 || originY_ > 0 || tw < pw || th < ph) {
                SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
                SDL_RenderClear(renderer_);
            }
            SDL_RenderCopy(renderer_, texture_, nullptr, &target);
            drawn = true;
        }
    }
    // Reached without a key window, or when the bitmap or the texture could not be made: the
    // window is shown black.
    if (!drawn) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderPresent(renderer_);
    ++redraws_;
    return true;
}

// Brings the kept bitmap up to date and answers which pixels were painted. Layout and the layers'
// own drawing come first because both can add damage; taken earlier, it would miss theirs. The
// answer is nullopt if no bitmap could be made, and an empty rectangle if nothing visible changed.
std::optional<SDLHost::Damage> SDLHost::repaint(bool whole) {
    shownWindow_->layoutIfNeeded();
    ui::Layer& root = shownWindow_->layer();
    root.displayTreeIfNeeded();
    const graphics::Rect changed = ui::Layer::takeDamage(root, seenWholeDamage_);
    const graphics::Rect b = shownWindow_->bounds();
    const auto [w, h] = graphics::Context::bitmapPixels(b.size, scale_);
    // A bitmap of another size, scale or origin cannot be patched. The new one is empty, so it is
    // painted whole, and its matrix is shifted so that the window's origin falls on pixel 0.
    if (!frame_ || frame_->pixelWidth() != w || frame_->pixelHeight() != h || frame_->scale() != scale_ ||
        frameBounds_.origin != b.origin) {
        frame_ = graphics::Context::makeBitmap(b.size, scale_, true);
        if (!frame_) return std::nullopt;
        frame_->translateCTM(-b.origin.x, -b.origin.y);
        frameBounds_ = b;
        whole = true;
    }
    whole = whole || changed.isInfinite();
    SDL_Rect pixels{0, 0, w, h};
    if (!whole) {
        if (changed.isNull() || changed.isEmpty()) return Damage{false, {0, 0, 0, 0}};
        // Rounded outwards, so a pixel the damage only partly covers is painted too: 11 to 21
        // points at scale 1.5 is 16.5 to 31.5, giving pixels 16 to 32. Clamping drops what lies
        // outside the bitmap and may leave nothing.
        const int x0 = std::clamp(static_cast<int>(std::floor((changed.minX() - b.origin.x) * scale_)), 0, w);
        const int y0 = std::clamp(static_cast<int>(std::floor((changed.minY() - b.origin.y) * scale_)), 0, h);
        const int x1 = std::clamp(static_cast<int>(std::ceil((changed.maxX() - b.origin.x) * scale_)), 0, w);
        const int y1 = std::clamp(static_cast<int>(std::ceil((changed.maxY() - b.origin.y) * scale_)), 0, h);
        pixels = {x0, y0, x1 - x0, y1 - y0};
        if (pixels.w <= 0 || pixels.h <= 0) return Damage{false, {0, 0, 0, 0}};
    }
    // Only the changed pixels are painted again; the rest of the kept picture stays. They are
    // cleared first unless opaque layers paint all of them.
    cairo_t* cr = frame_->cairoContext();
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The clip is set in raw pixels so that its edges fall on pixel borders; a blended edge would
    // leave a seam against the kept picture. The clip survives putting the matrix back, and
    // cairo_restore ends it.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, pixels.x, pixels.y, pixels.w, pixels.h);
    cairo_clip(cr);
    const graphics::Rect area{static_cast<float>(b.origin.x + pixels.x / scale_), static_cast<float>(b.origin.y + pixels.y / scale_),
                              static_cast<float>(pixels.w / scale_), static_cast<float>(pixels.h / scale_)};
    // Translucent layers would otherwise blend with the previous frame and grow denser at each
    // repaint. The question is asked in points, the answer acted on in pixels.
    if (!root.coversOpaquely(area)) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_set_matrix(cr, &m);
    root.renderInContext(*frame_);
    cairo_restore(cr);
    repaintedPixels_ += static_cast<uint64_t>(pixels.w) * static_cast<uint64_t>(pixels.h);
    return Damage{whole, pixels};
}

// Reads the renderer's full output, margins included. Null means the size or the pixels could not
// be read.
std::shared_ptr<graphics::Image> SDLHost::readPixels() const {
    finishPrefault();
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The pixels are written behind Cairo's back, which calls for a flush before and a dirty mark
    // after. Both formats are 32-bit ARGB words in the machine's byte order, so no conversion is
    // needed. On success the surface goes to the image; on failure it is destroyed here.
    cairo_surface_flush(surface);
    int rc = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(surface),
                                  cairo_image_surface_get_stride(surface));
    cairo_surface_mark_dirty(surface);
    if (rc != 0) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return graphics::Image::adopt(surface, scale_);
}

// The loop

double SDLHost::waitSeconds(double maxWaitSeconds) const {
    auto& loop = foundation::RunLoop::main();
    // Zero means do not sleep, a negative number sleep without limit, a positive one at most that
    // many seconds. Undone work of any of these kinds forbids sleeping.
    if (loop.hasPostedTasks() || exposed_ || ui::Layer::changeCount() != drawnChange_) return 0;
    double wait = maxWaitSeconds;
    // A negative wait has no limit yet and takes the first bound as it is; after that the smaller
    // wins. Starting from -1, a timer due in 0.5 and a frame due in 0.01 give 0.01. Timers are
    // passed over on a manual clock, which real waiting does not move.
    auto bound = [&](double seconds) { wait = wait < 0 ? seconds : std::min(wait, seconds); };
    if (!loop.usesManualClock())
        if (auto next = loop.nextFireTime()) bound(std::max(0.0, *next - loop.now()));
    if (animationPending()) bound(std::max(0.0, lastDrawTime_ + ui::DisplayLink::frameInterval - now()));
    return wait;
}

void SDLHost::runOnce(double maxWaitSeconds) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
    // Tasks run before drawing so that their changes are in this turn's frame. The wait is worked
    // out after the drawing, when the remaining work is known.
    foundation::RunLoop::main().runOnce(0);
    redrawIfNeeded();
    double wait = waitSeconds(maxWaitSeconds);
    if (wait == 0 || stopped_) return;  // a quit is not kept waiting for another event
    auto& loop = foundation::RunLoop::main();
    if (memoryOnly_) {
        // An hour stands for "no limit"; a posted task ends it sooner, and wakeOnEvent() posts one
        // for the events SDL receives.
        loop.runOnce(wait < 0 ? 3600 : wait);
    } else {
        // Rounded up and at least 1, as waking early would spin until the time is reached: 0.0162
        // seconds becomes 17 ms. A negative value makes SDL wait for an event without limit. The
        // event it returns is already off the queue and has to be handled here.
        int ms = wait < 0 ? -1 : std::max(1, static_cast<int>(std::ceil(wait * 1000)));
        if (SDL_WaitEventTimeout(&event, ms)) handleEvent(event);
    }
    while (SDL_PollEvent(&event)) handleEvent(event);
    loop.runOnce(0);
}

void SDLHost::run() {
    stopped_ = false;
    while (!stopped_) runOnce(-1);
}

// Events

void SDLHost::handleEvent(const SDL_Event& e) {
    if (e.type == wakeEventType) {
        // Lowered before the tasks run, which runOnce() does after reading events. A task posted
        // from now on pushes a fresh event and cannot be slept through.
        wakePending = false;
        return;
    }
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN: pointerDown(e.button); break;
        case SDL_MOUSEMOTION:
            if (gesture_ != Gesture::None)
                pointerMoved(screenPoint(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)),
                             eventTime(e.motion.timestamp));
            break;
        case SDL_MOUSEBUTTONUP: {
            const double time = eventTime(e.button.timestamp);
            // The release may lie beyond the last motion event, so the fingers are moved there
            // before they are lifted.
            if (gesture_ != Gesture::None && e.button.button == gestureButton_)
                pointerMoved(screenPoint(static_cast<float>(e.button.x), static_cast<float>(e.button.y)), time);
            pointerUp(e.button.button, time);
            break;
        }
        case SDL_MOUSEWHEEL: wheel(e.wheel); break;
        case SDL_TEXTINPUT:
            // Typed characters arrive here, composed by the desktop's keyboard layout; key()
            // therefore leaves plain letters alone.
            if (auto* in = input()) in->typeText(e.text.text);
            break;
        case SDL_KEYDOWN: key(e.key); break;
        case SDL_DROPFILE:
            // Handed over as another application's "Open with" would.
            if (e.drop.file) {
                if (auto* delegate = ui::Application::sharedApplication().delegate())
                    delegate->applicationOpenURL(e.drop.file);
                // SDL leaves the dropped file's name to the receiver to release, even if no
                // delegate took it.
                SDL_free(e.drop.file);
            }
            break;
        case SDL_WINDOWEVENT: windowEvent(e.window); break;
        case SDL_QUIT: quit(); break;
        default: break;
    }
}

double SDLHost::eventTime(Uint32 timestamp) const {
    auto& loop = foundation::RunLoop::main();
    // -1 stands for no usable time: a manual clock cannot be related to SDL's, and a zero
    // timestamp is treated as absent.
    if (loop.usesManualClock() || timestamp == 0) return -1;
    // One distance between SDL's milliseconds and the loop's clock for all events, read where a
    // millisecond begins: events keep their own spacing however late they are read.
    if (!std::isfinite(tickOffset_)) {
        // Spins until the millisecond counter steps, about 1 ms at most and once per host. If the
        // counter then reads 5000 while the loop says 12.0, the offset is 7.0 and an event stamped
        // 5100 happened at 12.1. The clamp below keeps it from lying in the future.
        const Uint32 first = SDL_GetTicks();
        Uint32 ticks = first;
        while (ticks == first) ticks = SDL_GetTicks();
        tickOffset_ = loop.now() - ticks / 1000.0;
    }
    return std::clamp(timestamp / 1000.0 + tickOffset_, 0.0, loop.now());
}

void SDLHost::pointerDown(const SDL_MouseButtonEvent& e) {
    auto* in = input();
    // One gesture at a time: a second button pressed during a drag is ignored.
    if (!in || gesture_ != Gesture::None) return;
    graphics::Point p = screenPoint(static_cast<float>(e.x), static_cast<float>(e.y));
    const double time = eventTime(e.timestamp);
    if (e.button == SDL_BUTTON_X1 || e.button == SDL_BUTTON_X2) {
        // The side buttons step back and forward, as keys do.
        in->pressKey(e.button == SDL_BUTTON_X1 ? ui::Key::Back : ui::Key::Forward);
        return;
    }
    // Also stored for a button that starts no gesture, such as the middle one; `gesture_` stays
    // None then, and pointerUp() ignores its release.
    pressPoint_ = p;
    gestureButton_ = e.button;
    // The left button is one finger, with Ctrl two fingers that pinch, and the right button two
    // fingers 30 points apart, 15 to each side. Ctrl counts at the press alone; letting go of it
    // later does not change the gesture.
    if (e.button == SDL_BUTTON_LEFT && !ctrlHeld()) {
        gesture_ = Gesture::Finger;
        fingers_ = in->touchesDown({p}, time);
    } else if (e.button == SDL_BUTTON_LEFT) {
        gesture_ = Gesture::Pinch;
        float half = ui::HeadlessHost::pinchWheelSpan / 2;
        fingers_ = in->touchesDown({{p.x - half, p.y}, {p.x + half, p.y}}, time, p);
    } else if (e.button == SDL_BUTTON_RIGHT) {
        gesture_ = Gesture::TwoFingers;
        fingers_ = in->touchesDown({{p.x - kTwoFingerGap / 2, p.y}, {p.x + kTwoFingerGap / 2, p.y}}, time, p);
    }
}

void SDLHost::pointerMoved(graphics::Point p, double time) {
    auto* in = input();
    if (!in) return;
    switch (gesture_) {
        case Gesture::None: break;
        case Gesture::Finger: in->touchesMove(fingers_, {p}, time); break;
        case Gesture::TwoFingers:
            in->touchesMove(fingers_, {{p.x - kTwoFingerGap / 2, p.y}, {p.x + kTwoFingerGap / 2, p.y}}, time);
            break;
        case Gesture::Pinch: {
            // The fingers mirror each other about the press point; dragging right spreads them.
            graphics::Point v{ui::HeadlessHost::pinchWheelSpan / 2 + p.x - pressPoint_.x, p.y - pressPoint_.y};
            if (std::hypot(v.x, v.y) < 1) v = {1, 0};
            graphics::Point c = pressPoint_;
            in->touchesMove(fingers_, {{c.x - v.x, c.y - v.y}, {c.x + v.x, c.y + v.y}}, time);
            break;
        }
    }
}

void SDLHost::pointerUp(Uint8 button, double time) {
    if (gesture_ == Gesture::None || button != gestureButton_) return;
    // The gesture is cleared before the lift is delivered, so whatever the lift sets off finds
    // none in progress.
    gesture_ = Gesture::None;
    auto fingers = std::move(fingers_);
    fingers_.clear();
    if (auto* in = input()) in->touchesUp(fingers, time);
}

void SDLHost::wheel(const SDL_MouseWheelEvent& e) {
    auto* in = input();
    if (!in) return;
    // A flipped wheel reports the opposite sign; this undoes it, so the rest deals with one
    // direction. The precise values may be fractions of a notch.
    float sign = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    float x = e.preciseX * sign, y = e.preciseY * sign;
    graphics::Point p = screenPoint(static_cast<float>(e.mouseX), static_cast<float>(e.mouseY));
    if (ctrlHeld()) {
        // The factor is a power, so notches multiply: two up give 1.1 * 1.1 = 1.21, and one down
        // gives 1 / 1.1 and undoes one up.
        if (y != 0) in->zoomWheel(p, std::pow(kWheelZoom, y));
        return;
    }
    // Away from the user shows what is above: the offset goes up. The motion as seen on the
    // desktop window, then on the upright screen.
    graphics::Point shown{x * kWheelStep, -y * kWheelStep};
    // unturned() maps points, but a scroll is a distance, so the image of the origin is
    // subtracted. The screen's size would cancel out and is passed as zero. With one turn, (0,
    // -40) on the desktop becomes (40, 0) on the upright screen.
    graphics::Point origin = unturned({0, 0}, quarterTurns_, {0, 0});
    graphics::Point end = unturned(shown, quarterTurns_, {0, 0});
    in->scrollWheel(p, end.x - origin.x, end.y - origin.y);
}

void SDLHost::key(const SDL_KeyboardEvent& e) {
    auto* in = input();
    if (!in) return;
    using EditKey = ui::HeadlessHost::EditKey;
    // Taken from the event and not from the current state, so a shortcut still counts if its
    // modifier was let go before the event was read. Letters act with Ctrl alone; without it they
    // come in as text.
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    const bool shift = (e.keysym.mod & KMOD_SHIFT) != 0;
    switch (e.keysym.sym) {
        case SDLK_PAGEUP: in->pressKey(ui::Key::PageUp); break;
        case SDLK_PAGEDOWN: in->pressKey(ui::Key::PageDown); break;
        case SDLK_HOME: in->pressKey(ui::Key::Home, shift); break;
        case SDLK_END: in->pressKey(ui::Key::End, shift); break;
        case SDLK_LEFT: in->pressKey(ui::Key::Left, shift); break;
        case SDLK_RIGHT: in->pressKey(ui::Key::Right, shift); break;
        case SDLK_UP: in->pressKey(ui::Key::Up, shift); break;
        case SDLK_DOWN: in->pressKey(ui::Key::Down, shift); break;
        case SDLK_ESCAPE: in->pressKey(ui::Key::Escape); break;
        case SDLK_TAB: in->pressKey(shift ? ui::Key::BackTab : ui::Key::Tab); break;
        case SDLK_q:
            if (ctrl) quit();
            break;
        case SDLK_z:
            if (ctrl) in->pressKey(shift ? ui::Key::Redo : ui::Key::Undo);
            break;
        case SDLK_f:
            if (ctrl) in->pressKey(ui::Key::Find);
            break;
        case SDLK_p:
            if (ctrl) in->pressKey(ui::Key::Print);
            break;
        case SDLK_BACKSPACE: in->pressKey(EditKey::Backspace); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: in->pressKey(EditKey::Return); break;
        case SDLK_x:
            if (ctrl) in->pressKey(EditKey::Cut);
            break;
        case SDLK_c:
            if (ctrl) in->pressKey(EditKey::Copy);
            break;
        case SDLK_v:
            if (ctrl) in->pressKey(EditKey::Paste);
            break;
        case SDLK_a:
            if (ctrl) in->pressKey(EditKey::SelectAll);
            break;
        default: break;
    }
}

void SDLHost::quit() {
    // The delegate may ask the user first; the window stays until the answer lets it go.
    ui::Application::sharedApplication().requestTermination([this] {
        if (auto* in = input()) in->closed();
        stopped_ = true;
    });
}

void SDLHost::windowEvent(const SDL_WindowEvent& e) {
    auto* in = input();
    switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (in) in->focusGained();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            if (in) in->focusLost();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (in) in->minimized();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            // SDL also reports a restore when a maximized window returns to its former size, and
            // the application was not in the background then. The focus event can come before this
            // one, so the focus is read from the window and passed on after restored().
            if (in && ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Background) {
                in->restored();
                if (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) in->focusGained();
            }
            break;
        // SDL sends this one for size changes made by the program as well as by the user, so the
        // sizes set in open() arrive here too.
        case SDL_WINDOWEVENT_SIZE_CHANGED: windowResized(); break;
        case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
        case SDL_WINDOWEVENT_CLOSE: quit(); break;
        default: break;
    }
}

}  // namespace host
