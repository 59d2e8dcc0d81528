#pragma once
#include <cstdint>

// Annotation kinds by their Subtype name; 0 for any other subtype and for none.
// EraseInk and LassoInk are the application's own pseudo-annotations, never read from a file.
enum ZELPDFAnnotationType : int32_t {
    ZELPDFAnnotationTypeUnknown = 0,
    ZELPDFAnnotationTypeText = 1,
    ZELPDFAnnotationTypeLink = 2,
    ZELPDFAnnotationTypeFreeText = 3,
    ZELPDFAnnotationTypeLine = 4,
    ZELPDFAnnotationTypeSquare = 5,
    ZELPDFAnnotationTypeCircle = 6,
    ZELPDFAnnotationTypePolygon = 7,
    ZELPDFAnnotationTypePolyLine = 8,
    ZELPDFAnnotationTypeHighlight = 9,
    ZELPDFAnnotationTypeUnderline = 10,
    ZELPDFAnnotationTypeSquiggly = 11,
    ZELPDFAnnotationTypeStrikeOut = 12,
    ZELPDFAnnotationTypeStamp = 13,
    ZELPDFAnnotationTypeCaret = 14,
    ZELPDFAnnotationTypeInk = 15,
    ZELPDFAnnotationTypePopup = 16,
    ZELPDFAnnotationTypeFileAttachment = 17,
    ZELPDFAnnotationTypeSound = 18,
    ZELPDFAnnotationTypeMovie = 19,
    ZELPDFAnnotationTypeWidget = 20,
    ZELPDFAnnotationTypeScreen = 21,
    ZELPDFAnnotationTypePrinterMark = 22,
    ZELPDFAnnotationTypeTrapNet = 23,
    ZELPDFAnnotationTypeWatermark = 24,
    ZELPDFAnnotationType3D = 25,
    ZELPDFAnnotationTypeEraseInk = 26,
    ZELPDFAnnotationTypeLassoInk = 27,
};
