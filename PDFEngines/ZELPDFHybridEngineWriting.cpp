// The hybrid engine's writing hooks: annotations get their appearance from the exporter's
// block, recorded with createAppearanceStreamForRect.
#include <Object.h>  // before Dict.h
#include <PDFDoc.h>

#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "components/pdfrenderer/FileBytes.h"

PDFDoc* ZELPDFHybridEngine::writingDocument() { return document(); }

void ZELPDFHybridEngine::prepareNewAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) {
    auto data = foundation::cast<foundation::Dictionary>(annot->objectData());
    const std::string* subtype = data ? data->textForKey("Subtype") : nullptr;
    // A new stamp that brings its own appearance (an image stamp's picture) keeps it. One whose
    // appearance names an object of a file (a copy of a file's stamp) is left to the block, which
    // keeps it where it is the appearance of an annotation of this file.
    const auto named = ZELPDFAnnotation(annot).namedAppearanceStream();
    const bool namesFileObject = named && *named < documentXRefEntryLength();
    if (subtype && *subtype == "Stamp" && data->objectForKey("AP") && !namesFileObject) return;
    if (generateAPBlock()) generateAPBlock()(page, annot);
}

bool ZELPDFHybridEngine::prepareChangedAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) {
    auto data = foundation::cast<foundation::Dictionary>(annot->objectData());
    const std::string* subtype = data ? data->textForKey("Subtype") : nullptr;
    // A stamp keeps the appearance it has, and so do a free text, a square and a circle that still
    // have the file's: the free text was only moved, the square or circle kept its style
    // (ZELPDFAnnotation::setObject), and the appearance maps onto the new Rect.
    const bool keepsFile = subtype && (*subtype == "FreeText" || *subtype == "Square" || *subtype == "Circle");
    const bool keeps = subtype && (*subtype == "Stamp" || (keepsFile && data->objectForKey("AP")));
    if (!keeps && generateAPBlock()) generateAPBlock()(page, annot);
    return false;
}

std::shared_ptr<ZELStreamObject> ZELPDFHybridEngine::createAppearanceStreamForRect(graphics::Rect rect,
                                                                                   const DrawingBlock& block) {
    return ZELPDFCoreWriter::recordAppearance(rect, block);
}
