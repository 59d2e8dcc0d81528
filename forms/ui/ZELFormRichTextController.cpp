/*
 * Turns a text field's rich value into the editor's markup and back again. The editor pulls its
 * starting markup through getCurrentHTMLText, and an edit comes back through
 * updateTextContentForAnnotation, which stores it and announces it. The two conversions depend on
 * each other: the look that editableMarkup takes off the text has to come back from the body tag
 * that richValue puts around it. That tag is read from the value still stored in the field, so it
 * must be fetched before the new value replaces it.
 */
#include "forms/ui/ZELFormRichTextController.h"

#include <libxml/parser.h>

#include "app/util/Util.h"
#include "components/richtextview/RichTextModel.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormWidgetText.h"
#include "platform/foundation/NotificationCenter.h"

const char* const ZELFormRichTextController::kDefaultBodyTag =
    "<body xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
    "xfa:APIVersion=\"LumoraPro:1.0.0.0\" xfa:spec=\"2.0.2\" "
    "style=\"font-size:12.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
    "font-family:Helvetica;font-stretch:normal\">";

namespace {

// Without a recover option, libxml2 returns null for malformed input, and that is the whole test.
// Failure is an expected answer here, so error output is silenced; NONET keeps the parser off the
// network.
bool wellFormed(const std::string& xml) {
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* document = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
    if (!document) return false;
    xmlFreeDoc(document);
    return true;
}

// bodyTag must be a complete opening tag, since only the closing one is added here.
std::string assemble(const std::string& bodyTag, const std::string& markup) {
    return "<?xml version=\"1.0\"?>" + bodyTag + markup + "</body>";
}

}  // namespace

// The widget must be non-null and have a text field. The parameter is already moved from when
// isMultiLine_ is set, so widget_ is read instead; it is declared first and therefore initialised
// first.
ZELFormRichTextController::ZELFormRichTextController(std::shared_ptr<ZELFormWidgetText> widget)
    : widget_(std::move(widget)), isMultiLine_(widget_->textField()->multiline()) {
    setEditor(this);
}

std::string ZELFormRichTextController::editableMarkup(const std::string& richValue) {
    const auto body = Util::flattenHTML(richValue);
    auto model = richtext::RichTextModel::fromHTML(body.value_or(richValue));
    if (body) {
        // Text in the body's own size and colour is left plain: the written value keeps the body
        // tag, so it keeps them.
        const auto probe = richtext::RichTextModel::fromHTML(Util::getBodyTagHTML(richValue) + "x</body>");
        // The one-letter probe shows which attributes the body tag alone gives to text. If it
        // yields no span, nothing is stripped.
        if (!probe.spans().empty()) {
            const richtext::Attributes base = probe.spans().front().attributes;
            model.changeAttributes(0, model.text().size(), [&](richtext::Attributes& a) {
                // Size is held in two members that must both match and are reset together. Each
                // property is judged separately: against a black body, a red run of the same size
                // loses its size but keeps its colour.
                if (a.size == base.size && a.points == base.points) {
                    a.size = richtext::Attributes{}.size;
                    a.points = 0;
                }
                if (a.color == base.color) a.color.clear();
                if (a.face == base.face) a.face.clear();
            });
        }
    }
    return model.toXHTML();
}

// Tries the candidates from most to least faithful and returns the first that parses: old body tag
// with old paragraph tag, old body tag alone, then the default tag. An empty previous value goes
// straight to the default.
std::string ZELFormRichTextController::richValue(const std::string& previous, const std::string& markup) {
    const std::string tag = previous.empty() ? std::string() : Util::getBodyTagHTML(previous);
    if (!tag.empty()) {
        // Paragraphs keep the value's own paragraph tag.
        const auto body = Util::flattenHTML(previous);
        std::string value = assemble(tag, body ? Util::withParagraphTagOf(markup, *body) : markup);
        if (wellFormed(value)) return value;
        value = assemble(tag, markup);
        if (wellFormed(value)) return value;
    }
    std::string value = assemble(kDefaultBodyTag, markup);
    if (wellFormed(value)) return value;
    // Markup that is not well-formed goes through the editor's own model once more.
    return assemble(kDefaultBodyTag, richtext::RichTextModel::fromHTML(markup).toXHTML());
}

std::string ZELFormRichTextController::getCurrentHTMLText() const {
    return editableMarkup(widget_->textField()->richTextContent());
}

void ZELFormRichTextController::updateTextContentForAnnotation(const std::string& text,
                                                               const std::optional<std::string>& html) {
    // Holds this controller alive to the end of the call, as an observer or the delegate may drop
    // the last other reference to it.
    auto keep = shared_from_this();
    widget_->setContent(text);
    widget_->setRichTextContent(richValue(widget_->textField()->richTextContent(), html.value_or("")));
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELForm::kFieldValueChangedNotification,
                                                                         static_cast<ZELFormWidget*>(widget_.get()));
    if (formDelegate_) formDelegate_->ZELFormRichTextControllerDidFinishEditTextFrom();
}

// Tells the delegate without touching the field, so the stored value stays as it was.
void ZELFormRichTextController::finishEditing() {
    auto keep = shared_from_this();
    if (formDelegate_) formDelegate_->ZELFormRichTextControllerDidFinishEditTextFrom();
}
