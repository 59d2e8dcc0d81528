// The fields a reset action selects, and the rich value the field editor reads and writes.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "components/pdfrenderer/Document.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormFieldSelection.h"
#include "forms/ui/ZELFormRichTextController.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Values.h"
#include "support/PDFObjects.h"
#include "support/TestSupport.h"

namespace {

// "a" and "b", each with a kid "x"; "c" alone; and a radio group "r" of two unnamed widgets.
std::string treePDF() {
    // The strings become objects 1, 2, 3 and so on in list order, so each "N 0 R" is a position in
    // this list: 4 is "a", 6 is "b", 9 is "r". An entry put in the middle shifts every later
    // reference, and also the 6 that a test case names by number.
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Fields [4 0 R 6 0 R 8 0 R 9 0 R] >>",
        "<< /FT /Tx /T (a) /Kids [5 0 R] >>",
        "<< /T (x) /Parent 4 0 R /Subtype /Widget /Rect [0 0 10 10] >>",
        "<< /FT /Tx /T (b) /Kids [7 0 R] >>",
        "<< /T (x) /Parent 6 0 R /Subtype /Widget /Rect [0 0 10 10] >>",
        "<< /FT /Tx /T (c) /Subtype /Widget /Rect [0 0 10 10] >>",
        "<< /FT /Btn /Ff 49152 /T (r) /Kids [10 0 R 11 0 R] >>",
        "<< /Parent 9 0 R /Subtype /Widget /Rect [0 0 10 10] >>",
        "<< /Parent 9 0 R /Subtype /Widget /Rect [20 0 30 10] >>",
    });
}

// One row of the selection table. The entries may mix strings, references and dictionaries; an
// empty list is passed on as a null array. The expected full names are compared in order and with
// repeats.
struct SelectionCase {
    const char* what;
    std::vector<foundation::ObjectPtr> entries;
    bool exclude;
    std::vector<std::string> expected;
};

TEST(FormFieldSelection, ReferencesDictionariesAndFullNamesSelectTheirFields) {
    pdfrenderer::holdPopplerGlobals();
    const std::string path = testsupport::makeTempDirectory("selection") + "/tree.pdf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine opens the path.
    std::ofstream(path, std::ios::binary) << treePDF();
    auto engine = std::make_unique<ZELPDFHybridEngine>(path);
    // The form gets a plain pointer to the engine. The engine is declared first and so is
    // destroyed after the form.
    auto form = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get());
    ASSERT_TRUE(form);
    auto b = form->findFieldByName("b");
    ASSERT_TRUE(b);
    auto text = [](const char* s) { return foundation::str(s); };
    // A null array selects everything, while an array whose entries match nothing selects nothing.
    // Excluding "a.x" still leaves its parent "a" in the result. The two widgets of the radio
    // group report their parent's full name, which is why "r" appears three times.
    const SelectionCase cases[] = {
        // The radio group's unnamed kids are parts of "r".
        {"no array: every field", {}, false, {"a", "a.x", "b", "b.x", "c", "r", "r", "r"}},
        {"a full name picks the kid, not its namesake", {text("b.x")}, false, {"b.x"}},
        {"a partial name alone matches nothing", {text("x")}, false, {}},
        {"a reference brings its kids", {ZELIndirectObject::make(6, 0, nullptr)}, false, {"b", "b.x"}},
        {"the field's own dictionary", {b->objectDict()}, false, {"b", "b.x"}},
        {"a parent named with its kid counts each once", {text("a"), text("a.x")}, false, {"a", "a.x"}},
        {"exclude leaves the rest", {text("a.x"), text("c")}, true, {"a", "b", "b.x", "r", "r", "r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        foundation::ArrayPtr fields;
        if (!c.entries.empty()) {
            fields = foundation::Array::make();
            for (const auto& entry : c.entries) fields->addObject(entry);
        }
        std::vector<std::string> names;
        // The names are gathered as returned, without sorting or removing repeats, so a field
        // collected twice or a kid placed before its parent fails the comparison.
        for (const auto& field : ZELCollectFormFields(*form, fields, c.exclude)) names.push_back(field->fullName());
        EXPECT_EQ(names, c.expected);
    }
}

bool wellFormed(const std::string& xml) {
    // Without the recover option libxml2 returns null for markup that is not well-formed, and that
    // is the whole test. The flags keep it off the network and stop it printing the errors that
    // are expected here.
    xmlDoc* doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

TEST(FormRichText, ValuesAreReducedForTheEditorAndWrittenBackWellFormed) {
    // Only the editor's subset reaches it: no scripts, no foreign elements.
    const std::string stored =
        "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"color:#ff0000\">"
        "<p>Hello <b>bold</b><script>alert(1)</script><iframe src=\"x\"></iframe></p></body>";
    const std::string markup = ZELFormRichTextController::editableMarkup(stored);
    EXPECT_NE(markup.find("Hello"), std::string::npos);
    EXPECT_NE(markup.find("<b>bold</b>"), std::string::npos);
    EXPECT_EQ(markup.find("script"), std::string::npos);
    EXPECT_EQ(markup.find("iframe"), std::string::npos);

    // The value's own body tag is kept, and its paragraphs take the value's own paragraph tag;
    // an empty value, or a tag that would not be well-formed, gets the default one.
    const std::string dir = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"color:#ff0000\">"
                            "<p dir=\"ltr\">old</p></body>";
    // Each plain paragraph tag turns into the stored one with dir="ltr", the paragraph holding
    // only a line break included. The old text is gone, while the XML declaration and the body's
    // style stay.
    const std::string kept = ZELFormRichTextController::richValue(dir, "<p><b>new</b></p><p><br/></p><p>two<br/>lines</p>");
    EXPECT_EQ(kept, "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"color:#ff0000\">"
                    "<p dir=\"ltr\"><b>new</b></p><p dir=\"ltr\"><br/></p><p dir=\"ltr\">two<br/>lines</p></body>");
    // Bare text gets no paragraph around it: it stands directly between the default body tag and
    // its end.
    const std::string fresh = ZELFormRichTextController::richValue("", "new");
    EXPECT_EQ(fresh, std::string("<?xml version=\"1.0\"?>") + ZELFormRichTextController::kDefaultBodyTag + "new</body>");
    // The stored body tag has a second "<" inside it, so it cannot be reused and the result equals
    // the one for an empty value.
    const std::string broken = ZELFormRichTextController::richValue("<body style=\"a\" <x>", "new");
    EXPECT_EQ(broken, fresh);
    // Markup that is not well-formed goes through the editor's model.
    const std::string mended = ZELFormRichTextController::richValue("", "<b>open <i>cross</b> &nbsp;");
    for (const std::string& value : {kept, fresh, mended}) EXPECT_TRUE(wellFormed(value)) << value;
    EXPECT_NE(mended.find("open"), std::string::npos);
}

}  // namespace
