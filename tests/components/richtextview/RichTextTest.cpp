// Editable rich text: HTML read into runs and written back as well-formed XHTML, hostile HTML
// reduced to its text, editing with undo, and the editing page's fixed scripts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "components/richtextview/RichTextEditing.h"
#include "components/richtextview/RichTextModel.h"
#include "components/richtextview/ZELRichTextWebView.h"
#include "platform/foundation/Base64.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Pasteboard.h"
#include "support/TestSupport.h"

using richtext::Attributes;
using richtext::RichTextEditing;
using richtext::RichTextModel;

namespace {

// Draws a 4 by 3 bitmap filled with blue, encodes it as PNG and wraps the bytes in a base64 data
// URL. The picture travels inside the HTML itself, so a test needs no image file and no network.
std::string pngDataURL() {
    auto bitmap = graphics::Context::makeBitmap({4, 3}, 1);
    bitmap->setFillColor(graphics::Color::rgb(0, 0, 1));
    bitmap->fillRect({0, 0, 4, 3});
    const auto bytes = bitmap->makeImage()->pngData();
    return "data:image/png;base64," + foundation::base64Encode(bytes);
}

// The runs as text: "[b]" bold, "[i]", "[u]", "{size face color}" and "<img>" for pictures.
std::string describe(const RichTextModel& model) {
    std::string out;
    // Byte offset in model.text() where the current span starts. A span carries only its length,
    // so the position is the running sum of the lengths before it.
    std::size_t at = 0;
    for (const auto& span : model.spans()) {
        const Attributes& a = span.attributes;
        out += "(";
        if (a.bold) out += "b";
        if (a.italic) out += "i";
        if (a.underline) out += "u";
        // Size 3 is the unstyled size and is left out, so plain text prints as "()" while size 5
        // prints as in "(5 Georgia #FF0000)".
        if (a.size != 3) out += std::to_string(a.size);
        if (!a.face.empty()) out += " " + a.face;
        if (!a.color.empty()) out += " " + a.color;
        out += ")";
        // A picture takes up room in the model's text too. It is printed as "<img>" in place of
        // that text, but the offset below still moves past it, otherwise each later run would
        // print the wrong letters.
        out += span.image.empty() ? model.text().substr(at, span.length) : "<img>";
        at += span.length;
    }
    return out;
}

// Puts the fragment into a namespaced body element and lets the xmllint command parse it, so that
// tool must be installed. The file has no DTD, so a named entity such as "&nbsp;" would be an
// error here, and the writer has to use "&#160;".
bool wellFormed(const std::string& xhtml) {
    const std::string dir = testsupport::makeTempDirectory("rich");
    const std::string file = dir + "/rc.xml";
    // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
    // closes the file before xmllint opens it.
    std::ofstream(file) << "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\">" << xhtml << "</body>";
    return testsupport::run("xmllint --noout " + file);
}

TEST(RichText, RunsSurviveXHTMLAndReadingBack) {
    const std::string png = pngDataURL();
    const std::string html = "<p>Plain <b>bold</b> <font color=\"#ff0000\" face=\"Georgia\" size=\"5\">red &amp; big</font></p>"
                             "<p>x &lt; y&nbsp;z <i><u>both</u></i><img src=\"" + png + "\"></p>";
    const RichTextModel model = RichTextModel::fromHTML(html);
    const std::string runs = describe(model);
    // The paragraph break reads as one newline at the head of the next plain run, the color comes
    // back in upper case, and nested i and u merge into a single "(iu)" run.
    EXPECT_EQ(runs, "()Plain (b)bold() (5 Georgia #FF0000)red & big()\nx < y\u00a0z (iu)both()<img>");
    const std::string xhtml = model.toXHTML();
    EXPECT_NE(xhtml.find("</p><p>"), std::string::npos);  // paragraphs stay paragraphs
    EXPECT_NE(xhtml.find("&#160;"), std::string::npos);
    EXPECT_NE(xhtml.find("<img src=\"data:image/png;base64,"), std::string::npos);
    EXPECT_EQ(xhtml.find("&nbsp;"), std::string::npos);
    EXPECT_TRUE(wellFormed(xhtml)) << xhtml;
    // The second reading is compared by runs and not by markup, so the writer is free to choose
    // other tags than the input had as long as text, styles and pictures agree.
    EXPECT_EQ(describe(RichTextModel::fromHTML(xhtml)), runs);
}

TEST(RichText, HostileHTMLIsReducedToItsText) {
    std::string nested;
    // 10000 elements opened and never closed. A reader that called itself once per level could run
    // out of stack here; the text at the bottom still has to come through.
    for (int i = 0; i < 10000; ++i) nested += "<span>";
    nested += "deep";
    const std::string big(5 * 1024 * 1024, 'a');
    // An empty expected text marks the long paragraph. That case is checked by counting letters,
    // because comparing the text exactly would fail if the model breaks it into lines.
    const struct {
        std::string html;
        std::string text;
    } cases[] = {
        {"<p>a<script>alert(1)</script>b<style>p{}</style></p>", "ab"},
        {"<p onload=\"evil()\">t<a href=\"javascript:evil()\">link</a></p>", "tlink"},
        {"<p>x<img src=\"https://example.com/a.png\"><img src=\"file:///etc/passwd\"></p>", "x"},
        {nested, "deep"},
        {"<p>" + big + "</p>", ""},
    };
    for (const auto& c : cases) {
        const RichTextModel model = RichTextModel::fromHTML(c.html);
        const std::string xhtml = model.toXHTML();
        // The searches run over the markup written back and not over the model, so neither a tag,
        // an attribute nor a link target may slip into the output. None of the expected texts
        // contains these words.
        EXPECT_EQ(xhtml.find("script"), std::string::npos);
        EXPECT_EQ(xhtml.find("onload"), std::string::npos);
        EXPECT_EQ(xhtml.find("javascript"), std::string::npos);
        EXPECT_EQ(xhtml.find("example.com"), std::string::npos);
        // Pictures from a web address or a file are dropped entirely, leaving only "x" in that
        // case. The data URL in the test above is kept.
        for (const auto& span : model.spans()) EXPECT_TRUE(span.image.empty());
        if (!c.text.empty()) EXPECT_EQ(model.plainText(), c.text);
        else {
            std::string letters = model.plainText();
            // Newlines are taken out before counting, so splitting is allowed but losing text is
            // not: 5 * 1024 * 1024 = 5242880 letters must remain.
            std::erase(letters, '\n');
            EXPECT_EQ(letters.size(), big.size());  // the long paragraph keeps every letter
        }
    }
}

TEST(RichText, TypingDeletingAndUndo) {
    RichTextEditing editing(RichTextModel::fromHTML("<p>Grüße</p>"));
    // The caret starts at the end of the text and offsets count UTF-8 bytes, not letters: G, r and
    // e take one each, ü and ß two each, so it stands at 7.
    EXPECT_EQ(editing.selectionStart(), std::string("Grüße").size());
    editing.deleteBackward();  // "e"
    editing.deleteBackward();  // "ß", two bytes
    EXPECT_EQ(editing.model().plainText(), "Grü");
    editing.insertText(" 日本");
    EXPECT_EQ(editing.model().plainText(), "Grü 日本");
    EXPECT_EQ(editing.evaluateScript("document.queryCommandEnabled('undo')"), "true");
    // Undo takes back the whole inserted string in one step, a space and two characters of three
    // bytes each, and leaves the two earlier deletions alone.
    editing.evaluateScript("document.execCommand('undo')");
    EXPECT_EQ(editing.model().plainText(), "Grü");
    editing.evaluateScript("document.execCommand('redo')");
    EXPECT_EQ(editing.model().plainText(), "Grü 日本");
    EXPECT_EQ(editing.evaluateScript("document.queryCommandEnabled('redo')"), "false");
}

TEST(RichText, TheEditingScripts) {
    RichTextEditing editing(RichTextModel::fromHTML("<p>one two three</p>"));
    struct Step {
        // Byte offsets into "one two three": 0 to 3 is "one", 4 to 7 is "two" and 8 to 13 is
        // "three".
        std::size_t start, end;
        const char* script;
        const char* answer;
    };
    // The steps share one document, so their order matters. A query reads what an earlier step
    // set, and Bold runs three times over "one", on, off and on again, to leave it bold for the
    // markup check below. Refused commands answer "false", and a script the editor doesn't know
    // answers with an empty string.
    const Step steps[] = {
        {0, 3, "document.execCommand(\"Bold\")", "true"},
        {0, 3, "document.queryCommandState('Bold')", "true"},
        {4, 7, "document.queryCommandState('Bold')", "false"},
        {4, 7, "document.execCommand('foreColor', false, '#00ff00')", "true"},
        {4, 7, "document.queryCommandValue('foreColor')", "rgb(0, 255, 0)"},
        {8, 13, "document.execCommand('fontSize', false, '6')", "true"},
        {8, 13, "document.queryCommandValue('fontSize')", "6"},
        {8, 13, "document.execCommand('fontSize', false, '9')", "false"},
        {8, 13, "document.execCommand('fontName', false, 'Chalkboard SE')", "true"},
        {8, 13, "document.queryCommandValue('fontName')", "Chalkboard SE"},
        {0, 3, "document.execCommand(\"Bold\")", "true"},  // all bold: off again
        {0, 3, "document.queryCommandState('Bold')", "false"},
        {0, 3, "document.execCommand(\"Bold\")", "true"},
        {13, 13, "document.execCommand('insertImage', false, 'https://example.com/a.png')", "false"},
        {0, 0, "document.body.textContent", "one two three"},
        {0, 0, "alert(document.cookie)", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.script);
        editing.setSelection(step.start, step.end);
        EXPECT_EQ(editing.evaluateScript(step.script), step.answer);
    }
    // The result of all steps together. Size 6 on "three" shows that the refused size 9 changed
    // nothing, and there is no img because the web picture was refused. The color asked back as
    // "rgb(0, 255, 0)" is written as #00FF00.
    EXPECT_EQ(editing.evaluateScript("document.getElementById('content').innerHTML"),
              "<p><b>one</b> <font color=\"#00FF00\">two</font> <font face=\"Chalkboard SE\" size=\"6\">three</font></p>");
    // Typing at a collapsed caret takes the toggled style.
    editing.setSelection(13, 13);
    // With nothing selected the command changes no run and only sets the style for the next
    // typing. The caret is placed first because the last step above left it at 0.
    editing.evaluateScript("document.execCommand(\"Italic\")");
    editing.insertText("!");
    EXPECT_NE(editing.model().toXHTML().find("<i>!</i>"), std::string::npos);
}

// Copying keeps the runs, lines and pictures for a paste in the editor and gives the desktop the
// plain text; text copied elsewhere afterwards pastes as text in the typing style.
TEST(RichText, CutCopyAndPasteKeepTheRuns) {
    auto& board = ui::Pasteboard::generalPasteboard();
    std::string desktop;
    // Replaces the desktop clipboard with a local string: the first function reads it, the second
    // writes it. Both capture that string by reference, so the bridge must be taken off again
    // before the test returns.
    board.setTextBridge([&] { return std::optional<std::string>(desktop); }, [&](const std::string& s) { desktop = s; });
    const std::string png = pngDataURL();
    auto view = std::make_shared<richtext::ZELRichTextWebView>(graphics::Rect{0, 0, 300, 200});
    view->loadHTMLString("<p>a <b>bold</b><br>two <font color=\"#ff0000\">red</font><img src=\"" + png + "\"> end</p>");
    auto& editing = view->editing();
    const std::string text = editing.model().text();
    ASSERT_EQ(describe(editing.model()), "()a (b)bold()\ntwo ( #FF0000)red()<img>() end");
    // "old\ntwo red<img>" copied: the desktop gets the text without the picture.
    editing.setSelection(text.find("old"), text.find(" end"));
    EXPECT_TRUE(view->canPerformAction("copy:", nullptr));
    view->copy();
    EXPECT_EQ(desktop, "old\ntwo red");
    editing.setSelection(text.size(), text.size());
    // Goes by action name as a menu would, with the view as target; a true result means that the
    // view handled it.
    EXPECT_TRUE(ui::Responder::sendAction("paste:", view.get(), nullptr));
    EXPECT_EQ(describe(editing.model()),
              "()a (b)bold()\ntwo ( #FF0000)red()<img>() end(b)old()\ntwo ( #FF0000)red()<img>");
    // The paste is one step to undo; a cut is another, and takes its runs along.
    editing.evaluateScript("document.execCommand('undo')");
    EXPECT_EQ(editing.model().text(), text);
    // Selects "a bold", bytes 0 to 6, and leaves the newline, which is why the text after the cut
    // begins with it.
    editing.setSelection(0, text.find("\n"));
    view->cut();
    EXPECT_EQ(desktop, "a bold");
    EXPECT_EQ(describe(editing.model()), "()\ntwo ( #FF0000)red()<img>() end");
    // The cut leaves the caret at 0, so pasting there rebuilds the original text with its runs,
    // bold included, although the desktop holds only "a bold".
    view->paste();
    EXPECT_EQ(editing.model().text(), text);
    EXPECT_EQ(describe(editing.model()), "()a (b)bold()\ntwo ( #FF0000)red()<img>() end");

    // Text copied on the desktop since then: its lines kept, other control characters dropped.
    desktop = "x\r\ny\rz\x01!";
    editing.setSelection(0, 0);
    editing.evaluateScript("document.execCommand(\"Italic\")");
    view->paste();
    // Both "\r\n" and a lone "\r" become one newline and \x01 disappears, all in a single italic
    // run ahead of the old start "()a ". Searching backwards from position 0 can match only at the
    // very beginning, so this is a test for a prefix.
    EXPECT_EQ(describe(editing.model()).rfind("(i)x\ny\nz!()a ", 0), 0u) << describe(editing.model());
    // Nothing selected: nothing to cut or copy.
    EXPECT_FALSE(view->canPerformAction("cut:", nullptr));
    EXPECT_FALSE(view->canPerformAction("copy:", nullptr));
    // The pasteboard is shared and outlives this test, while the bridge functions refer to a local
    // string, so they are removed first. Clearing comes after that and leaves nothing to paste.
    board.setTextBridge({}, {});
    board.clear();
    EXPECT_FALSE(view->canPerformAction("paste:", nullptr));
}

}  // namespace
