#pragma once
// Handing a message to the desktop's mail program through xdg-email (found in PATH), started
// with an argument vector; where that fails (no xdg-email, or no mail program set up), the
// message is written as an ".eml" file into the file-sharing folder instead.
#include <functional>
#include <string>
#include <vector>

#include "platform/mail/MailMessage.h"

namespace mail {

// xdg-email's arguments for the message (without the program itself): --utf8, each Cc and
// Bcc, the subject, the body as plain text, each attachment, then the To addresses. Only
// valid addresses are passed; header texts lose their line breaks.
std::vector<std::string> xdgEmailArguments(const Message& message);

struct HandoffResult {
    bool handedToMailProgram = false;
    std::string savedPath;  // the ".eml" file written instead; empty when none could be written
};

// Runs xdg-email off the main thread; the completion runs on the main run loop.
void handOff(Message message, std::function<void(const HandoffResult&)> completion);

// A free "name.eml" (then "name (1).eml", ...) in the folder; the name made safe for a file.
std::string freeMessagePath(const std::string& folder, const std::string& subject);

}  // namespace mail
