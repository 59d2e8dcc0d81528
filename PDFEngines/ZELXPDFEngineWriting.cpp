// The alternative engine's writing hooks: no appearance is drawn.
#include <Object.h>  // before Dict.h
#include <PDFDoc.h>

#include <cstdio>
#include <utility>

#include "PDFEngines/ZELXPDFEngine.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/FileBytes.h"
#include "editing/values/ZELPDFFormMatrix.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"

namespace {

// A missing or non-text Subtype counts as no match.
bool hasSubtype(const foundation::Dictionary& data, const char* subtype) {
    const std::string* value = data.textForKey("Subtype");
    return value && *value == subtype;
}

}  // namespace

// Null stands for a core document that failed to open. document_ itself must already exist, since
// it is asked before it is handed out.
PDFDoc* ZELXPDFEngine::writingDocument() { return document_->isOk() ? document_.get() : nullptr; }

// Changes the annotation's own dictionary in place. Once /AP is set, a second call for the same
// stamp returns early, so no second form is made.
void ZELXPDFEngine::prepareNewAnnot(int, const std::shared_ptr<ZELIndirectObject>& annot) {
    auto data = foundation::cast<foundation::Dictionary>(annot->objectData());
    const foundation::ObjectPtr image = data ? data->objectForKey("Image") : nullptr;
    // A stamp that brings its own appearance (the stamp editor's picture) keeps it.
    if (!image || !hasSubtype(*data, "Stamp") || data->objectForKey("AP")) return;
    // The stamp's appearance: a form drawing its image over the whole rectangle, turned with the page.
    const auto rotate = foundation::cast<foundation::Number>(data->objectForKey("Rotate"));
    // A stamp without /Rotate counts as upright.
    const int degrees = rotate ? rotate->intValue() : 0;
    graphics::Size size = ZELRectFromPDFArray(data->objectForKeyAs<foundation::Array>("Rect")).standardized().size;
    // The form is laid out before the turn, so a quarter turn swaps its sides: a 200 by 100
    // rectangle with Rotate 90 gets a 100 by 200 box, which the matrix turns back to 200 by 100.
    if (degrees % 180 != 0) std::swap(size.width, size.height);
    char content[96];
    // PDF draws an image into a unit square, so cm has to scale it to the box. The scale is
    // rounded to whole units (99.6 becomes 100) while /BBox keeps the exact size. Im0 must match
    // the key under /Resources below.
    std::snprintf(content, sizeof content, "q %.0f 0 0 %.0f 0 0 cm /Im0 Do Q", double(size.width), double(size.height));
    auto matrix = ZELPDFRotationMatrix(degrees);
    auto form = ZELStreamObject::make(
        documentXRefEntryLength(), 0,
        foundation::Dictionary::make(
            {{"Subtype", ZELNameObject::make("Form")},
             {"Type", ZELNameObject::make("XObject")},
             {"BBox", ZELPDFArrayFromRect(graphics::Rect(0, 0, size.width, size.height))},
             {"Matrix", matrix},
             {"Resources", foundation::Dictionary::make({{"XObject", foundation::Dictionary::make({{"Im0", image}})}})},
             {"FormType", foundation::integer(1)}}));
    form->setObjectID(foundation::newUUIDString());
    const std::string bytes(content);
    form->setStreamData(foundation::Data::make(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    addStream(form);
    // /N holds the same form object that was given to addStream, not a copy.
    data->setObject(foundation::Dictionary::make({{"N", form}}), "AP");
}

// A changed free text is left to the reader to draw.
bool ZELXPDFEngine::prepareChangedAnnot(int, const std::shared_ptr<ZELIndirectObject>& annot) {
    // Decides from the subtype alone and changes nothing. Object data that is not a dictionary
    // gives false.
    auto data = foundation::cast<foundation::Dictionary>(annot->objectData());
    return data && hasSubtype(*data, "FreeText");
}
