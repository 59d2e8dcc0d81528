#include "components/pdfrenderer/PlainObject.h"

#include <cstdint>

namespace pdfrenderer {
namespace {

constexpr int kMaxNesting = 32;
constexpr std::size_t kMaxName = 127;  // poppler cuts longer names short

bool isWhite(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Token {
    enum Kind { End, Bad, Integer, Real, Name, String, DictOpen, DictClose, ArrayOpen, ArrayClose, Keyword } kind = End;
    std::string text;  // a name decoded, a keyword
    long long value = 0;  // an integer
};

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
    Token bad() {
        at_ = text_.size();
        return {Token::Bad};
    }

    void skipWhiteAndComments() {
        while (at_ < text_.size()) {
            if (isWhite(text_[at_])) {
                ++at_;
            } else if (text_[at_] == '%') {
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
            } else {
                break;
            }
        }
    }

    Token name() {
        ++at_;
        Token token{Token::Name};
        while (at_ < text_.size() && !isWhite(text_[at_]) && !isDelimiter(text_[at_])) {
            char c = text_[at_++];
            if (c == '#') {
                if (at_ + 1 >= text_.size()) return bad();
                const int hi = hexValue(text_[at_]), lo = hexValue(text_[at_ + 1]);
                if (hi < 0 || lo < 0) return bad();
                c = char(hi * 16 + lo);
                at_ += 2;
                if (c == 0) return bad();
            }
            token.text.push_back(c);
            if (token.text.size() > kMaxName) return bad();
        }
        return token;
    }

    Token literalString() {
        ++at_;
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
        while (at_ < text_.size() && !isWhite(text_[at_]) && !isDelimiter(text_[at_])) ++at_;
        const std::string_view run = text_.substr(start, at_ - start);
        for (const char* keyword : {"true", "false", "null", "R", "obj", "endobj", "stream"})
            if (run == keyword) return {Token::Keyword, std::string(run)};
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
                if (!dot && value < INT32_MAX) value = value * 10 + (c - '0');
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                return bad();
            }
        }
        if (digits + fraction == 0) return bad();
        if (dot) return {Token::Real};
        if (value >= INT32_MAX) return {Token::Real};  // poppler reads big integers as reals
        return {Token::Integer, {}, negative ? -value : value};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : lexer_(text) { shift(), shift(), shift(); }

    bool header(int num, int gen) {
        const bool ok = tokens_[0].kind == Token::Integer && tokens_[0].value == num &&
                        tokens_[1].kind == Token::Integer && tokens_[1].value == gen && isKeyword(tokens_[2], "obj");
        if (ok) shift(), shift(), shift();
        return ok;
    }

    std::optional<std::vector<std::string>> dictionaryThenEnd() {
        if (tokens_[0].kind != Token::DictOpen) return std::nullopt;
        shift();
        std::vector<std::string> keys;
        if (!dictionaryBody(0, &keys)) return std::nullopt;
        if (!isKeyword(tokens_[0], "endobj")) return std::nullopt;  // a stream, or something else
        return keys;
    }

private:
    static bool isKeyword(const Token& token, const char* word) {
        return token.kind == Token::Keyword && token.text == word;
    }

    void shift() {
        tokens_[0] = std::move(tokens_[1]);
        tokens_[1] = std::move(tokens_[2]);
        tokens_[2] = lexer_.next();
    }

    // After "<<", up to and past ">>".
    bool dictionaryBody(int depth, std::vector<std::string>* keys) {
        for (;;) {
            if (tokens_[0].kind == Token::DictClose) {
                shift();
                return true;
            }
            if (tokens_[0].kind != Token::Name) return false;
            if (keys) keys->push_back(std::move(tokens_[0].text));
            shift();
            if (!value(depth)) return false;
        }
    }

    bool value(int depth) {
        const Token& token = tokens_[0];
        switch (token.kind) {
            case Token::Integer:
                if (tokens_[1].kind == Token::Integer && isKeyword(tokens_[2], "R")) shift(), shift();
                shift();
                return true;
            case Token::Real:
            case Token::Name:
            case Token::String:
                shift();
                return true;
            case Token::Keyword:
                if (token.text != "true" && token.text != "false" && token.text != "null") return false;
                shift();
                return true;
            case Token::DictOpen:
                if (depth >= kMaxNesting) return false;
                shift();
                return dictionaryBody(depth + 1, nullptr);
            case Token::ArrayOpen:
                if (depth >= kMaxNesting) return false;
                shift();
                while (tokens_[0].kind != Token::ArrayClose)
                    if (!value(depth + 1)) return false;
                shift();
                return true;
            default:
                return false;
        }
    }

    Lexer lexer_;
    Token tokens_[3];
};

}  // namespace

std::optional<std::vector<std::string>> readPlainDictionary(std::string_view text, int num, int gen) {
    Reader reader(text);
    if (!reader.header(num, gen)) return std::nullopt;
    return reader.dictionaryThenEnd();
}

}  // namespace pdfrenderer
