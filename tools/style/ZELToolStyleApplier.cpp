#include "tools/style/ZELToolStyleApplier.h"

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/foundation/Values.h"
#include "tools/style/ZELToolStyleDefaults.h"

using Defaults = ZELToolStyleDefaults;

ZELToolStyleApplier::ZELToolStyleApplier(std::shared_ptr<ZELPDFAnnotation> annotation)
    : annotation_(std::move(annotation)) {}

void ZELToolStyleApplier::setStyleValue(const foundation::ObjectPtr& value, const char* key) {
    if (annotation_ && annotation_->isNew()) Defaults::setStyleValue(value, key, *annotation_);
}

void ZELToolStyleApplier::applyBorderColor(const graphics::Color& color) {
    setStyleValue(Defaults::archivedColor(color), Defaults::kBorderColor);
    if (annotation_) annotation_->applyBorderColor(color);
}

void ZELToolStyleApplier::applyFillColor(const graphics::Color& color) {
    setStyleValue(Defaults::archivedColor(color), Defaults::kFillColor);
    if (annotation_) annotation_->applyFillColor(color);
}

void ZELToolStyleApplier::applyBorderStyle(int index) {
    setStyleValue(foundation::integer(index), Defaults::kBorderStyle);
    if (annotation_) annotation_->applyBorderStyle(index);
}

void ZELToolStyleApplier::applyLineEndingStyle(int index) {
    setStyleValue(foundation::integer(index), Defaults::kLineEnding);
    if (annotation_) annotation_->applyLineEndingStyle(index);
}

void ZELToolStyleApplier::applyBorderThickness(float width) {
    setStyleValue(foundation::real(width), Defaults::kBorderThickness);
    if (annotation_) annotation_->applyBorderThickness(width);
}

void ZELToolStyleApplier::applyOpacity(float percentage) {
    setStyleValue(foundation::real(percentage), Defaults::kOpacity);
    if (annotation_) annotation_->applyOpacity(percentage);
}

void ZELToolStyleApplier::applyNormalRealisticInkSegmentIndex(int index) {
    setStyleValue(foundation::integer(index), Defaults::kNormalRealisticInk);
}
