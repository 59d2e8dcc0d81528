#pragma once
// Each annotation tool's remembered style, one dictionary per tool in the standard user
// defaults: the style the user last gave a new annotation of that tool, restored onto the next.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

class ZELPDFAnnotation;

class ZELToolStyleDefaults {
public:
    static constexpr const char* kBorderColor = "BorderColor";
    static constexpr const char* kFillColor = "FillColor";
    static constexpr const char* kBorderStyle = "BorderStyle";
    static constexpr const char* kLineEnding = "LineEnding";
    static constexpr const char* kBorderThickness = "BorderThickness";
    static constexpr const char* kOpacity = "AnnotOpacityKey";
    static constexpr const char* kNormalRealisticInk = "NormalRealisticInk";

    ZELToolStyleDefaults() = delete;

    // "Toolbar-FreeTextCallout", "Toolbar-InkHighlighter", else "Toolbar-" and the Subtype.
    static std::string toolbarName(const ZELPDFAnnotation& annotation);
    // The field of the annotation's tool dictionary; nullptr when absent.
    static foundation::ObjectPtr styleValueForKey(std::string_view key, const ZELPDFAnnotation& annotation);
    // Sets one field of the tool dictionary (made when missing) and stores it back.
    static void setStyleValue(const foundation::ObjectPtr& value, std::string_view key,
                              const ZELPDFAnnotation& annotation);
    // Applies the remembered border, fill, line ending, markup colour and opacity, as the
    // annotation's kind takes them.
    static void restorePrevSelectedValue(ZELPDFAnnotation& annotation);

    // Colours are stored as keyed archives; data that does not read back as a colour is none.
    static foundation::ObjectPtr archivedColor(const graphics::Color& color);
    static std::optional<graphics::Color> colorFromStyleValue(const foundation::ObjectPtr& value);
};
