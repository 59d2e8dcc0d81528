/*
 * Keeps a process-wide table of terms and shows one of them on a screen of its own. Terms are
 * trimmed on the way in and on look-up, so " cat " and "cat" meet at the same entry. The screen
 * trims its term once at construction and reads the definition when its view is loaded, so terms
 * have to be added before that to appear.
 */
#include "platform/ui/ReferenceLibrary.h"

#include <map>

#include "platform/foundation/Localization.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"

namespace ui {

namespace {

// Built on first use, so it is ready whenever it is first called. The std::less<> comparator lets
// a string_view be looked up without making a std::string.
std::map<std::string, std::string, std::less<>>& terms() {
    static std::map<std::string, std::string, std::less<>> known;
    return known;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    // Text of nothing but white space ends here; going on with npos as the start would make substr
    // throw.
    if (first == std::string_view::npos) return {};
    // For "  cat " the first index is 2 and the last is 4, which gives a length of 3.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

bool ReferenceLibrary::dictionaryHasDefinitionForTerm(std::string_view term) {
    const std::string_view word = trimmed(term);
    return !word.empty() && terms().contains(word);
}

void ReferenceLibrary::addTerm(std::string term, std::string definition) {
    const std::string_view word = trimmed(term);
    // Adding a known term again replaces its definition.
    if (!word.empty()) terms()[std::string(word)] = std::move(definition);
}

std::string ReferenceLibrary::definitionForTerm(std::string_view term) {
    const auto found = terms().find(trimmed(term));
    return found == terms().end() ? std::string() : found->second;
}

void ReferenceLibrary::removeAllTerms() { terms().clear(); }

ReferenceLibraryViewController::ReferenceLibraryViewController(std::string term)
    : term_(std::string(trimmed(term))) {}

std::string ReferenceLibraryViewController::definitionText() const {
    // A term known with an empty definition passes this test and shows as "", not as the message.
    if (!ReferenceLibrary::dictionaryHasDefinitionForTerm(term_))
        return foundation::localizedString("No definition found.");
    return ReferenceLibrary::definitionForTerm(term_);
}

void ReferenceLibraryViewController::loadView() {
    auto root = std::make_shared<View>(graphics::Rect(0, 0, 320, 480));
    root->setBackgroundColor(graphics::Color::white());
    termLabel_ = std::make_shared<Label>(graphics::Rect(20, 20, 280, 40));
    termLabel_->setFont(graphics::Font::boldSystemFont(24));
    termLabel_->setText(term_);
    root->addSubview(termLabel_);
    definitionLabel_ = std::make_shared<Label>(graphics::Rect(20, 70, 280, 380));
    definitionLabel_->setNumberOfLines(0);
    definitionLabel_->setText(definitionText());
    root->addSubview(definitionLabel_);
    auto done = std::make_shared<BarButtonItem>(foundation::localizedString("Done"), BarButtonItemStyle::Done);
    done->setHandler([this](BarButtonItem&) {
        // The search for a presenter starts from the outermost parent, since the container around
        // this screen may be what was presented.
        ViewController* shown = this;
        while (shown->parentViewController()) shown = shown->parentViewController();
        if (shown->presentingViewController()) shown->presentingViewController()->dismissViewControllerAnimated(true);
    });
    navigationItem().setRightBarButtonItem(done);
    setTitle(foundation::localizedString("Definition"));
    setView(root);
}

}  // namespace ui
