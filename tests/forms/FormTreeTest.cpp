/*
 * Checks how a form's field tree is built, read, changed and written, against qpdf's JSON reading
 * of the same file and against values worked out from the objects in handWrittenPDF. A typical
 * test opens a file through OpenForm, finds fields by name or object number, casts them to their
 * kind and compares the typed getters with the raw entries that ownValue gives. Changes are
 * checked in the dictionaries in memory, or written with writeBack and read again by qpdf or a
 * second form. The two form files are made once and shared by the tests, so edits must stay in the
 * opened form or go to a new path.
 */
#include <gtest/gtest.h>

#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "forms/FormTestFiles.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormWidgetButton.h"
#include "forms/ZELXFADatasets.h"
#include "forms/ZELFormFieldButton.h"
#include "platform/foundation/Values.h"

using formfiles::json;
using formfiles::OpenForm;

namespace {

// Relies on atoi stopping at the first character that is no digit: "12 0 R" gives 12, and the
// generation is dropped.
int objectNumber(const std::string& reference) { return std::atoi(reference.c_str()); }

// qpdf's text values: "u:" and "b:" prefixed strings, names with their slash.
std::string qpdfText(const json& value) {
    // Null, numbers and arrays become "", so a field without a value compares equal to our empty
    // content.
    if (!value.is_string()) return "";
    std::string text = value.get<std::string>();
    // Only the two prefix characters go: "u:Main St" gives "Main St", while a name such as "/Yes"
    // has no prefix and keeps its slash.
    if (text.rfind("u:", 0) == 0 || text.rfind("b:", 0) == 0) return text.substr(2);
    return text;
}

std::string ourValue(ZELFormField& field) {
    if (auto text = dynamic_cast<ZELFormFieldText*>(&field)) return text->content();
    // Button states are held without a slash, but qpdfText leaves it on names, so "G" must become
    // "/G" before the two can be compared.
    if (auto button = dynamic_cast<ZELFormFieldButton*>(&field)) return "/" + button->getState().value_or("");
    if (auto choice = dynamic_cast<ZELFormFieldChoice*>(&field)) {
        auto values = choice->selectedValues();
        // The first value is enough, because expectSameAsQpdf compares array values as whole lists
        // and calls this function only for single ones.
        return values.empty() ? "" : values.front();
    }
    return "";
}

// The field qpdf lists under an object: ours by number, or the terminal field of that widget.
ZELFormField* fieldForObject(ZELForm& form, int num) {
    // The widget lookup runs only when no field has the number. Generation 0 is passed because
    // objectNumber drops the real one. The pointer is not owning, so it may be used only while the
    // form keeps the field.
    if (auto field = form.findFieldByIndirectObject(num, 0)) return field.get();
    if (auto widget = form.findWidget(num, 0)) return widget->field();
    return nullptr;
}

// Names, kinds, flags, values, options, alignment and states of every terminal field qpdf
// lists equal ours.
void expectSameAsQpdf(const std::string& path) {
    OpenForm open(path);
    ASSERT_TRUE(open.form);
    const json fields = formfiles::qpdfForm(path)["fields"];
    // With an empty list the loop below would pass without comparing anything.
    ASSERT_FALSE(fields.empty());
    for (const json& entry : fields) {
        // Adds qpdf's whole entry to the message of a failure inside this round, since the
        // expectations alone do not say which field they were on.
        SCOPED_TRACE(entry.dump());
        ZELFormField* field = fieldForObject(*open.form, objectNumber(entry["object"]));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->fullName(), entry["fullname"].get<std::string>());
        const std::string kind = entry["fieldtype"].is_string() ? entry["fieldtype"].get<std::string>() : "";
        // Whatever is not text, button or choice is expected as 4: the "/Sig" field of the
        // hand-written file, and an entry whose type is no string.
        const int expectedType = kind == "/Tx" ? 1 : kind == "/Btn" ? 0 : kind == "/Ch" ? 2 : 4;
        EXPECT_EQ(field->type(), expectedType);
        auto ff = foundation::cast<foundation::Number>(field->lookup("Ff"));
        // qpdf reports inherited flags, so ours must come through lookup and not from the field's
        // own dictionary: the first kid of "addr" has no /Ff and still has to give 4096. A field
        // with no /Ff on its path counts as 0.
        EXPECT_EQ(ff ? ff->longLongValue() : 0, entry["fieldflags"].get<long long>());
        if (entry["value"].is_array()) {
            std::vector<std::string> expected;
            for (const json& v : entry["value"]) expected.push_back(qpdfText(v));
            // The cast to a reference throws std::bad_cast if qpdf lists an array value for
            // something other than a choice field, and gtest reports that as a failure.
            EXPECT_EQ(dynamic_cast<ZELFormFieldChoice&>(*field).selectedValues(), expected);
        } else if (!qpdfText(entry["value"]).ends_with(" R")) {  // qpdf does not read stream values
            // Not reached for "memo", whose /V is the stream 28 0 R; its text is checked in
            // ValuesScriptsAndOptionsFromStreamsAndPairs.
            EXPECT_EQ(ourValue(*field), qpdfText(entry["value"]));
        }
        if (auto text = dynamic_cast<ZELFormFieldText*>(field)) {
            EXPECT_EQ(text->textAlignment(), entry["quadding"].get<int>());
        }
        if (auto choice = dynamic_cast<ZELFormFieldChoice*>(field)) {
            // qpdf lists the options that are plain texts.
            std::vector<std::string> names;
            // A pair such as [(e1) (One)] has an export value that differs from its name and is
            // left out. So "pick" is compared as an empty list, and the mutool "list" as a, b, z.
            for (const auto& option : choice->choices())
                if (option.exportValue == option.optionName) names.push_back(option.optionName);
            std::vector<std::string> expected;
            for (const json& c : entry["choices"]) expected.push_back(qpdfText(c));
            EXPECT_EQ(names, expected);
        }
        if (auto button = dynamic_cast<ZELFormFieldButton*>(field)) {
            EXPECT_EQ(entry["isradiobutton"].get<bool>(), button->btnType() == ZELFormButtonTypeRadio);
            EXPECT_EQ(entry["ischeckbox"].get<bool>(), button->btnType() == ZELFormButtonTypeCheck);
            // Without /AS both sides become "/": ours through the empty fallback, qpdf's because
            // its empty text is replaced by "/" in the second argument.
            EXPECT_EQ("/" + button->getAppearanceState().value_or(""),
                      qpdfText(entry["annotation"]["appearancestate"]).empty() ? "/" : qpdfText(entry["annotation"]["appearancestate"]));
        }
    }
}

}  // namespace

TEST(FormTree, FieldsOfMutoolAndHandWrittenFilesReadAsQpdfReadsThem) {
    // A failed ASSERT in the helper leaves only the helper, so the second file is still compared
    // when the first one stops early.
    expectSameAsQpdf(formfiles::mutoolFile());
    expectSameAsQpdf(formfiles::handWrittenFile());
}

TEST(FormTree, TreeInheritanceNamesAndFinders) {
    OpenForm open(formfiles::handWrittenFile());
    ZELForm& form = *open.form;
    // The repeated /Fields entry gives nothing.
    ASSERT_EQ(form.numberOfFields(), 9);
    // With nine roots the valid indexes are 0 to 8; 9 and -1 are the nearest ones outside, and
    // both give null.
    EXPECT_EQ(form.getRootFieldsAtIndex(9), nullptr);
    EXPECT_EQ(form.getRootFieldsAtIndex(-1), nullptr);

    auto addr = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("addr"));
    ASSERT_TRUE(addr);
    ASSERT_EQ(addr->children().size(), 2u);
    // Object 6 has no /T, yet it is a child field with a widget of its own and not merely a widget
    // of "addr". Code that walks the tree has to expect such unnamed kids.
    auto kid = std::dynamic_pointer_cast<ZELFormFieldText>(addr->children()[0]);
    ASSERT_TRUE(kid && kid->isTerminal());
    // A kid without /T is named like its parent, not "addr.addr".
    EXPECT_EQ(kid->fullName(), "addr");
    EXPECT_EQ(addr->children()[1]->fullName(), "addr.line2");
    EXPECT_EQ(form.findFieldByName("addr.line2"), addr->children()[1]);
    // The last part of a name finds the field as well as the full dotted name does. The empty name
    // on the next line matches nothing, even though fields without /T exist.
    EXPECT_EQ(form.findFieldByName("line2"), addr->children()[1]);
    EXPECT_EQ(form.findFieldByName(""), nullptr);
    // Object 6 has none of these entries itself. Multiline (/Ff 4096), /MaxLen 20, /Q 1 and the
    // text are all inherited from object 5.
    EXPECT_TRUE(kid->multiline());
    EXPECT_EQ(kid->maxLen(), 20);
    EXPECT_EQ(kid->textAlignment(), 1);
    EXPECT_EQ(kid->content(), "Main St");
    // The widget's font comes from the inherited /DA, through the /DR font map.
    EXPECT_EQ(kid->getWidgetAtIndex(0)->fontName().fontName(), "Courier");
    // The inherited /DA ends in "0 0 1 rg", whose operands are red, green and blue, hence pure
    // blue.
    EXPECT_EQ(kid->getWidgetAtIndex(0)->fontColor(), graphics::Color::rgb(0, 0, 1));
    // The static lookup gets only the kid's dictionary, with no field or form object, and still
    // reaches the entry that "addr" owns.
    EXPECT_EQ(ZELForm::fieldLookup(kid->objectDict(), "MaxLen"), addr->ownValue("MaxLen"));

    EXPECT_EQ(form.findWidget(6, 0)->field(), kid.get());
    // The generation is part of the key: object 6 exists with generation 0, so asking for
    // generation 1 finds nothing.
    EXPECT_EQ(form.findWidget(6, 1), nullptr);
    EXPECT_EQ(form.findFieldByIndirectObject(8, 0), form.findFieldByName("color"));

    // The cycle: "inner" is built once, its kid (the root again) is not.
    auto loop = form.findFieldByName("loop");
    ASSERT_EQ(loop->children().size(), 1u);
    EXPECT_TRUE(loop->children()[0]->children().empty());

    EXPECT_EQ(form.findFieldByName("sig")->type(), ZELFormFieldTypeOther);
    // Object 18 is itself a widget annotation, but the signature field gets no widget object here.
    EXPECT_EQ(form.findFieldByName("sig")->widgetCount(), 0);
    EXPECT_EQ(form.fontMapping().at("F1"), "Courier");
    // /CO: the entry naming no field is skipped.
    ASSERT_EQ(form.calcOrderFields().size(), 2u);
    // /CO is [14 99 15]. After 99 is skipped the file's order is kept, so index 1 is object 15,
    // "pick".
    EXPECT_EQ(form.calcOrderFields()[1], form.findFieldByName("pick"));
}

TEST(FormTree, ValuesScriptsAndOptionsFromStreamsAndPairs) {
    OpenForm open(formfiles::handWrittenFile());
    ZELForm& form = *open.form;
    auto memo = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("memo"));
    EXPECT_EQ(memo->content(), "Str\u00e9m");
    EXPECT_EQ(memo->richTextContent(), "<body><p>From stream</p></body>");
    auto notes = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("notes"));
    EXPECT_TRUE(notes->isRichText());
    // The rich text is returned as markup, with &amp; still escaped, while /V holds the plain "Hi
    // & bye".
    EXPECT_EQ(notes->richTextContent(), "<body><p>Hi &amp; bye</p></body>");

    auto zip = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("zip"));
    // /Ff 16777216 is 1 << 24, the comb flag, which PDF ties to a /MaxLen; this field has 5.
    EXPECT_TRUE(zip->dividedTextField());

    // The format script came from a stream; the document script ran first.
    auto total = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("total"));
    EXPECT_EQ(total->formatJS(), "event.value = 'formatted ' + event.value;");
    // "total" has no /V, so event.value is empty when the script runs and only its prefix is left.
    EXPECT_EQ(total->formattedContent(), "formatted ");
    EXPECT_EQ(form.jsEngine()->runJS("started").value_or(""), "yes");

    auto pick = std::dynamic_pointer_cast<ZELFormFieldChoice>(form.findFieldByName("pick"));
    // /Opt has four entries, but only the two pairs count. The number 7 and the one-element array
    // [(e3)] are skipped, and they do not leave gaps in the indexes.
    ASSERT_EQ(pick->numberOfChoices(), 2);
    EXPECT_EQ(pick->choiceAtIndex(1), "Two");
    EXPECT_EQ(pick->exportValueAtIndex(1), "e2");
    EXPECT_TRUE(pick->isSelectedChoiceAtIndex(1));
    // /V holds the export value e2; the selected choice is given by its display name.
    EXPECT_EQ(pick->selectedChoice().value_or(""), "Two");
}

TEST(FormTree, NestingBeyondSixtyFourLevelsIsNotBuilt) {
    // Made in memory, so that no reader's own bound comes first.
    foundation::ObjectPtr next = ZELIndirectObject::make(200, 0, foundation::Dictionary::make({{"T", foundation::str("leaf")}}));
    // Builds the chain from the inside out, each round wrapping the previous object in /Kids. The
    // last round makes object 100, "n0", the root: 100 nested fields and the leaf, 101 levels in
    // all.
    for (int i = 99; i >= 0; --i) {
        auto dict = foundation::Dictionary::make({{"FT", ZELNameObject::make("Tx")},
                                                  {"T", foundation::str("n" + std::to_string(i))},
                                                  {"Kids", foundation::Array::make({next})}});
        next = ZELIndirectObject::make(100 + i, 0, dict);
    }
    auto form = ZELForm::make(foundation::Dictionary::make({{"Fields", foundation::Array::make({next})}}), nullptr, nullptr);
    int depth = 0;
    // Counts the steps from the root down to the first field without children. Without a limit the
    // count would be 100; with it, the root and kMaxFieldDepth levels below it exist.
    for (auto field = form->getRootFieldsAtIndex(0); field && !field->children().empty(); field = field->children()[0])
        ++depth;
    EXPECT_EQ(depth, ZELForm::kMaxFieldDepth);
}

TEST(FormTree, ButtonsSwitchRadioStatesAndRefuseOffInAGroupThatNeedsOneOn) {
    OpenForm open(formfiles::handWrittenFile());
    ZELForm& form = *open.form;
    auto color = std::dynamic_pointer_cast<ZELFormFieldButton>(form.findFieldByName("color"));
    // /Ff 49152 is 32768 (radio) plus 16384 (NoToggleToOff). The second flag decides what
    // setState(false) does further down.
    ASSERT_EQ(color->btnType(), ZELFormButtonTypeRadio);
    auto red = std::dynamic_pointer_cast<ZELFormWidgetButton>(color->children()[0]->getWidgetAtIndex(0));
    auto green = std::dynamic_pointer_cast<ZELFormWidgetButton>(color->children()[1]->getWidgetAtIndex(0));
    EXPECT_EQ(red->onStr(), "R");
    EXPECT_EQ(green->onStr(), "G");  // the first key other than Off, in file order
    EXPECT_TRUE(green->isSelected());

    red->setState(true);
    EXPECT_EQ(*foundation::textOf(color->ownValue("V")), "R");
    EXPECT_EQ(*foundation::textOf(color->children()[0]->ownValue("AS")), "R");
    EXPECT_EQ(*foundation::textOf(color->children()[1]->ownValue("AS")), "Off");
    // The group's /V is the one place for the value. A kid gets only its /AS: the chosen one its
    // on state, the other Off.
    EXPECT_EQ(color->children()[0]->ownValue("V"), nullptr);
    EXPECT_TRUE(red->isSelected());
    EXPECT_FALSE(green->isSelected());
    // XFA gets the state without a slash.
    const auto datasets = form.xfaDatasets();
    EXPECT_NE(std::string(datasets->bytes().begin(), datasets->bytes().end()).find("<color>R</color>"), std::string::npos);

    red->setState(false);  // NoToggleToOff
    EXPECT_EQ(*foundation::textOf(color->ownValue("V")), "R");
    // Switching on the button that is already on is no toggle; it stays selected.
    red->setState(true);
    EXPECT_TRUE(red->isSelected());

    // Reset without a default: Off, though a click cannot turn this group off.
    form.resetAllFields();
    EXPECT_EQ(color->getState().value_or(""), "Off");
    EXPECT_EQ(*foundation::textOf(color->children()[0]->ownValue("AS")), "Off");
    EXPECT_FALSE(red->isSelected());
}

TEST(FormTree, TextValuesLiveInTheParentAndResetFollowsTheRules) {
    OpenForm open(formfiles::handWrittenFile());
    ZELForm& form = *open.form;
    auto addr = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("addr"));
    auto kid = std::dynamic_pointer_cast<ZELFormFieldText>(addr->children()[0]);
    auto line2 = std::dynamic_pointer_cast<ZELFormFieldText>(addr->children()[1]);
    // The kid has no /T, so its text belongs to "addr": the new value must land in object 5 and
    // leave no /V in object 6.
    kid->setContent(std::string("Rue \u00e9t\u00e9 \u6771"));
    EXPECT_EQ(*foundation::textOf(addr->ownValue("V")), "Rue \u00e9t\u00e9 \u6771");
    EXPECT_EQ(kid->ownValue("V"), nullptr);
    // A kid with its own name but no value of its own shows the field's, as after reopening.
    EXPECT_EQ(line2->content(), "Rue \u00e9t\u00e9 \u6771");
    EXPECT_EQ(line2->ownValue("V"), nullptr);
    EXPECT_TRUE(kid->isModified());

    // The flags are cleared by hand so that the check after them sees only the effect of the
    // repeated setContent. Setting the text that is already there must not mark the field as
    // modified.
    kid->setModified(false);
    line2->setModified(false);
    addr->setModified(false);
    addr->setContent(std::string("Rue \u00e9t\u00e9 \u6771"));
    EXPECT_FALSE(addr->isModified());

    // Reset: text to /DV; a rich text field resets /V and /RV; a combo with an option default
    // selects it.
    auto notes = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("notes"));
    auto pick = std::dynamic_pointer_cast<ZELFormFieldChoice>(form.findFieldByName("pick"));
    form.resetAllFields();
    // The default (Home) is in object 5, and the kid shows it through its parent.
    EXPECT_EQ(kid->content(), "Home");
    EXPECT_EQ(*foundation::textOf(notes->ownValue("V")), "x");
    // "notes" has only the plain default (x). It replaces /RV too, so that the old markup does not
    // stay behind beside a reset /V.
    EXPECT_EQ(*foundation::textOf(notes->ownValue("RV")), "x");
    // /DV holds the export value e1, which is matched to the option shown as "One".
    EXPECT_EQ(pick->selectedChoice().value_or(""), "One");
    // The read-only total is left alone.
    auto total = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("total"));
    EXPECT_FALSE(total->isModified());
}

TEST(FormTree, ChoicesSelectWriteListsAndResetToNothingWithoutAMatchingDefault) {
    OpenForm open(formfiles::mutoolFile());
    auto list = std::dynamic_pointer_cast<ZELFormFieldChoice>(open.form->findFieldByName("list"));
    ASSERT_TRUE(list && list->multiselect());
    // The file's /V is [a z], so options 0 and 2 start out selected. Flag 2097152 is multiselect,
    // and therefore selecting index 1 adds "b" and does not replace them.
    EXPECT_EQ(list->numberOfSelectedChoice(), 2);
    list->selectChoiceAtIndex(1);
    auto value = foundation::cast<foundation::Array>(list->ownValue("V"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->count(), 3u);
    list->toggleSelectionChoiceAtIndex(0);
    list->toggleSelectionChoiceAtIndex(2);
    // With one selection left, /V goes back from an array to a plain string.
    EXPECT_EQ(*foundation::textOf(list->ownValue("V")), "b");
    list->deselectAll();
    // An empty selection is written as the empty string, so /V stays present.
    EXPECT_EQ(*foundation::textOf(list->ownValue("V")), "");

    // Selects something first, so that the reset has a selection to clear.
    list->selectChoiceAtIndex(0);
    list->resetValue();  // no /DV
    EXPECT_EQ(list->numberOfSelectedChoice(), 0);
    EXPECT_EQ(*foundation::textOf(list->ownValue("V")), "");
}

TEST(FormTree, DatasetsKeepEscapedValuesAndTheArchivedCopyWins) {
    OpenForm open(formfiles::handWrittenFile());
    ZELForm& form = *open.form;
    ASSERT_TRUE(form.isXFAForm());
    // /XFA alternates names and streams; the number must be that of the stream after "datasets",
    // not of 27, which follows "template".
    EXPECT_EQ(form.xfaDatasetsIndirect()->num(), 22);
    auto zip = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("zip"));
    zip->setContent(std::string("A & B <c>"));
    const auto xml = form.xfaDatasets();
    auto reread = ZELXFADatasets::parse(std::string(xml->bytes().begin(), xml->bytes().end()));
    ASSERT_TRUE(reread);
    // The value goes through XML escaping and back. If &, < or > were written raw, the parse would
    // fail or give a different text.
    EXPECT_EQ(reread->textOfFirstElementNamed("zip"), "A & B <c>");

    // A form made again from the archived dictionary keeps the edited data.
    form.updateXFAChangeIntoAcroDict();
    // The engine still reads the unedited file, where zip is 0. Finding the edited text therefore
    // shows that the copy in the dictionary is taken before stream 22.
    auto again = ZELForm::make(form.acroFormObject(), nullptr, open.engine.get());
    const auto data = again->xfaDatasets();
    EXPECT_NE(std::string(data->bytes().begin(), data->bytes().end()).find("A &amp; B &lt;c&gt;"), std::string::npos);
    int index = -1;
    EXPECT_EQ(ZELForm::extractTagNameFromFieldName("tag[2]", &index), "tag");
    EXPECT_EQ(index, 2);
    // Without the closing bracket there is no index, and the whole text is the name.
    EXPECT_EQ(ZELForm::extractTagNameFromFieldName("tag[2", &index), "tag[2");
}

TEST(FormTree, DatasetsNeverLoadEntitiesOrTheNetwork) {
    const std::string secret = testsupport::makeTempDirectory("xxe") + "/secret.txt";
    // The stream is a temporary and is closed at the end of this statement, so the text is on disk
    // before the parser runs.
    std::ofstream(secret) << "SECRET";
    auto datasets = ZELXFADatasets::parse("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file://" + secret +
                                          "\">]><d><v>&e;</v></d>");
    // A document that declares an external entity is still accepted; what must not happen is that
    // the content of the named file turns up in the output.
    ASSERT_TRUE(datasets);
    EXPECT_EQ(datasets->serialize().find("SECRET"), std::string::npos);
    EXPECT_EQ(ZELXFADatasets::parse("<not xml"), nullptr);
}

TEST(FormTree, FilledValuesWrittenBackReadEqualInQpdf) {
    const std::string source = formfiles::mutoolFile();
    OpenForm open(source);
    ZELForm& form = *open.form;
    // The Japanese characters have no place in PDFDocEncoding, so the value survives only if it is
    // written as a Unicode text string.
    std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("name"))->setContent(std::string("\u00c5sa \u6771\u4eac"));
    std::dynamic_pointer_cast<ZELFormFieldButton>(form.findFieldByName("agree"))->setState(std::string("Off"));
    auto size = std::dynamic_pointer_cast<ZELFormFieldButton>(form.findFieldByName("size"));
    // The script puts the kids in the order s, m, so index 1 is the button whose on state is "M".
    std::dynamic_pointer_cast<ZELFormWidgetButton>(size->children()[1]->getWidgetAtIndex(0))->setState(true);
    auto list = std::dynamic_pointer_cast<ZELFormFieldChoice>(form.findFieldByName("list"));
    list->selectChoiceAtIndex(1);

    const std::string written = formfiles::writeBack(source, form);
    EXPECT_TRUE(formfiles::run("qpdf --check " + written));
    const json fields = formfiles::qpdfForm(written)["fields"];
    std::map<std::string, json> byName;
    // Both buttons of "size" have the same full name, so the object is added to the key; with the
    // name alone one entry would overwrite the other.
    for (const json& entry : fields) byName[entry["fullname"].get<std::string>() + "@" + entry["object"].get<std::string>()] = entry;
    int checked = 0;
    for (const auto& [key, entry] : byName) {
        const std::string name = key.substr(0, key.find('@'));
        if (name == "name") {
            EXPECT_EQ(qpdfText(entry["value"]), "\u00c5sa \u6771\u4eac");
            ++checked;
        }
        if (name == "agree") {
            EXPECT_EQ(qpdfText(entry["annotation"]["appearancestate"]), "/Off");
            ++checked;
        }
        if (name == "size") {
            EXPECT_EQ(qpdfText(entry["value"]), "/M");
            // Both entries inherit /V /M from the group, but only the widget that is the M kid may
            // show /M; the other must have been set to /Off.
            const bool isM = objectNumber(entry["object"]) == std::dynamic_pointer_cast<ZELIndirectObject>(
                                                                  size->children()[1]->objectDict())->num();
            EXPECT_EQ(qpdfText(entry["annotation"]["appearancestate"]), isM ? "/M" : "/Off");
            ++checked;
        }
    }
    // One entry for "name", one for "agree" and two for the buttons of "size". The count catches
    // entries missing from qpdf's list, which the loop would pass over.
    EXPECT_EQ(checked, 4);
    // The list's /V is the array of its three selected export values.
    OpenForm reread(written);
    auto list2 = std::dynamic_pointer_cast<ZELFormFieldChoice>(reread.form->findFieldByName("list"));
    EXPECT_EQ(list2->selectedValues(), (std::vector<std::string>{"a", "b", "z"}));
    // An incremental update only appends, so the written file must begin with the source's bytes
    // unchanged.
    EXPECT_EQ(formfiles::readFile(written).compare(0, formfiles::readFile(source).size(), formfiles::readFile(source)), 0);
}

TEST(FormTree, RichTextAndResetWrittenBackReadEqual) {
    const std::string source = formfiles::handWrittenFile();
    OpenForm open(source);
    ZELForm& form = *open.form;
    auto notes = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("notes"));
    notes->setContent(std::string("Gr\u00fc\u00dfe"));
    notes->setRichTextContent(std::string("<body><p><b>Gr\u00fc\u00dfe</b></p></body>"));
    auto pick = std::dynamic_pointer_cast<ZELFormFieldChoice>(form.findFieldByName("pick"));
    pick->resetValue();
    auto addr = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("addr"));
    addr->resetValue();

    const std::string written = formfiles::writeBack(source, form);
    EXPECT_TRUE(formfiles::run("qpdf --check " + written));
    std::map<std::string, std::string> values;
    const json fields = formfiles::qpdfForm(written)["fields"];
    for (const json& entry : fields) values[entry["fullname"]] = qpdfText(entry["value"]);
    EXPECT_EQ(values["notes"], "Gr\u00fc\u00dfe");
    // The export value is what goes into the file, not the display name "One".
    EXPECT_EQ(values["pick"], "e1");
    // The value is stored in object 5 alone and the widgets inherit it, so the parent's dictionary
    // must have been written as well.
    EXPECT_EQ(values["addr"], "Home");
    OpenForm reread(written);
    auto notes2 = std::dynamic_pointer_cast<ZELFormFieldText>(reread.form->findFieldByName("notes"));
    EXPECT_EQ(notes2->richTextContent(), "<body><p><b>Gr\u00fc\u00dfe</b></p></body>");
}

TEST(FormTree, AFormMadeFromTheArchivedDictionaryHasTheSameFieldsAndValues) {
    ZELBaseObject::registerArchivedClasses();
    OpenForm open(formfiles::handWrittenFile());
    std::dynamic_pointer_cast<ZELFormFieldText>(open.form->findFieldByName("zip"))->setContent(std::string("99"));
    // Has to come before archiving: it puts the edited datasets into the dictionary, and without
    // it the change to <zip> would not be in the archive.
    open.form->updateXFAChangeIntoAcroDict();
    auto data = foundation::KeyedArchiver::archivedDataWithRootObject(open.form->acroFormObject());
    ASSERT_TRUE(data);
    auto dict = std::dynamic_pointer_cast<foundation::Dictionary>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
    ASSERT_TRUE(dict);
    auto again = ZELForm::make(dict, nullptr, open.engine.get());
    const auto before = open.form->allFields(), after = again->allFields();
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i]->fullName(), after[i]->fullName());
        EXPECT_EQ(before[i]->type(), after[i]->type());
        EXPECT_EQ(before[i]->widgetCount(), after[i]->widgetCount());
    }
    // The engine's file still says 1234567, so 99 can only come from the archived dictionary.
    EXPECT_EQ(std::dynamic_pointer_cast<ZELFormFieldText>(again->findFieldByName("zip"))->content(), "99");
    // This text is in a stream of its own, object 28, so more than the plain strings of the field
    // has to survive the round trip.
    EXPECT_EQ(std::dynamic_pointer_cast<ZELFormFieldText>(again->findFieldByName("memo"))->content(), "Str\u00e9m");
    EXPECT_TRUE(again->findWidgetByIndirectObject(10, 0));
    const auto xml = again->xfaDatasets();
    EXPECT_NE(std::string(xml->bytes().begin(), xml->bytes().end()).find("<zip>99</zip>"), std::string::npos);
}

TEST(FormTree, ButtonKindsEditableCombosAndTheDocumentsFactory) {
    auto w = [](const std::string& entries) { return "<< /Subtype /Widget /Rect [0 0 10 10] " + entries + " >>"; };
    // The list order gives the object numbers: 4 "check", 5 "push", 6 "combo", 7 "ro" and 8 its
    // kid. The page tree is empty, so the widgets are reached through /Fields alone.
    const std::string path = bridgepdf::write(
        bridgepdf::build({"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                          "<< /Fields [4 0 R 5 0 R 6 0 R 7 0 R] >>", w("/FT /Btn /T (check) /AS /Yes"),
                          w("/FT /Btn /T (push) /Ff 98304 /MK << /CA (Go) >>"),
                          w("/FT /Ch /T (combo) /Ff 393216 /Opt [(a) (b)] /V (typed)"),
                          "<< /FT /Tx /T (ro) /Ff 1 /Kids [8 0 R] >>", w("/Parent 7 0 R /T (kid) /Ff 0 /V (v) /DV (d)")}),
        "kinds.pdf");
    // Must run before makeForm below, which builds the form through the installed factory and not
    // through ZELForm directly.
    ZELForm::installFactory();
    formfiles::OpenForm open(path);
    auto made = ZELPDFFormProtocol::makeForm(open.engine->getAcroFormDict(), nullptr, open.engine.get());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->findWidgetByIndirectObject(4, 0));
    EXPECT_FALSE(made->isXFAForm());

    ZELForm& form = *open.form;
    auto check = std::dynamic_pointer_cast<ZELFormFieldButton>(form.findFieldByName("check"));
    EXPECT_EQ(check->btnType(), ZELFormButtonTypeCheck);
    auto onlyOff = std::dynamic_pointer_cast<ZELFormWidgetButton>(check->getWidgetAtIndex(0));
    EXPECT_EQ(onlyOff->onStr(), "Yes");  // no /AP: Yes
    check->resetValue();                  // no /V, no /DV: Off
    EXPECT_EQ(*foundation::textOf(check->ownValue("V")), "Off");
    EXPECT_EQ(*foundation::textOf(check->ownValue("AS")), "Off");

    auto push = std::dynamic_pointer_cast<ZELFormFieldButton>(form.findFieldByName("push"));
    // /Ff 98304 is 65536 (push) plus 32768 (radio), so both flags are set.
    EXPECT_EQ(push->btnType(), ZELFormButtonTypePush);  // push wins over radio
    // A push button keeps no state, so the call is refused and returns false.
    EXPECT_FALSE(push->setState(std::string("Yes")));
    EXPECT_EQ(push->title(), "Go");

    auto combo = std::dynamic_pointer_cast<ZELFormFieldChoice>(form.findFieldByName("combo"));
    // /Ff 393216 is 131072 (combo) plus 262144 (edit).
    ASSERT_TRUE(combo->edit() && combo->combo());
    EXPECT_EQ(combo->selectedChoice(), std::optional<std::string>("typed"));  // /V that is no option
    combo->setEditedChoice(std::string("mine"));
    EXPECT_EQ(*foundation::textOf(combo->ownValue("V")), "mine");
    combo->selectChoiceAtIndex(1);
    EXPECT_EQ(*foundation::textOf(combo->ownValue("V")), "b");  // a pick replaces the text
    combo->resetValue();  // no default: unselected, /V ""
    EXPECT_EQ(*foundation::textOf(combo->ownValue("V")), "");
    EXPECT_EQ(combo->selectedChoice(), std::nullopt);

    // A read-only root is not reset, its own-flagged kid is.
    auto kid = std::dynamic_pointer_cast<ZELFormFieldText>(form.findFieldByName("ro.kid"));
    // The kid's own /Ff 0 takes precedence over the 1 it would inherit from "ro". The reset must
    // therefore go below a read-only root and test each field by its own flags.
    EXPECT_FALSE(kid->isReadOnly());
    form.resetAllFields();
    EXPECT_EQ(kid->content(), "d");
}
