#pragma once
// An object that answers events and actions: views, view controllers, windows and the
// application form a chain through nextResponder(). Actions are named by selector strings
// ("copy:", "pulldownTabbar:"); a responder answers an action it has registered, and an
// action sent without a target goes up the chain from the first responder.
// Main thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ui {

// Keys that move through content or dismiss it rather than type: Page Up, Page Down, Home,
// End, the arrows and Escape.
// Back and Forward: the mouse's side buttons.
// Undo, Redo, Find and Print are the desktop's command keys (Ctrl+Z, Ctrl+Shift+Z, Ctrl+F, Ctrl+P).
// Return and Space are typed; only a popover's list is offered them as keys first, to pick a row.
enum class Key { PageUp, PageDown, Home, End, Left, Right, Up, Down, Escape, Back, Forward, Tab, BackTab, Undo, Redo, Find, Print, Return, Space };

class Responder {
public:
    using Action = std::function<void(Responder* sender)>;

    Responder() = default;
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual Responder* nextResponder() const { return nullptr; }

    // At most one responder is first at a time; it receives key input and untargeted actions.
    static Responder* firstResponder() { return first_; }
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool resignFirstResponder();
    bool isFirstResponder() const { return first_ == this; }

    // This responder has registered the action.
    bool respondsToAction(std::string_view action) const;
    // By default, whether this responder answers the action; subclasses refuse actions that do
    // not apply now (copy without a selection), and the action then goes further up.
    virtual bool canPerformAction(std::string_view action, Responder* sender) const;
    // This responder or the first one up the chain that can perform the action; nullptr for none.
    Responder* targetForAction(std::string_view action, Responder* sender);
    // Runs this responder's own handler of the action; false when it has none.
    bool performAction(std::string_view action, Responder* sender);

    // Sends the action to `target`, or (nullptr) up the chain from the first responder; false
    // when nobody answered.
    static bool sendAction(std::string_view action, Responder* target, Responder* sender);

    // A key of the kinds above; answers whether this responder took it (by default none does,
    // and the key goes on up the chain).
    virtual bool keyPressed(Key /*key*/) { return false; }

    // Registers (or, with an empty handler, removes) the handler of an action.
    void setAction(std::string action, Action handler);

protected:
    // Called by subclasses that become or stop being first in a way of their own.
    static void setFirstResponder(Responder* responder) { first_ = responder; }

private:
    static inline Responder* first_ = nullptr;
    std::map<std::string, Action, std::less<>> actions_;
};

// Text and deletion typed at the keyboard, delivered to the first responder when it takes them.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // An arrow, Home or End moves the caret (with `extend`, the selection's moving end); answers
    // whether the input used the key. By default none does.
    virtual bool moveCaret(Key /*key*/, bool /*extend*/) { return false; }
    // Undo (or, with `redo`, Redo) of the input's own typing, where it keeps a history; answers
    // whether anything changed. While a text input holds the keys, Undo and Redo go no further
    // than it, taken or not.
    virtual bool undoTyping(bool /*redo*/) { return false; }
};

}  // namespace ui
