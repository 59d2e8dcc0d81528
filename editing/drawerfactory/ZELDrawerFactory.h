#pragma once
#include <memory>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"

class ZELAnnotationDrawer;

// Picks and makes the drawer of an annotation by its kind.
class ZELDrawerFactory {
public:
    ZELDrawerFactory() = delete;

    // A new drawer for the annotation; null for kinds without one (replies, popups, carets,
    // file attachments, widgets, the pseudo types) and for no annotation.
    static std::shared_ptr<ZELAnnotationDrawer> drawerForAnnot(const ZELPDFAnnotationPtr& annot);
};
