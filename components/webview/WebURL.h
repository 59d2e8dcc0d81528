#pragma once
// Web addresses as text: the scheme, reference resolution against a base (percent escapes kept
// as written), and the last path component. Any thread.
#include <string>
#include <string_view>

namespace webview {

// The scheme in lower case, or empty when the text does not start with one.
std::string schemeOf(std::string_view url);
// True for an absolute http or https address.
bool isWebAddress(std::string_view url);
// `reference` resolved against the absolute address `base` (RFC 3986, section 5.2). Tabs and
// line breaks are dropped and surrounding white space trimmed first, as browsers do.
std::string resolveURL(std::string_view base, std::string_view reference);
// The address without its fragment.
std::string withoutFragment(std::string_view url);
// The text after the last "/" of the whole address (query and fragment included), as written.
std::string lastPathComponent(std::string_view url);
// The extension of lastPathComponent (after its last "."), or empty.
std::string pathExtension(std::string_view url);

}  // namespace webview
