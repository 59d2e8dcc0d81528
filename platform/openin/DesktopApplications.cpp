#include "platform/openin/DesktopApplications.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "platform/foundation/Process.h"
#include "platform/foundation/URLEncoding.h"

namespace openin {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::string homeFolder() { return env("HOME"); }

std::vector<std::string> dataDirectories() {
    std::vector<std::string> dirs;
    std::string home = env("XDG_DATA_HOME");
    if (home.empty() && !homeFolder().empty()) home = homeFolder() + "/.local/share";
    if (!home.empty()) dirs.push_back(home);
    std::string system = env("XDG_DATA_DIRS");
    for (auto& dir : splitList(system.empty() ? "/usr/local/share:/usr/share" : system, ':')) dirs.push_back(dir);
    return dirs;
}

std::vector<std::string> mimeappsFiles() {
    std::vector<std::string> files;
    std::string config = env("XDG_CONFIG_HOME");
    if (config.empty() && !homeFolder().empty()) config = homeFolder() + "/.config";
    if (!config.empty()) files.push_back(config + "/mimeapps.list");
    std::string configDirs = env("XDG_CONFIG_DIRS");
    for (auto& dir : splitList(configDirs.empty() ? "/etc/xdg" : configDirs, ':')) files.push_back(dir + "/mimeapps.list");
    for (auto& dir : dataDirectories()) files.push_back(dir + "/applications/mimeapps.list");
    return files;
}

std::string trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Key-value groups of a desktop-style file: group -> key -> raw value.
using Groups = std::map<std::string, std::map<std::string, std::string>>;

Groups readGroups(const std::string& path) {
    Groups groups;
    std::ifstream in(path);
    std::string line;
    std::string group;
    std::size_t lines = 0;
    while (std::getline(in, line) && ++lines < 10000) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string::npos || group.empty()) continue;
        std::string key = trim(line.substr(0, equals));
        if (!groups[group].count(key)) groups[group][key] = trim(line.substr(equals + 1));
    }
    return groups;
}

// The string escapes of a desktop entry value: \s \n \t \r \\.
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            switch (next) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default:
                out.push_back('\\');
                out.push_back(next);
            }
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

bool executableInPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    for (auto& dir : splitList(env("PATH"), ':'))
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

void collectEntries(const std::string& folder, const std::string& prefix, int depth,
                    std::map<std::string, std::string>& idToPath) {
    if (depth > 8) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string path = folder + "/" + name;
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            collectEntries(path, prefix + name + "-", depth + 1, idToPath);
        } else if (name.size() > 8 && name.ends_with(".desktop")) {
            idToPath.emplace(prefix + name, path);  // an earlier folder wins
        }
    }
}

std::optional<DesktopApplication> readApplication(const std::string& id, const std::string& path,
                                                  std::vector<std::string>* mimeTypes) {
    Groups groups = readGroups(path);
    auto found = groups.find("Desktop Entry");
    if (found == groups.end()) return std::nullopt;
    auto& keys = found->second;
    auto value = [&](const char* key) { return keys.count(key) ? unescapeValue(keys[key]) : std::string(); };
    if (value("Type") != "Application" || value("Hidden") == "true" || value("Terminal") == "true") return std::nullopt;
    std::string exec = value("Exec");
    if (exec.empty()) return std::nullopt;
    std::string tryExec = value("TryExec");
    if (!tryExec.empty() && !executableInPath(tryExec)) return std::nullopt;
    if (mimeTypes) *mimeTypes = splitList(value("MimeType"), ';');
    return DesktopApplication{id, value("Name"), exec, value("Icon"), path};
}

std::string fileURL(const std::string& path) { return "file://" + foundation::urlEncodedString(path, "/"); }

}  // namespace

std::vector<DesktopApplication> applicationsForMimeType(const std::string& mimeType, const std::string& excludedId) {
    std::map<std::string, std::string> idToPath;
    for (const auto& dir : dataDirectories()) collectEntries(dir + "/applications", "", 0, idToPath);

    std::vector<std::string> defaults, added;
    std::set<std::string> removed;
    for (const auto& file : mimeappsFiles()) {
        Groups groups = readGroups(file);
        for (auto& id : splitList(groups["Default Applications"][mimeType], ';')) defaults.push_back(id);
        for (auto& id : splitList(groups["Added Associations"][mimeType], ';')) added.push_back(id);
        for (auto& id : splitList(groups["Removed Associations"][mimeType], ';')) removed.insert(id);
    }

    std::vector<DesktopApplication> result;
    std::set<std::string> seen;
    auto consider = [&](const std::string& id, bool checkTypes) {
        if (id == excludedId || seen.count(id) || removed.count(id)) return;
        auto path = idToPath.find(id);
        if (path == idToPath.end()) return;
        std::vector<std::string> types;
        auto application = readApplication(id, path->second, &types);
        if (!application) return;
        if (checkTypes && std::find(types.begin(), types.end(), mimeType) == types.end()) return;
        seen.insert(id);
        result.push_back(*application);
    };
    for (const auto& id : defaults) consider(id, false);
    for (const auto& id : added) consider(id, false);
    for (const auto& [id, path] : idToPath) consider(id, true);
    return result;
}

std::optional<std::vector<std::string>> commandLineForFile(const DesktopApplication& application,
                                                           const std::string& filePath) {
    // Split by the Exec quoting rules: double quotes, inside them \" \` \$ \\ escapes.
    std::vector<std::string> words;
    std::vector<bool> quotedWords;
    std::string current;
    bool inWord = false, inQuotes = false, wasQuoted = false;
    const std::string& exec = application.exec;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                current.push_back(exec[++i]);
            } else if (c == '"') {
                inQuotes = false;
            } else {
                current.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(current);
                quotedWords.push_back(wasQuoted);
                current.clear();
                inWord = wasQuoted = false;
            }
        } else if (c == '"') {
            inQuotes = inWord = wasQuoted = true;
        } else {
            current.push_back(c);
            inWord = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (inWord) {
        words.push_back(current);
        quotedWords.push_back(wasQuoted);
    }
    if (words.empty()) return std::nullopt;

    std::vector<std::string> argv;
    bool fileUsed = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string& word = words[w];
        if (!quotedWords[w] && (word == "%f" || word == "%F" || word == "%u" || word == "%U")) {
            if (!fileUsed) argv.push_back(word[1] == 'f' || word[1] == 'F' ? filePath : fileURL(filePath));
            fileUsed = true;
            continue;
        }
        if (!quotedWords[w] && word == "%i") {
            if (!application.icon.empty()) argv.insert(argv.end(), {"--icon", application.icon});
            continue;
        }
        std::string out;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 >= word.size()) {
                out.push_back(word[i]);
                continue;
            }
            char code = word[++i];
            switch (code) {
            case '%': out.push_back('%'); break;
            case 'f': case 'F': out += filePath; fileUsed = true; break;
            case 'u': case 'U': out += fileURL(filePath); fileUsed = true; break;
            case 'c': out += application.name; break;
            case 'k': out += application.path; break;
            case 'i': break;
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': break;  // deprecated: dropped
            default: return std::nullopt;
            }
        }
        // A word of field codes that expand to nothing is left out.
        if (!out.empty() || quotedWords[w]) argv.push_back(out);
    }
    if (argv.empty()) return std::nullopt;
    if (!fileUsed) argv.push_back(filePath);
    return argv;
}

bool openFileWithApplication(const DesktopApplication& application, const std::string& filePath) {
    auto argv = commandLineForFile(application, filePath);
    return argv && foundation::launchProcess(*argv);
}

}  // namespace openin
