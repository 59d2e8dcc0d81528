#pragma once
// What the create-link screen tells whoever opened it: the link written by Done, or a new
// link closed without Done.
#include "PDFEngines/annotation/ZELPDFAnnotation.h"

class ZELCreateLinkControllerDelegate {
public:
    virtual ~ZELCreateLinkControllerDelegate() = default;
    virtual void ZELCreateLinkControllerDidUpdateLinkAnnotation(const ZELPDFAnnotationPtr& annotation, bool editingMode) = 0;
    virtual void ZELCreateLinkControllerDidCancelCreateLinkAnnotation(const ZELPDFAnnotationPtr& annotation) = 0;
};
