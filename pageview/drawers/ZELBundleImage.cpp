#include "pageview/drawers/ZELBundleImage.h"

#include <map>
#include <mutex>

#include "platform/foundation/FileUtilities.h"

graphics::ImagePtr ZELBundleImage(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, graphics::ImagePtr> cache;
    const std::string directory = foundation::resourcesDirectory();
    const std::string key = directory + "/" + name;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    graphics::ImagePtr image = graphics::Image::fromFile(directory + "/" + name + "@2x.png", 2);
    if (!image) image = graphics::Image::fromFile(directory + "/" + name + ".png", 1);
    cache[key] = image;
    return image;
}
