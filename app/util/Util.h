#pragma once
// Helpers every part of the application calls: the standard alerts, device checks, PDF date
// strings, library date labels, hex colours, the annotation author and HTML body scans.
// Alerts and the device checks are main-thread only; everything else keeps no shared state and
// may be called from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "app/util/ZELRGBColor.h"
#include "platform/foundation/Date.h"
#include "platform/graphics/Color.h"

namespace ui {
class AlertViewDelegate;
class ViewController;
}

class Util {
public:
    Util() = delete;

    // --- Alerts: shown at once, never waited for; each has one localized "OK" cancel button.
    static void displayAlertWithMessage(const std::string& message, const std::string& andTitle, int tag);
    // Titled with the localized "Lumora Pro".
    static void displayAlertWithMessage(const std::string& message, int tag);
    static void displayAlertWithMessage(const std::string& message, ui::AlertViewDelegate* delegateObj, int tag);
    // The confirmation of a loss: "Yes" is button 0 (the cancel button) and destructive, "No"
    // button 1, which Return and Escape press.
    static void displayConfirmWithMessage(const std::string& message, ui::AlertViewDelegate* delegateObj, int tag);

    // --- System and device.
    static bool checkCameraAvailable() { return false; }
    static bool checkiOSGreaterOrEqual5_0() { return true; }
    static bool checkiOSGreaterOrEqual6_0() { return true; }
    static bool isIOS5() { return true; }
    // A phone whose main screen is 568 points high (a 4-inch phone).
    static bool isIphone5();
    // The root controller of the application's first window, then what it presents, and so
    // on; the last of them. nullptr without a window or root controller. Main thread only.
    static ui::ViewController* topMostController();

    // --- Text and numbers.
    // Without white space and line breaks at either end.
    static std::string trimString(std::string_view text);
    // The whole text is a decimal number ("12", "-3.5", ".5").
    static bool isNumeric(std::string_view text);
    // The integer the text starts with is not 0, or the text is exactly "0".
    static bool isInteger(std::string_view text);

    // --- Library date labels, in the device's locale and time zone.
    // "MM/dd/yyyy hh:mm a".
    static std::string getLastModifiedDataFromDate(const foundation::Date& date);
    // "Opened: Today hh:mm a", "Opened: Yesterday hh:mm a" or "Opened:MM/dd/yyyy hh:mm a".
    static std::string getLastOpenFileFromDate(const foundation::Date& date);
    static bool checkDateIsToday(const foundation::Date& date);
    static bool checkDateIsYesterday(const foundation::Date& date);

    // --- PDF date strings ("D:YYYYMMDDHHmmSS" and a zone such as "+05'30'").
    // The date in the time zone (empty: the local one) followed by that zone's offset at the
    // date; a zone at GMT is written "-00'00'".
    static std::string PDFDateStringFromDate(const foundation::Date& date, const std::string& timeZone = {});
    // Reads the digits ("D:" optional) and the zone after them ("Z", "+05'30'", "-0800", "+05'";
    // none or unreadable is GMT). Only the year is required: missing fields take their first
    // value (January, day 1, 00:00:00). nullptr for text that is no such date.
    static foundation::DatePtr dateFromPDFString(std::string_view text);
    // The same digits read in the time zone (empty: the device's); the text's own zone is ignored.
    static foundation::DatePtr dateWithoutTimeZoneFromPDFString(std::string_view text,
                                                                const std::string& timeZone = {});

    // --- Colours.
    // "RRGGBB" as an opaque RGB colour; a pair that is no hex number (or is missing) reads 0.
    // No text gives the clear colour.
    static graphics::Color colorFromHexValue(std::string_view hex);
    static graphics::Color colorFromHexValue(const std::string* hex);
    // "RRGGBB" in upper case of the colour's 8-bit components (truncated); alpha is left out.
    static std::string hexValueFromColor(const std::optional<graphics::Color>& color);
    // No colour is taken as clear; colours that are neither grey nor RGB give all zeros.
    static ZELRGBColor rgbColorFromColor(const std::optional<graphics::Color>& color);

    // --- The author of new annotations: the "ZELSettingAnnotAuthor" setting, or when that is
    // missing or empty the user's full name from the password database (else the login name,
    // else the machine's name).
    static std::string getAuthor();

    // --- HTML, scanned case-sensitively.
    // The last body element, from "<body" through "</body>"; nullopt without "<body".
    static std::optional<std::string> flattenHTML(std::string_view html);
    // The last opening body tag with its attributes; empty when there is none.
    static std::string getBodyTagHTML(std::string_view html);
    // The first paragraph start tag ("<p", its attributes, ">"; "<p/>" as "<p>"); empty when there is none.
    static std::string getParagraphTagHTML(std::string_view html);
    // `markup` with every bare "<p>" written as the first paragraph tag of `source`, when it has one.
    static std::string withParagraphTagOf(std::string markup, std::string_view source);
};
