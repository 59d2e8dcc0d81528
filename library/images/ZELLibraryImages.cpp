#include "library/images/ZELLibraryImages.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Context.h"

namespace {

using graphics::Color;
using graphics::Context;
using graphics::Rect;

void roundedRect(Context& c, Rect r, float radius) {
    c.beginPath();
    c.moveToPoint(r.minX() + radius, r.minY());
    c.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.maxY(), radius);
    c.addArcToPoint(r.maxX(), r.maxY(), r.minX(), r.maxY(), radius);
    c.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.minY(), radius);
    c.addArcToPoint(r.minX(), r.minY(), r.maxX(), r.minY(), radius);
    c.closePath();
}

void drawFolder(Context& c, float w, float h) {
    const Color back = Color::rgb(0.36f, 0.58f, 0.85f), front = Color::rgb(0.49f, 0.70f, 0.93f);
    c.setFillColor(Color::gray(0.97f));  // a card, so the cover's shadow falls around it
    c.fillRect(Rect(0, 0, w, h));
    c.setFillColor(back);
    roundedRect(c, Rect(w * 0.05f, h * 0.12f, w * 0.4f, h * 0.2f), w * 0.04f);
    c.fillPath();
    roundedRect(c, Rect(w * 0.05f, h * 0.2f, w * 0.9f, h * 0.7f), w * 0.05f);
    c.fillPath();
    c.setFillColor(front);
    roundedRect(c, Rect(w * 0.05f, h * 0.3f, w * 0.9f, h * 0.6f), w * 0.05f);
    c.fillPath();
}

void drawDocument(Context& c, float w, float h, bool cloud) {
    const float fold = w * 0.25f;
    auto outline = [&] {
        c.beginPath();
        c.moveToPoint(w * 0.08f, h * 0.04f);
        c.addLineToPoint(w * 0.92f - fold, h * 0.04f);
        c.addLineToPoint(w * 0.92f, h * 0.04f + fold);
        c.addLineToPoint(w * 0.92f, h * 0.96f);
        c.addLineToPoint(w * 0.08f, h * 0.96f);
        c.closePath();
    };
    c.setFillColor(Color::white());
    outline();
    c.fillPath();
    c.setStrokeColor(Color::gray(0.6f));
    c.setLineWidth(std::max(1.0f, w / 80));
    outline();
    c.strokePath();
    c.setFillColor(Color::rgb(0.8f, 0.13f, 0.13f));
    c.fillRect(Rect(w * 0.2f, h * 0.55f, w * 0.6f, h * 0.16f));
    if (cloud) {
        c.setFillColor(Color::rgb(0.35f, 0.6f, 0.95f));
        c.fillEllipseInRect(Rect(w * 0.25f, h * 0.22f, w * 0.3f, h * 0.18f));
        c.fillEllipseInRect(Rect(w * 0.4f, h * 0.16f, w * 0.3f, h * 0.24f));
        c.fillRect(Rect(w * 0.33f, h * 0.3f, w * 0.3f, h * 0.1f));
    }
}

// A line stroked through three points, given as x, y pairs.
void strokeThrough(Context& c, Color color, float width, const float (&xy)[6]) {
    c.setStrokeColor(color);
    c.setLineWidth(width);
    c.beginPath();
    c.moveToPoint(xy[0], xy[1]);
    c.addLineToPoint(xy[2], xy[3]);
    c.addLineToPoint(xy[4], xy[5]);
    c.strokePath();
}

void drawCheckmark(Context& c, float w, float h) {
    c.setFillColor(Color::rgb(0.1f, 0.45f, 0.95f));
    c.fillEllipseInRect(Rect(w * 0.1f, h * 0.1f, w * 0.8f, h * 0.8f));
    strokeThrough(c, Color::white(), w * 0.09f, {w * 0.3f, h * 0.5f, w * 0.45f, h * 0.65f, w * 0.7f, h * 0.35f});
}

// The bar's white glyphs in a 34-point square.
void drawGlyph(Context& c, const std::string& name, float s) {
    c.setStrokeColor(Color::white());
    c.setFillColor(Color::white());
    c.setLineWidth(s * 0.07f);
    c.beginPath();
    const float a = s * 0.25f, b = s * 0.75f, m = s * 0.5f;
    if (name == "go-back") {
        c.moveToPoint(s * 0.6f, a);
        c.addLineToPoint(s * 0.35f, m);
        c.addLineToPoint(s * 0.6f, b);
    } else if (name == "plus") {
        c.moveToPoint(m, a);
        c.addLineToPoint(m, b);
        c.moveToPoint(a, m);
        c.addLineToPoint(b, m);
    } else if (name == "delete") {
        c.addRect(Rect(s * 0.3f, s * 0.32f, s * 0.4f, s * 0.45f));
        c.moveToPoint(a, s * 0.28f);
        c.addLineToPoint(b, s * 0.28f);
    } else if (name == "duplicate") {
        c.addRect(Rect(s * 0.25f, s * 0.25f, s * 0.35f, s * 0.4f));
        c.addRect(Rect(s * 0.4f, s * 0.37f, s * 0.35f, s * 0.4f));
    } else if (name == "email") {
        c.addRect(Rect(a, s * 0.32f, s * 0.5f, s * 0.36f));
        c.moveToPoint(a, s * 0.32f);
        c.addLineToPoint(m, s * 0.52f);
        c.addLineToPoint(b, s * 0.32f);
    } else if (name == "action") {
        c.addRect(Rect(a, s * 0.4f, s * 0.5f, s * 0.35f));
        c.moveToPoint(m, s * 0.55f);
        c.addLineToPoint(m, s * 0.2f);
        c.moveToPoint(s * 0.4f, s * 0.3f);
        c.addLineToPoint(m, s * 0.2f);
        c.addLineToPoint(s * 0.6f, s * 0.3f);
    } else if (name == "upload") {
        c.moveToPoint(m, b);
        c.addLineToPoint(m, a);
        c.moveToPoint(s * 0.35f, s * 0.4f);
        c.addLineToPoint(m, a);
        c.addLineToPoint(s * 0.65f, s * 0.4f);
        c.moveToPoint(a, b);
        c.addLineToPoint(b, b);
    } else if (name == "folder2move") {
        c.addRect(Rect(a, s * 0.35f, s * 0.5f, s * 0.38f));
        c.moveToPoint(s * 0.38f, s * 0.54f);
        c.addLineToPoint(s * 0.62f, s * 0.54f);
        c.moveToPoint(s * 0.54f, s * 0.46f);
        c.addLineToPoint(s * 0.62f, s * 0.54f);
        c.addLineToPoint(s * 0.54f, s * 0.62f);
    } else if (name == "info") {
        c.addEllipseInRect(Rect(a, a, s * 0.5f, s * 0.5f));
        c.moveToPoint(m, s * 0.45f);
        c.addLineToPoint(m, s * 0.65f);
        c.moveToPoint(m, s * 0.35f);
        c.addLineToPoint(m, s * 0.37f);
    } else if (name == "setting") {
        c.addEllipseInRect(Rect(s * 0.3f, s * 0.3f, s * 0.4f, s * 0.4f));
        for (int i = 0; i < 8; ++i) {
            const float angle = static_cast<float>(i * M_PI / 4);
            c.moveToPoint(m + std::cos(angle) * s * 0.2f, m + std::sin(angle) * s * 0.2f);
            c.addLineToPoint(m + std::cos(angle) * s * 0.28f, m + std::sin(angle) * s * 0.28f);
        }
    } else if (name == "folder-open" || name == "folder-close") {
        // The picker's arrow, grey on its white rows: pointing down when open, right when closed.
        c.setFillColor(Color::gray(0.4f));
        if (name == "folder-open") {
            c.moveToPoint(s * 0.25f, s * 0.35f);
            c.addLineToPoint(s * 0.75f, s * 0.35f);
            c.addLineToPoint(m, s * 0.7f);
        } else {
            c.moveToPoint(s * 0.35f, s * 0.25f);
            c.addLineToPoint(s * 0.7f, m);
            c.addLineToPoint(s * 0.35f, s * 0.75f);
        }
        c.closePath();
        c.fillPath();
        return;
    } else {
        return;
    }
    c.strokePath();
}

// A round green badge with a white plus in the lower right corner of an s-point square.
void drawPlusBadge(Context& c, float s) {
    c.setFillColor(Color::rgb(0.2f, 0.65f, 0.3f));
    c.fillEllipseInRect(Rect(s * 0.5f, s * 0.5f, s * 0.46f, s * 0.46f));
    c.setStrokeColor(Color::white());
    c.setLineWidth(s * 0.07f);
    c.beginPath();
    c.moveToPoint(s * 0.73f, s * 0.6f);
    c.addLineToPoint(s * 0.73f, s * 0.86f);
    c.moveToPoint(s * 0.6f, s * 0.73f);
    c.addLineToPoint(s * 0.86f, s * 0.73f);
    c.strokePath();
}

// A screen on a stand: files from a computer.
void drawComputer(Context& c, float s) {
    c.setFillColor(Color::gray(0.3f));
    roundedRect(c, Rect(s * 0.08f, s * 0.15f, s * 0.84f, s * 0.55f), s * 0.05f);
    c.fillPath();
    c.setFillColor(Color::rgb(0.55f, 0.78f, 0.98f));
    c.fillRect(Rect(s * 0.14f, s * 0.21f, s * 0.72f, s * 0.43f));
    c.setFillColor(Color::gray(0.3f));
    c.fillRect(Rect(s * 0.45f, s * 0.7f, s * 0.1f, s * 0.12f));
    c.fillRect(Rect(s * 0.3f, s * 0.82f, s * 0.4f, s * 0.06f));
}

// A globe: a circle with a meridian and two parallels.
void drawGlobe(Context& c, float s) {
    const Rect ball(s * 0.1f, s * 0.1f, s * 0.8f, s * 0.8f);
    c.setFillColor(Color::rgb(0.25f, 0.55f, 0.9f));
    c.fillEllipseInRect(ball);
    c.setStrokeColor(Color::white());
    c.setLineWidth(s * 0.05f);
    c.beginPath();
    c.addEllipseInRect(Rect(s * 0.32f, s * 0.1f, s * 0.36f, s * 0.8f));
    c.moveToPoint(s * 0.1f, s * 0.5f);
    c.addLineToPoint(s * 0.9f, s * 0.5f);
    c.moveToPoint(s * 0.17f, s * 0.3f);
    c.addLineToPoint(s * 0.83f, s * 0.3f);
    c.moveToPoint(s * 0.17f, s * 0.7f);
    c.addLineToPoint(s * 0.83f, s * 0.7f);
    c.strokePath();
}

// A cloud in the service's colour with its initial in white.
void drawService(Context& c, float s, Color color, const char* initial) {
    c.setFillColor(color);
    c.fillEllipseInRect(Rect(s * 0.06f, s * 0.4f, s * 0.36f, s * 0.36f));
    c.fillEllipseInRect(Rect(s * 0.24f, s * 0.2f, s * 0.46f, s * 0.46f));
    c.fillEllipseInRect(Rect(s * 0.56f, s * 0.38f, s * 0.38f, s * 0.38f));
    c.fillRect(Rect(s * 0.24f, s * 0.5f, s * 0.52f, s * 0.26f));
    c.setFillColor(Color::white());
    c.drawString(initial, Rect(0, s * 0.33f, s, s * 0.4f), graphics::Font::boldSystemFont(s * 0.32f),
                 graphics::TextAlignment::Center);
}

// The row icons of the transfer screens (a document, an archive: a document with a zipper, a
// folder, the Back arrow) and of the source sheet (a new document, a new folder, the computer,
// the browser, the storage services), in a 30-point square. Null for other names.
graphics::ImagePtr drawRowIcon(const std::string& name) {
    static const char* icons[] = {"pdf_icon",      "zip_icon",     "folder_icon",       "back_icon",
                                  "new_pdf_icon",  "folder_add",   "itunes_icon",       "browser_icon",
                                  "dropbox_icon",  "box_icon",     "google_drive_icon", "sky_drive_icon"};
    if (std::find(std::begin(icons), std::end(icons), name) == std::end(icons)) return nullptr;
    const float s = 30;
    auto context = Context::makeBitmap({s, s}, 2, true);
    if (!context) return nullptr;
    Context& c = *context;
    if (name == "pdf_icon" || name == "zip_icon" || name == "new_pdf_icon") {
        drawDocument(c, s, s, false);
        if (name == "zip_icon") {
            c.setFillColor(Color::gray(0.35f));
            for (int i = 0; i < 4; ++i)
                c.fillRect(Rect(s * (i % 2 ? 0.44f : 0.5f), s * (0.1f + 0.1f * i), s * 0.06f, s * 0.06f));
        }
        if (name == "new_pdf_icon") drawPlusBadge(c, s);
    } else if (name == "folder_icon" || name == "folder_add") {
        drawFolder(c, s, s);
        if (name == "folder_add") drawPlusBadge(c, s);
    } else if (name == "back_icon") {
        strokeThrough(c, Color::rgb(0.1f, 0.45f, 0.95f), s * 0.1f,
                      {s * 0.6f, s * 0.25f, s * 0.35f, s * 0.5f, s * 0.6f, s * 0.75f});
    } else if (name == "itunes_icon") {
        drawComputer(c, s);
    } else if (name == "browser_icon") {
        drawGlobe(c, s);
    } else if (name == "dropbox_icon") {
        drawService(c, s, Color::rgb(0.1f, 0.4f, 0.9f), "D");
    } else if (name == "google_drive_icon") {
        drawService(c, s, Color::rgb(0.15f, 0.6f, 0.3f), "G");
    } else if (name == "sky_drive_icon") {
        drawService(c, s, Color::rgb(0.35f, 0.65f, 0.95f), "S");
    } else {
        drawService(c, s, Color::rgb(0.1f, 0.25f, 0.55f), "B");
    }
    return Context::takeImage(std::move(context));
}

graphics::ImagePtr draw(const std::string& name) {
    if (auto icon = drawRowIcon(name)) return icon;
    struct Kind {
        float w, h;
    };
    Kind size{34, 34};
    if (name == "doc_folder") size = {158, 205};
    else if (name == "pdf" || name == "pdf-icloud") size = {158, 205};
    else if (name == "blue_circle_checkmark") size = {40, 40};
    else if (name == "folder-open" || name == "folder-close") size = {20, 20};
    auto context = Context::makeBitmap({size.w, size.h}, 2, true);
    if (!context) return nullptr;
    if (name == "doc_folder") drawFolder(*context, size.w, size.h);
    else if (name == "pdf") drawDocument(*context, size.w, size.h, false);
    else if (name == "pdf-icloud") drawDocument(*context, size.w, size.h, true);
    else if (name == "blue_circle_checkmark") drawCheckmark(*context, size.w, size.h);
    else {
        static const char* glyphs[] = {"go-back", "plus", "delete", "duplicate", "email", "action",
                                       "upload", "folder2move", "info", "setting", "folder-open", "folder-close"};
        bool known = false;
        for (const char* g : glyphs) known = known || name == g;
        if (!known) return nullptr;
        drawGlyph(*context, name, size.w);
    }
    return Context::takeImage(std::move(context));
}

}  // namespace

namespace ZELLibraryImages {

graphics::ImagePtr named(const std::string& name) {
    // Kept for the whole process: workers drawing folder covers may still ask while it exits.
    struct Drawn {
        std::mutex mutex;
        std::map<std::string, graphics::ImagePtr> images;
    };
    static auto* const drawn = new Drawn;
    std::lock_guard lock(drawn->mutex);
    auto& images = drawn->images;
    if (auto it = images.find(name); it != images.end()) return it->second;
    std::string bare = name.rfind("images/", 0) == 0 ? name.substr(7) : name;
    const std::string base = foundation::resourcesDirectory() + "/images/" + bare;
    graphics::ImagePtr image;
    if (foundation::fileExistsAtPath(base + "@2x.png")) image = graphics::Image::fromFile(base + "@2x.png", 2);
    if (!image && foundation::fileExistsAtPath(base + ".png")) image = graphics::Image::fromFile(base + ".png");
    if (!image) image = draw(bare);
    images[name] = image;
    return image;
}

}  // namespace ZELLibraryImages
