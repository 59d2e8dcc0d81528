/*
 * Follows a form submission from the fields of a small PDF to what a local server receives.
 * ZELFormSubmissionPairs collects names and values, ZELFormSubmissionRequest turns them into a GET
 * or POST request or a refusal, and ZELFormSubmission asks the user, sends the request and reports
 * the outcome in an alert. Submissions in PDF format go to a mail callback instead. Alerts are
 * shared by the whole process, so they have to be closed between submissions or a later check
 * would find an old one.
 */
#include <gtest/gtest.h>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "forms/FormTestFiles.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/submit/ZELFormSubmission.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "support/ScriptServer.h"

namespace {

using foundation::localizedString;

// Objects: 5 "a" with the text kid 6 "x"; 7 "b" with the text kid 8 "x"; 9 radio group "r"
// whose kids 10 and 11 have no /T; 12 "req" (required, empty); 13 "secret" (NoExport);
// 14 "list" (two selected choices).
std::string formPDF() {
    const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /Rect [0 0 10 10]";
    // Objects are numbered by their place in this list, from 1. Inserting or moving one shifts the
    // numbers after it and breaks the references in the texts as well as the ref() calls in the
    // tests.
    return bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R 8 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>",
        "<< /Fields [5 0 R 7 0 R 9 0 R 12 0 R 13 0 R 14 0 R] >>",
        "<< /T (a) /Kids [6 0 R] >>",
        "<< " + widget + " /Parent 5 0 R /FT /Tx /T (x) /V (1 & 2) >>",
        "<< /T (b) /Kids [8 0 R] >>",
        "<< " + widget + " /Parent 7 0 R /FT /Tx /T (x) /V (two words) >>",
        "<< /FT /Btn /Ff 49152 /T (r) /V /B /Kids [10 0 R 11 0 R] >>",
        "<< " + widget + " /Parent 9 0 R /AS /Off >>",
        "<< " + widget + " /Parent 9 0 R /AS /B >>",
        "<< " + widget + " /FT /Tx /T (req) /Ff 2 >>",
        "<< " + widget + " /FT /Tx /T (secret) /Ff 4 /V (hidden) >>",
        "<< " + widget + " /FT /Ch /T (list) /Ff 2097152 /Opt [(p) (q) (s)] /V [(p) (q)] >>",
    });
}

const std::string& formFile() {
    // Written on the first call and kept for the run, so the tests open the same file.
    static const std::string path = bridgepdf::write(formPDF(), "submit.pdf");
    return path;
}

// The data is null, so only the number tells which field is meant.
foundation::ObjectPtr ref(int num) { return ZELIndirectObject::make(num, 0, nullptr); }

// An empty url leaves out "F" and an empty list leaves out "Fields". A missing list stands for the
// whole form, which matters because the form has a required field that is empty.
ZELLinkActionSubmitForm action(const std::string& url, int flags, std::vector<foundation::ObjectPtr> fields = {}) {
    auto dict = foundation::Dictionary::make();
    dict->setObject(foundation::str("SubmitForm"), "S");
    if (!url.empty()) dict->setObject(foundation::str(url), "F");
    dict->setObject(foundation::integer(flags), "Flags");
    if (!fields.empty()) {
        auto list = foundation::Array::make();
        for (auto& field : fields) list->addObject(field);
        dict->setObject(list, "Fields");
    }
    return ZELLinkActionSubmitForm(*dict);
}

// Bits of "Flags", joined with |: kHTML | kGet is 12. Without kGet the request is a POST.
constexpr int kHTML = 4, kExclude = 1, kIncludeEmpty = 2, kGet = 8;

// Finds an alert by its exact message, or returns null when none is showing.
std::shared_ptr<ui::AlertView> alertWithMessage(const std::string& message) {
    for (auto& alert : ui::AlertView::visibleAlerts())
        if (alert->message() == message) return alert;
    return nullptr;
}

// The form is opened anew for each test, since the framework builds a fresh fixture every time.
class FormSubmission : public ::testing::Test {
protected:
    // Some tests also call this between cases, so that an alert found afterwards belongs to the
    // latest submission.
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    formfiles::OpenForm open{formFile()};
};

}  // namespace

TEST_F(FormSubmission, PairsByFullNameInFormOrder) {
    ASSERT_TRUE(open.form);
    // A name is built from the parents down, so the kid "x" of "a" is "a.x". The radio buttons
    // have no name of their own and the group answers as "r". Selected choices are joined with a
    // comma. The empty "req" and the NoExport "secret" are left out.
    const ZELFormDataPairs expected = {{"a.x", "1 & 2"}, {"b.x", "two words"}, {"r", "B"}, {"list", "p,q"}};
    struct Case {
        const char* what;
        ZELLinkActionSubmitForm action;
        ZELFormDataPairs pairs;
        bool incomplete;
    } cases[] = {
        // Listed by reference, out of order; the NoExport field listed too.
        {"references", action("u", kHTML, {ref(14), ref(9), ref(7), ref(5), ref(13)}), expected, false},
        {"field dictionaries", action("u", kHTML, {open.form->rootFields()[0]->dictionary()}),
         {{"a.x", "1 & 2"}}, false},
        {"qualified names", action("u", kHTML, {foundation::str("b.x"), foundation::str("r"), foundation::str("x")}),
         {{"b.x", "two words"}, {"r", "B"}}, false},
        {"excluded", action("u", kHTML | kExclude, {foundation::str("req")}), expected, false},
        {"all, the empty required one", action("u", kHTML), expected, true},
        {"empty ones included", action("u", kHTML | kIncludeEmpty, {foundation::str("req"), ref(13)}), {{"req", ""}}, true},
    };
    // The flag tells that a required field among the chosen ones is empty, whether or not its pair
    // is listed. Excluding "req" clears it; including empty fields adds {"req", ""} and still sets
    // it. The bare name "x" matches nothing, because full names are compared.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool incomplete = false;
        EXPECT_EQ(ZELFormSubmissionPairs(*open.form, c.action, &incomplete), c.pairs);
        EXPECT_EQ(incomplete, c.incomplete);
    }
}

TEST(FormSubmissionRequest, AddressesAndSchemes) {
    // Needs no form, as the pairs are given. The second value is two bytes, each escaped by itself
    // as %C3%A9.
    const ZELFormDataPairs pairs = {{"a.x", "1 & 2"}, {"n", "\xC3\xA9"}};
    // A GET puts the pairs in the address, after "?" or, if there is a query already, after "&",
    // and in front of any "#" part. A POST leaves the address alone and carries them in the body.
    // Outer blanks are dropped, a missing scheme becomes http, and a scheme in capitals stays as
    // written.
    struct Case {
        std::string url;
        int flags;
        std::string expectedURL;  // empty: refused
        std::string body;
    } cases[] = {
        {"http://h/p", kHTML | kGet, "http://h/p?a.x=1%20%26%202&n=%C3%A9", ""},
        {"https://h/p?k=v#top", kHTML | kGet, "https://h/p?k=v&a.x=1%20%26%202&n=%C3%A9#top", ""},
        {"h.example/p", kHTML | kGet, "http://h.example/p?a.x=1%20%26%202&n=%C3%A9", ""},
        {" HTTPS://h/p ", kHTML, "HTTPS://h/p", "a.x=1%20%26%202&n=%C3%A9"},
        {"", kHTML, "", ""},
        {"ftp://h/p", kHTML, "", ""},
        {"file:///etc/passwd", kHTML | kGet, "", ""},
        {"mailto:x@y.z", kHTML, "", ""},
        {"javascript:alert(1)", kHTML, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string refusal;
        auto request = ZELFormSubmissionRequest(action(c.url, c.flags), pairs, &refusal);
        if (c.expectedURL.empty()) {
            EXPECT_FALSE(request);
            // A refusal comes with a reason, which leaves the caller something to show.
            EXPECT_FALSE(refusal.empty());
            continue;
        }
        ASSERT_TRUE(request);
        EXPECT_EQ(request->url, c.expectedURL);
        EXPECT_EQ(request->method, c.flags & kGet ? "GET" : "POST");
        EXPECT_EQ(request->body, c.body);
    }
}

class FormSubmissionServer : public FormSubmission {
protected:
    // What the server received last: "METHOD target", the content type and the body.
    std::string lastRequest() {
        std::optional<std::string> text;
        http::Request request;
        request.url = server.url("/last");
        auto task = http::send(request, [&](const http::Response& r) { text = r.body; });
        // The answer arrives through the main run loop, so the loop has to run while this waits.
        testsupport::spinMainRunLoopUntil([&] { return text.has_value(); }, 10);
        // With no answer in time this is an empty string, which differs from the server's "none"
        // and so fails the comparison.
        return text.value_or("");
    }
    // Submits, answers the confirmation with `yes`, and waits for the outcome's alert.
    std::string submit(const ZELLinkActionSubmitForm& action) {
        // The submission stays in scope until the wait below ends, so it outlives its own request.
        // HTML submissions do not mail, hence the null callback.
        ZELFormSubmission submission(open.form, nullptr);
        submission.doSubmitForm(action);
        ui::AlertView* confirmation = submission.confirmation();
        // No confirmation means the submission was refused before the user was asked.
        if (!confirmation) return "no confirmation";
        confirmation->selectButtonAtIndex(0);  // "YES"
        const std::string sent = localizedString("Your data has been sent");
        const std::string failed = localizedString("Error when sending your data. Please try again");
        // Ends on either alert. One left from an earlier call would end it at once, with the wrong
        // outcome.
        testsupport::spinMainRunLoopUntil([&] { return alertWithMessage(sent) || alertWithMessage(failed); }, 20);
        if (alertWithMessage(sent)) return "sent";
        if (alertWithMessage(failed)) return "failed";
        return "nothing";
    }
    ScriptServer server{SUBMIT_SERVER};
};

TEST_F(FormSubmissionServer, GetAndPostSendThePairs) {
    ASSERT_GT(server.port(), 0);
    const std::vector<foundation::ObjectPtr> fields = {ref(5), ref(7), ref(9), ref(14)};
    // Characters that would be taken for separators are escaped: "&" inside a value becomes %26
    // and the comma of the list %2C. Spaces become %20, not "+".
    const std::string pairs = "a.x=1%20%26%202&b.x=two%20words&r=B&list=p%2Cq";

    // "NO" sends nothing.
    {
        ZELFormSubmission submission(open.form, nullptr);
        submission.doSubmitForm(action(server.url("/ok"), kHTML | kGet, fields));
        ASSERT_TRUE(submission.confirmation());
        // The user must see where the data goes before agreeing.
        EXPECT_NE(submission.confirmation()->message().find(server.url("/ok")), std::string::npos);
        submission.confirmation()->selectButtonAtIndex(1);
        EXPECT_FALSE(submission.isSending());
    }
    // The server has seen no submission yet, which shows that "NO" stopped it.
    EXPECT_EQ(lastRequest(), "none");

    EXPECT_EQ(submit(action(server.url("/ok?k=v"), kHTML | kGet, fields)), "sent");
    // A GET has neither content type nor body: the server reports "-" for the first and nothing
    // for the second.
    EXPECT_EQ(lastRequest(), "GET /ok?k=v&" + pairs + "\n-\n");
    // Closes the "sent" alert of the GET, so the POST has to wait for its own.
    TearDown();
    EXPECT_EQ(submit(action(server.url("/ok"), kHTML, fields)), "sent");
    EXPECT_EQ(lastRequest(), "POST /ok\napplication/x-www-form-urlencoded\n" + pairs);
}

TEST_F(FormSubmissionServer, FailuresAndRefusals) {
    ASSERT_GT(server.port(), 0);
    const std::vector<foundation::ObjectPtr> fields = {ref(5)};
    EXPECT_EQ(submit(action(server.url("/fail"), kHTML, fields)), "failed");
    // The first request does reach the server, but its redirect to a scheme other than web is not
    // followed and the user is told that sending failed.
    for (const std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
        SCOPED_TRACE(target);
        TearDown();
        EXPECT_EQ(submit(action(server.url("/redirect?to=" + target), kHTML | kGet, fields)), "failed");
    }

    // Refused before anything is asked or sent: no address, another scheme; an empty
    // required field; a format other than HTML and PDF.
    struct Case {
        ZELLinkActionSubmitForm action;
        std::string message;
    } cases[] = {
        {action("", kHTML, fields), localizedString("The form does not say where to submit its data.")},
        {action("ftp://127.0.0.1/x", kHTML, fields), ""},
        {action(server.url("/ok"), kHTML), localizedString("Please fill out all of the fields before perform submitting")},
        {action(server.url("/ok"), 0), localizedString("Sorry, currently we only support submit form in HTML format")},
    };
    // Each case must end in exactly one alert and no confirmation. The third lists no fields, so
    // the whole form is taken and its empty required field stops it; the fourth has no format bit.
    for (auto& c : cases) {
        TearDown();
        ZELFormSubmission submission(open.form, nullptr);
        submission.doSubmitForm(c.action);
        EXPECT_FALSE(submission.confirmation());
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        // The ftp case leaves its message empty, so there only the number of alerts is checked.
        if (!c.message.empty()) { EXPECT_EQ(alerts[0]->message(), c.message); }
    }
    // Still the last request of the redirect loop, so none of the refused cases reached the
    // server.
    EXPECT_EQ(lastRequest(), "GET /redirect?to=ftp://127.0.0.1/x&a.x=1%20%26%202\n-\n");
}

TEST_F(FormSubmission, PDFFormatMailsTheDocument) {
    std::vector<std::string> mailed;
    // The callback only records the address, so no mail is sent and the calls can be counted.
    ZELFormSubmission submission(open.form, [&](const std::string& address) { mailed.push_back(address); });
    // The whole form is meant, with "req" empty, and it is mailed all the same: the check for
    // required fields does not stop this format. No question is asked either, as the empty alert
    // list shows.
    submission.doSubmitForm(action("mailto:forms@example.com?subject=Form", 0x100));
    EXPECT_EQ(mailed, std::vector<std::string>{"mailto:forms@example.com?subject=Form"});
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // Without an address, or with one that is not a mail address, nothing is mailed and the
    // user is told why.
    const struct {
        const char* url;
        std::string message;
    } refused[] = {
        {"", localizedString("The form does not say where to submit its data.")},
        {"   ", localizedString("The form does not say where to submit its data.")},
        {"https://example.com/submit", "The form can only be sent by e-mail, not to https://example.com/submit."},
        {"forms@example.com", "The form can only be sent by e-mail, not to forms@example.com."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.url);
        // One submission object serves all rows, and a refusal must not keep it from trying again.
        // Closing the previous alert keeps the count at one.
        TearDown();
        submission.doSubmitForm(action(r.url, 0x100));
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), r.message);
    }
    // Still the one from the first submission; the refused rows added none.
    EXPECT_EQ(mailed.size(), 1u);
    // A scheme in capitals is still a mail address.
    TearDown();
    submission.doSubmitForm(action("MAILTO:forms@example.com", 0x100));
    EXPECT_EQ(mailed.size(), 2u);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}
