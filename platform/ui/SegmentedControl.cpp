/*
 * Draws a row of titles or images and lets a touch choose one, sending a value-changed event.
 * Segments sit in one vector and are addressed by index, with noSegment for no choice.
 * rectForSegment works out the geometry from the current bounds on each call and serves both hit
 * testing and drawing, so the two agree without a cached layout. Inserting or removing shifts the
 * selection so that it stays with its segment. Changes made from code redraw but send no event.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/graphics/Context.h"
#include "platform/ui/Touch.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
    // A width of 0 marks a segment that shares the free space.
    for (auto& t : titles) segments_.push_back({std::move(t), nullptr, true, 0});
    float width = 0;
    // Sums each title's own need: titles measuring 20 and 80 points give 44 + 100 = 144.
    for (auto& s : segments_) width += std::max(44.f, titleFont().sizeOfString(s.title).width + 20);
    setFrame({0, 0, width, 44});
}

graphics::Font SegmentedControl::titleFont() { return graphics::Font::boldSystemFont(13); }

graphics::Size SegmentedControl::sizeThatFits(graphics::Size) const {
    float fixed = 0, share = 0;
    int shares = 0;
    for (const auto& s : segments_) {
        if (s.width > 0) {
            fixed += s.width;
            continue;
        }
        float need = s.image ? s.image->size().width : titleFont().sizeOfString(s.title).width;
        // Sharing segments come out equally wide, so the neediest sets the share: needs of 44 and
        // 100 beside a fixed 60 give 60 + 2 * 100 = 260.
        share = std::max(share, std::max(44.f, need + 20));
        ++shares;
    }
    return {fixed + share * static_cast<float>(shares), bounds().size.height};
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // An index that is not valid clears the selection.
    if (!valid(index)) index = noSegment;
    if (selected_ == index) return;
    selected_ = index;
    setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style) {
    style_ = style;
    setNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<graphics::Color> color) {
    tint_ = color;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index, bool) {
    // The count itself is allowed and appends; with three segments, -3 becomes 0 and 10 becomes 3.
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{std::move(title), nullptr, true, 0});
    // Inserting at 1 while 1 is selected moves the selection to 2; inserting at 2 leaves it.
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithImage(graphics::ImagePtr image, int index, bool) {
    index = std::clamp(index, 0, numberOfSegments());
    segments_.insert(segments_.begin() + index, Segment{{}, std::move(image), true, 0});
    if (selected_ >= index) ++selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(int index, bool) {
    if (!valid(index)) return;
    segments_.erase(segments_.begin() + index);
    // Removing the chosen segment leaves none chosen; with 2 chosen, removing 0 makes it 1.
    if (selected_ == index) selected_ = noSegment;
    else if (selected_ > index) --selected_;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = noSegment;
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const { return valid(index) ? segments_[index].title : ""; }

void SegmentedControl::setTitle(std::string title, int index) {
    if (!valid(index)) return;
    segments_[index].title = std::move(title);
    // A segment shows one or the other, and drawing prefers the image, so the old one must go for
    // the title to appear.
    segments_[index].image.reset();
    setNeedsDisplay();
}

graphics::ImagePtr SegmentedControl::imageForSegmentAtIndex(int index) const {
    return valid(index) ? segments_[index].image : nullptr;
}

void SegmentedControl::setImage(graphics::ImagePtr image, int index) {
    if (!valid(index)) return;
    segments_[index].image = std::move(image);
    segments_[index].title.clear();
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const { return valid(index) && segments_[index].enabled; }

void SegmentedControl::setEnabled(bool enabled, int index) {
    if (!valid(index)) return;
    segments_[index].enabled = enabled;
    setNeedsDisplay();
}

void SegmentedControl::setWidth(float width, int index) {
    if (!valid(index)) return;
    // Negative widths become 0, which returns the segment to sharing.
    segments_[index].width = std::max(0.f, width);
    setNeedsDisplay();
}

graphics::Rect SegmentedControl::rectForSegment(int index) const {
    if (!valid(index)) return {};
    graphics::Rect b = bounds();
    float fixed = 0;
    int shares = 0;
    for (auto& s : segments_) {
        if (s.width > 0) fixed += s.width;
        else ++shares;
    }
    // In 300 points with the first segment fixed at 60, two others get 120 each, and the third
    // starts at 180. Fixed widths beyond the bounds leave a share of 0, and the test on shares
    // avoids dividing by zero.
    float share = shares ? std::max(0.f, b.size.width - fixed) / static_cast<float>(shares) : 0;
    float x = b.minX();
    for (int i = 0; i < index; ++i) x += segments_[i].width > 0 ? segments_[i].width : share;
    float w = segments_[index].width > 0 ? segments_[index].width : share;
    return {x, b.minY(), w, b.size.height};
}

int SegmentedControl::segmentAtPoint(graphics::Point point) const {
    for (int i = 0; i < numberOfSegments(); ++i)
        if (rectForSegment(i).contains(point)) return i;
    return noSegment;
}

bool SegmentedControl::beginTrackingWithTouch(const Touch& touch, const Event&) {
    int index = segmentAtPoint(touch.locationInView(this));
    // Validity is tested before indexing, since a touch outside the segments gives noSegment.
    if (!valid(index) || !segments_[index].enabled) return false;
    if (momentary_) {
        highlightedSegment_ = index;
        // Set before the event so that handlers can read which segment was pressed;
        // endTrackingWithTouch clears it. Each press sends an event, even on the same segment.
        selected_ = index;
        sendActionsForControlEvents(ControlEventValueChanged);
        setNeedsDisplay();
        return true;
    }
    // The event goes out as the touch lands, not when it lifts, and touching the chosen segment
    // again sends nothing.
    if (index != selected_) {
        setSelectedSegmentIndex(index);
        sendActionsForControlEvents(ControlEventValueChanged);
    }
    return true;
}

void SegmentedControl::endTrackingWithTouch(const Touch*, const Event*) {
    if (momentary_) {
        highlightedSegment_ = noSegment;
        // The momentary choice ends silently, without a second event.
        selected_ = noSegment;
        setNeedsDisplay();
    }
}

void SegmentedControl::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Color tint = tint_.value_or(graphics::Color::rgb(0.2f, 0.4f, 0.8f));
    const graphics::Font font = titleFont();
    for (int i = 0; i < numberOfSegments(); ++i) {
        // Half a point in on each side, so a one-point stroke centred on the edge stays within the
        // segment.
        graphics::Rect r = rectForSegment(i).inset(0.5f, 0.5f);
        bool on = i == selected_ || i == highlightedSegment_;
        context.setFillColor(on ? tint : graphics::Color::white());
        context.fillRect(r);
        context.setStrokeColor(graphics::Color::gray(0.55f));
        context.strokeRect(r);
        const Segment& s = segments_[i];
        if (s.image) {
            graphics::Size is = s.image->size();
            const graphics::Rect at{r.midX() - is.width / 2, r.midY() - is.height / 2, is.width, is.height};
            context.saveGState();
            // Dims the image for a disabled segment or control; the saved state keeps this from
            // reaching the next segment.
            if (!s.enabled || !isEnabled()) context.setAlpha(0.4f);
            // On a dark chosen segment the picture shows in white, as a title does.
            const graphics::RGBA ground = tint.toRGB();
            // Weighs the tint's brightness: the default gives 0.06 + 0.236 + 0.088 = 0.384, so the
            // image turns white, while pure yellow gives 0.89 and the image keeps its colours.
            const bool dark = on && ground.red * 0.3f + ground.green * 0.59f + ground.blue * 0.11f < 0.5f;
            // Source-atop paints only where pixels already exist. In a layer of its own that means
            // the image's shape; drawn straight onto the filled segment, the white would cover the
            // whole rectangle.
            if (dark) context.beginTransparencyLayer();
            context.drawImageTopDown(at, *s.image);
            if (dark) {
                context.setBlendMode(graphics::BlendMode::SourceAtop);
                context.setFillColor(graphics::Color::white());
                context.fillRect(at);
                context.endTransparencyLayer();
            }
            context.restoreGState();
        } else {
            graphics::Color text = on ? graphics::Color::white() : graphics::Color::gray(0.3f);
            if (!s.enabled || !isEnabled()) text = text.withAlpha(0.4f);
            context.setFillColor(text);
            // One line height centred on the middle places the title vertically.
            float h = font.lineHeight();
            context.drawString(s.title, {r.minX(), r.midY() - h / 2, r.size.width, h}, font, graphics::TextAlignment::Center,
                               graphics::LineBreakMode::TruncateTail);
        }
    }
}

}  // namespace ui
