#include "viewer/document/ZELToolDispatch.h"

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "platform/foundation/String.h"

namespace {
graphics::Color rgb(int r, int g, int b) { return graphics::Color::rgb(r / 255.0f, g / 255.0f, b / 255.0f, 1); }
const graphics::Color kShapeColour = rgb(228, 121, 17);
}  // namespace

std::shared_ptr<ZELPDFAnnotation> ZELAnnotationForTool(int tag, const std::shared_ptr<ZELPDFPage>& currentPage) {
    using B = ZELAnnotationBuilder;
    switch (tag) {
    case -4: return B::highlightAnnotationInPage(nullptr);
    case -3: return B::underlineAnnotationInPage(nullptr);
    case -2: return B::strikeoutAnnotationInPage(nullptr);
    case -1: return B::squigglyAnnotationInPage(nullptr);
    case 0: return B::lineAnnotationWithStartPoint({}, {}, kShapeColour, 2);
    case 1: return B::shapeAnnotationWithRect({}, kShapeColour, 2, "Square");
    case 2: return B::shapeAnnotationWithRect({}, kShapeColour, 2, "Circle");
    case 3: return B::inkAnnotationWithColor(rgb(51, 58, 67), 2);
    case 4: return B::textAnnotationWithRect({}, std::nullopt, 0, "");
    case 5: return B::noteAnnotationWithRect({}, "");
    case 6: return B::soundAnnotationWithRect({}, rgb(255, 255, 0), "Speaker");
    case 7: return B::polygonAnnotationWithColor(kShapeColour, 2);
    case 8: return B::polyLineAnnotationWithColor(kShapeColour, 2);
    case 9: return B::linkAnnotationWithRect({}, nullptr, currentPage, rgb(127, 127, 127), 1);
    case 13: return B::eraseAnnotation();
    case 14: return B::lassoAnnotation();
    case 15: return B::freeTextCalloutAnnotationWithRect({}, std::nullopt, 1, "");
    case 20: {
        auto ink = B::inkAnnotationWithColor(graphics::Color::rgb(0.99f, 0.93f, 0.55f, 1), 12);
        if (ink) ink->setObject(foundation::String::make("X"), "InkHighlighter");
        return ink;
    }
    default: return nullptr;
    }
}
