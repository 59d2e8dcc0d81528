#pragma once
// Pages and annotations drawn into a file being written. poppler-glib's drawing for printing sets
// poppler's cairo device to print, so that an image reaches the target with the data it is stored
// with (a JPEG stays a JPEG) and known by its object (a file holds an image that pages share
// once), at its own size, and no line is widened or moved onto device pixels. Its annotations are
// those of print, though: while a DrawnForFile lives on a thread, the program's Page::displaySlice
// (DrawingBound.h) draws a page on that thread with the annotations the screen shows instead,
// hidden ones left out and none for want of a print flag. Internal to the renderer.

namespace pdfrenderer {

class DrawnForFile {
public:
    DrawnForFile();
    ~DrawnForFile();
    DrawnForFile(const DrawnForFile&) = delete;
    DrawnForFile& operator=(const DrawnForFile&) = delete;

    // True while one lives on this thread.
    static bool inForce();

private:
    DrawnForFile* outer_;
};

}  // namespace pdfrenderer
