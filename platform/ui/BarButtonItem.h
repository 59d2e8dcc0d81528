#pragma once
// A button of a navigation bar or toolbar: a title, an image, a system item drawn as our own
// glyph, a custom view, or a flexible or fixed space. Its action goes to its target (nullptr:
// up the chain from the first responder) with the item as sender. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/Responder.h"

namespace graphics {
class Context;
}

namespace ui {

class View;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

enum class BarButtonSystemItem {
    Done = 0, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks,
    Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};

class BarButtonItem : public Responder {
public:
    BarButtonItem(std::string title, BarButtonItemStyle style, Responder* target = nullptr, std::string action = {});
    BarButtonItem(graphics::ImagePtr image, BarButtonItemStyle style, Responder* target = nullptr,
                  std::string action = {});
    BarButtonItem(BarButtonSystemItem item, Responder* target = nullptr, std::string action = {});
    explicit BarButtonItem(std::shared_ptr<View> customView);
    ~BarButtonItem() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const graphics::ImagePtr& image() const { return image_; }
    void setImage(graphics::ImagePtr image);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    bool isSystemItem() const { return systemItem_.has_value(); }
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    bool isSpace() const {
        return systemItem_ == BarButtonSystemItem::FlexibleSpace || systemItem_ == BarButtonSystemItem::FixedSpace;
    }
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view);
    float width() const { return width_; }
    void setWidth(float width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    Responder* target() const { return target_; }
    void setTarget(Responder* target) { target_ = target; }
    const std::string& action() const { return action_; }
    void setAction(std::string action) { action_ = std::move(action); }
    // A handler run in place of the action when set.
    void setHandler(std::function<void(BarButtonItem&)> handler) { handler_ = std::move(handler); }

    // The tap: the handler, else the action.
    void trigger();

    // The view that shows the item on a bar (made on first use; the custom view when set).
    View& view();
    // Draws a system item's glyph centred in `rect`.
    static void drawSystemGlyph(graphics::Context& context, BarButtonSystemItem item, graphics::Rect rect,
                                const graphics::Color& color);
    // The text a system item shows, or empty for a glyph.
    static std::string systemTitle(BarButtonSystemItem item);

private:
    void changed();

    std::string title_;
    graphics::ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    std::shared_ptr<View> button_;
    float width_ = 0;
    bool enabled_ = true;
    int tag_ = 0;
    Responder* target_ = nullptr;
    std::string action_;
    std::function<void(BarButtonItem&)> handler_;
};

}  // namespace ui
