#pragma once
// One annotation's style as the property toolbar changes it: each operation applies its value
// to the annotation and, while the annotation is new, remembers it as the tool's style for the
// next new annotation. Restyling an annotation that is already stored remembers nothing.
// Main thread only.

#include <memory>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

class ZELPDFAnnotation;

class ZELToolStyleApplier {
public:
    explicit ZELToolStyleApplier(std::shared_ptr<ZELPDFAnnotation> annotation);

    const std::shared_ptr<ZELPDFAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<ZELPDFAnnotation> annotation) { annotation_ = std::move(annotation); }

    // Remembers the field only while the annotation is new.
    void setStyleValue(const foundation::ObjectPtr& value, const char* key);

    void applyBorderColor(const graphics::Color& color);
    void applyFillColor(const graphics::Color& color);
    void applyBorderStyle(int index);
    void applyLineEndingStyle(int index);
    void applyBorderThickness(float width);
    // Percent, 0 to 100.
    void applyOpacity(float percentage);
    // 0 normal, 1 realistic; remembered only, the annotation is not touched.
    void applyNormalRealisticInkSegmentIndex(int index);

private:
    std::shared_ptr<ZELPDFAnnotation> annotation_;
};
