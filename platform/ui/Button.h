/*
 * Declares a control that picks its title, colours and images by control state and shows them
 * through a label and an image view it creates itself. Callers fill the tables through the
 * setters; the private refresh() carries the entries for the current state into those two views.
 */
#pragma once
// A push button: a title and an image per control state (falling back to the normal state's),
// an optional background image, drawn flat; the rounded-rectangle type draws a bordered white
// box. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"

namespace ui {

// Only declared here, so code that uses titleLabel() or imageView() must include the matching
// header.
class ImageView;
class Label;

// Fixed at construction; it decides the starting colours and font, the padding and what is drawn
// behind the title.
enum class ButtonType { Custom = 0, RoundedRect = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    explicit Button(graphics::Rect frame = {}, ButtonType type = ButtonType::Custom);
    ~Button() override;

    ButtonType buttonType() const { return type_; }

    // The state is the table key; nullopt removes that state's entry.
    void setTitle(std::optional<std::string> title, uint32_t state);
    std::optional<std::string> titleForState(uint32_t state) const;
    void setTitleColor(std::optional<graphics::Color> color, uint32_t state);
    graphics::Color titleColorForState(uint32_t state) const;
    void setImage(graphics::ImagePtr image, uint32_t state);
    graphics::ImagePtr imageForState(uint32_t state) const;
    void setBackgroundImage(graphics::ImagePtr image, uint32_t state);
    graphics::ImagePtr backgroundImageForState(uint32_t state) const;

    // What the current state shows.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    graphics::ImagePtr currentImage() const { return imageForState(state()); }

    // Font changes made through this last, but text and colour are overwritten at the next
    // refresh(), so set those through the button.
    Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() const { return *imageView_; }

    void layoutSubviews() override;
    graphics::Size sizeThatFits(graphics::Size size) const override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

protected:
    void stateDidChange() override;

private:
    // Defined in Button.cpp, so it can be used only there.
    template <class T>
    static T lookup(const std::map<uint32_t, T>& table, uint32_t state);
    void refresh();

    ButtonType type_;
    std::map<uint32_t, std::string> titles_;
    std::map<uint32_t, graphics::Color> titleColors_;
    // Holds no null images, since the setter erases the entry instead; the same goes for
    // backgrounds_.
    std::map<uint32_t, graphics::ImagePtr> images_;
    std::map<uint32_t, graphics::ImagePtr> backgrounds_;
    // Created with the button and never replaced, so the accessors can return references.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
