/*
 * Builds a mail message as one MIME text in memory and writes it to a file. emlText puts out the
 * headers, then the HTML body as the first part and one part per attachment, with the contents in
 * base64 between boundary lines. The small helpers above it turn text into forms a header can
 * carry. A failure to read an attachment abandons the whole message before the output file is
 * touched, so no partial message is written.
 */
#include "platform/mail/EMLWriter.h"

#include <unistd.h>

#include <ctime>
#include <span>

#include "platform/foundation/Base64.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/foundation/UUID.h"

namespace mail {

namespace {

constexpr const char* kCRLF = "\r\n";

bool isPlainASCII(const std::string& text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Control characters fail as well as bytes above 0x7e, so a text with a line break or tab
        // is not plain. An empty text is.
        if (u < 0x20 || u > 0x7e) return false;
    }
    return true;
}

std::string base64(std::span<const uint8_t> bytes) {
    return foundation::base64Encode(bytes);
}

std::string base64Lines(std::span<const uint8_t> bytes) {
    std::string encoded = base64(bytes);
    std::string out;
    // MIME limits encoded lines to 76 characters. 100 bytes encode to 136 characters and give
    // lines of 76 and 60; empty input gives no line.
    for (std::size_t i = 0; i < encoded.size(); i += 76) {
        out += encoded.substr(i, 76);
        out += kCRLF;
    }
    return out;
}

// The UTF-8 text cut into pieces of at most `limit` bytes without splitting a character.
std::vector<std::string> utf8Pieces(const std::string& text, std::size_t limit) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        // `end` backs up while it points at a continuation byte. Thirty two-byte characters with a
        // limit of 45 are cut at 44, leaving 16. It stays above `start`, so malformed text still
        // makes progress; the limit must be at least 1.
        std::size_t end = std::min(text.size(), start + limit);
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Inside a quoted string these two characters need a backslash: a"b becomes "a\"b".
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& address : addresses) {
        // Invalid addresses are left out silently. If none remain the result is empty and the
        // header is not written at all.
        if (!isValidAddress(address)) continue;
        // The space after the line break marks a continuation, so a long list stays one header.
        if (!out.empty()) out += ",\r\n ";
        out += address;
    }
    return out;
}

std::string rfc5322Date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
    return text;
}

std::string senderAddress() {
    char host[256] = {0};
    // The size passed is one less than the buffer, which keeps a terminating zero even when the
    // name is cut.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "localhost");
    const char* user = getlogin();
    std::string address = std::string(user && *user ? user : "user") + "@" + host;
    return isValidAddress(address) ? address : "user@localhost";
}

}  // namespace

std::string encodeHeaderValue(const std::string& text) {
    std::string safe = headerSafe(text);
    // A control character remaining in the text also leads to encoding, so a raw line break cannot
    // end the header early.
    if (isPlainASCII(safe)) return safe;
    std::string out;
    // 45 bytes give 60 base64 characters: each encoded word stays under 75.
    for (const std::string& piece : utf8Pieces(safe, 45)) {
        if (!out.empty()) out += "\r\n ";
        // The wrapper adds 12 characters to the 60, making 72. Pieces end on character boundaries
        // because each encoded word is decoded on its own.
        out += "=?UTF-8?B?" + base64({reinterpret_cast<const uint8_t*>(piece.data()), piece.size()}) + "?=";
    }
    return out;
}

std::optional<std::string> emlText(const Message& message) {
    // Base64 has "=" only at its end, so "=_" cannot occur in an encoded part and be taken for a
    // boundary.
    std::string boundary = "=_lumora_" + foundation::newUUIDString();
    std::string out;
    auto header = [&](const std::string& name, const std::string& value) {
        // Empty values drop the header, so a message without Cc or Bcc recipients has no such
        // line.
        if (!value.empty()) out += name + ": " + value + kCRLF;
    };
    header("Date", rfc5322Date());
    header("From", senderAddress());
    header("To", addressList(message.to));
    header("Cc", addressList(message.cc));
    header("Bcc", addressList(message.bcc));
    header("Subject", encodeHeaderValue(message.subject));
    header("Message-ID", "<" + foundation::newUUIDString() + "@lumora-pro.invalid>");
    // Mail programs that know this header open the file as a draft to edit and send, not as a
    // received message.
    header("X-Unsent", "1");
    header("MIME-Version", "1.0");
    header("Content-Type", "multipart/mixed; boundary=\"" + boundary + "\"");
    // The empty line ends the headers; anything added after it would be read as body.
    out += kCRLF;
    out += "This is a multi-part message in MIME format.\r\n";

    out += "--" + boundary + kCRLF;
    out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines({reinterpret_cast<const uint8_t*>(message.htmlBody.data()), message.htmlBody.size()});

    for (const Attachment& attachment : message.attachments) {
        auto bytes = foundation::contentsOfFileAtPath(attachment.path);
        if (!bytes) return std::nullopt;
        std::string name = headerSafe(attachment.fileName);
        std::string type = headerSafe(attachment.mimeType.empty() ? "application/octet-stream" : attachment.mimeType);
        out += "--" + boundary + kCRLF;
        if (isPlainASCII(name)) {
            out += "Content-Type: " + type + "; name=" + quoted(name) + kCRLF;
            // A plain name goes in quoted. Otherwise the branch below uses the extended
            // `filename*` form: charset, an empty language between the quotes, then the
            // URL-encoded name.
            out += "Content-Disposition: attachment; filename=" + quoted(name) + kCRLF;
        } else {
            out += "Content-Type: " + type + "; name=\"" + encodeHeaderValue(name) + "\"" + kCRLF;
            out += "Content-Disposition: attachment; filename*=UTF-8''" + foundation::urlEncodedString(name) + kCRLF;
        }
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64Lines(*bytes);
    }
    // The two closing dashes mark the end of the last part.
    out += "--" + boundary + "--" + kCRLF;
    return out;
}

bool writeEML(const Message& message, const std::string& path) {
    auto text = emlText(message);
    if (!text) return false;
    // It holds the documents: the user's alone.
    return foundation::writeFilePrivately(path, {reinterpret_cast<const uint8_t*>(text->data()), text->size()});
}

}  // namespace mail
