#include "editing/drawerfactory/ZELDrawerFactory.h"

#include "editing/stamps/ZELStampDrawer.h"
#include "pageview/drawers/ZELFreeTextDrawer.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "pageview/drawers/ZELLineDrawer.h"
#include "pageview/drawers/ZELLinkDrawer.h"
#include "pageview/drawers/ZELPolygonAndPolylineDrawer.h"
#include "pageview/drawers/ZELSoundDrawer.h"
#include "pageview/drawers/ZELSquareAndCycleDrawer.h"
#include "pageview/drawers/ZELStickyNoteDrawer.h"
#include "pageview/drawers/ZELTextMarkUpDrawer.h"

std::shared_ptr<ZELAnnotationDrawer> ZELDrawerFactory::drawerForAnnot(const ZELPDFAnnotationPtr& a) {
    if (!a) return nullptr;
    switch (a->type()) {
    case ZELPDFAnnotationTypeInk: return std::make_shared<ZELInkDrawer>(a);
    case ZELPDFAnnotationTypeSquare:
    case ZELPDFAnnotationTypeCircle: return std::make_shared<ZELSquareAndCycleDrawer>(a);
    default: break;
    }
    if (a->isMarkupAnnotation()) return std::make_shared<ZELTextMarkUpDrawer>(a);
    switch (a->type()) {
    case ZELPDFAnnotationTypeLine: return std::make_shared<ZELLineDrawer>(a);
    case ZELPDFAnnotationTypePolygon:
    case ZELPDFAnnotationTypePolyLine: return std::make_shared<ZELPolygonAndPolylineDrawer>(a);
    case ZELPDFAnnotationTypeFreeText: return std::make_shared<ZELFreeTextDrawer>(a);
    case ZELPDFAnnotationTypeText:
        if (a->isIRTAnnotation()) return nullptr;
        return std::make_shared<ZELStickyNoteDrawer>(a);
    case ZELPDFAnnotationTypeStamp: return std::make_shared<ZELStampDrawer>(a);
    case ZELPDFAnnotationTypeSound: return std::make_shared<ZELSoundDrawer>(a);
    case ZELPDFAnnotationTypeLink: return std::make_shared<ZELLinkDrawer>(a);
    default: return nullptr;
    }
}
