#pragma once
// Sending a form's data for a submit-form action. HTML form data goes by GET or POST to the
// action's web address (http and https only) after the required fields are checked and the
// user agrees; the PDF format hands the action's mailto address to the mail path with the
// document attached; other formats are refused with a message. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/HTTPClient.h"

class ZELForm;
class ZELFormField;
class ZELLinkActionSubmitForm;
namespace ui {
class AlertView;
}

using ZELFormDataPairs = std::vector<std::pair<std::string, std::string>>;

// The text sent for a field's value: a name's text, a string or stream as its text, the
// elements of an array joined with ",", a number as written; "" for none.
std::string ZELSubmissionValueText(const ZELForm& form, const ZELFormField& field);

// The name and value pairs of an HTML submission, keyed by the fields' full names in the form's
// order. Only fields with a name of their own that hold the value are entries (the kids of a
// radio group or text field without their own /T are not); NoExport fields are left out.
// `incomplete` is set when a selected required field is empty.
ZELFormDataPairs ZELFormSubmissionPairs(const ZELForm& form, const ZELLinkActionSubmitForm& action, bool* incomplete);

// The request of an HTML submission: GET to the address with the pairs as its query ("&"
// before them when the address has a query already), or a POST of the pairs as an
// application/x-www-form-urlencoded body. An address without a scheme gets "http://". nullopt,
// with the reason in `refusal`, for a missing address or any scheme but http and https.
std::optional<http::Request> ZELFormSubmissionRequest(const ZELLinkActionSubmitForm& action,
                                                      const ZELFormDataPairs& pairs, std::string* refusal);

class ZELFormSubmission {
public:
    // `mailDocument` composes a mail with the document attached to a "mailto" address.
    ZELFormSubmission(std::shared_ptr<ZELForm> form, std::function<void(const std::string&)> mailDocument);
    ~ZELFormSubmission();
    ZELFormSubmission(const ZELFormSubmission&) = delete;
    ZELFormSubmission& operator=(const ZELFormSubmission&) = delete;

    void doSubmitForm(const ZELLinkActionSubmitForm& action);

    // The confirmation shown now, or null.
    ui::AlertView* confirmation() const;
    bool isSending() const;

private:
    struct Sending;
    static void send(const std::shared_ptr<Sending>& sending, http::Request request);

    std::shared_ptr<ZELForm> form_;
    std::function<void(const std::string&)> mailDocument_;
    std::weak_ptr<ui::AlertView> confirmation_;
    std::shared_ptr<Sending> sending_;
};
