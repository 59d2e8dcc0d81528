// A document's filled form written by the export: values and new widget appearances.
#include <gtest/gtest.h>

#include "FormTestFiles.h"
#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ExportChecks.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldText.h"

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
