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

}  // namespace

std::string homeDirectory() {
    std::filesystem::path home;
    if (std::string env = environment("LUMORA_HOME"); !env.empty()) {
        home = env;
    } else if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
        home = std::filesystem::path(xdg) / "lumora-pro";  // relative values are invalid there
    } else {
        home = std::filesystem::path(userHome()) / ".local/share/lumora-pro";
    }
    return made(home);
}

std::string documentsDirectory() { return made(std::filesystem::path(homeDirectory()) / "Documents"); }
std::string libraryDirectory() { return made(std::filesystem::path(homeDirectory()) / "Library"); }
std::string cachesDirectory() { return made(std::filesystem::path(libraryDirectory()) / "Caches"); }
std::string preferencesDirectory() { return made(std::filesystem::path(libraryDirectory()) / "Preferences"); }
std::string temporaryDirectory() { return made(std::filesystem::path(homeDirectory()) / "tmp"); }

}  // namespace foundation
