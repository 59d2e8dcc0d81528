#pragma once
// The key-stroke and commit sequence of typing into a text field, in one place: the inline
// editor of the form filling screen and the tests drive text fields only through step().

#include <string>

class ZELFormFieldText;
class ZELFormWidget;

struct ZELFormTextEntry {
    // The text before the key stroke, or the final text for the commit.
    std::string value;
    // The text inserted by the key stroke; the key-stroke script may rewrite it.
    std::string change;
    // The replaced range of a key stroke; -1 for the commit.
    int selStart = -1;
    int selEnd = -1;
    bool willCommit = false;

    // A key stroke: runs the key-stroke script and answers whether it is accepted (`change`
    // then holds the text to insert). The commit (willCommit): runs the key-stroke script with
    // willCommit set, then the validate script; when both accept, the field takes the value
    // and "ZELFormFieldValueChanged" is posted with the widget as object. Each step has an
    // event of its own; alerts are capped per step.
    static bool step(ZELFormFieldText& field, ZELFormTextEntry& entry, const ZELFormWidget* widget);
};
