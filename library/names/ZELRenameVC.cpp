/*
 * Asks for a name, either to rename an existing item or to create a folder or blank document.
 * Done, from the bar button or the return key, runs doDoneRenaming, which cleans the text and
 * refuses bad names with an alert. A rename is carried out here through the store, and the
 * delegate then hears the new path; for a new item only a free name is worked out, and creating it
 * is left to the delegate. The mode flags and fileObj_ must be set before loadView, which picks
 * title, text and picture from them.
 */
#include "library/names/ZELRenameVC.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/util/Util.h"
#include "components/glyphs/ZELNamedImage.h"
#include "components/thumbitem/ZELThumbItemView.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WidthLayoutView.h"
#include "store/library/ZELFileManager.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

graphics::ImagePtr bundleImage(const std::string& name) { return ZELNamedImage(name); }

}  // namespace

ZELRenameVC::ZELRenameVC() = default;

ZELRenameVC::~ZELRenameVC() {
    // The notification blocks and the field's delegate both hold a bare pointer to this
    // controller, so both are undone before it goes.
    if (observing_) foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (txtFileName_) txtFileName_->setDelegate(nullptr);
}

std::string ZELRenameVC::escapeSpecialCharacter(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // strchr also matches the terminating zero of the forbidden list, so a zero byte is tested
    // first and kept. Forbidden characters are dropped, not replaced.
    for (char c : text)
        if (c == '\0' || !std::strchr(kForbiddenCharacters, c)) out += c;
    return out;
}

ZELRenameVC::CleanedName ZELRenameVC::cleanName(const std::string& typed) {
    CleanedName result;
    result.name = escapeSpecialCharacter(Util::trimString(typed));
    // Dropping characters can uncover new blanks at the ends, so the check trims again: a
    // forbidden character followed by " .x" leaves " .x", which is still caught as a leading dot.
    // The second trim serves the check alone; result.name keeps those blanks.
    const std::string trimmed = Util::trimString(result.name);
    if (trimmed.empty())
        result.check = NameCheck::Empty;
    else if (trimmed.front() == '.')
        result.check = NameCheck::LeadingDot;  // hidden, or only dots ("." and ".." among them)
    return result;
}

// May be null, so callers test the result.
std::shared_ptr<ZELFileManager> ZELRenameVC::manager() const {
    return fileManager_ ? fileManager_ : ZELFileManager::defaultManager();
}

void ZELRenameVC::presentFrom(ui::ViewController& host) {
    // Needs a controller already held by a shared_ptr; the navigation controller then shares its
    // ownership.
    auto self = std::static_pointer_cast<ZELRenameVC>(shared_from_this());
    host.presentViewController(std::make_shared<ui::NavigationController>(self), true);
}

void ZELRenameVC::loadView() {
    // The view's layout block holds the controller weakly: a strong reference would form a cycle,
    // since the controller owns the view and the view its block.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto view = std::make_shared<ui::WidthLayoutView<ui::View>>(ui::Screen::mainScreen().bounds(), [weak](float width) {
        if (auto self = weak.lock()) static_cast<ZELRenameVC&>(*self).layoutForWidth(width);
    });
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    view->setBackgroundColor(graphics::Color::gray(0.85f));
    setView(view);

    if (isRenameMode_)
        setTitle(foundation::localizedString("Rename Document"));
    else
        setTitle(foundation::localizedString(isNewFolder_ ? "New Folder" : "New Document"));
    // loadView may run more than once, but the observers are registered only the first time; the
    // destructor removes them.
    if (!observing_) {
        observing_ = true;
        auto& center = foundation::NotificationCenter::defaultCenter();
        center.addObserver(this, ui::KeyboardWillShowNotification, nullptr,
                           [this](const foundation::Notification& n) { keyboardWillShow(n); });
        center.addObserver(this, ui::KeyboardWillHideNotification, nullptr,
                           [this](const foundation::Notification& n) { keyboardWillHide(n); });
    }

    auto cancel = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Cancel"), ui::BarButtonItemStyle::Bordered);
    cancel->setHandler([this](ui::BarButtonItem&) { doCancelRenaming(); });
    navigationItem().setLeftBarButtonItem(cancel);
    auto done = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Done);
    done->setHandler([this](ui::BarButtonItem&) { doDoneRenaming(); });
    navigationItem().setRightBarButtonItem(done);

    imgFileThumb_ = std::make_shared<ui::ImageView>();
    imgFileThumb_->setContentMode(ui::ViewContentModeScaleAspectFit);
    view->addSubview(imgFileThumb_);

    txtFileName_ = std::make_shared<ui::TextField>();
    txtFileName_->setDelegate(this);
    txtFileName_->setTextAlignment(graphics::TextAlignment::Center);
    txtFileName_->setReturnKeyType(ui::ReturnKeyType::Done);
    txtFileName_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    txtFileName_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    txtFileName_->setAdjustsFontSizeToFitWidth(true);
    if (isPad()) txtFileName_->setFont(graphics::Font::systemFont(30));
    view->addSubview(txtFileName_);

    if (isRenameMode_) {
        txtFileName_->setText(fileObj_ ? fileObj_->fileName() : std::string());
        graphics::ImagePtr image;
        // The cell's own picture is reused when it has one; otherwise the generic document image
        // stands in.
        if (fileThumb_ && fileThumb_->imageThumb()) image = fileThumb_->imageThumb()->image();
        imgFileThumb_->setImage(image ? image : bundleImage("images/pdf"));
    } else if (isNewFolder_) {
        txtFileName_->setText(foundation::localizedString("New Folder"));
        imgFileThumb_->setImage(bundleImage("images/doc_folder"));
    } else {
        txtFileName_->setText(foundation::localizedString("New Document"));
        imgFileThumb_->setImage(bundleImage("images/pdf"));
    }

    txtLable_ = std::make_shared<ui::Label>();
    txtLable_->setBackgroundColor(graphics::Color::clear());
    txtLable_->setTextColor(graphics::Color::gray(0.6f));
    txtLable_->setNumberOfLines(0);
    txtLable_->setLineBreakMode(graphics::LineBreakMode::WordWrap);
    txtLable_->setTextAlignment(graphics::TextAlignment::Center);
    txtLable_->setText(foundation::localizedString(kHint));
    view->addSubview(txtLable_);

    layoutForWidth(view->bounds().width());
}

void ZELRenameVC::viewDidAppear(bool) {
    // The selection is set only once the field has the keyboard. Its length is counted in UTF-16
    // units, not bytes, so a localized name with accents is covered exactly.
    if (!txtFileName_ || !txtFileName_->becomeFirstResponder()) return;
    // A new item's default name is selected, so that typing replaces it.
    if (!isRenameMode_) txtFileName_->setSelectedRange({0, ui::utf16Length(txtFileName_->text())});
}

bool ZELRenameVC::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) { return true; }

// The cover, the field and the hint under it, centred; as wide as at full size where the width
// allows, narrower (the cover scaled alike) where it does not. The hint takes the lines its
// text needs.
void ZELRenameVC::layoutForWidth(float width) {
    // The width callback can come before loadView has made its subviews. The picture is created
    // before the field, so these two tests cover it as well.
    if (!txtFileName_ || !txtLable_) return;
    const bool pad = isPad();
    const float margin = pad ? 20 : 10;
    const float room = std::max(0.f, width - 2 * margin);
    const graphics::Size cover = pad ? graphics::Size{440, 400} : graphics::Size{220, 200};
    // Never above 1, so the cover shrinks but does not grow. On a phone layout 130 wide, room is
    // 110, the scale 0.5 and the cover 110 x 100.
    const float coverScale = std::min(1.f, room / cover.width);
    const graphics::Size thumb{std::floor(cover.width * coverScale), std::floor(cover.height * coverScale)};
    imgFileThumb_->setFrame({std::floor((width - thumb.width) / 2), 10, thumb.width, thumb.height});
    const float fieldWidth = std::min(pad ? 520.f : 260.f, room);
    const float fieldHeight = pad ? 50 : 30;
    const float x = std::floor((width - fieldWidth) / 2);
    // On a phone layout 320 wide the cover is 220 x 200 at x 50, the field 260 wide at (30, 220),
    // and the hint 270 wide at (25, 250).
    const float y = 10 + thumb.height + (pad ? 20 : 10);
    txtFileName_->setFrame({x, y, fieldWidth, fieldHeight});
    // The hint may reach 5 points past each side of the field.
    const float hintWidth = std::min(fieldWidth + 10, std::max(0.f, width - 2));
    // The huge height leaves the text unbounded, so the measured height covers every wrapped line.
    // The frame below is at least 50 high on both devices: 50 + 0 on a pad, 30 + 20 on a phone.
    const float text = std::ceil(txtLable_->sizeThatFits({hintWidth, 100000}).height);
    txtLable_->setFrame({std::floor((width - hintWidth) / 2), y + fieldHeight, hintWidth, std::max(text, fieldHeight + (pad ? 0 : 20))});
}

void ZELRenameVC::keyboardWillShow(const foundation::Notification& notification) {
    if (!isViewLoaded() || !txtFileName_) return;
    const auto* info = notification.userInfo().get();
    const graphics::Rect begin = ui::Keyboard::rectFromUserInfo(info, ui::KeyboardFrameBeginUserInfoKey);
    const bool portrait = ui::isPortrait(ui::Application::sharedApplication().statusBarOrientation());
    // The keyboard's rectangle does not turn with the interface, so in landscape its width is the
    // height it covers.
    const float keyboard = portrait ? begin.height() : begin.width();
    graphics::Rect frame = view()->frame();
    const graphics::Rect field = txtFileName_->frame();
    const float free = frame.height() - (field.origin.y + field.height());
    if (keyboard <= free) return;
    // Lifts the view until the field clears the keyboard by 50 points. With a view 480 high, a
    // field ending at 250 and a keyboard of 260, 230 points are free, so the view moves up 260 -
    // 230 + 50 = 80. A keyboard of 216 would fit and return above.
    frame.origin.y -= keyboard - free + 50;
    if (!isPad()) frame.size.height += 50;
    // The block captures the frame by reference and so relies on animate running it before
    // returning.
    ui::View::animate(ui::Keyboard::durationFromUserInfo(info), [&] { view()->setFrame(frame); });
}

void ZELRenameVC::keyboardWillHide(const foundation::Notification& notification) {
    if (!isViewLoaded()) return;
    graphics::Rect frame = view()->frame();
    // Sets fixed values instead of reversing the shift, so nothing has to be remembered from
    // keyboardWillShow.
    frame.origin.y = 0;
    if (!isPad()) frame.size.height = ui::Screen::mainScreen().bounds().height();
    ui::View::animate(ui::Keyboard::durationFromUserInfo(notification.userInfo().get()), [&] { view()->setFrame(frame); });
}

bool ZELRenameVC::textFieldShouldReturn(ui::TextField&) {
    doDoneRenaming();
    return true;
}

void ZELRenameVC::dismiss() {
    // presentFrom wraps this screen in a navigation controller, so that is what gets dismissed; if
    // nothing was presented, this does nothing.
    ui::ViewController* shown = navigationController();
    if (!shown) shown = this;
    if (shown->presentingViewController()) shown->dismissViewControllerAnimated(true);
}

void ZELRenameVC::doCancelRenaming() { dismiss(); }

// Returns true when the screen is finished and dismissed, false when an alert was shown and the
// user can try again.
bool ZELRenameVC::doDoneRenaming() {
    if (!txtFileName_) return false;
    const CleanedName cleaned = cleanName(txtFileName_->text());
    // The cleaned text goes back into the field even when it is refused, so the user sees what was
    // judged.
    txtFileName_->setText(cleaned.name);
    if (cleaned.check == NameCheck::Empty) {
        Util::displayAlertWithMessage(foundation::localizedString(kEmptyNameMessage), 0);
        return false;
    }
    if (cleaned.check == NameCheck::LeadingDot) {
        Util::displayAlertWithMessage(foundation::localizedString(kLeadingDotMessage), 0);
        return false;
    }
    auto store = manager();
    if (isRenameMode_) {
        // An unchanged name closes the screen without touching the store or telling the delegate.
        if (!fileObj_ || cleaned.name == fileObj_->fileName()) {
            dismiss();
            return true;
        }
        // Copied before the call because the outcome is read from the item itself: renameFile is
        // taken to have failed if the path is the same afterwards.
        const std::string oldPath = fileObj_->path();
        if (store) store->renameFile(fileObj_, cleaned.name);
        if (!store || fileObj_->path() == oldPath) {
            // The cell and the item keep their old name.
            Util::displayAlertWithMessage(foundation::localizedString(kRenameFailedMessage), 0);
            return false;
        }
        // The labels are filled from the item rather than the typed text, so the cell shows the
        // name the item really has now.
        if (fileThumb_) {
            fileThumb_->lblFileName()->setText(fileObj_->fileName());
            if (fileObj_->lastModified())
                fileThumb_->lblLastModified()->setText(Util::getLastModifiedDataFromDate(*fileObj_->lastModified()));
        }
        // Taken as a copy, so the path outlives the release of fileObj_ below. The delegate is
        // told before the item and cell are let go and the screen closes.
        const std::string newPath = fileObj_->path();
        if (delegate_) delegate_->ZELRenameVCOnFinishRenaming(*this, newPath);
        fileObj_.reset();
        fileThumb_.reset();
        dismiss();
        return true;
    }
    // When creating, fileObj_ is the folder that will hold the new item, not the item; without one
    // the store's root is used.
    const std::string folder = fileObj_ ? fileObj_->path() : (store ? store->rootPath() : std::string());
    // The store's own rule makes the name free in the folder and cuts it to what a file name holds.
    const std::string name = store ? store->createACopiedNameOfFile(cleaned.name, folder, false) : cleaned.name;
    // The store can also come back with no name, which is refused like an empty entry.
    if (name.empty()) {
        Util::displayAlertWithMessage(foundation::localizedString(kEmptyNameMessage), 0);
        return false;
    }
    if (delegate_) {
        if (isNewFolder_)
            delegate_->ZELRenameVCOnFinishAddNewFolder(*this, name);
        else
            delegate_->ZELRenameVCOnFinishAddNewBlankPDF(*this, name);
    }
    dismiss();
    return true;
}
