/*
 * Finds a picture through a cache kept for the whole process, keyed by path and look. A miss for
 * the normal look tries the files and then the drawing code; the other looks fetch the normal
 * picture through the same cache and repaint it. The mutex guards just the map and is not held
 * while a picture is made.
 */
#include "components/glyphs/ZELNamedImage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "components/glyphs/ZELDrawnImages.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Screen.h"
#include "platform/ui/Button.h"

namespace {

graphics::ImagePtr load(const std::string& directory, const std::string& name) {
    const std::string base = directory + "/" + name;
    if (foundation::fileExistsAtPath(base + "@2x.png"))
        if (auto image = graphics::Image::fromFile(base + "@2x.png", 2)) return image;
    if (foundation::fileExistsAtPath(base + ".png"))
        if (auto image = graphics::Image::fromFile(base + ".png")) return image;
    // Drawings are asked for without the folder: "images/pdf_icon" becomes "pdf_icon".
    const std::string bare = name.rfind("images/", 0) == 0 ? name.substr(7) : name;
    // The scale is a whole number and at least 2: a screen at 1.5 gets 2, one at 2.25 gets 3.
    return ZELDrawImage(bare, std::max(2.0f, std::ceil(graphics::Screen::scale())));
}

// The picture redrawn faded, or darkened where it has ink.
graphics::ImagePtr restyle(const graphics::Image& image, ZELImageLook look) {
    const graphics::Size size = image.size();
    auto context = graphics::Context::makeBitmap(size, image.scale(), true);
    if (!context) return nullptr;
    const graphics::Rect box(0, 0, size.width, size.height);
    // The alpha must be set before the picture is drawn, as it acts on what is painted afterwards.
    if (look == ZELImageLook::Disabled) context->setAlpha(0.35f);
    context->drawImageTopDown(box, image);
    if (look == ZELImageLook::Highlighted) {
        // This mode paints over existing pixels in proportion to their alpha, so the transparent
        // surroundings of the picture stay transparent.
        context->setBlendMode(graphics::BlendMode::SourceAtop);
        context->setFillColor(graphics::Color::gray(0, 0.4f));
        context->fillRect(box);
    }
    return graphics::Context::takeImage(std::move(context));
}

}  // namespace

graphics::ImagePtr ZELNamedImage(const std::string& name, ZELImageLook look) {
    // Kept for the whole process: workers drawing folder covers may still ask while it exits.
    struct Made {
        std::mutex mutex;
        std::map<std::pair<std::string, ZELImageLook>, graphics::ImagePtr> images;
    };
    static auto* const made = new Made;
    const std::string directory = foundation::resourcesDirectory();
    const auto key = std::make_pair(directory + "/" + name, look);
    {
        std::lock_guard lock(made->mutex);
        if (auto it = made->images.find(key); it != made->images.end()) return it->second;
    }
    // Made outside the lock, so that a worker drawing pictures ahead holds up no other name;
    // the first one stored is the one every caller shares.
    graphics::ImagePtr image;
    if (look == ZELImageLook::Normal) {
        // A null result is stored as well, so a name without a picture is searched for once and
        // then answered from the map.
        image = load(directory, name);
    } else if (auto base = ZELNamedImage(name)) {
        // The call to this same function above locks the mutex, which is not recursive, so it must
        // not be held here.
        image = restyle(*base, look);
    }
    std::lock_guard lock(made->mutex);
    // If another thread stored the key meanwhile, emplace keeps that entry and this picture is
    // dropped.
    return made->images.emplace(key, std::move(image)).first->second;
}

bool ZELSetButtonImage(ui::Button& button, const std::string& name) {
    auto image = ZELNamedImage(name);
    if (!image) return false;
    button.setImage(image, ui::ControlStateNormal);
    button.setImage(ZELNamedImage(name, ZELImageLook::Disabled), ui::ControlStateDisabled);
    button.setImage(ZELNamedImage(name, ZELImageLook::Highlighted), ui::ControlStateHighlighted);
    return true;
}
