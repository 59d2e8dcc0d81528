#pragma once
// The compose screen: To, Cc, Bcc and Subject fields, the body shown as text, the attachments
// listed with their sizes, Cancel and Send. Nothing leaves before Send: Send checks every
// address, then hands the message to the desktop's mail program, or writes it as an ".eml"
// file into the file-sharing folder and says where. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/mail/MailHandoff.h"
#include "platform/mail/MailMessage.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Label;
class TextField;
class TextView;
}  // namespace ui

namespace mail {

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

class MailComposeDelegate {
public:
    virtual ~MailComposeDelegate() = default;
    virtual void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult) {}
};

class MailComposeViewController : public ui::ViewController {
public:
    MailComposeViewController();

    MailComposeDelegate* mailComposeDelegate() const { return delegate_; }
    void setMailComposeDelegate(MailComposeDelegate* delegate) { delegate_ = delegate; }

    // Pre-filling: each address is kept when valid; header texts lose their line breaks.
    void setToRecipients(const std::vector<std::string>& addresses);
    void setCcRecipients(const std::vector<std::string>& addresses);
    void setBccRecipients(const std::vector<std::string>& addresses);
    void setSubject(const std::string& subject);
    void setMessageBody(const std::string& body, bool isHTML);
    // False when the file cannot be read; the attachment is then left out.
    bool addAttachment(const std::string& path, const std::string& mimeType, const std::string& fileName);

    // The message as the fields hold it now; `invalid` gets the addresses that do not pass.
    Message currentMessage(std::vector<std::string>* invalid = nullptr);
    const Message& message() const { return message_; }
    // "name (12 KB)" per attachment, as listed on screen.
    std::vector<std::string> attachmentLines() const;

    void loadView() override;
    void send();
    void cancel();
    bool isSending() const { return sending_; }

private:
    void finish(MailComposeResult result);

    Message message_;
    std::vector<int64_t> sizes_;
    MailComposeDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TextField> toField_, ccField_, bccField_, subjectField_;
    std::shared_ptr<ui::TextView> bodyView_;
    std::string shownBody_;  // the body's text as first shown; an edit replaces the HTML
    bool sending_ = false;
};

// "12 KB", "3.4 MB": a size as the attachment list shows it.
std::string byteCountText(int64_t bytes);

}  // namespace mail
