// The annotated export writes only what the user changed, checked on whole files. For each PDF:
// (a) one square added on page 1: the update holds the page (or its /Annots), the square and
// what it references, and no other object of the file; (b) each field changed in turn (a value
// typed, a box ticked, a radio button or an option picked), then Reset Form, with an export after
// each: the update holds only the objects of the fields whose value or states differ from the
// file's (the field, its kids and its parent), no object written as the file has it, every written
// widget keeps the appearances the file gave its states, and the written fields' /V, /AS and /I
// are the stored form's.
// scripts/export-sweep runs Sweep.FileFromTheEnvironment over a folder (LUMORA_SWEEP_FILE names
// the file); the suite runs the sweep over forms of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/FormTestFiles.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormWidget.h"
#include "forms/ZELFormWidgetButton.h"
#include "platform/foundation/Values.h"
#include "support/ButtonKidsPDF.h"
#include "support/StyledFormPDF.h"
#include "support/UntouchedFormPDF.h"

namespace {

using json = nlohmann::json;

// The entry of a dictionary; null for anything else.
json entry(const json& dictionary, const char* key) {
    return dictionary.is_object() && dictionary.contains(key) ? dictionary[key] : json();
}

// The file's objects as qpdf reads them (a stream by its dictionary), by number.
struct Objects {
    explicit Objects(const std::string& path) {
        auto file = exportcheck::qpdfJSON(path);
        if (!file.is_object() || !file["qpdf"].is_array() || file["qpdf"].size() < 2) return;
        for (auto& [key, value] : file["qpdf"][1].items()) {
            if (key.rfind("obj:", 0) != 0) continue;
            byNumber[std::atoi(key.c_str() + 4)] = value.contains("stream") ? value["stream"]["dict"] : value["value"];
        }
        for (auto& page : file["pages"]) pages.push_back(std::atoi(page["object"].get<std::string>().c_str()));
    }
    // A free entry of the file (null) is no object of it.
    bool has(int num) const { return !at(num).is_null(); }
    json at(int num) const {
        const auto found = byNumber.find(num);
        return found == byNumber.end() ? json() : found->second;
    }
    // A reference ("N G R") followed once; any other value as it is.
    json resolved(const json& value) const {
        if (!value.is_string()) return value;
        const std::string text = value.get<std::string>();
        if (text.size() < 5 || text.compare(text.size() - 2, 2, " R") != 0 || text[0] < '0' || text[0] > '9') return value;
        return at(std::atoi(text.c_str()));
    }
    // The entry of the object or, through /Parent, of its ancestors.
    json inherited(int num, const char* key) const {
        json object = at(num);
        for (int depth = 0; object.is_object() && depth < 64; ++depth) {
            if (object.contains(key)) return object[key];
            object = resolved(entry(object, "/Parent"));
        }
        return json();
    }
    // Whether the object's appearance dictionary names appearances by state (its /N a dictionary).
    bool hasStateAppearances(int num) const {
        const json appearances = resolved(entry(at(num), "/AP"));
        return appearances.is_object() && resolved(entry(appearances, "/N")).is_object() &&
               !isStream(entry(appearances, "/N"));
    }
    bool isStream(const json& reference) const {
        if (!reference.is_string()) return false;
        const json dict = resolved(reference);
        return dict.is_object() && (dict.contains("/Length") || dict.contains("/BBox"));
    }

    std::map<int, json> byNumber;
    std::vector<int> pages;
};

// A name of qpdf's JSON ("/A#20B") as its text.
std::string nameText(const std::string& name) {
    std::string out;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] == '#' && i + 2 < name.size()) {
            out += char(std::stoi(name.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

// A value as comparable text: "(none)", "/name", "ref N", the string's text, "[a, b]"; qpdf's
// strings of bytes that are no text are "?" (compared with nothing).
std::string text(const json& value) {
    if (value.is_null()) return "(none)";
    if (value.is_number()) return value.dump();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_array()) {
        std::string out = "[";
        for (const auto& element : value) out += (out.size() > 1 ? ", " : "") + text(element);
        return out + "]";
    }
    if (!value.is_string()) return "?";
    const std::string s = value.get<std::string>();
    if (s.rfind("u:", 0) == 0) return s.substr(2);
    if (s.rfind("b:", 0) == 0) return "?";
    if (s.rfind("/", 0) == 0) return "/" + nameText(s);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, " R") == 0) return "ref " + std::to_string(std::atoi(s.c_str()));
    return s;
}

std::string text(const foundation::ObjectPtr& value) {
    if (!value || std::dynamic_pointer_cast<foundation::Null>(value)) return "(none)";
    if (auto name = std::dynamic_pointer_cast<ZELNameObject>(value)) return "/" + name->content();
    if (auto indirect = std::dynamic_pointer_cast<ZELIndirectObject>(value)) return "ref " + std::to_string(indirect->num());
    if (auto string = std::dynamic_pointer_cast<foundation::String>(value)) return ZELForm::withoutByteOrderMark(string->value());
    if (auto number = std::dynamic_pointer_cast<foundation::Number>(value)) {
        if (number->isBool()) return number->boolValue() ? "true" : "false";
        return number->isInteger() ? std::to_string(number->longLongValue()) : json(number->doubleValue()).dump();
    }
    if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        std::string out = "[";
        for (const auto& element : *array) out += (out.size() > 1 ? ", " : "") + text(element);
        return out + "]";
    }
    return "?";
}

int numberOf(const foundation::ObjectPtr& dict) {
    auto indirect = std::dynamic_pointer_cast<ZELIndirectObject>(dict);
    return indirect ? indirect->num() : -1;
}

// A field that holds a value, with the objects that make it up.
struct Terminal {
    ZELFormField* field;
    std::vector<std::shared_ptr<ZELFormWidget>> widgets;  // its own and its widget kids'
    std::set<int> objects;                               // itself, its widget kids, its parent
};

// Each field with widgets, a kid that is one of its parent's widgets counted with its parent.
std::vector<Terminal> terminalsOf(ZELForm& form) {
    std::vector<Terminal> out;
    std::map<ZELFormField*, std::size_t> index;
    for (const auto& field : form.allFields()) {
        if (field->widgets().empty()) continue;
        ZELFormField* holder = field->isWidgetOfParent() ? field->parent() : field.get();
        auto [at, fresh] = index.try_emplace(holder, out.size());
        if (fresh) {
            out.push_back({holder, {}, {}});
            for (ZELFormField* f : {holder, holder->parent()})
                if (const int num = f ? numberOf(f->objectDict()) : -1; num > 0) out.back().objects.insert(num);
        }
        Terminal& terminal = out[at->second];
        if (const int num = numberOf(field->objectDict()); num > 0) terminal.objects.insert(num);
        for (const auto& widget : field->widgets()) {
            terminal.widgets.push_back(widget);
            if (const auto object = widget->formAnnotObject(); object && object->num() > 0) terminal.objects.insert(object->num());
        }
    }
    return out;
}

// The field's value, its widgets' states and a choice's indices, as the form holds them.
std::string stateOf(const Terminal& terminal) {
    std::string state = text(terminal.field->lookup("V"));
    for (const auto& widget : terminal.widgets)
        state += " " + text(widget->formAnnot() ? widget->formAnnot()->objectForKey("AS") : nullptr);
    if (auto choice = dynamic_cast<ZELFormFieldChoice*>(terminal.field))
        for (int i = 0; i < choice->numberOfChoices(); ++i) state += choice->isSelectedChoiceAtIndex(i) ? " +" : " -";
    return state;
}

// One change as a user makes it; false when the field takes none.
bool change(const Terminal& terminal) {
    ZELFormField* field = terminal.field;
    if (field->isReadOnly()) return false;
    if (auto textField = dynamic_cast<ZELFormFieldText*>(field)) {
        textField->setContent(std::string(textField->content() == "7" ? "8" : "7"));
        return true;
    }
    if (auto choice = dynamic_cast<ZELFormFieldChoice*>(field)) {
        for (int i = 0; i < choice->numberOfChoices(); ++i)
            if (!choice->isSelectedChoiceAtIndex(i)) {
                choice->selectChoiceAtIndex(i);
                return true;
            }
        if (choice->combo()) choice->setEditedChoice(std::string("7"));
        return choice->combo();
    }
    if (auto button = dynamic_cast<ZELFormFieldButton*>(field); button && button->btnType() != ZELFormButtonTypePush) {
        for (const auto& widget : terminal.widgets) {
            auto kid = std::dynamic_pointer_cast<ZELFormWidgetButton>(widget);
            if (!kid || kid->onStr().empty()) continue;
            if (button->btnType() == ZELFormButtonTypeCheck || !kid->isSelected()) {
                kid->setState(!kid->isSelected());
                return true;
            }
        }
    }
    return false;
}

class Sweep {
public:
    explicit Sweep(std::string path) : path_(std::move(path)), bytes_(testsupport::readFile(path_)) {}

    std::vector<std::string> run() {
        ZELForm::installFactory();
        addSquare();
        if (!failures_.empty() && failures_.front().find("not opened") != std::string::npos) return failures_;
        changeFields();
        return failures_;
    }

private:
    void fail(const std::string& what) { failures_.push_back(what); }

    std::shared_ptr<ZELPDFDocument> open(documenttest::Package& package) {
        auto document = package.open();
        if (document && document->isLocked()) document->tryUnlockWithPassword("");
        if (!document || document->isLocked() || document->pageCount() < 1) {
            fail("not opened");
            return nullptr;
        }
        return document;
    }

    std::string exported(ZELPDFDocument& document, const std::string& step) {
        const std::string target = testsupport::makeTempDirectory("sweep") + "/out.pdf";
        std::string failure;
        if (!document.saveAs(target, false, nullptr, &failure)) {
            fail(step + ": not written (" + failure + ")");
            return {};
        }
        return target;
    }

    // (a) One square on page 1.
    void addSquare() {
        documenttest::Package package(bytes_);
        auto document = open(package);
        if (!document) return;
        auto page = document->loadPage(0);
        if (!page) return fail("square: page 1 not loaded");
        auto square = ZELPDFAnnotation::makeWithSubtype("Square");
        square->setObject(ZELPDFArrayFromRect({20, 20, 40, 40}), "Rect");
        square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
        page->addAnnotation(square);
        const std::string target = exported(*document, "square");
        if (target.empty()) return;
        const Objects before(package.pdfPath()), after(target);
        if (before.pages.empty()) return fail("square: qpdf reads no page");
        const int pageObject = before.pages.front();
        const json annots = entry(before.at(pageObject), "/Annots");
        const int annotsObject = annots.is_string() ? std::atoi(annots.get<std::string>().c_str()) : -1;
        auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
        for (const int num : updated(package.pdfPath(), target)) {
            if (!before.has(num) || num == pageObject || num == annotsObject) continue;
            const auto widget = form ? form->findWidget(num, 0) : nullptr;
            if (widget && !before.at(num).contains("/AP") && widget->showsOtherThanValue()) continue;
            fail("square: writes object " + std::to_string(num) + " " + describe(before, num));
        }
        bool listed = false;
        const json list = after.resolved(entry(after.at(pageObject), "/Annots"));
        for (const auto& element : list.is_array() ? list : json::array()) {
            const json annot = after.resolved(element);
            listed = listed || (entry(annot, "/Subtype") == "/Square" && annot.contains("/AP"));
        }
        if (!listed) fail("square: page 1 lists no square with an appearance");
    }

    // (b) Each field changed in turn, then Reset Form.
    void changeFields() {
        documenttest::Package package(bytes_);
        auto document = open(package);
        if (!document) return;
        auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
        if (!form) return;
        const Objects before(package.pdfPath());
        const auto terminals = terminalsOf(*form);
        std::vector<std::string> fileStates;
        for (const auto& terminal : terminals) fileStates.push_back(stateOf(terminal));
        const auto check = [&](const std::string& step) {
            document->updateAcroForm();
            const std::string target = exported(*document, step);
            if (!target.empty()) checkExport(package, *form, terminals, fileStates, before, target, step);
        };
        for (const auto& terminal : terminals) {
            const std::string name = terminal.field->fullName();
            if (!change(terminal)) continue;
            check("'" + name + "' changed");
        }
        form->resetAllFields();
        check("Reset Form");
    }

    void checkExport(documenttest::Package& package, ZELForm& form, const std::vector<Terminal>& terminals,
                     const std::vector<std::string>& fileStates, const Objects& before, const std::string& target,
                     const std::string& step) {
        const Objects after(target);
        std::set<int> allowed;
        if (const auto datasets = form.xfaDatasetsIndirect()) allowed.insert(datasets->num());
        std::map<int, std::string> owner;
        for (std::size_t i = 0; i < terminals.size(); ++i) {
            for (const int num : terminals[i].objects) owner.emplace(num, terminals[i].field->fullName());
            if (stateOf(terminals[i]) != fileStates[i]) allowed.insert(terminals[i].objects.begin(), terminals[i].objects.end());
        }
        const std::set<int> written = updated(package.pdfPath(), target);
        for (const int num : written) {
            if (!before.has(num)) continue;
            const std::string what = std::to_string(num) + " " + describe(before, num) +
                                     (owner.count(num) ? " of '" + owner[num] + "'" : "");
            const auto widget = form.findWidget(num, 0);
            const bool showsOther = widget && !before.at(num).contains("/AP") && widget->showsOtherThanValue();
            if (!allowed.count(num) && !showsOther) fail(step + ": writes " + what + ", which did not change");
            if (after.at(num) == before.at(num)) fail(step + ": writes " + what + " as the file has it");
            if (before.hasStateAppearances(num)) {
                const json was = before.resolved(entry(before.at(num), "/AP")), is = after.resolved(entry(after.at(num), "/AP"));
                for (const char* key : {"/N", "/D"})
                    if (was.contains(key) && before.resolved(was[key]) != after.resolved(entry(is, key)))
                        fail(step + ": writes " + what + " without the " + key + " appearances the file gave its states");
            }
        }
        // The fields written: their values and states are the stored form's.
        for (const auto& terminal : terminals) {
            const int num = numberOf(terminal.field->objectDict());
            const auto isWritten = [&](int object) { return written.count(object) > 0; };
            if (num <= 0 || std::none_of(terminal.objects.begin(), terminal.objects.end(), isWritten)) continue;
            const std::string name = "'" + terminal.field->fullName() + "'";
            const std::string stored = text(terminal.field->lookup("V")), value = text(after.inherited(num, "/V"));
            if (value != "?" && stored != value) fail(step + ": " + name + " is written with /V " + value + ", stored " + stored);
            for (const auto& widget : terminal.widgets) {
                const auto object = widget->formAnnotObject();
                if (!object || object->num() <= 0 || !widget->formAnnot()) continue;
                const std::string storedState = text(widget->formAnnot()->objectForKey("AS"));
                const std::string writtenState = text(entry(after.at(object->num()), "/AS"));
                if (storedState != writtenState)
                    fail(step + ": widget " + std::to_string(object->num()) + " of " + name + " is written with /AS " +
                         writtenState + ", stored " + storedState);
            }
            if (auto choice = dynamic_cast<ZELFormFieldChoice*>(terminal.field)) {
                std::string chosen = "[";
                for (int i = 0; i < choice->numberOfChoices(); ++i)
                    if (choice->isSelectedChoiceAtIndex(i)) chosen += (chosen.size() > 1 ? ", " : "") + std::to_string(i);
                chosen += "]";
                const json indices = after.inherited(num, "/I");
                if (!indices.is_null() && text(indices) != chosen)
                    fail(step + ": " + name + " is written with /I " + text(indices) + ", its chosen options " + chosen);
            }
        }
    }

    static std::set<int> updated(const std::string& source, const std::string& target) {
        return styledform::updatedObjects(testsupport::readFile(source), testsupport::readFile(target));
    }

    static std::string describe(const Objects& objects, int num) {
        const json object = objects.at(num);
        const std::string type = text(object.contains("/Subtype") ? entry(object, "/Subtype") : entry(object, "/Type"));
        return "(" + (type == "(none)" ? std::string(object.contains("/FT") || object.contains("/T") ? "field" : "object") : type) + ")";
    }

    std::string path_, bytes_;
    std::vector<std::string> failures_;
};

// Each failure on a line of its own, for scripts/export-sweep.
void report(const std::string& file, const std::vector<std::string>& failures) {
    for (const auto& failure : failures) std::cout << "SWEEP FAILURE " << file << ": " << failure << std::endl;
}

TEST(Sweep, FileFromTheEnvironment) {
    const char* file = std::getenv("LUMORA_SWEEP_FILE");
    if (!file) GTEST_SKIP() << "LUMORA_SWEEP_FILE is not set";
    const auto failures = Sweep(file).run();
    report(file, failures);
    EXPECT_TRUE(failures.empty());
}

// The forms the suite writes: buttons with appearances for their on state alone, accented text, a
// signature, a list box with /I, kids in each shape generators give them, widgets styled by /MK.
TEST(Sweep, TheSuitesForms) {
    std::vector<std::pair<std::string, std::string>> forms{{"untouched", untouchedform::pdf()},
                                                           {"untouched without a push look", untouchedform::pdf(false)},
                                                           {"outline and datasets", untouchedform::withOutlineAndDatasets()},
                                                           {"styled", styledform::pdf()},
                                                           {"mutool", testsupport::readFile(formfiles::mutoolFile())},
                                                           {"hand-written", formfiles::handWrittenPDF()}};
    for (const auto& shape : buttonkids::shapes()) forms.emplace_back(shape.name, buttonkids::pdf(shape));
    for (const auto& [name, bytes] : forms) {
        SCOPED_TRACE(name);
        const std::string path = testsupport::makeTempDirectory("form") + "/form.pdf";
        ASSERT_TRUE(testpdf::write(path, bytes));
        const auto failures = Sweep(path).run();
        report(name, failures);
        EXPECT_TRUE(failures.empty());
    }
}

}  // namespace
