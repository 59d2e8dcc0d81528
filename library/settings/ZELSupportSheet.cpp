/*
 * Puts up an action sheet and carries out the pressed entry. A press reaches
 * actionSheetClickedButtonAtIndex, which turns the button index into an Entry for perform; that
 * opens a page, hands off a mail, shows the what's-new page or raises the rating alert, whose
 * answer returns later through alertViewClickedButtonAtIndex. The sheet and the alert call back
 * into this object, so each is detached before it is replaced or this object goes away.
 */
#include "library/settings/ZELSupportSheet.h"

#include "app/services/ZELAnalyticsClient.h"
#include "library/info/ZELHtmlInfoViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Process.h"
#include "platform/mail/MailHandoff.h"
#include "platform/ui/ViewController.h"

namespace {

// Also the localization key of the name: it goes through localizedString before it is shown or put
// in a subject.
constexpr const char* kProductName = "Lumora Pro";

}  // namespace

ZELSupportSheet::ZELSupportSheet(ui::ViewController& host) : host_(host) {}

// The delegate is cleared before the dismissal, so closing a visible sheet cannot call back into
// an object being destroyed. The rating alert is detached but not dismissed.
ZELSupportSheet::~ZELSupportSheet() {
    if (sheet_) {
        sheet_->setDelegate(nullptr);
        if (sheet_->isVisible()) sheet_->dismissWithClickedButtonIndex(sheet_->cancelButtonIndex(), false);
    }
    if (ratingAlert_) ratingAlert_->setDelegate(nullptr);
}

void ZELSupportSheet::showFromRect(graphics::Rect rect, ui::View& view) {
    // A second call replaces the sheet: the old one is detached first, so its closing is not taken
    // for a press, then closed without animation.
    if (sheet_) {
        sheet_->setDelegate(nullptr);
        if (sheet_->isVisible()) sheet_->dismissWithClickedButtonIndex(sheet_->cancelButtonIndex(), false);
    }
    const std::string product = foundation::localizedString(kProductName);
    // The six titles must stay in the order of Entry, because a press is mapped to its action by
    // position alone.
    sheet_ = std::make_shared<ui::ActionSheet>(
        foundation::localizedString("Support"), this, foundation::localizedString("Cancel"), std::nullopt,
        std::vector<std::string>{foundation::localizedString("Technical Support"), foundation::localizedString("Contact Us"),
                                 foundation::localizedString("Like Us"), foundation::localizedString("Follow Us"),
                                 foundation::localizedString(foundation::withArgument("Love %@?", product)),
                                 foundation::localizedString("What's New?")});
    sheet_->showFromRect(rect, &view, true);
}

void ZELSupportSheet::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex == sheet.cancelButtonIndex()) return;
    const int entry = buttonIndex - sheet.firstOtherButtonIndex();
    // With a first other button of 1, button 5 gives entry 4, Rate. The range check keeps an index
    // outside the entries from being cast to Entry.
    if (entry >= 0 && entry < EntryCount) perform(static_cast<Entry>(entry));
}

// The prefix test is case-sensitive, so an address must start in lower case. True means that the
// process was started, not that the page loaded.
bool ZELSupportSheet::openWebPage(const std::string& url) {
    // Only web addresses: nothing here may hand the browser a file or another scheme.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    return foundation::launchProcess({"xdg-open", url});
}

void ZELSupportSheet::perform(Entry entry) {
    switch (entry) {
        case TechnicalSupport:
            ZELAnalyticsClient::logEvent("AccessSupportSite");
            openWebPage(kSupportPage);
            break;
        case ContactUs: {
            ZELAnalyticsClient::logEvent("Email Inquiry");
            mail::Message message;
            message.to = {kSupportAddress};
            message.subject = "[" + foundation::localizedString(kProductName) + "]";
            mail::handOff(std::move(message), [](const mail::HandoffResult&) {});
            break;
        }
        case LikeUs:
            ZELAnalyticsClient::logEvent("AccessFacebookPage");
            openWebPage(kFacebookPage);
            break;
        case FollowUs:
            ZELAnalyticsClient::logEvent("AccessTwitterPage");
            openWebPage(kTwitterPage);
            break;
        case Rate: {
            // An alert still up from an earlier press loses its delegate, so only the newest one
            // is answered.
            if (ratingAlert_) ratingAlert_->setDelegate(nullptr);
            const std::string product = foundation::localizedString(kProductName);
            ratingAlert_ = ui::AlertView::make(foundation::localizedString(foundation::withArgument("Love %@?", product)),
                                               foundation::localizedString("Would you tell others what you think of it?"),
                                               this, foundation::localizedString("No, Thanks"),
                                               {foundation::localizedString("Rate It")});
            ratingAlert_->show();
            break;
        }
        case WhatsNew: ZELHtmlInfoViewController::showWelcome(host_); break;
        // The number of entries, not an entry; listed so that the switch names each enumerator.
        case EntryCount: break;
    }
}

void ZELSupportSheet::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    if (&alert != ratingAlert_.get()) return;
    if (buttonIndex != alert.cancelButtonIndex()) openWebPage(kReviewPage);
    // Detach before the reset: ratingAlert_ may be the last owner, so `alert` must not be touched
    // afterwards.
    alert.setDelegate(nullptr);
    ratingAlert_.reset();
}
