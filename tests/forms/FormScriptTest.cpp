/*
 * Builds small PDF forms in memory, runs form scripts against them through each form's script
 * engine, and checks the field values, event results, alerts and thread behaviour that follow. The
 * PDF text comes from string helpers, is written to a file and opened as a form, and a test then
 * drives it by direct script runs, by events or by text entries. A large table covers the
 * formatting, key stroke and calculation functions, one event per row. The later tests cover
 * scripts that run too long or ask for too much memory, and forms built on one thread and used on
 * another. The alert handler, time limits and slice hook are process-wide settings, so guards put
 * them back at the end of a scope.
 */
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <thread>
#include <ctime>
#include <utility>

#include "PDFEngines/DocumentTestPackage.h"
#include "forms/FormTestFiles.h"
#include "forms/JavaScriptCoreExtras.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormTextEntry.h"
#include "forms/ZELFormWidget.h"
#include "forms/ZELJSEvent.h"
#include "forms/ZELJSText.h"
#include "editing/values/ZELPDFColorValues.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

namespace {

// Dates are read and written in UTC.
const bool kFixedTimeZone = [] {
    // The lambda runs while the program's globals are initialised, so the zone is set before a
    // test makes a script engine. The last argument overwrites a TZ already in the environment,
    // and tzset makes the C library read it again. The constant exists to give this code a place
    // to run.
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

// A PDF string literal of a script.
std::string literal(const std::string& script) {
    // Parentheses delimit a PDF string and a backslash starts an escape in it, so each of the
    // three gets a backslash in front: the script f(1) becomes (f\(1\)). A regular expression or a
    // quoted backslash in a script therefore survives the trip through the file unchanged.
    std::string out = "(";
    for (char c : script) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// Field and widget share one dictionary here. The name goes in unescaped, so a caller writes PDF
// escapes itself: two backslashes in the PDF text make one in the name. The extra text lands
// inside the dictionary and may hold several entries, such as a parent, a value and an action.
std::string textField(const std::string& name, const std::string& more = "") {
    return "<< /FT /Tx /T (" + name + ") /Subtype /Widget /Rect [0 0 100 20] " + more + " >>";
}

// The result is a whole /AA entry holding one action, so it can be used once per dictionary; a
// field with two actions would need both inside the same /AA. The tests pass K for key strokes and
// commits, F for formatting and C for calculation.
std::string aa(const char* key, const std::string& script) {
    return "/AA << /" + std::string(key) + " << /S /JavaScript /JS " + literal(script) + " >> >>";
}

// Objects: 5 "f"; 6 "num" (number key strokes); 7 "a"; 8 "b"; 9 "part" with kids 10 "0" and
// 11 "1"; 12 "sum" (calculates); 13 "c1" and 14 "c2" (a /CO chain from "a"); 15 "it's\q";
// 16 "two" (value 5) with the widgets 17 and 18; 19 "tree" with 20 "x" (kids 21 "y" = 2 and
// 22 "z" = 3) and 23 "w" = 4; 24 "named" ("old", /DA blue) with 25 "k" (a widget named but
// holding no value) and the widget 26.
std::string scriptPDF(const std::string& documentScript = "var opened = 1;", const std::string& fActions = "") {
    // Objects are numbered from 1 by their place in this list, so inserting or removing one shifts
    // each reference after it. The empty third entry holds a number that nothing refers to. The
    // field "f" comes first in /CO, so a calculation given through fActions runs before those of
    // c1 and c2, while "sum" has a calculation but is not in /CO.
    return bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Names << /JavaScript << /Names [(a) << /S /JavaScript /JS " +
            literal(documentScript) + " >>] >> >> >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "",
        "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 19 0 R 24 0 R] "
        "/CO [5 0 R 13 0 R 14 0 R] >>",
        textField("f", fActions),
        textField("num", "/V (abc) " + aa("K", "AFNumber_Keystroke(2, 0, 0, 0, \"\", true);")),
        textField("a", "/V (1.5)"),
        textField("b", "/V (2.5)"),
        "<< /FT /Tx /T (part) /Kids [10 0 R 11 0 R] >>",
        textField("0", "/Parent 9 0 R /V (2)"),
        textField("1", "/Parent 9 0 R /V (3)"),
        textField("sum", aa("C", "AFSimple_Calculate(\"SUM\", [\"a\", \"b\", \"part\"]);")),
        textField("c1", aa("C", "event.value = this.getField(\"a\").value + 1;")),
        textField("c2", aa("C", "event.value = getField(\"c1\").value * 2;")),
        textField("it's\\\\q", "/V (x)"),
        "<< /FT /Tx /T (two) /V (5) /Kids [17 0 R 18 0 R] >>",
        "<< /Subtype /Widget /Parent 16 0 R /Rect [0 0 100 20] >>",
        "<< /Subtype /Widget /Parent 16 0 R /Rect [0 30 100 50] >>",
        "<< /FT /Tx /T (tree) /Kids [20 0 R 23 0 R] >>",
        "<< /T (x) /Parent 19 0 R /Kids [21 0 R 22 0 R] >>",
        textField("y", "/Parent 20 0 R /V (2)"),
        textField("z", "/Parent 20 0 R /V (3)"),
        textField("w", "/Parent 19 0 R /V (4)"),
        "<< /FT /Tx /T (named) /V (old) /DA (/Helv 12 Tf 0 0 1 rg) /Kids [25 0 R 26 0 R] >>",
        "<< /T (k) /Subtype /Widget /Parent 24 0 R /Rect [0 0 100 20] >>",
        "<< /Subtype /Widget /Parent 24 0 R /Rect [0 30 100 50] >>",
    });
}

// Opens the script PDF and keeps the file's path beside the form, because writing the form back
// later needs the file it came from.
struct ScriptForm : formfiles::OpenForm {
    explicit ScriptForm(const std::string& documentScript = "var opened = 1;", const std::string& fActions = "")
        : ScriptForm(bridgepdf::write(scriptPDF(documentScript, fActions), "script.pdf"), 0) {}
    // The unnamed int only tells this constructor apart from the one whose first string is a
    // document script; without it a path and a script would look alike to overload resolution.
    ScriptForm(const std::string& file, int) : OpenForm(file), path(file) {}
    std::string path;
    // The name must belong to an existing text field: the lookup result is dereferenced directly,
    // and the cast to a reference throws std::bad_cast for a field of another kind.
    ZELFormFieldText& text(const char* name) { return dynamic_cast<ZELFormFieldText&>(*form->findFieldByName(name)); }
    std::string run(const std::string& script) { return form->jsEngine()->runJS(script).value_or("<none>"); }
};

// Alerts shown, collected instead of displayed.
struct Alerts {
    // The handler is shared by all engines and captures this object's address, so one collector is
    // in use at a time and it has to outlive the scripts that may alert. The tests declare it
    // before the form for that reason: it is then destroyed after the form.
    Alerts() {
        ZELFormJavaScriptEngine::setAlertHandler([this](const std::string& m) { messages.push_back(m); });
    }
    ~Alerts() { ZELFormJavaScriptEngine::setAlertHandler(nullptr); }
    std::vector<std::string> messages;
};

// One event and its outcome: the first group of members fills the event before the script runs,
// the expected ones are compared with it afterwards.
struct Row {
    const char* source;  // where the expected result comes from
    const char* script;
    // The text the event starts with, before the change is merged in. Format scripts rewrite it,
    // and the result is compared with expectedValue.
    const char* value;
    const char* change;
    // The range of the value that the change replaces; equal numbers insert. The value "abcd" with
    // the change "XY" at 1, 3 merges to "aXYd", and "12" with "5" at 2, 2 to "125". Rows that
    // format or commit use -1, -1, as they have no selection.
    int selStart, selEnd;
    bool willCommit;
    // Null in the rows that test whether an entry is accepted, where the return code alone
    // matters.
    const char* expectedValue;  // nullptr: not checked
    // What commitEvent returns: false when the script turned the key stroke or the commit down.
    bool expectedRc;
};

// "doc": the published form-scripting reference; "ours": our choice where it is silent.
const Row kRows[] = {
    // Numbers: decimals, separator styles 0-4, negative styles, currency.
    {"doc", "AFNumber_Format(2, 0, 0, 0, '', true)", "1234.5", "", -1, -1, false, "1,234.50", true},
    {"doc", "AFNumber_Format(2, 1, 0, 0, '', true)", "1234.5", "", -1, -1, false, "1234.50", true},
    {"doc", "AFNumber_Format(2, 2, 0, 0, '', true)", "1234.5", "", -1, -1, false, "1.234,50", true},
    {"doc", "AFNumber_Format(2, 3, 0, 0, '', true)", "1234.5", "", -1, -1, false, "1234,50", true},
    {"doc", "AFNumber_Format(2, 4, 0, 0, '', true)", "1234567.5", "", -1, -1, false, "1'234'567.50", true},
    {"doc", "AFNumber_Format(0, 0, 0, 0, '', true)", "999.6", "", -1, -1, false, "1,000", true},
    {"doc", "AFNumber_Format(2, 0, 0, 0, '', true)", "-1234.5", "", -1, -1, false, "-1,234.50", true},
    {"doc", "AFNumber_Format(2, 0, 1, 0, '', true)", "-1234.5", "", -1, -1, false, "1,234.50", true},
    {"doc", "AFNumber_Format(2, 0, 2, 0, '', true)", "-1234.5", "", -1, -1, false, "(1,234.50)", true},
    {"doc", "AFNumber_Format(2, 0, 3, 0, '', true)", "-1234.5", "", -1, -1, false, "(1,234.50)", true},
    {"doc", "AFNumber_Format(2, 0, 0, 0, '$', true)", "-5", "", -1, -1, false, "-$5.00", true},
    {"doc", "AFNumber_Format(2, 2, 2, 0, ' \u20ac', false)", "-1234.5", "", -1, -1, false, "(1.234,50 \u20ac)", true},
    {"ours", "AFNumber_Format(2, 0, 0, 0, '', true)", "", "", -1, -1, false, "", true},
    {"ours", "AFNumber_Format(2, 0, 0, 0, '', true)", "abc", "", -1, -1, false, "abc", true},
    {"doc", "AFPercent_Format(1, 0)", ".256", "", -1, -1, false, "25.6%", true},
    {"doc", "AFPercent_Format(0, 0, true)", "12.5", "", -1, -1, false, "%1,250", true},
    // Number key strokes and commits.
    {"doc", "AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12", "a", 2, 2, false, nullptr, false},
    {"doc", "AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12", "5", 2, 2, false, nullptr, true},
    {"doc", "AFNumber_Keystroke(2, 0, 0, 0, '', true)", "1.2", ".", 3, 3, false, nullptr, false},
    {"doc", "AFNumber_Keystroke(2, 2, 0, 0, '', true)", "1", ",", 1, 1, false, nullptr, true},
    {"doc", "AFNumber_Keystroke(2, 0, 0, 0, '', true)", "-", "3", 1, 1, false, nullptr, true},
    {"doc", "AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12.5", "", -1, -1, true, nullptr, true},
    {"doc", "AFNumber_Keystroke(2, 0, 0, 0, '', true)", "12x", "", -1, -1, true, nullptr, false},
    {"doc", "AFPercent_Keystroke(2, 0)", "1", "%", 1, 1, false, nullptr, false},
    // Dates and times (UTC).
    {"doc", "AFDate_FormatEx('mm/dd/yyyy')", "3/5/2024", "", -1, -1, false, "03/05/2024", true},
    {"doc", "AFDate_FormatEx('mm/dd/yyyy')", "March 5, 2024", "", -1, -1, false, "03/05/2024", true},
    {"doc", "AFDate_FormatEx('d-mmm-yyyy')", "3/5/24", "", -1, -1, false, "3-May-2024", true},
    {"doc", "AFDate_FormatEx('dddd, mmmm d, yyyy')", "2/29/2024", "", -1, -1, false, "Thursday, February 29, 2024", true},
    {"doc", "AFDate_Format(2)", "1/2/2003", "", -1, -1, false, "01/02/03", true},
    {"ours", "AFDate_FormatEx('mm/dd/yyyy')", "2/30/2024", "", -1, -1, false, "2/30/2024", true},
    {"doc", "AFTime_Format(1)", "13:05", "", -1, -1, false, "1:05 pm", true},
    {"doc", "AFTime_FormatEx('HH:MM:ss')", "1:05 pm", "", -1, -1, false, "13:05:00", true},
    {"doc", "AFDate_KeystrokeEx('mm/dd/yyyy')", "13/01/2024", "", -1, -1, true, nullptr, false},
    {"doc", "AFDate_KeystrokeEx('mm/dd/yyyy')", "12/31/2024", "", -1, -1, true, nullptr, true},
    {"doc", "AFDate_Keystroke(0)", "2/30", "", -1, -1, true, nullptr, false},
    {"doc", "AFTime_Keystroke(0)", "25:00", "", -1, -1, true, nullptr, false},
    {"doc", "event.value = util.printd('yyyy-mm-dd HH:MM', new Date(2024, 0, 31, 9, 7))", "", "", -1, -1, false,
     "2024-01-31 09:07", true},
    {"doc", "event.value = util.printd(0, new Date(2024, 0, 31, 9, 7, 5))", "", "", -1, -1, false, "D:20240131090705", true},
    {"doc", "event.value = util.printd(2, new Date(2024, 0, 31, 21, 7, 5))", "", "", -1, -1, false, "1/31/24 9:07:05 pm", true},
    {"doc", "event.value = util.printd('ddd mmm d \\\\a\\\\t h:MM tt', new Date(2024, 6, 4, 0, 30))", "", "", -1, -1, false,
     "Thu Jul 4 at 12:30 am", true},
    {"doc", "event.value = AFParseDateEx('29 Feb 2024', 'dd mmm yyyy').getDate()", "", "", -1, -1, false, "29", true},
    // Digits without separators, read in the widths of the format's parts.
    {"reference: AFDate_KeystrokeEx", "AFDate_KeystrokeEx('yyyymmdd')", "20240131", "", -1, -1, true, nullptr, true},
    {"reference: AFDate_KeystrokeEx", "AFDate_KeystrokeEx('yyyymmdd')", "20240231", "", -1, -1, true, nullptr, false},
    {"reference: AFDate_FormatEx", "AFDate_FormatEx('mm/dd/yyyy')", "01312024", "", -1, -1, false, "01/31/2024", true},
    {"reference: util.printd", "event.value = util.printd('mm/dd/yyyy', AFParseDateEx('01312024', 'mmddyyyy'))", "",
     "", -1, -1, false, "01/31/2024", true},
    // util.scand: the presets 0-2, and hours, minutes and seconds in the format's order.
    {"reference: util.scand", "event.value = util.printd(1, util.scand(0, 'D:20240131090705'))", "", "", -1, -1, false,
     "2024.01.31 09:07:05", true},
    {"reference: util.scand", "event.value = util.printd(0, util.scand(1, '2024.01.31 09:07:05'))", "", "", -1, -1,
     false, "D:20240131090705", true},
    {"reference: util.scand", "event.value = util.printd(1, util.scand(2, '1/31/24 9:07:05 pm'))", "", "", -1, -1,
     false, "2024.01.31 21:07:05", true},
    {"reference: util.scand", "event.value = util.printd('HH:MM:ss', util.scand('s:MM:hh', '3:22:11'))", "", "", -1,
     -1, false, "11:22:03", true},
    {"reference: util.scand", "event.value = util.printd('yyyy-mm-dd', util.scand('dd/mmm/yyyy', '20/Dec/2016'))", "",
     "", -1, -1, false, "2016-12-20", true},
    {"reference: util.scand", "event.value = util.scand('mm/dd/yyyy', '2/30/2024') === null", "", "", -1, -1, false,
     "true", true},
    {"reference: util.scand", "event.value = util.scand(3, '1/2/2024') === null && util.scand({}, '1') === null", "",
     "", -1, -1, false, "true", true},
    // util.printd: a year before 1 keeps its sign; a format that is neither a preset nor text is none.
    {"reference: util.printd", "var d = new Date(2024, 0, 31); d.setFullYear(-1); event.value = util.printd('yyyy', d)",
     "", "", -1, -1, false, "-0001", true},
    {"reference: util.printd", "event.value = [util.printd({}, new Date()), util.printd(true, new Date()), "
     "util.printd(undefined, new Date())].join('|')", "", "", -1, -1, false, "||", true},
    {"doc", "event.value = AFParseDateEx('2/30/2024', 'mm/dd/yyyy') === null", "", "", -1, -1, false, "true", true},
    {"ours", "event.value = AFParseDateEx('5/6', 'm/d/yyyy').getFullYear() === new Date().getFullYear()", "", "", -1, -1,
     false, "true", true},
    // Special formats and masks.
    {"doc", "AFSpecial_Format(0)", "123456", "", -1, -1, false, "12345", true},
    {"doc", "AFSpecial_Format(1)", "123456789", "", -1, -1, false, "12345-6789", true},
    {"doc", "AFSpecial_Format(2)", "5551234567", "", -1, -1, false, "(555) 123-4567", true},
    {"doc", "AFSpecial_Format(2)", "555 1234", "", -1, -1, false, "555-1234", true},
    {"doc", "AFSpecial_Format(3)", "123456789", "", -1, -1, false, "123-45-6789", true},
    {"doc", "AFSpecial_Keystroke(0)", "1234", "5", 4, 4, false, nullptr, true},
    {"doc", "AFSpecial_Keystroke(0)", "12345", "6", 5, 5, false, nullptr, false},
    {"doc", "AFSpecial_Keystroke(0)", "1234", "", -1, -1, true, nullptr, false},
    {"doc", "AFSpecial_Keystroke(2)", "(555) 123-4567", "", -1, -1, true, nullptr, true},
    {"doc", "AFSpecial_Keystroke(3)", "123-4", "x", 5, 5, false, nullptr, false},
    {"doc", "AFSpecial_KeystrokeEx('999-AA')", "12", "3", 2, 2, false, nullptr, true},
    {"doc", "AFSpecial_KeystrokeEx('999-AA')", "123-", "1", 4, 4, false, nullptr, false},
    {"doc", "AFSpecial_KeystrokeEx('999-AA')", "123-AB", "", -1, -1, true, nullptr, true},
    {"doc", "AFSpecial_KeystrokeEx('999-AA')", "123-A", "", -1, -1, true, nullptr, false},
    {"doc", "AFSpecial_KeystrokeEx('OOX')", "a1", "-", 2, 2, false, nullptr, true},
    {"doc", "event.value = util.printx('(999) 999-9999', '5551234567')", "", "", -1, -1, false, "(555) 123-4567", true},
    {"doc", "event.value = util.printx('>AAA<A', 'abcD')", "", "", -1, -1, false, "ABCd", true},
    {"doc", "event.value = util.printx('\\\\9X*', 'a-1bc')", "", "", -1, -1, false, "9a-1bc", true},
    {"doc", "event.value = util.printf('%,0.2f|%05d|%-4s|%x|%+d', 1234.567, 42, 'ab', 255, 3)", "", "", -1, -1, false,
     "1,234.57|00042|ab  |ff|+3", true},
    // util.printf: an integer's precision is its least number of digits.
    {"reference: util.printf", "event.value = util.printf('%.3d|%0.10x|%5.3d|%,0.6d|%#.4X', 7, 1, -7, 1234, 255)", "",
     "", -1, -1, false, "007|0000000001| -007|001,234|0x00FF", true},
    // AFNumber_Format: styles 1 and 3 turn the field red for negative numbers, black otherwise.
    {"reference: AFNumber_Format, Field.textColor",
     "AFNumber_Format(2, 0, 1, 0, '', true); event.value += '|' + event.target.textColor.join(' ')", "-1234.5", "", -1,
     -1, false, "1,234.50|RGB 1 0 0", true},
    {"reference: AFNumber_Format, Field.textColor",
     "AFNumber_Format(2, 0, 3, 0, '', true); event.value = event.target.textColor.join(' ')", "12", "", -1, -1,
     false, "G 0", true},
    {"reference: AFNumber_Format, Field.textColor",
     "AFNumber_Format(2, 0, 3, 0, '', true); event.value += '|' + color.equal(event.target.textColor, color.red)",
     "-1", "", -1, -1, false, "(1.00)|true", true},
    // Simple calculations: SUM to MAX, a parent's kids, this.getField.
    {"doc", "AFSimple_Calculate('SUM', ['a', 'b'])", "", "", -1, -1, false, "4", true},
    {"doc", "AFSimple_Calculate('AVG', ['a', 'b'])", "", "", -1, -1, false, "2", true},
    {"doc", "AFSimple_Calculate('PRD', ['a', 'b'])", "", "", -1, -1, false, "3.75", true},
    {"doc", "AFSimple_Calculate('MIN', ['a', 'b'])", "", "", -1, -1, false, "1.5", true},
    {"doc", "AFSimple_Calculate('MAX', ['a', 'b', 'part'])", "", "", -1, -1, false, "3", true},
    {"doc", "AFSimple_Calculate('SUM', 'part')", "", "", -1, -1, false, "5", true},
    {"doc", "AFSimple_Calculate('SUM', 'a, part')", "", "", -1, -1, false, "6.5", true},
    {"doc", "event.value = this.getField('a').value + getField('part.1').value", "", "", -1, -1, false, "4.5", true},
    // Field.getArray gives the terminal fields: one per field whatever its widgets, grandchildren too.
    {"reference: AFSimple_Calculate, Field.getArray", "AFSimple_Calculate('SUM', 'two')", "", "", -1, -1, false, "5",
     true},
    {"reference: AFSimple_Calculate, Field.getArray", "AFSimple_Calculate('SUM', ['tree', 'two'])", "", "", -1, -1,
     false, "14", true},
    {"reference: Field.getArray", "event.value = getField('tree').getArray().map(function (k) { return k.name; }).join()",
     "", "", -1, -1, false, "tree.x.y,tree.x.z,tree.w", true},
    {"doc", "AFRange_Validate(true, 0, true, 10)", "11", "", -1, -1, true, nullptr, false},
    {"doc", "AFRange_Validate(true, 0, true, 10)", "5", "", -1, -1, true, nullptr, true},
    // Helpers scripts call directly.
    {"doc", "event.value = AFMergeChange(event)", "abcd", "XY", 1, 3, false, "aXYd", true},
    {"doc", "event.value = AFExtractNums('(555) 123').join('|')", "", "", -1, -1, false, "555|123", true},
    {"doc", "event.value = AFMakeNumber('1,5') + ':' + AFMakeNumber('x')", "", "", -1, -1, false, "1.5:null", true},
};

}  // namespace

// A library that is absent and one that is empty both fail here, because value_or turns the first
// into the second. The unknown name has to give no value at all, not an empty text.
TEST(FormScripts, LibrariesAreCompiledInByName) {
    for (const char* name : {"App", "Doc", "Field", "sprintf", "Util", "Event", "EScriptString", "AForm"})
        EXPECT_FALSE(ZELJSText::javascriptForLibraryName(name).value_or("").empty()) << name;
    EXPECT_FALSE(ZELJSText::javascriptForLibraryName("Net"));
}

// All rows run on one form and one engine, so globals and field properties set by one row are
// still there for the next. The expected sums come from the PDF: a is 1.5, b is 2.5, part holds 2
// and 3, tree holds 2, 3 and 4, and two is 5 in spite of its two widgets. So tree and two together
// give 9 + 5 = 14.
TEST(FormScripts, AFunctionsFormatKeyStrokesCommitsAndCalculations) {
    Alerts alerts;
    ScriptForm f;
    ZELFormFieldText& target = f.text("f");
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.source) + ": " + row.script + " on '" + row.value + "'");
        // Opens an event that the commitEvent call at the end of the loop body closes. A path that
        // left the body between the two would leave the event open for the rows after it.
        ZELJSEvent& event = ZELJSEvent::beginEventWithTarget(&target);
        event.setValue(foundation::str(row.value));
        event.setChange(row.change);
        event.setSelStart(row.selStart);
        event.setSelEnd(row.selEnd);
        event.setWillCommit(row.willCommit);
        // Alerts are counted per unit and a refused commit can raise one, so each row starts a
        // unit of its own and is not affected by the alerts of earlier rows.
        f.form->jsEngine()->beginUnit();
        f.form->jsEngine()->runJS(row.script);
        // The value is read before commitEvent, since that call ends the event this reference
        // belongs to.
        if (row.expectedValue) { EXPECT_EQ(event.valueText().value_or("<none>"), row.expectedValue); }
        // This comparison also closes the event, so it has to run for every row, including those
        // with no expected value.
        EXPECT_EQ(ZELJSEvent::commitEvent(), row.expectedRc);
    }
}

// A value turns into a number only if that loses nothing but trailing zeros or adds a leading one:
// "12.50" reads as 12.5 and ".5" as 0.5. "012" stays text, as do a text with a minus sign, one
// with a thousands separator, an empty one and a lone point.
TEST(FormScripts, ValuesReachScriptsAsNumbersOnlyWhenTheyLookLikeNumbers) {
    ScriptForm f;
    struct {
        const char* value;
        // The type and the value as the script sees them, joined by a colon, so that the number 0
        // and the text "0" give different results.
        const char* type;
    } cases[] = {{"12.50", "number:12.5"}, {".5", "number:0.5"}, {"0", "number:0"}, {"012", "string:012"},
                 {"-3", "string:-3"},      {"1,000", "string:1,000"}, {"", "string:"}, {".", "string:."}};
    for (const auto& c : cases) {
        f.text("f").setContent(std::string(c.value));
        EXPECT_EQ(f.run("var v = getField('f').value; typeof v + ':' + v"), c.type) << c.value;
    }
    // A number field holding letters reads as 0.
    EXPECT_EQ(f.run("var v = getField('num').value; typeof v + ':' + v"), "number:0");
    // A name with an apostrophe and a backslash comes back as it is.
    EXPECT_EQ(f.run("getField(\"it's\\\\q\").name"), "it's\\q");
    // The backslash is halved twice: four in this source are two in the script, which make one in
    // the string the script looks up. The PDF text of the name goes through the same two steps.
    EXPECT_EQ(f.run("getField(\"it's\\\\q\").value"), "x");
    // An unknown name gives null and not an error, so a script can test for it.
    EXPECT_EQ(f.run("getField('nothing')"), "null");
    // No event has been opened in this test, so asking for the current event's value has nothing
    // to answer with; the call must yield undefined instead of failing.
    EXPECT_EQ(f.run("typeof eventFuncCall('getValue')"), "undefined");
    // A text that is missing from the table comes back as its own key.
    EXPECT_EQ(f.run("EScriptString.get('form.noSuchText')"), "form.noSuchText");
    EXPECT_EQ(f.run("opened"), "1");  // the document script ran
    // Scripts reach nothing beyond the natives and libraries.
    EXPECT_EQ(f.run("typeof setTimeout + typeof XMLHttpRequest + typeof print + typeof require"),
              "undefinedundefinedundefinedundefined");

    // An engine without a form finds no field, even though a form with a field "f" is open beside
    // it: lookups go through the engine's own form, not through shared state.
    ZELFormJavaScriptEngine orphan(nullptr);
    EXPECT_EQ(orphan.runJS("getField('f')").value_or(""), "null");
}

// Assigning to a wrapper's value reaches the field itself, where the number 9 is stored as the
// text "9". The sibling part.1 keeps its 3, which shows that the full dotted name picked one kid
// and not the whole parent.
TEST(FormScripts, SetValueThroughAWrapperCommitsTheField) {
    ScriptForm f;
    f.run("getField('f').value = 'fromscript'; getField('part.0').value = 9;");
    EXPECT_EQ(f.text("f").content(), "fromscript");
    EXPECT_EQ(f.text("part.0").content(), "9");
    EXPECT_EQ(f.text("part.1").content(), "3");
    // A field with kids answers with the kids, in the order of /Kids and under their full names.
    EXPECT_EQ(f.run("getField('part').getArray().map(function (k) { return k.name; }).join()"), "part.0,part.1");
}

// A kid with a name of its own but no value shows the value its sibling widget gives the field.
TEST(FormScripts, NamedKidsWithoutValueFollowTheirField) {
    ScriptForm f;
    auto& named = f.text("named");
    // An assertion and not an expectation, because the next line indexes the second child.
    ASSERT_EQ(named.children().size(), 2u);
    // The second child is the widget without a name, the first is "k". Writing through this widget
    // has to change the field they both hang from, and "k" has to show it although nothing was
    // written to "k" itself.
    auto& widget = dynamic_cast<ZELFormFieldText&>(*named.children()[1]);
    EXPECT_EQ(f.text("named.k").content(), "old");
    widget.setContent(std::string("new"));
    EXPECT_EQ(named.content(), "new");
    EXPECT_EQ(f.text("named.k").content(), "new");
    EXPECT_EQ(f.run("getField('named.k').value"), "new");
}

// textColor reads and writes the colour operator of each widget's default appearance.
TEST(FormScripts, TextColorIsTheDefaultAppearanceColour) {
    ScriptForm f;
    auto& named = f.text("named");
    // The colour comes from the blue operator in the field's /DA, "0 0 1 rg"; the array holds the
    // colour space's name first and then its components.
    EXPECT_EQ(f.run("getField('named').textColor.join(' ')"), "RGB 0 0 1");
    // The widgets draw the colour their /DA now sets, grey and CMYK included.
    struct {
        const char* script;
        const char* da;
        // The colour the widget itself reports, checked beside the /DA text so that a changed
        // string with a stale drawing colour is noticed.
        graphics::Color drawn;
    } cases[] = {
        {"getField('named').textColor = color.red", "/Helv 12 Tf 1 0 0 rg", graphics::Color::rgb(1, 0, 0)},
        {"getField('named').textColor = ['G', 0.5]", "/Helv 12 Tf 0.5 g", graphics::Color::gray(0.5f)},
        {"getField('named').textColor = ['CMYK', 0, 1, 0, 0]", "/Helv 12 Tf 0 1 0 0 k",
         graphics::Color::cmyk(0, 1, 0, 0)},
        {"getField('named').textColor = ['T']", "/Helv 12 Tf 0 1 0 0 k", graphics::Color::cmyk(0, 1, 0, 0)},
        {"getField('named').textColor = 'red'", "/Helv 12 Tf 0 1 0 0 k", graphics::Color::cmyk(0, 1, 0, 0)},
    };
    // The cases run in order on the same field and the last two depend on it: a transparent colour
    // and a value that is no colour array leave the CMYK operator of the case before them in
    // place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        f.run(c.script);
        for (const auto& kid : named.children()) {
            // A missing /DA becomes an empty text, so it shows up as a failed comparison instead
            // of a dereferenced empty optional. The font part has to survive each change: "/Helv
            // 12 Tf" stays while the operator after it is replaced.
            EXPECT_EQ(foundation::textOf(kid->ownValue("DA")) ? *foundation::textOf(kid->ownValue("DA")) : "", c.da);
            ASSERT_EQ(kid->widgets().size(), 1u);
            EXPECT_EQ(kid->widgets()[0]->fontColor(), c.drawn);
        }
    }
    // A field without any colour operator gets one added.
    f.run("getField('a').textColor = color.blue");
    // The field "a" has no /DA in the file, so the new one consists of the colour operator alone.
    EXPECT_EQ(*foundation::textOf(f.text("a").ownValue("DA")), "0 0 1 rg");
    EXPECT_TRUE(f.text("a").isModified());
}

// The script makes eleven calls in one unit, ten in the loop and one after it. The first three are
// shown and the other eight are dropped.
TEST(FormScripts, AlertsAreCappedPerUnit) {
    Alerts alerts;
    ScriptForm f;
    f.form->jsEngine()->beginUnit();
    f.run("for (var i = 0; i < 10; ++i) app.alert('m' + i); app.alert();");
    EXPECT_EQ(alerts.messages, (std::vector<std::string>{"m0", "m1", "m2"}));
    // A new unit starts the count again; without this call the next alert would be dropped too.
    f.form->jsEngine()->beginUnit();
    f.run("app.alert()");
    // An alert without an argument shows an empty text. The three earlier messages are not empty,
    // so an empty last one proves that this alert came through.
    EXPECT_EQ(alerts.messages.back(), "");
}

// Takes the number field through a refused key stroke, an accepted one, a refused commit and an
// accepted commit, each as one step that runs the field's K script.
TEST(FormScripts, KeyStrokeAndCommitSequence) {
    Alerts alerts;
    ScriptForm f;
    ZELFormFieldText& num = f.text("num");
    // In order: the text so far, the change, the start and end of the selection, and whether this
    // is a commit.
    ZELFormTextEntry stroke{"12", "a", 2, 2, false};
    EXPECT_FALSE(ZELFormTextEntry::step(num, stroke, nullptr));
    // The entry is filled anew after the refusal, since a step takes it by reference and may alter
    // it.
    stroke = {"12", "5", 2, 2, false};
    EXPECT_TRUE(ZELFormTextEntry::step(num, stroke, nullptr));
    // The script may rewrite the change, so the caller has to insert what the entry holds after
    // the step; here it is left as typed.
    EXPECT_EQ(stroke.change, "5");

    ZELFormTextEntry bad{"1x", "", -1, -1, true};
    EXPECT_FALSE(ZELFormTextEntry::step(num, bad, nullptr));
    // A refused commit leaves the content from the file, even though those letters would not pass
    // the script either: the script judges new entries, not the stored value.
    EXPECT_EQ(num.content(), "abc");
    // One alert for the whole sequence so far, so the refused key stroke at the start was silent
    // and the refused commit was not.
    EXPECT_EQ(alerts.messages.size(), 1u);
    ZELFormTextEntry good{"12.5", "", -1, -1, true};
    EXPECT_TRUE(ZELFormTextEntry::step(num, good, nullptr));
    EXPECT_EQ(num.content(), "12.5");
    // Each step closed the event it opened, on the refusing paths as well.
    EXPECT_EQ(ZELJSEvent::depth(), 0);
}

// Runs a field's calculation while another field's event is open. The nested run opens and closes
// an event of its own and must leave the outer one on top, with the value and change it had.
TEST(FormScripts, EventsStackSoANestedRunLeavesTheOuterEventIntact) {
    ScriptForm f;
    ZELJSEvent& outer = ZELJSEvent::beginEventWithTarget(&f.text("f"));
    outer.setValue(foundation::str("typed"));
    outer.setChange("x");
    // A calculation between two key strokes.
    f.text("c1").runCalculateScript();
    // The script adds 1 to the field "a", whose value is 1.5 in the file.
    EXPECT_EQ(f.text("c1").content(), "2.5");
    // Compares addresses, not contents: a reference taken before a nested event has to stay valid
    // after it, as callers hold on to it across script runs.
    EXPECT_EQ(&ZELJSEvent::currentEvent(), &outer);
    EXPECT_EQ(outer.valueText().value_or(""), "typed");
    EXPECT_EQ(outer.change(), "x");
    // Closes the outer event. No script turned it down, so the result is true.
    EXPECT_TRUE(ZELJSEvent::commitEvent());
}

// The commit of 4 into "a" makes c1 4 + 1 = 5 and then c2 5 * 2 = 10. This works in one pass
// because /CO lists c1 before c2; the other way round, c2 would be computed from the old c1.
TEST(FormScripts, ACommitRunsTheCalculationOrderOfItsOwnFormOnly) {
    ScriptForm f, other;
    // Adds 1 for a notification from this form and 100 for one from another, so the single
    // comparison with 1 below rules out both a second pass and a pass of the other form.
    int finished = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELForm::kFieldsDidFinishCalculateNotification, nullptr,
        [&](const foundation::Notification& n) { finished += n.object() == f.form.get() ? 1 : 100; });
    ZELFormFieldText& a = f.text("a");
    ZELFormTextEntry entry{"4", "", -1, -1, true};
    EXPECT_TRUE(ZELFormTextEntry::step(a, entry, a.widgets()[0].get()));
    // The calculation is awaited by turning the main run loop, not assumed to be over when the
    // step returns. The field checks below depend on it, hence the assertion.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished > 0; }));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(f.text("c1").content(), "5");
    EXPECT_EQ(f.text("c2").content(), "10");
    // The second form has the same fields and scripts, so a calculation that reached it would have
    // left 2.5 here.
    EXPECT_EQ(other.text("c1").content(), "");
}

namespace {

// The time limit of the runs made in a scope.
struct ScopedTimeLimit {
    explicit ScopedTimeLimit(double seconds) { ZELFormJavaScriptEngine::setTimeLimit(seconds); }
    ~ScopedTimeLimit() { ZELFormJavaScriptEngine::setTimeLimit(1); }
};

// Compared word for word with the alert, so the text here and the one the engine shows have to
// change together.
const char* kStopped = "This form's scripts were stopped because one ran too long.";

}  // namespace

// One case for each kind of field script. After the first overrun no script of the form runs
// again, but entry, commit and writing back must go on working without scripts.
TEST(FormScriptsHostile, EndlessScriptsAreStoppedOnceAndTheFormStillFillsAndWritesBack) {
    ScopedTimeLimit limit(0.2);
    struct {
        const char* name;
        std::string actions;
    } cases[] = {{"format", aa("F", "for (;;) {}")}, {"key stroke", aa("K", "while (true) {}")},
                 {"calculate", aa("C", "for (var i = 0; ; ++i) {}")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Alerts alerts;
        ScriptForm f("var opened = 1;", c.actions);
        ZELFormFieldText& field = f.text("f");
        ZELFormTextEntry stroke{"", "1", 0, 0, false};
        // The result is not checked, as it differs by case. This step and the calculation pass
        // below it together reach the endless script in all three cases, whichever of them
        // triggers it.
        ZELFormTextEntry::step(field, stroke, nullptr);
        f.form->runCalculationPass();
        EXPECT_TRUE(f.form->jsEngine()->scriptsStopped());
        // Exactly one message although two calls were made: the user is told once, not once per
        // script that no longer runs.
        EXPECT_EQ(alerts.messages, std::vector<std::string>{kStopped});
        // No script runs any more: the calculation order leaves c1 alone.
        f.form->runCalculationPass();
        // Had its script run, c1 would hold 2.5. It is also empty after the first pass, where "f"
        // comes before it in /CO.
        EXPECT_EQ(f.text("c1").content(), "");
        ZELFormTextEntry commit{"still fillable", "", -1, -1, true};
        // With the K script out of action nothing can turn the commit down, so any text is
        // accepted. An endless key stroke script must not lock the field.
        EXPECT_TRUE(ZELFormTextEntry::step(field, commit, nullptr));
        EXPECT_EQ(field.content(), "still fillable");
        const std::string written = formfiles::writeBack(f.path, *f.form);
        // Runs the qpdf command-line tool, which has to be installed where the tests run, to check
        // the structure of the written file.
        EXPECT_TRUE(formfiles::run("qpdf --check " + written));
        // Events opened for a script that was cut off are closed as well; a leftover would become
        // the current event of the next case.
        EXPECT_EQ(ZELJSEvent::depth(), 0);
    }
}

TEST(FormScriptsHostile, HugeTextsRecursionAndTamperedPrototypesStayInsideTheirForm) {
    // Deep recursion is slow under the sanitizers on a busy machine; the limit is not under test here.
    ScopedTimeLimit unhurried(60);
    Alerts alerts;
    ScriptForm f, other;
    // Huge strings: built in one step they are refused; handed to a native, a script error.
    EXPECT_EQ(f.run("'x'.repeat(Math.pow(2, 30)).length"), "<none>");
    EXPECT_EQ(f.run("'x'.padStart(Math.pow(2, 30)).length"), "<none>");
    // The string is short enough to build, but the field's setter refuses it with a script error.
    // The trailing 1 is therefore not reached, and the field stays empty.
    EXPECT_EQ(f.run("getField('f').value = 'y'.repeat(2 * 1024 * 1024); 1"), "<none>");
    EXPECT_EQ(f.text("f").content(), "");
    // The refusal is an ordinary exception that a script can catch and go on from, unlike the time
    // limit, which ends the run.
    EXPECT_EQ(f.run("try { app.alert('z'.repeat(3 * 1024 * 1024)); 'no'; } catch (e) { 'refused'; }"), "refused");
    EXPECT_TRUE(alerts.messages.empty());

    // Recursion, plain and through the natives.
    EXPECT_EQ(f.run("function r() { return r() + 1; } r()"), "<none>");
    // The recursion passes through a native call at each level, and in the next line through a
    // callback of the engine's own map as well. Each has to end as a script error and not exhaust
    // the native stack.
    EXPECT_EQ(f.run("function q() { getField('a').value; return q(); } q()"), "<none>");
    EXPECT_EQ(f.run("function w() { return getField('part').getArray().map(function () { return w(); }); } w()"), "<none>");

    // Tampered prototypes and globals: wrappers still carry their field.
    f.run("Object.defineProperty(Object.prototype, 'ID', { set: function () { throw 1; }, get: function () { return 'x'; } });"
          "Object.prototype.get = function () {}; Object.prototype.value = 5;"
          "Object.defineProperty = function () { throw 2; }; Field = function () {};");
    // The wrapper still finds its field after Object.prototype, Object.defineProperty and Field
    // have been replaced, so lookups cannot depend on what scripts are able to overwrite.
    EXPECT_EQ(f.run("getField('a').value"), "1.5");
    EXPECT_EQ(f.run("getField('a').ID === undefined"), "false");
    // The other form is untouched.
    EXPECT_EQ(other.run("typeof Object.prototype.get"), "undefined");
    // Each form has its own globals, so the changes made in the first form's scripts do not show
    // here.
    EXPECT_EQ(other.run("getField('b').value"), "2.5");
    // Script errors, even many of them, do not stop a form's scripts; of the causes tested here,
    // running out of time does.
    EXPECT_FALSE(f.form->jsEngine()->scriptsStopped());
}

namespace {

// The highest memory use of the whole process so far, in kilobytes on Linux. It does not fall when
// memory is freed, so the difference between two readings shows growth beyond the earlier peak,
// even if that memory was released in between.
long peakKilobytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

TEST(FormScriptsHostile, NothingQueuedOrCompiledOutlastsTheRun) {
    ScopedTimeLimit limit(0.3);
    Alerts alerts;
    ScriptForm f;
    // The names of the features that run code later or on other threads are absent altogether, so
    // a script that tests for them before use sees an engine without them.
    EXPECT_EQ(f.run("[typeof WebAssembly, typeof Atomics, typeof SharedArrayBuffer, typeof Promise, "
                    "typeof queueMicrotask, typeof Array.fromAsync].join()"),
              "undefined,undefined,undefined,undefined,undefined,undefined");
    // Every way to queue jobs past the run is refused, however the text is put together.
    for (const char* script : {
             "function f() { Promise.resolve().then(f); } f(); 1",
             "(async function () { for (;;) await 0; })(); 2",
             "eval('(as' + 'ync function () { for (;;) await 0; })()'); 3",
             "Function('return (as' + 'ync () => { for (;;) await 0; })')()(); 4",
             "(function () {}).constructor('return as' + 'ync function () {}')(); 5",
             "Object.getPrototypeOf(function* () {}).constructor('as' + 'ync function g() {}'); 6",
         }) {
        // Each script ends in an expression that would give a result if its code were accepted.
        // Several put the word together from two pieces, so a check of the script's own text is
        // not enough: the text handed to eval and to the function constructors is checked when it
        // is complete.
        EXPECT_EQ(f.run(script), "<none>") << script;
    }
    // Code without them still runs, through eval and the constructors too.
    EXPECT_EQ(f.run("eval('1 + 1') + Function('a', 'return a * 3')(2) + (function () {}).constructor('return 1')()"),
              "9");
    // A name that merely begins with the word is an ordinary variable, so the check has to compare
    // whole words.
    EXPECT_EQ(f.run("var asyncCount = 2; asyncCount"), "2");
    // The refusals above are errors of single scripts and must not count as an overrun of the
    // form.
    EXPECT_FALSE(f.form->jsEngine()->scriptsStopped());
    EXPECT_TRUE(alerts.messages.empty());
}

TEST(FormScriptsHostile, AsyncAndAwaitAreRefusedOnlyAsCode) {
    ScopedTimeLimit limit(0.3);
    Alerts alerts;
    ScriptForm f;
    // Mentions in strings, comments, template text and regular expressions run.
    const struct {
        const char* script;
        const char* result;
    } mentions[] = {
        {"'async' + \"await\"", "asyncawait"},
        {"// await the result\n1", "1"},
        {"/* async */ 2", "2"},
        {"`await ${1 + 2}`", "await 3"},
        {"/async|await/.test('await')", "true"},
        {"var o = {}; o['async'] = 4; o['async']", "4"},
        {"eval(\"'async await'\")", "async await"},
    };
    for (const auto& m : mentions) EXPECT_EQ(f.run(m.script), m.result) << m.script;
    // Code is refused wherever strings and the like stand around it.
    for (const char* script : {
             "`${(async function () { for (;;) await 0; })()}`; 1",
             "'async'; (async () => { for (;;) await 0; })(); 2",
             "/\"/; (async function () { for (;;) await 0; })(); '\"'; 3",
             "var x = 4 / 2; (async function () { for (;;) await 0; })(); x / 1",
             "// async\n(async function () { for (;;) await 0; })(); 5",
             "eval(\"'x'; (async function () { for (;;) await 0; })()\"); 6",
             "\\u0061sync function g() { for (;;) await 0; } g(); 7",
             // The function constructors join their pieces themselves: any mention is refused.
             "Function('return \"async\"')(); 8",
         }) {
        // The scripts test where strings, comments and regular expressions end. In /"/ the quote
        // must not open a string that hides the code after it, and in "4 / 2; ... x / 1" the first
        // slash must not open a regular expression that reaches to the second.
        EXPECT_EQ(f.run(script), "<none>") << script;
    }
    // All of these are refused before their endless loops begin, so the time limit has no part in
    // it.
    EXPECT_FALSE(f.form->jsEngine()->scriptsStopped());
    EXPECT_TRUE(alerts.messages.empty());
}

TEST(FormScriptsHostile, LongStringsAndArraysFailAtOnce) {
    ScopedTimeLimit limit(0.5);
    Alerts alerts;
    ScriptForm f;
    // Taken before the loop, so that memory used by earlier tests in the same process does not
    // count.
    const long before = peakKilobytes();
    // Thirty doublings of one character give 2^30, about a billion. JavaScriptCore joins strings
    // lazily, so building this one is cheap; the memory is needed once an operation asks for the
    // characters themselves.
    const std::string doubled = "var s = 'x'; for (var i = 0; i < 30; ++i) s += s; ";
    // Each entry makes one operation ask for a huge text: the doubled string, or an array of 1e8
    // empty slots, whose join alone would yield 99,999,999 commas.
    for (const std::string& script : {
             doubled + "s.indexOf('y')",
             doubled + "s.toUpperCase().length",
             doubled + "/y/.test(s)",
             doubled + "encodeURIComponent(s).length",
             doubled + "[s].join('').length",
             doubled + "JSON.stringify(s).length",
             doubled + "app.alert(s)",
             doubled + "getField('f').value = s",
             std::string("JSON.stringify(new Array(1e8)).length"),
             std::string("new Array(1e8).join().length"),
             std::string("String(new Array(1e8)).length"),
         }) {
        EXPECT_EQ(f.run(script), "<none>") << script;
        // The bound is 256 MiB, while laying out the doubled string would take at least 1 GiB. An
        // operation that allocates first and fails afterwards is caught by this line.
        EXPECT_LT(peakKilobytes() - before, 256 * 1024) << script;
        EXPECT_FALSE(f.form->jsEngine()->scriptsStopped()) << script;
    }
    EXPECT_TRUE(alerts.messages.empty());
    EXPECT_EQ(f.text("f").content(), "");
    EXPECT_FALSE(f.form->jsEngine()->scriptsStopped());
    // Ordinary sizes keep the standard results. The list of names applies at every level, so "d"
    // is dropped and "c" is left empty, while array elements are not filtered.
    EXPECT_EQ(f.run("JSON.stringify({a: [1, 'b'], c: {d: null}}, ['a', 'c'])"), "{\"a\":[1,\"b\"],\"c\":{}}");
    EXPECT_EQ(f.run("JSON.stringify({a: 1, b: 2}, function (k, v) { return k === 'b' ? undefined : v; })"),
              "{\"a\":1}");
    // The pieces are "a-b-3", the index 2 and the length 2, joined as text.
    EXPECT_EQ(f.run("['a', 'b', 3].join('-') + 'abc'.indexOf('c') + 'x,y'.split(',').length"), "a-b-322");

    // Catching the refusal and trying again forever is stopped by the run's budget.
    EXPECT_EQ(f.run(doubled + "for (;;) { try { s.indexOf('y'); } catch (e) {} }"), "<none>");
    // A refusal can be caught, but each round of the loop uses up the run's time, and the stop at
    // the deadline cannot be caught.
    EXPECT_TRUE(f.form->jsEngine()->scriptsStopped());
    EXPECT_EQ(alerts.messages, std::vector<std::string>{kStopped});
}

// One round of the loop is far shorter than the limit, so a clock that started again with each
// call into the engine would let the loop go on forever.
TEST(FormScriptsHostile, TheBudgetCoversTheWholeRunNotEachCallIntoTheMachine) {
    ScopedTimeLimit limit(0.3);
    Alerts alerts;
    ScriptForm f;
    // Each native call re-enters the script machine; the run still ends at its deadline.
    EXPECT_EQ(f.run("for (;;) { getField('a').value; String(new Date()); }"), "<none>");
    EXPECT_TRUE(f.form->jsEngine()->scriptsStopped());
    EXPECT_EQ(alerts.messages, std::vector<std::string>{kStopped});
}

TEST(FormScriptsHostile, AllRunsOfAFormShareItsTotalTime) {
    // Sets the time allowed to all runs of a form together; the destructor puts back a value so
    // large that it has no effect in other tests.
    struct TotalLimit {
        TotalLimit() { ZELFormJavaScriptEngine::setTotalTimeLimit(0.3); }
        ~TotalLimit() { ZELFormJavaScriptEngine::setTotalTimeLimit(1e9); }
    } total;
    Alerts alerts;
    ScriptForm f;
    int finished = 0;
    // Each run is busy for 50 ms, well under the limit for a single run, so only the total can
    // stop them. The bound of 100 rounds ends the test if it does not.
    for (int i = 0; i < 100 && !f.form->jsEngine()->scriptsStopped(); ++i)
        finished += f.run("var t = Date.now(); while (Date.now() - t < 50) {} 1") == "1";
    EXPECT_TRUE(f.form->jsEngine()->scriptsStopped());
    // 0.3 s divided by 50 ms gives six runs at most; fewer finish when a run takes longer than its
    // 50 ms.
    EXPECT_LE(finished, 6);
    EXPECT_EQ(alerts.messages, std::vector<std::string>{kStopped});
}

TEST(FormScripts, AFormBuiltOffTheMainThreadRunsItsDocumentScriptsThereFirst) {
    // The document script counts its own runs in "opened", so the value 1 means once and a second
    // run would show as 2.
    const std::string path = bridgepdf::write(
        scriptPDF("var opened = (typeof opened == 'number' ? opened : 0) + 1;",
                  "/V (1234.5) " + aa("F", "AFNumber_Format(2, 0, 0, 0, \"$\", true)")),
        "offmain.pdf");
    // Built on a worker, as a background page render, a thumbnail or the export does; the
    // worker then reads the formatted value it draws, waiting for the main thread to make it.
    auto engine = std::make_unique<ZELPDFHybridEngine>(path);
    std::shared_ptr<ZELForm> form;
    std::string drawn;
    // Starts at a value that no depth can have, so a worker that did not get that far is noticed.
    int eventsLeft = -1;
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        form = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get());
        eventsLeft = ZELJSEvent::depth();  // the engine's preparation here leaves no event behind
        auto& field = dynamic_cast<ZELFormFieldText&>(*form->findFieldByName("f"));
        drawn = field.formattedContent();
        // Set last: the atomic store makes the worker's earlier writes visible to the main thread,
        // which reads them after seeing it.
        finished = true;
    });
    // The main thread has to turn its loop before it joins. The worker waits for it to make the
    // formatted value, so joining first would leave each waiting for the other.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(eventsLeft, 0);
    EXPECT_EQ(drawn, "$1,234.50");
    EXPECT_TRUE(form->documentScriptsDone());
    EXPECT_EQ(form->jsEngine()->runJS("opened").value_or("<none>"), "1");  // once, on the main thread

    // A form built off the main thread and first used on it runs its document scripts before
    // the first script, even when the queued run has not come yet.
    std::shared_ptr<ZELForm> other;
    // Joined at once, with no turn of the main loop in between. Building must therefore not wait
    // for the main thread, and the document scripts are certain to be still pending in the next
    // line.
    std::thread([&] { other = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get()); }).join();
    EXPECT_FALSE(other->documentScriptsDone());
    EXPECT_EQ(other->jsEngine()->runJS("opened").value_or("<none>"), "1");
    // The condition is never true, so this turns the loop for the full 0.05 s and gives the queued
    // run its chance. It has to find its work done, which the count of 1 below confirms.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
    EXPECT_EQ(other->jsEngine()->runJS("opened").value_or("<none>"), "1");
}

// A document whose form was built off the main thread (by an export's worker, say) is let go
// there once a slice of the form's document scripts has begun on the main thread, before it
// reads them: the slice reads them from a live file, and the form goes once it is over.
TEST(FormScripts, ADocumentLetGoWhileASliceOfItsScriptsRunsLeavesTheSliceALiveFile) {
    // Comes before the document is opened, because the worker expects the document's form to be a
    // ZELForm and casts it to one.
    ZELForm::installFactory();
    Alerts alerts;
    documenttest::Package package(scriptPDF("app.alert('ran');"));
    std::mutex mutex;
    std::condition_variable changed;
    // Two steps of a handshake, both guarded by the mutex: the slice announces that it has begun,
    // and the worker answers once it has let the document go.
    bool begun = false, letGo = false;
    // Takes the hook out again when the test ends. It is declared after the mutex and the flags
    // the hook uses, so it is destroyed before them.
    struct SliceHook {
        explicit SliceHook(std::function<void()> hook) { ZELForm::setSliceHookForTesting(std::move(hook)); }
        ~SliceHook() { ZELForm::setSliceHookForTesting(nullptr); }
    } hook([&] {
        // Runs on the main thread inside the slice and holds it there until the document is gone.
        // Waiting releases the mutex, which the worker needs to answer, and the 30 seconds turn a
        // missed answer into a failed test instead of a hang.
        std::unique_lock lock(mutex);
        begun = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return letGo; });
    });
    std::weak_ptr<ZELForm> weak;
    std::thread worker([&] {
        auto document = package.open();
        auto form = std::dynamic_pointer_cast<ZELForm>(document->getAcroForm());
        std::unique_lock lock(mutex);
        // Keeps only a weak reference and gives up the worker's strong one in the same statement,
        // so that the test itself does not keep the form alive past the document.
        weak = std::exchange(form, nullptr);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return begun; });
        // Happens while the main thread stands in the hook, after the slice has begun and before
        // it has read the scripts. That is the moment this test is about.
        document.reset();
        letGo = true;
        changed.notify_all();
    });
    const bool over = testsupport::spinMainRunLoopUntil([&] {
        // The predicate locks because the worker writes the flag. The hook runs on this same
        // thread but has released its lock by the time it returns, so the two do not block each
        // other.
        std::lock_guard lock(mutex);
        return letGo;
    });
    // Joined before the assertion: an early return would destroy a thread that is still joinable,
    // which ends the process.
    worker.join();
    ASSERT_TRUE(over);
    // Once the slice is over nothing holds the form, so the weak reference expires; a form that
    // stayed would be a leak.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return weak.expired(); }));
    EXPECT_EQ(alerts.messages, std::vector<std::string>{"ran"});
}

TEST(FormScripts, TheMainThreadsCollectionsDoNotWaitForTheThreadThatBuiltTheForm) {
    const std::string path = bridgepdf::write(
        scriptPDF("var opened = 1;", "/V (1234.5) " + aa("F", "AFNumber_Format(2, 0, 0, 0, \"$\", true)")), "builder.pdf");
    auto engine = std::make_unique<ZELPDFHybridEngine>(path);
    // The builder lives on, taking no signals once the form is built, while the main thread
    // uses the form: had it entered the script machine, a collection would signal it to stop it
    // for the scan of its stack and never hear back.
    std::mutex mutex;
    std::condition_variable changed;
    bool built = false, release = false;
    std::shared_ptr<ZELForm> form;
    std::thread builder([&] {
        // Built into a local and moved under the lock, so the main thread does not see the shared
        // pointer half written.
        auto made = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get());
        sigset_t all;
        // Signals are blocked after the build, so the build itself runs with the thread's usual
        // mask.
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::unique_lock lock(mutex);
        form = std::move(made);
        built = true;
        changed.notify_all();
        // Keeps the thread alive, with its stack in place, while the main thread collects. If it
        // had ended, the test would not show whether a collection waits for it.
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        // The main thread sleeps here without turning its run loop, which works because building a
        // form asks nothing of it.
        changed.wait(lock, [&] { return built; });
    }
    form->jsEngine()->collectYoungObjects();
    JSSynchronousGarbageCollectForDebugging(form->jsEngine()->JSContext());
    // Counts the young collection made above; the full one that follows it is not included.
    EXPECT_EQ(form->jsEngine()->youngCollections(), 1);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return form->documentScriptsDone(); }));
    EXPECT_EQ(dynamic_cast<ZELFormFieldText&>(*form->findFieldByName("f")).formattedContent(), "$1,234.50");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The builder uses the mutex, the condition and the form by reference, so it has to end before
    // they go out of scope.
    builder.join();
}

// Forms built off the main thread one after another, each used and let go: the script engine
// each prepares on a thread of its own leaves no descriptor behind.
TEST(FormScripts, FormsBuiltOffTheMainThreadLeaveNoDescriptorOpen) {
    const std::string path = bridgepdf::write(
        scriptPDF("var opened = 1;", "/V (1234.5) " + aa("F", "AFNumber_Format(2, 0, 0, 0, \"$\", true)")), "cycles.pdf");
    auto engine = std::make_unique<ZELPDFHybridEngine>(path);
    // Taken after the first cycle and not before it, because first use may open descriptors that
    // stay open for the whole process. The other 19 cycles must add none.
    int baseline = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::shared_ptr<ZELForm> form;
        std::thread([&] { form = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get()); }).join();
        // The form is let go only after its document scripts are done, so each cycle covers the
        // whole life of an engine, from preparation through use to release.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return form->documentScriptsDone(); }));
        EXPECT_EQ(dynamic_cast<ZELFormFieldText&>(*form->findFieldByName("f")).formattedContent(), "$1,234.50");
        // Released before the count, so that descriptors held by a living form are not taken for
        // leaked ones.
        form.reset();
        if (cycle == 0) baseline = testsupport::openDescriptorCount();
    }
    EXPECT_EQ(testsupport::openDescriptorCount(), baseline);
}

// Two documents opened at once build their forms at once: neither build goes without the
// context its thread takes, so pairs of builds leave no more descriptors than the first pair
// (one more where that pair did not overlap).
TEST(FormScripts, FormsBuiltAtOnceLeaveNoDescriptorOpen) {
    const std::string path = bridgepdf::write(
        scriptPDF("var n = 0; for (var i = 0; i < 200000; ++i) n += i;", "/V (1234.5) " + aa("F", "AFNumber_Format(2, 0, 0, 0, \"$\", true)")),
        "pairs.pdf");
    // One engine per document, so the two builds share no PDF state and meet only in the script
    // engine's own setup.
    std::vector<std::unique_ptr<ZELPDFHybridEngine>> engines;
    for (int i = 0; i < 2; ++i) engines.push_back(std::make_unique<ZELPDFHybridEngine>(path));
    int baseline = 0;
    for (int cycle = 0; cycle < 8; ++cycle) {
        std::shared_ptr<ZELForm> forms[2];
        // A start gate, new for each cycle: each thread adds one and spins until both are there,
        // which makes the two builds overlap as far as the machine allows.
        std::atomic<int> ready{0};
        auto build = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            // Each thread writes its own slot and the main thread reads them after both joins, so
            // the array needs no lock.
            forms[i] = ZELForm::make(engines[i]->getAcroFormDict(), nullptr, engines[i].get());
        };
        std::thread first(build, 0), second(build, 1);
        first.join();
        second.join();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return forms[0]->documentScriptsDone() && forms[1]->documentScriptsDone(); }));
        for (auto& form : forms)
            EXPECT_EQ(dynamic_cast<ZELFormFieldText&>(*form->findFieldByName("f")).formattedContent(), "$1,234.50");
        forms[0].reset();
        forms[1].reset();
        if (cycle == 0) baseline = testsupport::openDescriptorCount();
    }
    // An upper bound and not equality, since a later pair may also end with fewer descriptors than
    // the first.
    EXPECT_LE(testsupport::openDescriptorCount(), baseline + 1);
}

TEST(FormScripts, AFormBuiltOffTheMainThreadFormatsItsFieldsInShortTurns) {
    // 300 formatted fields: formatting them all takes many of the main thread's slices.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>", ""};
    std::string fields;
    // The field objects follow the three fixed ones, so the first gets number 4. The number is
    // taken from the list's size before the push; swapping the two statements would make each
    // reference point one object too far.
    for (int i = 0; i < 300; ++i) {
        fields += std::to_string(objects.size() + 1) + " 0 R ";
        // The format script counts its calls in a global and then formats, so the count shows how
        // many fields have been formatted so far.
        objects.push_back(textField("n" + std::to_string(i),
                                    "/V (" + std::to_string(1000 + i) + ".5) " +
                                        aa("F", "formats = (typeof formats == 'number' ? formats : 0) + 1; "
                                                "AFNumber_Format(2, 0, 0, 0, \"$\", true)")));
    }
    // The form dictionary was left empty above and is filled now that the references to all fields
    // are known. The catalog refers to it as object 3.
    objects[2] = "<< /Fields [" + fields + "] >>";
    const std::string path = bridgepdf::write(bridgepdf::build(objects), "many.pdf");
    auto engine = std::make_unique<ZELPDFHybridEngine>(path);
    auto formattedOf = [](ZELForm& form, int i) {
        return dynamic_cast<ZELFormFieldText&>(*form.findFieldByName("n" + std::to_string(i))).formattedContent();
    };
    // The calls made so far, read from the context itself (a run would format the rest at once).
    auto formats = [](ZELForm& form) {
        // Uses the plain JavaScriptCore calls instead of runJS, which would first finish the
        // pending work and so change what is being measured. The typeof test covers the time
        // before the first format script has made the global.
        JSGlobalContextRef ctx = form.jsEngine()->JSContext();
        JSStringRef script = JSStringCreateWithUTF8CString("typeof formats == 'number' ? formats : 0");
        JSValueRef value = JSEvaluateScript(ctx, script, nullptr, nullptr, 0, nullptr);
        JSStringRelease(script);
        return int(JSValueToNumber(ctx, value, nullptr));
    };
    std::shared_ptr<ZELForm> form;
    std::thread([&] { form = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get()); }).join();
    int turns = 0;
    while (formats(*form) == 0 && turns < 1000) turns += foundation::RunLoop::main().runOnce(0.01);
    // The main thread's first call (its first use of the script machine) has a turn of its own.
    EXPECT_EQ(formats(*form), 1);
    // Between slices, a turn of its own collects the slice's garbage: no turn both formats and
    // collects.
    int collectingTurns = 0, mixedTurns = 0;
    while (!form->documentScriptsDone() && turns < 100000) {
        // Both counters are read before the turn, so that what one turn did can be told from the
        // totals.
        const int formatsBefore = formats(*form), collectionsBefore = form->jsEngine()->youngCollections();
        turns += foundation::RunLoop::main().runOnce(0.01);
        const bool collected = form->jsEngine()->youngCollections() > collectionsBefore;
        collectingTurns += collected;
        // True counts as one, so this adds up the turns in which both counters rose.
        mixedTurns += collected && formats(*form) > formatsBefore;
    }
    EXPECT_TRUE(form->documentScriptsDone());
    EXPECT_GT(turns, 1) << "more than one turn";
    // Without a collecting turn the next check would pass for the wrong reason.
    EXPECT_GT(collectingTurns, 0);
    EXPECT_EQ(mixedTurns, 0);
    // The last field holds 1000 + 299 and a half, so its text shows that the slices reached the
    // end of the list.
    EXPECT_EQ(formattedOf(*form, 299), "$1,299.50");

    // Used on the main thread before the slices are through: the rest is formatted at once.
    std::shared_ptr<ZELForm> other;
    std::thread([&] { other = ZELForm::make(engine->getAcroFormDict(), nullptr, engine.get()); }).join();
    // One turn leaves nearly all of the 300 fields to format, so the run that follows has real
    // work to finish.
    foundation::RunLoop::main().runOnce(0.01);
    // Even a script that touches no field makes the engine complete the pending document scripts
    // and formats first.
    EXPECT_EQ(other->jsEngine()->runJS("1").value_or("<none>"), "1");
    EXPECT_TRUE(other->documentScriptsDone());
    EXPECT_EQ(formattedOf(*other, 299), "$1,299.50");
    // Turns the loop while the form still lives, so that slices queued earlier come up and find
    // the work already done.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
}
