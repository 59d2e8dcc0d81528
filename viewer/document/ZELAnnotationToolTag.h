#pragma once
// The number of each annotation tool, shared by the right tool bar, the tool dispatch and the
// recent tools, with what each tool shows and says.

#include <optional>
#include <string>

enum ZELAnnotationToolTag : int {
    ZELAnnotationToolTagHighlight = -4,
    ZELAnnotationToolTagUnderline = -3,
    ZELAnnotationToolTagStrikeOut = -2,
    ZELAnnotationToolTagSquiggly = -1,
    ZELAnnotationToolTagLine = 0,
    ZELAnnotationToolTagSquare = 1,
    ZELAnnotationToolTagOval = 2,
    ZELAnnotationToolTagInk = 3,
    ZELAnnotationToolTagFreeText = 4,
    ZELAnnotationToolTagNote = 5,
    ZELAnnotationToolTagSound = 6,
    ZELAnnotationToolTagPolygon = 7,
    ZELAnnotationToolTagPolyline = 8,
    ZELAnnotationToolTagLink = 9,
    ZELAnnotationToolTagSignature = 12,
    ZELAnnotationToolTagEraser = 13,
    ZELAnnotationToolTagLasso = 14,
    ZELAnnotationToolTagCallout = 15,
    ZELAnnotationToolTagStamp = 16,
    ZELAnnotationToolTagImageStamp = 17,
    ZELAnnotationToolTagPaste = 18,
    ZELAnnotationToolTagCustomerSignature = 19,
    ZELAnnotationToolTagHighlighter = 20,
};

struct ZELToolInfo {
    int tag;
    const char* image;  // the button's image name
    const char* label;  // the short text the button shows
    // The tool's usage event (null: none) and its one-time hint (null: none).
    const char* event;
    const char* hint;
    // Index of the hint's once-per-run flag (free text and callout, ink and highlighter apart).
    int hintFlag;
};

// The tool with that tag, or null (the tags 10, 11, 18, 19 and numbers outside -4...20 name no
// tool of the table).
const ZELToolInfo* ZELToolInfoForTag(int tag);
