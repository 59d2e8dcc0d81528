#pragma once
// Every key the application keeps in the standard user defaults, with the value it holds.
// No defaults are registered: a missing key reads as nil, NO, 0 or 0.0 unless the note says
// what its reader uses instead. Keys marked (settings) are written only by the settings screen,
// which posts kAppSettingChanged afterwards.
#include <string>
#include <string_view>

namespace settings {

// Posted by the settings screen; object: the key, user info: {key: new value}.
inline constexpr char kAppSettingChanged[] = "kAppSettingChanged";

// --- Application shell and library ---
inline constexpr char kBPXLFirstRunDateKey[] = "BPXLFirstRunDateKey";          // date; missing: this is the first run
inline constexpr char kAppTerminateNormallyKey[] = "AppTerminateNormallyKey";  // date
inline constexpr char kRELOAD_HOME_VIEW[] = "RELOAD_HOME_VIEW";                // bool; YES: library grid reloads
inline constexpr char kZELCloudEnabled[] = "ZELCloudEnabled";                  // bool (settings); missing: device storage
inline constexpr char kZELAutomaticallySync[] = "ZELAutomaticallySync";        // bool (settings); missing: no auto download
inline constexpr char kRecentDocumentsArray[] = "RecentDocumentsArray";        // array of recent entries
inline constexpr char kCloudRecentDocumentsArray[] = "CloudRecentDocumentsArray";  // same, iCloud mode
inline constexpr char kZELSettingAnnotAuthor[] = "ZELSettingAnnotAuthor";      // text (settings); missing/empty: device name
inline constexpr char kZELSettingPageTurning[] = "ZELSettingPageTurning";      // int (settings); missing: 0
inline constexpr char kZELSettingPageView[] = "ZELSettingPageView";            // int (settings); missing: 0
inline constexpr char kZELOutlineExportOption[] = "ZELOutlineExportOption";    // bool; bookmarks become the outline
inline constexpr char kZELNotesExportOption[] = "ZELNotesExportOption";  // bool; flattened: no notes pages; unset: the outline option
inline constexpr char kHOMEVIEW_UPDATE_MODIFI_TIME[] = "HOMEVIEW_UPDATE_MODIFI_TIME";  // text "1"; refresh dates
inline constexpr char kBPXLiCloudContainerLocalUUID[] = "BPXLiCloudContainerLocalUUID";  // text (a UUID)
// Account values of the local service clients; never logged. Missing: the readers' defaults.
inline constexpr char kZELAnalyticsKey[] = "ZELAnalyticsKey";              // text, 20 upper-case letters and digits
inline constexpr char kZELPushApplicationID[] = "ZELPushApplicationID";    // text, 40 letters and digits
inline constexpr char kZELPushClientKey[] = "ZELPushClientKey";            // text, 40 letters and digits
inline constexpr char kZELAppStoreIdentifier[] = "ZELAppStoreIdentifier";  // text, digits; the store's id of the app
// Date the welcome page was shown for this version; the key is the short version text itself.
inline std::string welcomeShownKey(std::string_view shortVersion) { return std::string(shortVersion); }

// --- Document viewer and page display ---
inline constexpr char kRecentOpenTabsArray[] = "RecentOpenTabsArray";  // array of {"Path": text, "Page": int}
// Page shown last in a document (int); the key is the document's path. Missing: page 0, never opened.
// This key, the lists of {"Path": ...} entries and kParentID follow the items they name
// (store/files/ZELItemDefaults).
inline std::string documentPageKey(std::string_view documentPath) { return std::string(documentPath); }
inline constexpr char kRecording_Sound[] = "Recording_Sound";                    // bool; a sound is being recorded
inline constexpr char kTutorialLongPressToolbar[] = "TutorialLongPressToolbar";  // int 1 once the tip was shown
inline constexpr char kZELStampImagePositionKey[] = "ZELStampImagePositionKey";  // PDF rectangle array
inline constexpr char kCalloutTextCreation[] = "CalloutTextCreation";            // int 1
inline constexpr char kZoomInMode[] = "ZoomInMode";                              // bool; show the zoom view again
// Button chosen in a group of the right tool bar (int; missing: the first button).
// Groups: "Markup", "Shape", "Ink", "Freetext", "Other".
std::string activeButtonIndexKey(std::string_view group);
inline constexpr char kRecentButtonKey[] = "RecentButtonKey";          // array of at most four tool numbers
inline constexpr char kZELOutlineTextSize[] = "ZELOutlineTextSize";    // int (settings); missing or 0: 13 points
inline constexpr char kZELDisablePopupTips[] = "kZELDisablePopupTips";  // bool (settings); missing: tips shown
inline constexpr char kZELHighlightLinks[] = "ZELHighlightLinks";      // bool (settings); missing: YES
inline constexpr char kZELCurrentSignature[] = "ZELCurrentSignature";  // dictionary; missing: no signature

// --- Annotation editing and tools ---
inline constexpr char kZELFreeTextLastFontSize[] = "ZELFreeTextLastFontSize";  // float; missing or 0: 12
inline constexpr char kZELCalloutLastFontSize[] = "ZELCalloutLastFontSize";    // float; missing or 0: 12
inline constexpr char kZELFreeTextLastFontName[] = "ZELFreeTextLastFontName";  // text; missing: "Helvetica"
inline constexpr char kZELCalloutLastFontName[] = "ZELCalloutLastFontName";    // text; missing: "Helvetica"
inline constexpr char kZELFreeTextLastFontColor[] = "ZELFreeTextLastFontColor";  // six hex digits; missing: red
inline constexpr char kZELCalloutLastFontColor[] = "ZELCalloutLastFontColor";    // six hex digits; missing: red
inline constexpr char kZELFreeTextLastFontAlignment[] = "kZELFreeTextLastFontAlignment";  // int "Q" code; missing: 0
inline constexpr char kZELCalloutLastFontAlignment[] = "kZELCalloutLastFontAlignment";    // int "Q" code; missing: 0
inline constexpr char kZELMaxUndoSteps[] = "ZELMaxUndoSteps";                // int; missing or not positive: 10
inline constexpr char kZELHighlightFormFields[] = "ZELHighlightFormFields";  // bool (settings); missing: YES
inline constexpr char kColor_Key[] = "Color_Key";        // text: the key holding the colour picker's recents
inline constexpr char kBorderColor[] = "Border-Color";   // array of at most six hex colours, newest first
// Remembered style of one tool (dictionary of the style keys below); missing: the tool's own style.
std::string toolbarKey(std::string_view annotationSubtype);  // "Toolbar-" + subtype
inline constexpr char kToolbarFreeTextCallout[] = "Toolbar-FreeTextCallout";
inline constexpr char kToolbarInkHighlighter[] = "Toolbar-InkHighlighter";
namespace style {
inline constexpr char kBorderStyle[] = "BorderStyle";
inline constexpr char kLineEnding[] = "LineEnding";
inline constexpr char kBorderThickness[] = "BorderThickness";
inline constexpr char kAnnotOpacityKey[] = "AnnotOpacityKey";
inline constexpr char kBorderColor[] = "BorderColor";
inline constexpr char kFillColor[] = "FillColor";
inline constexpr char kFreetextCallout[] = "FreetextCallout";
inline constexpr char kNormalRealisticInk[] = "NormalRealisticInk";
inline constexpr char kSeparateContinuousMarkup[] = "SeparateContinuousMarkup";
inline constexpr char kErasePenLasso[] = "ErasePenLasso";
}  // namespace style
inline constexpr char kRecentLineColors[] = "RecentLineColors";              // at most eleven hex colours
inline constexpr char kRecentBackgroundColors[] = "RecentBackgroundColors";  // at most eleven hex colours
inline constexpr char kZELStickyNoteFont[] = "ZELStickyNoteFont";  // text (settings); missing: "Helvetica"
inline constexpr char kZELUseRTLWriting[] = "ZELUseRTLWriting";    // bool (settings); missing: left to right
inline constexpr char kAutoAdvanceWidth[] = "Auto-AdvanceWidth";   // float; missing or 0: a sixth of the pad
inline constexpr char kPalmRestHeight[] = "PalmRestHeight";        // float; missing: no palm rest

// --- Library screens, cloud and export ---
inline constexpr char kZELLastSortingOption[] = "ZELLastSortingOption";  // int: 0 by name, 1 by date
inline constexpr char kReloadHomeView[] = "ReloadHomeView";              // bool; the browser imported a file
inline constexpr char kZELLastDownloadSite[] = "ZELLastDownloadSite";    // text address; missing: default page
inline constexpr char kParentID[] = "ParentID";                          // text: folder for browser downloads
inline constexpr char kRequest_String[] = "Request_String";              // text: address being downloaded
inline constexpr char kEmailFilePass[] = "Email-FilePass";               // text; only ever empty
inline constexpr char kOpenInFilePass[] = "OpenIn-FilePass";             // text (empty); never read
inline constexpr char kOpenInFrame[] = "OpenIn-Frame";                   // rectangle as text; never read
// Folder stack of a cloud service (array, root first); missing: start at the root.
// Services: "Dropbox", "Google Drive", "SkyDrive", "Box".
std::string serviceKey(std::string_view serviceName);  // "Service" + name

}  // namespace settings
