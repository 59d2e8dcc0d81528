#pragma once
// The dictionary look-up: it knows only the terms (and their definitions) it is given.
// Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/ViewController.h"

namespace ui {

class Label;

class ReferenceLibrary {
public:
    // True when the term, without surrounding white space, is one of the known terms.
    static bool dictionaryHasDefinitionForTerm(std::string_view term);
    static void addTerm(std::string term, std::string definition = {});
    // The definition given with a known term; "" otherwise.
    static std::string definitionForTerm(std::string_view term);
    static void removeAllTerms();
};

// The dictionary screen of one term: the term, and its definition or "No definition found".
// Done closes it when it was presented.
class ReferenceLibraryViewController : public ViewController {
public:
    explicit ReferenceLibraryViewController(std::string term);
    const std::string& term() const { return term_; }
    // The text shown under the term.
    std::string definitionText() const;
    void loadView() override;

private:
    std::string term_;
    std::shared_ptr<Label> termLabel_, definitionLabel_;
};

}  // namespace ui
