#pragma once
// The dictionary's definition look-up. There is no system dictionary here: the library knows
// the terms it is given and nothing else. Main thread only.

#include <string>
#include <string_view>

namespace ui {

class ReferenceLibrary {
public:
    // True when the term, without surrounding white space, is one of the known terms.
    static bool dictionaryHasDefinitionForTerm(std::string_view term);
    static void addTerm(std::string term);
    static void removeAllTerms();
};

}  // namespace ui
