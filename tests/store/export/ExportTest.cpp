/*
 * Runs the annotated and the flattened export on documents imported into a library and judges the
 * results with outside tools such as qpdf, poppler's command-line programs and mutool. The fixture
 * does the round trip: a PDF is written, imported through the manager, in some tests edited
 * through its reader document, and exported on a worker thread while the main run loop turns.
 * Helpers compare drawings pixel by pixel or count the rows in a package's store. Export options
 * live in the user defaults, which the tests share, so a test that sets one puts it back at its
 * end.
 */
#include "store/export/ZELFileManagerExport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "store/library/LibraryTestSupport.h"
#include "PDFEngines/ExportChecks.h"
#include "forms/ZELForm.h"
#include "support/PDFObjects.h"
#include "support/PicturedPDF.h"
#include "support/StyledFormPDF.h"
#include "support/UntouchedFormPDF.h"
#include "support/Restrict.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/foundation/UserDefaults.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Values.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/library/ZELManagedDocument.h"
#include "viewer/outline/ZELOutline.h"

namespace {

using namespace ZELFileManagerExport;
using exportcheck::json;

// True when the command exits with 0, so a missing tool counts as a failure. The text goes to a
// shell, and callers do not quote their paths, which must therefore hold no spaces.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class Export : public librarytest::Library {
protected:
    // Importing finishes in a callback, so the main run loop is turned until it has come. The
    // result can be null, which callers check before they use it.
    ZELEntityFilePtr import(const std::string& path) {
        ZELEntityFilePtr item;
        bool done = false;
        manager->importFileFromPath(path, nullptr, [&](ZELEntityFilePtr made) {
            item = made;
            done = true;
        });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
        return item;
    }
    // On a thread of its own, as the sharing screens run it; the main run loop turns meanwhile.
    static int onWorker(const std::function<int()>& work) {
        std::atomic<bool> finished = false;
        int status = 99;
        std::thread worker([&] {
            status = work();
            // Set after the status, so that whoever sees the flag can rely on the status being
            // there.
            finished = true;
        });
        // The main thread must keep turning its run loop, because progress is delivered there. If
        // the wait ends early, join still holds this function until the work is done, since the
        // worker writes to its locals.
        testsupport::spinMainRunLoopUntil([&] { return finished.load(); }, 60);
        worker.join();
        return status;
    }
    // No password and an empty password are different arguments here; the status test tries both
    // against a locked file.
    int exportTo(const std::string& itemPath, const std::string& out, std::optional<std::string> password = {},
                 const Progress& progress = nullptr) {
        return onWorker([&] { return exportPDFFileWithID(*manager, itemPath, out, password, progress); });
    }
    int flattenTo(const std::string& itemPath, const std::string& out, std::optional<std::string> password = {}) {
        return onWorker([&] { return exportFlatenPDFFileWithID(*manager, itemPath, out, password, nullptr); });
    }
    ZELEntityFilePtr importPDF(const std::vector<testpdf::Page>& pages) {
        const std::string path = testsupport::makeTempDirectory("pdf") + "/Doc.pdf";
        EXPECT_TRUE(testpdf::write(path, testpdf::build(pages)));
        return import(path);
    }
    // `edit` on the item's PDF document opened as a reader opens it, off the main thread.
    void editDocument(const ZELEntityFilePtr& item, const std::function<void(ZELPDFDocument&)>& edit) {
        onWorker([&] {
            auto document = manager->documentForReader(item->path(), nullptr);
            // The edit is skipped when the document or its PDF does not open. The two closing
            // calls below run either way, the PDF before the document.
            if (document->synchronousOpen())
                if (auto pdf = document->openPDFFile()) edit(*pdf);
            document->closePDFFile();
            document->synchronousClose();
            return 0;
        });
    }
    // A bookmark "Second page" to the item's page 2, stored as the window stores it.
    void bookmarkSecondPage(const ZELEntityFilePtr& item) {
        editDocument(item, [](ZELPDFDocument& pdf) {
            auto dest = std::make_shared<ZELLinkDest>();
            // Page numbers count from 0 here, so 1 is the second page.
            dest->setPageNo(1);
            auto action = std::make_shared<ZELLinkActionGoTo>();
            action->setLinkDest(dest);
            auto mark = std::make_shared<ZELOutlineItem>();
            mark->setTitle("Second page");
            mark->setAction(action);
            pdf.updateBookmark(std::make_shared<ZELOutline>(ZELOutlineItem::Items{mark}));
        });
    }
    // New for every test, since the test framework makes a fresh fixture each time. That lets a
    // test count the files in it to find one left behind.
    std::string outFolder = testsupport::makeTempDirectory("out");
};

// Collects standard output alone and ignores the exit status, so a command that fails gives
// whatever it printed, perhaps nothing. A caller that wants the error output too adds 2>&1 to the
// command.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The share of pixels of two PNG files that differ by more than a little in any channel; 1 when
// their sizes differ or either is missing.
double differingShare(const std::string& a, const std::string& b) {
    // For an unreadable file cairo returns a surface in an error state, not a null pointer. The
    // status test below therefore decides, and both surfaces can be destroyed without a check.
    cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
    double share = 1;
    const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
    if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS && cairo_surface_status(y) == CAIRO_STATUS_SUCCESS &&
        w == cairo_image_surface_get_width(y) && h == cairo_image_surface_get_height(y) && w > 0 && h > 0) {
        int differing = 0;
        for (int row = 0; row < h; ++row) {
            // Rows are found by the stride, which may be larger than the width times four.
            const auto* p = cairo_image_surface_get_data(x) + row * cairo_image_surface_get_stride(x);
            const auto* q = cairo_image_surface_get_data(y) + row * cairo_image_surface_get_stride(y);
            // Four bytes make a pixel. On a little-endian machine the first three are blue, green
            // and red; the fourth, alpha or unused, is left out of the comparison.
            for (int i = 0; i < w * 4; i += 4)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(p[i + c]) - int(q[i + c])) > 48) {
                        // One channel more than 48 apart is enough, and the break keeps the pixel
                        // from being counted again for the others.
                        ++differing;
                        break;
                    }
        }
        share = double(differing) / (double(w) * h);
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return share;
}

// differingShare of pdftocairo's drawings of the first pages of two files at 72 dpi, made in `folder`.
double drawnDifference(const std::string& a, const std::string& b, const std::string& folder) {
    // With -singlefile the results are named a.png and b.png without a page number, and a later
    // call in the same folder replaces them. A drawing that fails counts as wholly different, so a
    // missing tool cannot pass for a match.
    if (!run("pdftocairo -png -r 72 -singlefile " + a + " " + folder + "/a") ||
        !run("pdftocairo -png -r 72 -singlefile " + b + " " + folder + "/b"))
        return 1;
    return differingShare(folder + "/a.png", folder + "/b.png");
}

// A red border with a blue inside. Neither this nor the ink line below has an /AP entry, so their
// look has to be made from their colours and shapes.
const std::string kSquare = "<< /Type /Annot /Subtype /Square /Rect [100 500 300 650] /C [1 0 0] /IC [0 0 1] >>";
const std::string kInk =
    "<< /Type /Annot /Subtype /Ink /Rect [90 90 400 300] /C [0 0.6 0] /BS << /W 6 >> "
    "/InkList [[100 100 390 250]] >>";

TEST_F(Export, AnnotatedFileKeepsTheOriginalBytesAndChecks) {
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Report.pdf";
    // Progress reaches the main thread with the output's path, rising to 1.
    std::vector<float> reported;
    EXPECT_EQ(exportTo(item->path(), out, {}, [&](const std::string& path, float fraction) {
                  EXPECT_TRUE(foundation::RunLoop::isMainThread());
                  EXPECT_EQ(path, out);
                  reported.push_back(fraction);
              }),
              kWritten);
    // Progress is delivered through the main run loop, so the last value may still be on its way
    // when the export returns.
    testsupport::spinMainRunLoopUntil([&] { return !reported.empty() && reported.back() == 1; }, 5);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_GT(reported.front(), 0);
    EXPECT_EQ(reported.back(), 1);
    auto original = foundation::contentsOfFileAtPath(source);
    auto written = foundation::contentsOfFileAtPath(out);
    ASSERT_TRUE(original && written);
    ASSERT_GE(written->size(), original->size());
    // The original is an exact prefix of the result: the export adds to the end of the file and
    // leaves what was there, byte for byte.
    EXPECT_TRUE(std::equal(original->begin(), original->end(), written->begin()));
    EXPECT_TRUE(run("qpdf --check " + out));
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(outFolder)->size(), 1u) << "no temporary file is left";
}

TEST_F(Export, Statuses) {
    const std::string locked = testsupport::makeTempDirectory("locked") + "/Locked.pdf";
    // The passwords are user and owner, with a 256-bit key. The import below succeeds without
    // either; the password matters at export.
    ASSERT_TRUE(run("qpdf --encrypt user owner 256 -- " + source + " " + locked));
    auto item = import(locked);
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Locked.pdf";
    // A missing, an empty and a wrong password give the same status, and none of them leaves a
    // file at the target.
    for (const std::optional<std::string>& password : {std::optional<std::string>(), std::optional<std::string>(""),
                                                       std::optional<std::string>("wrong")}) {
        EXPECT_EQ(exportTo(item->path(), out, password), kLocked);
        EXPECT_FALSE(foundation::fileExistsAtPath(out));
    }
    EXPECT_EQ(exportTo(item->path(), out, "user"), kWritten);
    EXPECT_TRUE(run("qpdf --check --password=user " + out));

    EXPECT_EQ(exportTo(root + "/Nothing.0000ABCD.zel", out), kNoItem);
    // This path exists but is a PDF and not a library package, which counts as no item.
    EXPECT_EQ(exportTo(source, out), kNoItem);

    auto gone = import(source);
    ASSERT_TRUE(gone);
    // The package stays while its PDF goes, so the item is found but cannot be opened.
    foundation::removeItemAtPath(gone->pdfFilePath());
    EXPECT_EQ(exportTo(gone->path(), outFolder + "/Gone.pdf"), kNotOpened);
    EXPECT_FALSE(foundation::fileExistsAtPath(outFolder + "/Gone.pdf"));

    // A folder that takes no file, and a "folder" that is a file: nothing written, nothing left.
    const std::string sourceBytes = testsupport::readFile(source);
    // A file used as a folder makes the target impossible to create whoever runs the test, since
    // permissions play no part in it.
    EXPECT_EQ(exportTo(item->path(), source + "/Out.pdf", "user"), kNotWritten);
    EXPECT_EQ(testsupport::readFile(source), sourceBytes) << "the file in the way is untouched";
    const std::string readOnly = testsupport::makeTempDirectory("ro");
    {
        // The block ends the guard's life before the folder is listed below.
        testsupport::ReadOnlyFolder folder(readOnly);
        ASSERT_TRUE(folder.ok()) << "no read-only folder can be made here";
        EXPECT_EQ(exportTo(item->path(), readOnly + "/Out.pdf", "user"), kNotWritten);
    }
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(readOnly)->empty());
}

TEST_F(Export, FlattenedKeepsTextAndLeavesNoAnnotations) {
    // A text field with a value but no appearance of its own, so its text must be drawn by the
    // export to reach the page.
    const std::string field = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled value) "
                              "/Rect [100 400 300 430] /DA (/Helv 12 Tf 0 g) >>";
    auto item = importPDF({{.content = testpdf::textAt(72, 700, "Hello flat"), .annots = {kSquare, field, kInk}}});
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Flat.pdf";
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    EXPECT_TRUE(run("qpdf --check " + out));
    const std::string text = capture("pdftotext " + out + " -");
    EXPECT_NE(text.find("Hello flat"), std::string::npos);
    EXPECT_NE(text.find("Filled value"), std::string::npos) << "the widget is page content";
    EXPECT_EQ(text.find("Filled value"), text.rfind("Filled value")) << "and drawn once";
    const std::string json = capture("qpdf --json " + out);
    // Guards the two absence checks below, which an empty answer from qpdf would pass too.
    EXPECT_NE(json.find("/Page"), std::string::npos);
    EXPECT_EQ(json.find("/Annots"), std::string::npos);
    EXPECT_EQ(json.find("/AcroForm"), std::string::npos);
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(outFolder)->size(), 1u) << "no temporary file is left";
}

// Flattened, each untouched form field shows by its own appearance, as readers draw the file:
// the cross of a check box, every row of a list box, the background of a text field, and fields
// whose /TU, /V or push button caption hold PDFDocEncoded accents.
TEST_F(Export, FlattenedFormFieldsKeepTheirLook) {
    ZELForm::installFactory();
    std::vector<graphics::Rect> styled;
    for (const auto& field : styledform::fields()) styled.push_back(field.rect);
    const std::vector<graphics::Rect> accented{untouchedform::kNom, untouchedform::kName, untouchedform::kReset,
                                               untouchedform::kListe};
    for (const auto& [name, bytes, rects] : {std::tuple{"Styled", styledform::pdf(), styled},
                                             std::tuple{"Accented", untouchedform::pdf(), accented}}) {
        const std::string source = testsupport::makeTempDirectory("pdf") + "/" + name + ".pdf";
        ASSERT_TRUE(testpdf::write(source, bytes));
        auto item = import(source);
        ASSERT_TRUE(item);
        const std::string out = outFolder + "/" + name + "Flat.pdf";
        ASSERT_EQ(flattenTo(item->path(), out), kWritten);
        // Two renderers, so that agreement does not rest on how one of them treats a form field.
        for (const char* tool : {"cairo", "mutool"}) {
            // Source and result are drawn by the same tool and compared field by field, with no
            // differing pixel allowed. 792 is the page height, needed because PDF counts y from
            // the bottom and the image from the top.
            const auto original = exportcheck::render(tool, source, 1), flat = exportcheck::render(tool, out, 1);
            for (const auto& rect : rects)
                EXPECT_LE(styledform::differingPixels(flat, rect, original, rect, 792), 0)
                    << tool << " at " << rect.minX() << ", " << rect.minY();
        }
    }
}

// Flattened without notes pages, a free text of another tool that the user left alone shows its
// own appearance, as readers draw the file, not the program's drawing of its text.
TEST_F(Export, FlattenedFreeTextOfTheFileKeepsItsLook) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // True leaves out the note markers and notes pages, which would otherwise show up as
    // differences from the source.
    defaults.setBool(true, settings::kZELNotesExportOption);
    const std::string label = "<< /Type /Annot /Subtype /FreeText /Rect [100 400 200 430] /DA (/Helv 10 Tf 0 g) "
                              "/Contents (Languages) /AP << /N 6 0 R >> >>";
    const std::vector<testpdf::Page> pages{{.content = testpdf::textAt(72, 700, "Label"), .annots = {label}}};
    const std::string source = testsupport::makeTempDirectory("pdf") + "/Label.pdf";
    ASSERT_TRUE(testpdf::write(source, testpdf::build(pages)));
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Flat.pdf";
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    EXPECT_LT(drawnDifference(source, out, outFolder), 0.0005);
    // The defaults are shared by the whole process, so the key is removed to give later tests the
    // unset state.
    defaults.removeObjectForKey(settings::kZELNotesExportOption);
}

// Annotations of another tool with appearances of their own: a signature-like stamp without
// /Name, a stamp named /Approved that is a small blue badge, a caret whose /Rect is written top
// first, a typewriter text whose appearance paints nothing.
std::string otherToolsAnnotations() {
    // Makes a form XObject in its own coordinates. A reader maps its /BBox onto the annotation's
    // /Rect, so the signature's 200 by 60 box fits its /Rect of [60 560 260 620] one to one.
    const auto form = [](const std::string& box, const std::string& content) {
        return pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [" + box + "]", content);
    };
    // Objects are numbered by their place in the list, starting at 1: the page is 3, and the
    // annotations 6, 8, 10 and 12 are followed by their appearances 7, 9, 11 and 13. An object
    // inserted in the middle shifts the numbers that the references rely on.
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R /Annots [6 0 R 8 0 R 10 0 R 12 0 R] >>",
        pdfobjects::stream("", "BT /F1 24 Tf 72 720 Td (Stamps) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Stamp /Rect [60 560 260 620] /F 4 /AP << /N 7 0 R >> >>",
        form("0 0 200 60", "0 0 0 RG 2 w 10 20 m 50 55 90 5 130 40 c 160 60 180 10 190 30 c S"),
        "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [340 560 400 620] /F 4 /AP << /N 9 0 R >> >>",
        form("0 0 60 60", "0.1 0.3 0.9 rg 5 5 50 50 re f 1 1 1 RG 5 w 15 30 m 27 18 l 45 42 l S"),
        "<< /Type /Annot /Subtype /Caret /Rect [60 460 100 400] /F 4 /AP << /N 11 0 R >> >>",
        form("0 0 40 60", "0 0.6 0 rg 0 0 m 40 0 l 20 60 l f"),
        "<< /Type /Annot /Subtype /FreeText /IT /FreeTextTypeWriter /Rect [340 420 540 450] /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Contents (Typed) /BS << /W 1 >> /AP << /N 13 0 R >> >>",
        form("0 0 200 30", "/Tx BMC EMC"),
    });
}

// Flattened, the annotations of another tool show their own appearances as pdftocairo draws the
// file. The badge moved and the signature moved and made larger keep their appearances in the
// annotated export, and the flattened one draws them as pdftocairo draws that.
TEST_F(Export, FlattenedAnnotationsOfAnotherToolShowTheirOwnAppearance) {
    // The program's resources with its stamp styles, for this test alone.
    struct Resources {
        // The variable lives as long as this object, so a failed assertion that leaves the test
        // early still removes it.
        Resources() { setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1); }
        ~Resources() { unsetenv("LUMORA_RESOURCES"); }
    } resources;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, settings::kZELNotesExportOption);  // no note markers
    const std::string source = testsupport::makeTempDirectory("pdf") + "/Other.pdf";
    ASSERT_TRUE(testpdf::write(source, otherToolsAnnotations()));
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string flat = outFolder + "/Flat.pdf";
    ASSERT_EQ(flattenTo(item->path(), flat), kWritten);
    // At 72 dpi the 612 by 792 page has 484,704 pixels, so a share below 0.0005 allows at most 242
    // that differ.
    EXPECT_LT(drawnDifference(source, flat, outFolder), 0.0005);

    // The badge moved 150 points left and 200 down; the signature moved and one and a half times as large.
    const graphics::Rect badge{340, 560, 60, 60}, badgeMoved = badge.offset(-150, -200);
    // The width goes from 200 to 300 and the height from 60 to 90, both by 1.5, so the appearance
    // is enlarged without being stretched.
    const graphics::Rect signature{60, 560, 200, 60}, signatureMoved{300, 200, 300, 90};
    editDocument(item, [&](ZELPDFDocument& pdf) {
        auto page = pdf.loadPage(0);
        for (const auto& annotation : page->annotations()) {
            if (annotation->subtype() != "Stamp") continue;
            // The badge has a /Name and the signature has none, which tells the two stamps apart.
            const bool named = annotation->objectForKey("Name") != nullptr;
            annotation->setObject(ZELPDFArrayFromRect(named ? badgeMoved : signatureMoved), "Rect");
            page->updateAnnotation(annotation);
        }
    });
    const std::string annotated = outFolder + "/Annotated.pdf", moved = outFolder + "/Moved.pdf";
    ASSERT_EQ(exportTo(item->path(), annotated), kWritten);
    ASSERT_EQ(flattenTo(item->path(), moved), kWritten);
    json file = exportcheck::qpdfJSON(annotated);
    // The edit sets a new /Rect alone, so both stamps must still name the appearance objects they
    // had in the source, 7 for the signature and 9 for the badge.
    EXPECT_EQ(exportcheck::object(file, "6 0 R")["/AP"]["/N"], "7 0 R");
    EXPECT_EQ(exportcheck::object(file, "8 0 R")["/AP"]["/N"], "9 0 R");
    EXPECT_EQ(exportcheck::object(file, "8 0 R")["/Name"], "/Approved");

    // Flattened, they show as the annotated export shows them, by the file's appearances.
    EXPECT_GT(drawnDifference(source, annotated, outFolder), 0.01) << "moved";
    // Compared with the annotated export rather than the source, because the stamps have moved
    // since.
    EXPECT_LT(drawnDifference(annotated, moved, outFolder), 0.0005);
    defaults.removeObjectForKey(settings::kZELNotesExportOption);
}

// Flattened, a radio button in the Off state without an Off appearance draws nothing, as readers
// show it; one in its On state shows its appearance.
TEST_F(Export, FlattenedRadioButtonOffWithoutAppearanceDrawsNothing) {
    ZELForm::installFactory();
    // The appearance dictionary holds just /On, so the state /Off names no drawing.
    const std::string off = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (off) /V /Off /AS /Off "
                            "/Rect [100 400 140 440] /AP << /N << /On 6 0 R >> >> >>";
    const std::string on = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 49152 /T (on) /V /On /AS /On "
                           "/Rect [200 400 240 440] /AP << /N << /On 6 0 R >> >> >>";
    auto item = importPDF({{.content = testpdf::textAt(72, 700, "Radio"), .annots = {off, on}}});
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Radio.pdf";
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    const auto page = exportcheck::render("cairo", out, 1);
    ASSERT_TRUE(page);
    // Counts the inked pixels in a rectangle and 4 pixels around it, so that a ring on its edge is
    // caught. For {100, 400, 40, 40} the rows run from 348 to 395 and the columns from 96 to 143,
    // since image rows count down from the top of the 792-point page.
    const auto inked = [&](graphics::Rect rect) {
        int count = 0;
        for (int y = int(792 - rect.maxY()) - 4; y < int(792 - rect.minY()) + 4; ++y)
            for (int x = int(rect.minX()) - 4; x < int(rect.maxX()) + 4; ++x) {
                const auto p = page->pixel(x, y);
                // White sums to 3, and a sum under 2.7 counts as ink; the comparison adds 1 or 0.
                count += p.red + p.green + p.blue < 2.7f;
            }
        return count;
    };
    EXPECT_EQ(inked({100, 400, 40, 40}), 0) << "no ring";
    EXPECT_GT(inked({200, 400, 40, 40}), 100) << "the On appearance";
}

// With the option on there are no markers: the flattened pages look like the annotated file's.
TEST_F(Export, FlattenedPagesMatchTheAnnotatedFile) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, settings::kZELOutlineExportOption);
    struct Case {
        int rotate;
        std::string cropBox;
    };
    // The four rotations with the full page, then two with a crop box that does not start at the
    // origin, where a wrong offset or a swapped width and height would show.
    for (const Case& c : std::vector<Case>{{0, ""}, {90, ""}, {180, ""}, {270, ""}, {0, "50 80 450 700"}, {90, "50 80 450 700"}}) {
        SCOPED_TRACE(std::to_string(c.rotate) + " [" + c.cropBox + "]");
        auto item = importPDF({{.cropBox = c.cropBox,
                                .rotate = c.rotate,
                                .content = testpdf::textAt(72, 600, "Turned"),
                                .annots = {kSquare, kInk}}});
        ASSERT_TRUE(item);
        const std::string annotated = outFolder + "/Annotated.pdf", flat = outFolder + "/Flat.pdf";
        ASSERT_EQ(exportTo(item->path(), annotated), kWritten);
        ASSERT_EQ(flattenTo(item->path(), flat), kWritten);
        ASSERT_TRUE(run("pdftocairo -png -cropbox -r 36 -singlefile " + annotated + " " + outFolder + "/a"));
        ASSERT_TRUE(run("pdftocairo -png -cropbox -r 36 -singlefile " + flat + " " + outFolder + "/b"));
        EXPECT_LT(differingShare(outFolder + "/a.png", outFolder + "/b.png"), 0.01);
        // The annotations are drawn: the blank page differs.
        const std::string bare = outFolder + "/Bare.pdf";
        // The same page without annotations. Two exports that had both lost them would agree with
        // each other, so the flattened page must also differ from this one.
        ASSERT_TRUE(testpdf::write(
            bare, testpdf::build({{.cropBox = c.cropBox, .rotate = c.rotate, .content = testpdf::textAt(72, 600, "Turned")}})));
        ASSERT_TRUE(run("pdftocairo -png -cropbox -r 36 -singlefile " + bare + " " + outFolder + "/c"));
        EXPECT_GT(differingShare(outFolder + "/c.png", outFolder + "/b.png"), 0.02);
    }
    defaults.setBool(false, settings::kZELOutlineExportOption);
}

// Two pages whose /Annots name one array holding a blue square. What the user does on the first
// page reaches the first page alone, in both exports and in every reader; the second keeps the
// file's array and square.
TEST_F(Export, PagesSharingAnAnnotsArrayKeepTheirOwnAnnotations) {
    // Used for both pages, objects 3 and 4, whose /Annots is the same array 5 holding the square
    // 6. The square's /P names the first page alone.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots 5 0 R >>";
    const std::string source = testsupport::makeTempDirectory("pdf") + "/Shared.pdf";
    ASSERT_TRUE(testpdf::write(
        source, pdfobjects::assemble({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page, "[6 0 R]",
                                      "<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /C [0 0 1] "
                                      "/IC [0 0 1] /P 3 0 R >>"})));
    const auto green = foundation::Array::make({foundation::real(0), foundation::real(1), foundation::real(0)});
    enum Edit { Add, Change, Delete };
    struct Case {
        const char* name;
        Edit edit;
        std::vector<json> firstPageColours;  // /IC of the first page's annotations, in order
        std::string firstPageSquares;        // at the file's square, then at (300, 300)
    } cases[] = {
        {"a square added", Add, {json{0, 0, 1}, json{0, 1, 0}}, "blue green"},
        {"the file's square changed", Change, {json{0, 1, 0}}, "green white"},
        {"the file's square deleted", Delete, {}, "white white"},
    };
    // What a page shows at the file's square and where the new one goes.
    const auto squaresOn = [](const graphics::ImagePtr& image) {
        // Samples the middle of the file's square, which spans 50 to 150, and of the added one,
        // 250 to 350. For 100 the pixel read is (100, 300), because image rows count down from the
        // top of the 400-point page.
        std::string shown;
        for (int at : {100, 300}) {
            const auto p = image ? image->pixel(at, 400 - at) : graphics::RGBA{};
            // The limits of 0.8 and 0.2 leave room for small differences in colour between
            // renderers; what fits none of the three is reported as other.
            const char* name = p.red > 0.8f && p.green > 0.8f && p.blue > 0.8f ? "white"
                               : p.blue > 0.8f && p.red < 0.2f && p.green < 0.2f ? "blue"
                               : p.green > 0.8f && p.red < 0.2f && p.blue < 0.2f ? "green"
                                                                                 : "other";
            shown += (shown.empty() ? "" : " ") + std::string(name);
        }
        return shown;
    };
    // Taken from the source, as the state that the second page and the shared objects must still
    // have after the exports.
    json original = exportcheck::qpdfJSON(source);
    const json secondPageAnnots = exportcheck::object(original, "4 0 R")["/Annots"];
    const json sharedArray = exportcheck::object(original, "5 0 R"), square = exportcheck::object(original, "6 0 R");
    ASSERT_EQ(secondPageAnnots, "5 0 R");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new import for each case, so that an edit does not build on the one before.
        auto item = import(source);
        ASSERT_TRUE(item);
        onWorker([&] {
            auto document = manager->documentForReader(item->path(), nullptr);
            if (document->synchronousOpen())
                if (auto pdf = document->openPDFFile()) {
                    // Both pages shown first, as a reader scrolling through them does.
                    auto first = pdf->loadPage(0), second = pdf->loadPage(1);
                    // Both pages have read the shared array by the time the first one changes, so
                    // an edit could reach the second through objects already loaded.
                    EXPECT_EQ(first->annotations().size(), 1u);
                    EXPECT_EQ(second->annotations().size(), 1u);
                    if (c.edit == Add) {
                        auto added = ZELPDFAnnotation::makeWithSubtype("Square");
                        added->setObject(ZELPDFArrayFromRect({250, 250, 100, 100}), "Rect");
                        added->setObject(green, "C");
                        added->setObject(green, "IC");
                        first->addAnnotation(added);
                    } else if (c.edit == Change) {
                        auto changed = first->annotations()[0];
                        changed->setObject(green, "C");
                        changed->setObject(green, "IC");
                        first->updateAnnotation(changed);
                    } else {
                        first->removeAnnotation(first->annotations()[0]);
                    }
                }
            document->closePDFFile();
            document->synchronousClose();
            return 0;
        });
        const std::string annotated = outFolder + "/Annotated.pdf", flat = outFolder + "/Flat.pdf";
        ASSERT_EQ(exportTo(item->path(), annotated), kWritten);
        ASSERT_EQ(flattenTo(item->path(), flat), kWritten);
        exportcheck::expectOneUpdate(source, annotated);
        // Warnings from qpdf go to its error output, which has to be merged in for capture to see
        // them.
        EXPECT_EQ(capture("qpdf --check " + annotated + " 2>&1").find("WARNING"), std::string::npos);

        json file = exportcheck::qpdfJSON(annotated);
        ASSERT_EQ(file["pages"].size(), 2u);
        // The second page keeps its object number and its reference to the array, and the array
        // and the square themselves stay as the source had them.
        EXPECT_EQ(file["pages"][1]["object"], "4 0 R");
        EXPECT_EQ(exportcheck::object(file, "4 0 R")["/Annots"], secondPageAnnots);
        EXPECT_EQ(exportcheck::object(file, "5 0 R"), sharedArray);
        EXPECT_EQ(exportcheck::object(file, "6 0 R"), square);
        // /Annots may be an array in place or a reference to one. In qpdf's JSON a reference is a
        // string, which is looked up first so that the loop below gets the array.
        json annots = exportcheck::object(file, "3 0 R")["/Annots"];
        if (annots.is_string()) annots = exportcheck::object(file, annots);
        std::vector<json> colours;
        for (json& entry : annots) {
            json annot = exportcheck::object(file, entry);
            colours.push_back(annot["/IC"]);
            // What is on the first page must point back to it, the added square included.
            EXPECT_EQ(annot["/P"], "3 0 R");
        }
        EXPECT_EQ(colours, c.firstPageColours);

        for (const char* tool : {"cairo", "mutool"}) {
            SCOPED_TRACE(tool);
            EXPECT_EQ(squaresOn(exportcheck::render(tool, annotated, 1)), c.firstPageSquares);
            // The expected colours do not depend on the case here: the second page shows the
            // file's blue square and nothing at the new place.
            EXPECT_EQ(squaresOn(exportcheck::render(tool, annotated, 2)), "blue white");
            EXPECT_EQ(squaresOn(exportcheck::render(tool, flat, 1)), c.firstPageSquares);
            EXPECT_EQ(squaresOn(exportcheck::render(tool, flat, 2)), "blue white");
        }
    }
}

TEST_F(Export, FlattenedFailuresLeaveNothing) {
    const std::string noPrint = testsupport::makeTempDirectory("np") + "/NoPrint.pdf";
    // The empty user password lets the file open without asking, while its permissions forbid
    // printing. The refusal below therefore comes from the permission and not from a lock.
    ASSERT_TRUE(run("qpdf --encrypt '' owner 256 --print=none -- " + source + " " + noPrint));
    auto item = import(noPrint);
    ASSERT_TRUE(item);
    EXPECT_EQ(flattenTo(item->path(), outFolder + "/NoPrint.pdf"), kPrintingDenied);
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(outFolder)->empty());

    auto plain = import(source);
    ASSERT_TRUE(plain);
    const std::string readOnly = testsupport::makeTempDirectory("ro");
    {
        testsupport::ReadOnlyFolder folder(readOnly);
        ASSERT_TRUE(folder.ok()) << "no read-only folder can be made here";
        EXPECT_EQ(flattenTo(plain->path(), readOnly + "/Out.pdf"), kNotWritten);
    }
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(readOnly)->empty());
    EXPECT_EQ(flattenTo(plain->path(), source + "/Out.pdf"), kNotWritten);
    EXPECT_EQ(flattenTo(root + "/Nothing.0000ABCD.zel", outFolder + "/X.pdf"), kNoItem);
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(outFolder)->empty());

    const std::string locked = testsupport::makeTempDirectory("locked") + "/Locked.pdf";
    ASSERT_TRUE(run("qpdf --encrypt user owner 256 -- " + source + " " + locked));
    auto lockedItem = import(locked);
    ASSERT_TRUE(lockedItem);
    EXPECT_EQ(flattenTo(lockedItem->path(), outFolder + "/L.pdf", ""), kLocked);
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(outFolder)->empty());
    EXPECT_EQ(flattenTo(lockedItem->path(), outFolder + "/L.pdf", "user"), kWritten);
    EXPECT_TRUE(run("qpdf --check " + outFolder + "/L.pdf")) << "written without a password";
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(outFolder)->size(), 1u);
}

// The writer's output loses an object a page needs (its content): the file does not read back,
// so it is not written, the reason is told and nothing is left at the target.
TEST_F(Export, FlattenedFileThatDoesNotReadBackIsNotWritten) {
    auto item = importPDF({{.content = testpdf::textAt(72, 700, "One"), .annots = {kSquare}},
                           {.content = testpdf::textAt(72, 700, "Two")}});
    ASSERT_TRUE(item);
    // The hook gets the written file before it is read back, and blanking a page's content there
    // imitates a writer that lost the object.
    setFlattenedFileHookForTesting([](const std::string& path) {
        std::string bytes = testsupport::readFile(path);
        ASSERT_TRUE(testpdf::blankFirstContents(bytes));
        ASSERT_TRUE(testpdf::write(path, bytes));
    });
    const std::string out = outFolder + "/Damaged.pdf";
    std::string failure;
    // Calls the export directly, because flattenTo has no way to hand out the failure text.
    const int status =
        onWorker([&] { return exportFlatenPDFFileWithID(*manager, item->path(), out, {}, nullptr, &failure); });
    // Taken off as soon as the export returns, since the second export below and later tests must
    // not run through it.
    setFlattenedFileHookForTesting(nullptr);
    EXPECT_EQ(status, kNotWritten);
    EXPECT_NE(failure.find("missing"), std::string::npos) << failure;
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(outFolder)->empty());

    ASSERT_EQ(flattenTo(item->path(), out), kWritten) << "undamaged, it is written";
    EXPECT_TRUE(run("qpdf --check " + out));
}

TEST_F(Export, FlattenedNotesAreNumberedAndPrintedLiterally) {
    const std::string note = "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /T (Ann) /Contents (first note) "
                             "/CreationDate (D:20240102030405Z) >>";
    // Author and text look like HTML with an image address. They must come out as the characters
    // they are, with no formatting applied and no picture loaded.
    const std::string hostile = "<< /Type /Annot /Subtype /Square /Rect [200 200 300 300] /C [1 0 0] /T (<b>Eve</b>) "
                                "/Contents (<img src=\"file:///etc/passwd\"> &) >>";
    // /IRT names the annotation being answered by its object number, so it depends on the numbers
    // testpdf::build gives to the objects of this four-page file.
    const std::string reply = "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /IRT 13 0 R /T (Bob) "
                              "/Contents (a reply) /CreationDate (D:20240103000000Z) >>";
    auto item = importPDF({{.content = testpdf::textAt(72, 700, "One")},
                           {.content = testpdf::textAt(72, 700, "Two")},
                           {.content = testpdf::textAt(72, 700, "Three"), .annots = {note, hostile, reply}},
                           {.content = testpdf::textAt(72, 700, "Four"), .annots = {note}}});
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Notes.pdf";
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    // -raw keeps the text in content order, which the check that the reply comes after its note
    // relies on.
    const std::string text = capture("pdftotext -raw " + out + " -");
    // A marker reads page, dash, count, and the count starts again on each page. Page 3 has two
    // numbered annotations and a reply, giving 3 - 1 and 3 - 2, and page 4 begins at 4 - 1.
    for (const char* expected : {"3 - 1", "3 - 2", "4 - 1", "Notes", "first note", "a reply", "<b>Eve</b>",
                                 "<img src=\"file:///etc/passwd\"> &", "Jan 02, 2024"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("3 - 3"), std::string::npos) << "a reply has no number of its own";
    EXPECT_LT(text.find("first note"), text.find("a reply"));
    // The four pages of the document and one page of notes.
    EXPECT_NE(capture("pdfinfo " + out).find("Pages:           5"), std::string::npos);
    const std::string images = capture("pdfimages -list " + out);
    // pdfimages prints two heading lines even when it finds nothing, so two line ends mean that
    // the file holds no image.
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;

    // With the option set: no markers and no notes pages.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, settings::kZELOutlineExportOption);
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    EXPECT_TRUE(defaults.boolForKey(settings::kZELOutlineExportOption)) << "the option is left as it was";
    defaults.setBool(false, settings::kZELOutlineExportOption);
    EXPECT_EQ(capture("pdftotext " + out + " -").find("3 - 1"), std::string::npos);
    EXPECT_NE(capture("pdfinfo " + out).find("Pages:           4"), std::string::npos);

    // The notes switch of its own, once set, decides alone.
    struct Case {
        bool outline, notes;
        // The notes switch wins both times. When it is false the fifth page appears although the
        // outline option is on; when it is true there are four pages although that option is off.
        const char* pages;
    } cases[] = {{true, false, "Pages:           5"}, {false, true, "Pages:           4"}};
    for (const auto& c : cases) {
        defaults.setBool(c.outline, settings::kZELOutlineExportOption);
        defaults.setBool(c.notes, settings::kZELNotesExportOption);
        ASSERT_EQ(flattenTo(item->path(), out), kWritten);
        EXPECT_NE(capture("pdfinfo " + out).find(c.pages), std::string::npos) << c.outline << c.notes;
    }
    // Removed and not set to false, because a stored false would still overrule the outline option
    // in later tests.
    defaults.removeObjectForKey(settings::kZELNotesExportOption);
    defaults.setBool(false, settings::kZELOutlineExportOption);
}

TEST_F(Export, FlattenedOutlineGoesToFittedPages) {
    auto item = importPDF({{.content = testpdf::textAt(72, 700, "One")}, {.content = testpdf::textAt(72, 700, "Two")}});
    ASSERT_TRUE(item);
    bookmarkSecondPage(item);

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string out = outFolder + "/Outline.pdf";
    // The same document is exported without and then with the option, so the bookmark in the
    // second file can be put down to the option.
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    EXPECT_EQ(capture("qpdf --json --json-key=outlines " + out).find("Second page"), std::string::npos)
        << "bookmarks only with the option set";
    defaults.setBool(true, settings::kZELOutlineExportOption);
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    defaults.setBool(false, settings::kZELOutlineExportOption);
    EXPECT_TRUE(run("qpdf --check " + out));
    const std::string outlines = capture("qpdf --json --json-key=outlines " + out);
    EXPECT_NE(outlines.find("Second page"), std::string::npos) << outlines;
    EXPECT_NE(outlines.find("/Fit"), std::string::npos) << outlines;
    // qpdf counts pages from 1 here, so the bookmark's page index 1 appears as 2.
    EXPECT_NE(outlines.find("\"destpageposfrom1\": 2"), std::string::npos) << outlines;
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(outFolder)->size(), 1u) << "no temporary file is left";
}

// Flattened, a picture that every page shows stays one JPEG object that they all name, kept as the
// file stores it, and the file is about the size of its source; the pages still show the picture,
// and an annotation the screen shows though it is not marked for print.
TEST_F(Export, FlattenedPagesShareTheirPictureAsTheFileStoresIt) {
    constexpr int kPages = 12;
    const std::string jpeg = picturedpdf::photoJPEG(480, 320);
    const std::string source = testsupport::makeTempDirectory("pdf") + "/Pictured.pdf";
    ASSERT_TRUE(testpdf::write(source, picturedpdf::form(kPages, jpeg, 480, 320)));
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Flat.pdf";
    ASSERT_EQ(flattenTo(item->path(), out), kWritten);
    EXPECT_TRUE(run("qpdf --check " + out));

    const auto sourceSize = std::filesystem::file_size(source), flatSize = std::filesystem::file_size(out);
    // A quarter more than the source is the limit: for a source of 400,000 bytes the flattened
    // file must stay below 500,000. This catches a picture stored again for page after page.
    EXPECT_LT(flatSize, sourceSize * 5 / 4) << "source " << sourceSize << " bytes, flattened " << flatSize;

    // pdfimages lists one row per page that shows an image: the same object, a JPEG, on each.
    std::istringstream rows(capture("pdfimages -list " + out));
    std::string line;
    // This line and the next skip the two heading lines of the list.
    std::getline(rows, line);
    std::getline(rows, line);
    std::set<std::string> objects;
    int shown = 0;
    while (std::getline(rows, line)) {
        std::istringstream row(line);
        std::string pageNo, num, type, width, height, color, comp, bpc, enc, interp, object;
        // The columns are separated by spaces, so reading words in order reaches the object
        // number, the eleventh.
        row >> pageNo >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
        ++shown;
        EXPECT_EQ(enc, "jpeg") << line;
        EXPECT_EQ(width + "x" + height, "480x320") << line;
        objects.insert(object);
    }
    EXPECT_EQ(shown, kPages);
    ASSERT_EQ(objects.size(), 1u) << "pages share one image object";
    // --raw-stream-data returns the stream undecoded, so equality shows that the JPEG was not
    // compressed again on its way into the flattened file.
    EXPECT_EQ(exportcheck::capture("qpdf --show-object=" + *objects.begin() + " --raw-stream-data " + out),
              jpeg)
        << "the file's own JPEG bytes";

    for (int page : {1, kPages}) {
        SCOPED_TRACE(page);
        const auto flat = exportcheck::render("cairo", out, page), original = exportcheck::render("cairo", source, page);
        // At one pixel a point the compared area has 300 times 200, or 60,000 pixels, of which 300
        // are half a percent.
        EXPECT_LE(exportcheck::differingPixels(flat, original, {72, 60, 300, 200}, 792), 300) << "the picture";
        // The PDF point (540, 715) lies in image row 792 - 715 = 77. A page that could not be
        // drawn must not be dereferenced, hence the fallback.
        const auto caret = flat ? flat->pixel(540, 792 - 715) : graphics::RGBA{};
        EXPECT_TRUE(caret.green > 0.5f && caret.red < 0.2f && caret.blue < 0.2f) << "the caret";
    }
}

// Every kind of export is private to the user whatever the umask, and leaves no part behind.
TEST_F(Export, EveryKindOfExportIsPrivate) {
    // With 022 in force an ordinary new file would get mode 0644, so a 0600 below is the export's
    // doing. umask applies to the whole process and returns the old value, which the destructor
    // puts back even when an assertion ends the test early.
    struct Umask {
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } umask022;
    auto item = importPDF({{.content = testpdf::textAt(72, 700, "One"), .annots = {kSquare}},
                           {.content = testpdf::textAt(72, 700, "Two")}});
    ASSERT_TRUE(item);
    bookmarkSecondPage(item);  // so that an export with the outline option writes one
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    struct Case {
        const char* name;
        bool flattened, outline;
    } cases[] = {{"annotated", false, false}, {"annotated with outline", false, true},
                 {"flattened", true, false}, {"flattened with outline", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = testsupport::makeTempDirectory("private");
        const std::string out = folder + "/Out.pdf";
        ASSERT_TRUE(testpdf::write(out, "an older file"));  // replaced, whatever its mode
        ::chmod(out.c_str(), 0644);
        defaults.setBool(c.outline, settings::kZELOutlineExportOption);
        ASSERT_EQ(c.flattened ? flattenTo(item->path(), out) : exportTo(item->path(), out), kWritten);
        defaults.setBool(false, settings::kZELOutlineExportOption);
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        // The mask keeps the set-id and sticky bits along with the nine permission bits, so the
        // mode must be exactly 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(foundation::contentsOfDirectoryAtPath(folder)->size(), 1u) << "no part is left";
        if (c.flattened && c.outline) EXPECT_NE(capture("qpdf --json --json-key=outlines " + out).find("Second page"), std::string::npos);
    }
}

// The rows of each table of a package's store, as another connection reads them.
std::map<std::string, int> storedRows(const std::string& package) {
    // Counts through a read-only connection of its own, so it sees committed rows and not what the
    // reader still holds in memory. A table that cannot be queried gets no entry.
    std::map<std::string, int> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((package + "/Store.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        for (const char* table : {"ZELEntityPage", "ZELEntityAnnotation", "ZELEntityStream", "ZELEntityAttribute"}) {
            sqlite3_stmt* stmt = nullptr;
            const std::string query = std::string("SELECT COUNT(*) FROM \"") + table + "\"";
            if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                rows[table] = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
    // SQLite wants a handle closed even after a failed open, and closing a null one does nothing.
    sqlite3_close(db);
    return rows;
}

// A package its reader holds open, with a row the reader has not saved yet (the form, stored as
// the window's action menu asks for it) and pages it has not reached: both exports read the
// store and write nothing into it, and the reader's own rows go in after them.
TEST_F(Export, AnExportOfAnOpenDocumentLeavesItsStoreToTheReader) {
    // The empty second entry holds the place of the page tree, which is filled in once the page
    // numbers are known. Pages and links alternate from object 3 on, so /Kids becomes 3, 5 and 7.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>", ""};
    std::string kids;
    for (int i = 0; i < 3; ++i) {
        const int page = int(objects.size()) + 1;
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + std::to_string(page + 1) +
                          " 0 R] >>");
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [72 600 300 620] /Border [0 0 0] /P " +
                          std::to_string(page) + " 0 R /A << /S /URI /URI (https://example.org/" + std::to_string(i) +
                          ") >> >>");
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>";
    const std::string path = testsupport::makeTempDirectory("pdf") + "/Book.pdf";
    ASSERT_TRUE(testpdf::write(path, pdfobjects::assemble(objects)));
    auto item = import(path);
    ASSERT_TRUE(item);

    std::shared_ptr<ZELManagedDocument> reader;
    std::shared_ptr<ZELPDFDocument> pdf;
    onWorker([&] {
        reader = manager->documentForReader(item->path(), nullptr);
        if (reader->synchronousOpen()) pdf = reader->openPDFFile();
        if (!pdf) return 0;
        // Loading the annotations of the first page stores its link, the single annotation row
        // counted below. The form asked for next stays unsaved in the reader's context.
        pdf->loadPage(0)->annotations();
        pdf->getAcroForm();
        return 0;
    });
    ASSERT_TRUE(pdf);
    const auto before = storedRows(item->path());
    EXPECT_EQ(before.at("ZELEntityAnnotation"), 1);
    EXPECT_EQ(exportTo(item->path(), outFolder + "/Annotated.pdf"), kWritten);
    EXPECT_EQ(flattenTo(item->path(), outFolder + "/Flattened.pdf"), kWritten);
    // Equal counts in the four tables show that neither export added the form, or the links of
    // pages 2 and 3, to the reader's store.
    EXPECT_EQ(storedRows(item->path()), before);

    EXPECT_TRUE(onWorker([&] { return int(pdf->databaseAccessor()->saveContext()); })) << "the reader's form";
    EXPECT_EQ(pdf->loadPage(2)->annotations().size(), 1u);
    auto after = before;
    after["ZELEntityAttribute"] += 1;  // the form
    after["ZELEntityAnnotation"] += 1;  // the third page's link, stored by its first load
    // The reader has not loaded the second page, so that page's link is still not stored: there
    // are two annotation rows and not three.
    EXPECT_EQ(storedRows(item->path()), after);
    // Lets go of this reference to the PDF before the reader closes it.
    pdf.reset();
    onWorker([&] {
        reader->closePDFFile();
        return int(reader->synchronousClose());
    });
}

}  // namespace
