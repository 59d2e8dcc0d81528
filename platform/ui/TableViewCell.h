#pragma once
// A row of a table view: a content view holding a text label, a detail label and an image
// view placed by the cell's style, an accessory, selection and highlight colours, and the
// delete and reorder controls shown while editing. Cells are reused by identifier.
// Main thread only.

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class ImageView;
class Label;
class TableView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View {
public:
    static constexpr float editingIndent = 32;
    static constexpr float reorderControlWidth = 40;

    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    ~TableViewCell() override;

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }
    View& contentView() const { return *contentView_; }
    Label& textLabel() const { return *textLabel_; }
    // nullptr for the default style, which has none.
    Label* detailTextLabel() const { return detailTextLabel_.get(); }
    ImageView& imageView() const { return *imageView_; }

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    bool showsReorderControl() const { return showsReorderControl_; }
    void setShowsReorderControl(bool v);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(TableViewCellEditingStyle style);
    bool showingDeleteConfirmation() const { return deleteConfirmation_; }
    void setShowingDeleteConfirmation(bool v);
    const std::string& deleteConfirmationTitle() const { return deleteTitle_; }
    void setDeleteConfirmationTitle(std::string title);

    // Parts, in the cell's bounds.
    graphics::Rect deleteControlRect() const;
    graphics::Rect deleteConfirmationRect() const;
    graphics::Rect reorderControlRect() const;
    graphics::Rect accessoryRect() const;

    // Called before the table hands the cell out again.
    virtual void prepareForReuse();

    // Grouped tables inset their cells and round the first and last of a section.
    void setGroupPosition(bool first, bool last, bool grouped);

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    void refreshHighlight();

    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> accessoryView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::Delete;
    std::string deleteTitle_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showsReorderControl_ = false;
    bool deleteConfirmation_ = false;
    bool grouped_ = false;
    bool firstInGroup_ = false;
    bool lastInGroup_ = false;
};

}  // namespace ui
