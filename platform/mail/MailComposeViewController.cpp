#include "platform/mail/MailComposeViewController.h"

#include <cstdio>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/Font.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace mail {

namespace {

std::string joined(const std::vector<std::string>& addresses) {
    std::string out;
    for (const auto& address : addresses) out += (out.empty() ? "" : ", ") + address;
    return out;
}

std::vector<std::string> validOnly(const std::vector<std::string>& addresses) {
    std::vector<std::string> out;
    for (const auto& address : addresses)
        for (auto& piece : splitAddresses(headerSafe(address)))
            if (isValidAddress(piece)) out.push_back(piece);
    return out;
}

}  // namespace

std::string byteCountText(int64_t bytes) {
    char text[32];
    if (bytes < 1024) std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
    else std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

MailComposeViewController::MailComposeViewController() {
    setTitle(foundation::localizedString("New Message"));
}

void MailComposeViewController::setToRecipients(const std::vector<std::string>& a) { message_.to = validOnly(a); }
void MailComposeViewController::setCcRecipients(const std::vector<std::string>& a) { message_.cc = validOnly(a); }
void MailComposeViewController::setBccRecipients(const std::vector<std::string>& a) { message_.bcc = validOnly(a); }
void MailComposeViewController::setSubject(const std::string& subject) { message_.subject = headerSafe(subject); }

void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    message_.htmlBody = isHTML ? body : htmlEscape(body);
}

bool MailComposeViewController::addAttachment(const std::string& path, const std::string& mimeType,
                                              const std::string& fileName) {
    auto size = foundation::fileSizeAtPath(path);
    if (!size || foundation::isDirectoryAtPath(path)) return false;
    message_.attachments.push_back({path, headerSafe(fileName), mimeType});
    sizes_.push_back(static_cast<int64_t>(*size));
    return true;
}

std::vector<std::string> MailComposeViewController::attachmentLines() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < message_.attachments.size(); ++i)
        lines.push_back(message_.attachments[i].fileName + " (" + byteCountText(sizes_[i]) + ")");
    return lines;
}

void MailComposeViewController::loadView() {
    const graphics::Rect bounds = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(graphics::Color::white());
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    const float width = bounds.size.width;
    float y = 8;
    auto row = [&](const char* caption, const std::string& value) {
        auto label = std::make_shared<ui::Label>(graphics::Rect{{8, y}, {70, 30}});
        label->setText(foundation::localizedString(caption));
        label->setTextColor(graphics::Color::gray(0.5f));
        root->addSubview(label);
        auto field = std::make_shared<ui::TextField>(graphics::Rect{{80, y}, {width - 88, 30}});
        field->setText(value);
        field->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(field);
        y += 36;
        return field;
    };
    toField_ = row("To:", joined(message_.to));
    ccField_ = row("Cc:", joined(message_.cc));
    bccField_ = row("Bcc:", joined(message_.bcc));
    subjectField_ = row("Subject:", message_.subject);
    for (const std::string& line : attachmentLines()) {
        auto label = std::make_shared<ui::Label>(graphics::Rect{{8, y}, {width - 16, 24}});
        label->setText(line);
        label->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        root->addSubview(label);
        y += 26;
    }
    shownBody_ = htmlToText(message_.htmlBody);
    bodyView_ = std::make_shared<ui::TextView>(graphics::Rect{{8, y + 4}, {width - 16, bounds.size.height - y - 12}});
    bodyView_->setText(shownBody_);
    bodyView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->addSubview(bodyView_);
    setView(root);

    setAction("cancelCompose:", [this](ui::Responder*) { cancel(); });
    setAction("sendMessage:", [this](ui::Responder*) { send(); });
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        foundation::localizedString("Cancel"), ui::BarButtonItemStyle::Bordered, this, "cancelCompose:"));
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        foundation::localizedString("Send"), ui::BarButtonItemStyle::Done, this, "sendMessage:"));
}

Message MailComposeViewController::currentMessage(std::vector<std::string>* invalid) {
    Message message = message_;
    if (!isViewLoaded()) return message;
    auto read = [&](ui::TextField& field) {
        std::vector<std::string> out;
        for (auto& address : splitAddresses(headerSafe(field.text()))) {
            if (isValidAddress(address)) out.push_back(address);
            else if (invalid) invalid->push_back(address);
        }
        return out;
    };
    message.to = read(*toField_);
    message.cc = read(*ccField_);
    message.bcc = read(*bccField_);
    message.subject = headerSafe(subjectField_->text());
    if (bodyView_->text() != shownBody_) message.htmlBody = htmlEscape(bodyView_->text());
    return message;
}

void MailComposeViewController::send() {
    if (sending_) return;
    std::vector<std::string> invalid;
    Message message = currentMessage(&invalid);
    if (!invalid.empty()) {
        std::string text = foundation::localizedString("This address is not valid: %@");
        std::size_t at = text.find("%@");
        if (at != std::string::npos) text.replace(at, 2, invalid.front());
        ui::AlertView::make(foundation::localizedString("New Message"), text, nullptr,
                            foundation::localizedString("OK"))->show();
        return;
    }
    sending_ = true;
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    handOff(std::move(message), [weak](const HandoffResult& result) {
        auto self = std::static_pointer_cast<MailComposeViewController>(weak.lock());
        if (!self) return;
        self->sending_ = false;
        if (result.handedToMailProgram) {
            self->finish(MailComposeResult::Sent);
            return;
        }
        std::string text;
        if (!result.savedPath.empty()) {
            text = foundation::localizedString("No mail program is set up. The message was saved as %@.");
            std::size_t at = text.find("%@");
            if (at != std::string::npos) text.replace(at, 2, result.savedPath);
        } else {
            text = foundation::localizedString("The message could not be sent or saved.");
        }
        ui::AlertView::make(foundation::localizedString("New Message"), text, nullptr,
                            foundation::localizedString("OK"))->show();
        self->finish(result.savedPath.empty() ? MailComposeResult::Failed : MailComposeResult::Saved);
    });
}

void MailComposeViewController::cancel() {
    if (!sending_) finish(MailComposeResult::Cancelled);
}

void MailComposeViewController::finish(MailComposeResult result) {
    if (delegate_) delegate_->mailComposeControllerDidFinish(*this, result);
}

}  // namespace mail
