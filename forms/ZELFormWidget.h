#pragma once
// The on-page face of one widget of a terminal field. It forwards changes to its field with
// read-only and range checks and draws the field's appearance itself, from the field's value,
// into any graphics context in page space (bitmaps on screen, PDF pages at export).
// A widget is valid while its form lives (it refers to its field without owning it).

#include <memory>
#include <optional>

#include "PDFEngines/ZELPDFFormProtocol.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"

class ZELFormField;
class ZELIndirectObject;
class ZELPDFAnnotation;

class ZELFormWidget : public ZELPDFFormWidgetProtocol {
public:
    // The widget kind for the field's type; null for fields of type 4.
    static std::shared_ptr<ZELFormWidget> make(ZELFormField* field);
    ZELFormWidget(ZELFormField* field, std::shared_ptr<ZELPDFAnnotation> annot, int type);
    ~ZELFormWidget() override;

    // Colours all kinds draw with.
    static graphics::Color highlightColor() { return graphics::Color::rgb(0.4f, 0.6f, 1.0f, 0.3f); }
    static graphics::Color requiredColor() { return graphics::Color::rgb(254 / 255.f, 211 / 255.f, 217 / 255.f, 1); }
    static graphics::Color selectedRowColor() { return graphics::Color::rgb(0.5f, 0.5f, 0.5f, 0.8f); }

    // ZELPDFFormWidgetProtocol.
    void mergeDataWithAnnot(const std::shared_ptr<ZELPDFAnnotation>& annot) override;
    std::shared_ptr<ZELPDFAnnotation> annot() const override { return annot_; }
    bool isModified() const override;
    void setModified(bool modified) override;
    bool isReadOnly() const override;
    graphics::Rect Rect() const override { return rect_; }
    void drawInContext(graphics::Context& context) override { drawInContext(context, hilightFormFields_, false); }
    void drawInContext(graphics::Context& context, bool hightlight, bool flatterning) override;
    bool isDrawBorder() const override { return isEditing_; }
    // The outline of `borderRect()`.
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override;
    // The rectangle the selection border follows.
    virtual graphics::Rect borderRect() const { return rect_; }

    ZELFormField* field() const { return field_; }
    std::shared_ptr<ZELPDFAnnotation> formAnnot() const { return formAnnot_; }
    // The indirect object of the widget as found in the form's tree.
    std::shared_ptr<ZELIndirectObject> formAnnotObject() const;
    int type() const { return type_; }
    bool isHiden() const;
    bool isEditing() const { return isEditing_; }
    void setIsEditing(bool editing) { isEditing_ = editing; }
    bool hilightFormFields() const { return hilightFormFields_; }
    const graphics::Font& fontName() const { return fontName_; }
    void setFontName(graphics::Font font) { fontName_ = std::move(font); }
    const graphics::Color& fontColor() const { return fontColor_; }
    void setFontColor(graphics::Color color) { fontColor_ = color; }

    void parserFontFromDict(const std::shared_ptr<ZELPDFAnnotation>& annot);
    graphics::Font fontFromDA(const std::string& da) const;
    // Size 0 (automatic): the size whose line height is 0.8 of the rectangle's height, at most 12.
    void validateFontSize();

protected:
    // The per-kind drawing, in page space with the state saved; the base draws nothing.
    virtual void drawInSavedContext(graphics::Context&, bool, bool) {}
    // Shared steps: the required mark, and text drawn y-down into a y-up page rectangle.
    void drawRequiredMark(graphics::Context& context, bool hightlight, bool flatterning) const;
    // The widget's own /MK entry, else the field's: its caption (/CA) and colours (/BG, /BC).
    std::string caption() const;
    std::optional<graphics::Color> backgroundColor() const;
    std::optional<graphics::Color> borderColor() const;
    static graphics::Rect flipped(const graphics::Rect& rect) {
        return {rect.minX(), -rect.maxY(), rect.width(), rect.height()};
    }
    // Every kind's border is this wide and stroked along borderLine(), inside the rectangle: a
    // written appearance is cut at its box, which takes the outer half of a border on the edge.
    static constexpr float kBorderWidth = 1;
    graphics::Rect borderLine() const { return rect_.inset(kBorderWidth / 2, kBorderWidth / 2); }
    // Where a field's text is laid out, y down: inside the border with a margin as wide.
    graphics::Rect textBox() const { return flipped(rect_).inset(2 * kBorderWidth, 2 * kBorderWidth); }

    ZELFormField* field_;
    std::shared_ptr<ZELPDFAnnotation> annot_;
    std::shared_ptr<ZELPDFAnnotation> formAnnot_;
    int type_;
    graphics::Rect rect_;
    bool isEditing_ = false;
    bool hilightFormFields_ = true;
    graphics::Font fontName_ = graphics::Font::systemFont(0);
    graphics::Color fontColor_ = graphics::Color::black();
};
