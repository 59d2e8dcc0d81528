#pragma once
// Driving an SDL host as a user does (events pushed into SDL's queue, real time passing) and
// comparing what its window shows.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"

namespace sdltest {

// Puts the event in SDL's queue, stamped with the current time.
inline void push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A mouse button going down or up over a point of the screen.
inline void pushButton(host::SDLHost& host, Uint32 type, graphics::Point screen, Uint8 button = SDL_BUTTON_LEFT) {
    const graphics::Point w = host.windowPosition(screen);
    SDL_Event e{};
    e.type = type;
    e.button.windowID = SDL_GetWindowID(host.sdlWindow());
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(std::lround(w.x));
    e.button.y = static_cast<Sint32>(std::lround(w.y));
    push(e);
}

// The mouse moved to `screen` with the left button held.
inline void pushDragMotion(host::SDLHost& host, graphics::Point screen) {
    const graphics::Point w = host.windowPosition(screen);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(host.sdlWindow());
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = static_cast<Sint32>(std::lround(w.x));
    e.motion.y = static_cast<Sint32>(std::lround(w.y));
    push(e);
}

// A key pressed in the window, with modifiers.
inline void pushKey(host::SDLHost& host, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(host.sdlWindow());
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    push(e);
}

// Text typed into the window.
inline void pushText(host::SDLHost& host, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(host.sdlWindow());
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    push(e);
}

// The wheel turned by `y` notches (positive: away from the user) and `x` sideways over a point
// of the screen.
inline void pushWheel(host::SDLHost& host, graphics::Point screen, float y, float x = 0) {
    const graphics::Point w = host.windowPosition(screen);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(host.sdlWindow());
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.preciseY = y;
    e.wheel.x = static_cast<Sint32>(x);
    e.wheel.preciseX = x;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = static_cast<Sint32>(std::lround(w.x));
    e.wheel.mouseY = static_cast<Sint32>(std::lround(w.y));
    push(e);
}

// Real time passes with the host turning.
inline void runFor(host::SDLHost& host, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        host.runOnce(std::max(0.0, left));
    }
}

// The pixels of two images of one size whose colours differ by more than rounding.
inline int differingPixels(const graphics::Image& shown, const graphics::Image& expected) {
    int differing = 0;
    for (int y = 0; y < shown.pixelHeight(); ++y)
        for (int x = 0; x < shown.pixelWidth(); ++x) {
            graphics::RGBA a = shown.pixel(x, y), b = expected.pixel(x, y);
            if (std::abs(a.red - b.red) > 0.002f || std::abs(a.green - b.green) > 0.002f ||
                std::abs(a.blue - b.blue) > 0.002f)
                ++differing;
        }
    return differing;
}

}  // namespace sdltest
