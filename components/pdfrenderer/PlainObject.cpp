/*
 * Reads a dictionary object straight from its text, taking only the forms it is certain of and
 * answering nullopt for the rest, so that the caller can ask poppler instead. The Lexer cuts the
 * text into tokens for the Reader, which keeps three in view and follows the grammar by recursion.
 * A page node's values are picked up in that same pass, and PlainPageNodes keeps the readings by
 * object number. The rewriting of stray hashes in names stands apart and scans the text itself.
 */
#include "components/pdfrenderer/PlainObject.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "components/pdfrenderer/Lexical.h"

namespace pdfrenderer {
namespace {

// Levels of arrays and dictionaries allowed below the object's own dictionary. It bounds the
// recursion of value(), so a long run of '[' cannot exhaust the stack.
constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxName = 127;  // poppler cuts longer names short

using lexical::isDelimiter;
using lexical::isRegular;
using lexical::isWhite;
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The view points into the text given to the Lexer, which must outlive the token. Strings,
// brackets, End and Bad carry nothing but their kind.
struct Token {
    enum Kind { End, Bad, Integer, Real, Name, String, DictOpen, DictClose, ArrayOpen, ArrayClose, Keyword } kind = End;
    std::string_view view;  // a name (escapes as written, after the slash) or a keyword, in the text read
    long long value = 0;  // an integer
    double number = 0;  // an integer or a real
    bool escaped = false;  // a name holding #xx escapes (checked when read)

    // A name decoded.
    std::string text() const {
        if (!escaped) return std::string(view);
        std::string out;
        for (std::size_t i = 0; i < view.size(); ++i)
            if (view[i] == '#') {
                // name() has made sure that two hex digits follow, so neither index passes the
                // end: "A#42" gives 'A', then 4 * 16 + 2 = 66, which is 'B'.
                out.push_back(char(hexValue(view[i + 1]) * 16 + hexValue(view[i + 2])));
                i += 2;
            } else {
                out.push_back(view[i]);
            }
        return out;
    }
    // Compares the decoded name.
    bool is(std::string_view name) const { return escaped ? text() == name : view == name; }
};

// Holds no more than a view and a position, so a copy is a cheap way to read ahead without moving
// the original.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token next() {
        skipWhiteAndComments();
        if (at_ >= text_.size()) return {};
        const char c = text_[at_];
        if (c == '/') return name();
        if (c == '(') return literalString();
        if (c == '<') {
            if (at_ + 1 < text_.size() && text_[at_ + 1] == '<') {
                at_ += 2;
                return {Token::DictOpen};
            }
            return hexString();
        }
        if (c == '>') {
            if (at_ + 1 < text_.size() && text_[at_ + 1] == '>') {
                at_ += 2;
                return {Token::DictClose};
            }
            return bad();
        }
        if (c == '[') return ++at_, Token{Token::ArrayOpen};
        if (c == ']') return ++at_, Token{Token::ArrayClose};
        if (isDelimiter(c)) return bad();  // ) { } on their own
        return regular();
    }

private:
    // Jumps to the end, so that later tokens are End and nothing after a doubtful spot is taken
    // for syntax.
    Token bad() {
        at_ = text_.size();
        return {Token::Bad};
    }

    void skipWhiteAndComments() { lexical::skipWhiteAndComments(text_, at_); }

    Token name() {
        ++at_;
        const std::size_t start = at_;
        std::size_t length = 0;  // decoded
        bool escaped = false;
        while (at_ < text_.size() && isRegular(text_[at_])) {
            if (text_[at_] == '#') {
                if (at_ + 2 >= text_.size()) return bad();
                const int hi = hexValue(text_[at_ + 1]), lo = hexValue(text_[at_ + 2]);
                // A hash without two hex digits, or one standing for a zero byte, makes the name
                // doubtful.
                if (hi < 0 || lo < 0 || hi * 16 + lo == 0) return bad();
                escaped = true;
                at_ += 3;
            } else {
                ++at_;
            }
            // An escape counts as one character, so a name of 127 escapes passes though it takes
            // 381 characters in the text.
            if (++length > kMaxName) return bad();
        }
        Token token{Token::Name, text_.substr(start, at_ - start)};
        token.escaped = escaped;
        return token;
    }

    Token literalString() {
        ++at_;
        // The opening parenthesis is counted already: in "(a(b)c)" the depth goes 1, 2, 1, 0, and
        // the string ends at the last one.
        int depth = 1;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '\\') {
                ++at_;  // the escaped character never opens or closes
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return {Token::String};
            }
        }
        return bad();
    }

    Token hexString() {
        ++at_;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '>') return {Token::String};
            if (!isWhite(c) && hexValue(c) < 0) return bad();
        }
        return bad();
    }

    // Numbers and keywords: a run of regular characters, taken only in its plain forms.
    Token regular() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isRegular(text_[at_])) ++at_;
        const std::string_view run = text_.substr(start, at_ - start);
        const char first = run[0];
        if ((first >= 'a' && first <= 'z') || first == 'R')
            for (const char* keyword : {"true", "false", "null", "R", "obj", "endobj", "stream"})
                if (run == keyword) return {Token::Keyword, run};
        std::size_t i = 0;
        bool negative = false;
        if (i < run.size() && (run[i] == '-' || run[i] == '+')) negative = run[i++] == '-';
        std::size_t digits = 0, fraction = 0;
        long long value = 0;
        bool dot = false;
        for (; i < run.size(); ++i) {
            const char c = run[i];
            if (c >= '0' && c <= '9') {
                (dot ? fraction : digits)++;
                // Digits are no longer added once the value reaches INT32_MAX, so it cannot
                // overflow however long the run: the most it can reach is 2147483646 * 10 + 9.
                // 2147483647 itself fails the test below and becomes a real.
                if (!dot && value < INT32_MAX) value = value * 10 + (c - '0');
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                return bad();
            }
        }
        if (digits + fraction == 0) return bad();
        if (!dot && value < INT32_MAX) {
            const long long integer = negative ? -value : value;
            return {Token::Integer, {}, integer, double(integer)};
        }
        double number = 0;
        // from_chars takes neither a leading plus nor a bare trailing dot.
        std::string_view digitsOnly = run.substr(run[0] == '+' || run[0] == '-' ? 1 : 0);
        // Must outlive the from_chars call, as `digitsOnly` may view it: "-5." loses its sign, is
        // read as "5.0" and is negated afterwards.
        std::string padded;
        if (!digitsOnly.empty() && digitsOnly.back() == '.') {
            padded = std::string(digitsOnly) + "0";
            digitsOnly = padded;
        }
        if (std::from_chars(digitsOnly.data(), digitsOnly.data() + digitsOnly.size(), number).ec != std::errc())
            return bad();
        if (negative) number = -number;
        return {Token::Real, {}, 0, number};  // poppler reads big integers as reals too
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Works on the current token with two more in sight, which is what telling "12 0 R" from a plain
// 12 takes. The lexer stands just after the third. A failed dictionary stops midway, so the reader
// cannot be used further after one.
class Reader {
public:
    explicit Reader(std::string_view text) : lexer_(text) {
        for (auto& token : ring_) token = lexer_.next();
    }

    // A mismatch consumes nothing; a match leaves tok(0) on what follows "obj". Both numbers are
    // compared, so an offset leading to another object is refused.
    bool header(int num, int gen) {
        const bool ok = tok(0).kind == Token::Integer && tok(0).value == num &&
                        tok(1).kind == Token::Integer && tok(1).value == gen && isKeyword(tok(2), "obj");
        if (ok) shift(), shift(), shift();
        return ok;
    }

    // Gives the keys of the outer dictionary alone, decoded, in file order and with repeats kept,
    // so that a caller can count them. `node` may be partly filled when this fails.
    std::optional<std::vector<std::string>> dictionaryThenEnd(PlainPageNode* node = nullptr) {
        if (tok(0).kind != Token::DictOpen) return std::nullopt;
        shift();
        std::vector<std::string> keys;
        keys.reserve(8);  // a page object's usual keys, without growing
        if (!dictionaryBody(0, &keys, node)) return std::nullopt;
        if (!isKeyword(tok(0), "endobj")) return std::nullopt;  // a stream, or something else
        return keys;
    }

private:
    static bool isKeyword(const Token& token, const char* word) {
        return token.kind == Token::Keyword && token.view == word;
    }

    // The next three tokens, as a ring: tok(0) is the current one.
    Token& tok(int i) {
        const int at = head_ + i;
        return ring_[at >= 3 ? at - 3 : at];
    }

    // The current token's slot takes the one after tok(2), and the next slot becomes current. A
    // reference taken from tok(0) before shows that new token afterwards.
    void shift() {
        ring_[head_] = lexer_.next();
        head_ = head_ == 2 ? 0 : head_ + 1;
    }

    // After "<<", up to and past ">>"; the page node's values taken on the way when asked.
    bool dictionaryBody(int depth, std::vector<std::string>* keys, PlainPageNode* node = nullptr) {
        for (;;) {
            if (tok(0).kind == Token::DictClose) {
                shift();
                return true;
            }
            if (tok(0).kind != Token::Name) return false;
            if (node) take(tok(0), *node);
            if (keys) keys->push_back(tok(0).text());
            shift();
            if (!value(depth)) return false;
        }
    }

    // A number standing alone (not the first of a reference).
    bool isNumber(int i) {
        const Token& t = tok(i);
        if (t.kind == Token::Real) return true;
        return t.kind == Token::Integer && !(tok(i + 1).kind == Token::Integer && isKeyword(tok(i + 2), "R"));
    }

    // The value after `key`, read ahead without consuming it. The ring holds three tokens, so a
    // box is read from a second reader over the same text.
    void take(const Token& key, PlainPageNode& node) {
        if (key.is("Type")) {
            if (tok(1).kind == Token::Name) node.type = tok(1).text();
        } else if (key.is("Rotate")) {
            // Two integers in a row would start a reference, so the turn stays unset. The key is
            // still listed, which lets the caller see that its value was not plain.
            if (tok(1).kind == Token::Integer && !(tok(2).kind == Token::Integer)) node.rotate = tok(1).value;
        } else if (key.is("Contents") || key.is("Annots")) {
            const Token& t = tok(1);
            bool usable = t.kind == Token::ArrayOpen || isKeyword(t, "null");
            if (t.kind == Token::Integer && tok(2).kind == Token::Integer) {
                // The "R" lies beyond the ring: for "/Contents 7 0 R" the ring holds the key, 7
                // and 0, and the copied lexer gives R next.
                Lexer ahead = lexer_;
                usable = isKeyword(ahead.next(), "R");
            }
            if (!usable) node.oddContents = true;
        } else if (key.is("MediaBox") || key.is("CropBox")) {
            if (tok(1).kind != Token::ArrayOpen) return;
            Lexer ahead = lexer_;
            std::array<Token, 5> t{tok(2)};
            if (t[0].kind == Token::End) return;
            // tok(2) is the first element; the lexer stands after it.
            t[1] = ahead.next();
            for (std::size_t i = 2; i < t.size(); ++i) t[i] = ahead.next();
            std::array<double, 4> box{};
            for (int i = 0; i < 4; ++i) {
                if (t[i].kind != Token::Integer && t[i].kind != Token::Real) return;
                box[i] = t[i].number;
            }
            // Four numbers, then the end of the array (so none of them is a reference's start).
            if (t[4].kind != Token::ArrayClose) return;
            (key.is("MediaBox") ? node.mediaBox : node.cropBox) = box;
        }
    }

    bool value(int depth) {
        const Token& token = tok(0);
        switch (token.kind) {
            case Token::Integer:
                if (tok(1).kind == Token::Integer && isKeyword(tok(2), "R")) shift(), shift();
                shift();
                return true;
            case Token::Real:
            case Token::Name:
            case Token::String:
                shift();
                return true;
            case Token::Keyword:
                if (token.view != "true" && token.view != "false" && token.view != "null") return false;
                shift();
                return true;
            case Token::DictOpen:
                if (depth >= kMaxNesting) return false;
                shift();
                // Nothing is gathered from a nested dictionary: a /Type inside /Resources must not
                // pass for the page's own.
                return dictionaryBody(depth + 1, nullptr);
            case Token::ArrayOpen:
                if (depth >= kMaxNesting) return false;
                shift();
                // Text cut off inside an array cannot keep this loop going: End is not a value, so
                // value() returns false.
                while (tok(0).kind != Token::ArrayClose)
                    if (!value(depth + 1)) return false;
                shift();
                return true;
            default:
                return false;
        }
    }

    Lexer lexer_;
    Token ring_[3];
    int head_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> readPlainDictionary(std::string_view text, int num, int gen) {
    Reader reader(text);
    if (!reader.header(num, gen)) return std::nullopt;
    return reader.dictionaryThenEnd();
}

std::optional<PlainPageNode> readPlainPageNode(std::string_view text, int num, int gen) {
    Reader reader(text);
    if (!reader.header(num, gen)) return std::nullopt;
    PlainPageNode node;
    auto keys = reader.dictionaryThenEnd(&node);
    if (!keys) return std::nullopt;
    node.keys = std::move(*keys);
    return node;
}

// Writes '#' as "#23" in names where two hex digits do not follow: "/C#sharp" becomes
// "/C#23sharp", while "/A#42" stays. Strings and comments are passed over, since a hash there is
// plain content. Nullopt means that nothing needed rewriting or that the object is a stream;
// otherwise the result runs up to "endobj", without it.
std::optional<std::string> withStrayNameHashesEscaped(std::string_view text) {
    std::string out;
    std::size_t copied = 0, at = 0;
    const auto skipTo = [&](char end) {
        while (at < text.size() && text[at] != end) ++at;
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '%') {
            while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        } else if (c == '(') {
            // Starts at 0 because the first pass meets the opening parenthesis itself; the break
            // leaves `at` on the closing one.
            for (int depth = 0; at < text.size(); ++at) {
                if (text[at] == '\\') ++at;
                else if (text[at] == '(') ++depth;
                else if (text[at] == ')' && --depth == 0) break;
            }
            ++at;
        } else if (c == '<') {
            if (at + 1 < text.size() && text[at + 1] == '<') at += 2;
            else skipTo('>');
        } else if (c == '/') {
            for (++at; at < text.size() && isRegular(text[at]); ++at) {
                if (text[at] != '#') continue;
                if (at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0) {
                    at += 2;
                    continue;
                }
                out.append(text.substr(copied, at - copied)).append("#23");
                copied = at + 1;
            }
        } else if (isRegular(c)) {
            const std::size_t start = at;
            while (at < text.size() && isRegular(text[at])) ++at;
            const std::string_view word = text.substr(start, at - start);
            if (word == "stream") return std::nullopt;
            if (word == "endobj") {
                at = start;
                break;
            }
        } else {
            ++at;
        }
    }
    // A hash in a name comes after its slash, so a change leaves `copied` above 0.
    if (copied == 0) return std::nullopt;
    return out.append(text.substr(copied, std::min(at, text.size()) - copied));
}

// One reading is kept per object number and made anew when the offset or generation differs. A
// failed reading is kept as well, so an object that is not plain is not parsed again for the same
// place. `at` serves only for that comparison: `window` has to start at the object already. The
// reference is to the kept entry, which a later read of the same number may overwrite.
const std::optional<PlainPageNode>& PlainPageNodes::read(std::string_view window, long long at, int num, int gen) {
    auto [it, added] = nodes_.try_emplace(num);
    Entry& entry = it->second;
    if (added || entry.at != at || entry.gen != gen) entry = {at, gen, readPlainPageNode(window, num, gen)};
    return entry.node;
}

}  // namespace pdfrenderer
