#include "platform/ui/ReferenceLibrary.h"

#include <set>

namespace ui {

namespace {

std::set<std::string, std::less<>>& terms() {
    static std::set<std::string, std::less<>> known;
    return known;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

bool ReferenceLibrary::dictionaryHasDefinitionForTerm(std::string_view term) {
    const std::string_view word = trimmed(term);
    return !word.empty() && terms().contains(word);
}

void ReferenceLibrary::addTerm(std::string term) {
    const std::string_view word = trimmed(term);
    if (!word.empty()) terms().emplace(word);
}

void ReferenceLibrary::removeAllTerms() { terms().clear(); }

}  // namespace ui
