#pragma once
// Reading one object straight from a PDF file's bytes, by the token rules poppler's parser uses,
// for checks that must give the same answer poppler would without asking it to fetch.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdfrenderer {

// `text` starts at an object's offset: "num gen obj << ... >> endobj". The top-level keys of
// its dictionary (names decoded), or nullopt when the text is anything else, names another
// object or generation, ends before "endobj", or holds a token that poppler might read
// differently (a malformed name or number, an operator as a value, a dictionary followed by
// "stream", nesting deeper than 32).
std::optional<std::vector<std::string>> readPlainDictionary(std::string_view text, int num, int gen);

// The same for a node of the page tree, with the values the page walk needs where they stand in
// the dictionary itself: /Type as a name, /MediaBox and /CropBox as arrays of four numbers,
// /Rotate as an integer. A value of another form (a reference, a real turn, an array of another
// length) leaves its field empty while its key is listed. `oddContents`: /Contents or /Annots
// is neither a reference, an array nor null (poppler refuses such a page).
struct PlainPageNode {
    std::vector<std::string> keys;
    std::optional<std::string> type;
    std::optional<std::array<double, 4>> mediaBox, cropBox;
    std::optional<long long> rotate;
    bool oddContents = false;
};
std::optional<PlainPageNode> readPlainPageNode(std::string_view text, int num, int gen);

// `text` holds one object (from its header or its value on): the same text, up to its
// "endobj", with each '#' in a name that starts no two-digit escape written as the escape #23,
// so that poppler's parser reads the name as other readers do (after "#" and one hex digit it
// takes the next character into the escape). Nullopt when the object holds no such name, or is
// a stream.
std::optional<std::string> withStrayNameHashesEscaped(std::string_view text);

// readPlainPageNode over one file's bytes, each object read once for the walks of one document
// (the structure guard's, then the page list's). An object asked again at another offset or
// generation (the table rebuilt since) is read again.
class PlainPageNodes {
public:
    // `window` starts at the object's offset `at` in the file's bytes.
    const std::optional<PlainPageNode>& read(std::string_view window, long long at, int num, int gen);
    void clear() { nodes_.clear(); }

private:
    struct Entry {
        long long at = -1;
        int gen = 0;
        std::optional<PlainPageNode> node;
    };
    std::unordered_map<int, Entry> nodes_;
};

}  // namespace pdfrenderer
