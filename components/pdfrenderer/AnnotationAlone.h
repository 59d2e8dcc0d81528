#pragma once
// One annotation drawn alone by poppler's cairo device. While an AnnotationAlone lives on a thread,
// poppler's drawing of its page on that thread (poppler-glib's page render into a cairo context)
// draws that annotation and nothing else of the page, through the device poppler-glib set up over
// the context (the program's Page::displaySlice, DrawingBound.h), under the bound in force. The
// annotation comes out as poppler draws annotations over a page: its appearance's blend modes,
// soft masks, groups and opacity composited onto what the context holds, and vector into a file
// being written. Its page's crop box does not cut it. Internal to the renderer.

class Annot;
class Page;

namespace pdfrenderer {

class AnnotationAlone {
public:
    AnnotationAlone(const Page* page, Annot* annot);
    ~AnnotationAlone();
    AnnotationAlone(const AnnotationAlone&) = delete;
    AnnotationAlone& operator=(const AnnotationAlone&) = delete;

    // The annotation to draw alone for `page` on this thread; null when none.
    static Annot* forPage(const Page* page);

private:
    const Page* page_;
    Annot* annot_;
    AnnotationAlone* outer_;
};

}  // namespace pdfrenderer
