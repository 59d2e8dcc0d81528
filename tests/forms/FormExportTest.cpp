// A document's filled form written by the export: values and new widget appearances.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "FormTestFiles.h"
#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormWidgetButton.h"
#include "support/ButtonKidsPDF.h"
#include "support/StyledFormPDF.h"
#include "support/UntouchedFormPDF.h"

namespace {

TEST(FormExport, FilledFieldsAreWrittenWithTheirValuesAndNewAppearances) {
    ZELForm::installFactory();
    const std::string source = formfiles::mutoolFile();
    documenttest::Package package(formfiles::readFile(source));
    auto document = package.open();
    ASSERT_TRUE(document);
    auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
    ASSERT_TRUE(form);
    std::dynamic_pointer_cast<ZELFormFieldText>(form->findFieldByName("name"))->setContent(std::string("\u00c5sa"));
    std::dynamic_pointer_cast<ZELFormFieldButton>(form->findFieldByName("agree"))->setState(std::string("Off"));

    const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);
    auto file = exportcheck::qpdfJSON(target);
    int checked = 0;
    for (auto& field : file["acroform"]["fields"]) {
        if (field["fullname"] == "name") {
            EXPECT_EQ(field["value"], "u:\u00c5sa");
            // The widget's appearance is a new stream drawn with the value.
            const auto widget = exportcheck::object(file, field["object"]);
            const std::string appearance = widget["/AP"]["/N"];
            EXPECT_GT(std::atoi(appearance.c_str()), 0);
            ++checked;
        }
        if (field["fullname"] == "agree") {
            EXPECT_EQ(field["annotation"]["appearancestate"], "/Off");
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
    // The new text appearance draws the value (mutool placed the widget at [10 30 200 50]).
    const auto before = exportcheck::render("cairo", package.pdfPath(), 1);
    const auto after = exportcheck::render("cairo", target, 1);
    EXPECT_GT(exportcheck::differingPixels(before, after, {10, 30, 190, 20}, 400), 0);
}

}  // namespace

namespace {

// The XFA datasets stream is rewritten from memory, decoded, in plain and encrypted files.
TEST(FormExport, DatasetsStreamRewrittenInPlainAndEncryptedFiles) {
    const std::string plain = formfiles::handWrittenFile();
    const std::string encrypted = testsupport::makeTempDirectory("aes") + "/form.pdf";
    ASSERT_TRUE(formfiles::run("qpdf --encrypt user owner 256 -- " + plain + " " + encrypted));
    const std::string xml = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><d>new</d></xfa:datasets>";
    for (const auto& [path, password] : {std::pair{plain, std::string()}, std::pair{encrypted, std::string("user")}}) {
        SCOPED_TRACE(path);
        ZELPDFHybridEngine engine(path);
        if (!password.empty()) { ASSERT_TRUE(engine.tryToUnlockWithPassword(password)); }
        auto stream = ZELStreamObject::make(22, 0, foundation::Dictionary::make());
        stream->setStreamData(foundation::Data::make(std::vector<uint8_t>(xml.begin(), xml.end())));
        engine.updateStream(stream);
        const std::string out = testsupport::makeTempDirectory("xfa") + "/out.pdf";
        ASSERT_TRUE(engine.writePDFFile(out));
        exportcheck::expectOneUpdate(path, out, password);
        EXPECT_EQ(exportcheck::streamData(out, 22, password), xml);
    }
}

}  // namespace

namespace {

// A widget of a deleted page keeps its appearance; a changed one of a page still listed gets a new one.
TEST(FormExport, WidgetOfADeletedPageKeepsItsAppearance) {
    ZELForm::installFactory();
    std::vector<testpdf::Page> pages(2);
    pages[0].annots = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /V (a) /Rect [10 10 110 40] /AP << /N 6 0 R >> >>"};
    pages[1].annots = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (gone) /V (b) /Rect [10 10 110 40] /AP << /N 6 0 R >> >>"};
    documenttest::Package package(testpdf::build(pages));
    auto document = package.open();
    ASSERT_TRUE(document && document->getAcroForm());
    auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
    std::dynamic_pointer_cast<ZELFormFieldText>(form->findFieldByName("kept"))->setContent(std::string("c"));
    std::dynamic_pointer_cast<ZELFormFieldText>(form->findFieldByName("gone"))->setContent(std::string("d"));
    document->deletePage(1);
    const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);
    // Widgets 9 0 R (first page) and 12 0 R (the deleted page).
    auto file = exportcheck::qpdfJSON(target);
    EXPECT_NE(exportcheck::object(file, "9 0 R")["/AP"]["/N"], "6 0 R");
    EXPECT_EQ(exportcheck::object(file, "12 0 R")["/AP"]["/N"], "6 0 R");
    EXPECT_EQ(exportcheck::object(file, "12 0 R")["/V"], "u:d");
}

}  // namespace

namespace {

// An untouched widget stays the file's object, with or without an appearance of its own; a
// changed one beside it is written anew.
TEST(FormExport, UntouchedWidgetsStayByteForByte) {
    ZELForm::installFactory();
    std::vector<testpdf::Page> pages(1);
    pages[0].annots = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (bare) /V (a) /Rect [10 10 123.4 40] >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (drawn) /V (b) /Rect [10 50 123.4 80] "
                       "/AP << /N 6 0 R >> >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (filled) /V (c) /Rect [10 90 123.4 120] >>"};
    documenttest::Package package(testpdf::build(pages));
    auto document = package.open();
    ASSERT_TRUE(document && document->getAcroForm());
    auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
    std::dynamic_pointer_cast<ZELFormFieldText>(form->findFieldByName("filled"))->setContent(std::string("d"));
    const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(target, false));
    exportcheck::expectOneUpdate(package.pdfPath(), target);

    auto source = exportcheck::qpdfJSON(package.pdfPath());
    std::map<std::string, std::string> widgets;  // name -> "N 0 R"
    for (auto& field : source["acroform"]["fields"]) widgets[field["fullname"]] = field["object"];
    ASSERT_EQ(widgets.size(), 3u);
    const std::string update = exportcheck::readFile(target).substr(exportcheck::readFile(package.pdfPath()).size());
    const auto inUpdate = [&](const std::string& ref) {
        return update.find("\n" + ref.substr(0, ref.size() - 2) + " obj") != std::string::npos ||
               update.rfind(ref.substr(0, ref.size() - 2) + " obj", 0) == 0;
    };
    for (const char* name : {"bare", "drawn"}) {
        EXPECT_FALSE(inUpdate(widgets[name])) << name << " is written again";
        const std::string show = "qpdf --show-object=" + std::to_string(std::atoi(widgets[name].c_str())) + " ";
        EXPECT_EQ(exportcheck::capture(show + target), exportcheck::capture(show + package.pdfPath())) << name;
    }
    EXPECT_TRUE(inUpdate(widgets["filled"]));
    auto file = exportcheck::qpdfJSON(target);
    EXPECT_EQ(exportcheck::object(file, widgets["filled"])["/V"], "u:d");
}

}  // namespace

namespace {

// Another radio button chosen and a check box ticked through one of their widget kids, in each
// shape generators write them (the field a widget itself or not, kids holding copies of its
// value, kids repeating the field without naming it as their parent, check box kids that are
// fields of their own): the form shows the choice, and the annotated update gives each kid its
// own state or Off, each copy the new value (a kid without one gets none), and readers draw the
// chosen buttons.
TEST(FormExport, ButtonKidsAreWrittenWithTheChosenState) {
    ZELForm::installFactory();
    for (const buttonkids::Shape& shape : buttonkids::shapes()) {
        SCOPED_TRACE(shape.name);
        documenttest::Package package(buttonkids::pdf(shape));
        auto document = package.open();
        ASSERT_TRUE(document);
        auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
        ASSERT_TRUE(form);
        const auto button = [&](int object) {
            return std::dynamic_pointer_cast<ZELFormWidgetButton>(form->findWidget(object, 0));
        };
        for (const auto& [object, rect] : buttonkids::kids()) ASSERT_TRUE(button(object)) << object;
        button(7)->setState(true);
        button(10)->setState(true);
        for (const auto& [object, on] : buttonkids::chosenOn(shape)) EXPECT_EQ(button(object)->isSelected(), on) << object;
        for (const auto& [name, value] : buttonkids::chosenFields(shape)) {
            auto field = std::dynamic_pointer_cast<ZELFormFieldButton>(form->findFieldByName(name));
            ASSERT_TRUE(field) << name;
            EXPECT_EQ(field->getState().value_or("none"), value) << name;
        }

        const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
        ASSERT_TRUE(document->saveAs(target, false));
        exportcheck::expectOneUpdate(package.pdfPath(), target);
        auto file = exportcheck::qpdfJSON(target);
        for (const int object : {5, 6, 7, 8, 9, 10, 11}) {
            SCOPED_TRACE(object);
            const auto written = exportcheck::object(file, exportcheck::ref(object));
            if (const auto value = buttonkids::chosenValue(shape, object)) {
                EXPECT_EQ(written.value("/V", exportcheck::json()), *value);
            } else {
                EXPECT_FALSE(written.contains("/V"));
            }
            if (buttonkids::kids().count(object)) { EXPECT_EQ(written.value("/AS", exportcheck::json()), buttonkids::chosenStates(shape).at(object)); }
        }
        const auto drawn = exportcheck::render("cairo", target, 1);
        for (const auto& [object, rect] : buttonkids::kids()) {
            const int black = styledform::pixelsOfColour(drawn, rect, {0, 0, 0, 1}, 792);
            if (buttonkids::chosenOn(shape).at(object)) {
                EXPECT_GT(black, 100) << object;
            } else {
                EXPECT_EQ(black, 0) << object;
            }
        }
    }
}

}  // namespace

namespace {

// A text field whose widget kids hold copies of its value (as some generators write them):
// typed into, then reset, each export writes the value in the field and in the kid's copy (a kid
// without a copy gets none), and both kids draw it, as qpdf and pdftotext read the file.
TEST(FormExport, TextKidsHoldingACopyOfTheValueAreWrittenWithTheNewOne) {
    ZELForm::installFactory();
    const std::string widget = "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /P 4 0 R /DA (/Helv 12 Tf 0 g) ";
    documenttest::Package package(pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Fields [5 0 R] /DR << /Font << /Helv 8 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R] >>",
        "<< /FT /Tx /T (name) /V (old) /Kids [6 0 R 7 0 R] >>",
        widget + "/V (old) /Rect [72 650 272 680] >>",
        widget + "/Rect [72 600 272 630] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }));
    auto document = package.open();
    auto form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
    ASSERT_TRUE(form);
    auto field = std::dynamic_pointer_cast<ZELFormFieldText>(form->findFieldByName("name"));
    ASSERT_TRUE(field);
    for (const std::optional<std::string>& value : {std::optional<std::string>("Ada"), std::optional<std::string>()}) {
        SCOPED_TRACE(value.value_or("(reset)"));
        if (value)
            field->setContent(value);
        else
            form->resetAllFields();
        const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
        ASSERT_TRUE(document->saveAs(target, false));
        auto file = exportcheck::qpdfJSON(target);
        const exportcheck::json written = value ? exportcheck::json("u:" + *value) : exportcheck::json();
        EXPECT_EQ(exportcheck::object(file, "5 0 R").value("/V", exportcheck::json()), written);
        EXPECT_EQ(exportcheck::object(file, "6 0 R").value("/V", exportcheck::json()), written);
        EXPECT_FALSE(exportcheck::object(file, "7 0 R").contains("/V"));
        const std::string words = exportcheck::capture("pdftotext " + target + " -");
        EXPECT_EQ(words.find("old"), std::string::npos) << words;
        if (value) {
            const auto first = words.find(*value);
            EXPECT_NE(first, std::string::npos) << words;
            EXPECT_NE(words.find(*value, first + 1), std::string::npos) << words;
        }
    }
}

}  // namespace

namespace {

// The document of the form other programs write (support/UntouchedFormPDF.h) and its form.
struct UntouchedForm {
    explicit UntouchedForm(bool withPushLook = true) : UntouchedForm(untouchedform::pdf(withPushLook)) {}
    explicit UntouchedForm(const std::string& pdf) : package(pdf) {
        ZELForm::installFactory();
        document = package.open();
        form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
    }
    std::shared_ptr<ZELFormWidgetButton> button(int object) const {
        return std::dynamic_pointer_cast<ZELFormWidgetButton>(form->findWidget(object, 0));
    }
    // The annotated export after the form is stored as the window stores it.
    std::string exported() {
        document->updateAcroForm();
        const std::string target = testsupport::makeTempDirectory("export") + "/out.pdf";
        EXPECT_TRUE(document->saveAs(target, false));
        exportcheck::expectOneUpdate(package.pdfPath(), target);
        return target;
    }
    // The objects of the file the export's update writes again or anew.
    std::set<int> updatedBy(const std::string& target) const {
        return styledform::updatedObjects(exportcheck::readFile(package.pdfPath()), exportcheck::readFile(target));
    }
    documenttest::Package package;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELForm> form;
};

// Nothing of the form touched, one square added: the update holds the page, the square and its
// appearance, none of the widgets whose /TU, /V or /MK /CA hold PDFDocEncoded accents, and
// pdftocairo shows the push button's caption as the file draws it.
TEST(FormExport, WidgetsWithAccentedTextStayTheFilesWhenUntouched) {
    UntouchedForm open;
    ASSERT_TRUE(open.form);
    auto page = open.document->loadPage(0);
    ASSERT_TRUE(page);
    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    square->setObject(ZELPDFArrayFromRect({400, 100, 50, 50}), "Rect");
    square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
    page->addAnnotation(square);
    const std::string target = open.exported();
    const auto updated = open.updatedBy(target);
    const int fileObjects = 23;
    for (const int object : updated)
        if (object <= fileObjects) EXPECT_EQ(object, 4) << "object " << object << " is written again";
    const auto drawn = exportcheck::render("cairo", target, 1);
    EXPECT_GT(styledform::pixelsOfColour(drawn, untouchedform::kReset, {0, 0, 1, 1}, 792), 5);
}

// A radio button picked, a check box whose normal appearances hold only its on state unticked,
// then Reset Form: each export writes a button widget only where its state changed, and one it
// writes keeps the appearances the file gave it for its states (normal and down), so readers
// still show every choice; pdftocairo draws the picked button's on look.
TEST(FormExport, AButtonKeepsTheAppearancesTheFileGaveItsStates) {
    UntouchedForm open;
    ASSERT_TRUE(open.form);
    auto source = exportcheck::qpdfJSON(open.package.pdfPath());
    struct Step {
        const char* name;
        std::function<void()> change;
        std::map<int, const char*> written;  // widget -> its /AS
        std::set<int> untouched;
    };
    const std::vector<Step> steps{
        {"pick Oui, untick the box", [&] { open.button(6)->setState(true); open.button(8)->setState(false); },
         {{6, "/Oui"}, {8, "/Off"}}, {7}},
        {"reset", [&] { open.form->resetAllFields(); }, {{8, "/Off"}}, {6, 7}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::string target = open.exported();
        const auto updated = open.updatedBy(target);
        auto file = exportcheck::qpdfJSON(target);
        for (const auto& [object, state] : step.written) {
            SCOPED_TRACE(object);
            EXPECT_TRUE(updated.count(object));
            const auto widget = exportcheck::object(file, exportcheck::ref(object));
            EXPECT_EQ(widget.value("/AS", exportcheck::json()), state);
            EXPECT_EQ(widget.value("/AP", exportcheck::json()),
                      exportcheck::object(source, exportcheck::ref(object))["/AP"]);
        }
        for (const int object : step.untouched) EXPECT_FALSE(updated.count(object)) << object << " is written again";
        const auto drawn = exportcheck::render("cairo", target, 1);
        const int oui = styledform::pixelsOfColour(drawn, untouchedform::kOui, {0, 0, 0, 1}, 792);
        if (step.written.count(6)) { EXPECT_GT(oui, 100); } else { EXPECT_EQ(oui, 0); }
    }
}

// Reset Form, by the share screen's command or a reset action naming the field, leaves a signed
// signature field as the file has it, and an export writes it with the file's /V even from a store
// that lost it (as earlier versions' Reset Form left it).
TEST(FormExport, ResetFormLeavesASignatureAsTheFileHasIt) {
    UntouchedForm open;
    ASSERT_TRUE(open.form);
    auto signature = open.form->findFieldByName("sig");
    ASSERT_TRUE(signature);
    open.form->resetAllFields();
    signature->resetValue();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZELIndirectObject>(signature->ownValue("V")));
    std::string target = open.exported();
    EXPECT_FALSE(open.updatedBy(target).count(12));
    auto file = exportcheck::qpdfJSON(target);
    EXPECT_EQ(exportcheck::object(file, "12 0 R").value("/V", exportcheck::json()), "21 0 R");

    signature->setOwnValue(nullptr, "V");
    target = open.exported();
    file = exportcheck::qpdfJSON(target);
    EXPECT_EQ(exportcheck::object(file, "12 0 R").value("/V", exportcheck::json()), "21 0 R");
}

// A list box picked and reset: /I names the chosen option's index with each new /V, and goes
// when nothing is chosen, as qpdf reads the export.
TEST(FormExport, AListBoxIndicesFollowItsValue) {
    UntouchedForm open;
    ASSERT_TRUE(open.form);
    auto list = std::dynamic_pointer_cast<ZELFormFieldChoice>(open.form->findFieldByName("liste"));
    ASSERT_TRUE(list);
    struct Step {
        const char* name;
        std::function<void()> change;
        exportcheck::json value, indices;
    };
    const std::vector<Step> steps{
        {"pick c", [&] { list->selectChoiceAtIndex(2); }, "u:c", exportcheck::json::array({2})},
        {"reset", [&] { open.form->resetAllFields(); }, "u:a", exportcheck::json::array({0})},
        {"none", [&] { list->deselectAll(); }, "u:", exportcheck::json()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        auto file = exportcheck::qpdfJSON(open.exported());
        const auto written = exportcheck::object(file, "13 0 R");
        EXPECT_EQ(written.value("/V", exportcheck::json()), step.value);
        EXPECT_EQ(written.value("/I", exportcheck::json()), step.indices);
    }
}

}  // namespace

namespace {

// What the file has of its own stays its objects until the user changes it: a square added writes
// neither the outline (nor the catalog that names it) nor the XFA datasets, nor a field without a
// value whose format script would show text for one; a value typed writes the field and the
// datasets that hold it, and leaves no drawing of the export in the form; Reset Form then brings
// the field back to the file's and writes none of them, the field that only groups keeping its /V.
TEST(FormExport, WhatTheFileHasOfItsOwnStaysItsObjects) {
    UntouchedForm open(untouchedform::withOutlineAndDatasets());
    ASSERT_TRUE(open.form);
    auto name = std::dynamic_pointer_cast<ZELFormFieldText>(open.form->findFieldByName("form1.name"));
    ASSERT_TRUE(name);
    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<int> written;  // of the file's objects
        const char* datasetsName;
    };
    const std::vector<Step> steps{
        {"square",
         [&] {
             auto square = ZELPDFAnnotation::makeWithSubtype("Square");
             square->setObject(ZELPDFArrayFromRect({400, 100, 50, 50}), "Rect");
             open.document->loadPage(0)->addAnnotation(square);
         },
         {4}, "x"},
        {"typed", [&] { name->setContent(std::string("Ada")); }, {4, 8, 9}, "Ada"},
        {"reset", [&] { open.form->resetAllFields(); }, {4}, "x"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const std::string target = open.exported();
        std::set<int> written;
        for (const int object : open.updatedBy(target))
            if (object <= 11) written.insert(object);
        EXPECT_EQ(written, step.written);
        EXPECT_FALSE(name->widgets().front()->formAnnot()->objectForKey("AP"));
        const std::string datasets = exportcheck::streamData(target, 9);
        EXPECT_NE(datasets.find(std::string("<name>") + step.datasetsName + "</name>"), std::string::npos) << datasets;
        EXPECT_EQ(exportcheck::capture("qpdf --show-object=5 " + target), "<< /Kids [ 8 0 R ] /T (form1) /V () >>\n");
    }
}

}  // namespace
