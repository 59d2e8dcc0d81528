#pragma once
// A mail to be composed: recipients, subject, an HTML body and file attachments, with the
// checks that make outside text safe in it. Thread-safe (no shared state).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/HTMLEscape.h"

namespace mail {

struct Attachment {
    std::string path;                         // the file sent
    std::string fileName;                     // the name the receiver sees
    std::string mimeType = "application/pdf";
};

struct Message {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string htmlBody;
    std::vector<Attachment> attachments;
};

// The text without CR, LF and NUL (and other control characters but tab), for a header.
std::string headerSafe(std::string_view text);
// An address of the form local@domain: printable ASCII without spaces, quotes, angle brackets,
// commas or semicolons, not starting with "-" or ".", a domain of letters, digits, "-" and ".".
bool isValidAddress(std::string_view address);
// The addresses of a list separated by commas or semicolons, trimmed; empty pieces dropped.
std::vector<std::string> splitAddresses(std::string_view list);
using foundation::htmlEscape;
// The text an HTML body shows: <br> and block ends as line breaks, other tags dropped, the
// common entities decoded.
std::string htmlToText(std::string_view html);

}  // namespace mail
