// Stamps and signatures end to end on a real page view in a window: a named stamp and two image
// stamps (a PNG with transparency and an opaque picture) placed with the finger and resized by a
// corner, a signature drawn on the pad and placed on two pages, undo and redo of each, and the
// export read back by qpdf, pdftocairo and mutool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/ZELStampEditor.h"
#include "editing/ZELUndoManager.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/signature/ZELSignatureController.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/JSON.h"
#include "platform/graphics/Context.h"
#include "tests/editing/EditorWindowSupport.h"
#include "tests/pageview/PageViewTestSupport.h"

using namespace editorwindowtest;
using namespace pageviewtest;
using graphics::Point;
using graphics::Rect;

namespace {

struct Desk : DeskBase {
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override { return pageViews; }
    ZELEditorPageView* currentEditorPageView() override { return pageViews.front(); }
    void setActiveAnnotationEditor(ZELAnnotationEditor*) override {}
    void documentDidRedrawAnnotationOfPage(int, const ZELPDFAnnotationPtr&, bool) override {}
    std::vector<ZELEditorPageView*> pageViews;
};

Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))).standardized();
}

std::shared_ptr<graphics::Image> picture(graphics::Size size, bool opaque) {
    auto context = graphics::Context::makeBitmap(size);
    context->setFillColor(graphics::Color::rgb(0.9f, 0.1f, 0.1f, 1));
    context->fillRect({0, 0, size.width, opaque ? size.height : size.height / 2});
    if (!opaque) {
        context->setFillColor(graphics::Color::rgb(0.1f, 0.1f, 0.9f, 0.5f));
        context->fillRect({0, size.height / 2, size.width, size.height / 2});
    }
    return context->makeImage();
}

// Three blank 612 x 792 pages, the second shown turned by 90 degrees.
const std::string& turnedFile() {
    static const std::string path = runMutoolScript(R"(
var doc = new PDFDocument();
for (var i = 0; i < 3; ++i) doc.insertPage(-1, doc.addPage([0, 0, 612, 792], i == 1 ? 90 : 0, doc.newDictionary(), ""));
doc.save(scriptArgs[0]);
)",
                                                    "turned.pdf");
    return path;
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

class StampWindow : public PageViewWindowTest {
protected:
    explicit StampWindow(const std::string& source = textFile()) : opened(source) {}
    void SetUp() override {
        PageViewWindowTest::SetUp();
        for (int i : {1, 2}) {
            pages[i - 1] = opened.document->loadPage(i);
            views[i - 1] = std::make_shared<ZELPDFPageView>(Rect{0, 0, 612, 792}, pages[i - 1], &controller);
            views[i - 1]->setPageDelegate(&viewer);
            hosts[i - 1] = std::make_unique<ZELPDFPageViewEditorHost>(views[i - 1]);
        }
        view = views[0];
        window->addSubview(view);
        view->loadPage(true);
        drainQueue();
        desk.root = window.get();
        desk.pageViews = {hosts[0].get()};
    }
    void TearDown() override {
        if (editor) editor->dismissEditor();
        PageViewWindowTest::TearDown();
    }
    Point onScreen(Point pagePoint) const {
        const Rect r = view->convertRectToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), window.get());
        return {r.midX(), r.midY()};
    }
    // Opens the stamp tool and taps the page point.
    ZELPDFAnnotationPtr place(const ZELPDFAnnotationPtr& stamp, Point pagePoint, std::shared_ptr<graphics::Image> image) {
        editor = std::dynamic_pointer_cast<ZELStampEditor>(ZELEditorFactory::editorForAnnot(stamp, view->bounds(), nullptr, true));
        EXPECT_TRUE(editor);
        editor->setStampImage(std::move(image));
        editor->presentEditorInDocument(&desk);
        controller.editor = editor.get();
        window->layoutIfNeeded();
        host->tap(onScreen(pagePoint));
        ui::HeadlessHost::advance(0.5);
        drainQueue();
        EXPECT_EQ(editor->editorState(), 1);
        return stamp;
    }
    void done() {
        editor->doDone();
        controller.editor = nullptr;
        editor.reset();
        drainQueue();
    }

    Opened opened;
    std::array<std::shared_ptr<ZELPDFPage>, 2> pages;
    std::array<std::shared_ptr<ZELPDFPageView>, 2> views;
    std::array<std::unique_ptr<ZELPDFPageViewEditorHost>, 2> hosts;
    Desk desk;
    std::shared_ptr<ZELStampEditor> editor;
};

class TurnedPageStamp : public StampWindow {
protected:
    TurnedPageStamp() : StampWindow(turnedFile()) {}
};

// Whether the picture's red half lies above its blue half inside `box` (pixels, y down), as
// the upright picture shows; the half-transparent blue over white reads as a pale blue.
void expectRedAboveBlue(const graphics::Image& image, graphics::Rect box) {
    const auto top = image.pixel(int(box.midX()), int(box.minY() + box.height() / 4));
    const auto bottom = image.pixel(int(box.midX()), int(box.maxY() - box.height() / 4));
    EXPECT_GT(top.red, 0.7f);
    EXPECT_LT(top.blue, 0.3f);
    EXPECT_GT(bottom.blue, 0.7f);
    EXPECT_LT(bottom.red, 0.6f);
}

}  // namespace

// On a page shown turned, an image stamp stands upright in the window and in the export:
// 120 x 60 as the picture, its top half on top.
TEST_F(TurnedPageStamp, AnImageStampStandsUprightOnScreenAndInTheExport) {
    ASSERT_EQ(pages[0]->pageRotate(), 90);  // the file's second page

    std::vector<ZELPDFAnnotationPtr> stamps;
    const struct {
        bool opaque;
        Point at;
    } cases[] = {{true, {300, 250}}, {false, {300, 550}}};
    for (const auto& c : cases) {
        auto stamp = place(ZELAnnotationBuilder::customStampAnnotationWithRect(Rect::zero(), nullptr), c.at,
                           twoColours({120, 60}, c.opaque));
        // Stored turned with the page: 60 wide and 120 high in page space.
        EXPECT_NEAR(rectOf(stamp).width(), 60, 0.5);
        EXPECT_NEAR(rectOf(stamp).height(), 120, 0.5);
        done();
        stamps.push_back(stamp);
    }
    ui::HeadlessHost::advance(0.5);
    drainQueue();

    // The window: the picture twice as wide as high on screen, red above blue.
    const auto shot = host->render();
    ASSERT_TRUE(shot);
    const float scale = float(shot->pixelWidth()) / window->bounds().width();
    for (const auto& stamp : stamps) {
        SCOPED_TRACE(stamps.front() == stamp ? "opaque" : "transparent");
        const Rect onWindow = view->convertRectToView(view->convertPageRectToScreenRect(rectOf(stamp)), window.get());
        const Rect area{onWindow.minX() * scale - 4, onWindow.minY() * scale - 4, onWindow.width() * scale + 8,
                        onWindow.height() * scale + 8};
        const auto box = inkBox(*shot, area);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->width() / box->height(), 2, 0.1);
        expectRedAboveBlue(*shot, *box);
    }

    // The export drawn by pdftocairo and mutool on the turned page (792 x 612 as shown).
    const std::string out = opened.folder + "/exported.pdf";
    ASSERT_TRUE(opened.document->saveAs(out, false));
    EXPECT_TRUE(testsupport::run("qpdf --check " + out + " > /dev/null"));
    checkSecondPageDrawings(out, opened.folder, [&](const graphics::Image& drawn) {
        ASSERT_EQ(drawn.pixelWidth(), 792);
        for (const auto& stamp : stamps) {
            SCOPED_TRACE(stamps.front() == stamp ? "opaque" : "transparent");
            // A page point (x, y) shows at (y, x) on a page turned by 90 degrees.
            const Rect r = rectOf(stamp);
            const auto box = inkBox(drawn, Rect(r.minY() - 4, r.minX() - 4, r.height() + 8, r.width() + 8));
            ASSERT_TRUE(box);
            expectBoxNear(*box, Rect(r.minY(), r.minX(), 120, 60), 2);
            expectRedAboveBlue(drawn, *box);
        }
    });
}

TEST_F(StampWindow, StampsAndSignaturesArePlacedResizedUndoneAndExportedWhereTheWindowShowedThem) {
    const auto page = pages[0];
    // "Approved" where the finger tapped.
    auto approved = place(ZELAnnotationBuilder::stampAnnotationWithRect(Rect::zero(), graphics::Color::rgb(1, 1, 0, 1),
                                                                          "Approved"),
                          {200, 650}, nullptr);
    EXPECT_NEAR(rectOf(approved).midX(), 200, 1.5);
    EXPECT_NEAR(rectOf(approved).midY(), 650, 1.5);
    done();

    // Two image stamps, each resized by its bottom-right corner with its proportions kept.
    struct Picture {
        bool opaque;
        Point at;
    } pictures[] = {{false, {200, 350}}, {true, {420, 350}}};
    std::vector<ZELPDFAnnotationPtr> images;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.opaque);
        auto stamp = place(ZELAnnotationBuilder::customStampAnnotationWithRect(Rect::zero(), nullptr), p.at,
                           picture({120, 60}, p.opaque));
        EXPECT_NEAR(rectOf(stamp).width(), 120, 0.5);
        auto* corner = editor->controlPoint(4);
        ASSERT_TRUE(corner && !corner->isHidden());
        const Point from = corner->superview()->convertPointToView(corner->center(), window.get());
        host->drag(from, {from.x + 40, from.y + 60}, 0.3, 12);
        drainQueue();
        const Rect resized = rectOf(stamp);
        EXPECT_GT(resized.width(), 140);
        EXPECT_NEAR(resized.width() / resized.height(), 2, 0.02);
        done();
        images.push_back(stamp);
    }
    ASSERT_EQ(page->annotations().size(), 3u);

    // The signature: drawn on the pad, stored, then placed on two pages from the stored copy.
    auto pad = std::make_shared<ZELSignatureController>(ZELSignatureModeMine);
    window->addSubview(std::static_pointer_cast<ui::View>(pad->view()->shared_from_this()));
    pad->onDragging(ui::GestureRecognizerState::Began, {100, 100}, {0, 0});
    pad->onDragging(ui::GestureRecognizerState::Changed, {300, 200}, {400, 0});
    pad->onDragging(ui::GestureRecognizerState::Ended, {500, 150}, {400, 0});
    pad->doSave();
    pad->view()->removeFromSuperview();
    ASSERT_TRUE(foundation::UserDefaults::standardUserDefaults().dataForKey(settings::kZELCurrentSignature));
    views[0]->mySignatureAtPoint({400, 600});
    views[1]->mySignatureAtPoint({300, 300});
    drainQueue();
    ASSERT_EQ(page->annotations().size(), 4u);
    ASSERT_EQ(pages[1]->annotations().size(), 1u);
    const auto signature = page->annotations().back();
    EXPECT_EQ(signature->subtype(), "Ink");
    EXPECT_NEAR(rectOf(signature).midX(), 400, 1);
    EXPECT_NEAR(rectOf(pages[1]->annotations().back()).midX(), 300, 1);

    // Undo the three stamps and redo them.
    for (int i = 0; i < 3; ++i) desk.undo.undo();
    drainQueue();
    EXPECT_EQ(page->annotations().size(), 1u);
    for (int i = 0; i < 3; ++i) desk.undo.redo();
    drainQueue();
    EXPECT_EQ(page->annotations().size(), 4u);

    // The window's picture of the stamps.
    ui::HeadlessHost::advance(0.5);
    drainQueue();
    const auto shot = host->render();
    ASSERT_TRUE(shot);
    const float scale = float(shot->pixelWidth()) / window->bounds().width();
    const Rect pageOnScreen = view->convertRectToView(view->imageView()->frame(), window.get());
    auto seenOnPage = [&](const ZELPDFAnnotationPtr& a) -> std::optional<Rect> {
        const Rect r = rectOf(a).inset(-4, -4);
        const Rect onView{r.minX(), 792 - r.maxY(), r.width(), r.height()};
        const auto box = inkBox(*shot, Rect((pageOnScreen.minX() + onView.minX()) * scale,
                                            (pageOnScreen.minY() + onView.minY()) * scale, onView.width() * scale,
                                            onView.height() * scale));
        if (!box) return std::nullopt;
        return Rect(box->minX() / scale - pageOnScreen.minX(), box->minY() / scale - pageOnScreen.minY(),
                    box->width() / scale, box->height() / scale);
    };

    // The export: clean, each stamp with its appearance and picture, the JPEG decodable.
    const std::string out = opened.folder + "/exported.pdf";
    ASSERT_TRUE(opened.document->saveAs(out, false));
    EXPECT_TRUE(testsupport::run("qpdf --check " + out + " > /dev/null"));
    const auto json = foundation::cast<foundation::Dictionary>(
        foundation::jsonObjectFromString(runCommand("qpdf --json " + out)));
    ASSERT_TRUE(json);
    const auto objects = json->objectForKeyAs<foundation::Array>("qpdf")->objectAtIndexAs<foundation::Dictionary>(1);
    int stamps = 0, withPicture = 0;
    std::string jpegObject;
    for (const auto& key : objects->allKeys()) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
        const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto subtype = value ? value->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
        if (!subtype || subtype->value() != "/Stamp") continue;
        ++stamps;
        if (!value->objectForKey("/Image")) continue;
        ++withPicture;
        EXPECT_TRUE(value->objectForKey("/AP"));
        const auto image = value->objectForKeyAs<foundation::String>("/Image");
        ASSERT_TRUE(image);
        const std::string ref = image->value();  // "N 0 R"
        const auto stream = objects->objectForKeyAs<foundation::Dictionary>("obj:" + ref);
        const auto dict = stream ? stream->objectForKeyAs<foundation::Dictionary>("stream") : nullptr;
        const auto d = dict ? dict->objectForKeyAs<foundation::Dictionary>("dict") : nullptr;
        const auto filter = d ? d->objectForKeyAs<foundation::String>("/Filter") : nullptr;
        if (filter && filter->value() == "/DCTDecode") jpegObject = ref.substr(0, ref.find(' '));
    }
    EXPECT_EQ(stamps, 3);
    EXPECT_EQ(withPicture, 2);
    ASSERT_FALSE(jpegObject.empty());
    const std::string decoded = runCommand("qpdf --show-object=" + jpegObject +
                                           " --filtered-stream-data --decode-level=all " + out + " 2>&1 | wc -c");
    EXPECT_EQ(std::stoul(decoded), 120u * 60 * 3);

    // pdftocairo and mutool draw the picture stamps and the signature where the window did.
    checkSecondPageDrawings(out, opened.folder, [&](const graphics::Image& drawn) {
        for (const auto& a : {approved, images[0], images[1], signature}) {
            SCOPED_TRACE(a->subtype());
            const auto seen = seenOnPage(a);
            ASSERT_TRUE(seen);
            const Rect r = rectOf(a).inset(-4, -4);
            const auto box = inkBox(drawn, Rect(r.minX(), 792 - r.maxY(), r.width(), r.height()));
            ASSERT_TRUE(box);
            expectBoxNear(*box, *seen, 2);
        }
        // The opaque picture's colour within 0.08 of what was placed.
        const Rect jpeg = rectOf(images[1]);
        const auto centre = drawn.pixel(int(jpeg.midX()), int(792 - jpeg.midY()));
        EXPECT_NEAR(centre.red, 0.9, 0.08);
        EXPECT_NEAR(centre.green, 0.1, 0.08);
        EXPECT_NEAR(centre.blue, 0.1, 0.08);
    });
}
