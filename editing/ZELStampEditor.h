#pragma once
// The editor of Stamp annotations. A new stamp (zero rectangle) is placed by the first tap or
// pan: a text stamp gets its style's natural size, an image stamp the image's size in points,
// both at most three quarters of the page wide. Afterwards a pan moves it and the four corner
// handles scale it about the opposite corner, always keeping its proportions.
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "platform/graphics/Image.h"

class ZELStreamObject;

class ZELStampEditor : public ZELEightControlPointAnnotationEditor {
public:
    using ZELEightControlPointAnnotationEditor::ZELEightControlPointAnnotationEditor;

    // The picture of a new image stamp; set before the editor is presented.
    const std::shared_ptr<graphics::Image>& stampImage() const { return stampImage_; }
    void setStampImage(std::shared_ptr<graphics::Image> image) { stampImage_ = std::move(image); }

    void onTap(graphics::Point location) override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    // 1 also refits an existing text stamp to its style's proportions at its current height; a
    // stamp of the file drawn by its own appearance has no style and keeps its box.
    void setEditorState(int state) override;
    void showControlPoint() override;
    void controlPointMoved(ZELControlPoint& point, graphics::Point targetPosition) override;
    // Heights of 15 or less are refused; the width follows the height at the old proportions.
    void updateAnnotationRect(graphics::Rect rect) override;

    // Writes "Rect" for the start point (page space through the page view).
    void createNewStamp();
    // Stores the picture as the stamp's "Image" stream and gives the stamp an appearance that
    // draws it; nothing without an image or a page.
    void prepareStampImageObject();

    // The picture's bytes as stored: an opaque picture as JPEG with its image dictionary
    // (DCTDecode), one with transparency as PNG bytes under a dictionary that claims no filter.
    struct EncodedImage {
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<foundation::Dictionary> dictionary;
        bool jpeg = false;
    };
    static EncodedImage encodeStampImage(const graphics::Image& image);
    // The style's natural size of a text stamp (padding included, sign-here flags 1.25 wide);
    // zero without a style.
    static graphics::Size naturalStampSize(const ZELPDFAnnotationPtr& annotation);

private:
    void place(graphics::Point location);

    std::shared_ptr<graphics::Image> stampImage_;
    bool placingPan_ = false;
};
