#pragma once
// Small readers of the services' JSON answers and of names, shared by the four services.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace cloudjson {

// A string member; "" when missing or of another kind.
inline std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An integer member, also when written as a string of digits (as Drive writes 64-bit numbers);
// 0 otherwise.
inline int64_t integer(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        if (!s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos) return std::stoll(s);
    }
    return 0;
}

// The object member, or null when missing or not an object.
inline const nlohmann::json* object(const nlohmann::json& value, const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace cloudjson

// The extension of a name as it is spelled ("" for none and for a leading dot only).
inline std::string cloudExtensionAsSpelled(const std::string& name) {
    auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

inline std::string cloudLastPathComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
