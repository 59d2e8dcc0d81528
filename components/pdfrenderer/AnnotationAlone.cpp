/*
 * Keeps a per-thread chain of page and annotation pairs in which only the innermost answers, so
 * instances must end in reverse order on their own thread.
 */
#include "components/pdfrenderer/AnnotationAlone.h"

namespace pdfrenderer {

namespace {

thread_local AnnotationAlone* tAlone = nullptr;

}  // namespace

AnnotationAlone::AnnotationAlone(const Page* page, Annot* annot) : page_(page), annot_(annot), outer_(tAlone) {
    tAlone = this;
}

AnnotationAlone::~AnnotationAlone() { tAlone = outer_; }

Annot* AnnotationAlone::forPage(const Page* page) {
    return tAlone && tAlone->page_ == page && page ? tAlone->annot_ : nullptr;
}

}  // namespace pdfrenderer
