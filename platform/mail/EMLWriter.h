#pragma once
// A message as an RFC 5322 file (".eml"): CRLF lines, RFC 2047 encoded headers where the text
// is not ASCII, the HTML body and each attachment as base64 MIME parts of a multipart/mixed
// body. Marked as unsent, so a mail program opens it as a draft. Thread-safe.
#include <optional>
#include <string>

#include "platform/mail/MailMessage.h"

namespace mail {

// The file's text; nullopt when an attachment cannot be read.
std::optional<std::string> emlText(const Message& message);
// Writes the text to `path` (replacing it atomically); false when it cannot.
bool writeEML(const Message& message, const std::string& path);
// A header value as RFC 2047 encoded words (UTF-8, base64) when it holds anything outside
// printable ASCII; as it stands otherwise.
std::string encodeHeaderValue(const std::string& text);

}  // namespace mail
