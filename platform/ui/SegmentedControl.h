#pragma once
// A row of segments (titles or images) with one selected (-1: none). Touching a segment
// selects it and sends a value change; a momentary control does not keep the selection.
// Main thread only.

#include <string>
#include <vector>

#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

namespace ui {

enum class SegmentedControlStyle { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

class SegmentedControl : public Control {
public:
    static constexpr int noSegment = -1;

    explicit SegmentedControl(std::vector<std::string> titles = {});

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool v) { momentary_ = v; }
    SegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(SegmentedControlStyle style);
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> color);

    void insertSegmentWithTitle(std::string title, int index, bool animated = false);
    void insertSegmentWithImage(graphics::ImagePtr image, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegmentAtIndex(int index) const;
    void setTitle(std::string title, int forSegmentAtIndex);
    graphics::ImagePtr imageForSegmentAtIndex(int index) const;
    void setImage(graphics::ImagePtr image, int forSegmentAtIndex);
    bool isEnabledForSegmentAtIndex(int index) const;
    void setEnabled(bool enabled, int forSegmentAtIndex);
    using Control::setEnabled;
    void setWidth(float width, int forSegmentAtIndex);

    // The font titles are drawn with.
    static graphics::Font titleFont();
    // The width that shows every title whole (a title and its padding in each equal share),
    // at the current height.
    graphics::Size sizeThatFits(graphics::Size size) const override;

    // The segment's rectangle in the bounds, and the segment at a point (-1 for none).
    graphics::Rect rectForSegment(int index) const;
    int segmentAtPoint(graphics::Point point) const;

    bool beginTrackingWithTouch(const Touch& touch, const Event& event) override;
    void endTrackingWithTouch(const Touch* touch, const Event* event) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    struct Segment {
        std::string title;
        graphics::ImagePtr image;
        bool enabled = true;
        float width = 0;  // 0: an equal share
    };
    bool valid(int index) const { return index >= 0 && index < numberOfSegments(); }

    std::vector<Segment> segments_;
    int selected_ = noSegment;
    int highlightedSegment_ = noSegment;
    bool momentary_ = false;
    SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
    std::optional<graphics::Color> tint_;
};

}  // namespace ui
