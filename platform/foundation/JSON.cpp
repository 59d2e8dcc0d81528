/*
 * Converts between value objects and compact JSON text. Writing walks the objects recursively with
 * toJson into an nlohmann tree that keeps key order, then dumps it. Reading feeds the parser's
 * events to ValueBuilder, which assembles the objects on its own stack. Lists of strings have a
 * quicker path for plain text, and fall back to the library or the general reader for the rest.
 * Exceptions from the library are caught in the public functions and become nullopt or nullptr.
 */
#include "platform/foundation/JSON.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/Values.h"

namespace foundation {

namespace {

using Json = nlohmann::ordered_json;

// Floats are written as their shortest decimal form, so 0.1f reads back as 0.1.
double floatAsDecimalDouble(float f) {
    // Widening 0.1f directly would give 0.10000000149011612. Its shortest float text is "0.1", and
    // reading that as a double gives the value the dump then writes as 0.1.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    double d = f;
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

// At most this many values are written: a graph that shares containers can stand for
// exponentially many in a few bytes.
constexpr std::size_t kJSONMaxValues = std::size_t(1) << 20;

// `budget` is one counter shared by the whole walk, so a container reached by several routes is
// paid for each time. One item that cannot be written fails the entire value, and `out` may then
// be half filled.
bool toJson(const ObjectPtr& value, int depth, std::size_t& budget, Json& out) {
    if (!value || depth > kJSONMaxDepth || budget == 0) return false;
    --budget;
    ObjectPtr current = value;
    // An object of no known kind may stand in for another, so its forwarding target is tried next.
    // The limit of 64 ends a chain that loops back on itself; these steps cost no depth or budget.
    for (int hops = 0; current && hops < 64; ++hops) {
        const Object& object = *current;
        if (auto* dictionary = dynamic_cast<const Dictionary*>(&object)) {
            out = Json::object();
            for (const auto& [key, item] : *dictionary) {
                Json child;
                if (!toJson(item, depth + 1, budget, child)) return false;
                out[key] = std::move(child);
            }
            return true;
        }
        if (auto* array = dynamic_cast<const Array*>(&object)) {
            out = Json::array();
            for (const auto& item : *array) {
                Json child;
                if (!toJson(item, depth + 1, budget, child)) return false;
                out.push_back(std::move(child));
            }
            return true;
        }
        if (const std::string* text = object.text()) {
            out = *text;
            return true;
        }
        if (auto* number = dynamic_cast<const Number*>(&object)) {
            switch (number->kind()) {
                case Number::Kind::Bool: out = number->boolValue(); return true;
                case Number::Kind::Int:
                case Number::Kind::LongLong: out = number->longLongValue(); return true;
                case Number::Kind::UnsignedLongLong: out = number->unsignedLongLongValue(); return true;
                case Number::Kind::Float:
                case Number::Kind::Double: {
                    double d = number->kind() == Number::Kind::Float ? floatAsDecimalDouble(number->floatValue())
                                                                     : number->doubleValue();
                    // The library would dump NaN and infinity as null, silently changing the
                    // value, so they are refused here.
                    if (!std::isfinite(d)) return false;
                    out = d;
                    return true;
                }
            }
            return false;
        }
        if (dynamic_cast<const Null*>(&object)) {
            out = nullptr;
            return true;
        }
        current = object.forwardingTarget();
    }
    return false;
}

// Builds values straight from the parser's events, with an explicit stack so that the
// nesting of the input never becomes recursion here.
class ValueBuilder {
public:
    // Null until the top-level value is complete: a top-level container gets here when it is
    // closed, not when it is opened.
    ObjectPtr result() const { return root_; }

    bool null() { return add(Null::null()); }
    bool boolean(bool v) { return add(Number::numberWithBool(v)); }
    // 2147483647 becomes an Int and 2147483648 a LongLong.
    bool number_integer(int64_t v) {
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return add(Number::numberWithInt(static_cast<int32_t>(v)));
        return add(Number::numberWithLongLong(v));
    }
    // The parser reports integers without a minus sign here, so small ones are passed on to get
    // the same narrowing: 5 ends up as an Int. Only values above 9223372036854775807 stay
    // unsigned.
    bool number_unsigned(uint64_t v) {
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return number_integer(static_cast<int64_t>(v));
        return add(Number::numberWithUnsignedLongLong(v));
    }
    bool number_float(double v, const std::string&) { return add(Number::numberWithDouble(v)); }
    bool string(std::string& v) { return add(String::make(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Dictionary::make()); }
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Array::make()); }
    bool end_array() { return close(); }
    // Returning false makes sax_parse answer false instead of throwing.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    struct Frame {
        ObjectPtr container;
        std::string key;  // the key this container is stored under in its parent dictionary
    };

    // Hands a finished value to the innermost open container, or makes it the root when none is
    // open. In a dictionary it goes under `key_`, the key read last.
    bool add(ObjectPtr value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Object* parent = stack_.back().container.get();
        if (auto* dictionary = dynamic_cast<Dictionary*>(parent)) {
            dictionary->setObject(std::move(value), key_);
        } else {
            // open is called with nothing but a Dictionary or an Array, so what is not the first
            // is the second.
            static_cast<Array*>(parent)->addObject(std::move(value));
        }
        return true;
    }
    // Saves the pending key with the container, as keys read inside it overwrite `key_`. In
    // {"a":{"b":1}} the inner frame holds "a" while `key_` becomes "b".
    bool open(ObjectPtr container) {
        if (static_cast<int>(stack_.size()) >= kJSONMaxDepth) return false;
        stack_.push_back({std::move(container), std::move(key_)});
        return true;
    }
    // The frame is popped and its key restored before add runs, so that add sees the parent on top
    // of the stack and stores the container under its own key, "a" in the example above.
    bool close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        key_ = std::move(frame.key);
        return add(std::move(frame.container));
    }

    std::vector<Frame> stack_;
    std::string key_;
    ObjectPtr root_;
};

// Printable ASCII other than the quote and the backslash: written and read as it stands.
bool isPlainText(std::string_view text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    return true;
}

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The strings of an array whose strings are all plain, or nullopt.
std::optional<std::vector<std::string>> plainStrings(std::string_view text) {
    // nullopt means only that this quick reader does not apply; the caller then tries the full
    // parser, which decides whether the text is valid.
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && isJSONSpace(text[at])) ++at;
    };
    const auto take = [&](char c) {
        skipSpace();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    };
    std::vector<std::string> strings;
    if (!take('[')) return std::nullopt;
    if (!take(']')) {
        do {
            if (!take('"')) return std::nullopt;
            // The next quote may be an escaped one, but then the slice before it holds a backslash
            // and isPlainText refuses it.
            const std::size_t end = text.find('"', at);
            if (end == std::string_view::npos || !isPlainText(text.substr(at, end - at))) return std::nullopt;
            strings.emplace_back(text.substr(at, end - at));
            // After a comma the loop demands another string, so a trailing comma as in ["a",] is
            // not accepted.
            at = end + 1;
        } while (take(','));
        if (!take(']')) return std::nullopt;
    }
    skipSpace();
    if (at != text.size()) return std::nullopt;
    return strings;
}

bool isContainer(const ObjectPtr& value) {
    return dynamic_cast<const Dictionary*>(value.get()) || dynamic_cast<const Array*>(value.get());
}

}  // namespace

std::optional<std::string> jsonStringFromObject(const ObjectPtr& value, bool allowFragments) {
    try {
        Json json;
        std::size_t budget = kJSONMaxValues;
        if (!toJson(value, 0, budget, json)) return std::nullopt;
        // Checked on the converted result, because an object may forward to a container.
        if (!allowFragments && !json.is_object() && !json.is_array()) return std::nullopt;
        return json.dump();
    } catch (const std::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

std::optional<std::string> jsonStringFromStrings(const std::vector<std::string>& strings) {
    std::size_t length = 2;
    bool plain = true;
    for (const auto& text : strings) {
        // Room for two quotes and a comma with each string, besides the two brackets. ["a","b"]
        // reserves 10 for 9 characters, as the last string has no comma.
        length += text.size() + 3;
        plain = plain && isPlainText(text);
    }
    if (!plain) {
        try {
            return Json(strings).dump();
        } catch (const std::exception&) {
            return std::nullopt;  // text that is not UTF-8
        }
    }
    std::string out;
    out.reserve(length);
    out.push_back('[');
    for (const auto& text : strings) {
        // Even an empty string adds its quotes, so a size of 1, the bracket alone, marks the first
        // item.
        if (out.size() > 1) out.push_back(',');
        out.push_back('"');
        out.append(text);
        out.push_back('"');
    }
    out.push_back(']');
    return out;
}

std::optional<std::vector<std::string>> jsonStringsFromString(std::string_view text) {
    if (auto plain = plainStrings(text)) return plain;
    // Reached for escapes, text beyond ASCII, other kinds of value and invalid JSON alike.
    const auto list = cast<Array>(jsonObjectFromString(text));
    if (!list) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(list->count());
    for (const auto& item : *list) {
        const auto* string = textOf(item);
        if (!string) return std::nullopt;
        strings.push_back(*string);
    }
    return strings;
}

ObjectPtr jsonObjectFromString(std::string_view text, bool allowFragments) {
    try {
        ValueBuilder builder;
        // The parser insists on reaching the end of the text, so anything but white space after
        // the value is an error too. Objects built before an error are dropped with the builder.
        if (!Json::sax_parse(text, &builder)) return nullptr;
        ObjectPtr root = builder.result();
        if (!allowFragments && !isContainer(root)) return nullptr;
        return root;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace foundation
