#include "platform/foundation/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace foundation {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string userHome() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string made(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The home folder's path, not made: a folder below it is made with it in one look-up when missing.
std::filesystem::path homePath() {
    if (std::string env = environment("LUMORA_HOME"); !env.empty()) return env;
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/')
        return std::filesystem::path(xdg) / "lumora-pro";  // relative values are invalid there
    return std::filesystem::path(userHome()) / ".local/share/lumora-pro";
}

}  // namespace

std::string homeDirectory() { return made(homePath()); }
std::string documentsDirectory() { return made(homePath() / "Documents"); }
std::string libraryDirectory() { return made(homePath() / "Library"); }
std::string cachesDirectory() { return made(homePath() / "Library" / "Caches"); }
std::string preferencesDirectory() { return made(homePath() / "Library" / "Preferences"); }
std::string temporaryDirectory() { return made(homePath() / "tmp"); }

}  // namespace foundation
