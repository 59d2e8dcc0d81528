#pragma once
// What the page view benchmarks share: a 768 x 1024 point screen at scale 2 (a 1536 x 2048 px
// window) on the real clock, a viewer answering the page view's delegate, text pages with
// annotations written by hand, a document package opened on them, poppler-glib drawing a
// region of a page for the peers, and waiting on the main run loop for the operation queue.
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/DocumentModel.h"

namespace pageviewbench {

inline void setUpScreen() {
    foundation::RunLoop::main().setManualClock(false);
    ui::Screen::mainScreen().setPortraitSize({768, 1024});
    ui::Screen::mainScreen().setScale(2);
    ui::Application::sharedApplication().setStatusBarHidden(true);
}

// The viewer's answers outside continuous scrolling: the visible part of the tiled view, the
// same measured from the tiled view's origin, and the page view's zoom as the tile scale.
struct Viewer : ZELPageViewDelegate {
    graphics::Rect tileViewFrameForPageView(ZELPDFPageView& view) override {
        const graphics::Rect visible(view.contentOffset(), view.bounds().size);
        return visible.intersection(view.imageView()->frame()).integral();
    }
    graphics::Rect tileImageFrameForPageView(ZELPDFPageView& view) override {
        graphics::Rect frame = tileViewFrameForPageView(view);
        const graphics::Rect tiled = view.imageView()->frame();
        if (view.contentOffset().x < tiled.origin.x) frame.origin.x = 0;
        if (view.contentOffset().y < tiled.origin.y) frame.origin.y = 0;
        return frame.integral();
    }
    float tileScaleForPageView(ZELPDFPageView& view) override { return view.zoomScale(); }
};

// Letter-size pages of Helvetica text, each with highlights over some lines, squares, ink
// strokes and notes (no appearance streams: each side draws them itself).
inline std::string textPagesPDF(const std::string& path, int pages, int lines, int highlights, int squares,
                                int inks, int notes) {
    std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        const int pageObject = int(objects.size()) + 1;
        std::string content = "0 0 0.5 rg 54 700 180 60 re f 0 g BT /F1 11 Tf 13 TL 54 760 Td ";
        for (int l = 0; l < lines; ++l)
            content += "(Page " + std::to_string(p + 1) + ", line " + std::to_string(l + 1) +
                       ": the quick brown fox jumps over the lazy dog by the river bank) ' ";
        content += "ET";
        std::vector<std::string> annots;
        auto n = [](double v) { return std::to_string(int(std::lround(v))); };
        for (int i = 0; i < highlights; ++i) {
            const double top = 747 - 13.0 * ((i * 7) % lines), left = 54 + (i * 29) % 120, right = left + 220;
            annots.push_back("<< /Type /Annot /Subtype /Highlight /C [1 1 0] /Rect [" + n(left) + " " + n(top - 12) +
                             " " + n(right) + " " + n(top) + "] /QuadPoints [" + n(left) + " " + n(top) + " " +
                             n(right) + " " + n(top) + " " + n(left) + " " + n(top - 12) + " " + n(right) + " " +
                             n(top - 12) + "]");
        }
        for (int i = 0; i < squares; ++i) {
            const double x = 60 + (i * 97) % 420, y = 80 + (i * 131) % 560;
            annots.push_back("<< /Type /Annot /Subtype /Square /C [1 0 0] /BS << /W 2 >> /Rect [" + n(x) + " " + n(y) +
                             " " + n(x + 90) + " " + n(y + 60) + "]");
        }
        for (int i = 0; i < inks; ++i) {
            const double x = 40 + (i * 37) % 480, y = 60 + (i * 53) % 640;
            std::string points;
            for (int k = 0; k < 12; ++k) points += n(x + k * 6) + " " + n(y + (k * 13 + i) % 20) + " ";
            annots.push_back("<< /Type /Annot /Subtype /Ink /C [0.2 0.3 0.8] /BS << /W 2 >> /Rect [" + n(x - 2) + " " +
                             n(y - 2) + " " + n(x + 70) + " " + n(y + 22) + "] /InkList [[" + points + "]]");
        }
        for (int i = 0; i < notes; ++i) {
            const double x = 520 + (i % 2) * 40, y = 100 + i * 150;
            annots.push_back("<< /Type /Annot /Subtype /Text /Name /Comment /C [1 0.8 0] /Contents (Note " +
                             std::to_string(i + 1) + ") /Rect [" + n(x) + " " + n(y) + " " + n(x + 20) + " " +
                             n(y + 20) + "]");
        }
        objects.push_back("");  // the page, once its annotations have numbers
        objects.push_back(pdfobjects::stream("", content));
        std::string refs;
        for (const auto& annot : annots) {
            refs += std::to_string(objects.size() + 1) + " 0 R ";
            objects.push_back(annot + " /P " + std::to_string(pageObject) + " 0 R >>");
        }
        objects[size_t(pageObject - 1)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                                          "<< /F1 3 0 R >> >> /Contents " +
                                          std::to_string(pageObject + 1) + " 0 R /Annots [" + refs + "] >>";
        kids += std::to_string(pageObject) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::ofstream(path, std::ios::binary) << pdfobjects::assemble(objects);
    return path;
}

// A document package (the file and its database) made from a copy of the file.
struct Package {
    Package(const std::string& pdf, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        const std::string copy = (folder / "Document.pdf").string();
        std::filesystem::copy_file(pdf, copy, std::filesystem::copy_options::overwrite_existing);
        document = ZELPDFDocument::make(
            copy, data::Context::makeWithStore(
                      data::PersistentStore::open((folder / "Document.sqlite").string(), store::documentModel())));
    }
    std::shared_ptr<ZELPDFDocument> document;
};

// A window on the headless host holding a page view over its whole bounds, the viewer as the
// view's delegate, the page's load started.
struct PageInWindow {
    explicit PageInWindow(std::shared_ptr<ZELPDFPage> page)
        : window(std::make_shared<ui::Window>()), host(window),
          view(std::make_shared<ZELPDFPageView>(window->bounds(), std::move(page))) {
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage(true);
    }
    std::shared_ptr<ui::Window> window;
    ui::HeadlessHost host;
    Viewer viewer;
    std::shared_ptr<ZELPDFPageView> view;
};

// Spins the main run loop until the condition holds; false after `seconds`.
inline bool spinUntil(const std::function<bool()>& condition, double seconds = 30) {
    return foundation::RunLoop::main().runUntil(condition, seconds);
}

// Spins the main run loop until the operation queue has run what was queued before.
inline bool drainQueue() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ZELOperationQueue::queueLowPriorityBlock([done] { *done = true; });
    const bool drained = spinUntil([&] { return done->load(); });
    foundation::RunLoop::main().runOnce();
    return drained;
}

// The page view's page image, tile and annotation layers are shown: loaded, no background
// redraw running, and the annotations drawn at least once.
inline bool settled(const ZELPDFPageView& view) {
    return view.pageIsLoaded() && view.firstTimeRenderAnnotation() && !view.isRenderingInBackground();
}

// poppler-glib drawing a page region (page space, y up) at `scale` pixels a point, with its
// annotations unless asked not to, into a white bitmap of `width` x `height` pixels.
inline cairo_surface_t* popplerRegion(PopplerPage* page, graphics::Rect rect, double scale, int width, int height,
                                      bool annotations = true) {
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(page, &pageWidth, &pageHeight);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -rect.minX(), -(pageHeight - rect.maxY()));
    if (annotations)
        poppler_page_render(page, cr);
    else
        poppler_page_render_for_printing_with_options(page, cr, POPPLER_PRINT_DOCUMENT);
    cairo_destroy(cr);
    return surface;
}

// poppler-glib's own document on the file's bytes.
inline PopplerDocument* popplerDocument(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    return document;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The window's picture kept from turn to turn, as the desktop host keeps it.
struct WindowPicture {
    std::unique_ptr<graphics::Context> bitmap;
    graphics::Rect area = graphics::Rect::null();
};

// What the desktop host paints after a turn: the window's layers drawn again where they
// changed, then the tree composited only within the changed rectangle. The picture covers
// `area` of the window (window points; the peers draw into a fresh bitmap of that size too):
// a fresh bitmap each turn, or, given `kept`, one kept across turns and cleared within the
// changed rectangle first, as the host does. Answers whether the change could not be placed
// (the whole window painted); adds the time the layers took to draw again (before
// compositing) to `displaySeconds`.
inline bool repaintChanged(ui::View& window, uint64_t& seenWholeDamage, graphics::Rect area,
                           double* displaySeconds = nullptr, WindowPicture* kept = nullptr) {
    const auto began = std::chrono::steady_clock::now();
    window.layoutIfNeeded();
    window.layer().displayTreeIfNeeded();
    if (displaySeconds)
        *displaySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const graphics::Rect changed = ui::Layer::takeDamage(window.layer(), seenWholeDamage);
    if (changed.isNull() || changed.isEmpty() || area.isEmpty()) return false;
    std::unique_ptr<graphics::Context> fresh;
    graphics::Context* bitmap = nullptr;
    if (kept && kept->bitmap && kept->area == area) {
        bitmap = kept->bitmap.get();
    } else {
        fresh = graphics::Context::makeBitmap(area.size, ui::Screen::mainScreen().scale(), true);
        if (!fresh) return false;
        fresh->translateCTM(-area.origin.x, -area.origin.y);
        bitmap = fresh.get();
    }
    bitmap->saveGState();
    bitmap->clipToRect(changed.intersection(window.bounds()));
    if (kept && !fresh) bitmap->clearRect(changed.intersection(window.bounds()));
    window.layer().renderInContext(*bitmap);
    bitmap->restoreGState();
    if (kept && fresh) {
        kept->bitmap = std::move(fresh);
        kept->area = area;
    }
    return changed.isInfinite();
}

}  // namespace pageviewbench
