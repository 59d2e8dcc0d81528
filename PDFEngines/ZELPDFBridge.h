#pragma once
// Conversions between the PDF object library's values (poppler core) and the object model,
// plus outline, destination, stream-file, sound and bitmap helpers. The functions keep no
// state; a library object must not be converted while another thread uses its document.
// Poppler's headers stay out of this one: its classes are only declared.

#include <cstdarg>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class Object;
class XRef;
class Stream;
class Sound;
class Outline;
class OutlineItem;
class LinkDest;
class GooString;
class SplashBitmap;
class Annot;
class PDFRectangle;
class ZELStreamObject;
class ZELOutline;
class ZELOutlineItem;
class ZELLinkDest;
namespace pdfrenderer {
class Document;
}

// Library object -> model value; nullptr for the library's none object. References inside
// are replaced by the objects they name when `resolve` is set, except under the keys AN, P,
// Parent, Next and Popup; /AP is followed one level only; page dictionaries read as empty
// dictionaries. A reference met again inside its own object reads as a reference without
// data, and an object reached twice is converted once and shared. Containers nested more
// than 256 levels deep (directly or through references) read empty. Names and dictionary
// keys keep their text when it is UTF-8 (written back as the same bytes), else read empty.
foundation::ObjectPtr ObjectToNSObject(const Object& object, bool resolve);
// The same for the object that the reference (num, gen) names, so that a reference back to
// it from inside reads as a reference without data.
foundation::ObjectPtr ObjectToNSObject(const Object& object, bool resolve, int num, int gen);

// Model value -> library object bound to `xref`. Indirect objects and streams become
// references, to the number `mapping` gives their objectID when it has one. Booleans and
// 32- and 64-bit integers keep their kind; any other number becomes a real. A stream with
// the number 2147483647 that is not yet in `mapping` is first added to `xref`
// (StreamObjectToStream). Values of unknown kinds give the library's none object.
// `mapping` may be null.
Object NSObjectToObject(const foundation::ObjectPtr& value, XRef* xref, foundation::Dictionary* mapping);
// The library dictionary made from a model dictionary (a dictionary object).
Object NSDictionaryToDict(const foundation::Dictionary& dictionary, XRef* xref, foundation::Dictionary* mapping);

// Adds the stream as a new indirect object of `xref`: the bytes of its file when one
// exists at streamFullPath(), else its streamData, taken as they stand (already encoded
// by the dictionary's /Filter). Records mapping[objectID] = the new number. False, and
// nothing added, when there are no bytes.
bool StreamObjectToStream(const ZELStreamObject& stream, XRef* xref, foundation::Dictionary* mapping);

enum class ZELStringEncoding { ASCII, UTF16BigEndian };
// A library string of the text's bytes: ASCII (empty object for non-ASCII text, so check
// first), or UTF-16BE beginning with the FE FF marker (never doubled).
Object NSStringToStringObject(const std::string& text, ZELStringEncoding encoding);
// The library string's bytes as text: UTF-16BE after the FE FF marker (the marker stays as
// a leading U+FEFF), else UTF-8, else PDFDocEncoding.
std::string StringObjectToNSString(const GooString& string);

// A copy of `source` (a value of another open document) bound to `destination`. Every
// indirect object the source reaches, streams included, becomes one new indirect object
// of the destination, so shared objects are copied once and cycles end. A null value
// is left out of a copied dictionary; containers nested more than 256 levels deep copy empty.
Object DeepCopyObject(const Object& source, XRef* destination);

// The document outline as the viewer's model; nullptr when it has no items.
std::shared_ptr<ZELOutline> OutlineToZELOutline(Outline* outline);
// One item with its kids (opened here) down to 256 levels; kids' parent links are not set.
std::shared_ptr<ZELOutlineItem> OutlineItemToZELOutlineItem(OutlineItem* item);
// nullptr for no destination. Page numbers become 0-based.
std::shared_ptr<ZELLinkDest> LinkDestToZELLinkAction(const LinkDest* destination);

// Writes the stream's decoded bytes to a new file at `path` (created exclusively, never
// through a link). 1 written, 0 failed.
int DumpStreamToFile(Stream* stream, const char* path);
// Writes a sound to a new file at `path`: signed samples wrapped in an AIFF file, other
// encodings as raw bytes. 1 written, 0 failed.
int SoundStreamToAUFile(Sound* sound, const char* path);

// An image of an 8-bit RGB bitmap with its first row at the top, at the main screen's scale.
graphics::ImagePtr SplashBitmapToUIImage(SplashBitmap* bitmap);

// Low 16 bits of each code point, taken as UTF-16 units; invalid units become U+FFFD.
std::string UnicodeToNSString(const unsigned int* codes, int count);
// nullopt when the bytes are not UTF-8.
std::optional<std::string> GooTextToNSString(const GooString* string);
std::unique_ptr<GooString> NSStringToGooString(const std::string& text);

// (x1, y1, x2 - x1, y2 - y1); the zero rectangle for nullptr.
graphics::Rect PDFRectangleToCGRect(const PDFRectangle* rectangle);
// An annotation filter for page drawing that draws none.
bool SkipAnnotationsDisplayDecide(Annot* annotation, void* userData);

// The file opened by the page renderer and unlocked with the empty password or, failing
// that, `password` (its first 125 UTF-8 bytes); nullptr for a missing or unreadable file or
// a wrong password.
std::unique_ptr<pdfrenderer::Document> OpenCGPDFDocumentWithPassword(const std::string& path,
                                                                      const std::optional<std::string>& password);
