// Stamps and signatures made in the desktop window (SDL's offscreen driver) by pushed mouse events
// on the real document screen: "Approved" picked in the stamp picker and placed, a PNG with
// transparency and a JPEG picked in the photo chooser, each placed and resized by a corner, a
// signature drawn on the pad and placed on two pages, undo and redo of each; then the export read
// back by qpdf, pdftocairo and mutool.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELStampEditor.h"
#include "editing/signature/ZELSignatureController.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/layers/ZELPageOverlayView.h"
#include "pageview/selection/OUILoupeOverlay.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/editing/EditorWindowSupport.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tools/stamps/ZELStampStyleController.h"
#include "tools/toolbar/ZELRecentToolViewController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELRightToolBarView.h"

namespace apptest {
namespace {

using editorwindowtest::expectBoxNear;
using editorwindowtest::inkBox;
using graphics::Point;
using graphics::Rect;
using pageviewtest::runCommand;

constexpr float kPageHeight = 792;

Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))).standardized();
}

// A picture whose top half is red and bottom half blue, opaque or with a half-transparent blue.
std::shared_ptr<graphics::Image> twoColours(graphics::Size size, bool opaque) {
    auto context = graphics::Context::makeBitmap(size, 1, true);  // y down
    context->setFillColor(graphics::Color::rgb(0.9f, 0.1f, 0.1f, 1));
    context->fillRect({0, 0, size.width, size.height / 2});
    context->setFillColor(graphics::Color::rgb(0.1f, 0.1f, 0.9f, opaque ? 1 : 0.5f));
    context->fillRect({0, size.height / 2, size.width, size.height / 2});
    return context->makeImage();
}

// Whether the picture's red half lies above its blue half inside `box` (pixels, y down), as the
// upright picture shows; the half-transparent blue over white reads as a pale blue.
void expectRedAboveBlue(const graphics::Image& image, Rect box) {
    const auto top = image.pixel(int(box.midX()), int(box.minY() + box.height() / 4));
    const auto bottom = image.pixel(int(box.midX()), int(box.maxY() - box.height() / 4));
    EXPECT_GT(top.red, 0.7f);
    EXPECT_LT(top.blue, 0.3f);
    EXPECT_GT(bottom.blue, 0.7f);
    EXPECT_LT(bottom.red, 0.6f);
}

// A file of the photo chooser and the page point its stamp is placed at.
struct PictureAt {
    const char* file;
    Point at;
};

Point centreOf(ui::View& view) {
    const Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.midX(), r.midY()};
}

// How long the test waits for what a click or drag brings about, however loaded the machine.
constexpr double kPatience = 60;

// A left-button event over a window point, stamped with its own time (SDL ticks).
SDL_Event mouseEvent(host::SDLHost& host, Uint32 type, Point screen, Uint32 ticks) {
    const Point w = host.windowPosition(screen);
    SDL_Event e{};
    e.type = type;
    e.common.timestamp = ticks;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = SDL_GetWindowID(host.sdlWindow());
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = Sint32(std::lround(w.x));
        e.motion.y = Sint32(std::lround(w.y));
    } else {
        e.button.windowID = SDL_GetWindowID(host.sdlWindow());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = Sint32(std::lround(w.x));
        e.button.y = Sint32(std::lround(w.y));
    }
    return e;
}

// No mouse event waits in SDL's queue.
bool queueEmpty() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEMOTION, SDL_MOUSEWHEEL) == 0; }

class StampWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(settings::kZELCurrentSignature);
        linkBundleResources(LUMORA_RESOURCES_DIR);
        std::ofstream(bundle + "/make.js") << R"(
var doc = new PDFDocument();
var turn = )" << firstPageTurn << R"(;
for (var i = 0; i < 3; ++i) doc.insertPage(-1, doc.addPage([0, 0, 612, 792], i == 0 ? turn : 0, doc.newDictionary(), ""));
doc.save(scriptArgs[0]);
)";
        ASSERT_TRUE(testsupport::run("mutool run " + bundle + "/make.js " + bundle + "/PDFs/Stamps.pdf"));
        // The photo chooser's folder: a picture with transparency and an opaque JPEG.
        pictures = testsupport::makeTempDirectory("pictures");
        ASSERT_TRUE(twoColours({120, 60}, false)->writePNG(pictures + "/alpha.png"));
        ASSERT_TRUE(twoColours({120, 60}, true)->writeJPEG(pictures + "/opaque.jpg", 0.95f));
        ui::ImagePickerController::setPhotoLibraryDirectory(pictures);
    }
    void TearDown() override {
        DesktopWindow::TearDown();
        ui::ImagePickerController::setPhotoLibraryDirectory({});
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELCurrentSignature);
    }

    ZELDocumentController* open() {
        launchInWindow(1, 20, windowScale);
        if (HasFatalFailure()) return nullptr;
        reader = openFromHome();
        if (!reader || !pageShown(0)) return nullptr;
        reader->setStampsDirectory(home + "/stamps");
        return reader;
    }
    bool pageShown(int index) {
        return turnUntil([&] {
            ZELPDFPageView* v = reader->pageViewForPageNumber(index);
            return v && v->imageView()->tiledImage() && !v->isRenderingInBackground();
        });
    }
    ZELPDFPageView* pageView(int index) const { return reader->pageViewForPageNumber(index); }
    // A page point on the screen.
    Point screen(int index, Point pagePoint) const {
        ZELPDFPageView* view = pageView(index);
        const Rect r = view->convertRectToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), nullptr);
        return {r.midX(), r.midY()};
    }
    // A press on a page held until the long press has begun (its loupe shows), then let go;
    // the recent-tools popover it brings.
    ZELRecentToolViewController* longPress(int index, Point at) {
        return DesktopWindow::longPress(*reader, *pageView(index), at, kPatience);
    }
    // A drag whose events carry fixed times `interval` ms apart, all pushed at once and handled
    // in turn: its speed is the same however busy the machine is. Returns once all are handled.
    // It starts once `target` takes input at `from` (not while it is animated in).
    void timedDrag(const ui::View& target, Point from, Point to, int steps, Uint32 interval = 16) {
        ASSERT_TRUE(turnUntilHittable(target, from, kPatience));
        const Uint32 span = Uint32(steps + 1) * interval + 1;
        turnUntil([&] { return SDL_GetTicks() > span; }, kPatience);
        const Uint32 start = SDL_GetTicks() - span;
        SDL_Event down = mouseEvent(*sdl, SDL_MOUSEBUTTONDOWN, from, start);
        ASSERT_EQ(SDL_PushEvent(&down), 1);
        for (int i = 1; i <= steps; ++i) {
            const Point p{from.x + (to.x - from.x) * float(i) / float(steps), from.y + (to.y - from.y) * float(i) / float(steps)};
            SDL_Event move = mouseEvent(*sdl, SDL_MOUSEMOTION, p, start + Uint32(i) * interval);
            ASSERT_EQ(SDL_PushEvent(&move), 1);
        }
        SDL_Event up = mouseEvent(*sdl, SDL_MOUSEBUTTONUP, to, start + Uint32(steps + 1) * interval);
        ASSERT_EQ(SDL_PushEvent(&up), 1);
        ASSERT_TRUE(turnUntil(queueEmpty, kPatience));
    }
    // A click, then turns until it has had its effect.
    void clickUntil(Point at, const std::function<bool()>& done) {
        click(at);
        ASSERT_TRUE(turnUntil(done, kPatience));
    }
    // Long press on a page point, then Signature in the recent-tools popover.
    void signatureAt(int index, Point pagePoint) {
        auto* recent = longPress(index, screen(index, pagePoint));
        ASSERT_TRUE(recent);
        ui::View* button = nullptr;
        for (const auto& sub : recent->view()->subviews())
            if (sub->tag() == ZELAnnotationToolTagSignature) button = sub.get();
        ASSERT_TRUE(button);
        clickUntil(centreOf(*button), [&] { return reader->popoverController() == nullptr; });
    }
    ZELStampStyleController* stampPicker() const {
        auto* popover = reader->popoverController();
        auto* nav = popover ? dynamic_cast<ui::NavigationController*>(popover->contentViewController()) : nullptr;
        return nav ? dynamic_cast<ZELStampStyleController*>(nav->viewControllers().front().get()) : nullptr;
    }
    ZELStampEditor* stampEditor() const { return dynamic_cast<ZELStampEditor*>(reader->activeAnnotationEditor()); }
    // A button of the right tool bar, the bar slid in first; then turns until `done`.
    void clickBarButton(ui::Button* (ZELRightToolBarView::*button)() const, const std::function<bool()>& done) {
        ZELRightToolBarView* bar = reader->rightToolBar();
        ASSERT_TRUE(bar);
        if (!bar->isShow()) clickUntil(centreOf(*bar->grabber()), [&] { return bar->isShow(); });
        ui::Button& target = *(bar->*button)();
        ASSERT_TRUE(turnUntilHittable(target, centreOf(target), kPatience));
        clickUntil(centreOf(target), done);
    }
    // A picture of the photo chooser at its large size, through the image stamp's source sheet;
    // the stamp editor then waits for the click that places it.
    void pickPicture(const std::string& file) {
        reader->toolBarDidShowImageStampPicker(reader->rightToolBar(), reader->rightToolBar()->bounds());
        ui::ActionSheet* source = reader->imageSourceSheet();
        ASSERT_TRUE(source && source->buttonAtIndex(source->firstOtherButtonIndex()));
        clickUntil(centreOf(*source->buttonAtIndex(source->firstOtherButtonIndex())),  // "Choose Existing"
                   [&] { return reader->imagePicker() != nullptr; });
        auto* table = dynamic_cast<ui::TableView*>(reader->imagePicker()->topViewController()->view());
        ASSERT_TRUE(table);
        ui::TableViewCell* row = nullptr;
        ASSERT_TRUE(turnUntil(
            [&] {
                for (ui::TableViewCell* c : table->visibleCells())
                    if (c->textLabel().text() == file) row = c;
                return row != nullptr;
            },
            kPatience));
        clickUntil(centreOf(*row), [&] { return reader->sizeSheet() != nullptr; });
        ui::ActionSheet* size = reader->sizeSheet();
        ui::Button* large = size->buttonAtIndex(size->firstOtherButtonIndex() + 2);
        ASSERT_TRUE(large);
        EXPECT_EQ(size->buttonTitleAtIndex(size->firstOtherButtonIndex() + 2), "Large Size");
        clickUntil(centreOf(*large), [&] { return stampEditor() != nullptr; });
    }
    // Places the new stamp at a page point, then drags its bottom-right handle by (dx, dy).
    ZELPDFAnnotationPtr placeAndResize(Point at, Point by, int index = 0) {
        if (!turnUntil([&] { return stampEditor() != nullptr; }, kPatience)) return nullptr;
        auto* editor = stampEditor();
        click(screen(index, at));
        if (!turnUntil([&] { return editor->editorState() == 1; }, kPatience)) return nullptr;
        const auto stamp = editor->annotation();
        if (by.x != 0 || by.y != 0) {
            ZELControlPoint* corner = editor->controlPoint(4);
            if (!corner || corner->isHidden()) return nullptr;
            const Point from = corner->superview()->convertPointToView(corner->center(), nullptr);
            const Rect before = rectOf(stamp);
            timedDrag(*corner, from, {from.x + by.x, from.y + by.y}, 12);
            if (HasFatalFailure() || !turnUntil([&] { return rectOf(stamp) != before; }, kPatience)) return nullptr;
        }
        return stamp;
    }
    // A click on white space of the page commits the stamp and closes its editor.
    void commit(Point at, int index = 0) {
        clickUntil(screen(index, at), [&] { return reader->activeAnnotationEditor() == nullptr; });
    }
    size_t annotationCount(int index) const { return pageView(index)->page()->annotations().size(); }
    std::vector<ZELPDFAnnotationPtr> annotations(int index, const std::string& subtype) const {
        std::vector<ZELPDFAnnotationPtr> found;
        for (const auto& a : pageView(index)->page()->annotations())
            if (a->subtype() == subtype) found.push_back(a);
        return found;
    }
    // The pixels of the window's picture that show ink inside a page box.
    std::optional<Rect> shownBox(const graphics::Image& shot, int index, Rect pageRect) const {
        const float scale = float(shot.pixelWidth()) / ui::Screen::mainScreen().bounds().width();
        ZELPDFPageView* view = pageView(index);
        const Rect r = view->convertRectToView(view->convertPageRectToScreenRect(pageRect), nullptr);
        return inkBox(shot, Rect(r.minX() * scale, r.minY() * scale, r.width() * scale, r.height() * scale));
    }
    // What the window shows of a page box, as points of a 72 dpi drawing of the page.
    std::optional<Rect> seenOnPage(const graphics::Image& shot, int index, Rect pageRect) const {
        const auto box = shownBox(shot, index, pageRect);
        if (!box) return std::nullopt;
        const float scale = float(shot.pixelWidth()) / ui::Screen::mainScreen().bounds().width();
        const float zoom = zoomOf(index);
        ui::View& image = *pageView(index)->imageView();
        const Rect pageOnScreen = image.convertRectToView(image.bounds(), nullptr);
        return Rect(box->minX() / scale / zoom - pageOnScreen.minX() / zoom,
                    box->minY() / scale / zoom - pageOnScreen.minY() / zoom, box->width() / scale / zoom,
                    box->height() / scale / zoom);
    }
    float zoomOf(int index) const {
        ui::View& image = *pageView(index)->imageView();
        return image.convertRectToView(image.bounds(), nullptr).width() / 612;
    }
    // The window's picture once the page shown has all its drawing in.
    graphics::ImagePtr shoot(int index) {
        turnUntil([&] { return !pageView(index)->isRenderingInBackground(); }, kPatience);
        runFor(0.3);
        sdl->redrawIfNeeded();
        return sdl->readPixels();
    }

    int firstPageTurn = 0;  // the first page's /Rotate
    float windowScale = 1;  // the window's pixels per point
    std::string pictures;
    ZELDocumentController* reader = nullptr;
};

class TurnedPageStampWindow : public StampWindow {
protected:
    TurnedPageStampWindow() {
        firstPageTurn = 90;
        windowScale = 2;
    }
};

TEST_F(StampWindow, StampsAndSignaturesArePlacedResizedUndoneAndExportedWhereTheWindowShowedThem) {
    ASSERT_TRUE(open());

    // "Approved": the stamp button, its cell in the picker, a click where it goes.
    ASSERT_NO_FATAL_FAILURE(
        clickBarButton(&ZELRightToolBarView::stampButton, [&] { return stampPicker() && stampPicker()->gridView(); }));
    ZELStampStyleController* picker = stampPicker();
    const auto& names = picker->standardNames();
    const auto found = std::find(names.begin(), names.end(), "Approved");
    ASSERT_NE(found, names.end());
    const int cell = int(found - names.begin());
    ZELStampGridView* grid = picker->gridView();
    ASSERT_TRUE(turnUntil([&] { return grid->cellCount() > cell && grid->cellContent(cell)->image(); }, kPatience));
    const Rect cellFrame = grid->convertRectToView(grid->cellFrame(cell), nullptr);
    clickUntil({cellFrame.midX(), cellFrame.midY()}, [&] { return !reader->popoverController(); });
    const auto approved = placeAndResize({200, 650}, {0, 0});
    ASSERT_TRUE(approved);
    EXPECT_EQ(*foundation::textOf(approved->objectForKey("Name")), "Approved");
    EXPECT_NEAR(rectOf(approved).midX(), 200, 1.5);
    EXPECT_NEAR(rectOf(approved).midY(), 650, 1.5);
    ASSERT_NO_FATAL_FAILURE(commit({500, 80}));
    ASSERT_EQ(annotationCount(0), 1u);

    // Two pictures from the photo chooser at their large size, each placed and resized by its
    // bottom-right corner with its proportions kept.
    const PictureAt files[] = {{"alpha.png", {200, 350}}, {"opaque.jpg", {420, 350}}};
    std::vector<ZELPDFAnnotationPtr> images;
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        ASSERT_NO_FATAL_FAILURE(pickPicture(f.file));
        const auto stamp = placeAndResize(f.at, {40, 60});
        ASSERT_TRUE(stamp);
        const Rect resized = rectOf(stamp);
        EXPECT_GT(resized.width(), 140);
        EXPECT_NEAR(resized.width() / resized.height(), 2, 0.02);
        ASSERT_NO_FATAL_FAILURE(commit({500, 80}));
        images.push_back(stamp);
    }
    ASSERT_EQ(annotationCount(0), 3u);

    // The signature: a long press, Signature, drawn on the pad and saved; placed at the press.
    ASSERT_NO_FATAL_FAILURE(signatureAt(0, {400, 600}));
    ASSERT_TRUE(
        turnUntil([&] { return dynamic_cast<ZELSignatureController*>(reader->presentedViewController()); }, kPatience));
    auto* pad = dynamic_cast<ZELSignatureController*>(reader->presentedViewController());
    const Rect surface = pad->surface()->convertRectToView(pad->surface()->bounds(), nullptr);
    ASSERT_NO_FATAL_FAILURE(timedDrag(*pad->surface(), {surface.minX() + surface.width() * 0.2f, surface.midY()},
                                      {surface.midX(), surface.minY() + surface.height() * 0.35f}, 16));
    ASSERT_GE(pad->strokeCount(), 1u);
    ui::View* save = nullptr;
    for (const auto& item : pad->toolbar()->items())
        if (item->action() == "doSave:") save = &item->view();
    ASSERT_TRUE(save);
    clickUntil(centreOf(*save), [&] { return reader->presentedViewController() == nullptr; });
    ASSERT_TRUE(foundation::UserDefaults::standardUserDefaults().dataForKey(settings::kZELCurrentSignature));
    ASSERT_EQ(annotations(0, "Ink").size(), 1u);
    EXPECT_NEAR(rectOf(annotations(0, "Ink")[0]).midX(), 400, 2);
    EXPECT_NEAR(rectOf(annotations(0, "Ink")[0]).midY(), 600, 2);

    // The stored signature on page 2, straight from the popover.
    reader->gotoPage(1, false);
    ASSERT_TRUE(pageShown(1));
    ASSERT_NO_FATAL_FAILURE(signatureAt(1, {300, 300}));
    ASSERT_TRUE(turnUntil([&] { return annotations(1, "Ink").size() == 1; }, kPatience));
    EXPECT_FALSE(reader->presentedViewController());
    EXPECT_NEAR(rectOf(annotations(1, "Ink")[0]).midX(), 300, 2);
    EXPECT_NEAR(rectOf(annotations(1, "Ink")[0]).midY(), 300, 2);
    const auto secondShot = shoot(1);
    ASSERT_TRUE(secondShot);
    const auto secondSeen = seenOnPage(*secondShot, 1, rectOf(annotations(1, "Ink")[0]).inset(-4, -4));
    ASSERT_TRUE(secondSeen);

    // Undo each of the five with the bar's button, newest first, then redo each.
    const std::vector<std::pair<int, size_t>> counts = {{1, 0}, {0, 3}, {0, 2}, {0, 1}, {0, 0}};
    for (const auto& [index, left] : counts) {
        SCOPED_TRACE("undo on page " + std::to_string(index + 1));
        ASSERT_NO_FATAL_FAILURE(clickBarButton(&ZELRightToolBarView::undoButton, [&, index = index, left = left] {
            return annotationCount(index) == left;
        }));
    }
    for (auto it = counts.rbegin(); it != counts.rend(); ++it) {
        SCOPED_TRACE("redo on page " + std::to_string(it->first + 1));
        ASSERT_NO_FATAL_FAILURE(clickBarButton(&ZELRightToolBarView::redoButton, [&] {
            return annotationCount(it->first) == it->second + 1;
        }));
    }
    ASSERT_EQ(annotationCount(1), 1u);

    // The window's picture of page 1.
    reader->gotoPage(0, false);
    ASSERT_TRUE(pageShown(0));
    const auto shot = shoot(0);
    ASSERT_TRUE(shot);
    ASSERT_EQ(annotations(0, "Stamp").size(), 3u);
    ASSERT_EQ(annotations(0, "Ink").size(), 1u);
    struct Seen {
        const char* what;
        Rect area;  // page points
        Rect box;   // points of a 72 dpi drawing
    };
    std::vector<Seen> seen;
    const char* whats[] = {"Approved", "alpha.png", "opaque.jpg"};
    const auto stamps = annotations(0, "Stamp");
    EXPECT_EQ(*foundation::textOf(stamps[0]->objectForKey("Name")), "Approved");
    for (size_t i = 0; i < stamps.size(); ++i) {
        const Rect area = rectOf(stamps[i]).inset(-4, -4);
        const auto box = seenOnPage(*shot, 0, area);
        ASSERT_TRUE(box) << whats[i];
        seen.push_back({whats[i], area, *box});
    }
    for (size_t i = 1; i < stamps.size(); ++i) {
        SCOPED_TRACE(whats[i]);
        const auto box = shownBox(*shot, 0, seen[i].area);
        ASSERT_TRUE(box);
        expectRedAboveBlue(*shot, *box);
    }
    const Rect inkArea = rectOf(annotations(0, "Ink")[0]).inset(-4, -4);
    const auto inkSeen = seenOnPage(*shot, 0, inkArea);
    ASSERT_TRUE(inkSeen);
    seen.push_back({"signature", inkArea, *inkSeen});

    // The export: clean, each stamp with its appearance and picture, the JPEG decodable.
    const std::string folder = testsupport::makeTempDirectory("export");
    const std::string out = folder + "/stamped.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    EXPECT_TRUE(testsupport::run("qpdf --check " + out + " > /dev/null"));
    const auto json = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(runCommand("qpdf --json " + out)));
    ASSERT_TRUE(json);
    const auto objects = json->objectForKeyAs<foundation::Array>("qpdf")->objectAtIndexAs<foundation::Dictionary>(1);
    int stampCount = 0, withPicture = 0;
    std::string jpegObject;
    for (const auto& key : objects->allKeys()) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
        const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto subtype = value ? value->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
        if (!subtype || subtype->value() != "/Stamp") continue;
        ++stampCount;
        EXPECT_TRUE(value->objectForKey("/AP"));
        const auto image = value->objectForKeyAs<foundation::String>("/Image");
        if (!image) continue;
        ++withPicture;
        const std::string ref = image->value();  // "N 0 R"
        const auto stream = objects->objectForKeyAs<foundation::Dictionary>("obj:" + ref);
        const auto dict = stream ? stream->objectForKeyAs<foundation::Dictionary>("stream") : nullptr;
        const auto d = dict ? dict->objectForKeyAs<foundation::Dictionary>("dict") : nullptr;
        const auto filter = d ? d->objectForKeyAs<foundation::String>("/Filter") : nullptr;
        if (filter && filter->value() == "/DCTDecode") jpegObject = ref.substr(0, ref.find(' '));
    }
    EXPECT_EQ(stampCount, 3);
    EXPECT_EQ(withPicture, 2);
    ASSERT_FALSE(jpegObject.empty());
    const std::string decoded = runCommand("qpdf --show-object=" + jpegObject +
                                           " --filtered-stream-data --decode-level=all " + out + " 2>&1 | wc -c");
    EXPECT_EQ(std::stoul(decoded), 120u * 60 * 3);

    // pdftocairo and mutool draw every stamp and signature where the window did, within 2 px;
    // the pictures red above blue and the opaque one's colour within 0.08 of what was placed.
    for (int page : {1, 2}) {
        const std::string n = std::to_string(page);
        ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -f " + n + " -l " + n + " -singlefile " + out + " " +
                                     folder + "/cairo" + n));
        ASSERT_TRUE(testsupport::run("mutool draw -q -r 72 -o " + folder + "/mu" + n + ".png " + out + " " + n));
    }
    auto drawnBox = [](const graphics::Image& drawn, Rect area) {
        return inkBox(drawn, Rect(area.minX(), kPageHeight - area.maxY(), area.width(), area.height()));
    };
    for (const char* peer : {"cairo", "mu"}) {
        SCOPED_TRACE(peer);
        const auto first = graphics::Image::fromFile(folder + "/" + peer + "1.png");
        const auto second = graphics::Image::fromFile(folder + "/" + peer + "2.png");
        ASSERT_TRUE(first && second);
        for (const Seen& s : seen) {
            SCOPED_TRACE(s.what);
            const auto box = drawnBox(*first, s.area);
            ASSERT_TRUE(box);
            expectBoxNear(*box, s.box, 2);
            if (std::string(s.what).find('.') != std::string::npos) expectRedAboveBlue(*first, *box);
        }
        const Rect jpeg = rectOf(stamps[2]);
        const auto top = first->pixel(int(jpeg.midX()), int(kPageHeight - jpeg.maxY() + jpeg.height() / 4));
        EXPECT_NEAR(top.red, 0.9, 0.08);
        EXPECT_NEAR(top.green, 0.1, 0.08);
        EXPECT_NEAR(top.blue, 0.1, 0.08);
        const auto onSecond = drawnBox(*second, rectOf(annotations(1, "Ink")[0]).inset(-4, -4));
        ASSERT_TRUE(onSecond);
        expectBoxNear(*onSecond, *secondSeen, 2);
    }
}

// On a page shown turned by 90 degrees, in a window of two pixels per point, an image stamp
// stands upright in the window and in the export: 120 x 60 as the picture, its red half on top.
TEST_F(TurnedPageStampWindow, AnImageStampStandsUprightOnScreenAndInTheExport) {
    ASSERT_TRUE(open());
    ASSERT_EQ(pageView(0)->page()->pageRotate(), 90);
    const PictureAt files[] = {{"opaque.jpg", {300, 250}}, {"alpha.png", {300, 550}}};
    std::vector<ZELPDFAnnotationPtr> stamps;
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        ASSERT_NO_FATAL_FAILURE(pickPicture(f.file));
        const auto stamp = placeAndResize(f.at, {0, 0});
        ASSERT_TRUE(stamp);
        // Stored turned with the page: 60 wide and 120 high in page space.
        EXPECT_NEAR(rectOf(stamp).width(), 60, 0.5);
        EXPECT_NEAR(rectOf(stamp).height(), 120, 0.5);
        ASSERT_NO_FATAL_FAILURE(commit({500, 80}));
        stamps.push_back(stamp);
    }

    // The window: each picture twice as wide as high on screen, red above blue.
    const auto shot = shoot(0);
    ASSERT_TRUE(shot);
    for (size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(files[i].file);
        const auto box = shownBox(*shot, 0, rectOf(stamps[i]).inset(-4, -4));
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->width() / box->height(), 2, 0.1);
        expectRedAboveBlue(*shot, *box);
    }

    // pdftocairo and mutool on the turned page (792 x 612 as shown): a page point (x, y) shows at
    // (y, x).
    const std::string folder = testsupport::makeTempDirectory("export");
    const std::string out = folder + "/turned.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    EXPECT_TRUE(testsupport::run("qpdf --check " + out + " > /dev/null"));
    ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 1 -l 1 -singlefile " + out + " " + folder + "/cairo"));
    ASSERT_TRUE(testsupport::run("mutool draw -q -r 72 -o " + folder + "/mu.png " + out + " 1"));
    for (const char* file : {"/cairo.png", "/mu.png"}) {
        const auto drawn = graphics::Image::fromFile(folder + file);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->pixelWidth(), 792);
        for (size_t i = 0; i < stamps.size(); ++i) {
            SCOPED_TRACE(std::string(file) + " " + files[i].file);
            const Rect r = rectOf(stamps[i]);
            const auto box = inkBox(*drawn, Rect(r.minY() - 4, r.minX() - 4, r.height() + 8, r.width() + 8));
            ASSERT_TRUE(box);
            expectBoxNear(*box, Rect(r.minY(), r.minX(), 120, 60), 2);
            expectRedAboveBlue(*drawn, *box);
        }
    }
}

}  // namespace
}  // namespace apptest
