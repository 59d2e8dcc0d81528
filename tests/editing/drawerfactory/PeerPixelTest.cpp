// The drawers against other renderers: pages made by annotation-pages.js (rotated 0, 90, 180,
// 270) drawn by pdftocairo and mutool (with mutool's appearance streams) and by pdftocairo
// from a copy without them, at zoom 1 and 4. Ours: the factory's drawers over pdftocairo's
// picture of the page without annotations, through the page transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

using graphics::Point;
using graphics::Rect;

namespace {

// Set while statics are initialised, before any test runs, and overwriting a value already in the
// environment. The comma gives the constant its value; it exists for the side effect.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Annotation order on every page (annotation-pages.js).
enum Index {
    // The values index the annotation list of a page. The ten lines take 5 to 14, in the order of
    // kEndings, so the dashed square is 15 and kCount is 24; the page script, this list and
    // kEndings have to change together.
    kHighlight = 0, kUnderline, kStrikeOut, kSquiggly, kInk,
    kFirstLine, kLastLine = kFirstLine + 9,
    kDashedSquare, kCloudySquare, kCircle, kPolygon, kPolyLine, kStamp, kNote, kSound, kLink, kCount
};
const char* const kEndings[] = {"Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "None", "Butt",
                                "ROpenArrow", "RClosedArrow", "Slash"};
constexpr int kRotations[] = {0, 90, 180, 270};

// Channels from 0 to 1; the default is white, which stands for the ground outside a picture.
struct RGB {
    float r = 1, g = 1, b = 1;
};

void dumpPPM(const std::string& path, int w, int h, const std::function<RGB(int, int)>& colour) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB c = colour(x, y);
            std::fputc(int(c.r * 255), f), std::fputc(int(c.g * 255), f), std::fputc(int(c.b * 255), f);
        }
    std::fclose(f);
}

// Pixels of a picture over white, rows from the top; white outside. Read where asked only.
struct Picture {
    int width = 0, height = 0;
    graphics::ImagePtr image;
    RGB at(int x, int y) const {
        if (!image || x < 0 || y < 0 || x >= width || y >= height) return RGB{};
        const auto c = image->pixel(x, y);
        // Puts the colour over white, taking it as not yet multiplied by alpha: black at alpha
        // 0.25 gives 0.75, and alpha 0 gives white whatever the colour.
        return {c.red * c.alpha + 1 - c.alpha, c.green * c.alpha + 1 - c.alpha, c.blue * c.alpha + 1 - c.alpha};
    }
};

Picture pictureOf(const graphics::ImagePtr& image) {
    return image ? Picture{image->pixelWidth(), image->pixelHeight(), image} : Picture{};
}

float difference(const RGB& a, const RGB& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

// The files and every reference picture, made once.
struct Peers {
    // Members are initialised in the order written, so folder has to stay before made, whose
    // command uses it. Every test asserts made first, since nothing can be compared without the
    // files.
    std::string folder = testsupport::makeTempDirectory("peers");
    std::map<std::string, Picture> pictures;
    bool made = run(std::string("mutool run ") + ANNOTATION_PAGES_SCRIPT + " " + folder);

    // reference: "cairo" (pdftocairo, full.pdf), "mutool" (mutool draw, full.pdf), "noap"
    // (pdftocairo, noap.pdf), "plain" (pdftocairo, plain.pdf); page from 0.
    const Picture& get(const std::string& reference, int page, int zoom) {
        const std::string key = reference + std::to_string(page) + "-" + std::to_string(zoom);
        if (auto it = pictures.find(key); it != pictures.end()) return it->second;
        const std::string out = folder + "/" + key;
        // The tools count pages from 1, and 72 dpi is zoom 1, so zoom 4 asks for 288.
        const std::string n = std::to_string(page + 1), dpi = std::to_string(72 * zoom);
        const std::string file = folder + (reference == "cairo" || reference == "mutool" ? "/full.pdf"
                                           : reference == "noap"                       ? "/noap.pdf"
                                                                                       : "/plain.pdf");
        // mutool gets the whole file name, while pdftocairo adds .png to the stem itself.
        if (reference == "mutool")
            run("mutool draw -q -r " + dpi + " -o " + out + ".png " + file + " " + n);
        else
            run("pdftocairo -png -singlefile -f " + n + " -l " + n + " -r " + dpi + " " + file + " " + out);
        auto image = graphics::Image::fromFile(out + ".png");
        // References returned stay good as more pictures are added, since a std::map doesn't move
        // its elements. The tests rely on this when they hold the plain picture and then ask for
        // others.
        return pictures[key] = pictureOf(image);
    }
};

// Built at first use, so the script runs once per process and the tests share the folder and the
// pictures.
Peers& peers() {
    static Peers p;
    return p;
}

struct Page {
    std::unique_ptr<ZELPDFHybridEngine> engine;
    std::vector<ZELPDFAnnotationPtr> annotations;
};

// Opens the engine and reads the annotations at the first request for a page, then returns the
// kept entry. The reference stays valid through later calls, as the map is static and doesn't move
// its elements.
const Page& pageOf(int index) {
    static std::map<int, Page> pages;
    if (auto it = pages.find(index); it != pages.end()) return it->second;
    static const bool ready = (ZELBaseObject::registerArchivedClasses(), ZELPDFHybridEngine::setupGlobalParams(), true);
    (void)ready;
    Page& page = pages[index];
    // The copy without appearance streams is opened, so the drawers work from the annotation's own
    // entries and not from a stored picture.
    page.engine = std::make_unique<ZELPDFHybridEngine>(peers().folder + "/noap.pdf");
    for (const auto& object : page.engine->annotationsFromPage(index))
        page.annotations.push_back(ZELPDFAnnotation::makeWithAnnot(object));
    return page;
}

// Page space to the device pixels of the reference pictures.
graphics::AffineTransform deviceTransform(int page, int zoom) {
    // Every page is 400 x 560 units and its index picks the rotation. Unrotated at zoom 4 it
    // covers 1600 x 2240 pixels, with y turned to run down: (260, 275) goes to (1040, 1140).
    return ZELPageTransform({0, 0, 400, 560}, kRotations[page], float(zoom));
}

// Pixels of the device box `box` (whole pixels) with the annotation drawn by its drawer over
// the page without annotations.
Picture ours(int page, int zoom, int index, const Rect& box) {
    const Picture& plain = peers().get("plain", page, zoom);
    const auto& background = plain.image;
    auto g = graphics::Context::makeBitmap({box.width(), box.height()}, 1, true);
    g->setFillColor(graphics::Color::white());
    g->fillRect({0, 0, box.width(), box.height()});
    // The picture is shifted so that the box's corner falls on the bitmap's first pixel.
    // Whole-pixel offsets keep its pixels aligned with the bitmap's, so a pixel the drawer leaves
    // alone can be compared with the plain picture.
    if (background)
        g->drawImageTopDown({-box.minX(), -box.minY(), float(plain.width), float(plain.height)}, *background);
    // The shift goes in first so that it acts last: a page point passes through the page transform
    // to device pixels, then moves by the box's corner.
    g->translateCTM(-box.minX(), -box.minY());
    g->concatCTM(deviceTransform(page, zoom));
    auto drawer = ZELDrawerFactory::drawerForAnnot(pageOf(page).annotations[index]);
    if (drawer) drawer->drawInContext(*g);
    return pictureOf(g->makeImage());
}

// A device box around the annotation's rectangle grown by `grow` page units.
Rect deviceBox(int page, int zoom, const ZELPDFAnnotation& annotation, float grow) {
    Rect r = drawer_detail::rectOf(annotation.objectForKey("Rect")).inset(-grow, -grow);
    Rect d = deviceTransform(page, zoom).apply(r);
    // Rounds outwards to whole pixels, as ours() needs, and stops at the page's top and left. A
    // span from -2.5 to 30.2 becomes start 0 and width 31; the right and bottom aren't cut, and
    // pixels past the picture read as white.
    float x0 = std::max(0.f, std::floor(d.minX())), y0 = std::max(0.f, std::floor(d.minY()));
    return {x0, y0, std::ceil(d.maxX()) - x0, std::ceil(d.maxY()) - y0};
}

// Which pixels of the box are painted: they differ from the page without annotations.
std::vector<bool> paintedMask(const Picture& picture, const Picture& plain, const Rect& box, bool boxRelative) {
    const int w = int(box.width()), h = int(box.height());
    std::vector<bool> mask(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int px = int(box.minX()) + x, py = int(box.minY()) + y;
            // Our pictures hold just the box and start at 0; the references hold the whole page,
            // so they are read at the box's offset.
            const RGB c = boxRelative ? picture.at(x, y) : picture.at(px, py);
            // Needs a channel to change by over 0.3, about 77 of 255 levels, so faint smoothed
            // edges don't count as paint.
            mask[y * w + x] = difference(c, plain.at(px, py)) > 0.3f;
        }
    return mask;
}

// Painted pixels of `a` (outside the excluded points) with no painted pixel of `b` within
// `tolerance` pixels.
int strays(const std::vector<bool>& a, const std::vector<bool>& b, int w, int h, int tolerance,
           const std::function<bool(int, int)>& excluded) {
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a[y * w + x] || excluded(x, y)) continue;
            bool found = false;
            // Searches a square, so tolerance 2 means the 25 pixels around and including this one,
            // and stops at the first match.
            for (int dy = -tolerance; dy <= tolerance && !found; ++dy)
                for (int dx = -tolerance; dx <= tolerance && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    // Neighbours beyond the box count as unpainted; the range tests come first to
                    // keep the index inside the mask.
                    found = u >= 0 && v >= 0 && u < w && v < h && b[v * w + u];
                }
            count += !found;
        }
    return count;
}

struct Check {
    int index;
    std::vector<std::string> references;
    int extraTolerance = 0;  // device pixels per zoom on top of 2 (smoothing that differs)
    // Page-space discs left out of the comparison.
    std::vector<std::pair<Point, float>> zones;
};

// Both ends from the first four numbers of L, start first. With fewer than four the result is
// empty: checksFor then leaves nothing out, and the endings test stops at its size check.
std::vector<Point> lineEnds(const ZELPDFAnnotation& a) {
    auto numbers = drawer_detail::numbersOf(foundation::cast<foundation::Array>(a.objectForKey("L")));
    if (numbers.size() < 4) return {};
    return {{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
}

// Reads the page's annotations to place the discs, so the zones follow their geometry. Squiggly,
// cloudy square, stamp, note, sound and link get no entry and aren't compared with the references
// by mask.
std::vector<Check> checksFor(int page) {
    const auto& annotations = pageOf(page).annotations;
    std::vector<Check> checks;
    // Underline and strike-out lie where poppler draws its own; mutool's sit higher and thicker.
    for (int i : {kUnderline, kStrikeOut}) checks.push_back({i, {"noap"}});
    // Highlights: their rounded ends are left out.
    {
        Rect r = drawer_detail::rectOf(annotations[kHighlight]->objectForKey("Rect"));
        // One disc sits on the middle of the left side and one on the middle of the right, with
        // half the height plus 2 units as radius: a highlight 20 high loses 12 units around either
        // end.
        checks.push_back({kHighlight, {"cairo", "mutool", "noap"}, 0,
                          {{{r.minX(), r.midY()}, r.height() / 2 + 2}, {{r.maxX(), r.midY()}, r.height() / 2 + 2}}});
    }
    // Ink: the ends left out; smoothing differs by up to the width.
    {
        Check ink{kInk, {"cairo", "mutool", "noap"}, 3, {}};
        auto list = foundation::cast<foundation::Array>(annotations[kInk]->objectForKey("InkList"));
        for (std::size_t s = 0; list && s < list->count(); ++s) {
            auto points = drawer_detail::pointsOf(foundation::cast<foundation::Array>(list->objectAtIndex(s)));
            if (points.empty()) continue;
            ink.zones.push_back({points.front(), 5});
            ink.zones.push_back({points.back(), 5});
        }
        checks.push_back(ink);
    }
    // Lines and the polyline: the endings are their own (checked apart); the rest matches.
    for (int i = kFirstLine; i <= kLastLine; ++i) {
        Check line{i, {"cairo", "mutool", "noap"}, 0, {}};
        // The disc takes out the ending, which EndingsSitAtTheirEndsPointingTheRightWay checks by
        // itself, so here just the rest of the line counts.
        for (Point p : lineEnds(*annotations[i])) line.zones.push_back({p, 24});
        checks.push_back(line);
    }
    {
        Check poly{kPolyLine, {"cairo", "mutool", "noap"}, 0, {}};
        auto points = drawer_detail::pointsOf(foundation::cast<foundation::Array>(annotations[kPolyLine]->objectForKey("Vertices")));
        poly.zones = {{points.front(), 24}, {points.back(), 24}};
        checks.push_back(poly);
    }
    // The dashed square against poppler's own dashes; the others against every reference.
    checks.push_back({kDashedSquare, {"noap"}});
    for (int i : {kCircle, kPolygon}) checks.push_back({i, {"cairo", "mutool", "noap"}});
    return checks;
}

std::string where(int page, int zoom, int index, const std::string& reference) {
    return "page " + std::to_string(page) + " zoom " + std::to_string(zoom) + " annotation " + std::to_string(index) +
           " against " + reference;
}

}  // namespace

TEST(PeerPixelTest, PaintedPixelsMatchEachReference) {
    ASSERT_TRUE(peers().made);
    for (int page = 0; page < 4; ++page) {
        // An assertion that stops the test, as the indices below would run past a shorter list.
        ASSERT_EQ(pageOf(page).annotations.size(), std::size_t(kCount));
        for (int zoom : {1, 4}) {
            const Picture& plain = peers().get("plain", page, zoom);
            for (const Check& check : checksFor(page)) {
                const auto& annotation = *pageOf(page).annotations[check.index];
                const Rect box = deviceBox(page, zoom, annotation, 3);
                const Picture mine = ours(page, zoom, check.index, box);
                const auto myMask = paintedMask(mine, plain, box, true);
                const int w = int(box.width()), h = int(box.height());
                const auto toDevice = deviceTransform(page, zoom);
                // Box pixels are moved to page pixels before measuring. Radii are in page units,
                // so 24 becomes 96 pixels at zoom 4.
                auto excluded = [&](int x, int y) {
                    for (const auto& [centre, radius] : check.zones) {
                        Point c = toDevice.apply(centre);
                        float dx = box.minX() + x - c.x, dy = box.minY() + y - c.y;
                        if (dx * dx + dy * dy <= radius * zoom * radius * zoom) return true;
                    }
                    return false;
                };
                // Pixels in a neighbour's rectangle and outside this one's belong to the neighbour.
                const Rect own = toDevice.apply(drawer_detail::rectOf(annotation.objectForKey("Rect")));
                std::vector<Rect> others;
                for (int j = 0; j < kCount; ++j)
                    if (j != check.index)
                        others.push_back(toDevice.apply(
                            drawer_detail::rectOf(pageOf(page).annotations[j]->objectForKey("Rect"))));
                // Used for the references alone: they show the page's other annotations too, while
                // ours draws one over the plain page. The own rectangle is tested before the
                // others, so pixels where two overlap are still compared.
                auto excludedOrForeign = [&](int x, int y) {
                    if (excluded(x, y)) return true;
                    const Point p{box.minX() + x + 0.5f, box.minY() + y + 0.5f};
                    if (own.contains(p)) return false;
                    for (const Rect& r : others)
                        if (r.contains(p)) return true;
                    return false;
                };
                // Ink, with an extra 3, is allowed 5 pixels at zoom 1 and 14 at zoom 4; the others
                // keep 2 at both.
                const int tolerance = 2 + check.extraTolerance * zoom;
                int painted = 0;
                for (bool b : myMask) painted += b;
                // An empty mask has no strays, so without this a drawer that paints nothing would
                // pass the first comparison.
                EXPECT_GT(painted, 0) << where(page, zoom, check.index, "nothing");
                // PEER_DUMP holds the index of one annotation, such as 17 for the circle, and has
                // our box and the cairo one written to /tmp. Text that isn't a number reads as 0,
                // the highlight.
                if (const char* dump = std::getenv("PEER_DUMP"); dump && std::atoi(dump) == check.index) {
                    const std::string stem = "/tmp/peer-" + std::to_string(page) + "-" + std::to_string(zoom);
                    dumpPPM(stem + "-ours.ppm", w, h, [&](int x, int y) { return mine.at(x, y); });
                    const Picture& cairo = peers().get("cairo", page, zoom);
                    dumpPPM(stem + "-cairo.ppm", w, h,
                            [&](int x, int y) { return cairo.at(int(box.minX()) + x, int(box.minY()) + y); });
                }
                for (const std::string& reference : check.references) {
                    const auto theirMask = paintedMask(peers().get(reference, page, zoom), plain, box, false);
                    // Both directions are needed: the first finds paint we added, the second paint
                    // we lack.
                    EXPECT_EQ(strays(myMask, theirMask, w, h, tolerance, excluded), 0)
                        << where(page, zoom, check.index, reference) << " (ours not theirs)";
                    EXPECT_EQ(strays(theirMask, myMask, w, h, tolerance, excludedOrForeign), 0)
                        << where(page, zoom, check.index, reference) << " (theirs not ours)";
                }
            }
        }
    }
}

namespace {

bool nearColour(const RGB& a, const RGB& b) { return difference(a, b) <= 8 / 255.f; }

std::string text(const RGB& c) {
    return "(" + std::to_string(int(c.r * 255)) + "," + std::to_string(int(c.g * 255)) + "," + std::to_string(int(c.b * 255)) + ")";
}

// Our pixel and each reference's at a page point, zoom 4.
struct Sample {
    int index;
    Point point;
    std::vector<std::string> references;
};

// Draws the 3 x 3 pixels around the point and reads the middle one. On page 0, (347.5, 275) goes
// to (1390, 1140); the box starts at (1389, 1139), so its pixel (1, 1) is the one theirsAt reads.
RGB oursAt(int page, int index, Point p, int zoom = 4) {
    Point d = deviceTransform(page, zoom).apply(p);
    Rect box{std::floor(d.x) - 1, std::floor(d.y) - 1, 3, 3};
    return ours(page, zoom, index, box).at(1, 1);
}

RGB theirsAt(const std::string& reference, int page, Point p, int zoom = 4) {
    Point d = deviceTransform(page, zoom).apply(p);
    return peers().get(reference, page, zoom).at(int(std::floor(d.x)), int(std::floor(d.y)));
}

}  // namespace

TEST(PeerPixelTest, ColoursMatchEachReference) {
    ASSERT_TRUE(peers().made);
    const std::vector<std::string> all = {"cairo", "mutool", "noap"};
    const Sample samples[] = {
        {kPolygon, {347.5f, 275}, all},        // fill at the centre
        {kPolygon, {350, 245}, all},           // stroke mid-segment
        {kCircle, {260, 275}, all},            // fill at CA 0.5
        // Stroke over fill at CA 0.5, composited as one picture as mutool and poppler's own
        // drawing do; pdftocairo applies the opacity of mutool's stream to each part.
        {kCircle, {221.5f, 275}, {"mutool", "noap"}},
        {kDashedSquare, {260, 365}, all},      // fill
        {kInk, {305, 425}, all},               // stroke
        {kHighlight, {100, 533.5f}, all},      // highlight over white
    };
    for (int page = 0; page < 4; ++page)
        for (const Sample& s : samples) {
            const RGB mine = oursAt(page, s.index, s.point);
            for (const std::string& reference : s.references) {
                const RGB theirs = theirsAt(reference, page, s.point);
                EXPECT_TRUE(nearColour(mine, theirs))
                    << where(page, 4, s.index, reference) << " at " << s.point.x << "," << s.point.y << ": ours "
                    << text(mine) << " theirs " << text(theirs);
            }
        }
}

// Finds the text in the plain picture, then asks that those pixels match cairo's under the
// highlight. Paint that covered the glyphs instead of blending with them would differ there.
TEST(PeerPixelTest, TextUnderHighlightStaysBlack) {
    ASSERT_TRUE(peers().made);
    for (int page = 0; page < 4; ++page) {
        const auto& annotation = *pageOf(page).annotations[kHighlight];
        const Rect box = deviceBox(page, 4, annotation, 0);
        const Picture& plain = peers().get("plain", page, 4);
        const Picture mine = ours(page, 4, kHighlight, box);
        const Picture& cairo = peers().get("cairo", page, 4);
        int glyphPixels = 0;
        for (int y = 0; y < int(box.height()); ++y)
            for (int x = 0; x < int(box.width()); ++x) {
                const int px = int(box.minX()) + x, py = int(box.minY()) + y;
                // Just full black, within 0.02, counts as glyph; smoothed edges are passed over.
                if (difference(plain.at(px, py), RGB{0, 0, 0}) > 0.02f) continue;
                ++glyphPixels;
                EXPECT_TRUE(nearColour(mine.at(x, y), cairo.at(px, py))) << "page " << page << " " << px << "," << py;
            }
        // Guards against a pass with no text found.
        EXPECT_GT(glyphPixels, 50) << page;
    }
}

TEST(PeerPixelTest, DashRunsFollowPoppler) {
    ASSERT_TRUE(peers().made);
    // The top side of the dashed square (stroke centre one unit inside), between its corners.
    for (int page = 0; page < 4; ++page) {
        const auto toDevice = deviceTransform(page, 4);
        // Walks along y = 399 in steps of 0.125 units, half a pixel at zoom 4, and returns in
        // pixels where dash and gap meet. An edge found at x = 230.5 is returned as 922.
        auto transitions = [&](const std::function<RGB(Point)>& colour) {
            std::vector<float> out;
            bool last = false;
            for (float x = 226; x <= 294; x += 0.125f) {
                const RGB c = colour({x, 399});
                const bool paintedHere = c.r - c.g > 0.4f;  // the red dash, not the green fill
                // The first sample only sets the state, so starting inside a dash isn't taken for
                // an edge.
                if (x > 226 && paintedHere != last) out.push_back(x * 4);
                last = paintedHere;
            }
            return out;
        };
        const auto& annotation = *pageOf(page).annotations[kDashedSquare];
        const Rect box = deviceBox(page, 4, annotation, 4);
        const Picture mine = ours(page, 4, kDashedSquare, box);
        const Picture& poppler = peers().get("noap", page, 4);
        auto ourColour = [&](Point p) {
            Point d = toDevice.apply(p);
            return mine.at(int(std::floor(d.x - box.minX())), int(std::floor(d.y - box.minY())));
        };
        auto theirColour = [&](Point p) {
            Point d = toDevice.apply(p);
            return poppler.at(int(std::floor(d.x)), int(std::floor(d.y)));
        };
        const auto a = transitions(ourColour), b = transitions(theirColour);
        ASSERT_GT(b.size(), 8u) << page;
        // Each edge needs a partner in the other list, both ways, so an extra dash fails as well
        // as a missing one. Samples lie half a pixel apart, so 1.01 allows a shift of two steps.
        for (const auto& [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}})
            for (float t : *from) {
                float best = 1e9;
                for (float u : *to) best = std::min(best, std::fabs(t - u));
                EXPECT_LE(best, 1.01f) << "page " << page << " dash edge at " << t / 4;
            }
    }
}

TEST(PeerPixelTest, EndingsSitAtTheirEndsPointingTheRightWay) {
    ASSERT_TRUE(peers().made);
    for (int page = 0; page < 4; ++page) {
        for (int i = kFirstLine; i <= kLastLine; ++i) {
            const std::string ending = kEndings[i - kFirstLine];
            if (ending == "None") continue;
            const auto& annotation = *pageOf(page).annotations[i];
            const auto ends = lineEnds(annotation);
            ASSERT_EQ(ends.size(), 2u);
            const Rect box = deviceBox(page, 4, annotation, 4);
            const Picture mine = ours(page, 4, i, box);
            const Picture& plain = peers().get("plain", page, 4);
            const auto toPage = deviceTransform(page, 4).invert();
            // Off-axis painted pixels within 14 units of an end: their count and mean position
            // along the line, inwards positive.
            auto arms = [&](const std::function<RGB(int, int)>& colour, int end) {
                // (ux, uy) is the unit vector from this end towards the other, so it points
                // inwards at both ends.
                const Point e = ends[end], other = ends[1 - end];
                const float len = std::hypot(other.x - e.x, other.y - e.y);
                const float ux = (other.x - e.x) / len, uy = (other.y - e.y) / len;
                int count = 0;
                float along = 0;
                for (int y = 0; y < int(box.height()); ++y)
                    for (int x = 0; x < int(box.width()); ++x) {
                        const int px = int(box.minX()) + x, py = int(box.minY()) + y;
                        if (difference(colour(x, y), plain.at(px, py)) <= 0.3f) continue;
                        const Point p = toPage.apply(Point{px + 0.5f, py + 0.5f});
                        // The offset from the end is split into a part along the line and a
                        // distance from it. With the end at (100, 100) and the line going right,
                        // (110, 104) gives 10 and 4 and counts; (110, 101) is only 1 off and is
                        // taken for the line itself.
                        const float a = (p.x - e.x) * ux + (p.y - e.y) * uy;
                        const float across = std::fabs(-(p.x - e.x) * uy + (p.y - e.y) * ux);
                        if (std::hypot(p.x - e.x, p.y - e.y) > 14 || across < 2) continue;
                        ++count;
                        along += a;
                    }
                return std::pair{count, count ? along / count : 0.f};
            };
            for (int end = 0; end < 2; ++end) {
                const auto [count, along] = arms([&](int x, int y) { return mine.at(x, y); }, end);
                EXPECT_GT(count, 20) << ending << " end " << end << " page " << page;
                const Picture& cairo = peers().get("cairo", page, 4);
                const auto [theirCount, theirAlong] =
                    arms([&](int x, int y) { return cairo.at(int(box.minX()) + x, int(box.minY()) + y); }, end);
                ASSERT_GT(theirCount, 20) << ending;
                // Matches the reversed arrows too. Whether the mean lies inwards or beyond the end
                // tells which way the head points, and cairo's picture gives the expected side;
                // the other endings need just enough paint.
                if (ending.find("Arrow") != std::string::npos) {
                    EXPECT_EQ(along > 0, theirAlong > 0) << ending << " end " << end << " page " << page;
                }
            }
        }
    }
}

TEST(PeerPixelTest, NothingOutsideRectAndHalfWidth) {
    ASSERT_TRUE(peers().made);
    for (int page = 0; page < 4; ++page)
        for (int i : {kDashedSquare, kCloudySquare, kCircle, kLink, kStamp}) {
            const auto& annotation = *pageOf(page).annotations[i];
            const Rect rect = drawer_detail::rectOf(annotation.objectForKey("Rect"));
            // Half the stroke width in page units, taken as 3 for the circle and 2 for the others.
            const float half = (i == kCircle ? 3 : 2) / 2.f;
            // The stroke's outer half is added in page units before the transform, then one pixel
            // for smoothing. At zoom 1 the circle may reach 2.5 pixels past its rectangle.
            const Rect allowed = deviceTransform(page, 1).apply(rect.inset(-half, -half)).inset(-1, -1);
            // Wider than the allowed area, so that paint outside it falls within the box and is
            // counted.
            const Rect box = deviceBox(page, 1, annotation, 8);
            const Picture mine = ours(page, 1, i, box);
            const Picture& plain = peers().get("plain", page, 1);
            int outside = 0, inside = 0;
            for (int y = 0; y < int(box.height()); ++y)
                for (int x = 0; x < int(box.width()); ++x) {
                    const int px = int(box.minX()) + x, py = int(box.minY()) + y;
                    // Much stricter than the mask's 0.3, so even faint paint outside counts.
                    if (difference(mine.at(x, y), plain.at(px, py)) <= 0.02f) continue;
                    (allowed.contains(Point{px + 0.5f, py + 0.5f}) ? inside : outside)++;
                }
            EXPECT_EQ(outside, 0) << "page " << page << " annotation " << i;
            EXPECT_GT(inside, 0) << "page " << page << " annotation " << i;
        }
}
