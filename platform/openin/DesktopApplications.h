#pragma once
// The desktop's applications for a MIME type, read from their ".desktop" entries and the XDG
// MIME associations ("mimeapps.list": defaults, added and removed associations), and starting
// one on a file with an argument vector built from its Exec line (no shell).
// Reads the environment's XDG folders on every call. Thread-safe.
#include <optional>
#include <string>
#include <vector>

namespace openin {

struct DesktopApplication {
    std::string id;    // the desktop file id, "org.example.Viewer.desktop"
    std::string name;  // Name=
    std::string exec;  // Exec=, with the entry's escapes undone
    std::string icon;  // Icon=
    std::string path;  // the ".desktop" file
};

// The applications for the type: the defaults first, then the added associations, then those
// whose MimeType= lists it; those removed for it, hidden ones, terminal ones, those whose
// TryExec is missing and `excludedId` left out. Each id once.
std::vector<DesktopApplication> applicationsForMimeType(const std::string& mimeType,
                                                        const std::string& excludedId = {});

// The argument vector that opens the file: Exec split by its quoting rules, %f %F %u %U
// replaced by the file (a file URL for %u and %U), %i %c %k filled, the file appended when no
// field code asks for it. nullopt when the Exec line is malformed.
std::optional<std::vector<std::string>> commandLineForFile(const DesktopApplication& application,
                                                           const std::string& filePath);

// Starts the application on the file; false when it could not be started.
bool openFileWithApplication(const DesktopApplication& application, const std::string& filePath);

}  // namespace openin
