// The reader's stamp, signature, recent-tool and sound-note flows on an open library document.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELStampEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/media/AudioBackend.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "support/TestSupport.h"
#include "tools/adjust/ZELAdjustViewController.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"
#include "tools/toolbar/ZELRecentToolViewController.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentHostController.h"

namespace {

// Drives an open document in a headless reader window through placing stamps, photos, signatures,
// copied squares and sound notes, then checks the page's annotations and, in several tests, the
// PDF that saveAs writes. The fixture opens a three-page document for a test; the test then taps
// through the window or calls the reader's delegate methods directly. Much of the work finishes on
// the main run loop, so a spin usually stands between an action and its check. An annotation
// editor is finished with doDone before the export or the count that depends on it. Exports are
// examined with qpdf and sound with sox, so the tests need these command-line tools.
constexpr auto pages = testpdf::numberedPages;

// A PDF Rect is a pair of corners, and standardizing keeps width and height from being negative
// whichever corners were stored. The result is in page space, so compare it with page points and
// not with view or window positions.
graphics::Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))).standardized();
}

// One flat colour is enough here, since the caller checks only how the picture's size is changed.
std::shared_ptr<graphics::Image> picture(graphics::Size size) {
    auto context = graphics::Context::makeBitmap(size);
    context->setFillColor(graphics::Color::rgb(0.2f, 0.6f, 0.2f, 1));
    context->fillRect({0, 0, size.width, size.height});
    return context->makeImage();
}

// A picture whose top half is red and bottom half blue; the bottom half-transparent unless opaque.
std::shared_ptr<graphics::Image> redOverBlue(graphics::Size size, bool opaque) {
    auto context = graphics::Context::makeBitmap(size, 1, true);
    context->setFillColor(graphics::Color::rgb(0.9f, 0.1f, 0.1f, 1));
    // The y axis runs downwards in this bitmap, so the rectangle at y 0 is the top half.
    context->fillRect({0, 0, size.width, size.height / 2});
    context->setFillColor(graphics::Color::rgb(0.1f, 0.1f, 0.9f, opaque ? 1 : 0.5f));
    context->fillRect({0, size.height / 2, size.width, size.height / 2});
    return context->makeImage();
}

// A camera's JPEG of `upright` held a quarter turn to the left, with the EXIF orientation 6 that
// turns it back.
std::vector<uint8_t> turnedCameraJPEG(const graphics::Size upright) {
    // Width and height are swapped because the camera stores the picture lying on its side: an
    // upright 120 x 60 picture becomes a bitmap 60 wide and 120 high.
    auto context = graphics::Context::makeBitmap({upright.height, upright.width}, 1, true);
    context->setFillColor(graphics::Color::rgb(0.9f, 0.1f, 0.1f, 1));
    // Orientation 6 asks the viewer for a clockwise quarter turn, which carries the left edge to
    // the top. Red therefore fills the left half here, and blue the right half, to come out as red
    // over blue.
    context->fillRect({0, 0, upright.height / 2, upright.width});
    context->setFillColor(graphics::Color::rgb(0.1f, 0.1f, 0.9f, 1));
    context->fillRect({upright.height / 2, 0, upright.height / 2, upright.width});
    std::vector<uint8_t> jpeg = context->makeImage()->jpegData(0.95f);
    // The segment length of 34 counts its own two bytes but not the marker: 2 + 6 for the Exif tag
    // + 8 for the TIFF header + 2 for the entry count + 12 for the single entry + 4 for the
    // next-directory offset. MM makes the numbers big-endian, and offset 8 points just past the
    // header. Adding an entry means changing both the length and the count.
    const std::vector<uint8_t> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,  // APP1
                                       'M', 'M', 0, 42, 0, 0, 0, 8,                  // TIFF header
                                       0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,  // Orientation 6
                                       0, 0, 0, 0};
    // The first two bytes of a JPEG are its start marker, which has to stay in front, so the
    // segment goes in right after them.
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    return jpeg;
}

// Red in the top quarter and blue in the bottom quarter, as an upright red-over-blue picture.
void expectRedOverBlue(const graphics::Image& image) {
    // Sampling at a quarter and three quarters of the height stays clear of the edge where the
    // colours meet: a picture 60 pixels high is read at rows 15 and 45, with the edge at 30.
    const auto top = image.pixel(image.pixelWidth() / 2, image.pixelHeight() / 4);
    const auto bottom = image.pixel(image.pixelWidth() / 2, image.pixelHeight() * 3 / 4);
    EXPECT_GT(top.red, 0.7f);
    EXPECT_LT(top.blue, 0.3f);
    // The bound is lower than the 0.7 for red because the blue half may be half transparent: 0.9
    // blue at alpha 0.5 comes to 0.45 when colour is multiplied by alpha.
    EXPECT_GT(bottom.blue, 0.4f);
    EXPECT_LT(bottom.red, 0.3f);
}

// Gives a test its own temporary home, one imported document and a host controller presented over
// the root. The helpers go through host, so they can be used only after SetUp has made it and
// before TearDown drops it.
class ReaderFlows : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        // Keeps a value in the surrounding shell from influencing the run.
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
        auto& d = foundation::UserDefaults::standardUserDefaults();
        // The tips must be enabled for the hint about placing a stamp to appear; TearDown turns
        // them off again because the defaults object is shared by the whole process.
        d.setBool(false, settings::kZELDisablePopupTips);
        // With a signature left from an earlier test, the signature tool would not open the pad
        // that the signature test expects.
        d.removeObjectForKey(settings::kZELCurrentSignature);
        const std::string package = importPDF(pages(3), "Flows");
        host = std::make_shared<ZELDocumentHostController>(package, "Doc");
        root->presentViewController(host, false);
        // The document opens while the run loop turns, so the reader is not used until it has a
        // page. A failure here skips the test body but still runs TearDown, which is why that
        // checks host for null.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
        // Points the kept stamps at this test's own home, so that counting the files there starts
        // from zero.
        reader().setStampsDirectory(home + "/stamps");
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().setBool(true, settings::kZELDisablePopupTips);
        // The delegate is cleared before done() so that closing does not call back into it. The
        // host is then released while the window still exists, and the run loop settles before the
        // window goes.
        if (host) host->setDelegate(nullptr), host->done();
        host.reset();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }
    ZELDocumentController& reader() { return *host->reader(); }
    // Returns null when no popover is open, or when the popover holds something other than a
    // navigation controller with the stamp picker at its root. The pointer is borrowed from the
    // popover, so fetch it again after anything that may close it.
    ZELStampStyleController* picker() {
        auto* popover = reader().popoverController();
        auto* nav = popover ? dynamic_cast<ui::NavigationController*>(popover->contentViewController()) : nullptr;
        return nav ? dynamic_cast<ZELStampStyleController*>(nav->viewControllers().front().get()) : nullptr;
    }

    // The sound tool tapped onto the middle of the current page and `file` picked in place of the
    // music library; returns once its conversion has ended.
    void addSoundNote(const std::string& file) {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, which stops them too.
        ZELPDFPageView* view = reader().currentPageView();
        ASSERT_TRUE(view);
        // The tool has to be active before the tap: the tap is what opens the recording options
        // for the new note.
        reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSound);
        ASSERT_TRUE(reader().activeAnnotationEditor());
        const graphics::Rect onWindow = view->convertRectToView(view->bounds(), window.get());
        input->tap({onWindow.midX(), onWindow.midY()});
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().popoverController() != nullptr; }, 5));
        auto* options = dynamic_cast<ZELRecordingOptionController*>(reader().popoverController()->contentViewController());
        ASSERT_TRUE(options);
        // The editor's own annotation and page are handed on, as the picked sound has to end up in
        // the note that this tap began. The 0 stands where the recording tests pass the view's
        // page number.
        auto* editor = reader().activeAnnotationEditor();
        reader().ZELRecordingOptionControllerDidShowMusicLibrary(editor->annotation(), editor->page(), 0);
        ASSERT_TRUE(reader().soundPicker());
        // A sound is passed by its path, so the image field stays null.
        reader().imagePickerController(*reader().soundPicker(), {ui::ImagePickerMediaTypeAudio, nullptr, file});
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !reader().isConvertingSound(); }, 30));
        // A condition that is never true makes this a plain pause: the loop runs for the full 0.2
        // seconds and handles what the end of the conversion has queued. The same idiom is used
        // throughout these tests.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    }

    std::shared_ptr<ZELDocumentHostController> host;
};

}  // namespace

TEST_F(ReaderFlows, PickedStampsOpenTheStampEditorAndTheNamedHintShowsOncePerRun) {
    // Two rounds are needed to show that the hint is not repeated. The toast log is read after
    // both, and the count must be exactly 1, so a hint that never appeared fails as well.
    for (int round = 0; round < 2; ++round) {
        reader().toolBarDidShowStampOption(nullptr, {100, 100, 3, 3});
        ASSERT_TRUE(picker());
        // The rectangle given when the picker opens has to come back unchanged, since it is the
        // position the popup belongs to.
        EXPECT_EQ(picker()->popupPosition(), (graphics::Rect{100, 100, 3, 3}));
        picker()->didTapItem(17);  // the dynamic Revised stamp
        // Choosing a stamp closes the picker by itself and leaves a stamp editor active in its
        // place.
        EXPECT_FALSE(reader().popoverController());
        auto* editor = dynamic_cast<ZELStampEditor*>(reader().activeAnnotationEditor());
        ASSERT_TRUE(editor);
        EXPECT_EQ(*foundation::textOf(editor->annotation()->objectForKey("Name")), "#DRevised");
    }
    const auto& toasts = reader().toastLog();
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "Tap where you want to place the stamp"), 1);
}

TEST_F(ReaderFlows, APickedImageIsFittedSizedKeptAndPlaced) {
    // The width follows from two steps: a picked image is first limited to a width of 1024, then
    // kept whole, halved or quartered. So 3000 x 2000 gives 1024, 512 and 256, while 600 x 400 is
    // under the limit and gives 600, 300 and 150.
    struct Case {
        graphics::Size size;
        int sheetIndex;  // 0 small, 1 medium, 2 large
        float width;
    } cases[] = {{{3000, 2000}, 2, 1024}, {{3000, 2000}, 1, 512}, {{3000, 2000}, 0, 256},
                 {{600, 400}, 2, 600},    {{600, 400}, 1, 300},   {{600, 400}, 0, 150}};
    int saved = 0;
    for (const Case& c : cases) {
        // The sum names each case uniquely: 3002, 3001 and 3000 for the wide picture, 602, 601 and
        // 600 for the small one.
        SCOPED_TRACE(c.size.width + c.sheetIndex);
        // Only the large cases ask for the image to be kept, so the expected number of stored
        // files runs 1, 1, 1, 2, 2, 2 over the six cases. This shows both that keeping stores one
        // file and that not keeping stores none.
        const bool keep = c.sheetIndex == 2;
        reader().createCustomStampAnnotationWithImageByTakePhoto(false, {50, 50, 3, 3}, keep);
        auto* imagePicker = reader().imagePicker();
        ASSERT_TRUE(imagePicker);
        reader().imagePickerController(*imagePicker, {ui::ImagePickerMediaTypeImage, picture(c.size), ""});
        // The limit of 1024 already applies before a size is chosen on the sheet.
        EXPECT_EQ(reader().selectedStampImage()->size().width, std::min(c.size.width, 1024.0f));
        ui::ActionSheet* sheet = reader().sizeSheet();
        ASSERT_TRUE(sheet);
        // The size choices are counted from the first ordinary button, so the index does not
        // depend on whether the sheet has other buttons ahead of them.
        sheet->selectButtonAtIndex(sheet->firstOtherButtonIndex() + c.sheetIndex);
        auto* editor = dynamic_cast<ZELStampEditor*>(reader().activeAnnotationEditor());
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->stampImage());
        EXPECT_NEAR(editor->stampImage()->size().width, c.width, 1);
        EXPECT_FALSE(reader().imagePicker());
        if (keep) ++saved;
        // Stamp files are still being written when the editor appears. Counting the directory
        // before the pending writes reach zero could miss the file of this case.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([] { return ZELDocumentController::pendingStampWrites() == 0; }, 30));
        EXPECT_EQ(ZELStampStyleController::customStampFiles(reader().stampsDirectory()).size(), size_t(saved));
    }
}

// Photos from the chooser, each placed by a tap on the page: a camera's turned JPEG stands upright;
// an opaque photo scaled to a fractional size (a quarter of 1024 x 682.67) is still stored as JPEG;
// one with transparency is stored with its samples deflated. Each stamp adds little to the
// exported file.
TEST_F(ReaderFlows, PickedPhotosArePlacedUprightAndStoredCompactly) {
    const std::string photos = testsupport::makeTempDirectory("photos");
    ASSERT_TRUE(foundation::writeFileAtomically(photos + "/turned.jpg", turnedCameraJPEG({120, 60})));
    ASSERT_TRUE(redOverBlue({1500, 1000}, true)->writeJPEG(photos + "/wide.jpg", 0.95f));
    // This one is a PNG because JPEG cannot carry the transparency that the case is about.
    ASSERT_TRUE(redOverBlue({1500, 1000}, false)->writePNG(photos + "/alpha.png"));
    // The photo directory is set on the class, not on one picker, so it outlives this reader and
    // is cleared at the end of the test.
    ui::ImagePickerController::setPhotoLibraryDirectory(photos);
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    // Converts a page point to a window point by sending a rectangle of no size through the view's
    // conversions; its middle is then the point itself.
    const auto onWindow = [&](graphics::Point pagePoint) {
        const graphics::Rect r =
            view->convertRectToView(view->convertPageRectToScreenRect({pagePoint.x, pagePoint.y, 0, 0}), window.get());
        return graphics::Point{r.midX(), r.midY()};
    };
    const std::string out = testsupport::makeTempDirectory("export") + "/photos.pdf";
    // The size before any stamp is the baseline. Each case then compares with the export before
    // it, so the bound applies to one stamp and not to the running total.
    ASSERT_TRUE(reader().document()->saveAs(out, false));
    auto exportedSize = std::filesystem::file_size(out);

    // The tap points lie at least 200 points apart in height, more than the tallest stamp's 171,
    // so a tap meets bare page and not a stamp placed earlier. The turned photo is 60 x 120 in its
    // file and must count as 120 x 60.
    const struct {
        const char* file;
        int sheetIndex;  // 0 small, 1 medium, 2 large
        graphics::Size size;
        graphics::Point at;
        bool jpeg;
    } cases[] = {{"turned.jpg", 2, {120, 60}, {150, 650}, true},
                 {"wide.jpg", 0, {256, 170.67f}, {300, 450}, true},
                 {"alpha.png", 0, {256, 170.67f}, {300, 200}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        reader().createCustomStampAnnotationWithImageByTakePhoto(false, {50, 50, 3, 3}, false);
        ASSERT_TRUE(reader().imagePicker());
        reader().imagePicker()->pick(photos + "/" + c.file);
        // Here the picker gets a file path and the sheet is awaited, whereas the test above hands
        // over a finished image and reads the sheet at once.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().sizeSheet() != nullptr; }, 10));
        ui::ActionSheet* sheet = reader().sizeSheet();
        sheet->selectButtonAtIndex(sheet->firstOtherButtonIndex() + c.sheetIndex);
        auto* editor = dynamic_cast<ZELStampEditor*>(reader().activeAnnotationEditor());
        ASSERT_TRUE(editor && editor->stampImage());
        EXPECT_NEAR(editor->stampImage()->size().width, c.size.width, 1);
        EXPECT_NEAR(editor->stampImage()->size().height, c.size.height, 1);
        // The size check alone could pass for a picture turned upside down; the colours show which
        // way up it stands.
        expectRedOverBlue(*editor->stampImage());
        // A tap may come before the page is ready to take it, so it is repeated for as long as the
        // state is 0. Twenty tries of up to half a second give it about ten seconds.
        for (int attempt = 0; attempt < 20 && editor->editorState() == 0; ++attempt) {
            input->tap(onWindow(c.at));
            testsupport::spinMainRunLoopUntil([&] { return editor->editorState() != 0; }, 0.5);
        }
        ASSERT_EQ(editor->editorState(), 1);
        const auto stamp = editor->annotation();
        EXPECT_NEAR(rectOf(stamp).width(), c.size.width, 1);
        EXPECT_NEAR(rectOf(stamp).height(), c.size.height, 1);
        const auto image = foundation::cast<foundation::Dictionary>(stamp->objectForKey("Image"));
        ASSERT_TRUE(image);
        const std::string* filter = foundation::textOf(image->objectForKey("Filter"));
        // DCTDecode is PDF's name for JPEG data. An absent or non-text Filter counts as not JPEG,
        // so for the transparent picture this line proves only that JPEG was not used; the size
        // bound below covers the compression.
        EXPECT_EQ(filter && *filter == "DCTDecode", c.jpeg);
        editor->doDone();
        ASSERT_TRUE(reader().document()->saveAs(out, false));
        const auto size = std::filesystem::file_size(out);
        // The sizes are unsigned, so an export that shrank would wrap round to a huge number and
        // fail too. For scale, 256 x 171 pixels at three bytes each would take about 131,000 bytes
        // uncompressed, far above the bound.
        EXPECT_LT(size - exportedSize, 40000u);
        exportedSize = size;
    }
    ui::ImagePickerController::setPhotoLibraryDirectory({});
    EXPECT_TRUE(testsupport::run("qpdf --check " + out + " > /dev/null"));
}

TEST_F(ReaderFlows, RecentToolsPasteAtThePressAndPlaceSignaturesThroughThePad) {
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    const auto page = view->page();
    // A square on the page, copied as the edit menu copies it.
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({100, 100, 60, 40}), "Rect");
    page->addAnnotation(square);
    // Puts the square on the pasteboard directly, under the type used for annotations, so this
    // test does not depend on the edit menu.
    ui::Pasteboard::generalPasteboard().setData(square->cloneAnnotData()->bytes(), kZELAnnotationPasteboardType);

    // This position is in the view's coordinates; it is converted to a page point below before
    // being compared with any annotation's Rect.
    const graphics::Point press{300, 300};
    reader().showRecentToolAtPosition(*view, {press.x, press.y, 3, 3});
    auto* recent = dynamic_cast<ZELRecentToolViewController*>(reader().popoverController()->contentViewController());
    ASSERT_TRUE(recent);
    const size_t before = page->annotations().size();
    reader().recentToolViewControllerDidCallAction(*recent, ZELAnnotationToolTagPaste, press);
    EXPECT_FALSE(reader().popoverController());
    ASSERT_EQ(page->annotations().size(), before + 1);
    const auto pasted = page->annotations().back();
    // The copy must be an object of its own. With the source's identity the two would be one
    // object in the document, and changing either would change both.
    EXPECT_NE(pasted->objectID(), square->objectID());
    const graphics::Point at = view->convertToPagePoint(press);
    EXPECT_NEAR(rectOf(pasted).midX(), at.x, 1);

    // No stored signature: the pad opens for the press; its ink is placed there, with undo.
    reader().showRecentToolAtPosition(*view, {press.x, press.y, 3, 3});
    // Fetched again because the earlier popover was closed by the paste, and the pointer from it
    // must not be used any more.
    recent = dynamic_cast<ZELRecentToolViewController*>(reader().popoverController()->contentViewController());
    reader().recentToolViewControllerDidCallAction(*recent, ZELAnnotationToolTagSignature, press);
    auto* pad = dynamic_cast<ZELSignatureController*>(reader().presentedViewController());
    ASSERT_TRUE(pad);
    // Drawn in blue, 5 wide, through the pad's colour and width popovers.
    pad->openColorPicker();
    // Colour and width each open their own popover on the pad, not on the reader, so the content
    // is looked up anew after each call.
    auto* colours = dynamic_cast<ZELColorPickerViewController*>(pad->popoverController()->contentViewController());
    ASSERT_TRUE(colours);
    pad->colorPickerDidChangeColor(*colours, graphics::Color::rgb(0, 0, 1, 1));
    pad->changeLineWidth();
    auto* widths = dynamic_cast<ZELAdjustViewController*>(pad->popoverController()->contentViewController());
    ASSERT_TRUE(widths);
    pad->adjustViewControllerDidChangeValue(*widths, 5);
    pad->onDragging(ui::GestureRecognizerState::Began, {10, 10}, {0, 0});
    pad->onDragging(ui::GestureRecognizerState::Ended, {200, 60}, {300, 0});
    // Saving does three things that the following lines rely on: it closes the pad, places the ink
    // at the press, and stores the signature for later use.
    pad->doSave();
    EXPECT_FALSE(reader().presentedViewController());
    const auto signature = page->annotations().back();
    EXPECT_EQ(signature->subtype(), "Ink");
    EXPECT_NEAR(rectOf(signature).midX(), at.x, 1);
    const graphics::Color blue = graphics::Color::rgb(0, 0, 1, 1);
    EXPECT_EQ(signature->borderColor(), blue);
    EXPECT_EQ(signature->borderWidth(), 5);
    // The stored signature placed again from the page keeps them too.
    view->mySignatureAtPoint({200, 200});
    EXPECT_EQ(page->annotations().back()->borderColor(), blue);
    EXPECT_EQ(page->annotations().back()->borderWidth(), 5);
    // The first undo takes back the signature placed from the page. A further step must remain for
    // the ink placed from the pad, and after it that ink is no longer the last annotation.
    reader().undoManager().undo();
    EXPECT_TRUE(reader().undoManager().canUndo());
    reader().undoManager().undo();
    EXPECT_NE(page->annotations().back(), signature);
}

// Through the window: a square copied from its edit menu on page 1, then a long press on page 3
// and Paste in the recent-tools popover. The copy lands at the press on page 3, its own object
// without the source's page, and is exported on page 3 beside the source on page 1.
TEST_F(ReaderFlows, ASquareCopiedOnPageOneIsPastedAtALongPressOnPageThreeAndExportedThere) {
    ZELPDFPageView* first = reader().currentPageView();
    ASSERT_TRUE(first);
    const auto page1 = first->page();
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    // Corner 100, 500 and size 120 x 80 put the centre at 160, 540, which is where the tap below
    // goes and what the export is checked against.
    square->setObject(ZELPDFArrayFromRect({100, 500, 120, 80}), "Rect");
    square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
    page1->addAnnotation(square);
    // The square was added to the page object directly, so the view is asked to draw it.
    first->redrawAnnotation(square);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    // Takes the view as a parameter because the test works on two pages, each with its own view
    // and conversion.
    const auto onWindow = [&](ZELPDFPageView& view, graphics::Point pagePoint) {
        const graphics::Rect r =
            view.convertRectToView(view.convertPageRectToScreenRect({pagePoint.x, pagePoint.y, 0, 0}), window.get());
        return graphics::Point{r.midX(), r.midY()};
    };

    // Tap the square: its editor opens with the edit menu; Copy. Until the page's annotations
    // have loaded in the background a tap is a bare tap, so tap again until the editor opens.
    for (int attempt = 0; attempt < 20 && !reader().activeAnnotationEditor(); ++attempt) {
        input->tap(onWindow(*first, {160, 540}));
        testsupport::spinMainRunLoopUntil([&] { return reader().activeAnnotationEditor() != nullptr; }, 0.5);
    }
    ASSERT_TRUE(reader().activeAnnotationEditor());
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return menu.isMenuVisible(); }, 5));
    bool copied = false;
    // The items and the frames are parallel lists, so one index serves both. The loop ends at the
    // first match, since tapping the item may dismiss the menu and leave its frames out of date.
    const auto items = menu.itemsToShow();
    for (size_t i = 0; i < items.size() && !copied; ++i)
        if (items[i].action == "copyAnnotation:") {
            const graphics::Rect frame = menu.itemFrames()[i];
            input->tap({frame.midX(), frame.midY()});
            copied = true;
        }
    ASSERT_TRUE(copied);
    ASSERT_TRUE(ui::Pasteboard::generalPasteboard().dataForPasteboardType(kZELAnnotationPasteboardType));
    // Finishes the square's editor before leaving the page, so that the long press on page 3 does
    // not meet an editor that is still active.
    reader().activeAnnotationEditor()->doDone();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);

    // Page 3, shown with its annotations; a long press on white space there.
    reader().gotoPage(2, false);
    // Page numbers count from zero, so 2 is the third page. The view is looked up on every turn of
    // the loop because it may not exist yet, and the wait also covers loading and background
    // drawing.
    ZELPDFPageView* third = nullptr;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] {
            third = reader().pageViewForPageNumber(2);
            return third && third->pageIsLoaded() && !third->isRenderingInBackground();
        },
        30));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    const auto page3 = third->page();
    // Counted only once the page has loaded, so that annotations arriving with the load are not
    // mistaken for the pasted one.
    const size_t before = page3->annotations().size();
    // Unlike the press in the test above, this is a page point, so the pasted Rect can be compared
    // with it directly.
    const graphics::Point pressAt{400, 250};
    for (int attempt = 0; attempt < 20 && !reader().popoverController(); ++attempt) {
        input->longPress(onWindow(*third, pressAt));
        testsupport::spinMainRunLoopUntil([&] { return reader().popoverController() != nullptr; }, 0.5);
    }
    ASSERT_TRUE(reader().popoverController());
    auto* recent = dynamic_cast<ZELRecentToolViewController*>(reader().popoverController()->contentViewController());
    ASSERT_TRUE(recent);
    // The button is found by its tag and then tapped at its centre, so the test does not depend on
    // the order of the tools or on the popover's layout.
    ui::View* paste = nullptr;
    for (const auto& button : recent->view()->subviews())
        if (button->tag() == ZELAnnotationToolTagPaste) paste = button.get();
    ASSERT_TRUE(paste);
    const graphics::Rect pasteFrame = paste->convertRectToView(paste->bounds(), window.get());
    input->tap({pasteFrame.midX(), pasteFrame.midY()});
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);

    EXPECT_FALSE(reader().popoverController());
    ASSERT_EQ(page3->annotations().size(), before + 1);
    const auto pasted = page3->annotations().back();
    EXPECT_EQ(pasted->subtype(), "Square");
    EXPECT_NE(pasted->objectID(), square->objectID());
    EXPECT_NEAR(rectOf(pasted).midX(), pressAt.x, 2);
    EXPECT_NEAR(rectOf(pasted).midY(), pressAt.y, 2);
    // Pasting moves the copy but must not scale it: the size stays exactly 120 x 80.
    EXPECT_EQ(rectOf(pasted).size, rectOf(square).size);
    // The page link P is optional in an annotation. If the copy has one, it must differ from the
    // source's, which would tie the copy to page 1.
    if (const auto link = pasted->objectForKey("P")) { EXPECT_NE(link, square->objectForKey("P")); }
    EXPECT_EQ(rectOf(square), (graphics::Rect{100, 500, 120, 80}));

    // The export: the source on page 1, the copy on page 3 at the press.
    const std::string out = testsupport::makeTempDirectory("export") + "/pasted.pdf";
    ASSERT_TRUE(reader().document()->saveAs(out, false));
    EXPECT_TRUE(testsupport::run("qpdf --check " + out + " > /dev/null"));
    std::string json;
    if (FILE* pipe = popen(("qpdf --json " + out).c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) json.append(buffer, n);
        pclose(pipe);
    }
    const auto root = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(json));
    ASSERT_TRUE(root);
    // In qpdf's JSON the "qpdf" entry is a list whose first element describes the file and whose
    // second maps object names to objects, hence index 1.
    const auto objects = root->objectForKeyAs<foundation::Array>("qpdf")->objectAtIndexAs<foundation::Dictionary>(1);
    const auto pageList = root->objectForKeyAs<foundation::Array>("pages");
    ASSERT_TRUE(objects && pageList && pageList->count() == 3);
    // Turns a reference such as "5 0 R" into the key "obj:5 0 R" and returns that object's
    // dictionary. An unknown reference gives null, as does a stream object, which has a "stream"
    // entry in place of "value".
    const auto valueOf = [&](const std::string& ref) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>("obj:" + ref);
        return entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
    };
    // The squares of a page, by their rectangles' centres.
    const auto squaresOn = [&](size_t index) {
        std::vector<graphics::Point> found;
        const auto pageObject = pageList->objectAtIndexAs<foundation::Dictionary>(index);
        const auto pageValue = valueOf(pageObject->objectForKeyAs<foundation::String>("object")->value());
        // A page may hold its annotation list inline or as a reference to it. In the second case
        // the referenced value is an array, so it is read here and not through valueOf, which
        // returns only dictionaries.
        auto annots = pageValue ? pageValue->objectForKeyAs<foundation::Array>("/Annots") : nullptr;
        if (const auto ref = pageValue ? pageValue->objectForKeyAs<foundation::String>("/Annots") : nullptr) {
            const auto entry = objects->objectForKeyAs<foundation::Dictionary>("obj:" + ref->value());
            annots = entry ? entry->objectForKeyAs<foundation::Array>("value") : nullptr;
        }
        for (size_t i = 0; annots && i < annots->count(); ++i) {
            const auto ref = annots->objectAtIndexAs<foundation::String>(i);
            const auto annot = ref ? valueOf(ref->value()) : nullptr;
            const auto subtype = annot ? annot->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
            if (!subtype || subtype->value() != "/Square") continue;
            const auto rect = annot->objectForKeyAs<foundation::Array>("/Rect");
            std::vector<double> v;
            for (size_t k = 0; rect && k < rect->count(); ++k)
                v.push_back(foundation::cast<foundation::Number>(rect->objectAtIndex(k))->doubleValue());
            // The centre is the mean of opposite corners and so does not depend on their order:
            // 100, 500, 220, 580 gives 160, 540. A Rect without four numbers is passed over, and
            // the count checks below would then fail.
            if (v.size() == 4) found.push_back({float((v[0] + v[2]) / 2), float((v[1] + v[3]) / 2)});
        }
        return found;
    };
    const auto onFirst = squaresOn(0), onThird = squaresOn(2);
    // Exactly one square per page also rules out a copy exported twice, or one listed on the
    // source's page as well.
    ASSERT_EQ(onFirst.size(), 1u);
    EXPECT_NEAR(onFirst[0].x, 160, 1);
    ASSERT_EQ(onThird.size(), 1u);
    EXPECT_NEAR(onThird[0].x, pressAt.x, 2);
    EXPECT_NEAR(onThird[0].y, pressAt.y, 2);
    EXPECT_TRUE(squaresOn(1).empty());
}

TEST_F(ReaderFlows, ASoundFileBecomesTheNotesSamplesUnderAFreshNameAndBadFilesLeaveNoNote) {
    const std::string music = testsupport::makeTempDirectory("music");
    // The good file's name begins with dots, which must not carry over into the name of the stored
    // sound. The bad file has a sound's extension but holds plain words.
    const std::string good = music + "/..song.wav", bad = music + "/noise.mp3";
    ASSERT_TRUE(testsupport::run("sox -n -r 44100 -c 2 -b 16 '" + good + "' synth 1 sine 440 2>/dev/null"));
    const std::string words = "not a sound";
    ASSERT_TRUE(foundation::writeFileAtomically(bad, std::vector<uint8_t>(words.begin(), words.end())));
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    const auto page = view->page();
    // The order matters: the resource directory keeps the good file's sound, so the second round
    // expects to find still one sound there, not none.
    for (const std::string& file : {good, bad}) {
        SCOPED_TRACE(file);
        const size_t before = page->annotations().size();
        ASSERT_NO_FATAL_FAILURE(addSoundNote(file));
        const std::string resources = reader().document()->resourcePath();
        std::vector<std::string> au;
        const auto names = foundation::contentsOfDirectoryAtPath(resources);
        ASSERT_TRUE(names);
        for (const auto& name : *names)
            if (name.size() > 3 && name.substr(name.size() - 3) == ".au") au.push_back(name);
        if (file == good) {
            ASSERT_EQ(au.size(), 1u);
            EXPECT_EQ(au[0].size(), 36u + 3);  // a UUID and ".au"
            // One second at 11025 samples, one byte each and one channel, is 11025 bytes. The
            // tolerance of 2 leaves no room for a file header, so the file holds bare samples even
            // though it ends in .au.
            EXPECT_NEAR(double(*foundation::fileSizeAtPath(resources + "/" + au[0])), 11025, 2);
            ASSERT_EQ(page->annotations().size(), before + 1);
            auto sound = page->annotations().back();
            EXPECT_EQ(sound->subtype(), "Sound");
            EXPECT_TRUE(sound->objectForKey("Sound"));
        } else {
            // A file that cannot be converted must leave nothing behind, neither a stored sound
            // nor a note, and the user must be told.
            EXPECT_EQ(au.size(), 1u);
            EXPECT_EQ(page->annotations().size(), before);
            EXPECT_FALSE(ui::AlertView::visibleAlerts().empty());
        }
    }
}

namespace {

// What `sox ... -n stat` says for the line beginning with `what` ("RMS     amplitude").
double soxStat(const std::string& input, const std::string& what) {
    // The stat effect writes its figures to the error stream, so that is merged into the captured
    // output. The input text may carry format options and quotes, as it is pasted into the command
    // unchanged.
    const std::string out = testsupport::commandOutput("sox " + input + " -n stat 2>&1");
    const auto at = out.find(what);
    // Reads the number after the first colon that follows the label. A missing line gives -1,
    // which no amplitude or length can equal, so the comparison fails.
    return at == std::string::npos ? -1 : std::atof(out.c_str() + out.find(':', at) + 1);
}

}  // namespace

// Float sound files (any rate and channel count) and a 24-bit one become notes as loud as the
// file: the exported PDF's sound stream, decoded by sox, has the file's RMS amplitude.
TEST_F(ReaderFlows, SoundFilesOfEverySampleFormatBecomeNotesAsLoudAsTheFile) {
    struct Case {
        const char* name;
        const char* format;  // sox output options
        int seconds;         // each its own length, which tells the notes apart in the export
    };
    // The lengths of 1, 2 and 3 seconds become streams of 11025, 22050 and 33075 bytes. Two cases
    // with the same length could not be told apart, because the export also holds the notes of the
    // cases before.
    const Case cases[] = {{"float-stereo-44k.wav", "-r 44100 -c 2 -e floating-point -b 32", 1},
                          {"float-6ch-96k.wav", "-r 96000 -c 6 -e floating-point -b 32", 2},
                          {"int24-mono-22k.wav", "-r 22050 -c 1 -e signed-integer -b 24", 3}};
    const std::string music = testsupport::makeTempDirectory("music");
    const auto page = reader().currentPageView()->page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = music + "/" + c.name;
        // A sine with peak 0.5 has an RMS of 0.5 divided by the square root of 2, about 0.354.
        // Every channel carries the same tone, so mixing to one channel by adding instead of
        // averaging would show up as a louder note.
        ASSERT_TRUE(testsupport::run(std::string("sox -n ") + c.format + " '" + file + "' synth " + std::to_string(c.seconds) + " sine 440 vol 0.5 2>/dev/null"));
        const size_t before = page->annotations().size();
        ASSERT_NO_FATAL_FAILURE(addSoundNote(file));
        ASSERT_EQ(page->annotations().size(), before + 1);
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

        const std::string dir = testsupport::makeTempDirectory("soundexport");
        ASSERT_TRUE(reader().document()->saveAs(dir + "/out.pdf", false));
        // The sound stream of the note just made: the one of its length (11025 samples a second).
        const std::string object = testsupport::commandOutput(
            "qpdf --json=2 " + dir + "/out.pdf | python3 -c \"import json,sys; o=json.load(sys.stdin)['qpdf'][1]; "
            "print([k[4:].split()[0] for k,v in o.items() if isinstance(v,dict) and 'stream' in v and "
            "v['stream']['dict'].get('/Type')=='/Sound' and abs(v['stream']['dict'].get('/Length',0)-" +
            std::to_string(11025 * c.seconds) + ")<3][0])\"");
        // With no stream of the right length the script fails at its index and prints nothing,
        // which stops the test here before an empty object number reaches qpdf.
        ASSERT_FALSE(object.empty());
        const std::string extract = "qpdf --show-object=" + object.substr(0, object.find('\n')) +
                                    " --filtered-stream-data " + dir + "/out.pdf > " + dir + "/note.raw";
        ASSERT_EQ(std::system(extract.c_str()), 0);
        const double source = soxStat("'" + file + "'", "RMS     amplitude");
        // The extracted stream has no header, so its format is spelled out: 11025 samples a
        // second, signed, 8 bits, one channel. If the samples were of another kind, the amplitude
        // would not match.
        const double note = soxStat("-t raw -r 11025 -e signed-integer -b 8 -c 1 " + dir + "/note.raw", "RMS     amplitude");
        EXPECT_NEAR(source, 0.354, 0.01);
        // The bound is relative, 3 percent or about 0.011 here, which allows for rounding to 8
        // bits but not for clipping or a halved level.
        EXPECT_NEAR(note, source, 0.03 * source);
        EXPECT_NEAR(soxStat("-t raw -r 11025 -e signed-integer -b 8 -c 1 " + dir + "/note.raw", "Length (seconds)"),
                    c.seconds, 0.01);
    }
}

TEST_F(ReaderFlows, TheRecordingBarAsksAndRecordingSoundIsSetExactlyWhileItRuns) {
    // Supplies the captured sound and has to live until the end of the test, since four recordings
    // are made from it.
    readertest::FileCaptureDevice device;
    ASSERT_TRUE(device.written);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Reads the stored flag again at each call, so the checks see its present value and not a copy
    // from the start.
    auto recording = [&] { return defaults.boolForKey(settings::kRecording_Sound); };
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    const auto page = view->page();
    auto startRecording = [&] {
        reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSound);
        const graphics::Rect onWindow = view->convertRectToView(view->bounds(), window.get());
        input->tap({onWindow.midX(), onWindow.midY() - 100});
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().popoverController() != nullptr; }, 5));
        auto* editor = reader().activeAnnotationEditor();
        ASSERT_TRUE(editor);
        reader().ZELRecordingOptionControllerDidStartRecord(editor->annotation(), editor->page(), view->pageNumber());
        ASSERT_TRUE(reader().recorderController());
        EXPECT_TRUE(recording());
        // Lets the recording run for a moment, so that there is sound to keep when it is stopped.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    };
    // Answers the sheet by position: 0 accepts, 1 continues and 2 deletes.
    auto answer = [&](int index) {
        ui::ActionSheet* sheet = reader().saveRecordSheet();
        ASSERT_TRUE(sheet);
        sheet->selectButtonAtIndex(sheet->firstOtherButtonIndex() + index);
    };
    const size_t before = page->annotations().size();

    // Stop pressed: "Continue" changes nothing; the note tapped: "Accept" keeps the recording.
    startRecording();
    reader().recordingAudioDidEditingFinish(*reader().recorderController());
    answer(1);
    EXPECT_TRUE(reader().recorderController());
    EXPECT_TRUE(recording());
    // The second way to the same sheet. Since "Continue" left the recording running, it can still
    // be accepted from here.
    reader().askForSaveSoundAtPosition(*view, {100, 100, 20, 20});
    answer(0);
    EXPECT_FALSE(reader().recorderController());
    EXPECT_FALSE(recording());
    // The kept note joins the page when its editor finishes.
    if (auto* editor = reader().activeAnnotationEditor()) editor->doDone();
    ASSERT_EQ(page->annotations().size(), before + 1);
    EXPECT_TRUE(page->annotations().back()->objectForKey("Sound"));

    // "Delete" drops the note; undoing a note during its recording drops the bar unsaved;
    // returning to the library saves it.
    startRecording();
    reader().recordingAudioDidEditingFinish(*reader().recorderController());
    answer(2);
    EXPECT_FALSE(recording());
    if (auto* editor = reader().activeAnnotationEditor()) editor->doDone();
    // The deleted note must not be counted even after its editor has finished, so the total stays
    // at the one accepted note.
    EXPECT_EQ(page->annotations().size(), before + 1);
    startRecording();
    // Removes the bar without asking and without saving; the editor is then cancelled, so this
    // recording adds nothing to the total.
    reader().removeRecordingControllerIfNeed();
    EXPECT_FALSE(reader().recorderController());
    EXPECT_FALSE(recording());
    if (auto* editor = reader().activeAnnotationEditor()) editor->doCancel();
    startRecording();
    // Saves without showing the sheet. Of the four recordings only the accepted one and this one
    // are kept, which makes before + 2.
    reader().saveSoundAnnotationIfNeed();
    EXPECT_FALSE(recording());
    if (auto* editor = reader().activeAnnotationEditor()) editor->doDone();
    EXPECT_EQ(page->annotations().size(), before + 2);
}

TEST_F(ReaderFlows, ANoteWhoseRecordingNeverStartsIsNeitherKeptNorExported) {
    // No capture device: the recording cannot start.
    media::AudioBackend::setCurrent(std::make_shared<media::FileAudioBackend>(media::FileAudioBackend::Options{}));
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    const auto page = view->page();
    const size_t before = page->annotations().size();
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSound);
    const graphics::Rect onWindow = view->convertRectToView(view->bounds(), window.get());
    input->tap({onWindow.midX(), onWindow.midY()});
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().popoverController() != nullptr; }, 5));
    auto* editor = reader().activeAnnotationEditor();
    ASSERT_TRUE(editor);
    reader().ZELRecordingOptionControllerDidStartRecord(editor->annotation(), editor->page(), view->pageNumber());
    // A failed start must not leave a recording bar behind, and the user has to see an alert about
    // it.
    EXPECT_FALSE(reader().recorderController());
    EXPECT_FALSE(ui::AlertView::visibleAlerts().empty());
    // The alert is cleared first, so that finishing the editor is tested as the user's next step.
    dismissAlertsAndSettle(0.2);
    // Whatever the user does next, no soundless note joins the page.
    if (auto* still = reader().activeAnnotationEditor()) still->doDone();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(page->annotations().size(), before);
    const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(reader().document()->saveAs(out, false));
    // The search includes the quotes, so it finds the exact name /Sound wherever it stands, as an
    // annotation's subtype, a stream's type or a key.
    EXPECT_EQ(testsupport::commandOutput("qpdf --json " + out).find("\"/Sound\""), std::string::npos);
    // The backend is shared by the process, so the one without a capture device is taken out again
    // before other tests run.
    media::AudioBackend::setCurrent(nullptr);
}
