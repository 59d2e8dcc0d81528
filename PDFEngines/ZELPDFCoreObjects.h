#pragma once
// Object-level reads over an open poppler core document, shared by the engines that keep one
// (the hybrid and the alternative engine). Each function that takes a document is called
// with the lock that guards it held; poppler's headers stay out of this one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PDFEngines/annotation/ZELAnnotationAppearanceSource.h"

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class PDFDoc;
class ZELIndirectObject;
class ZELStreamObject;
class ZELOutline;
class ZELLinkDest;
class ZELPDFEngine;
namespace pdfrenderer {
class FileAppearances;
}

namespace ZELPDFCoreObjects {

std::string objectIDFor(int num);

// Each annotation poppler accepts from the page's /Annots, converted with references
// resolved, id "OBJ-<number>". One written directly in /Annots has number and generation -1
// and the id "ANNOT-<page object number>-<k>" for the k-th such annotation of the page.
std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(PDFDoc& doc, int page);
std::shared_ptr<foundation::Dictionary> catalog(PDFDoc& doc);
// An object freed by the newest update reads as null.
foundation::ObjectPtr fetchObject(PDFDoc& doc, int num, int gen, bool recursion);
std::shared_ptr<ZELIndirectObject> pageRef(PDFDoc& doc, int page);
std::shared_ptr<ZELLinkDest> destNamed(PDFDoc& doc, const std::string& name);
std::shared_ptr<ZELOutline> outline(PDFDoc& doc);
// The stream with its decoded bytes; nullptr when the object is not a stream.
std::shared_ptr<ZELStreamObject> loadStream(PDFDoc& doc, int num, int gen);

// "<private tmp>/<engineID>_<num><suffix>"; empty when the application's tmp folder is not a
// folder of ours (it is made private to the user).
std::string temporaryPath(const std::string& engineID, int num, const char* suffix);
// The stream named by its file: its decoded bytes (a sound as an AIFF or raw sample file)
// written once per engine to temporaryPath; each path written is added to `made`. nullptr
// when the object is not a stream.
std::shared_ptr<ZELStreamObject> extractStream(PDFDoc& doc, int num, int gen, const std::string& engineID,
                                               std::vector<std::string>& made);

// The box the content of a form of bounding box `bbox` paints before its text: a rectangle
// covering most of the box filled and stroked (ZELFileBoxStyle). Colours by g, rg and k (and sc
// with as many operands), kept across q and Q; text objects are passed over.
ZELFileBoxStyle boxStyleOfContent(std::string_view content, graphics::Rect bbox);
// That box of the normal appearance of the annotation object (num, gen); nullopt when it has no
// appearance stream.
std::optional<ZELFileBoxStyle> fileBoxStyle(PDFDoc& doc, int num, int gen);

// The normal appearance of the annotation object (num, gen) for its state names a blend mode other
// than Normal in its graphics states, or in those of the forms and patterns it draws.
bool appearanceBlends(PDFDoc& doc, int num, int gen);

// Runs `body` with the engine's document (null when it is not open) under the engine's lock.
using DocumentAccess = std::function<void(const std::function<void(PDFDoc*)>& body)>;
// The picture of a stamp of the file at 144 dpi, turned with its page, kept as a PNG file of
// the engine; null for an object that is no stamp of the file (number at or past
// `xrefLength`) or a rectangle no picture can hold, and for an appearance `appearances` (the
// file's) holds given up; one that runs past its bound is given up there.
graphics::ImagePtr stampPicture(ZELPDFEngine& engine, const DocumentAccess& access, int xrefLength,
                                const std::shared_ptr<ZELIndirectObject>& annot, int page,
                                std::vector<std::string>& made, pdfrenderer::FileAppearances* appearances);

// The catalog's /AcroForm (through the engine) with /Fields and the streams of an /XFA
// array read in. A form dictionary written directly in the catalog counts only with
// `directForm`.
std::shared_ptr<foundation::Dictionary> acroForm(ZELPDFEngine& engine, bool directForm);
// Follows indirect objects, arrays and dictionaries (not /Parent or /P) down to widgets,
// reading each object once through the engine.
void fetchUntilWidget(ZELPDFEngine& engine, const foundation::ObjectPtr& value);

}  // namespace ZELPDFCoreObjects
