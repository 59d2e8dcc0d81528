#include "cloud/ZUDCloudServicesManager.h"

#include <algorithm>
#include <cctype>

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"

ZUDCloudServicesManager::ZUDCloudServicesManager() = default;

void ZUDCloudServicesManager::ensureTracker() {
    if (trackerInitialised_) return;
    trackerInitialised_ = true;
    if (trackerList_.empty()) trackerList_.push_back(rootPath());
}

std::string ZUDCloudServicesManager::rootPath() const { return foundation::documentsDirectory(); }

void ZUDCloudServicesManager::setExtensions(std::optional<std::vector<std::string>> extensions) {
    if (extensions)
        for (auto& extension : *extensions)
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return std::tolower(c); });
    extensions_ = std::move(extensions);
}

bool ZUDCloudServicesManager::gotoRootPath() {
    ensureTracker();
    std::string root = rootPath();
    if (trackerList_.size() == 1 && trackerList_.front() == root) return false;
    trackerList_.assign(1, root);
    refresh();
    return true;
}

std::string ZUDCloudServicesManager::trackerSavedKey() const { return settings::serviceKey(serviceName()); }

void ZUDCloudServicesManager::saveTrackerList() {
    ensureTracker();
    auto array = foundation::Array::make();
    for (const auto& element : trackerList_) array->addObject(foundation::String::make(element));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(array, trackerSavedKey());
    defaults.synchronize();
}

void ZUDCloudServicesManager::loadTrackerList() {
    ensureTracker();
    auto stored = foundation::UserDefaults::standardUserDefaults().arrayForKey(trackerSavedKey());
    if (!stored) return;
    std::vector<std::string> elements;
    for (std::size_t i = 0; i < stored->count(); ++i)
        if (auto text = stored->objectAtIndexAs<foundation::String>(i)) elements.push_back(text->value());
    // A stored stack of anything but strings, or an empty one, keeps the current stack.
    if (elements.empty() || elements.size() != stored->count()) return;
    trackerList_ = std::move(elements);
}

void ZUDCloudServicesManager::refresh() {
    ensureTracker();
    listFilesWithFolder(trackerList_.back());
}

void ZUDCloudServicesManager::doBack() {
    ensureTracker();
    if (trackerList_.size() > 1) trackerList_.pop_back();
    listFilesWithFolder(trackerList_.back());
}

const std::vector<std::string>& ZUDCloudServicesManager::effectiveExtensions() {
    if (!extensions_) extensions_ = std::vector<std::string>{"pdf"};
    return *extensions_;
}

bool ZUDCloudServicesManager::acceptsEntry(const std::string& name, bool isFolder) {
    if (isFolder) return true;
    const auto& filter = effectiveExtensions();
    return std::find(filter.begin(), filter.end(), cloudFileType(name)) != filter.end();
}

std::string ZUDCloudServicesManager::safeLocalName(const std::string& remoteName) {
    std::string name;
    for (char c : remoteName) {
        if (c == '/' || c == '\\' || c == '\0') name.push_back('_');
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        else name.push_back(c);
    }
    std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.empty()) return {};
    if (name.size() > kMaxLocalNameBytes) {
        std::string extension;
        std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && name.size() - dot <= 16) extension = name.substr(dot);
        std::size_t keep = kMaxLocalNameBytes - extension.size();
        // Do not cut a UTF-8 sequence: step back over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name = name.substr(0, keep) + extension;
    }
    return name;
}

std::string ZUDCloudServicesManager::localPathFor(const std::string& directory, const std::string& remoteName) {
    std::string name = safeLocalName(remoteName);
    if (name.empty()) return {};
    return directory + "/" + name;
}
