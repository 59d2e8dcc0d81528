#pragma once
// The on-screen keyboard, not drawn: while a text input is first responder it is reported at
// the bottom of the interface through the keyboard notifications, with its frames in screen
// coordinates (upright; a landscape keyboard's height is its frame's width) and the animation
// duration. Heights: 264 (upright) and 352 (landscape) points on a pad, 216 and 162 on a phone.
// Main thread only.

#include <memory>

#include "platform/foundation/Dictionary.h"
#include "platform/graphics/Geometry.h"

namespace ui {

inline constexpr const char* KeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "KeyboardDidHideNotification";
// Rectangles as text ("{{x, y}, {w, h}}"), the duration in seconds, the curve as an integer.
inline constexpr const char* KeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "KeyboardAnimationDurationUserInfoKey";
inline constexpr const char* KeyboardAnimationCurveUserInfoKey = "KeyboardAnimationCurveUserInfoKey";

enum class KeyboardType { Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType { None = 0, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default = 0, No, Yes };
enum class KeyboardAppearance { Default = 0, Alert = 1 };

class Keyboard {
public:
    static constexpr double animationDuration = 0.25;

    static bool isVisible();
    // Where the keyboard is (or would be) on screen now.
    static graphics::Rect frame();
    static float height();
    // Whether the keyboard takes room on screen: not on a desktop, whose host says so; the
    // notifications then report a keyboard of no height at the bottom of the interface.
    static void setOnScreen(bool onScreen);

    // Called by text inputs: one became first responder, or one resigned. Hiding waits while
    // first responder passes from one text input to another (SwitchGuard).
    static void inputBecameFirstResponder();
    static void inputResignedFirstResponder();
    class SwitchGuard {
    public:
        SwitchGuard();
        ~SwitchGuard();
    };

    // Called by the application around each lay-out of the interface for a turn or a new
    // scale: a keyboard on show goes down before it and comes up after it at its new place, as
    // the platform's does on a turn, so what observers place above it follows.
    static void interfaceWillTurn();
    static void interfaceDidTurn();

    // A rectangle read back from a notification's user info; empty when absent.
    static graphics::Rect rectFromUserInfo(const foundation::Dictionary* userInfo, const char* key);
    static double durationFromUserInfo(const foundation::Dictionary* userInfo);

    // Hidden, as at launch (tests).
    static void reset();
};

}  // namespace ui
