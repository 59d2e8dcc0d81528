/*
 * Collects a form's values, builds an HTTP request from them and sends it once the user has
 * agreed. doSubmitForm branches on the export format; for HTML it gathers the pairs, stops on an
 * empty required field, builds the request and shows the confirmation, whose YES handler calls
 * send. The request is complete before the question appears, so later edits to the form do not
 * change it. The running flag and the task live in a shared Sending, which the handlers use
 * without touching the submission object.
 */
#include "forms/submit/ZELFormSubmission.h"

#include "ZUDLib/Common/ZUDLoadingView.h"
#include "ZUDLib/Common/ZUDStringExtension.h"
#include "app/util/Util.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormFieldSelection.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/links/ZELLinkAddress.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"

namespace {

// Replaces the first "%@" only, and does not search the inserted text, so an address containing
// "%@" stays as it is.
std::string withArgument(std::string text, const std::string& argument) {
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

// Recursive for arrays: a value [[a, b], c] becomes "a,b,c". Kinds without a text form give an
// empty string, which the caller treats as an empty field.
std::string valueText(const ZELForm& form, const foundation::ObjectPtr& value) {
    if (!value) return {};
    if (auto text = form.textOfValue(value)) return *text;
    if (auto array = foundation::cast<foundation::Array>(value)) {
        std::vector<std::string> parts;
        for (const auto& element : *array) parts.push_back(valueText(form, element));
        return ZUDStringExtension::stringByJoinStringInArray(parts, ",");
    }
    if (auto number = foundation::cast<foundation::Number>(value)) return number->description();
    return {};
}

// Looks at the field's own /T, not at fullName().
bool hasOwnName(const ZELFormField& field) { return field.ownValue("T") != nullptr; }

// A field with named kids keeps no value of its own: its kids are the entries.
bool holdsValue(const ZELFormField& field) {
    // One named kid is enough to make the field a mere parent; a field without kids holds its
    // value.
    for (const auto& child : field.children())
        if (hasOwnName(*child)) return false;
    return true;
}

std::string trimmed(const std::string& text) { return Util::trimString(text); }

}  // namespace

std::string ZELSubmissionValueText(const ZELForm& form, const ZELFormField& field) {
    return valueText(form, field.fieldValue());
}

ZELFormDataPairs ZELFormSubmissionPairs(const ZELForm& form, const ZELLinkActionSubmitForm& action, bool* incomplete) {
    if (incomplete) *incomplete = false;
    ZELFormDataPairs pairs;
    for (const auto& field : ZELCollectFormFields(form, action.fields(), action.isExclude())) {
        // Skipped fields never reach the required check, so an empty required field that is barred
        // from export does not block the submission.
        if (!hasOwnName(*field) || !holdsValue(*field) || field->isNotAllowExport()) continue;
        const std::string value = ZELSubmissionValueText(form, *field);
        // This comes before the next test, so an empty required field is reported whether or not
        // empty fields are to be included.
        if (value.empty() && field->isRequired() && incomplete) *incomplete = true;
        if (value.empty() && !action.isIncludeNoValueFields()) continue;
        const std::string name = field->fullName();
        bool replaced = false;
        // Names stay unique: a repeated full name takes the later value but keeps the first
        // position, so a=1, b=2, a=3 gives a=3, b=2.
        for (auto& pair : pairs)
            if (pair.first == name) {
                pair.second = value;
                replaced = true;
            }
        if (!replaced) pairs.emplace_back(name, value);
    }
    return pairs;
}

std::optional<http::Request> ZELFormSubmissionRequest(const ZELLinkActionSubmitForm& action,
                                                      const ZELFormDataPairs& pairs, std::string* refusal) {
    const auto refuse = [&](const char* message, const std::string& argument) -> std::optional<http::Request> {
        if (refusal) *refusal = withArgument(foundation::localizedString(message), argument);
        return std::nullopt;
    };
    std::string url = action.URL() ? trimmed(*action.URL()) : std::string();
    if (url.empty()) return refuse("The form does not say where to submit its data.", "");
    // The scheme is added before the origin check, which would otherwise see an address without
    // one.
    if (ZELURLScheme(url).empty()) url = "http://" + url;
    if (!http::originOf(url).valid) return refuse("The form cannot be submitted to %@.", url);

    auto params = foundation::Dictionary::make();
    for (const auto& [name, value] : pairs) params->setObject(foundation::str(value), name);
    const std::string query = ZUDStringExtension::stringQueryFromParams(*params);

    http::Request request;
    if (action.isUseGetMethod()) {
        std::string fragment;
        if (const auto hash = url.find('#'); hash != std::string::npos) {
            fragment = url.substr(hash);
            url.erase(hash);
        }
        if (!query.empty()) {
            // "p" gets "?", "p?x=1" gets "&", while "p?" and "p?x=1&" are ready to take the pairs
            // as they are.
            const auto mark = url.find('?');
            if (mark == std::string::npos)
                url += "?";
            else if (mark + 1 < url.size() && url.back() != '&')
                url += "&";
            url += query;
        }
        request.url = url + fragment;
        request.method = "GET";
    } else {
        request.url = url;
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.body = query;
    }
    return request;
}

// State of one submission object's sending, shared with the confirmation and, weakly, with the
// response handler.
struct ZELFormSubmission::Sending {
    http::TaskPtr task;
    bool running = false;
};

ZELFormSubmission::ZELFormSubmission(std::shared_ptr<ZELForm> form, std::function<void(const std::string&)> mailDocument)
    : form_(std::move(form)), mailDocument_(std::move(mailDocument)), sending_(std::make_shared<Sending>()) {}

ZELFormSubmission::~ZELFormSubmission() = default;

// The returned pointer does not own the alert, so callers should not store it. An alert that still
// exists but is hidden counts as none.
ui::AlertView* ZELFormSubmission::confirmation() const {
    auto alert = confirmation_.lock();
    return alert && alert->isVisible() ? alert.get() : nullptr;
}

bool ZELFormSubmission::isSending() const { return sending_->running; }

void ZELFormSubmission::doSubmitForm(const ZELLinkActionSubmitForm& action) {
    switch (action.exportFormat()) {
    // This path reads no fields, so it works without a form and checks no required ones. The
    // scheme comes back in lower case, so "MAILTO:" is accepted too.
    case ZELSubmitExportFormat::PDF: {
        // The whole document goes only by mail.
        const std::string url = action.URL() ? trimmed(*action.URL()) : std::string();
        if (url.empty())
            Util::displayAlertWithMessage(foundation::localizedString("The form does not say where to submit its data."), 0);
        else if (ZELURLScheme(url) != "mailto")
            Util::displayAlertWithMessage(
                withArgument(foundation::localizedString("The form can only be sent by e-mail, not to %@."), url), 0);
        else if (mailDocument_)
            mailDocument_(url);
        return;
    }
    case ZELSubmitExportFormat::Other:
        Util::displayAlertWithMessage(foundation::localizedString("Sorry, currently we only support submit form in HTML format"), 0);
        return;
    case ZELSubmitExportFormat::HTML:
        break;
    }
    // Without a form an HTML submission ends silently.
    if (!form_) return;
    bool incomplete = false;
    const ZELFormDataPairs pairs = ZELFormSubmissionPairs(*form_, action, &incomplete);
    if (incomplete) {
        Util::displayAlertWithMessage(foundation::localizedString("Please fill out all of the fields before perform submitting"), 0);
        return;
    }
    std::string refusal;
    auto request = ZELFormSubmissionRequest(action, pairs, &refusal);
    if (!request) {
        Util::displayAlertWithMessage(refusal, 0);
        return;
    }
    // The address as the form gives it (with the scheme put before it), without our pairs.
    std::string shown = trimmed(*action.URL());
    // The address can be dereferenced here because a request is built only when it is present and
    // not blank.
    if (ZELURLScheme(shown).empty()) shown = "http://" + shown;
    const std::string message = withArgument(
        foundation::localizedString("The document is trying to submit form to: %@. Do you want to continue?"), shown);
    auto sending = sending_;
    // The request is held by pointer so that the handler stays copyable, as std::function demands.
    // The handler moves it out, so it is good for one call.
    auto held = std::make_shared<http::Request>(std::move(*request));
    auto confirmation = ui::AlertView::showWithBlocks(
        foundation::localizedString("Lumora Pro"), message, foundation::localizedString("YES"),
        {foundation::localizedString("NO")}, [](int) {},
        [sending, held] { send(sending, std::move(*held)); });
    confirmation->setSafeButtonIndex(1);
    // Kept weakly: the submission does not prolong the life of the alert.
    confirmation_ = confirmation;
}

// Static, so it needs no submission object and works on the shared state alone.
void ZELFormSubmission::send(const std::shared_ptr<Sending>& sending, http::Request request) {
    auto loading = ZUDLoadingView::defaultLoadingView();
    loading->loadingTitle(foundation::localizedString("Sending data...")).show();
    // Set before the request starts, so that a response handled during the call to http::send is
    // not overwritten by a late true.
    sending->running = true;
    // The state owns the task; a strong pointer in the task's handler could form a cycle that
    // keeps both alive.
    std::weak_ptr<Sending> weak = sending;
    sending->task = http::send(std::move(request), [weak, loading](const http::Response& response) {
        // The flag is reset only if the state still exists, but the loading view is closed and the
        // result shown in either case.
        if (auto held = weak.lock()) held->running = false;
        loading->close();
        Util::displayAlertWithMessage(response.ok() ? foundation::localizedString("Your data has been sent")
                                                    : foundation::localizedString("Error when sending your data. Please try again"),
                                      0);
    });
}
