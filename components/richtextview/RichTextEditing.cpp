#include "components/richtextview/RichTextEditing.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace richtext {

namespace {

// The value of `script` when it is `prefix` + value + `suffix`.
bool argumentOf(std::string_view script, std::string_view prefix, std::string_view suffix, std::string& value) {
    if (script.size() < prefix.size() + suffix.size() || script.substr(0, prefix.size()) != prefix ||
        script.substr(script.size() - suffix.size()) != suffix)
        return false;
    value = std::string(script.substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
    return true;
}

bool isHexColor(std::string_view text) {
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

RichTextEditing::RichTextEditing(RichTextModel model) : model_(std::move(model)), original_(model_) {
    start_ = end_ = model_.text().size();
    selectionChanged();
}

void RichTextEditing::setSelection(std::size_t start, std::size_t end) {
    const std::size_t size = model_.text().size();
    start_ = std::min(start, size);
    end_ = std::min(end, size);
    if (start_ > end_) std::swap(start_, end_);
    selectionChanged();
}

void RichTextEditing::selectionChanged() { typing_ = model_.attributesAt(start_ == end_ ? start_ : model_.nextOffset(start_)); }

void RichTextEditing::insertText(std::string_view text) {
    model_.replace(start_, end_, text, typing_);
    start_ = end_ = start_ + text.size();
}

void RichTextEditing::insertModel(const RichTextModel& pasted) {
    if (pasted.text().empty() && start_ == end_) return;
    model_.replace(start_, end_, pasted);
    start_ = end_ = start_ + pasted.text().size();
    selectionChanged();
}

void RichTextEditing::deleteBackward() {
    const std::size_t from = start_ == end_ ? model_.previousOffset(start_) : start_;
    if (from == end_) return;
    const Attributes keep = typing_;
    model_.replace(from, end_, {}, keep);
    start_ = end_ = from;
    typing_ = keep;
}

template <class Change>
void RichTextEditing::change(Change c) {
    if (start_ == end_) {
        c(typing_);
        return;
    }
    model_.changeAttributes(start_, end_, c);
    c(typing_);
}

void RichTextEditing::toggle(bool Attributes::*flag) {
    bool all = start_ != end_;
    std::size_t at = 0;
    for (const Span& span : model_.spans()) {
        if (at + span.length > start_ && at < end_ && !(span.attributes.*flag)) all = false;
        at += span.length;
    }
    const bool value = start_ == end_ ? !(typing_.*flag) : !all;
    change([&](Attributes& a) { a.*flag = value; });
}

std::string RichTextEditing::evaluateScript(std::string_view script) {
    std::string value;
    if (script == "document.getElementById('content').focus()" || script == "document.getElementById('content').focus();") {
        focused_ = true;
        return "";
    }
    if (script == "document.execCommand(\"Bold\")") return toggle(&Attributes::bold), "true";
    if (script == "document.execCommand(\"Italic\")") return toggle(&Attributes::italic), "true";
    if (script == "document.execCommand(\"Underline\")") return toggle(&Attributes::underline), "true";
    if (script == "document.execCommand('undo')" || script == "document.execCommand('redo')") {
        const bool undo = script.find("undo") != std::string_view::npos;
        if (undo ? !model_.canUndo() : !model_.canRedo()) return "false";
        undo ? model_.undo() : model_.redo();
        setSelection(start_, end_);
        return "true";
    }
    if (argumentOf(script, "document.execCommand('fontSize', false, '", "')", value)) {
        const int size = std::atoi(value.c_str());
        if (size < 1 || size > 7) return "false";
        change([&](Attributes& a) {
            a.size = size;
            a.points = 0;
        });
        return "true";
    }
    if (argumentOf(script, "document.execCommand('fontName', false, '", "')", value)) {
        change([&](Attributes& a) { a.face = value; });
        return "true";
    }
    if (argumentOf(script, "document.execCommand('foreColor', false, '", "')", value)) {
        if (!isHexColor(value)) return "false";
        for (char& c : value) c = char(std::toupper(static_cast<unsigned char>(c)));
        change([&](Attributes& a) { a.color = value == "#000000" ? std::string() : value; });
        return "true";
    }
    if (argumentOf(script, "document.execCommand('insertImage', false, '", "')", value)) {
        if (value.rfind("data:image/", 0) != 0) return "false";
        model_.replace(start_, end_, {}, typing_);
        model_.insertImage(start_, value, typing_);
        start_ = end_ = model_.nextOffset(start_);
        return "true";
    }
    if (argumentOf(script, "document.queryCommandState('", "')", value)) {
        if (value == "Bold") return boolText(typing_.bold);
        if (value == "Italic") return boolText(typing_.italic);
        if (value == "Underline") return boolText(typing_.underline);
        return "false";
    }
    if (argumentOf(script, "document.queryCommandValue('", "')", value)) {
        if (value == "backColor") return "rgba(0, 0, 0, 0)";
        if (value == "fontSize") return std::to_string(typing_.size);
        if (value == "fontName") return typing_.face.empty() ? "Helvetica" : typing_.face;
        if (value == "foreColor") {
            const std::string hex = typing_.color.empty() ? "#000000" : typing_.color;
            const long rgb = std::strtol(hex.c_str() + 1, nullptr, 16);
            return "rgb(" + std::to_string((rgb >> 16) & 255) + ", " + std::to_string((rgb >> 8) & 255) + ", " +
                   std::to_string(rgb & 255) + ")";
        }
        return "";
    }
    if (script == "document.queryCommandEnabled('undo')") return boolText(model_.canUndo());
    if (script == "document.queryCommandEnabled('redo')") return boolText(model_.canRedo());
    if (script == "document.getElementById('content').innerHTML") return model_.toXHTML();
    if (script == "document.body.textContent") return model_.plainText();
    return "";
}

}  // namespace richtext
