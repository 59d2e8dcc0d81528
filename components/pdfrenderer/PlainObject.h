#pragma once
// Reading one object straight from a PDF file's bytes, by the token rules poppler's parser uses,
// for checks that must give the same answer poppler would without asking it to fetch.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdfrenderer {

// `text` starts at an object's offset: "num gen obj << ... >> endobj". The top-level keys of
// its dictionary (names decoded), or nullopt when the text is anything else, names another
// object or generation, ends before "endobj", or holds a token that poppler might read
// differently (a malformed name or number, an operator as a value, a dictionary followed by
// "stream", nesting deeper than 32).
std::optional<std::vector<std::string>> readPlainDictionary(std::string_view text, int num, int gen);

}  // namespace pdfrenderer
