#pragma once
// Addresses found in documents (link and push-button URI actions, submit targets): the scheme
// as RFC 3986 reads it, and what the viewer may do with an address. Thread-safe.
#include <string>

// The lower-cased scheme of the address (white space around it ignored); "" when it has none.
std::string ZELURLScheme(const std::string& address);

enum class ZELLinkAddressKind { Web, Mail, Refused };

struct ZELLinkAddress {
    ZELLinkAddressKind kind = ZELLinkAddressKind::Refused;
    std::string url;  // the address to open: trimmed, "http://" put before one without a scheme
};

// Web for http and https addresses with a host, Mail for mailto; every other scheme, an empty
// text and text with control characters are refused.
ZELLinkAddress ZELClassifyLinkAddress(const std::string& text);
