// Filling a form in the desktop window (SDL's offscreen driver) with pushed mouse, text and key
// events on the real document screen; then the annotated export, and those of the action menu's
// paths made while filling goes on, read back by qpdf, pdftotext and pdftocairo; and the values
// a process killed after filling leaves in the store.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormWidgetButton.h"
#include "forms/ui/ZELFormChoiceController.h"
#include "forms/ui/ZELFormInteractive.h"
#include "forms/ui/ZELFormRichTextController.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/Context.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/String.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "store/library/ChildProcess.h"
#include "store/library/ZELManagedDocument.h"
#include "support/ButtonKidsPDF.h"
#include "support/PDFObjects.h"
#include "support/StyledFormPDF.h"
#include "forms/ui/FormValueChecks.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/richtextview/ZELRichTextWebView.h"
#include "editing/ZELAnnotationEditor.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

std::string js(const std::string& script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

std::string textField(const std::string& name, const std::string& rect, int page, const std::string& more = "") {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [" + rect + "] /P " +
           std::to_string(page) + " 0 R /DA (/Helv 12 Tf 0 g) /F 4 " + more + " >>";
}

// A push button on page object 4, 100 by 30 at (300, y), with the action dictionary's entries.
std::string pushButton(const std::string& name, const std::string& y, const std::string& action) {
    return "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (" + name + ") /Rect [300 " + y + " 400 " +
           std::to_string(std::stoi(y) + 30) + "] /P 4 0 R /F 4 /MK << /CA (" + name + ") >> /A << " + action + " >> >>";
}

const std::string kNumber = "/AA << /K " + js("AFNumber_Keystroke(2, 0, 0, 0, \"\", true);") + " /F " +
                            js("AFNumber_Format(2, 0, 0, 0, \"\", true);") + " >>";

// Two pages. Page 1: "name" (default "Jane"), "qty" (a number), "code" (MaxLen 5), the check
// box "agree" and the radio group "color" (red, blue). Page 2: "price" (a number), "total"
// (read-only, the sum of qty, price and ship), the list "size", the combo box "ship" (export
// values 1 and 5) and a push button that resets the form.
std::string formPDF() {
    const std::string on = pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f");
    const std::string off = pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
    const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    const std::string label = "BT /F1 18 Tf 72 720 Td (Order form) Tj ET";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 18 0 R] /Count 2 >>",
        "<< /Fields [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] /CO [14 0 R] "
        "/DR << /Font << /Helv 23 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 23 0 R >> >> "
        "/Contents 19 0 R /Annots [6 0 R 7 0 R 8 0 R 9 0 R 11 0 R 12 0 R] >>",
        "",
        textField("name", "72 650 372 680", 4, "/V (Jane) /DV (Jane)"),
        textField("qty", "72 600 272 630", 4, kNumber),
        textField("code", "72 550 272 580", 4, "/MaxLen 5"),
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [72 500 92 520] /P 4 0 R /F 4 /V /Off /AS /Off "
        "/AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>",
        "<< /FT /Btn /T (color) /Ff 49152 /V /Off /Kids [11 0 R 12 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [72 460 92 480] /P 4 0 R /F 4 /AS /Off "
        "/AP << /N << /red 20 0 R /Off 21 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [120 460 140 480] /P 4 0 R /F 4 /AS /Off "
        "/AP << /N << /blue 20 0 R /Off 21 0 R >> >> >>",
        textField("price", "72 650 272 680", 18, kNumber),
        textField("total", "72 600 272 630", 18,
                  "/Ff 1 /AA << /C " + js("AFSimple_Calculate(\"SUM\", [\"qty\", \"price\", \"ship\"]);") + " /F " +
                      js("AFNumber_Format(2, 0, 0, 0, \"\", true);") + " >>"),
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (size) /Rect [72 450 272 530] /P 18 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Opt [(S) (M) (L)] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (ship) /Rect [72 400 272 430] /P 18 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Opt [[(1) (ground)] [(5) (air)]] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (reset) /Rect [300 400 400 430] /P 18 0 R /F 4 "
        "/MK << /CA (Reset) >> /A << /S /ResetForm >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 23 0 R >> >> "
        "/Contents 22 0 R /Annots [13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] >>",
        pdfobjects::stream("", label),
        on,
        off,
        pdfobjects::stream("", "BT /F1 18 Tf 72 720 Td (Totals) Tj ET"),
        helv,
    });
}

// A rich value as current editors write it: the body's own size and colour, and paragraphs.
const std::string kRichValue =
    "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Editor:21.1.0\" xfa:spec=\"2.0.2\" "
    "style=\"font-size:14.0pt;text-align:left;color:#FF0000;font-weight:normal;font-style:normal;"
    "font-family:Helvetica,sans-serif;font-stretch:normal\"><p dir=\"ltr\" style=\"margin-top:0pt;margin-bottom:0pt\">"
    "First line</p><p dir=\"ltr\" style=\"margin-top:0pt;margin-bottom:0pt\">Second <b>bold</b></p></body>";

// Body text at 14 pt, a run at 18 pt in blue, two paragraphs.
const std::string kBlueBody =
    "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Editor:21.1.0\" xfa:spec=\"2.0.2\" "
    "style=\"font-size:14.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
    "font-family:Helvetica,sans-serif;font-stretch:normal\">";
const std::string kBlueRichValue = kBlueBody + "<p dir=\"ltr\">Body <span style=\"font-size:18.0pt;color:#0000FF\">BIG</span></p>"
                                               "<p dir=\"ltr\">Second</p></body>";

// One page with the multi-line rich-text field "notes" holding `value`.
std::string richTextPDF(const std::string& value = kRichValue) {
    const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
        textField("notes", "72 500 372 600", 4,
                  "/Ff 33558528 /V (First line\\rSecond bold) /RV (" + value + ")"),
        helv,
    });
}

// One page: the text fields "name" and "city" (defaults "Jane" and "Oslo") and "qty", and three
// reset buttons: one naming "name", one excluding it (flag 1), one naming a field the form lacks.
std::string resetButtonsPDF() {
    const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    auto button = [](const std::string& name, const std::string& y, const std::string& fields) {
        return pushButton(name, y, "/S /ResetForm " + fields);
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /DR << /Font << /Helv 11 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
        textField("name", "72 650 272 680", 4, "/V (Max) /DV (Jane)"),
        textField("city", "72 600 272 630", 4, "/V (Rome) /DV (Oslo)"),
        textField("qty", "72 550 272 580", 4, "/V (7)"),
        button("only", "500", "/Fields [(name)]"),
        button("except", "450", "/Fields [(name)] /Flags 1"),
        button("missing", "400", "/Fields [(nothing)]"),
        helv,
    });
}

// Two pages; page 1 holds two push buttons going to a page: "second" to page 2, "past" to an
// object that is not a page.
std::string goToButtonsPDF() {
    auto button = [](const std::string& name, const std::string& y, const std::string& dest) {
        return pushButton(name, y, "/S /GoTo /D " + dest);
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
        "<< /Fields [6 0 R 7 0 R] /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        button("second", "500", "[5 0 R /Fit]"),
        button("past", "400", "[3 0 R /Fit]"),
    });
}

// One page: the text fields "name" and "amount" (a number its format script shows as
// "$1,234.50") and the check box "agree", empty.
std::string moneyFormPDF() {
    const std::string money = "/AA << /K " + js("AFNumber_Keystroke(2, 0, 0, 0, \"$\", true);") + " /F " +
                              js("AFNumber_Format(2, 0, 0, 0, \"$\", true);") + " >>";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R 7 0 R] /DR << /Font << /Helv 11 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 11 0 R >> >> "
        "/Contents 8 0 R /Annots [5 0 R 6 0 R 7 0 R] >>",
        textField("name", "72 650 372 680", 4),
        textField("amount", "72 600 272 630", 4, money),
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [72 550 92 570] /P 4 0 R /F 4 /V /Off /AS /Off "
        "/AP << /N << /Yes 9 0 R /Off 10 0 R >> >> >>",
        pdfobjects::stream("", "BT /F1 18 Tf 72 720 Td (Payment) Tj ET"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

// Three pages. Page 1: the text fields "head" and "top", near the page's top, and "left", at
// its left edge; at that edge too the check box "box", the radio button "pick" and the combo box
// "ship" below "left" and the list "size" above it; the check box "corner" at the right edge.
// Page 2: "upper" in its top strip and "lower" near its bottom. Page 3: "last".
std::string hiddenFieldsPDF() {
    const std::string on = pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f");
    const std::string off = pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
    auto checkBox = [](const std::string& name, const std::string& rect) {
        return "<< /Type /Annot /Subtype /Widget /FT /Btn /T (" + name + ") /Rect [" + rect +
               "] /P 4 0 R /F 4 /V /Off /AS /Off /AP << /N << /Yes 19 0 R /Off 20 0 R >> >> >>";
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Fields [7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 13 0 R 14 0 R 15 0 R 17 0 R 18 0 R 21 0 R] "
        "/DR << /Font << /Helv 12 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Annots [13 0 R 7 0 R 8 0 R 14 0 R 16 0 R 17 0 R 18 0 R 21 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9 0 R 10 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R] >>",
        textField("top", "72 706 272 726", 4),
        textField("left", "20 400 120 430", 4),
        textField("upper", "72 762 272 782", 5),
        textField("lower", "72 100 272 130", 5),
        textField("last", "72 400 272 430", 6),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        textField("head", "72 728 272 748", 4),
        checkBox("box", "20 360 40 380"),
        "<< /FT /Btn /T (pick) /Ff 49152 /V /Off /Kids [16 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [20 330 40 350] /P 4 0 R /F 4 /AS /Off "
        "/AP << /N << /a 19 0 R /Off 20 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (ship) /Rect [20 290 140 310] /P 4 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Opt [(ground) (air)] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (size) /Rect [20 600 140 660] /P 4 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Opt [(S) (M) (L)] >>",
        on,
        off,
        checkBox("corner", "575 450 595 470"),
    });
}

// The sizes of borderedFieldsPDF's fields: whole points, or `wider` and `taller` than that.
struct BorderedSize {
    const char* name;
    float wider, taller;
};
const BorderedSize kBorderedSizes[] = {{"WholePoints", 0, 0}, {"Tenths", 0.9f, 0.277f}, {"Halves", 0.5f, 0.5f}};

// The text field "name", the combo box "ship", the list box "size" and the check box "agree" of
// borderedFieldsPDF at whole points, each `wider` and `taller` in `size`.
std::map<std::string, Rect> borderedFields(const BorderedSize& size) {
    std::map<std::string, Rect> fields{
        {"name", {72, 650, 150, 22}}, {"ship", {72, 600, 150, 22}}, {"size", {72, 500, 150, 60}}, {"agree", {72, 450, 20, 20}}};
    for (auto& [name, rect] : fields) rect = {rect.minX(), rect.minY(), rect.width() + size.wider, rect.height() + size.taller};
    return fields;
}

// One page of fields with a black border and no appearance for their value: the text field
// "name", the combo box "ship" (Train, Truck), the list box "size" (Tall, Tiny) and the check
// box "agree", off, of the size given.
std::string borderedFieldsPDF(const BorderedSize& size) {
    const std::string widget = "/Type /Annot /Subtype /Widget /P 4 0 R /F 4 /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> ";
    auto fields = borderedFields(size);
    const auto rect = [&](const std::string& name) {
        const Rect r = fields.at(name);
        char text[96];
        std::snprintf(text, sizeof text, "/Rect [%g %g %g %g]", double(r.minX()), double(r.minY()), double(r.maxX()),
                      double(r.maxY()));
        return std::string(text);
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R] /DR << /Font << /Helv 9 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
        "<< " + widget + "/FT /Tx /T (name) " + rect("name") + " >>",
        "<< " + widget + "/FT /Ch /Ff 131072 /T (ship) /Opt [(Train) (Truck)] " + rect("ship") + " >>",
        "<< " + widget + "/FT /Ch /T (size) /Opt [(Tall) (Tiny)] " + rect("size") + " >>",
        "<< " + widget + "/FT /Btn /T (agree) /V /Off /AS /Off " + rect("agree") + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class FormFillingWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        std::filesystem::create_directories(bundle + "/PDFs");
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Order.pdf", pdf()));
    }
    virtual std::string pdf() const { return formPDF(); }
    virtual int pageCount() const { return 2; }
    virtual float windowScale() const { return 1; }

    // The reader with both pages' widgets built.
    void open() {
        launchInWindow(1, 20, windowScale());
        ASSERT_FALSE(HasFatalFailure());
        reader = openFromHome();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(turnUntil([&] {
            for (int page = 0; page < pageCount(); ++page) {
                ZELPDFPageView* v = reader->pageViewForPageNumber(page);
                if (!v || !v->pageIsLoaded() || !v->page()->builtPageWidget()) return false;
            }
            return true;
        }));
        form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
        ASSERT_TRUE(form);
    }
    ZELFormFieldText& text(const std::string& name) const {
        return dynamic_cast<ZELFormFieldText&>(*form->findFieldByName(name));
    }
    ZELFormFieldChoice& choice(const std::string& name) const {
        return dynamic_cast<ZELFormFieldChoice&>(*form->findFieldByName(name));
    }
    // The widget's rectangle on the screen.
    Rect onScreen(int page, Rect pageRect) const {
        ZELPDFPageView* v = reader->pageViewForPageNumber(page);
        return v->convertRectToView(v->convertPageRectToScreenRect(pageRect), nullptr);
    }
    // A click on the page once it takes taps (a tap while its layers are painted again in the
    // background is a bare tap), then time for the tap to be told from a double tap, or, when
    // given, until the click has had its effect: a busy machine takes longer.
    void clickPage(int page, Rect pageRect, const std::function<bool()>& done = nullptr) {
        Rect r = onScreen(page, pageRect);
        ZELPDFPageView& view = *reader->pageViewForPageNumber(page);
        ASSERT_TRUE(turnUntil([&] { return !view.isRenderingInBackground(); }, 5));
        // A widget under the keyboard tool bar at the window's bottom is first scrolled up, as
        // a user does with the wheel.
        ui::View* bar = filling() ? filling()->widgetToolBar() : nullptr;
        for (int i = 0; i < 10 && bar && !bar->isHidden() && bar->window() &&
                        bar->convertRectToView(bar->bounds(), nullptr).intersects(r);
             ++i) {
            wheel({r.midX(), 200}, -1);
            runFor(0.3);
            r = onScreen(page, pageRect);
        }
        ASSERT_TRUE(turnUntilHittable(view, {r.midX(), r.midY()}));
        click({r.midX(), r.midY()});
        runFor(0.5);
        if (done) { EXPECT_TRUE(turnUntil(done, 5)); }
    }
    void clickView(ui::View& view) {
        const Rect r = view.convertRectToView(view.bounds(), nullptr);
        click({r.midX(), r.midY()});
        runFor(0.4);
    }
    void type(const std::string& characters) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sdl->sdlWindow());
        std::snprintf(e.text.text, sizeof e.text.text, "%s", characters.c_str());
        sdltest::push(e);
        runFor(0.1);
    }
    void key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
        sdltest::pushKey(*sdl, code, mod);
        runFor(0.3);
    }
    // Ctrl + wheel: the canvas zooms about the point.
    void zoomAt(Point screen, float scale) {
        SDL_SetModState(KMOD_LCTRL);
        for (int i = 0; i < 60 && reader->canvas()->zoomScale() < scale; ++i) {
            const Point w = sdl->windowPosition(screen);
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = SDL_GetWindowID(sdl->sdlWindow());
            e.wheel.y = 1;
            e.wheel.preciseY = 1;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            e.wheel.mouseX = Sint32(std::lround(w.x));
            e.wheel.mouseY = Sint32(std::lround(w.y));
            sdltest::push(e);
            sdl->runOnce(0);
        }
        SDL_SetModState(KMOD_NONE);
        runFor(0.8);
    }
    // The inline input lies over the widget as the page shows it now, in the widget's font at the zoom.
    void expectInputOver(int page, Rect pageRect, float fontSize) {
        ASSERT_TRUE(input());
        const Rect seen = input()->convertRectToView(input()->bounds(), nullptr);
        const Rect widget = onScreen(page, pageRect);
        // Whole points in the page view's own coordinates, which the canvas's zoom scales.
        const float zoom = reader->canvas()->zoomScale();
        EXPECT_NEAR(seen.minX(), widget.minX(), zoom);
        EXPECT_NEAR(seen.minY(), widget.minY(), zoom);
        EXPECT_NEAR(seen.width(), widget.width(), 2 * zoom);
        EXPECT_NEAR(seen.height(), widget.height(), 2 * zoom);
        EXPECT_NEAR(input()->font().pointSize(), fontSize * reader->pageViewForPageNumber(page)->virtualZoom(), 0.5);
    }
    // The window's pixels within a screen rectangle that match.
    int pixelsOnScreen(Rect area, const std::function<bool(const graphics::RGBA&)>& match) const {
        const auto picture = sdl->readPixels();
        if (!picture) return -1;
        const Point a = sdl->windowPosition(area.origin), b = sdl->windowPosition({area.maxX(), area.maxY()});
        int n = 0;
        for (int y = std::max(0, int(a.y)); y < std::min(int(b.y), picture->pixelHeight()); ++y)
            for (int x = std::max(0, int(a.x)); x < std::min(int(b.x), picture->pixelWidth()); ++x)
                n += match(picture->pixel(x, y));
        return n;
    }
    // Those that are dark (as a tick, a dot or text).
    int darkPixelsOnScreen(Rect area) const {
        return pixelsOnScreen(area, [](const graphics::RGBA& p) { return p.red < 0.3f && p.green < 0.3f && p.blue < 0.3f; });
    }
    // The part of the window the pages show in.
    Rect pagesOnScreen() const {
        ui::View& canvas = *reader->canvas();
        return canvas.convertRectToView(canvas.bounds(), nullptr);
    }
    bool outOfView(int page, Rect pageRect) const { return !onScreen(page, pageRect).intersects(pagesOnScreen()); }
    // Where the user sees the pages: below the tab bar, above the form bar while it is up,
    // right of the side panel while it is out.
    Rect seenArea() const {
        Rect area = pagesOnScreen();
        ui::View& screen = *reader->view();
        const float tabBottom = screen.convertRectToView({0, 0, 1, reader->tabBarVisibleHeight()}, nullptr).maxY();
        float top = std::max(area.minY(), tabBottom), bottom = area.maxY(), left = area.minX();
        ui::View* bar = filling() ? filling()->widgetToolBar() : nullptr;
        if (bar && !bar->isHidden()) bottom = std::min(bottom, bar->convertRectToView(bar->bounds(), nullptr).minY());
        if (ZELLeftToolBarController* panel = reader->leftToolbarController(); panel && panel->isShow())
            left = std::max(left, panel->view()->convertRectToView(panel->view()->bounds(), nullptr).maxX());
        return {left, top, area.maxX() - left, bottom - top};
    }
    bool wholly(int page, Rect field) const { return seenArea().contains(onScreen(page, field)); }
    bool hidden(int page, Rect field) const { return !seenArea().intersects(onScreen(page, field)); }
    bool popoverShows() const {
        return filling() && filling()->popoverController() && filling()->popoverController()->isPopoverVisible();
    }
    // Fills the text field on page 1 with `typed`, takes `step` until the field lies wholly out
    // of view, and types on: the filling has ended, the value stored, and no field took the key.
    void fillAndMoveOutOfView(const std::string& name, Rect field, const std::string& typed, const std::function<void()>& step) {
        SCOPED_TRACE(name);
        clickPage(0, field, [&] { return input() != nullptr; });
        ASSERT_TRUE(input());
        key(SDLK_a, KMOD_CTRL);
        type(typed);
        ASSERT_EQ(input()->text(), typed);
        for (int i = 0; i < 30 && !outOfView(0, field); ++i) {
            step();
            runFor(0.05);
        }
        ASSERT_TRUE(outOfView(0, field));
        type("X");
        EXPECT_FALSE(filling()->isActive());
        EXPECT_FALSE(input()) << "the input holds " << input()->text();
        EXPECT_EQ(text(name).content(), typed);
    }
    // A field's value as a fresh open of the document's store reads it.
    std::string stored(const std::string& name) const { return formvalues::stored(*reader->document(), name); }
    // Each field's value in the store and in the annotated export read by qpdf (a button's as
    // its state's name, an empty text as none).
    void expectStoredAndExported(const std::map<std::string, std::string>& values) {
        const exportcheck::FormFields fields = formvalues::exported(*reader->document());
        for (const auto& [name, value] : values) {
            EXPECT_EQ(stored(name), value) << name;
            const bool button = dynamic_cast<ZELFormFieldButton*>(form->findFieldByName(name).get()) != nullptr;
            if (button) EXPECT_EQ(fields.values.at(name), "/" + value) << name;
            else if (value.empty()) EXPECT_TRUE(fields.values.at(name).is_null()) << name;
            else EXPECT_EQ(fields.values.at(name), "u:" + value) << name;
        }
    }
    // The form bar shows at the bottom of the document screen, or on the keyboard's top.
    bool formBarUp() const {
        ui::View& bar = *filling()->widgetToolBar();
        const Rect seen = bar.convertRectToView(bar.bounds(), nullptr);
        return !bar.isHidden() && bar.window() && seen.maxY() <= pagesOnScreen().maxY() + 0.5f;
    }
    ZELFormInteractive* filling() const { return reader->formInteractive(); }
    ui::TextField* input() const { return filling() ? dynamic_cast<ui::TextField*>(filling()->activeText()) : nullptr; }
    std::string selectedName() const {
        return filling() && filling()->selectedWidget() ? filling()->selectedWidget()->field()->fullName() : "";
    }
    ui::View& barItem(const std::string& title) const {
        for (const auto& item : filling()->widgetToolBar()->items())
            if (item->title() == title || (title == "Done" && item->isSystemItem() && !item->isSpace()))
                return item->view();
        ADD_FAILURE() << "no " << title;
        return *filling()->widgetToolBar();
    }
    // Clicks the alert's button with that title.
    void answerAlert(const std::string& message, const std::string& button) {
        ASSERT_TRUE(turnUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 5));
        auto alert = ui::AlertView::visibleAlerts().back();
        EXPECT_EQ(alert->message(), message);
        for (int i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == button) {
                clickView(*alert->buttonAtIndex(i));
                return;
            }
        ADD_FAILURE() << "no button " << button;
    }
    // Picks the row of the open choice popover.
    void pickRow(int row) {
        ASSERT_TRUE(filling()->popoverController() && filling()->popoverController()->isPopoverVisible());
        auto* list = dynamic_cast<ZELFormChoiceController*>(filling()->popoverController()->contentViewController());
        ASSERT_TRUE(list);
        ui::TableView* table = list->tableView();
        const Rect r = table->convertRectToView(table->rectForRowAtIndexPath({0, row}), nullptr);
        click({r.midX(), r.midY()});
        runFor(0.4);
    }
    std::string runCommand(const std::string& command) const {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    ZELDocumentController* reader = nullptr;
    std::shared_ptr<ZELForm> form;
};

class RichTextFieldWindow : public FormFillingWindow {
protected:
    std::string pdf() const override { return richTextPDF(); }
    int pageCount() const override { return 1; }
    ZELFormRichTextController* editor() const {
        auto* navigation = dynamic_cast<ui::NavigationController*>(reader->presentedViewController());
        return navigation ? dynamic_cast<ZELFormRichTextController*>(navigation->viewControllers().front().get()) : nullptr;
    }
    // Opens the field's editor with a click, runs `edit` in it and closes it with its Done button.
    void editAndDone(const std::function<void()>& edit) {
        clickPage(0, {72, 500, 300, 100}, [&] { return editor() != nullptr; });
        ASSERT_TRUE(editor());
        // Typing reaches the text once it has the keyboard.
        ASSERT_TRUE(turnUntil([&] { return editor()->webView() && editor()->webView()->hasText() && editor()->webView()->isFirstResponder(); }, 5));
        edit();
        ui::BarButtonItem* done = nullptr;
        for (const auto& item : editor()->navigationItem().rightBarButtonItems())
            if (item->title() == "Done") done = item.get();
        ASSERT_TRUE(done);
        ui::View& button = done->view();
        const Point at = button.convertPointToView({button.bounds().midX(), button.bounds().midY()}, nullptr);
        ASSERT_TRUE(turnUntilHittable(button, at, 10));
        click(at);
        ASSERT_TRUE(turnUntil([&] { return reader->presentedViewController() == nullptr; }, 10));
    }
};

// Opened and closed with Done, the field keeps its value as it was; edited, it keeps the body's
// size and colour and its paragraphs, and the export carries the same value.
TEST_F(RichTextFieldWindow, DoneKeepsTheValuesStylesAndWritesNothingUnedited) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    ZELFormFieldText& notes = text("notes");
    ASSERT_TRUE(notes.isRichText());
    ASSERT_EQ(notes.richTextContent(), kRichValue);
    const std::string plain = notes.content();

    ASSERT_NO_FATAL_FAILURE(editAndDone([] {}));
    EXPECT_EQ(notes.richTextContent(), kRichValue);
    EXPECT_EQ(notes.content(), plain);

    ASSERT_NO_FATAL_FAILURE(editAndDone([&] {
        key(SDLK_END);
        type(" more");
    }));
    const std::string edited = notes.richTextContent();
    // The declaration and the body tag with its size and colour as they were.
    EXPECT_EQ(edited.rfind(kRichValue.substr(0, kRichValue.find("<p ")), 0), 0u) << edited;
    EXPECT_EQ(edited.find("font-size:x-small"), std::string::npos) << edited;
    EXPECT_EQ(edited.find("size="), std::string::npos) << edited;
    const std::string p = "<p dir=\"ltr\" style=\"margin-top:0pt;margin-bottom:0pt\">";
    // Typed at the end, the text takes the bold it follows.
    EXPECT_NE(edited.find(p + "First line</p>" + p + "Second <b>bold more</b></p></body>"), std::string::npos) << edited;

    // The export's /RV is the field's value.
    const std::string out = testsupport::makeTempDirectory("export") + "/notes.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const std::string dump = runCommand("qpdf --qdf --object-streams=disable " + out + " -");
    EXPECT_NE(dump.find("bold more</b></p></body>"), std::string::npos);
}

class BlueRichTextFieldWindow : public RichTextFieldWindow {
protected:
    std::string pdf() const override { return richTextPDF(kBlueRichValue); }
    float windowScale() const override { return 2; }
    // The height of the blue run as the window draws the field, once its drawing has settled.
    int drawnBlue() {
        ZELPDFPageView& view = *reader->pageViewForPageNumber(0);
        EXPECT_TRUE(turnUntil([&] { return !view.isRenderingInBackground(); }, 10));
        runFor(0.5);
        return blueHeight(*sdl, onScreen(0, {72, 500, 300, 100}));
    }
};

// Done without an edit leaves the value as it was; three edits each keep the run's size and
// colour and both paragraphs, and the window draws the run at the same size every time.
TEST_F(BlueRichTextFieldWindow, RepeatedEditsKeepSizesColoursAndParagraphs) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    ZELFormFieldText& notes = text("notes");
    ASSERT_EQ(notes.richTextContent(), kBlueRichValue);
    const int blue = drawnBlue();
    ASSERT_GT(blue, 5);

    ASSERT_NO_FATAL_FAILURE(editAndDone([] {}));
    EXPECT_EQ(notes.richTextContent(), kBlueRichValue);
    EXPECT_NEAR(drawnBlue(), blue, 1);

    std::string typed;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_NO_FATAL_FAILURE(editAndDone([&] {
            key(SDLK_END);
            type("!");
        }));
        typed += "!";
        EXPECT_EQ(notes.richTextContent(), kBlueBody + "<p dir=\"ltr\">Body <span style=\"color:#0000FF;font-size:18pt;\">BIG</span></p>"
                                                       "<p dir=\"ltr\">Second" + typed + "</p></body>");
        EXPECT_NEAR(drawnBlue(), blue, 1);
    }
    const std::string out = testsupport::makeTempDirectory("export") + "/notes.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const std::string dump = runCommand("qpdf --qdf --object-streams=disable " + out + " -");
    EXPECT_NE(dump.find("BIG</span></p><p dir=\"ltr\">Second!!!</p></body>"), std::string::npos);
}

TEST_F(FormFillingWindow, TypingStepsThroughFieldsAcrossPagesAndIsExported) {
    open();
    ASSERT_FALSE(HasFatalFailure());

    // The input lies exactly over the widget at the page's zoom, pale yellow by default.
    clickPage(0, {72, 650, 300, 30}, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    EXPECT_EQ(input()->text(), "Jane");
    expectInputOver(0, {72, 650, 300, 30}, 12);
    EXPECT_EQ(input()->backgroundColor(), graphics::Color::rgb(1, 252 / 255.f, 217 / 255.f));
    EXPECT_FALSE(filling()->widgetToolBar()->isHidden());

    // Non-ASCII text; Tab commits and moves on.
    key(SDLK_a, KMOD_CTRL);
    type("Zoë 名前");
    key(SDLK_TAB);
    EXPECT_EQ(text("name").content(), "Zoë 名前");
    EXPECT_EQ(selectedName(), "qty");

    // The key-stroke script keeps the letter out; the format script shows the committed number.
    type("12");
    type("a");
    type("5");
    ASSERT_TRUE(input());
    EXPECT_EQ(input()->text(), "125");
    key(SDLK_RETURN);  // commits and moves on, as Tab does
    EXPECT_EQ(text("qty").content(), "125");
    EXPECT_EQ(text("qty").formattedContent(), "125.00");
    EXPECT_EQ(selectedName(), "code");

    // MaxLen 5 holds.
    for (const char* c : {"a", "b", "c", "d", "e", "f", "g"}) type(c);
    EXPECT_EQ(input()->text(), "abcde");

    // Shift+Tab goes back; Tab steps over the check box and the radio buttons to the next page.
    key(SDLK_TAB, KMOD_SHIFT);
    EXPECT_EQ(selectedName(), "qty");
    EXPECT_EQ(text("code").content(), "abcde");
    for (const char* expected : {"code", "agree", "color", "color", "price"}) {
        key(SDLK_TAB);
        EXPECT_EQ(selectedName(), expected);
    }
    ASSERT_TRUE(filling()->activePageView());
    EXPECT_EQ(filling()->activePageView()->pageNumber(), 1);

    // A commit recalculates the total.
    type("3.5");
    key(SDLK_TAB);
    EXPECT_EQ(text("price").content(), "3.5");
    ASSERT_TRUE(turnUntil([&] { return text("total").content() == "128.5"; }, 5)) << text("total").content();
    EXPECT_EQ(text("total").formattedContent(), "128.50");

    // A choice recalculates it too; the list and the combo box pick.
    runFor(0.5);
    const auto popoverShows = [&] { return filling()->popoverController() && filling()->popoverController()->isPopoverVisible(); };
    clickPage(1, {72, 400, 200, 30}, popoverShows);
    pickRow(1);
    EXPECT_EQ(choice("ship").selectedValues(), std::vector<std::string>{"5"});
    EXPECT_FALSE(filling()->popoverController());
    ASSERT_TRUE(turnUntil([&] { return text("total").content() == "133.5"; }, 5)) << text("total").content();
    clickPage(1, {72, 450, 200, 80}, popoverShows);
    pickRow(1);
    EXPECT_EQ(choice("size").selectedValues(), std::vector<std::string>{"M"});

    // Done ends filling; the page's changes go to the database.
    clickView(barItem("Done"));
    EXPECT_FALSE(filling()->isActive());

    // Check box and radio buttons toggle.
    reader->gotoPage(0, false);
    runFor(0.5);
    auto buttonsNamed = [&](const std::string& name) {
        std::vector<ZELFormWidgetButton*> found;
        const auto widgets = reader->pageViewForPageNumber(0)->page()->builtPageWidget();
        for (const auto& w : *widgets)
            if (auto* b = dynamic_cast<ZELFormWidgetButton*>(w.get()); b && b->field()->fullName() == name)
                found.push_back(b);
        return found;
    };
    ASSERT_EQ(buttonsNamed("agree").size(), 1u);
    ZELFormWidgetButton* box = buttonsNamed("agree")[0];
    clickPage(0, {72, 500, 20, 20}, [&] { return box->isSelected(); });
    clickPage(0, {72, 500, 20, 20}, [&] { return !box->isSelected(); });
    clickPage(0, {72, 500, 20, 20}, [&] { return box->isSelected(); });
    const auto radios = buttonsNamed("color");
    ASSERT_EQ(radios.size(), 2u);
    ZELFormWidgetButton *red = radios[0], *blue = radios[1];
    clickPage(0, {120, 460, 20, 20}, [&] { return blue->isSelected(); });
    EXPECT_FALSE(red->isSelected());
    clickPage(0, {72, 460, 20, 20}, [&] { return red->isSelected(); });
    EXPECT_FALSE(blue->isSelected());
    clickView(barItem("Done"));

    // The annotated export holds every value and its appearance.
    const std::string folder = testsupport::makeTempDirectory("export");
    const std::string out = folder + "/filled.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const std::string acroform = runCommand("qpdf --json --json-key=acroform " + out);
    auto json = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(acroform));
    ASSERT_TRUE(json) << acroform;
    auto fields = json->objectForKeyAs<foundation::Dictionary>("acroform")->objectForKeyAs<foundation::Array>("fields");
    ASSERT_TRUE(fields);
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < fields->count(); ++i) {
        auto field = fields->objectAtIndexAs<foundation::Dictionary>(i);
        auto name = field->objectForKeyAs<foundation::String>("fullname");
        auto value = field->objectForKeyAs<foundation::String>("value");
        if (name && value) values[name->value()] = value->value();
    }
    EXPECT_EQ(values["name"], "u:Zoë 名前");
    EXPECT_EQ(values["qty"], "u:125");
    EXPECT_EQ(values["code"], "u:abcde");
    EXPECT_EQ(values["price"], "u:3.5");
    EXPECT_EQ(values["total"], "u:133.5");
    EXPECT_EQ(values["size"], "u:M");
    EXPECT_EQ(values["ship"], "u:5");
    EXPECT_EQ(values["agree"], "/Yes");
    EXPECT_EQ(values["color"], "/red");
    const std::string shown = runCommand("pdftotext " + out + " -");
    for (const char* typed : {"Zoë", "125.00", "abcde", "133.50"}) EXPECT_NE(shown.find(typed), std::string::npos) << typed << "\n" << shown;
}

// In a text field the caret keys move the caret, Shift with them selecting, and leave the page
// where it is; a key that turns the page ends the field's filling first, its value stored, and
// what is typed after reaches no field, also when the field stays in view.
TEST_F(FormFillingWindow, CaretKeysStayInTheFieldAndAPageKeyEndsItsFillingFirst) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, {72, 650, 300, 30}, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    ASSERT_EQ(input()->text(), "Jane");
    key(SDLK_HOME);
    type("X");
    key(SDLK_END);
    type("Y");
    key(SDLK_LEFT);
    key(SDLK_LEFT);
    type("_");
    key(SDLK_LEFT, KMOD_LSHIFT);
    key(SDLK_LEFT, KMOD_LSHIFT);
    type("Z");
    key(SDLK_RIGHT);
    key(SDLK_LEFT, KMOD_LSHIFT);
    key(SDLK_END, KMOD_LSHIFT);
    type("!");
    key(SDLK_UP);
    type("[");
    key(SDLK_DOWN);
    type("]");
    ASSERT_TRUE(input());
    EXPECT_EQ(input()->text(), "[XJaZe!]");
    EXPECT_EQ(reader->currentPage(), 0);
    EXPECT_TRUE(filling()->isActive());

    key(SDLK_PAGEDOWN);
    EXPECT_EQ(reader->currentPage(), 1);
    EXPECT_FALSE(filling()->isActive());
    EXPECT_FALSE(input());
    EXPECT_EQ(text("name").content(), "[XJaZe!]");
    type("W");
    key(SDLK_BACKSPACE);
    key(SDLK_RETURN);
    EXPECT_EQ(text("name").content(), "[XJaZe!]");

    // So too where the field stays in view: the price near the top of page 2, filled while
    // page 1 is the current one, rises to the window's top with Page Down.
    const Rect price{72, 650, 200, 30};
    const Rect pages = pagesOnScreen();
    for (int i = 0; i < 30 && reader->currentPage() != 0; ++i) {
        wheel({pages.midX(), pages.midY()}, 1);
        runFor(0.1);
    }
    ASSERT_EQ(reader->currentPage(), 0);
    clickPage(1, price, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    type("4");
    key(SDLK_PAGEDOWN);
    EXPECT_EQ(reader->currentPage(), 1);
    EXPECT_FALSE(outOfView(1, price));
    EXPECT_FALSE(filling()->isActive());
    type("W");
    EXPECT_EQ(text("price").content(), "4");

    const std::string out = testsupport::makeTempDirectory("export") + "/caret.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const exportcheck::FormFields fields = exportcheck::formFields(out);
    EXPECT_EQ(fields.values.at("name"), "u:[XJaZe!]");
    EXPECT_EQ(fields.values.at("price"), "u:4");
}

// A field scrolled out of sight by the wheel, or zoomed out of it, while it is filled ends its
// filling, its value stored; what is typed after reaches no field.
TEST_F(FormFillingWindow, AFieldScrolledOrZoomedOutOfViewEndsItsFillingAndTakesNoKeys) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect seen = pagesOnScreen();
    const Rect name{72, 650, 300, 30}, code{72, 550, 200, 30};
    fillAndMoveOutOfView("name", name, "Seen", [&] { wheel({seen.midX(), seen.midY()}, -1); });
    for (int i = 0; i < 30 && outOfView(0, code); ++i) {
        wheel({seen.midX(), seen.midY()}, 1);
        runFor(0.05);
    }
    fillAndMoveOutOfView("code", code, "abc", [&] { zoomAt({seen.midX(), seen.maxY() - 100}, 3); });
    EXPECT_EQ(text("qty").content(), "");
    EXPECT_EQ(text("price").content(), "");

    const std::string out = testsupport::makeTempDirectory("export") + "/scrolled.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    exportcheck::FormFields fields = exportcheck::formFields(out);
    EXPECT_EQ(fields.values["name"], "u:Seen");
    EXPECT_EQ(fields.values["code"], "u:abc");
    for (const char* other : {"qty", "price"}) EXPECT_TRUE(fields.values[other].is_null()) << other;
}

// The pages shown one at a time.
class PagedFormFillingWindow : public FormFillingWindow {
protected:
    void SetUp() override {
        FormFillingWindow::SetUp();
        foundation::UserDefaults::standardUserDefaults().setInteger(1, settings::kZELSettingPageTurning);
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        FormFillingWindow::TearDown();
    }
};

// Page at a time the wheel scrolls a zoomed page within its view: zoomed in on the field its
// filling goes on, scrolled out of view it ends.
TEST_F(PagedFormFillingWindow, AFieldScrolledOutOfItsZoomedPageEndsItsFilling) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect seen = pagesOnScreen();
    const Rect name{72, 650, 300, 30};
    ZELPDFPageView& page = *reader->pageViewForPageNumber(0);
    fillAndMoveOutOfView("name", name, "Seen", [&] {
        if (page.zoomScale() < 1.5) {
            const Rect at = onScreen(0, name);
            SDL_SetModState(KMOD_LCTRL);
            for (int i = 0; i < 8; ++i) wheel({at.midX(), at.midY()}, 1);
            SDL_SetModState(KMOD_NONE);
            runFor(0.8);
            ASSERT_GT(page.zoomScale(), 1.5);
            EXPECT_TRUE(filling()->isActive());
        }
        wheel({seen.midX(), seen.midY()}, -1);
    });
    EXPECT_EQ(reader->currentPage(), 0);
    const std::string out = testsupport::makeTempDirectory("export") + "/paged.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    EXPECT_EQ(exportcheck::formFields(out).values["name"], "u:Seen");
}

// With a choice list open the arrows move through it and Return or Space picks; Tab and
// Shift+Tab still step between fields, closing it.
TEST_F(FormFillingWindow, AnOpenChoiceListTakesTheArrowsReturnAndSpaceAndTabStillSteps) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    reader->gotoPage(1, false);
    runFor(0.5);
    const auto popoverShows = [&] { return filling() && filling()->popoverController() && filling()->popoverController()->isPopoverVisible(); };
    const Rect ship{72, 400, 200, 30}, size{72, 450, 200, 80};
    clickPage(1, ship, popoverShows);
    ASSERT_TRUE(popoverShows());
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_RETURN);
    EXPECT_EQ(choice("ship").selectedValues(), std::vector<std::string>{"5"});
    EXPECT_FALSE(popoverShows());

    clickPage(1, size, popoverShows);
    ASSERT_TRUE(popoverShows());
    key(SDLK_UP);
    key(SDLK_UP);
    type(" ");
    EXPECT_EQ(choice("size").selectedValues(), std::vector<std::string>{"M"});
    EXPECT_FALSE(popoverShows());

    // Shift+Tab steps over the read-only total to the price; Tab from the open list to the combo box.
    clickPage(1, size, popoverShows);
    ASSERT_TRUE(popoverShows());
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(selectedName(), "price");
    EXPECT_FALSE(popoverShows());
    ASSERT_TRUE(input());
    type("7");
    key(SDLK_RETURN);
    EXPECT_EQ(text("price").content(), "7");
    clickPage(1, size, popoverShows);
    ASSERT_TRUE(popoverShows());
    key(SDLK_TAB);
    EXPECT_EQ(selectedName(), "ship");
    EXPECT_FALSE(popoverShows());

    clickView(barItem("Done"));
    const std::string out = testsupport::makeTempDirectory("export") + "/choices.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const exportcheck::FormFields fields = exportcheck::formFields(out);
    EXPECT_EQ(fields.values.at("ship"), "u:5");
    EXPECT_EQ(fields.values.at("size"), "u:M");
    EXPECT_EQ(fields.values.at("price"), "u:7");
}

// Tab and Shift+Tab step through the check box, the radio buttons and the combo box with the
// form bar up, as through text fields: Space on each chooses, Done ends the filling, and a key
// that moves the page ends it first. What was chosen and typed is stored and exported.
TEST_F(FormFillingWindow, TheFormBarStaysUpAsTabStepsThroughButtonsAndChoices) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, {72, 550, 200, 30}, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    type("abc");
    for (const char* expected : {"agree", "color"}) {
        SCOPED_TRACE(expected);
        key(SDLK_TAB);
        EXPECT_EQ(selectedName(), expected);
        EXPECT_TRUE(formBarUp());
        type(" ");
    }
    key(SDLK_TAB);
    key(SDLK_TAB, KMOD_LSHIFT);
    EXPECT_EQ(selectedName(), "color");
    EXPECT_TRUE(formBarUp());
    clickView(barItem("Done"));
    EXPECT_FALSE(filling()->isActive());

    // Over the read-only total and the list to the combo box; Down ends the filling first.
    reader->gotoPage(1, false);
    runFor(0.5);
    clickPage(1, {72, 650, 200, 30}, [&] { return input() != nullptr; });
    key(SDLK_TAB);
    key(SDLK_TAB);
    EXPECT_EQ(selectedName(), "ship");
    EXPECT_TRUE(formBarUp());
    key(SDLK_DOWN);
    EXPECT_FALSE(filling()->isActive());
    EXPECT_FALSE(formBarUp());
    expectStoredAndExported({{"code", "abc"}, {"agree", "Yes"}, {"color", "red"}, {"price", ""}});
}

TEST_F(FormFillingWindow, ResetFieldAndResetAllAskFirstAndRecalculate) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, {72, 650, 300, 30}, [&] { return input() != nullptr; });
    // Zooming keeps the input over its widget, its font at the new zoom.
    const Rect name = onScreen(0, {72, 650, 300, 30});
    zoomAt({name.midX(), name.midY()}, 2);
    EXPECT_GE(reader->canvas()->zoomScale(), 2);
    expectInputOver(0, {72, 650, 300, 30}, 12);
    reader->canvas()->setZoomScale(1);
    runFor(0.5);
    key(SDLK_a, KMOD_CTRL);
    type("Max");
    key(SDLK_TAB);
    type("7");
    key(SDLK_TAB);
    EXPECT_EQ(text("name").content(), "Max");
    EXPECT_EQ(text("qty").content(), "7");
    ASSERT_TRUE(turnUntil([&] { return text("total").content() == "7"; }, 5)) << text("total").content();

    // "Reset Field" on the selected field, answered NO and then YES.
    key(SDLK_TAB, KMOD_SHIFT);
    key(SDLK_TAB, KMOD_SHIFT);
    EXPECT_EQ(selectedName(), "name");
    clickView(barItem("Reset Field"));
    answerAlert("Do you want to reset this field?", "NO");
    EXPECT_EQ(text("name").content(), "Max");
    clickView(barItem("Reset Field"));
    answerAlert("Do you want to reset this field?", "YES");
    EXPECT_EQ(text("name").content(), "Jane");
    ASSERT_TRUE(input());
    EXPECT_EQ(input()->text(), "Jane");

    // The tool bar's Next and Previous.
    auto segment = [&](int index) {
        ui::SegmentedControl* control = filling()->segmentControl();
        const Rect r = control->convertRectToView(control->rectForSegment(index), nullptr);
        click({r.midX(), r.midY()});
        runFor(0.4);
    };
    segment(1);
    EXPECT_EQ(selectedName(), "qty");
    segment(0);
    EXPECT_EQ(selectedName(), "name");
    clickView(barItem("Done"));

    // The push button's reset asks about all fields; the total follows.
    reader->gotoPage(1, false);
    runFor(0.6);
    clickPage(1, {300, 400, 100, 30});
    runFor(0.3);
    answerAlert("Do you want to reset all fields?", "YES");
    EXPECT_EQ(text("qty").content(), "");
    ASSERT_TRUE(turnUntil([&] { return text("total").content() == "0"; }, 5)) << text("total").content();
}

// A form with scripts opened from the library and closed with the Library button 20 times: once
// the documents have closed, the process holds no more descriptors than after the first time.
TEST_F(FormFillingWindow, OpeningAndClosingAFormLeavesNoDescriptorOpen) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    int baseline = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        SCOPED_TRACE(cycle);
        if (cycle > 0) {
            reader = openFromHome();
            ASSERT_TRUE(reader);
            form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
            ASSERT_TRUE(form);
        }
        // The form's scripts have run: its script engine is made.
        ASSERT_TRUE(turnUntil([&] { return form->documentScriptsDone(); }));
        form.reset();
        reader = nullptr;
        clickWhenHittable(*documentWindow()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return documentWindow() == nullptr; }, 5));
        runFor(0.3);
        if (cycle == 0) baseline = testsupport::openDescriptorCount();
    }
    // Closing ends on the shared queue (the cover is drawn first): waited for, not timed.
    EXPECT_TRUE(turnUntil([&] { return testsupport::openDescriptorCount() <= baseline; }, 20))
        << testsupport::openDescriptorCount() << " descriptors open, " << baseline << " after the first time";
}

class GoToButtonsWindow : public FormFillingWindow {
protected:
    std::string pdf() const override { return goToButtonsPDF(); }
    int pageCount() const override { return 1; }
};

// A button to a page the document does not have stays on the page; one to a page goes there.
TEST_F(GoToButtonsWindow, AButtonToAPageNotFoundGoesNowhere) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, {300, 400, 100, 30});
    runFor(0.6);
    EXPECT_EQ(reader->currentPage(), 0);
    clickPage(0, {300, 500, 100, 30});
    EXPECT_TRUE(turnUntil([&] { return reader->currentPage() == 1; }, 5));
}

class ResetButtonsWindow : public FormFillingWindow {
protected:
    std::string pdf() const override { return resetButtonsPDF(); }
    int pageCount() const override { return 1; }
};

// A reset button asks about the fields it resets, by name, and resets exactly those; one naming
// no field of the form asks nothing and changes nothing.
TEST_F(ResetButtonsWindow, TheQuestionNamesTheFieldsThatAreReset) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* button;
        Rect rect;
        const char* question;  // empty: none asked
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"missing", {300, 400, 100, 30}, "", {{"name", "Max"}, {"city", "Rome"}, {"qty", "7"}}},
        {"only", {300, 500, 100, 30}, "Do you want to reset these fields: name?", {{"name", "Jane"}, {"city", "Rome"}, {"qty", "7"}}},
        {"except", {300, 450, 100, 30}, "Do you want to reset all fields except name?",
         {{"name", "Max"}, {"city", "Oslo"}, {"qty", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        text("name").setContent("Max");
        text("city").setContent("Rome");
        text("qty").setContent("7");
        clickPage(0, c.rect);
        runFor(0.3);
        if (*c.question) answerAlert(c.question, "YES");
        else EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        for (const auto& [field, value] : c.after) EXPECT_EQ(text(field).content(), value) << field;
    }
}

class StyledFormWindow : public FormFillingWindow {
protected:
    std::string pdf() const override { return styledform::pdf(); }
    int pageCount() const override { return 1; }
};

// Annotated, the untouched fields keep the file's objects and look; each field the user changes
// is written alone, in its own caption, colours and text colour.
TEST_F(StyledFormWindow, ExportWritesOnlyChangedFieldsInTheirOwnStyle) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const std::string sourcePath = bundle + "/PDFs/Order.pdf";
    const std::string source = testsupport::readFile(sourcePath);
    std::set<int> fieldObjects;
    for (const auto& field : styledform::fields()) fieldObjects.insert(field.objects.begin(), field.objects.end());
    const auto& crossOn = styledform::fields()[0];

    auto page = reader->document()->loadPage(0);
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({400, 600, 100, 100}), "Rect");
    square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
    page->addAnnotation(square);

    const auto popoverShows = [&] {
        return filling()->popoverController() && filling()->popoverController()->isPopoverVisible();
    };
    const auto typeInto = [&](graphics::Rect rect) {
        clickPage(0, rect, [&] { return input() != nullptr; });
        ASSERT_TRUE(input());
        key(SDLK_END);
        type(" more");
        if (filling()->isActive()) clickView(barItem("Done"));
    };
    struct Change {
        std::string field;
        std::function<void(graphics::Rect)> act;
    };
    const std::vector<Change> changes{
        {"", nullptr},  // only the annotation
        {"crossOff",
         [&](graphics::Rect rect) {
             auto& box = dynamic_cast<ZELFormFieldButton&>(*form->findFieldByName("crossOff"));
             clickPage(0, rect, [&] { return box.getState() == std::optional<std::string>("Yes"); });
             if (filling()->isActive()) clickView(barItem("Done"));
         }},
        {"blue", typeInto},
        {"fruit",
         [&](graphics::Rect rect) {
             clickPage(0, rect, popoverShows);
             pickRow(6);
             EXPECT_EQ(choice("fruit").selectedValues(), std::vector<std::string>{"Grape"});
             if (filling()->isActive()) clickView(barItem("Done"));
         }},
        {"pair", typeInto},
    };
    const auto before = std::map<std::string, graphics::ImagePtr>{
        {"cairo", exportcheck::render("cairo", sourcePath, 1)}, {"mutool", exportcheck::render("mutool", sourcePath, 1)}};
    std::set<std::string> changed;
    std::set<int> changedObjects;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const Change& change = changes[k];
        SCOPED_TRACE(change.field.empty() ? std::string("annotation only") : change.field);
        for (const auto& field : styledform::fields())
            if (field.name == change.field) {
                change.act(field.rect);
                ASSERT_FALSE(HasFatalFailure());
                changed.insert(field.name);
                changedObjects.insert(field.objects.begin(), field.objects.end());
            }
        const std::string out = testsupport::makeTempDirectory("export") + "/styled.pdf";
        ASSERT_TRUE(reader->document()->saveAs(out, false));
        exportcheck::expectOneUpdate(sourcePath, out);
        std::set<int> written;
        for (const int num : styledform::updatedObjects(source, testsupport::readFile(out)))
            if (fieldObjects.count(num)) written.insert(num);
        EXPECT_EQ(written, changedObjects);

        auto file = exportcheck::qpdfJSON(out);
        for (const auto& [tool, original] : before) {
            SCOPED_TRACE(tool);
            const auto drawn = exportcheck::render(tool, out, 1);
            for (const auto& field : styledform::fields()) {
                SCOPED_TRACE(field.name);
                const float area = (field.rect.width() - 4) * (field.rect.height() - 4);
                if (!changed.count(field.name)) {
                    EXPECT_EQ(styledform::differingPixels(drawn, field.rect, original, field.rect, 792), 0);
                } else if (field.name == "crossOff") {
                    // Drawn with the file's own cross, as the box that was on.
                    EXPECT_EQ(styledform::differingPixels(drawn, field.rect, original, crossOn.rect, 792), 0);
                } else {
                    EXPECT_GT(styledform::pixelsOfColour(drawn, field.rect, field.background, 792), area / 3);
                    EXPECT_GT(styledform::pixelsOfColour(drawn, field.rect, field.ink, 792), 10);
                }
            }
        }
        if (changed.count("fruit")) { EXPECT_EQ(exportcheck::object(file, "7 0 R")["/TI"], 3); }
    }
}

class FormExportWindow : public FormFillingWindow {
protected:
    void SetUp() override {
        FormFillingWindow::SetUp();
        // The child of AProcessKilledAfterReturnKeepsTheValues works in its parent's home and bundle.
        const char* childHome = std::getenv("LUMORA_FORM_CHILD_HOME");
        const char* childBundle = std::getenv("LUMORA_FORM_CHILD_BUNDLE");
        if (!childHome || !childBundle) return;
        home = childHome;
        bundle = childBundle;
        setenv("LUMORA_HOME", childHome, 1);
        setenv("LUMORA_RESOURCES", childBundle, 1);
    }
    std::string pdf() const override { return moneyFormPDF(); }
    int pageCount() const override { return 1; }

    ZELFormFieldButton& box() const { return dynamic_cast<ZELFormFieldButton&>(*form->findFieldByName("agree")); }
    // Typed as a user does, filling going on: the name, Tab, the amount, Return, the box ticked.
    void fill(const std::string& name) {
        clickPage(0, kName, [&] { return input() != nullptr; });
        type(name);
        key(SDLK_TAB);
        ASSERT_EQ(selectedName(), "amount");
        type("1234.5");
        key(SDLK_RETURN);
        ASSERT_EQ(text("amount").formattedContent(), "$1,234.50");
        clickPage(0, kBox, [&] { return box().getState() == std::optional<std::string>("Yes"); });
        ASSERT_EQ(text("name").content(), name);
        ASSERT_TRUE(filling()->isActive());
    }
    // The file the action menu's entry (or "Ctrl+P") writes in the form chosen on the option
    // sheet: the one uploaded to the file-sharing folder, the mail's attachment, the file handed
    // to the Open-In application or the printer. The screens it opened are closed after.
    // `whileSheetUp`, when given, runs once the option sheet is up.
    void exportThrough(const std::string& entry, const std::string& picture, std::string& out,
                       const std::function<void()>& whileSheetUp = nullptr) {
        const std::string shared = home + "/Documents/Order.pdf";
        foundation::removeItemAtPath(shared);
        if (entry == "Ctrl+P")
            key(SDLK_p, KMOD_CTRL);
        else
            ASSERT_NO_FATAL_FAILURE(pressMenuEntry(entry));
        ZELExportFileController& exporter = documentWindow()->exportController();
        if (whileSheetUp) {
            ASSERT_TRUE(turnUntil([&] { return exporter.optionSheet() && exporter.optionSheet()->isViewLoaded(); }, 5));
            runFor(0.5);
            whileSheetUp();
        }
        ASSERT_NO_FATAL_FAILURE(chooseExportForm(picture));
        if (entry == "Save to iTunes") {
            ASSERT_NO_FATAL_FAILURE(uploadFromScreen());
            out = shared;
        } else {
            ASSERT_TRUE(turnUntil([&] { return exporter.optionSheet()->run() && exporter.optionSheet()->run()->isFinished(); }, 60));
            runFor(0.3);
            if (entry == "Email...") {
                ASSERT_TRUE(exporter.composer());
                ASSERT_EQ(exporter.composer()->message().attachments.size(), 1u);
                out = exporter.composer()->message().attachments[0].path;
            } else if (entry == "Open In...") {
                ASSERT_FALSE(exporter.preparedFiles().empty());
                out = exporter.preparedFiles().back()->filePath();
            } else {
                ASSERT_EQ(exporter.optionSheet()->run()->written().size(), 1u);
                out = exporter.optionSheet()->run()->written()[0]->filePath();
            }
        }
        ASSERT_TRUE(foundation::fileExistsAtPath(out)) << out;
        // Read before the next run removes the run's folder.
        const std::string kept = testsupport::makeTempDirectory("exported") + "/Order.pdf";
        ASSERT_TRUE(foundation::copyItemAtPath(out, kept));
        out = kept;
        ASSERT_NO_FATAL_FAILURE(closeExportScreens());
    }
    // The file holds the values (an annotated one in its form, with the box's state) and shows
    // them, the amount as its format script does and the box ticked, drawn by pdftocairo.
    void expectHolds(const std::string& path, bool flattened, const std::string& name, const std::string& amount,
                     const std::string& shown) {
        if (!flattened) {
            exportcheck::FormFields fields = exportcheck::formFields(path);
            EXPECT_EQ(fields.values["name"], "u:" + name);
            EXPECT_EQ(fields.values["amount"], "u:" + amount);
            EXPECT_EQ(fields.values["agree"], "/Yes");
            EXPECT_EQ(fields.states["agree"], std::vector<std::string>{"/Yes"});
        }
        // Each value shows once: a field drawn by its written appearance is not drawn again.
        const std::string words = runCommand("pdftotext -layout " + path + " -");
        const auto times = [&](const std::string& text) {
            int count = 0;
            for (auto at = words.find(text); at != std::string::npos; at = words.find(text, at + text.size())) ++count;
            return count;
        };
        EXPECT_EQ(times(name), 1) << words;
        EXPECT_EQ(times(shown), 1) << words;
        const auto source = exportcheck::render("cairo", bundle + "/PDFs/Order.pdf", 1);
        EXPECT_GT(exportcheck::differingPixels(exportcheck::render("cairo", path, 1), source, kBox, 792), 100);
    }

    const Rect kName{72, 650, 300, 30}, kBox{72, 550, 20, 20};
};

// Typed and ticked, then exported through each of the action menu's paths without ending
// filling: every file holds the values and shows them.
TEST_F(FormExportWindow, EveryExportOfTheActionMenuHoldsTheValuesTypedWhileFilling) {
    const std::string xdg = testsupport::makeTempDirectory("xdg");  // no Open-In application
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) setenv(name, xdg.c_str(), 1);
    open();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(fill("Ada"));
    const struct {
        const char* entry;
        const char* form;
        bool flattened;
    } paths[] = {
        {"Save to iTunes", "images/chooser-annotated", false}, {"Save to iTunes", "images/chooser-flattened", true},
        {"Email...", "images/chooser-annotated", false},       {"Open In...", "images/chooser-annotated", false},
        {"Print...", "images/chooser-flattened", true},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(std::string(path.entry) + " " + path.form);
        EXPECT_TRUE(filling()->isActive());
        std::string out;
        ASSERT_NO_FATAL_FAILURE(exportThrough(path.entry, path.form, out));
        expectHolds(out, path.flattened, "Ada", "1234.5", "$1,234.50");
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) unsetenv(name);
}

// Once the values were stored (Done), a name changed and committed with Return reaches the
// export, and an amount still being typed reaches what Ctrl+P prints.
TEST_F(FormExportWindow, ALaterEditAndTheFieldBeingTypedReachTheExport) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(fill("Ada"));
    clickView(barItem("Done"));
    ASSERT_FALSE(filling()->isActive());

    clickPage(0, kName, [&] { return input() != nullptr; });
    key(SDLK_END);
    type(" Byron");
    key(SDLK_RETURN);
    ASSERT_EQ(selectedName(), "amount");
    std::string out;
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", out));
    expectHolds(out, false, "Ada Byron", "1234.5", "$1,234.50");

    // The amount's input has the keyboard again once the export's screens are gone.
    ASSERT_TRUE(input());
    key(SDLK_a, KMOD_CTRL);
    type("99");
    ASSERT_EQ(input()->text(), "99");
    ASSERT_EQ(text("amount").content(), "1234.5");  // not committed
    ASSERT_NO_FATAL_FAILURE(exportThrough("Ctrl+P", "images/chooser-flattened", out));
    expectHolds(out, true, "Ada Byron", "99", "$99.00");
}

// Keys typed while an export's option sheet is up (Save to iTunes and Email from the action
// menu, Ctrl+P) reach neither the field being typed behind it nor the export; once the
// export's screens are gone the field takes the keys again.
TEST_F(FormExportWindow, KeysTypedWhileAnOptionSheetIsUpStayOutOfTheFieldBehindIt) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, kName, [&] { return input() != nullptr; });
    type("Visible");
    std::string value = "Visible";
    const struct {
        const char* entry;
        const char* form;
        const char* typedAfter;
    } sheets[] = {{"Save to iTunes", "images/chooser-annotated", " one"},
                  {"Email...", "images/chooser-annotated", " two"},
                  {"Ctrl+P", "images/chooser-flattened", " three"}};
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.entry);
        std::string out;
        ASSERT_NO_FATAL_FAILURE(exportThrough(sheet.entry, sheet.form, out, [&] {
            type("HIDDEN");
            key(SDLK_BACKSPACE);
            key(SDLK_a, KMOD_CTRL);
            type("X");
            ASSERT_TRUE(input());
            EXPECT_EQ(input()->text(), value);
        }));
        const std::string words = runCommand("pdftotext -layout " + out + " -");
        EXPECT_EQ(words.find("HIDDEN"), std::string::npos) << words;
        if (sheet.form == std::string("images/chooser-annotated")) {
            EXPECT_EQ(exportcheck::formFields(out).values["name"], "u:" + value);
        } else {
            EXPECT_NE(words.find(value), std::string::npos) << words;
        }
        ASSERT_TRUE(input());
        type(sheet.typedAfter);
        value += sheet.typedAfter;
        EXPECT_EQ(input()->text(), value);
    }
    key(SDLK_RETURN);
    EXPECT_EQ(text("name").content(), value);
}

// After a search, a click into the search field gives it the keys again: what is typed, copied
// and pasted there stays out of the form field behind the panel, which keeps the value it had
// when the search took the keyboard, in the store and the export.
TEST_F(FormExportWindow, AClickIntoTheSearchFieldAfterASearchTakesTheKeys) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, kName, [&] { return input() != nullptr; });
    type("Visible x");
    key(SDLK_f, KMOD_CTRL);
    ZELLeftToolBarController* panel = reader->leftToolbarController();
    ASSERT_TRUE(panel && panel->isShow());
    auto* search = dynamic_cast<ZELSearchViewController*>(panel->activeViewController());
    ASSERT_TRUE(search && search->searchBar());
    ui::TextField& field = search->searchBar()->searchField();
    ASSERT_TRUE(turnUntil([&] { return field.isFirstResponder(); }, 5));
    EXPECT_EQ(text("name").content(), "Visible x");
    type("Some");
    key(SDLK_RETURN);
    runFor(0.5);

    clickWhenHittable(field);
    ASSERT_TRUE(turnUntil([&] { return field.isFirstResponder(); }, 5));
    type("Q");
    EXPECT_EQ(field.text(), "SomeQ");
    key(SDLK_a, KMOD_CTRL);
    key(SDLK_c, KMOD_CTRL);
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string().value_or(""), "SomeQ");
    key(SDLK_RIGHT);
    key(SDLK_v, KMOD_CTRL);
    EXPECT_EQ(field.text(), "SomeQSomeQ");
    EXPECT_TRUE(field.isFirstResponder());
    EXPECT_EQ(text("name").content(), "Visible x");

    const std::string out = testsupport::makeTempDirectory("export") + "/search.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    EXPECT_EQ(exportcheck::formFields(out).values["name"], "u:Visible x");

    // The keyboard came for the search field: the form's bar stays off the panel's buttons.
    EXPECT_FALSE(formBarUp());
    ui::Button& thumbnails = *panel->panelButton(ZELLeftPanelThumbnails);
    clickWhenHittable(thumbnails);
    EXPECT_TRUE(turnUntil([&] { return panel->selectedIndex() == ZELLeftPanelThumbnails; }, 5));
}

// What the window shows while filling: how many pixels of the strip along the document
// screen's bottom have the keyboard tool bar's blue-grey, and how many of the input's are dark text.
struct FillingPicture {
    int bar = 0, barArea = 0, text = 0;
};

// Typed into the name, then a share screen opened from the action menu and closed as a user
// does: once it is gone the field has the keyboard and its Previous/Next/Done bar again, what is
// typed next shows in it, and Return stores the whole value, which the next export holds.
TEST_F(FormExportWindow, TypingGoesOnInTheFieldOnceAShareScreenCloses) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    clickPage(0, kName, [&] { return input() != nullptr; });
    type("Ada");
    ASSERT_EQ(input()->text(), "Ada");
    auto seen = [&] {
        runFor(0.5);
        FillingPicture out;
        const auto picture = sdl->readPixels();
        auto count = [&](Rect area, const std::function<bool(const graphics::RGBA&)>& match, int* total) {
            const Point a = sdl->windowPosition(area.origin), b = sdl->windowPosition({area.maxX(), area.maxY()});
            int n = 0;
            for (int y = std::max(0, int(a.y)); y < std::min(int(b.y), picture->pixelHeight()); ++y)
                for (int x = std::max(0, int(a.x)); x < std::min(int(b.x), picture->pixelWidth()); ++x) {
                    if (total) ++*total;
                    n += match(picture->pixel(x, y));
                }
            return n;
        };
        ui::View& screen = *filling()->widgetToolBar()->superview();
        const Rect bottom = screen.convertRectToView({0, screen.bounds().height() - 44, screen.bounds().width(), 44}, nullptr);
        out.bar = count(bottom, [](const auto& p) {
            return std::abs(p.red - 0.43f) < 0.03f && std::abs(p.green - 0.52f) < 0.03f && std::abs(p.blue - 0.64f) < 0.03f;
        }, &out.barArea);
        out.text = count(onScreen(0, kName), [](const auto& p) { return p.red < 0.4f && p.green < 0.4f && p.blue < 0.4f; },
                         nullptr);
        return out;
    };
    const FillingPicture before = seen();
    ASSERT_GT(before.bar, before.barArea / 3);
    ASSERT_GT(before.text, 20);
    ZELExportFileController& exporter = documentWindow()->exportController();
    const struct {
        const char* entry;
        const char* closedBy;
        const char* typedAfter;
    } paths[] = {
        {"Save to iTunes", "Upload, then Close", " King"},
        {"Email...", "a subject typed, then Cancel", " Byron"},
        {"Open In...", "the option sheet's Cancel", " Lovelace"},
    };
    std::string value = "Ada";
    int shownText = before.text;
    for (const auto& path : paths) {
        SCOPED_TRACE(std::string(path.entry) + ": " + path.closedBy);
        ASSERT_NO_FATAL_FAILURE(pressMenuEntry(path.entry));
        std::weak_ptr<ui::View> screen;  // the screen closed last, out of the window once it has gone
        if (path.entry == std::string("Open In...")) {
            ASSERT_TRUE(turnUntil([&] { return exporter.optionSheet() && exporter.optionSheet()->isViewLoaded(); }, 5));
            runFor(0.5);
            screen = documentWindow()->presentedViewController()->viewPtr();
            clickWhenHittable(exporter.optionSheet()->navigationItem().leftBarButtonItem()->view());
        } else {
            ASSERT_NO_FATAL_FAILURE(chooseExportForm("images/chooser-annotated"));
            ui::ViewController* top = nullptr;
            if (path.entry == std::string("Save to iTunes")) {
                ASSERT_NO_FATAL_FAILURE(uploadFromScreen());
                top = dynamic_cast<ui::NavigationController*>(documentWindow()->presentedViewController())->topViewController();
            } else {
                // The composer's subject field takes the keyboard for a word.
                ASSERT_TRUE(turnUntil([&] { return exporter.composer() && exporter.composer()->isViewLoaded(); }, 60));
                runFor(0.5);
                std::function<ui::TextField*(ui::View&)> find = [&](ui::View& view) -> ui::TextField* {
                    auto* field = dynamic_cast<ui::TextField*>(&view);
                    if (field && field->text() == exporter.composer()->message().subject) return field;
                    for (const auto& child : view.subviews())
                        if (auto* found = find(*child)) return found;
                    return nullptr;
                };
                ui::TextField* subject = find(*exporter.composer()->view());
                ASSERT_TRUE(subject);
                clickWhenHittable(*subject);
                ASSERT_TRUE(turnUntil([&] { return subject->isFirstResponder(); }, 5));
                type(" draft");
                top = exporter.composer().get();
            }
            screen = documentWindow()->presentedViewController()->viewPtr();
            clickWhenHittable(top->navigationItem().leftBarButtonItems().front()->view());
        }
        ASSERT_TRUE(turnUntil([&] {
            auto shown = screen.lock();
            return !documentWindow()->presentedViewController() && (!shown || !shown->window());
        }, 5));
        type(path.typedAfter);
        value += path.typedAfter;
        const FillingPicture after = seen();
        EXPECT_GT(after.bar, after.barArea / 3);
        EXPECT_GT(after.text, shownText);
        shownText = after.text;
        EXPECT_EQ(input() ? input()->text() : "", value);
    }
    key(SDLK_RETURN);
    EXPECT_EQ(text("name").content(), value);
    std::string out;
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", out));
    EXPECT_EQ(exportcheck::formFields(out).values["name"], "u:" + value);
}

class GeneratedButtonsWindow : public FormExportWindow, public ::testing::WithParamInterface<const char*> {
protected:
    const buttonkids::Shape& shape() const { return buttonkids::shape(GetParam()); }
    std::string pdf() const override { return buttonkids::pdf(shape()); }
    // The widget's button as the window has it.
    ZELFormWidgetButton& button(int object) const { return dynamic_cast<ZELFormWidgetButton&>(*form->findWidget(object, 0)); }
    // Dark pixels the window shows in the page rectangle's middle: a chosen radio button's dot
    // (its outline is dark whether it is on or not), a ticked box's mark.
    int darkInWindow(int object) {
        const Rect shown = onScreen(0, buttonkids::kids().at(object));
        return darkPixelsOnScreen(object < 9 ? shown.inset(shown.width() / 3, shown.height() / 3) : shown.inset(2, 2));
    }
    // Each kid on or off as `on` has it: the window's button and its pixels, and the black of
    // its square drawn by pdftocairo and mutool from each file.
    void expectShown(const std::map<int, bool>& on, const std::vector<std::string>& files) {
        runFor(0.5);
        for (const auto& [object, rect] : buttonkids::kids()) {
            SCOPED_TRACE("window, widget " + std::to_string(object));
            EXPECT_EQ(button(object).isSelected(), on.at(object));
            if (on.at(object)) {
                EXPECT_GT(darkInWindow(object), 4);
            } else {
                EXPECT_EQ(darkInWindow(object), 0);
            }
        }
        for (const auto& path : files)
            for (const char* tool : {"cairo", "mutool"}) {
                const auto drawn = exportcheck::render(tool, path, 1);
                for (const auto& [object, rect] : buttonkids::kids()) {
                    SCOPED_TRACE(std::string(tool) + " " + path + ", widget " + std::to_string(object));
                    const int black = styledform::pixelsOfColour(drawn, rect, {0, 0, 0, 1}, 792);
                    if (on.at(object)) {
                        EXPECT_GT(black, 100);
                    } else {
                        EXPECT_EQ(black, 0);
                    }
                }
            }
    }
};

// Fields made as generators make them (the field a widget of no size whose kids hold copies of
// its value; kids repeating the field without naming it as their parent; check box kids that
// are fields of their own): another radio button chosen in the window and the check box ticked
// in one of its widgets, the window, the store, both exports' kids and every reader's drawing
// of both exports show the same buttons on.
TEST_P(GeneratedButtonsWindow, TheChoiceMadeInTheWindowIsWhatBothExportsShow) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const auto& kids = buttonkids::kids();
    clickPage(0, kids.at(7), [&] { return button(7).isSelected(); });
    clickPage(0, kids.at(10), [&] { return button(10).isSelected(); });
    for (const auto& [name, value] : buttonkids::chosenFields(shape())) EXPECT_EQ(stored(name), value) << name;

    std::string annotated, flattened;
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", annotated));
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-flattened", flattened));
    auto file = exportcheck::qpdfJSON(annotated);
    for (const int object : {5, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE("annotated, object " + std::to_string(object));
        const exportcheck::json written = exportcheck::object(file, exportcheck::ref(object));
        if (const auto value = buttonkids::chosenValue(shape(), object)) {
            EXPECT_EQ(written.value("/V", exportcheck::json()), *value);
        } else {
            EXPECT_FALSE(written.contains("/V"));
        }
        if (kids.count(object)) { EXPECT_EQ(written.value("/AS", exportcheck::json()), buttonkids::chosenStates(shape()).at(object)); }
    }
    expectShown(buttonkids::chosenOn(shape()), {annotated, flattened});
}

// A choice made, then the form reset through the action menu's Reset Form and, after another
// choice, through the form's reset button, each answered YES: the radio group, which needs one
// button on and has no default, is Off like the check box, and the text field holds its
// default, in the window, the store and the annotated export (every kid's /AS Off), drawn so
// by pdftocairo and mutool.
TEST_P(GeneratedButtonsWindow, AResetTurnsEveryButtonOffThoughTheGroupNeedsOneOn) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const auto& kids = buttonkids::kids();
    const std::map<int, bool> allOff{{6, false}, {7, false}, {8, false}, {10, false}, {11, false}};
    const std::function<void()> resets[] = {
        [&] {
            ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Reset Form"));
            answerAlert("Do you want to reset all fields?", "YES");
        },
        [&] {
            if (filling() && filling()->isActive()) clickView(barItem("Done"));
            clickPage(0, buttonkids::kReset);
            answerAlert("Do you want to reset all fields?", "YES");
        },
    };
    for (const int choice : {7, 8}) {
        SCOPED_TRACE(choice == 7 ? "Reset Form" : "the reset button");
        clickPage(0, kids.at(choice), [&] { return button(choice).isSelected(); });
        clickPage(0, kids.at(10), [&] { return button(10).isSelected(); });
        ASSERT_TRUE(button(choice).isSelected());
        resets[choice - 7]();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(turnUntil([&] { return !button(choice).isSelected(); }, 5));
        EXPECT_EQ(text("name").content(), "Jane");
        EXPECT_EQ(stored("size"), "Off");
        EXPECT_EQ(stored(shape().boxKidsNamed ? "agree.a" : "agree"), "Off");
        EXPECT_EQ(stored("name"), "Jane");

        std::string annotated;
        ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", annotated));
        auto file = exportcheck::qpdfJSON(annotated);
        for (const int object : {5, 6, 7, 8, 9, 10, 11}) {
            SCOPED_TRACE("annotated, object " + std::to_string(object));
            const exportcheck::json written = exportcheck::object(file, exportcheck::ref(object));
            // The value as readers take it: the object's own /V, else its parent's.
            const exportcheck::json value =
                written.contains("/V") || !written.contains("/Parent")
                    ? written.value("/V", exportcheck::json())
                    : exportcheck::object(file, written["/Parent"].get<std::string>()).value("/V", exportcheck::json());
            if (buttonkids::chosenValue(shape(), object)) { EXPECT_EQ(value, exportcheck::json("/Off")); }
            if (kids.count(object)) { EXPECT_EQ(written.value("/AS", exportcheck::json()), exportcheck::json("/Off")); }
        }
        EXPECT_EQ(exportcheck::formFields(annotated).values["name"], "u:Jane");
        expectShown(allOff, {annotated});
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GeneratedButtonsWindow,
                         ::testing::Values("WidgetFieldKidsWithValue", "KidsRepeatTheField", "CheckBoxKidsNamed"),
                         [](const auto& info) { return std::string(info.param); });

class BorderedFieldsWindow : public FormExportWindow, public ::testing::WithParamInterface<BorderedSize> {
protected:
    std::string pdf() const override { return borderedFieldsPDF(GetParam()); }
    const std::map<std::string, Rect> fields = borderedFields(GetParam());
    const Rect kText = fields.at("name"), kCombo = fields.at("ship"), kList = fields.at("size"), kBox = fields.at("agree");
};

// The text field typed into, an option picked in the combo and the list box, the check box
// ticked: drawn by pdftocairo and mutool from both exports at four pixels a point, the appearance
// written for each shows its whole 1-point border on every edge (the inner half too, which a
// border stroked on the edge of the box loses, and all of it on a box of no whole size, which a
// clip at whole points cuts), and the text's first letter lies clear of the left border.
TEST_P(BorderedFieldsWindow, WrittenAppearancesKeepTheirWholeBorderAndTheTextInsideIt) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const auto popoverShows = [&] {
        return filling()->popoverController() && filling()->popoverController()->isPopoverVisible();
    };
    clickPage(0, kText, [&] { return input() != nullptr; });
    type("Tom");
    key(SDLK_RETURN);
    ASSERT_EQ(text("name").content(), "Tom");
    clickPage(0, kCombo, popoverShows);
    ASSERT_NO_FATAL_FAILURE(pickRow(0));
    clickPage(0, kList, popoverShows);
    ASSERT_NO_FATAL_FAILURE(pickRow(0));
    EXPECT_EQ(choice("ship").selectedValues(), std::vector<std::string>{"Train"});
    EXPECT_EQ(choice("size").selectedValues(), std::vector<std::string>{"Tall"});
    clickPage(0, kBox, [&] { return box().getState() == std::optional<std::string>("Yes"); });
    if (filling()->isActive()) clickView(barItem("Done"));

    std::string annotated, flattened;
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", annotated));
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-flattened", flattened));
    constexpr int kScale = 4;  // pixels a point
    for (const auto& path : {annotated, flattened})
        for (const char* tool : {"cairo", "mutool"}) {
            const auto drawn = exportcheck::render(tool, path, 1, {}, 72 * kScale);
            ASSERT_TRUE(drawn);
            const auto dark = [&](int x, int y) {
                const auto p = drawn->pixel(x, y);
                return 0.3f * p.red + 0.59f * p.green + 0.11f * p.blue < 0.4f;
            };
            for (const auto& [name, field] : fields) {
                SCOPED_TRACE(std::string(tool) + (path == annotated ? " annotated, " : " flattened, ") + name);
                // The pixels wholly inside the field.
                const int left = int(std::ceil(field.minX() * kScale)), right = int(std::floor(field.maxX() * kScale));
                const int top = int(std::ceil((792 - field.maxY()) * kScale));
                const int bottom = int(std::floor((792 - field.minY()) * kScale));
                // Along the middle of each edge, the share of places where the border's first three
                // quarters of a point inward are dark.
                const auto covered = [&](const std::function<bool(int along, int depth)>& darkAt, int from, int to) {
                    int whole = 0, places = 0;
                    for (int along = from + (to - from) / 10; along < to - (to - from) / 10; ++along, ++places)
                        whole += darkAt(along, 0) && darkAt(along, 1) && darkAt(along, 2);
                    return places ? double(whole) / places : 0.0;
                };
                EXPECT_GT(covered([&](int y, int d) { return dark(left + d, y); }, top, bottom), 0.9) << "left";
                EXPECT_GT(covered([&](int y, int d) { return dark(right - 1 - d, y); }, top, bottom), 0.9) << "right";
                EXPECT_GT(covered([&](int x, int d) { return dark(x, top + d); }, left, right), 0.9) << "top";
                EXPECT_GT(covered([&](int x, int d) { return dark(x, bottom - 1 - d); }, left, right), 0.9) << "bottom";
                if (name == "agree") continue;
                // The first ink inside the border, in points from the field's left edge: the border
                // is one point wide, and the letter starts clear of it.
                float firstInk = field.width();
                for (int x = left + kScale; x < right && firstInk == field.width(); ++x)
                    for (int y = top + kScale; y < bottom - kScale; ++y)
                        if (dark(x, y)) {
                            firstInk = float(x - left) / kScale;
                            break;
                        }
                EXPECT_GE(firstInk, 1.75f);
                EXPECT_LT(firstInk, 5.f);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BorderedFieldsWindow, ::testing::ValuesIn(kBorderedSizes),
                         [](const ::testing::TestParamInfo<BorderedSize>& info) { return info.param.name; });

// A name typed and committed, then the document closed with the Library button: the library's
// cover is drawn again, showing the name where the import's cover showed the empty field.
TEST_F(FormExportWindow, TheCoverOfAFilledFormShowsItsValuesOnceClosed) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const std::string package = delegate->homeVC()->files()[0]->path();
    const graphics::ImagePtr imported = ZELManagedDocument::previewImageForFileURL(package);
    ASSERT_TRUE(imported) << "the import made a cover";
    // Pixels of the cover where it shows the name field (the page is 612 by 792) that differ
    // from the import's cover.
    const auto changedInName = [&] {
        const graphics::ImagePtr cover = ZELManagedDocument::previewImageForFileURL(package);
        if (!cover || cover->pixelWidth() != imported->pixelWidth() || cover->pixelHeight() != imported->pixelHeight())
            return -1;
        const float w = float(cover->pixelWidth()), h = float(cover->pixelHeight());
        int n = 0;
        for (int y = int(h * (792 - kName.maxY()) / 792); y < int(h * (792 - kName.minY()) / 792); ++y)
            for (int x = int(w * kName.minX() / 612); x < int(w * kName.maxX() / 612); ++x) {
                const auto p = cover->pixel(x, y), q = imported->pixel(x, y);
                n += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.3f;
            }
        return n;
    };
    clickPage(0, kName, [&] { return input() != nullptr; });
    type("WWWWWWWWWWWW");
    key(SDLK_RETURN);
    ASSERT_EQ(text("name").content(), "WWWWWWWWWWWW");
    clickWhenHittable(*documentWindow()->libraryButton());
    ASSERT_TRUE(turnUntil([&] { return documentWindow() == nullptr; }, 5));
    EXPECT_TRUE(turnUntil([&] { return changedInName() > 20; }, 30))
        << changedInName() << " pixels of the name field differ from the import's cover";
}

// One text field, "opened", which the document's script counts its runs in.
std::string openScriptPDF() {
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /Names << /JavaScript << /Names [(open) " +
            js("var o = this.getField(\"opened\"); o.value = Number(o.value) + 1;") + "] >> >> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
        "/Contents 6 0 R /Annots [5 0 R] >>",
        textField("opened", "72 650 372 680", 4),
        pdfobjects::stream("", "BT /F1 18 Tf 72 720 Td (Visits) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class OpenScriptWindow : public FormExportWindow {
protected:
    std::string pdf() const override { return openScriptPDF(); }
    // The reader of the library's document, its document script run and what it set stored.
    void reopen() {
        clickWhenHittable(*documentWindow()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return documentWindow() == nullptr; }, 5));
        form.reset();
        reader = openFromHome();
        ASSERT_TRUE(reader);
        form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
        ASSERT_TRUE(form);
    }
    void awaitScripts() { ASSERT_TRUE(turnUntil([&] { return form->documentScriptsDone(); })); }
};

// What the document's script set on open is what the window, the store and both exports hold,
// on every open, and Ctrl+Z does not take it back as the user's edit.
TEST_F(OpenScriptWindow, WhatTheOpenScriptSetIsStoredAndExportedOnEveryOpen) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(awaitScripts());
    ASSERT_EQ(text("opened").content(), "1");
    EXPECT_TRUE(turnUntil([&] { return stored("opened") == "1"; }, 5)) << stored("opened");
    key(SDLK_z, KMOD_CTRL);
    EXPECT_EQ(text("opened").content(), "1");

    const auto source = exportcheck::render("cairo", bundle + "/PDFs/Order.pdf", 1);
    for (const char* picture : {"images/chooser-annotated", "images/chooser-flattened"}) {
        SCOPED_TRACE(picture);
        const bool flattened = std::string(picture).find("flattened") != std::string::npos;
        std::string out;
        ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", picture, out));
        if (!flattened) EXPECT_EQ(exportcheck::formFields(out).values["opened"], "u:1");
        EXPECT_GT(exportcheck::differingPixels(exportcheck::render("cairo", out, 1), source, kName, 792), 20)
            << "the field's appearance draws its value";
    }

    ASSERT_NO_FATAL_FAILURE(reopen());
    ASSERT_NO_FATAL_FAILURE(awaitScripts());
    EXPECT_EQ(text("opened").content(), "2") << "the script counts this open too";
    EXPECT_TRUE(turnUntil([&] { return stored("opened") == "2"; }, 5)) << stored("opened");

    clickPage(0, kName, [&] { return input() != nullptr; });
    key(SDLK_END);
    key(SDLK_BACKSPACE);
    type("7");
    key(SDLK_RETURN);
    ASSERT_EQ(text("opened").content(), "7");
    ASSERT_NO_FATAL_FAILURE(reopen());
    ASSERT_NO_FATAL_FAILURE(awaitScripts());
    EXPECT_EQ(text("opened").content(), "8") << "the script counts on from the value typed";
    EXPECT_TRUE(turnUntil([&] { return stored("opened") == "8"; }, 5)) << stored("opened");
}

// The child: fills the form in its parent's home, tells of it in a file and waits to be killed.
TEST_F(FormExportWindow, DISABLED_FillsThenWaitsToBeKilled) {
    const char* mark = std::getenv("LUMORA_FORM_CHILD_MARK");
    if (!mark) GTEST_SKIP() << "runs as the child of AProcessKilledAfterReturnKeepsTheValues";
    open();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(fill("Ada"));
    ASSERT_TRUE(foundation::writeFileAtomically(mark, std::vector<uint8_t>{'1'}));
    turnUntil([] { return false; }, 60);
}

// Every committed value is stored at once: a process killed right after filling (no Done) keeps
// them when the document is opened again.
TEST_F(FormExportWindow, AProcessKilledAfterReturnKeepsTheValues) {
    const std::string mark = testsupport::makeTempDirectory("mark") + "/filled";
    librarytest::ChildProcess child("FormExportWindow.DISABLED_FillsThenWaitsToBeKilled",
                                    {{"LUMORA_FORM_CHILD_HOME", home},
                                     {"LUMORA_FORM_CHILD_BUNDLE", bundle},
                                     {"LUMORA_FORM_CHILD_MARK", mark}});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.killOnceMarked(mark, 180)) << "the child ended before it filled the form";

    // The library the child made, opened without importing the bundle again.
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Date::now(), settings::kBPXLFirstRunDateKey);
    open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(text("name").content(), "Ada");
    EXPECT_EQ(text("amount").content(), "1234.5");
    EXPECT_EQ(box().getState(), std::optional<std::string>("Yes"));
    std::string out;
    ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", out));
    expectHolds(out, false, "Ada", "1234.5", "$1,234.50");
}


// One page: the single-line text field "name", empty, and the multi-line "notes" holding two lines.
std::string twoLinesPDF() {
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
        textField("name", "72 650 372 680", 4),
        textField("notes", "72 500 372 600", 4, "/Ff 4096 /V (line1\\nline2)"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class PasteWindow : public FormExportWindow {
protected:
    std::string pdf() const override { return twoLinesPDF(); }
};

// Two lines cut from the multi-line field and pasted into the single-line one go in as one
// line, a space for the line break: the field shows both words, and the store and both exports
// hold what it shows.
TEST_F(PasteWindow, TextPastedIntoASingleLineFieldKeepsNoLineBreak) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect notes{72, 500, 300, 100};
    clickPage(0, notes, [&] { return dynamic_cast<ui::TextView*>(filling()->activeText()) != nullptr; });
    auto* view = dynamic_cast<ui::TextView*>(filling()->activeText());
    ASSERT_TRUE(view);
    ASSERT_EQ(view->text(), "line1\nline2");
    key(SDLK_a, KMOD_CTRL);
    key(SDLK_x, KMOD_CTRL);
    ASSERT_EQ(view->text(), "");
    clickPage(0, kName, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    key(SDLK_v, KMOD_CTRL);
    EXPECT_EQ(input()->text(), "line1 line2");
    key(SDLK_TAB);
    clickView(barItem("Done"));
    runFor(0.5);
    EXPECT_EQ(text("name").content(), "line1 line2");
    EXPECT_EQ(stored("name"), "line1 line2");
    // "line2" drawn right of "line1" in the field.
    const Rect field = onScreen(0, kName);
    const Rect line2{field.minX() + 42, field.minY() + 4, 28, field.height() - 8};
    EXPECT_TRUE(turnUntil([&] { return darkPixelsOnScreen(line2) > 20; }, 5)) << darkPixelsOnScreen(line2);
    for (const char* form : {"images/chooser-annotated", "images/chooser-flattened"}) {
        SCOPED_TRACE(form);
        std::string out;
        ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", form, out));
        if (std::string(form) == "images/chooser-annotated")
            EXPECT_EQ(exportcheck::formFields(out).values["name"], "u:line1 line2");
        EXPECT_NE(runCommand("pdftotext -layout " + out + " -").find("line1 line2"), std::string::npos);
    }
}

// One page: the combo box "pet" holding "dog" of cat, dog and emu, and the list "size" holding
// "M" of S, M and L.
std::string chosenValuesPDF() {
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pet) /Rect [72 650 272 670] /P 4 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Opt [(cat) (dog) (emu)] /V (dog) >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /T (size) /Rect [72 450 272 530] /P 4 0 R /F 4 "
        "/DA (/Helv 12 Tf 0 g) /Opt [(S) (M) (L)] /V (M) >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class ChosenValuesWindow : public FormFillingWindow {
protected:
    std::string pdf() const override { return chosenValuesPDF(); }
    int pageCount() const override { return 1; }
};

// In the open list of a combo box or list box that holds a value, Down and Up move on from that
// value: the row they reach is drawn selected, and Return stores it.
TEST_F(ChosenValuesWindow, TheArrowsInAnOpenListMoveOnFromTheFieldsValue) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* name;
        Rect rect;
        SDL_Keycode arrow;
        int row;
        const char* value;
    } cases[] = {{"pet", {72, 650, 200, 20}, SDLK_DOWN, 2, "emu"}, {"size", {72, 450, 200, 80}, SDLK_UP, 0, "S"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clickPage(0, c.rect, [&] { return popoverShows(); });
        ASSERT_TRUE(popoverShows());
        auto* list = dynamic_cast<ZELFormChoiceController*>(filling()->popoverController()->contentViewController());
        ASSERT_TRUE(list);
        key(c.arrow);
        // A row drawn selected is filled blue.
        ui::TableView& table = *list->tableView();
        auto blue = [&](int row) {
            const Rect r = table.convertRectToView(table.rectForRowAtIndexPath({0, row}), nullptr);
            const int filled = pixelsOnScreen(r, [](const graphics::RGBA& p) { return p.blue > 0.5f && p.red < 0.4f; });
            return float(filled) / (r.width() * r.height());
        };
        EXPECT_TRUE(turnUntil([&] { return blue(c.row) > 0.5f; }, 3)) << blue(c.row);
        for (int row = 0; row < 3; ++row)
            if (row != c.row) EXPECT_LT(blue(row), 0.25f) << row;
        key(SDLK_RETURN);
        EXPECT_EQ(choice(c.name).selectedValues(), std::vector<std::string>{c.value});
        EXPECT_FALSE(popoverShows());
    }
    clickView(barItem("Done"));
    expectStoredAndExported({{"pet", "emu"}, {"size", "S"}});
}

// How the pages are shown, and the field near the top of page 1 that three wheel notches take
// under the tab bar there.
struct PageMode {
    int turning;  // 2: continuously, 1: one at a time
    const char* field;
    Rect rect;
};
void PrintTo(const PageMode& mode, std::ostream* out) { *out << mode.field << " on page turning " << mode.turning; }

class HiddenFieldWindow : public FormFillingWindow, public ::testing::WithParamInterface<PageMode> {
protected:
    void SetUp() override {
        FormFillingWindow::SetUp();
        foundation::UserDefaults::standardUserDefaults().setInteger(GetParam().turning, settings::kZELSettingPageTurning);
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        FormFillingWindow::TearDown();
    }
    std::string pdf() const override { return hiddenFieldsPDF(); }
    int pageCount() const override { return 2; }

    // Opens or closes the side panel by its handle.
    void showPanel(bool show) {
        ZELLeftToolBarController* panel = reader->leftToolbarController();
        ASSERT_TRUE(panel && panel->isShow() != show);
        clickWhenHittable(*panel->grabber());
        ASSERT_TRUE(turnUntil([&] { return panel->isShow() == show; }, 5));
        runFor(0.5);
    }
    const Rect kLeft{20, 400, 100, 30};
};

// Three wheel notches down: continuously the field lies wholly under the tab bar and its
// filling ends, so the key typed next reaches no field; one page at a time the page scrolls
// only by the form bar's room, a part of the field stays in sight, and the key first brings it
// wholly into sight below the tab bar, then goes into it. A field the side panel covers, which no
// scroll brings out, ends its filling at the next key, its value kept. The store and the export
// hold exactly what was seen typed.
TEST_P(HiddenFieldWindow, AKeyTypedIntoAFieldOutOfSightBringsItIntoViewOrEndsItsFilling) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const bool continuous = GetParam().turning == 2;
    const Rect kTop = GetParam().rect;
    clickPage(0, kTop, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    type("Alice");
    ASSERT_TRUE(wholly(0, kTop));
    const Rect pages = pagesOnScreen();
    for (int i = 0; i < 3; ++i) {
        wheel({pages.midX(), pages.midY()}, -1);
        runFor(0.1);
    }
    runFor(0.5);
    if (continuous) {
        ASSERT_TRUE(hidden(0, kTop)) << graphics::toString(onScreen(0, kTop)) << " " << graphics::toString(seenArea());
    } else {
        ASSERT_FALSE(hidden(0, kTop)) << graphics::toString(onScreen(0, kTop));
        ASSERT_FALSE(wholly(0, kTop)) << graphics::toString(onScreen(0, kTop));
    }
    type("X");
    if (continuous) {
        EXPECT_FALSE(filling()->isActive());
        EXPECT_FALSE(input());
    } else {
        EXPECT_TRUE(wholly(0, kTop)) << graphics::toString(onScreen(0, kTop)) << " " << graphics::toString(seenArea());
        ASSERT_TRUE(input());
        EXPECT_EQ(input()->text(), "AliceX");
        clickView(barItem("Done"));
    }
    const std::string top = continuous ? "Alice" : "AliceX";
    EXPECT_EQ(text(GetParam().field).content(), top);

    // The thumbnails panel, opened by its handle at the left edge, covers the field.
    reader->gotoPage(0, false);
    runFor(0.5);
    clickPage(0, kLeft, [&] { return input() != nullptr; });
    ASSERT_TRUE(input());
    type("L");
    ASSERT_NO_FATAL_FAILURE(showPanel(true));
    ASSERT_TRUE(hidden(0, kLeft)) << graphics::toString(onScreen(0, kLeft)) << " " << graphics::toString(seenArea());
    type("M");
    type("N");
    type("O");
    EXPECT_FALSE(filling()->isActive());
    EXPECT_FALSE(input()) << input()->text();
    ASSERT_NO_FATAL_FAILURE(showPanel(false));
    if (filling()->isActive()) clickView(barItem("Done"));
    EXPECT_EQ(text("left").content(), "L");
    expectStoredAndExported({{GetParam().field, top}, {"left", "L"}, {"upper", ""}});
}

// The field near the top filled, then the side panel opened by its handle over the start of
// it. With the caret under the panel the first key typed ends the filling, its value stored,
// and neither it nor the keys after reach a field; with the caret beside the panel the text goes
// in where the user sees it. The window shows, and the store and the export hold, what was seen.
TEST_P(HiddenFieldWindow, TextGoesIntoAFieldThePanelPartlyCoversOnlyWhereItsCaretShows) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect field = GetParam().rect;
    const std::string name = GetParam().field;
    const struct {
        const char* before;
        const char* after;
        bool caretSeen;
    } cases[] = {{"A", "Hidden", false}, {"Typed where the caret shows", "!", true}};
    std::string kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        clickPage(0, field, [&] { return input() != nullptr; });
        ASSERT_TRUE(input());
        key(SDLK_a, KMOD_CTRL);
        type(c.before);
        ASSERT_EQ(input()->text(), c.before);
        ASSERT_NO_FATAL_FAILURE(showPanel(true));
        const Rect seen = seenArea(), shown = onScreen(0, field);
        ASSERT_TRUE(seen.intersects(shown) && !seen.contains(shown))
            << graphics::toString(shown) << " " << graphics::toString(seen);
        const Rect caret = input()->convertRectToView(input()->caretRect(), nullptr);
        ASSERT_EQ(caret.minX() > seen.minX() + caret.height(), c.caretSeen) << graphics::toString(caret);
        for (const char* letter = c.after; *letter; ++letter) type(std::string(1, *letter));
        kept = c.caretSeen ? std::string(c.before) + c.after : c.before;
        if (c.caretSeen) {
            ASSERT_TRUE(input());
            EXPECT_EQ(input()->text(), kept);
            clickView(barItem("Done"));
        }
        EXPECT_FALSE(filling()->isActive());
        EXPECT_FALSE(input()) << input()->text();
        EXPECT_EQ(text(name).content(), kept);
        ASSERT_NO_FATAL_FAILURE(showPanel(false));
        if (!c.caretSeen) {
            // Nothing drawn in the field after the "A".
            const Rect afterA{shown.minX() + 20, shown.minY() + 2, shown.width() - 22, shown.height() - 4};
            EXPECT_EQ(darkPixelsOnScreen(afterA), 0);
        }
    }
    expectStoredAndExported({{name, kept}});
}

// The check box, the radio button, the combo box and the list at the page's left edge, each
// reached by Tab and then covered by the side panel: Space changes none of them and ends the
// filling. The combo box and the list opened by Space in sight, then covered by the search
// panel that Ctrl+F opens: Down still moves through the open list, but Return picks nothing and
// ends the filling. The window, the store and the export show each as it was. In sight, Space
// ticks the box.
TEST_P(HiddenFieldWindow, KeysChangeNoButtonOrChoiceThePanelCovers) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect box{20, 360, 20, 20}, pick{20, 330, 20, 20};
    const struct {
        const char* name;
        int tabs;  // from "left"
        Rect rect;
    } cases[] = {{"box", 1, box}, {"pick", 2, pick}, {"ship", 3, {20, 290, 120, 20}}, {"size", 4, {20, 600, 120, 60}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader->gotoPage(0, false);
        runFor(0.5);
        clickPage(0, kLeft, [&] { return input() != nullptr; });
        for (int i = 0; i < c.tabs; ++i) key(SDLK_TAB);
        ASSERT_EQ(selectedName(), c.name);
        // The page drawn again with the text field's value, the widget still selected.
        ZELPDFPageView& page = *reader->pageViewForPageNumber(0);
        ASSERT_TRUE(turnUntil([&] { return !page.isRenderingInBackground(); }, 5));
        runFor(0.3);
        ASSERT_NO_FATAL_FAILURE(showPanel(true));
        ASSERT_TRUE(hidden(0, c.rect)) << graphics::toString(onScreen(0, c.rect));
        ASSERT_TRUE(filling()->isActive());
        type(" ");
        EXPECT_FALSE(filling()->isActive());
        EXPECT_FALSE(popoverShows());
        key(SDLK_DOWN);
        key(SDLK_RETURN);
        ASSERT_NO_FATAL_FAILURE(showPanel(false));
        if (c.tabs < 3) continue;
        reader->gotoPage(0, false);
        runFor(0.5);
        clickPage(0, kLeft, [&] { return input() != nullptr; });
        for (int i = 0; i < c.tabs; ++i) key(SDLK_TAB);
        ASSERT_EQ(selectedName(), c.name);
        type(" ");
        ASSERT_TRUE(popoverShows());
        key(SDLK_f, KMOD_LCTRL);
        ASSERT_TRUE(turnUntil([&] { return reader->leftToolbarController()->isShow(); }, 5));
        runFor(0.5);
        ASSERT_TRUE(hidden(0, c.rect)) << graphics::toString(onScreen(0, c.rect));
        ASSERT_TRUE(popoverShows());
        key(SDLK_DOWN);
        ASSERT_TRUE(popoverShows());
        key(SDLK_RETURN);
        EXPECT_FALSE(filling()->isActive());
        EXPECT_FALSE(popoverShows());
        EXPECT_TRUE(choice(c.name).selectedValues().empty());
        ASSERT_NO_FATAL_FAILURE(showPanel(false));
    }
    reader->gotoPage(0, false);
    runFor(0.5);
    // A button's centre is dark only while it is on (a tick, a dot).
    auto centre = [&](Rect button) {
        const Rect shown = onScreen(0, button);
        return shown.inset(shown.width() / 3, shown.height() / 3);
    };
    for (const Rect& button : {box, pick})
        EXPECT_EQ(darkPixelsOnScreen(centre(button)), 0) << graphics::toString(button);
    expectStoredAndExported({{"box", "Off"}, {"pick", "Off"}, {"ship", ""}, {"size", ""}});

    clickPage(0, kLeft, [&] { return input() != nullptr; });
    key(SDLK_TAB);
    type(" ");
    clickView(barItem("Done"));
    runFor(0.5);
    EXPECT_GT(darkPixelsOnScreen(centre(box)), 4);
    EXPECT_EQ(stored("box"), "Yes");
}

// The check box at the page's right edge, reached by Tab, then covered by the right tool bar slid
// in by its handle. Continuously Space first scrolls the page until the box is clear of the bar,
// then ticks it there; one page at a time nothing brings it out (the page scrolls only by the
// form bar's room), so Space ends the filling and ticks nothing. The window, the store and the
// export show the box as the user saw it.
TEST_P(HiddenFieldWindow, TheRightToolBarHidesAFieldFromKeys) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const bool continuous = GetParam().turning == 2;
    const Rect corner{575, 450, 20, 20};
    ZELRightToolBarView* bar = reader->rightToolBar();
    ASSERT_TRUE(bar);
    auto underBar = [&] { return onScreen(0, corner).intersects(bar->convertRectToView(bar->bounds(), nullptr)); };
    clickPage(0, kLeft, [&] { return input() != nullptr; });
    for (int i = 0; i < 5; ++i) key(SDLK_TAB);
    ASSERT_EQ(selectedName(), "corner");
    ASSERT_FALSE(underBar()) << "the bar slides out as filling starts";
    clickWhenHittable(*bar->grabber());
    ASSERT_TRUE(turnUntil([&] { return bar->isShow(); }, 5));
    runFor(0.5);
    ASSERT_TRUE(underBar());
    ASSERT_TRUE(filling()->isActive());
    type(" ");
    if (continuous) {
        EXPECT_TRUE(turnUntil([&] { return !underBar() && !reader->canvas()->isScrollAnimating(); }, 5))
            << graphics::toString(onScreen(0, corner));
        EXPECT_TRUE(filling()->isActive());
        clickView(barItem("Done"));
        runFor(0.5);
        const Rect shown = onScreen(0, corner);
        EXPECT_GT(darkPixelsOnScreen(shown.inset(shown.width() / 3, shown.height() / 3)), 4);
    } else {
        EXPECT_TRUE(underBar());
        EXPECT_FALSE(filling()->isActive());
    }
    expectStoredAndExported({{"corner", continuous ? "Yes" : "Off"}});
}

INSTANTIATE_TEST_SUITE_P(PageModes, HiddenFieldWindow,
                         ::testing::Values(PageMode{2, "top", {72, 706, 200, 20}}, PageMode{1, "head", {72, 728, 200, 20}}),
                         [](const auto& info) { return info.param.turning == 2 ? "Continuous" : "PageAtATime"; });

// The list at the page's left edge scrolled partly under the tab bar (one page at a time, with
// the page zoomed in first) and opened by a click on the part in sight: Return on the row the
// arrows chose first scrolls the list wholly into sight, then picks the row, which the store and
// the export hold.
TEST_P(HiddenFieldWindow, AKeyPickInAnOpenListBringsItsFieldIntoSightFirst) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect size{20, 600, 120, 60};
    if (GetParam().turning != 2) {
        const Rect at = onScreen(0, size);
        SDL_SetModState(KMOD_LCTRL);
        for (int i = 0; i < 6; ++i) wheel({at.midX(), at.midY()}, 1);
        SDL_SetModState(KMOD_NONE);
        runFor(0.8);
        ASSERT_GT(reader->pageViewForPageNumber(0)->zoomScale(), 1.5);
    }
    const Rect pages = pagesOnScreen();
    for (int i = 0; i < 40 && onScreen(0, size).minY() > seenArea().minY(); ++i) {
        wheel({pages.midX(), pages.midY()}, -1);
        runFor(0.1);
    }
    runFor(0.5);
    const Rect shown = onScreen(0, size), seen = seenArea();
    ASSERT_TRUE(shown.minY() < seen.minY() && shown.maxY() > seen.minY() + 10)
        << graphics::toString(shown) << " " << graphics::toString(seen);
    click({shown.midX(), (seen.minY() + shown.maxY()) / 2});
    ASSERT_TRUE(turnUntil([&] { return popoverShows(); }, 5));
    runFor(0.4);
    ASSERT_FALSE(wholly(0, size));
    key(SDLK_DOWN);
    EXPECT_TRUE(choice("size").selectedValues().empty());
    key(SDLK_RETURN);
    EXPECT_TRUE(wholly(0, size)) << graphics::toString(onScreen(0, size)) << " " << graphics::toString(seenArea());
    EXPECT_EQ(choice("size").selectedValues(), std::vector<std::string>{"S"});
    EXPECT_FALSE(popoverShows());
    clickView(barItem("Done"));
    expectStoredAndExported({{"size", "S"}});
}

// With the field above out of sight, Previous on the form bar and Shift+Tab scroll up to it, and
// it takes what is typed next. Page 2's "upper" lies in the page's top strip: continuously
// scrolled under the tab bar; one page at a time under it while the page is scrolled by the form
// bar's room.
TEST_P(HiddenFieldWindow, PreviousAndShiftTabScrollUpToTheFieldAbove) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const Rect upper{72, 762, 200, 20}, lower{72, 100, 200, 30};
    const struct {
        const char* by;
        std::function<void()> press;
        const char* typedBelow;
        const char* typedAbove;
    } cases[] = {
        {"Shift+Tab", [&] { key(SDLK_TAB, KMOD_LSHIFT); }, "D", "U"},
        {"Previous",
         [&] {
             ui::SegmentedControl* control = filling()->segmentControl();
             const Rect r = control->convertRectToView(control->rectForSegment(0), nullptr);
             click({r.midX(), r.midY()});
             runFor(0.4);
         },
         "DD", "UU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.by);
        reader->gotoPage(1, false);
        runFor(0.5);
        clickPage(1, lower, [&] { return input() != nullptr; });
        ASSERT_TRUE(input());
        key(SDLK_a, KMOD_CTRL);
        type(c.typedBelow);
        const Rect pages = pagesOnScreen();
        for (int i = 0; i < 30 && !hidden(1, upper); ++i) {
            wheel({pages.midX(), pages.midY()}, -1);
            runFor(0.1);
        }
        runFor(0.5);
        ASSERT_TRUE(hidden(1, upper)) << graphics::toString(onScreen(1, upper)) << " " << graphics::toString(seenArea());
        ASSERT_TRUE(input());
        c.press();
        ZELPDFPageView& page = *reader->pageViewForPageNumber(1);
        ASSERT_TRUE(turnUntil([&] {
            return wholly(1, upper) && !reader->canvas()->isScrollAnimating() && !page.isScrollAnimating();
        }, 5)) << graphics::toString(onScreen(1, upper)) << " " << graphics::toString(seenArea());
        runFor(0.5);
        EXPECT_EQ(selectedName(), "upper");
        ASSERT_TRUE(input());
        key(SDLK_a, KMOD_CTRL);
        type(c.typedAbove);
        EXPECT_EQ(input()->text(), c.typedAbove);
        clickView(barItem("Done"));
        EXPECT_FALSE(filling()->isActive());
        expectStoredAndExported({{"upper", c.typedAbove}, {"lower", c.typedBelow}});
    }
}


// The field shapes that are not typed into, each on pages of its own.
enum class Shape { Box, Radio, List, Combo, Push };
struct ShapeCase {
    Shape shape;
    const char* name;
    float width, height;
};
const ShapeCase kShapes[] = {{Shape::Box, "box", 20, 20},
                             {Shape::Radio, "radio", 20, 20},
                             {Shape::List, "list", 120, 60},
                             {Shape::Combo, "combo", 120, 20},
                             {Shape::Push, "push", 100, 30}};
constexpr int kShapeCount = 5;

// Where a shape lies on its page: near the page's top or near its bottom.
Rect shapeRect(const ShapeCase& shape, bool top) {
    return {72, top ? 720 - shape.height : 80, shape.width, shape.height};
}
std::string pdfRect(Rect r) {
    auto n = [](float v) { return std::to_string(int(v)); };
    return n(r.minX()) + " " + n(r.minY()) + " " + n(r.maxX()) + " " + n(r.maxY());
}
const Rect kTopText{72, 700, 200, 20}, kBottomText{72, 80, 200, 20};

// Twelve pages. Page 1: the text field "start" ("s") near its top. Pages 2 to 6: a shape of
// the table near the bottom ("box1" ... "push1"), then the text field "f1" ... "f5" near the
// top. Pages 7 to 11: the text field "b6" ... "b10" near the bottom, then a shape near the top
// ("box2" ... "push2"). Page 12: "end" near its bottom. A push button adds an "x" to "start";
// the radio buttons may be turned off again.
std::string shapesPDF() {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "", "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "")};
    auto add = [&](std::string body) {
        objects.push_back(std::move(body));
        return int(objects.size());
    };
    auto ref = [](int n) { return std::to_string(n) + " 0 R "; };
    std::string kids, fields;
    auto text = [&](const std::string& name, Rect r, int page, const std::string& more = "") {
        const int n = add(textField(name, pdfRect(r), page, more));
        fields += ref(n);
        return n;
    };
    // The shape's widget on the page; its field joins the form.
    auto shape = [&](const ShapeCase& c, const std::string& name, Rect r, int page) {
        const std::string widget = "/Type /Annot /Subtype /Widget /Rect [" + pdfRect(r) + "] /P " + ref(page) + "/F 4 ";
        const std::string states = "/AS /Off /AP << /N << /Yes 5 0 R /Off 6 0 R >> >> ";
        int n = 0;
        switch (c.shape) {
        case Shape::Box: n = add("<< " + widget + "/FT /Btn /T (" + name + ") /V /Off " + states + ">>"); break;
        case Shape::Radio: {
            const int parent = add("");
            n = add("<< " + widget + "/Parent " + ref(parent) + states + ">>");
            objects[parent - 1] = "<< /FT /Btn /T (" + name + ") /Ff 32768 /V /Off /Kids [" + ref(n) + "] >>";
            fields += ref(parent);
            return n;
        }
        case Shape::List:
            n = add("<< " + widget + "/FT /Ch /T (" + name + ") /DA (/Helv 12 Tf 0 g) /Opt [(S) (M) (L)] >>");
            break;
        case Shape::Combo:
            n = add("<< " + widget + "/FT /Ch /Ff 131072 /T (" + name + ") /DA (/Helv 12 Tf 0 g) /Opt [(ground) (air)] >>");
            break;
        case Shape::Push:
            n = add("<< " + widget + "/FT /Btn /Ff 65536 /T (" + name + ") /MK << /CA (Go) >> /A " +
                    js("var f = this.getField(\"start\"); f.value = f.value + \"x\";") + " >>");
            break;
        }
        fields += ref(n);
        return n;
    };
    auto page = [&](const std::function<std::vector<int>(int)>& widgets) {
        const int n = add("");
        std::string annots;
        for (int w : widgets(n)) annots += ref(w);
        objects[n - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
        kids += ref(n);
    };
    page([&](int n) { return std::vector<int>{text("start", kTopText, n, "/V (s)")}; });
    for (int k = 0; k < kShapeCount; ++k)
        page([&](int n) {
            const int s = shape(kShapes[k], std::string(kShapes[k].name) + "1", shapeRect(kShapes[k], false), n);
            return std::vector<int>{s, text("f" + std::to_string(k + 1), kTopText, n)};
        });
    for (int k = 0; k < kShapeCount; ++k)
        page([&](int n) {
            const int t = text("b" + std::to_string(k + 6), kBottomText, n);
            return std::vector<int>{t, shape(kShapes[k], std::string(kShapes[k].name) + "2", shapeRect(kShapes[k], true), n)};
        });
    page([&](int n) { return std::vector<int>{text("end", kBottomText, n)}; });
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 12 >>";
    objects[2] = "<< /Fields [" + fields + "] /DR << /Font << /Helv 4 0 R >> >> /DA (/Helv 12 Tf 0 g) >>";
    return pdfobjects::assemble(objects);
}

class ShapesWindow : public FormFillingWindow, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        FormFillingWindow::SetUp();
        foundation::UserDefaults::standardUserDefaults().setInteger(GetParam(), settings::kZELSettingPageTurning);
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        FormFillingWindow::TearDown();
    }
    std::string pdf() const override { return shapesPDF(); }
    int pageCount() const override { return 1; }
    bool continuous() const { return GetParam() == 2; }

    void clickSegment(int index) {
        ui::SegmentedControl* control = filling()->segmentControl();
        const Rect r = control->convertRectToView(control->rectForSegment(index), nullptr);
        ASSERT_TRUE(turnUntilHittable(*control, {r.midX(), r.midY()}));
        click({r.midX(), r.midY()});
        runFor(0.4);
    }
    // The red outline of the selected field, about its rectangle on the page.
    int outlinePixels(int page, Rect field) const {
        return pixelsOnScreen(onScreen(page, field).inset(-3, -3),
                              [](const graphics::RGBA& c) { return c.red > 0.8f && c.green < 0.3f && c.blue < 0.3f; });
    }
    // A check box's or radio button's centre is dark only while it is on.
    int centreDark(int page, Rect button) const {
        const Rect shown = onScreen(page, button);
        return darkPixelsOnScreen(shown.inset(shown.width() / 3, shown.height() / 3));
    }
    // The page shown with its widgets built and drawn.
    void showPage(int page) {
        reader->gotoPage(page, false);
        ASSERT_TRUE(turnUntil([&] {
            ZELPDFPageView* v = reader->pageViewForPageNumber(page);
            return v && v->pageIsLoaded() && v->page()->builtPageWidget() && !v->isRenderingInBackground();
        }, 10));
        runFor(0.3);
    }
    bool settled() const {
        ZELPDFPageView* active = filling() ? filling()->activePageView() : nullptr;
        return !reader->canvas()->isScrollAnimating() && !(active && active->isScrollAnimating());
    }
};

// Tab, Return and Next from the last text field of a page, and Shift+Tab and Previous from the
// first of the next, reach each shape on the page beyond (continuously: out of sight; one page
// at a time: on the same page, as the move wraps round). Each only selects it: the shape is
// brought wholly into sight, outlined, keeps its value and opens no list; the push button's
// script, which would change "start", does not run. The window, the store and the export show
// every shape as it was.
TEST_P(ShapesWindow, AMoveBetweenFieldsOnlySelectsTheFieldItReachesAndShowsIt) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    const std::function<void()> forward[] = {[&] { key(SDLK_TAB); }, [&] { key(SDLK_RETURN); }, [&] { clickSegment(1); }};
    const char* forwardNames[] = {"Tab", "Return", "Next"};
    const std::function<void()> backward[] = {[&] { key(SDLK_TAB, KMOD_LSHIFT); }, [&] { clickSegment(0); }};
    const char* backwardNames[] = {"Shift+Tab", "Previous"};
    std::map<std::string, std::string> expected{{"start", "s"}};
    for (int k = 0; k < kShapeCount; ++k)
        for (const bool ahead : {true, false}) {
            const ShapeCase& c = kShapes[k];
            const int page = ahead ? 1 + k : 6 + k;
            const std::string name = std::string(c.name) + (ahead ? "1" : "2");
            const Rect field = shapeRect(c, !ahead);
            // From the text field beside it in the order of the fields.
            int from = page;
            if (continuous()) from = ahead ? page - 1 : page + 1;
            const Rect fromRect = ahead ? kTopText : kBottomText;
            SCOPED_TRACE(name + " by " + (ahead ? forwardNames[k % 3] : backwardNames[k % 2]));
            ASSERT_NO_FATAL_FAILURE(showPage(from));
            clickPage(from, fromRect, [&] { return input() != nullptr; });
            ASSERT_TRUE(input());
            if (continuous()) ASSERT_TRUE(hidden(page, field)) << graphics::toString(onScreen(page, field));
            if (ahead) forward[k % 3]();
            else backward[k % 2]();
            EXPECT_TRUE(turnUntil([&] { return settled() && wholly(page, field); }, 5))
                << graphics::toString(onScreen(page, field)) << " " << graphics::toString(seenArea());
            runFor(0.3);
            EXPECT_EQ(selectedName(), name);
            EXPECT_TRUE(filling()->isActive());
            EXPECT_TRUE(formBarUp());
            EXPECT_FALSE(popoverShows());
            EXPECT_TRUE(turnUntil([&] { return outlinePixels(page, field) > 20; }, 3)) << outlinePixels(page, field);
            if (c.shape == Shape::Box || c.shape == Shape::Radio) EXPECT_EQ(centreDark(page, field), 0);
            EXPECT_EQ(text("start").content(), "s");
            if (popoverShows()) key(SDLK_ESCAPE);
            if (filling()->isActive()) clickView(barItem("Done"));
            EXPECT_FALSE(filling()->isActive());
            if (c.shape != Shape::Push) expected[name] = c.shape == Shape::Box || c.shape == Shape::Radio ? "Off" : "";
        }
    runFor(0.5);
    EXPECT_EQ(text("start").content(), "s");
    expectStoredAndExported(expected);
}

// Each shape clicked (a box or radio button turns on, a list opens, the push button adds an
// "x" to "start") holds the keys as one reached by Tab: Ctrl+Z and Ctrl+Shift+Z leave the pen
// stroke drawn before alone, and Space (in an open list after Down) acts on the shape: the box
// and the radio button turn off, the list and the combo box take their first row, the push
// button adds another "x". The window, the store and the export show each.
TEST_P(ShapesWindow, AFieldSelectedByAClickHoldsTheKeysAsOneReachedByTab) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    // A pen stroke on the first page: the document's last change, which Ctrl+Z would take back.
    const Point a{100, 300}, b{400, 340};
    auto inkOnFirstPage = [&](ZELPDFDocument& document) {
        int count = 0;
        for (const auto& annotation : document.loadPage(0)->annotations()) count += annotation->subtype() == "Ink";
        return count;
    };
    auto strokeArea = [&] { return onScreen(0, Rect{a.x, a.y, b.x - a.x, b.y - a.y}).inset(-4, -4); };
    auto inkPixels = [&] {
        return pixelsOnScreen(strokeArea(), [](const graphics::RGBA& c) { return std::min({c.red, c.green, c.blue}) < 0.7f; });
    };
    ASSERT_NO_FATAL_FAILURE(showPage(0));
    reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagInk);
    ASSERT_TRUE(reader->activeAnnotationEditor());
    const Rect from = onScreen(0, Rect{a.x, a.y, 0, 0}), to = onScreen(0, Rect{b.x, b.y, 0, 0});
    ASSERT_TRUE(turnUntilHittable(*reader->activeAnnotationEditor(), from.origin));
    drag(from.origin, to.origin, 20);
    auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(reader->activeAnnotationEditor()->annotPropertiesToolbar());
    ASSERT_TRUE(toolbar && toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone));
    clickWhenHittable(*toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone));
    ASSERT_TRUE(turnUntil([&] { return !reader->activeAnnotationEditor() && inkOnFirstPage(*reader->document()) == 1; }, 10));
    runFor(0.5);
    const int inkShown = inkPixels();
    ASSERT_GT(inkShown, 20);

    std::map<std::string, std::string> expected;
    for (const ShapeCase& c : kShapes) {
        const int page = 1 + int(&c - kShapes);
        const std::string name = std::string(c.name) + "1";
        const Rect field = shapeRect(c, false);
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(showPage(page));
        const bool list = c.shape == Shape::List || c.shape == Shape::Combo;
        const bool onOff = c.shape == Shape::Box || c.shape == Shape::Radio;
        clickPage(page, field, [&] {
            if (list) return popoverShows();
            if (onOff) return centreDark(page, field) > 4;
            return text("start").content() == "sx";
        });
        EXPECT_EQ(selectedName(), name);
        for (const Uint16 mod : {Uint16(KMOD_LCTRL), Uint16(KMOD_LCTRL | KMOD_LSHIFT)}) {
            key(SDLK_z, mod);
            EXPECT_EQ(inkOnFirstPage(*reader->document()), 1);
        }
        if (list) {
            EXPECT_TRUE(popoverShows());
            key(SDLK_DOWN);
        }
        type(" ");
        runFor(0.3);
        if (onOff) {
            expected[name] = "Off";
            EXPECT_TRUE(turnUntil([&] { return centreDark(page, field) == 0; }, 2));
        } else if (list) {
            expected[name] = c.shape == Shape::List ? "S" : "ground";
            EXPECT_EQ(choice(name).selectedValues(), std::vector<std::string>{expected[name]});
            EXPECT_FALSE(popoverShows());
        } else {
            EXPECT_TRUE(turnUntil([&] { return text("start").content() == "sxx"; }, 2)) << text("start").content();
        }
        ASSERT_TRUE(filling()->isActive());
        clickView(barItem("Done"));
    }
    expected["start"] = "sxx";
    expectStoredAndExported(expected);
    auto stored = formvalues::storedDocument(*reader->document());
    ASSERT_TRUE(stored);
    EXPECT_EQ(inkOnFirstPage(*stored), 1);
    ASSERT_NO_FATAL_FAILURE(showPage(0));
    EXPECT_TRUE(turnUntil([&] { return inkPixels() > inkShown / 2; }, 5)) << inkPixels() << " of " << inkShown;
}

INSTANTIATE_TEST_SUITE_P(PageModes, ShapesWindow, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Continuous" : "PageAtATime"; });

// One page: the date field "joined", which the document's script fills with today's date on
// open (as membership forms do), and the number "fee" ("1,234.00" as its format script shows it).
std::string membershipPDF() {
    const std::string opened = "getField(\"joined\").value = util.printd(\"dd.mm.yyyy\", new Date());";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /Names << /JavaScript << /Names [(open) " + js(opened) +
            "] >> >> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
        textField("joined", "72 650 272 680", 4),
        textField("fee", "72 600 272 630", 4, kNumber),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

// One page: the numbers "big" and "small", their values empty while the appearances the file
// gives them draw "1,123,213,321.00" and "12,212.00", and "dues" (50), without an appearance.
std::string staleAppearancesPDF() {
    const auto drawn = [](const std::string& text) {
        return pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv 7 0 R >> >>",
                                  "/Tx BMC BT /Helv 12 Tf 0 g 2 10 Td (" + text + ") Tj ET EMC");
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R 10 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 10 0 R] >>",
        textField("big", "72 650 272 680", 4, "/V () /AP << /N 8 0 R >> " + kNumber),
        textField("small", "72 600 272 630", 4, "/V () /AP << /N 9 0 R >> " + kNumber),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        drawn("1,123,213,321.00"),
        drawn("12,212.00"),
        textField("dues", "72 550 272 580", 4, "/V (50) " + kNumber),
    });
}

class ScriptedExportWindow : public FormExportWindow {
protected:
    std::string pdf() const override { return membershipPDF(); }
    // The text pdftotext reads from the file.
    std::string words(const std::string& path) const { return runCommand("pdftotext -layout " + path + " -"); }
    // Both exports, written through Save to iTunes.
    void exportBoth(std::string& annotated, std::string& flattened) {
        ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-annotated", annotated));
        ASSERT_NO_FATAL_FAILURE(exportThrough("Save to iTunes", "images/chooser-flattened", flattened));
    }
    // The field's text, in the window's form and the store, as qpdf reads its /V from the
    // annotated export (none for ""), and shown once in both exports by pdftotext, or not at all.
    void expectEverywhere(const std::string& name, const std::string& value, const std::string& shown,
                          const std::string& annotated, const std::string& flattened) {
        SCOPED_TRACE(name + " = \"" + value + "\"");
        EXPECT_EQ(text(name).content(), value);
        EXPECT_EQ(stored(name), value);
        const auto written = exportcheck::formFields(annotated).values[name];
        if (value.empty())
            EXPECT_TRUE(written.is_null() || written == "u:") << written;
        else
            EXPECT_EQ(written, "u:" + value);
        for (const auto& path : {annotated, flattened}) {
            const std::string read = words(path);
            const auto times = [&](const std::string& t) {
                int n = 0;
                for (auto at = read.find(t); !t.empty() && at != std::string::npos; at = read.find(t, at + t.size())) ++n;
                return n;
            };
            EXPECT_EQ(times(shown), shown.empty() ? 0 : 1) << (path == annotated ? "annotated: " : "flattened: ") << read;
        }
    }
};

// The document's script puts today's date into "joined" as the window opens; the user types
// another date and a fee. Both exports hold and show what the window and the store hold, not
// today's date again, and after Reset Form both hold the fields empty.
TEST_F(ScriptedExportWindow, ExportsRunNoScriptOfTheDocument) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%d.%m.%Y", std::localtime(&now));
    ASSERT_TRUE(turnUntil([&] { return text("joined").content() == today; }, 20)) << text("joined").content();
    clickPage(0, {72, 650, 200, 30}, [&] { return input() != nullptr; });
    key(SDLK_a, KMOD_CTRL);
    type("01.01.2020");
    key(SDLK_TAB);
    ASSERT_EQ(selectedName(), "fee");
    type("1234");
    key(SDLK_RETURN);
    clickView(barItem("Done"));
    ASSERT_EQ(text("fee").formattedContent(), "1,234.00");
    std::string annotated, flattened;
    ASSERT_NO_FATAL_FAILURE(exportBoth(annotated, flattened));
    expectEverywhere("joined", "01.01.2020", "01.01.2020", annotated, flattened);
    expectEverywhere("fee", "1234", "1,234.00", annotated, flattened);
    EXPECT_EQ(words(annotated).find(today), std::string::npos);
    EXPECT_EQ(words(flattened).find(today), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Reset Form"));
    answerAlert("Do you want to reset all fields?", "YES");
    ASSERT_TRUE(turnUntil([&] { return text("joined").content().empty(); }, 5));
    ASSERT_NO_FATAL_FAILURE(exportBoth(annotated, flattened));
    for (const char* name : {"joined", "fee"}) expectEverywhere(name, "", "", annotated, flattened);
    for (const auto& path : {annotated, flattened}) {
        EXPECT_EQ(words(path).find(today), std::string::npos) << path;
        EXPECT_EQ(words(path).find("01.01.2020"), std::string::npos) << path;
    }
}

class StaleAppearanceWindow : public ScriptedExportWindow {
protected:
    std::string pdf() const override { return staleAppearancesPDF(); }
};

// Fields whose file appearance draws another number than their empty value: untouched, both
// exports keep the file's appearance, and show a field without one as the window formats it;
// once Reset Form emptied them, as the window shows them, both exports draw them empty
// (pdftotext, and pdftocairo's pixels where the numbers were).
TEST_F(StaleAppearanceWindow, AResetFieldIsWrittenAsTheWindowShowsIt) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    std::string annotated, flattened;
    ASSERT_NO_FATAL_FAILURE(exportBoth(annotated, flattened));
    expectEverywhere("big", "", "1,123,213,321.00", annotated, flattened);
    expectEverywhere("small", "", "12,212.00", annotated, flattened);
    expectEverywhere("dues", "50", "50.00", annotated, flattened);

    ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Reset Form"));
    answerAlert("Do you want to reset all fields?", "YES");
    runFor(0.5);
    const Rect big{72, 650, 200, 30}, small{72, 600, 200, 30};
    EXPECT_EQ(darkPixelsOnScreen(onScreen(0, big)), 0);
    EXPECT_EQ(darkPixelsOnScreen(onScreen(0, small)), 0);
    ASSERT_NO_FATAL_FAILURE(exportBoth(annotated, flattened));
    expectEverywhere("big", "", "", annotated, flattened);
    expectEverywhere("small", "", "", annotated, flattened);
    expectEverywhere("dues", "", "", annotated, flattened);
    for (const auto& path : {annotated, flattened}) {
        EXPECT_EQ(words(path).find("1,123"), std::string::npos) << path;
        EXPECT_EQ(words(path).find("12,212"), std::string::npos) << path;
        const auto drawn = exportcheck::render("cairo", path, 1);
        for (const Rect& field : {big, small})
            EXPECT_EQ(styledform::pixelsOfColour(drawn, field, {0, 0, 0, 1}, 792), 0) << path;
    }
}

// One page: the combo boxes "fruit" (editable) and "plain", whose values another program wrote
// are none of their options.
std::string typedCombosPDF() {
    const auto combo = [](const std::string& name, int flags, const std::string& y, const std::string& value) {
        return "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff " + std::to_string(flags) + " /T (" + name +
               ") /Rect [72 " + y + " 272 " + std::to_string(std::stoi(y) + 30) +
               "] /P 4 0 R /F 4 /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> /Opt [(Apple) (Banana) (Cherry)] /V (" + value + ") >>";
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R 6 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
        combo("fruit", 0x60000, "650", "Mango"),
        combo("plain", 0x20000, "600", "Kiwi"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class TypedCombosWindow : public ScriptedExportWindow {
protected:
    std::string pdf() const override { return typedCombosPDF(); }
    // The combo's text in the window's form, the store, the annotated export's /V and, once,
    // in both exports' text.
    void expectCombo(const std::string& name, const std::string& value, const std::string& annotated,
                     const std::string& flattened) {
        SCOPED_TRACE(name + " = " + value);
        EXPECT_EQ(choice(name).selectedChoice().value_or("(none)"), value);
        EXPECT_EQ(stored(name), value);
        EXPECT_EQ(exportcheck::formFields(annotated).values[name], "u:" + value);
        const std::string read = words(flattened);
        EXPECT_NE(read.find(value), std::string::npos) << "flattened: " << read;
        EXPECT_EQ(read.find(value), read.rfind(value)) << "flattened: " << read;
    }
    const Rect kFruit{72, 650, 200, 30}, kPlain{72, 600, 200, 30};
};

// Combo boxes whose values are none of their options show them in the window and keep them in
// the store and both exports; an option picked in the editable one replaces its text.
TEST_F(TypedCombosWindow, AValueThatIsNoOptionShowsAndIsKeptUntilAPick) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    runFor(0.5);
    // The text drawn in the box, left of its arrow.
    for (const Rect& box : {kFruit, kPlain}) {
        const Rect shown = onScreen(0, box);
        EXPECT_GT(darkPixelsOnScreen({shown.minX() + 3, shown.minY() + 3, shown.width() - 20, shown.height() - 6}), 20);
    }
    std::string annotated, flattened;
    ASSERT_NO_FATAL_FAILURE(exportBoth(annotated, flattened));
    expectCombo("fruit", "Mango", annotated, flattened);
    expectCombo("plain", "Kiwi", annotated, flattened);

    clickPage(0, kFruit, [&] { return popoverShows(); });
    pickRow(1);
    if (filling()->isActive()) clickView(barItem("Done"));
    ASSERT_EQ(choice("fruit").selectedValues(), std::vector<std::string>{"Banana"});
    ASSERT_NO_FATAL_FAILURE(exportBoth(annotated, flattened));
    expectCombo("fruit", "Banana", annotated, flattened);
    expectCombo("plain", "Kiwi", annotated, flattened);
    EXPECT_EQ(words(flattened).find("Mango"), std::string::npos);
}

}  // namespace
}  // namespace apptest
