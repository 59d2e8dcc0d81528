#pragma once
// The support sheet of the home screen: Technical Support, Contact Us, Like Us, Follow Us, the
// rating entry and What's New, with Cancel. Web pages open in the desktop's browser (xdg-open,
// started with an argument vector) and the mail goes to the desktop's mail program; only this
// application's own addresses are used. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"

namespace ui {
class ViewController;
}

class ZELSupportSheet : public ui::ActionSheetDelegate, public ui::AlertViewDelegate {
public:
    static constexpr const char* kSupportPage = "https://lumora.pro/support";
    static constexpr const char* kSupportAddress = "support@lumora.pro";
    static constexpr const char* kFacebookPage = "https://www.facebook.com/lumorapro";
    static constexpr const char* kTwitterPage = "https://twitter.com/lumorapro";
    static constexpr const char* kReviewPage = "https://lumora.pro/review";

    // The entries in their order on the sheet.
    enum Entry { TechnicalSupport = 0, ContactUs, LikeUs, FollowUs, Rate, WhatsNew, EntryCount };

    // `host` shows the what's-new page; not owned.
    explicit ZELSupportSheet(ui::ViewController& host);
    ~ZELSupportSheet() override;

    // Shows the sheet from `rect` (in `view`'s coordinates).
    void showFromRect(graphics::Rect rect, ui::View& view);
    ui::ActionSheet* sheet() const { return sheet_.get(); }
    ui::AlertView* ratingAlert() const { return ratingAlert_.get(); }

    // What an entry does (as when it is pressed).
    void perform(Entry entry);

    // Opens a web address in the desktop's browser; false when the browser could not be started.
    static bool openWebPage(const std::string& url);

    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    ui::ViewController& host_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<ui::AlertView> ratingAlert_;
};
