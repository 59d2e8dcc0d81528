#pragma once
// A rich text being edited: the model, a selection, the attributes typing takes, and the fixed
// editing scripts an editing page answers (execCommand, queryCommandState, queryCommandValue,
// queryCommandEnabled, the content's innerHTML and the body's textContent). There is no script
// engine: any other text answers "". Not thread-safe; one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>

#include "components/richtextview/RichTextModel.h"

namespace richtext {

class RichTextEditing {
public:
    explicit RichTextEditing(RichTextModel model = {});

    RichTextModel& model() { return model_; }
    const RichTextModel& model() const { return model_; }
    std::size_t selectionStart() const { return start_; }
    std::size_t selectionEnd() const { return end_; }
    // Clamped to the text; start and end swapped when reversed.
    void setSelection(std::size_t start, std::size_t end);
    const Attributes& typingAttributes() const { return typing_; }
    bool isFocused() const { return focused_; }
    // Whether the text, its runs or its breaks differ from those it started with.
    bool isEdited() const { return !model_.sameContent(original_); }

    // Replaces the selection; the caret follows the text.
    void insertText(std::string_view text);
    // Removes the selection, or the character before the caret.
    void deleteBackward();
    // The selected runs and pictures; empty at a collapsed caret.
    RichTextModel selectedText() const { return model_.slice(start_, end_); }
    // Replaces the selection with `pasted` as one step; the caret follows it.
    void insertModel(const RichTextModel& pasted);

    std::string evaluateScript(std::string_view script);

private:
    // Toggles one of bold, italic, underline over the selection (or for typing).
    void toggle(bool Attributes::*flag);
    template <class Change>
    void change(Change c);
    void selectionChanged();

    RichTextModel model_;
    RichTextModel original_;
    std::size_t start_ = 0, end_ = 0;
    Attributes typing_;
    bool focused_ = false;
};

}  // namespace richtext
