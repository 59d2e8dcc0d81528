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

bool wellFormed(const std::string& xml) {
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* document = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
    if (!document) return false;
    xmlFreeDoc(document);
    return true;
}

std::string assemble(const std::string& bodyTag, const std::string& markup) {
    return "<?xml version=\"1.0\"?>" + bodyTag + markup + "</body>";
}

// The start tag of the value's first paragraph element; empty when it has none.
std::string paragraphTag(const std::string& value) {
    for (std::size_t at = value.find("<p"); at != std::string::npos; at = value.find("<p", at + 2)) {
        const char next = at + 2 < value.size() ? value[at + 2] : '\0';
        if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
        const std::size_t end = value.find('>', at);
        if (end == std::string::npos) return {};
        std::string tag = value.substr(at, end + 1 - at);
        if (tag.size() >= 2 && tag[tag.size() - 2] == '/') tag.erase(tag.size() - 2, 1);  // <p/> opens
        return tag;
    }
    return {};
}

// The editor's lines (apart by <br/>) as paragraphs opened by `tag`, an empty one holding a break.
std::string asParagraphs(const std::string& tag, const std::string& markup) {
    static const std::string kBreak = "<br/>";
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = markup.find(kBreak, from);
        const std::string line = markup.substr(from, at == std::string::npos ? std::string::npos : at - from);
        out += tag + (line.empty() ? kBreak : line) + "</p>";
        if (at == std::string::npos) break;
        from = at + kBreak.size();
    }
    return out;
}

// What the editor hands back on Done for the markup it was given, untouched.
std::string untouchedResult(const std::string& shown) {
    return Util::trimString(
        RichTextEditorViewController::processHTMLContent(richtext::RichTextModel::fromHTML(shown).toXHTML()));
}

}  // namespace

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
        if (!probe.spans().empty()) {
            const richtext::Attributes base = probe.spans().front().attributes;
            model.changeAttributes(0, model.text().size(), [&](richtext::Attributes& a) {
                if (a.size == base.size) a.size = richtext::Attributes{}.size;
                if (a.color == base.color) a.color.clear();
            });
        }
    }
    return model.toXHTML();
}

std::string ZELFormRichTextController::richValue(const std::string& previous, const std::string& markup) {
    const std::string tag = previous.empty() ? std::string() : Util::getBodyTagHTML(previous);
    if (!tag.empty()) {
        // Paragraphs stay paragraphs, with the value's own paragraph tag.
        const auto body = Util::flattenHTML(previous);
        const std::string paragraph = body ? paragraphTag(*body) : std::string();
        std::string value = assemble(tag, paragraph.empty() ? markup : asParagraphs(paragraph, markup));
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
    shown_ = editableMarkup(widget_->textField()->richTextContent());
    return *shown_;
}

void ZELFormRichTextController::updateTextContentForAnnotation(const std::string& text,
                                                               const std::optional<std::string>& html) {
    auto keep = shared_from_this();
    // Nothing edited: the value stays exactly as it was.
    if (html && shown_ && Util::trimString(*html) == untouchedResult(*shown_)) {
        if (formDelegate_) formDelegate_->ZELFormRichTextControllerDidFinishEditTextFrom();
        return;
    }
    widget_->setContent(text);
    widget_->setRichTextContent(richValue(widget_->textField()->richTextContent(), html.value_or("")));
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELForm::kFieldValueChangedNotification,
                                                                         static_cast<ZELFormWidget*>(widget_.get()));
    if (formDelegate_) formDelegate_->ZELFormRichTextControllerDidFinishEditTextFrom();
}

void ZELFormRichTextController::finishEditing() {
    auto keep = shared_from_this();
    if (formDelegate_) formDelegate_->ZELFormRichTextControllerDidFinishEditTextFrom();
}
