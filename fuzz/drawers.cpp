// Opening outside bytes as a PDF and drawing every annotation of every page with its drawer,
// through the page transform into a small bitmap, at two zooms. Nothing may fault, hang or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support/FuzzInput.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Context.h"

// fontconfig leaks a little while it parses its configuration, once per process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

// Work per input stays small: pages and annotations past these are not drawn.
constexpr int kMaxPages = 32;
constexpr int kMaxAnnotations = 512;

using fuzzsupport::writeInput;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (ZELBaseObject::registerArchivedClasses(), ZELPDFHybridEngine::setupGlobalParams(), true);
    (void)ready;
    ZELPDFHybridEngine engine(writeInput(data, size));
    if (engine.isLocked() && !engine.tryToUnlockWithPassword("")) return 0;
    auto context = graphics::Context::makeBitmap({48, 48}, 1, true);
    if (!context) return 0;
    int drawn = 0;
    for (int page = 0; page < engine.pageCount() && page < kMaxPages; ++page) {
        for (const auto& object : engine.annotationsFromPage(page)) {
            if (++drawn > kMaxAnnotations) return 0;
            auto annotation = ZELPDFAnnotation::makeWithAnnot(object);
            auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
            if (!drawer) continue;
            drawer->setDrawCommentIndicator(true);
            for (float zoom : {0.1f, 1.0f}) {
                context->saveGState();
                context->concatCTM(engine.pageCTM(page, zoom, 0));
                drawer->drawInContext(*context);
                context->restoreGState();
            }
            drawer->drawBoundingBox();
            drawer->newHitPathRef();
            drawer->newDrawBorderPathRef();
        }
    }
    return 0;
}
