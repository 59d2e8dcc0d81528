#include "platform/mail/MailHandoff.h"

#include <thread>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/mail/EMLWriter.h"

namespace mail {

std::vector<std::string> xdgEmailArguments(const Message& message) {
    std::vector<std::string> args{"--utf8"};
    for (const auto& address : message.cc)
        if (isValidAddress(address)) args.insert(args.end(), {"--cc", address});
    for (const auto& address : message.bcc)
        if (isValidAddress(address)) args.insert(args.end(), {"--bcc", address});
    std::string subject = headerSafe(message.subject);
    if (!subject.empty()) args.insert(args.end(), {"--subject", subject});
    std::string body = htmlToText(message.htmlBody);
    if (!body.empty()) args.insert(args.end(), {"--body", body});
    for (const auto& attachment : message.attachments) args.insert(args.end(), {"--attach", attachment.path});
    for (const auto& address : message.to)
        if (isValidAddress(address)) args.push_back(address);
    return args;
}

std::string freeMessagePath(const std::string& folder, const std::string& subject) {
    std::string name;
    for (char c : headerSafe(subject)) name.push_back(c == '/' || c == '\\' ? '_' : c);
    std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    if (name.size() > 100) name.resize(100);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0) name.pop_back();
    if (name.empty()) name = "Message";
    std::string path = folder + "/" + name + ".eml";
    for (int n = 1; foundation::fileExistsAtPath(path); ++n)
        path = folder + "/" + name + " (" + std::to_string(n) + ").eml";
    return path;
}

void handOff(Message message, std::function<void(const HandoffResult&)> completion) {
    std::thread([message = std::move(message), completion = std::move(completion)] {
        HandoffResult result;
        std::vector<std::string> argv{"xdg-email"};
        for (auto& arg : xdgEmailArguments(message)) argv.push_back(std::move(arg));
        auto status = foundation::runProcess(argv);
        result.handedToMailProgram = status && *status == 0;
        if (!result.handedToMailProgram) {
            std::string path = freeMessagePath(foundation::documentsDirectory(), message.subject);
            if (writeEML(message, path)) result.savedPath = path;
        }
        foundation::RunLoop::main().post([completion, result] {
            if (completion) completion(result);
        });
    }).detach();
}

}  // namespace mail
