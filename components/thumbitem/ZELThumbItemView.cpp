/*
 * Draws one thumbnail cell: a shadowed picture, a name and a date under it, and a check mark that
 * is hidden until the cell is selected. The constructor places the subviews from the frame's size,
 * and later calls change their text, colours, layout or busy state. Taps go to the delegate
 * together with the cell's index, so what a tap leads to is decided outside the view. Date texts
 * and fonts can be prepared ahead on a background queue, which spares the first cells some of that
 * work.
 */
#include "components/thumbitem/ZELThumbItemView.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <ctime>
#include <vector>

#include "components/glyphs/ZELNamedImage.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

// Rounds down, so a fraction of a second before 1970 falls in the earlier second instead of being
// cut towards zero. `localtime_r` fills the caller's own struct, which matters because date texts
// are also made on a background queue.
std::tm localTime(const foundation::Date& date) {
    const std::time_t t = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

// Prepares fonts[from / 2...] on the main thread in turns of their own, so that none of them is
// long: a font's metrics in one, its glyphs in the next.
void prepareInTurns(std::vector<graphics::Font> fonts, std::size_t from, float scale) {
    // `from` counts turns, two for each font. With two fonts, turns 0 and 1 are the first font's
    // metrics and glyphs, 2 and 3 the second's, and 4 ends the chain.
    if (from >= 2 * fonts.size()) return;
    foundation::DispatchQueue::mainQueue()->async([fonts = std::move(fonts), from, scale] {
        const graphics::Font& font = fonts[from / 2];
        if (from % 2 == 0) font.lineHeight();
        else font.prepare(scale);
        prepareInTurns(fonts, from + 1, scale);
    });
}

}  // namespace

// Picks the shortest pattern that still places the date: the time alone from local midnight on,
// the weekday within the last 7 days, month and day within the same year, else the year too. The
// order of the tests matters, since a date from today would pass the later ones as well. A date
// after `now` also gets the time alone.
std::string ZELThumbItemDateText(const foundation::Date& date, const foundation::Date& now) {
    std::tm today = localTime(now);
    today.tm_hour = today.tm_min = today.tm_sec = 0;
    const double midnight = static_cast<double>(std::mktime(&today));
    const double when = date.timeIntervalSince1970();
    const char* pattern = "MMM d, yyyy h:mm a";
    if (when >= midnight) pattern = "h:mm a";
    else if (now.timeIntervalSince1970() - when <= 7 * 24 * 3600) pattern = "EEE h:mm a";
    else if (localTime(date).tm_year == localTime(now).tm_year) pattern = "MMM d h:mm a";
    // A formatter is costly to make and a screen of cells asks for a few patterns only.
    thread_local std::map<std::string, std::unique_ptr<foundation::DateFormatter>> formatters;
    // The map belongs to the calling thread, so a formatter is never shared between threads and
    // needs no lock.
    auto& formatter = formatters[pattern];
    if (!formatter) formatter = std::make_unique<foundation::DateFormatter>(pattern);
    return formatter->stringFromDate(date);
}

// Returns at once, as the work runs on a global queue; calls after the first do nothing.
void ZELPrepareThumbItemDateTexts() {
    static std::once_flag started;
    std::call_once(started, [] {
        foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Default)->async([] {
            // One date for each pattern.
            const auto now = foundation::Date::now();
            for (double daysAgo : {0.0, 2.0, 40.0, 400.0})
                ZELThumbItemDateText(foundation::Date(now->timeIntervalSinceReferenceDate() - daysAgo * 86400), *now);
        });
    });
}

ZELThumbItemView::ZELThumbItemView(graphics::Rect frame) : ui::View(frame) {
    const float W = frame.size.width, H = frame.size.height;
    const bool pad = isPad();
    setBackgroundColor(graphics::Color::clear());
    layer().setCornerRadius(8);
    layer().setMasksToBounds(false);
    const float vertical = pad ? 20 : 10;
    const graphics::Rect R(10, vertical, W - 20, H - 2 * vertical);

    // The picture starts at y 0, not at R's top. On a phone with H = 200, R is 180 high and t is
    // 150; the gap of 5, the name's 20 and the date's 15 then end at about 190, R's bottom edge.
    const float t = R.size.height - (pad ? 55 : 30);
    const float width = t * 0.772f;
    imageThumb_ = std::make_shared<ui::ImageView>(graphics::Rect(R.midX() - width / 2, 0, width, t).integral());
    imageThumb_->setContentMode(ui::ViewContentModeScaleAspectFit);
    imageThumb_->setOpaque(false);
    auto& thumbLayer = imageThumb_->layer();
    thumbLayer.setMasksToBounds(false);
    // The picture and its shadow are kept as one bitmap, which has to be made at the screen's
    // scale to stay sharp.
    thumbLayer.setShouldRasterize(true);
    thumbLayer.setRasterizationScale(ui::Screen::mainScreen().scale());
    thumbLayer.setShadowColor(graphics::Color::black());
    thumbLayer.setShadowOpacity(0.7f);
    thumbLayer.setShadowOffset({0, 2});
    thumbLayer.setShadowRadius(2);
    addSubview(imageThumb_);

    lblFileName_ = std::make_shared<ui::Label>(graphics::Rect(R.minX(), imageThumb_->frame().maxY() + 5, R.size.width, 20));
    lblFileName_->setBackgroundColor(graphics::Color::clear());
    lblFileName_->setTextAlignment(graphics::TextAlignment::Center);
    lblFileName_->setTextColor(graphics::Color::gray(119 / 255.0f));
    lblFileName_->setNumberOfLines(1);
    lblFileName_->setLineBreakMode(graphics::LineBreakMode::TruncateMiddle);
    lblFileName_->setFont(nameFont());
    addSubview(lblFileName_);

    lblLastModified_ = std::make_shared<ui::Label>(graphics::Rect(R.minX(), lblFileName_->frame().maxY(), R.size.width, 15));
    lblLastModified_->setBackgroundColor(graphics::Color::clear());
    lblLastModified_->setTextAlignment(graphics::TextAlignment::Center);
    lblLastModified_->setTextColor(graphics::Color::gray(179 / 255.0f));
    lblLastModified_->setNumberOfLines(1);
    lblLastModified_->setFont(dateFont());
    addSubview(lblLastModified_);

    imageSelect_ = std::make_shared<ui::ImageView>(graphics::Rect(W - 40, 0, 40, 40));
    // Looked for once: every cell shows the same check mark (views live on the main thread).
    static const graphics::ImagePtr checkMark = ZELNamedImage("images/blue_circle_checkmark");
    imageSelect_->setImage(checkMark);
    imageSelect_->setHidden(true);
    addSubview(imageSelect_);

    // The point is converted to this view's coordinates, the ones `tapped` compares with the
    // label's frame.
    tap_ = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureRecognizerState::Ended) tapped(g.locationInView(this));
    });
    tap_->setCancelsTouchesInView(false);
    tap_->setDelegate(this);
    addGestureRecognizer(tap_);
}

// The constructor and `prepareFonts` both take their fonts from here and from `dateFont`, so the
// sizes prepared are the sizes shown.
graphics::Font ZELThumbItemView::nameFont() { return graphics::Font::boldSystemFont(isPad() ? 15 : 13); }

graphics::Font ZELThumbItemView::dateFont() { return graphics::Font::boldSystemFont(isPad() ? 12 : 10); }

void ZELThumbItemView::prepareFonts() {
    // A plain flag without a lock, so calls must come from one thread.
    static bool started = false;
    if (started) return;
    started = true;
    const float scale = ui::Screen::mainScreen().scale();
    const std::vector<graphics::Font> fonts{nameFont(), dateFont()};
    // The background pass comes first; only when it is through are the turns on the main queue
    // started.
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Default)->async([fonts, scale] {
        for (const auto& font : fonts) font.prepare(scale);
        prepareInTurns(fonts, 0, scale);
    });
}

void ZELThumbItemView::setIsSelected(bool selected) {
    isSelected_ = selected;
    imageSelect_->setHidden(!selected);
}

// Also sets the name's colour, grey for a folder and orange otherwise, replacing the grey given by
// the page layout if it is called after it.
void ZELThumbItemView::updateLastModifiedText(const foundation::Date& date, bool isFolder) {
    lblLastModified_->setText(ZELThumbItemDateText(date, *foundation::Date::now()));
    lblFileName_->setTextColor(isFolder ? graphics::Color::gray(119 / 255.0f)
                                        : graphics::Color::rgb(228 / 255.0f, 121 / 255.0f, 17 / 255.0f));
}

// A tap on the name asks for a rename; one anywhere else, the date included, reports a selection.
// The cell does not mark itself: the check mark changes only through `setIsSelected`.
void ZELThumbItemView::tapped(graphics::Point point) {
    if (!delegate_) return;
    if (lblFileName_->frame().contains(point)) delegate_->thumbItemViewOnRename(*this, index_);
    else delegate_->thumbItemViewOnSelect(*this, index_);
}

// Works from `size`, not from the view's own frame. For 120 by 170 the picture is 100 by 120 at
// (10, 10), and the 50 wide label sits at x 35, y 140, centred under it. The date is hidden and
// nothing here shows it again.
void ZELThumbItemView::pageManagementLayoutForPageIndexLableWithSize(graphics::Size size) {
    imageThumb_->setFrame(graphics::Rect(10, 10, size.width - 20, size.height - 50).integral());
    const graphics::Rect thumb = imageThumb_->frame();
    lblFileName_->setFrame(graphics::Rect((thumb.size.width - 50) / 2 + 10, thumb.maxY() + 10, 50, lblFileName_->frame().size.height));
    lblFileName_->setTextAlignment(graphics::TextAlignment::Center);
    lblFileName_->setTextColor(graphics::Color::gray(119 / 255.0f));
    lblFileName_->setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.7f));
    lblFileName_->setFont(graphics::Font::boldSystemFont(15));
    lblFileName_->layer().setCornerRadius(10);
    lblLastModified_->setHidden(true);
}

void ZELThumbItemView::showActivityIndicator() {
    // Removes an earlier indicator and dimming first, so repeated calls don't stack them.
    hideActivityIndicator();
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setCenter({imageThumb_->frame().midX(), imageThumb_->frame().midY()});
    addSubview(activityIndicator_);
    dimView_ = std::make_shared<ui::View>(imageThumb_->frame());
    dimView_->setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.4f));
    // The indicator must already be a subview, as the dimming is placed relative to it: over the
    // picture, under the spinner.
    insertSubviewBelow(dimView_, activityIndicator_.get());
    activityIndicator_->startAnimating();
}

// Does nothing when no indicator is shown, so it may be called at any time. Dropping the pointers
// also tells `layoutSubviews` that there is nothing to centre.
void ZELThumbItemView::hideActivityIndicator() {
    if (dimView_) dimView_->removeFromSuperview();
    dimView_.reset();
    if (activityIndicator_) {
        activityIndicator_->stopAnimating();
        activityIndicator_->removeFromSuperview();
    }
    activityIndicator_.reset();
}

void ZELThumbItemView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (activityIndicator_) activityIndicator_->setCenter({imageThumb_->frame().midX(), imageThumb_->frame().midY()});
}
