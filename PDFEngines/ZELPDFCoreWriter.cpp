// Changes applied to an engine's poppler document and written as one incremental update;
// appearance streams recorded from drawing code.
#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <Annot.h>
#include <Array.h>
#include <Catalog.h>
#include <Dict.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>
#include <cairo.h>
#include <goo/GooString.h>
#include <goo/gmem.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFCoreWriter.h"
#include "PDFEngines/ZELPDFIncrementalWriter.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELPageObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/StrayNameHashes.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "viewer/outline/ZELOutline.h"

namespace {

// Bound on the walks down nested objects and up /Parent chains. What happens past it depends on
// the walk: sameValue calls the values different, AppearanceReader drops the value, readTree gives
// the tree up, and addOutlineItems adds no deeper kids. Files can hold cycles, so a walk without
// its own record of visited objects relies on this number to end.
constexpr int kMaxDepth = 256;

// Rewinds before reading, so a stream that was partly read still gives its bytes from the start.
// The bytes come out through the stream's filters, so they are decoded, and any Filter entry kept
// beside them would no longer be true.
std::vector<unsigned char> readAll(Stream* stream) {
    std::vector<unsigned char> bytes;
    stream->reset();
    unsigned char chunk[4096];
    for (int n; (n = stream->doGetChars(sizeof chunk, chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    stream->close();
    return bytes;
}

// The page's content as decoded bytes, unchanged; the parts of an array joined by newlines.
std::vector<unsigned char> contentBytes(Page& page) {
    // Contents that are neither a stream nor an array give no bytes, which callers treat as an
    // empty page. Elements of the array that are no streams are passed over.
    std::vector<unsigned char> content;
    Object contents = page.getContents();
    if (contents.isStream()) return readAll(contents.getStream());
    for (int i = 0; contents.isArray() && i < contents.arrayGetLength(); ++i) {
        Object part = contents.arrayGet(i);
        if (!part.isStream()) continue;
        // Without the newline the last token of one part could run into the first of the next: "0
        // g" followed by "10 w" would read as "0 g10 w" and both operators would be lost.
        if (i > 0) content.push_back('\n');
        const auto bytes = readAll(part.getStream());
        content.insert(content.end(), bytes.begin(), bytes.end());
    }
    return content;
}

// True when a content stream holds an operator that marks the page (painting a path, showing
// text, drawing an XObject, an inline image or a shading). Strings and comments are skipped.
bool contentPaints(const std::vector<unsigned char>& content) {
    // Only operators that leave marks are listed. Setting state (q, cm, rg), building a path and
    // ending it with n do not count. BI is enough for an inline image: the scan returns there and
    // so does not read the image's binary data as tokens.
    static const std::set<std::string, std::less<>> painting{"f", "F", "f*", "S", "s", "B", "B*", "b", "b*",
                                                              "sh", "Do", "Tj", "TJ", "'", "\"", "BI"};
    std::string token;
    // A token is judged only when something ends it, either a delimiter or white space in the
    // loop, or the end of the content in the final return. That last check is what finds the Do of
    // "/Fm0 Do" when no newline follows it.
    const auto ends = [&] { return !token.empty() && painting.count(token); };
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = char(content[i]);
        if (c == '(' || c == '<' || c == '[' || c == ']' || c == '>' || c == '/' || c == '%' || c == '{' ||
            c == '}' || std::isspace(static_cast<unsigned char>(c))) {
            if (ends()) return true;
            token.clear();
            if (c == '%') {
                while (i < content.size() && content[i] != '\n' && content[i] != '\r') ++i;
            } else if (c == '(') {
                // Parentheses nest within a string, and a backslash takes the next byte with it,
                // so "(a\) f (b) S)" is one string whose f and S are not operators. The condition
                // advances before it tests the depth, so the loop stops one byte past the closing
                // parenthesis.
                for (int depth = 1; ++i < content.size() && depth > 0;) {
                    if (content[i] == '\\') ++i;
                    else if (content[i] == '(') ++depth;
                    else if (content[i] == ')') --depth;
                }
                // Steps back onto the closing parenthesis, because the outer loop advances once
                // more. Without it the byte right after the string would be skipped, which in
                // "(abc)Tj" is the T of the operator.
                --i;
            } else if (c == '<' && i + 1 < content.size() && content[i + 1] != '<') {
                while (i < content.size() && content[i] != '>') ++i;
            } else if (c == '/') {
                // The slash stays at the front of the token, so a resource called /Do or /f
                // collects as "/Do" or "/f" and is not taken for the operator of that name.
                token = "/";
            }
            continue;
        }
        token.push_back(c);
    }
    return ends();
}

// The box is standardized first, so the array gives the lower left corner before the upper right
// whatever the sign of its sizes. A box at (10, 20) with width -5 and height 30 becomes [5 20 10
// 50]. The returned Object owns the array.
Object boxArray(XRef* xref, graphics::Rect box) {
    box = box.standardized();
    auto* array = new Array(xref);
    for (float v : {box.minX(), box.minY(), box.maxX(), box.maxY()}) array->add(Object(double(v)));
    return Object(array);
}

Object name(const char* text) { return Object(objName, text); }

// Poppler keeps literal and hexadecimal strings as two object types, each with its own getter. The
// caller has to know already that the object is one of the two.
const GooString* stringOf(const Object& object) {
    return object.isString() ? object.getString() : object.getHexString();
}

// A text string's text, whatever its encoding: PDFDocEncoding and UTF-16 (its byte-order mark
// left out) give the same text for the same characters.
std::string textOf(const Object& string) {
    std::string text = StringObjectToNSString(*stringOf(string));
    // A byte-order mark that comes through the conversion is these three bytes in UTF-8. Left in,
    // it would make a UTF-16 string differ from a PDFDocEncoding string that holds the same
    // characters.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

// Values compared by content; references by number and generation. With `asRead`, `a` is a value
// as the object model reads it back: numbers compare by value (reals as the 32-bit floats it
// reads), strings by their text whatever the encoding (the model writes non-ASCII text as UTF-16),
// and null dictionary entries count as absent.
bool sameValue(const Object& a, const Object& b, int depth, bool asRead = false) {
    // Values nested too deep count as different. For updateForm this errs towards writing an
    // object again, not towards losing a change. References are compared and not followed, so a
    // cycle through them does not lead here.
    if (depth > kMaxDepth) return false;
    // With asRead an integer 1 equals a real 1.0, and a file's 0.1 equals the model's, since both
    // sides are narrowed to a float when either is real. Two integers keep their exact comparison.
    // Without asRead the type check further down tells 1 and 1.0 apart.
    if (asRead && a.isNum() && b.isNum())
        return a.isReal() || b.isReal() ? float(a.getNum()) == float(b.getNum()) : a.getNum() == b.getNum();
    if (asRead && (a.isString() || a.isHexString()) && (b.isString() || b.isHexString())) return textOf(a) == textOf(b);
    if (a.getType() != b.getType()) return false;
    switch (a.getType()) {
        case objBool: return a.getBool() == b.getBool();
        case objInt: return a.getInt() == b.getInt();
        case objInt64: return a.getInt64() == b.getInt64();
        case objReal: return a.getReal() == b.getReal();
        case objName: return std::strcmp(a.getName(), b.getName()) == 0;
        case objString:
        case objHexString: return stringOf(a)->cmp(stringOf(b)) == 0;
        case objNull: return true;
        case objRef: return a.getRef() == b.getRef();
        case objArray:
            if (a.arrayGetLength() != b.arrayGetLength()) return false;
            for (int i = 0; i < a.arrayGetLength(); ++i)
                if (!sameValue(a.arrayGetNF(i), b.arrayGetNF(i), depth + 1, asRead)) return false;
            return true;
        case objDict: {
            const Dict* x = a.getDict();
            const Dict* y = b.getDict();
            // Copies of an Object can share one dictionary, so the same pointer settles the
            // question without a walk.
            if (x == y) return true;
            // With asRead null entries are left out of the count, so << /A 1 /B null >> and << /A
            // 1 >> have one entry each and compare as equal. Equal counts are checked first
            // because the loop below walks the entries of x alone and would not notice an extra
            // one in y.
            const auto entries = [&](const Dict* d) {
                int n = 0;
                for (int i = 0; i < d->getLength(); ++i) n += !(asRead && d->getValNF(i).isNull());
                return n;
            };
            if (entries(x) != entries(y)) return false;
            for (int i = 0; i < x->getLength(); ++i)
                if (!(asRead && x->getValNF(i).isNull()) &&
                    !sameValue(x->getValNF(i), y->lookupNF(x->getKey(i)), depth + 1, asRead))
                    return false;
            return true;
        }
        // Streams and the remaining types are never equal here, so an object holding one directly
        // is taken as changed.
        default: return false;
    }
}

// Sets every entry of `source` (a dictionary object) in `target`, replacing entries of the same name.
void mergeEntries(Object& target, const Object& source) {
    // Entries of the target that the source does not name stay as they were. That keeps what the
    // model does not know about, but it also means a deletion has to be made separately, as
    // mergedAnnot does. The target is changed in place, and so is any other Object that shares its
    // dictionary.
    if (!source.isDict()) return;
    const Dict* entries = source.getDict();
    for (int i = 0; i < entries->getLength(); ++i) target.dictSet(entries->getKey(i), entries->getValNF(i).copy());
    // A link with an action has no destination: the file's /Dest would be followed before /A.
    if (entries->hasKey("A") && !entries->hasKey("Dest") && target.isDict()) target.dictRemove("Dest");
}

// The field is a signature field: its own /FT, else its nearest ancestor's, says so.
bool isSignatureField(const Object& field, XRef* xref) {
    // The nearest /FT decides: a widget without one under a field of type Sig is a signature,
    // while a Tx on the way up ends the search with false. The depth limit ends a chain of parents
    // that leads back to itself.
    Object current = field.copy();
    for (int depth = 0; current.isDict() && depth < kMaxDepth; ++depth) {
        const Object& type = current.dictLookupNF("FT");
        if (!type.isNull()) return type.isName("Sig");
        current = current.dictLookupNF("Parent").fetch(xref);
    }
    return false;
}

// A signature field keeps the signature the file gave it: a store that lost its /V (a reset
// made by an earlier version) writes the file's.
void keepSignature(Object& field, const Object& fileField, XRef* xref) {
    if (!field.isDict() || !field.dictLookupNF("V").isNull() || !fileField.isDict()) return;
    // Looked up without following a reference, so a signature kept as an object of its own is
    // named again by its number and not copied into the field.
    const Object& signature = fileField.dictLookupNF("V");
    if (!signature.isNull() && isSignatureField(fileField, xref)) field.dictSet("V", signature.copy());
}

// The widget's normal appearances are a dictionary by state (a button's, chosen by its /AS), so
// its look changes only with its own /AS.
bool hasStateAppearances(const Object& widget, XRef* xref) {
    // Either /AP or its /N may be a reference, so both are fetched. A text field has a stream as
    // /N and gives false. A check box with a dictionary holding, say, /Yes and /Off gives true.
    if (!widget.isDict()) return false;
    const Object appearances = widget.dictLookupNF("AP").fetch(xref);
    return appearances.isDict() && appearances.dictLookupNF("N").fetch(xref).isDict();
}

// The k of an annotation id "ANNOT-<page object>-<k>"; -1 for another id.
int directIndex(const std::string& objectID) {
    // "ANNOT-12-3" gives 3, while "ANNOT-12-" and "ANNOT-12-3x" give -1. The limit is tested
    // before each multiplication, so the largest result is 1000009 and a long run of digits cannot
    // overflow the int.
    if (objectID.rfind("ANNOT-", 0) != 0) return -1;
    const auto dash = objectID.rfind('-');
    int value = 0;
    for (std::size_t i = dash + 1; i < objectID.size(); ++i) {
        if (objectID[i] < '0' || objectID[i] > '9' || value > 100000) return -1;
        value = value * 10 + (objectID[i] - '0');
    }
    return dash + 1 < objectID.size() ? value : -1;
}

// Reads a page of the appearance document into model values: nested streams are copied by
// value, decoded, without Filter and DecodeParms; an object reached twice is read once and
// shared, so it is written once.
class AppearanceReader {
public:
    explicit AppearanceReader(XRef* xref) : xref_(xref) {}

    // nullptr stands for a value that cannot be carried over: nested too deep, part of a cycle, or
    // of a type not listed. Arrays and dictionaries leave such an element out. A PDF null is
    // different: it becomes a Null object and stays in its place.
    foundation::ObjectPtr convert(const Object& object, int depth) {
        if (depth > kMaxDepth) return nullptr;
        switch (object.getType()) {
            case objNull: return foundation::Null::null();
            case objBool: return foundation::Number::numberWithBool(object.getBool());
            case objInt: return foundation::Number::numberWithInt(object.getInt());
            case objInt64: return foundation::Number::numberWithLongLong(object.getInt64());
            case objReal: return foundation::Number::numberWithFloat(float(object.getReal()));
            case objName: return ZELNameObject::make(object.getName());
            case objString:
            case objHexString: return foundation::String::make(StringObjectToNSString(*object.getString()));
            case objArray: {
                auto array = foundation::Array::make();
                for (int i = 0; i < object.arrayGetLength(); ++i)
                    if (auto element = convert(object.arrayGetNF(i), depth + 1)) array->addObject(element);
                return array;
            }
            case objDict: return dictionary(*object.getDict(), depth, false);
            case objStream: return stream(object.getStream(), depth);
            case objRef: return resolve(object.getRef(), depth);
            default: return nullptr;
        }
    }

private:
    std::shared_ptr<foundation::Dictionary> dictionary(const Dict& dict, int depth, bool streamDict) {
        auto result = foundation::Dictionary::make();
        for (int i = 0; i < dict.getLength(); ++i) {
            const char* key = dict.getKey(i);
            // The bytes are stored decoded, so an old Filter would have them decoded a second
            // time, and Length would still give the encoded size. Only a stream's own dictionary
            // loses these keys; elsewhere an entry with such a name is ordinary data.
            if (streamDict && (!std::strcmp(key, "Filter") || !std::strcmp(key, "DecodeParms") ||
                               !std::strcmp(key, "Length")))
                continue;
            if (auto value = convert(dict.getValNF(i), depth + 1)) result->setObject(value, key);
        }
        return result;
    }

    foundation::ObjectPtr stream(Stream* stream, int depth) {
        auto dict = stream->getDict() ? dictionary(*stream->getDict(), depth, true) : foundation::Dictionary::make();
        // INT32_MAX stands in for an object number, as the stream has none in the document yet.
        // Its identity is the new id below: addStream records the number it hands out under that
        // id in the relation mapping.
        auto result = ZELStreamObject::make(INT32_MAX, 0, dict);
        result->setObjectID(foundation::newUUIDString());
        const auto bytes = readAll(stream);
        result->setStreamData(foundation::Data::make(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        return result;
    }

    // An object that refers back to one still being read gets nullptr for that reference. If A
    // names B and B names A, B is stored without its entry for A, and A is stored with B. A
    // finished result is remembered, even nullptr, so a later reference gives the same value.
    foundation::ObjectPtr resolve(Ref ref, int depth) {
        if (auto it = done_.find(ref); it != done_.end()) return it->second;
        if (!reading_.insert(ref).second) return nullptr;  // a cycle
        Object fetched = xref_->fetch(ref);
        auto value = convert(fetched, depth + 1);
        reading_.erase(ref);
        done_[ref] = value;
        return value;
    }

    // Borrowed, so the document must stay open for as long as the reader converts. The values it
    // returns are built as model objects with copied stream bytes.
    XRef* xref_;
    // Finished objects by reference. Sharing one value keeps one identity, so a font named by two
    // dictionaries does not become two streams with different ids.
    std::map<Ref, foundation::ObjectPtr> done_;
    // The references on the path now being read, empty again once the outermost conversion
    // returns. A reference found here while it is resolved is a cycle.
    std::set<Ref> reading_;
};

// Start of frame of a JPEG: sample precision, height, width, components; nullopt without one.
struct JPEGFrame {
    // The members stand in the order of a frame header, precision, height, width and then
    // components, because jpegFrame fills them by position. Height comes before width.
    int bits = 8, height = 0, width = 0, components = 0;
};
std::optional<JPEGFrame> jpegFrame(const std::vector<uint8_t>& bytes) {
    // A JPEG starts with the bytes FF D8. Anything else is nullopt at once, and
    // XObjectFromImagePath then decodes the file as a general image.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
        if (bytes[i] != 0xFF) return std::nullopt;
        const uint8_t marker = bytes[i + 1];
        // A marker may be preceded by extra FF bytes as padding, so the walk moves on by one and
        // looks again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // Big-endian, and it counts its own two bytes but not the marker. The next segment is
        // therefore 2 + length further on: a segment at 2 with length 16 is followed by one at 20.
        const std::size_t length = std::size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        // C0 to CF start a frame except for three: C4 holds Huffman tables, C8 is reserved and CC
        // sets arithmetic coding conditions. Reading one of these as a frame would give a
        // meaningless size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The last byte needed is at i + 9. The fields after the length, 08 01 2C 01 90 03,
            // read as 8 bits, height 300, width 400 and 3 components.
            if (i + 10 > bytes.size()) return std::nullopt;
            JPEGFrame f{bytes[i + 4], int(bytes[i + 5]) << 8 | bytes[i + 6], int(bytes[i + 7]) << 8 | bytes[i + 8],
                        bytes[i + 9]};
            // A size of zero or another number of components has no colour space to go with it in
            // XObjectFromImagePath. Refusing it here sends the file through the image decoder
            // instead.
            if (f.width <= 0 || f.height <= 0 || (f.components != 1 && f.components != 3 && f.components != 4))
                return std::nullopt;
            return f;
        }
        // A length below 2 cannot be true, since it counts itself, and following it would put the
        // walk in the middle of a segment.
        if (length < 2) return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

// 8-bit RGB samples of the image over white.
std::vector<unsigned char> rgbSamples(const graphics::Image& image) {
    cairo_surface_t* surface = image.cairoSurface();
    // Cairo needs pending drawing flushed to the surface before its memory is read directly.
    cairo_surface_flush(surface);
    const int width = image.pixelWidth(), height = image.pixelHeight();
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> samples;
    if (!data) return samples;
    samples.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Rows are found by the surface's stride in bytes, which may be larger than four times the
        // width. Stepping by width alone would slant such an image.
        const auto* row = reinterpret_cast<const uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            // Each pixel is one 32-bit value with alpha in its top byte, then red, green and blue.
            // A premultiplied channel is at most alpha, so the sum below stays within 255.
            // Half-transparent red with alpha 128 and channels 128, 0, 0 becomes 255, 127, 127.
            const uint32_t pixel = row[x];
            const unsigned alpha = pixel >> 24;
            for (int shift : {16, 8, 0})  // premultiplied, so white shows through by 255 - alpha
                samples.push_back(static_cast<unsigned char>(((pixel >> shift) & 0xFF) + (255 - alpha)));
        }
    }
    return samples;
}

}  // namespace

// The engine is kept by reference and must outlive the writer. Its relation mapping, from model
// ids to object numbers, is read and filled by many of the methods below.
ZELPDFCoreWriter::ZELPDFCoreWriter(ZELPDFEngine& engine, Options options) : engine_(engine), options_(options) {}

ZELPDFCoreWriter::~ZELPDFCoreWriter() = default;

// Takes over the dictionary; the caller must not use or delete it afterwards. The bytes must be
// encoded the way its Filter says, or plain when it has none, because a filter that stays is
// stored as it is given.
Ref ZELPDFCoreWriter::addNewStream(PDFDoc& doc, Dict* dict, std::vector<unsigned char> bytes) {
    XRef* xref = doc.getXRef();
    dict->remove("Length");
    // In an encrypted document, bytes that come with a filter are decoded here and stored plain,
    // and the two entries that described the encoding go with it. A JPEG background thus becomes
    // raw samples. The memory stream gets a copy of the dictionary, so the caller's can still be
    // changed, and reads out of the held buffer, which has to live until readAll is done.
    if (xref->isEncrypted() && !dict->lookupNF("Filter").isNull()) {
        auto held = std::make_shared<std::vector<char>>(bytes.begin(), bytes.end());
        auto* raw = new MemStream(held->data(), 0, Goffset(held->size()), Object(dict->copy(xref)));
        Object decoded(raw->addFilters(raw->getDict()));
        bytes = readAll(decoded.getStream());
        dict->remove("Filter");
        dict->remove("DecodeParms");
    }
    // The table takes this buffer over, so it is a separate block from gmalloc and not the
    // vector's memory. Empty data still allocates one byte, but the size passed on stays 0.
    auto* buffer = static_cast<char*>(gmalloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return xref->addStreamObject(dict, buffer, Goffset(bytes.size()));
}

// --- preparing ---

namespace {

// Either sign is enough: some files leave out /Type, and a node without /Kids can still call
// itself Pages.
bool isPageNode(const Object& dict) {
    return !dict.dictLookupNF("Kids").isNull() || dict.dictLookupNF("Type").isName("Pages");
}

// Kids written directly in the node's /Kids become objects of their own naming it as /Parent,
// down the tree; with `adopted` the node itself was made so, and its other kids name it too.
// A node met again, or deeper than any real tree, is left as it is.
void makeKidsIndirect(XRef* xref, Ref ref, Object& node, bool adopted, int depth, std::set<Ref>& visited) {
    if (depth > kMaxDepth || !visited.insert(ref).second) return;
    const Object& kids = node.dictLookupNF("Kids");
    if (!kids.isArray()) return;
    // The new list keeps the order of the old one, including elements that are neither references
    // nor dictionaries, so the page order does not change. The node gets it only after the loop,
    // because the kids read in the loop belong to the old array.
    std::vector<Object> listed;
    bool made = false;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object& kid = kids.arrayGetNF(i);
        if (!kid.isRef() && !kid.isDict()) {
            listed.push_back(kid.copy());
            continue;
        }
        Ref kidRef = kid.isRef() ? kid.getRef() : Ref::INVALID();
        // With node 3 and /Kids [<< /Type /Page >> 7 0 R], the page gets a free number, say 20,
        // and /Parent 3 0 R, and the array becomes [20 0 R 7 0 R].
        if (kid.isDict()) {
            Object copy(kid.getDict()->copy(xref));
            copy.dictSet("Parent", Object(ref));
            kidRef = xref->addIndirectObject(copy);
            made = true;
        }
        Object dict = xref->fetch(kidRef);
        // The node has just received its number, so kids it names by reference cannot have had the
        // right /Parent yet. They are pointed at it and marked as changed.
        if (adopted && kid.isRef() && dict.isDict()) {
            dict.dictSet("Parent", Object(ref));
            xref->setModifiedObject(&dict, kidRef);
        }
        // A kid that was written directly counts as adopted on the next level, since its own kids
        // now need its new number. A kid that was a reference already had one.
        if (dict.isDict() && isPageNode(dict)) makeKidsIndirect(xref, kidRef, dict, kid.isDict(), depth + 1, visited);
        listed.emplace_back(kidRef);
    }
    // When no direct kid was found, the node keeps the file's bytes. Levels further down may have
    // been changed and marked by their own calls.
    if (!made) return;
    auto* array = new Array(xref);
    for (auto& kid : listed) array->add(std::move(kid));
    node.dictSet("Kids", Object(array));
    xref->setModifiedObject(&node, ref);
}

}  // namespace

void ZELPDFCoreWriter::prepare(PDFDoc& doc, std::string_view parsedBytes) {
    // The work is done once for each document in a row: the pointer is noted before anything else,
    // so a repeated call cannot wrap or number the pages again. Page-level methods such as
    // filePageRef name pages by object number, which a page written directly in its parent lacks.
    if (prepared_ == &doc) return;
    prepared_ = &doc;
    pdfrenderer::readStrayNameHashesAsWritten(doc, parsedBytes);
    XRef* xref = doc.getXRef();
    Object catalog = xref->getCatalog();
    const Object& pagesRef = catalog.isDict() ? catalog.dictLookupNF("Pages") : catalog;
    // A page tree written directly in the catalog, or none at all, is left alone here.
    // missingPageTree refuses it later if the pages are to be changed.
    if (!pagesRef.isRef()) return;
    const Ref rootRef = pagesRef.getRef();
    Object root = xref->fetch(rootRef);
    if (!root.isDict()) return;
    if (root.isDict("Page") && !root.dictLookupNF("Kids").isArray()) {
        // The one page, under a node of its own; it inherits nothing, so it stays as it is.
        auto* kids = new Array(xref);
        kids->add(Object(rootRef));
        auto* node = new Dict(xref);
        node->add("Type", name("Pages"));
        node->add("Kids", Object(kids));
        node->add("Count", Object(1));
        // The node needs its number first, as both the page's /Parent and the catalog's /Pages
        // name it. All three objects go into the update: the new node, the page, and the catalog.
        const Ref nodeRef = xref->addIndirectObject(Object(node));
        root.dictSet("Parent", Object(nodeRef));
        xref->setModifiedObject(&root, rootRef);
        catalog.dictSet("Pages", Object(nodeRef));
        xref->setModifiedObject(&catalog, Ref{xref->getRootNum(), xref->getRootGen()});
        return;
    }
    std::set<Ref> visited;
    makeKidsIndirect(xref, rootRef, root, false, 0, visited);
}

// --- annotations ---

void ZELPDFCoreWriter::addAnnot(PDFDoc& doc, int page, const std::shared_ptr<ZELIndirectObject>& annot) {
    auto data = annot ? foundation::cast<foundation::Dictionary>(annot->objectData()) : nullptr;
    if (!data) return;
    XRef* xref = doc.getXRef();
    Ref pageRef{};
    // Once updatePages has run, the index counts places in the new order, and before that places
    // in the file. If page 4 was moved to the front, page 0 means the file's page 4 after the call
    // and the file's first page before it.
    if (treeRewritten_) {
        if (page < 0 || page >= int(newTree_.size())) return fail();
        pageRef = {newTree_[std::size_t(page)].first, newTree_[std::size_t(page)].second};
    } else {
        const auto found = filePageRef(doc, page);
        if (!found) return fail();
        pageRef = *found;
    }
    // An id reserved earlier already has a number that other objects may name, so the annotation
    // fills that placeholder. Otherwise it gets a new object now.
    const auto reserved = reservedRef(*xref, *annot);
    const Ref ref = reserved ? *reserved : newAnnotObject(*xref, *annot);
    writtenAnnots_.emplace(ref.num, ref.gen);
    Object object = xref->fetch(ref);  // shares the dictionary just added
    mergeEntries(object, NSDictionaryToDict(*data, xref, engine_.relationMapping().get()));
    // Set after the merge, so that it replaces any /P the annotation brought along from the page
    // it was made for.
    object.dictSet("P", Object(pageRef));
    xref->setModifiedObject(&object, ref);
    addAnnotToPageObject(doc, pageRef, ref);
}

// Creates a placeholder with an empty rectangle and records its number under the annotation's id.
// No page lists it yet; addAnnot fills it in and adds it to a page.
Ref ZELPDFCoreWriter::newAnnotObject(XRef& xref, const ZELIndirectObject& annot) {
    auto* initial = new Dict(&xref);
    initial->add("Type", name("Annot"));
    initial->add("Rect", boxArray(&xref, graphics::Rect::zero()));
    const Ref ref = xref.addIndirectObject(Object(initial));
    if (!annot.objectID().empty())
        engine_.relationMapping()->setObject(foundation::Number::numberWithInt(ref.num), annot.objectID());
    return ref;
}

std::optional<Ref> ZELPDFCoreWriter::reservedRef(XRef& xref, const ZELIndirectObject& annot) {
    if (annot.objectID().empty() || !reserved_.contains(annot.objectID())) return std::nullopt;
    const auto number = engine_.relationMapping()->objectForKeyAs<foundation::Number>(annot.objectID());
    // The number comes out of a mapping from ids, so it is checked against the table before the
    // generation is read from its entry. An unusable one makes addAnnot create a new object.
    if (!number || number->intValue() <= 0 || number->intValue() >= xref.getNumObjects()) return std::nullopt;
    // Taken by its annotation now: a second annotation of the same id gets a number of its own.
    reserved_.erase(annot.objectID());
    return Ref{number->intValue(), xref.getEntry(number->intValue())->gen};
}

void ZELPDFCoreWriter::reserveAnnot(PDFDoc& doc, const std::shared_ptr<ZELIndirectObject>& annot) {
    // An id that already has a number is left alone, so reserving twice does no harm. References
    // converted after this call can find the annotation's number through the mapping, though
    // addAnnot has not been called for it.
    if (!annot || annot->objectID().empty() || engine_.relationMapping()->objectForKey(annot->objectID())) return;
    newAnnotObject(*doc.getXRef(), *annot);
    reserved_.insert(annot->objectID());
}

// Every change to a page's list is made here, on the objects (poppler's Page keeps a copy of its
// dictionary that would overwrite them). An array that another page names too is left as it is
// for that page: this page gets a copy of its own in its dictionary.
void ZELPDFCoreWriter::changeAnnotsOf(PDFDoc& doc, Ref pageRef, const std::function<bool(Object&)>& change) {
    // The callback edits the array it is given and returns whether it changed it; on false neither
    // the page nor the array is marked as changed. Depending on how the page holds its list, the
    // result goes into the array's own object, a new array object, or the page dictionary.
    XRef* xref = doc.getXRef();
    Object page = xref->fetch(pageRef);
    if (!page.isDict()) return fail();
    const Object& annotsNF = page.dictLookupNF("Annots");
    Object array = annotsNF.isRef() ? xref->fetch(annotsNF.getRef()) : annotsNF.copy();  // copy() shares
    if (annotsNF.isRef() && array.isArray()) {
        // With an array of its own the page only needs that one object rewritten, and the page
        // dictionary keeps its bytes.
        if (!sharedAnnotsArray(doc, annotsNF.getRef())) {
            if (change(array)) xref->setModifiedObject(&array, annotsNF.getRef());
            return;
        }
        // The new array holds the same references, so the annotations are still shared and only
        // the list is separate. From here it is handled like a list written directly in the page,
        // and ends up in its dictionary.
        auto* own = new Array(xref);
        for (int i = 0; i < array.arrayGetLength(); ++i) own->add(array.arrayGetNF(i).copy());
        array = Object(own);
    } else if (!array.isArray()) {
        // None yet: an array object of its own.
        Object made(new Array(xref));
        if (!change(made)) return;
        page.dictSet("Annots", Object(xref->addIndirectObject(made)));
        xref->setModifiedObject(&page, pageRef);
        return;
    }
    if (!change(array)) return;
    page.dictSet("Annots", std::move(array));
    xref->setModifiedObject(&page, pageRef);
}

void ZELPDFCoreWriter::readAnnotsUse(PDFDoc& doc) {
    // Read once, on first use. An array found to be shared stays marked so after one of its pages
    // has received its own copy, so the other page gets a copy in its turn. Annotations added
    // later are not in these tables.
    if (annotsUseRead_) return;
    annotsUseRead_ = true;
    XRef* xref = doc.getXRef();
    // Pages are collected in a set by object number, so one page object shown at two places of the
    // document counts once and does not by itself make its array shared.
    std::map<std::pair<int, int>, std::set<std::pair<int, int>>> arrayPages;
    for (int i = 0; i < doc.getNumPages(); ++i) {
        const Ref* pageRef = doc.getCatalog()->getPageRef(i + 1);
        Object page = pageRef ? xref->fetch(*pageRef) : Object();
        if (!page.isDict()) continue;
        const std::pair<int, int> pageKey{pageRef->num, pageRef->gen};
        const Object& annotsNF = page.dictLookupNF("Annots");
        if (annotsNF.isRef()) arrayPages[{annotsNF.getRefNum(), annotsNF.getRefGen()}].insert(pageKey);
        Object annots = annotsNF.isRef() ? xref->fetch(annotsNF.getRef()) : annotsNF.copy();
        for (int k = 0; annots.isArray() && k < annots.arrayGetLength(); ++k) {
            const Object& element = annots.arrayGetNF(k);
            if (element.isRef()) annotPages_[{element.getRefNum(), element.getRefGen()}].insert(pageKey);
        }
    }
    for (const auto& [array, pages] : arrayPages)
        if (pages.size() > 1) sharedAnnotsArrays_.insert(array);
}

bool ZELPDFCoreWriter::sharedAnnotsArray(PDFDoc& doc, Ref array) {
    readAnnotsUse(doc);
    return sharedAnnotsArrays_.contains({array.num, array.gen});
}

bool ZELPDFCoreWriter::listedElsewhere(PDFDoc& doc, Ref annot, Ref pageRef) {
    readAnnotsUse(doc);
    // An annotation that no page listed when the tables were read, such as one added since, counts
    // as not listed elsewhere and is changed in place. A copied page has a number the tables do
    // not hold, so what it lists is found under the original and gets a copy.
    const auto found = annotPages_.find({annot.num, annot.gen});
    if (found == annotPages_.end()) return false;
    for (const auto& page : found->second)
        if (page != std::make_pair(pageRef.num, pageRef.gen)) return true;
    return false;
}

void ZELPDFCoreWriter::addAnnotToPageObject(PDFDoc& doc, Ref pageRef, Ref annotRef) {
    changeAnnotsOf(doc, pageRef, [&](Object& array) {
        array.arrayAdd(Object(annotRef));
        return true;
    });
}

// The annotation's popup leaves the list with it.
void ZELPDFCoreWriter::removeAnnotFromPageObject(PDFDoc& doc, Ref pageRef, Ref annotRef) {
    // Only the list changes; the annotation's object stays in the file and no longer appears on
    // this page. When the object is no dictionary or its popup is no reference, popupRef is empty
    // and matches nothing.
    XRef* xref = doc.getXRef();
    Object annot = xref->fetch(annotRef);
    const Object& popup = annot.isDict() ? annot.dictLookupNF("Popup") : annot;
    const std::optional<Ref> popupRef = popup.isRef() ? std::optional(popup.getRef()) : std::nullopt;
    changeAnnotsOf(doc, pageRef, [&](Object& array) {
        bool removed = false;
        // Goes backwards, so a removal does not shift the elements still to be looked at. With [5
        // 6 7], annotation 5 and popup 6, first 6 and then 5 goes, leaving [7].
        for (int i = array.arrayGetLength() - 1; i >= 0; --i) {
            const Object& element = array.arrayGetNF(i);
            if (element.isRef() && (element.getRef() == annotRef || element.getRef() == popupRef)) {
                array.arrayRemove(i);
                removed = true;
            }
        }
        return removed;
    });
}

void ZELPDFCoreWriter::updateAnnot(PDFDoc& doc, int page, const std::shared_ptr<ZELIndirectObject>& annot,
                                   bool dropAppearance) {
    if (!annot) return;
    // A negative number marks an annotation written directly in /Annots, which has no object to
    // change. The edit is kept for applyDirectAnnotEdits, which finds it by its place. After
    // updatePages the index no longer counts the file's pages, so no such edit is recorded then.
    if (annot->num() < 0) {
        const int index = directIndex(annot->objectID());
        if (index >= 0 && !treeRewritten_) directEdits_.push_back({page, index, annot, dropAppearance});
        return;
    }
    // An annotation another page lists too stays as it is there; this page gets a changed copy.
    // A widget stays one object: its field names it.
    const auto data = foundation::cast<foundation::Dictionary>(annot->objectData());
    const std::string* subtype = data ? data->textForKey("Subtype") : nullptr;
    const Ref ref{annot->num(), annot->gen()};
    if (!treeRewritten_ && page >= 0 && !(subtype && *subtype == "Widget"))
        if (const auto pageRef = filePageRef(doc, page); pageRef && listedElsewhere(doc, ref, *pageRef))
            return changeCopyOfAnnot(doc, *pageRef, annot, dropAppearance);
    mergeAnnotObject(doc, annot, dropAppearance);
}

void ZELPDFCoreWriter::changeCopyOfAnnot(PDFDoc& doc, Ref pageRef, const std::shared_ptr<ZELIndirectObject>& annot,
                                         bool dropAppearance) {
    // Works on a deep copy, since changes made to a shared dictionary would show on the other page
    // as well. The copy gets its own number and names this page as /P.
    std::optional<Object> copy = mergedAnnot(doc, *annot, dropAppearance, true);
    if (!copy) return;
    XRef* xref = doc.getXRef();
    const Ref ref{annot->num(), annot->gen()};
    copy->dictSet("P", Object(pageRef));
    const Ref made = xref->addIndirectObject(*copy);
    writtenAnnots_.emplace(made.num, made.gen);
    // The new reference takes the exact place of the old one, which keeps the order the
    // annotations are painted in. If the page does not list the annotation, its list is not
    // written.
    changeAnnotsOf(doc, pageRef, [&](Object& array) {
        bool replaced = false;
        auto* rebuilt = new Array(xref);
        for (int i = 0; i < array.arrayGetLength(); ++i) {
            const Object& element = array.arrayGetNF(i);
            const bool named = element.isRef() && element.getRef() == ref;
            rebuilt->add(named ? Object(made) : element.copy());
            replaced = replaced || named;
        }
        array = Object(rebuilt);
        return replaced;
    });
}

// Gives the file's annotation with the model's entries laid over it, or nullopt when there is no
// data, the number is outside the table, or the object is no dictionary. Without a copy the result
// shares the dictionary in the table, so the caller has to mark the object as modified.
std::optional<Object> ZELPDFCoreWriter::mergedAnnot(PDFDoc& doc, const ZELIndirectObject& annot, bool dropAppearance,
                                                    bool copy) {
    auto data = foundation::cast<foundation::Dictionary>(annot.objectData());
    XRef* xref = doc.getXRef();
    if (!data || annot.num() <= 0 || annot.num() >= xref->getNumObjects()) return std::nullopt;
    Object object = xref->fetch(Ref{annot.num(), annot.gen()});
    if (!object.isDict()) return std::nullopt;
    if (copy) object = object.deepCopy();
    mergeEntries(object, NSDictionaryToDict(*data, xref, engine_.relationMapping().get()));
    // Comes after the merge, so an appearance brought by the model goes as well as the file's.
    if (dropAppearance) object.dictRemove("AP");
    // Entries the user removes are not left as the file had them: a deleted comment, and a
    // widget's value, its chosen indices and appearance, which are its form's (a reset value, an
    // appearance that draws nothing).
    if (!data->objectForKey("Contents")) object.dictRemove("Contents");
    if (const std::string* subtype = data->textForKey("Subtype"); subtype && *subtype == "Widget") {
        // A signature's /V is the signature itself and stays even when the model has none. Its
        // /RV, /AP and /I follow the common rule. A text widget whose model lacks /V loses the
        // file's value, which is how a reset reaches the file.
        const bool signature = isSignatureField(object, xref);
        for (const char* key : {"V", "RV", "AP", "I"})
            if (!data->objectForKey(key) && !(signature && std::strcmp(key, "V") == 0)) object.dictRemove(key);
    }
    return object;
}

// The case where the annotation keeps its number: the merged dictionary replaces the old object in
// the update. The number is noted so that dropDestinationsOutsideTree looks at its links.
void ZELPDFCoreWriter::mergeAnnotObject(PDFDoc& doc, const std::shared_ptr<ZELIndirectObject>& annot,
                                        bool dropAppearance) {
    std::optional<Object> object = mergedAnnot(doc, *annot, dropAppearance, false);
    if (!object) return;
    const Ref ref{annot->num(), annot->gen()};
    doc.getXRef()->setModifiedObject(&*object, ref);
    writtenAnnots_.emplace(ref.num, ref.gen);
}

void ZELPDFCoreWriter::removeAnnots(PDFDoc& doc, int page, const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) {
    // Has to come before updatePages, because the page index is one of the file's pages. Called
    // later, it makes the whole export fail and does not remove from the wrong page.
    if (treeRewritten_) return fail();
    // Where the page object is shown at other places too, this place's copy.
    const auto pageRef = filePageRef(doc, page);
    if (!pageRef) return fail();
    for (const auto& annot : annots) {
        if (!annot) continue;
        if (annot->num() < 0) {
            const int index = directIndex(annot->objectID());
            // A recorded edit without a replacement means a removal.
            if (index >= 0) directEdits_.push_back({page, index, nullptr});
            continue;
        }
        removeAnnotFromPageObject(doc, *pageRef, Ref{annot->num(), annot->gen()});
    }
}

// Annotations written directly in /Annots have no number: the k-th one poppler accepts is
// found among the array's dictionaries by its content, after every page-level change.
void ZELPDFCoreWriter::applyDirectAnnotEdits(PDFDoc& doc) {
    if (directEdits_.empty()) return;
    // The list is taken and emptied first. updatePages and write both call this, and the second
    // call then finds nothing to do.
    const auto edits = std::move(directEdits_);
    directEdits_.clear();
    XRef* xref = doc.getXRef();
    std::set<int> pages;
    for (const auto& edit : edits) pages.insert(edit.page);
    for (int page : pages) {
        Page* libraryPage = page >= 0 && page < doc.getNumPages() ? doc.getPage(page + 1) : nullptr;
        Annots* list = libraryPage ? libraryPage->getAnnots() : nullptr;
        if (!list) continue;
        // Poppler's annotations of the page that have no reference, in its order. Their positions
        // are the k in the ids, so the array has to be matched against this list and not counted
        // directly.
        std::vector<const Object*> accepted;
        for (Annot* annot : list->getAnnots())
            if (!annot->getHasRef()) accepted.push_back(&annot->getAnnotObj());
        const Ref pageRef = filePageRef(doc, page).value_or(libraryPage->getRef());
        Object pageObject = xref->fetch(pageRef);
        if (!pageObject.isDict()) continue;
        const Object& annotsNF = pageObject.dictLookupNF("Annots");
        Object array = annotsNF.isRef() ? xref->fetch(annotsNF.getRef()) : annotsNF.copy();
        if (!array.isArray()) continue;
        // The index k moves on only when a dictionary matches, so references and dictionaries
        // poppler did not accept are stepped over. With [5 0 R, X, Y], where only Y was accepted,
        // annotation 0 is found at position 2.
        std::map<int, int> slot;  // k -> index in the array
        for (int i = 0, k = 0; i < array.arrayGetLength() && k < int(accepted.size()); ++i) {
            const Object& element = array.arrayGetNF(i);
            if (element.isDict() && sameValue(element, *accepted[std::size_t(k)], 0)) slot[k++] = i;
        }
        std::map<int, Object> replaced;
        std::set<int> removed;
        // Edits are collected by array position before the array changes, so one removal does not
        // move the target of the next edit. If a place has both a removal and a replacement, the
        // removal wins. Of several replacements the last counts, and each starts from the file's
        // dictionary.
        for (const auto& edit : edits) {
            if (edit.page != page || !slot.count(edit.index)) continue;
            const int at = slot[edit.index];
            if (!edit.replacement) {
                removed.insert(at);
                continue;
            }
            auto data = foundation::cast<foundation::Dictionary>(edit.replacement->objectData());
            if (!data) continue;
            // Merged into a copy, so entries the model does not know about are kept and the array
            // being read stays as it was.
            Object merged(array.arrayGetNF(at).getDict()->copy(xref));
            mergeEntries(merged, NSDictionaryToDict(*data, xref, engine_.relationMapping().get()));
            if (edit.dropAppearance) merged.dictRemove("AP");
            replaced[at] = std::move(merged);
        }
        auto* rebuilt = new Array(xref);
        for (int i = 0; i < array.arrayGetLength(); ++i) {
            if (removed.count(i)) continue;
            auto found = replaced.find(i);
            rebuilt->add(found != replaced.end() ? std::move(found->second) : array.arrayGetNF(i).copy());
        }
        Object rebuiltObject(rebuilt);
        // An array that belongs to this page alone is replaced under its own number. A shared one
        // is left for the other page, and this page gets the new list directly in its dictionary.
        if (annotsNF.isRef() && !sharedAnnotsArray(doc, annotsNF.getRef())) {
            xref->setModifiedObject(&rebuiltObject, annotsNF.getRef());
        } else {
            pageObject.dictSet("Annots", std::move(rebuiltObject));
            xref->setModifiedObject(&pageObject, pageRef);
        }
    }
}

// --- streams ---

void ZELPDFCoreWriter::addStream(PDFDoc& doc, const std::shared_ptr<ZELStreamObject>& stream) {
    if (!stream) return;
    XRef* xref = doc.getXRef();
    // The entries are copied into a dictionary made here because addNewStream takes it over, while
    // the converted object still owns its own.
    auto* dict = new Dict(xref);
    Object converted = NSObjectToObject(stream->objectData(), xref, engine_.relationMapping().get());
    if (converted.isDict())
        for (int i = 0; i < converted.getDict()->getLength(); ++i)
            dict->set(converted.getDict()->getKey(i), converted.getDict()->getValNF(i).copy());
    // Only a plain file name names a file, in the folder the caller set.
    std::vector<unsigned char> bytes;
    const std::string path = stream->streamFullPath();
    bool read = false;
    if (foundation::isPlainFileName(stream->streamFileName()) && !path.empty() && foundation::fileExistsAtPath(path)) {
        if (auto contents = foundation::contentsOfFileAtPath(path)) {
            bytes.assign(contents->begin(), contents->end());
            read = true;
        }
    }
    // The file comes first, then the bytes in memory. A file that was read counts even if it is
    // empty. With neither source the stream gets a single zero byte.
    if (!read && stream->streamData() && stream->streamData()->length() > 0) {
        const auto& data = stream->streamData()->bytes();
        bytes.assign(data.begin(), data.end());
    } else if (!read) {
        bytes.assign(1, 0);
    }
    const Ref ref = addNewStream(doc, dict, std::move(bytes));
    // The model object learns its new number only if the option asks for it. The mapping below is
    // filled for any stream that has an id, so references by id resolve in both cases.
    if (options_.numberNewStreams) {
        stream->setNum(ref.num);
        stream->setGen(ref.gen);
    }
    if (!stream->objectID().empty())
        engine_.relationMapping()->setObject(foundation::Number::numberWithInt(ref.num), stream->objectID());
}

void ZELPDFCoreWriter::updateStream(PDFDoc& doc, const std::shared_ptr<ZELStreamObject>& stream) {
    if (!stream) return;
    XRef* xref = doc.getXRef();
    // Replaces the stream under its existing number, so every reference to it keeps working. A
    // number outside the table is ignored; new streams go through addStream.
    if (stream->num() <= 0 || stream->num() >= xref->getNumObjects()) return;
    auto* dict = new Dict(xref);
    Object converted = NSObjectToObject(stream->objectData(), xref, engine_.relationMapping().get());
    if (converted.isDict())
        for (int i = 0; i < converted.getDict()->getLength(); ++i) {
            const char* key = converted.getDict()->getKey(i);
            // These three describe how the old bytes were encoded. The new ones are written as
            // they are in memory, so keeping a Filter would make a reader decode plain data.
            if (std::strcmp(key, "Length") && std::strcmp(key, "Filter") && std::strcmp(key, "DecodeParms"))
                dict->set(key, converted.getDict()->getValNF(i).copy());
        }
    // The memory stream reads the bytes in place until the file is written.
    auto held = std::make_shared<std::vector<char>>();
    if (stream->streamData()) held->assign(stream->streamData()->bytes().begin(), stream->streamData()->bytes().end());
    // Holding the buffer in the writer keeps it alive after this call. The writer therefore has to
    // exist until the document has been written.
    heldBytes_.push_back(held);
    Object object(static_cast<Stream*>(new MemStream(held->data(), 0, Goffset(held->size()), Object(dict))));
    xref->setModifiedObject(&object, Ref{stream->num(), stream->gen()});
}

// --- form ---

ZELPDFCoreWriter::PageWidgets ZELPDFCoreWriter::updateForm(PDFDoc& doc,
                                                           const std::shared_ptr<foundation::Dictionary>& acroForm) {
    PageWidgets widgets;
    if (!acroForm) return widgets;
    // One set for the whole form, so an object reached through two fields, or again through a
    // kid's /Parent, is handled once.
    std::set<std::pair<int, int>> visited;
    const foundation::ObjectPtr fields = acroForm->objectForKey("Fields");
    if (auto array = std::dynamic_pointer_cast<foundation::Array>(fields)) {
        for (const auto& element : *array) fetchOrUpdateObject(doc, element, 0, visited, widgets, false);
    } else if (fields) {
        fetchOrUpdateObject(doc, fields, 0, visited, widgets, false);
    }
    return widgets;
}

// Only objects that differ from the file's are written: an untouched field keeps the file's
// bytes. A widget is handed back when it changed, when a field above it changed and its look shows
// that field (not one its own /AS chooses), or when it has no /AP and the engine's block says it
// shows other than its value.
void ZELPDFCoreWriter::fetchOrUpdateObject(PDFDoc& doc, const foundation::ObjectPtr& value, int depth,
                                           std::set<std::pair<int, int>>& visited, PageWidgets& widgets,
                                           bool fieldChanged) {
    XRef* xref = doc.getXRef();
    if (depth > kMaxDepth) return;
    if (auto indirect = std::dynamic_pointer_cast<ZELIndirectObject>(value)) {
        if (std::dynamic_pointer_cast<ZELStreamObject>(indirect)) return;
        const foundation::ObjectPtr& data = indirect->objectData();
        const Ref ref{indirect->num(), indirect->gen()};
        if (!data || std::dynamic_pointer_cast<foundation::Null>(data)) return;
        if (!visited.insert({ref.num, ref.gen}).second) return;
        // A number at or past the end of the table belongs to an object the file does not have. It
        // counts as changed, and being new it is not written here; if it is a widget it can still
        // be handed back.
        const bool inFile = ref.num > 0 && ref.num < xref->getNumObjects();
        Object object = NSObjectToObject(data, xref, engine_.relationMapping().get());
        const Object fileObject = inFile ? xref->fetch(ref) : Object();
        // Done before the comparison, so a field whose only difference is the lost signature
        // counts as unchanged and keeps the file's bytes.
        keepSignature(object, fileObject, xref);
        const bool changed = !inFile || !sameValue(object, fileObject, 0, true);
        auto dict = std::dynamic_pointer_cast<foundation::Dictionary>(data);
        const std::string* subtype = dict ? dict->textForKey("Subtype") : nullptr;
        // Widgets are not written here under this option but returned with their page, for the
        // caller to write as annotations. Without the option they are treated like other field
        // objects and written below.
        if (options_.widgetsAsAnnotations && subtype && *subtype == "Widget") {
            // A field that is a widget itself (some files give a group one of no size) holds its
            // kids' widgets too.
            if (const foundation::ObjectPtr kids = dict->objectForKey("Kids"))
                fetchOrUpdateObject(doc, kids, depth + 1, visited, widgets, changed || fieldChanged);
            // Untouched, with or without an appearance, the file's bytes stay; but where it has
            // none and shows other than its value, readers would show the value. A widget whose
            // appearances go by its state shows a change of its field only by its own /AS.
            const bool showsField = fieldChanged && !hasStateAppearances(object, xref);
            if (!changed && !showsField &&
                !(object.isDict() && object.dictLookupNF("AP").isNull() && engine_.showsOtherBlock() &&
                  engine_.showsOtherBlock()(indirect)))
                return;
            // The page comes from the widget's /P only if that page really lists it. A widget
            // without a usable number gets -1 for its page.
            const Object claimed = NSObjectToObject(dict->objectForKey("P"), xref, engine_.relationMapping().get());
            widgets.emplace_back(ref.num > 0 ? pageForWidget(doc, ref, claimed) : -1, indirect);
            return;
        }
        // The kids learn that a field above them changed, at whatever level, since their
        // appearance may show its value. Once set, the flag stays set on the way down.
        walkObjects(doc, data, depth + 1, visited, widgets, changed || fieldChanged);
        if (inFile && changed && !object.isNone()) xref->setModifiedObject(&object, ref);
        return;
    }
    walkObjects(doc, value, depth, visited, widgets, fieldChanged);
}

void ZELPDFCoreWriter::walkObjects(PDFDoc& doc, const foundation::ObjectPtr& value, int depth,
                                   std::set<std::pair<int, int>>& visited, PageWidgets& widgets, bool fieldChanged) {
    // Numbers and strings in arrays lead to no further objects and are skipped at once. /P is not
    // followed, because it would lead from a widget to its page and from there to objects that are
    // not part of the form.
    if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        for (const auto& element : *array)
            if (!std::dynamic_pointer_cast<foundation::Number>(element) && !foundation::textOf(element))
                fetchOrUpdateObject(doc, element, depth + 1, visited, widgets, fieldChanged);
    } else if (auto dict = std::dynamic_pointer_cast<foundation::Dictionary>(value)) {
        for (const auto& [key, item] : *dict)
            if (key != "P") fetchOrUpdateObject(doc, item, depth + 1, visited, widgets, fieldChanged);
    }
}

int ZELPDFCoreWriter::pageForWidget(PDFDoc& doc, Ref widget, const Object& claimed) {
    XRef* xref = doc.getXRef();
    // Checks the page's own list. A widget is placed on a page because the page names it, not
    // because the widget claims so.
    const auto holds = [&](int page) {
        Page* libraryPage = doc.getPage(page + 1);
        Object annots = libraryPage ? libraryPage->getAnnotsObject() : Object();
        for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i)
            if (annots.arrayGetNF(i).isRef() && annots.arrayGetNF(i).getRef() == widget) return true;
        return false;
    };
    if (claimed.isRef()) {
        // The catalog counts pages from 1 and gives 0 for an unknown one, so subtracting 1 turns
        // that into -1, which the next line refuses.
        const int page = doc.getCatalog()->findPage(claimed.getRef()) - 1;
        if (page >= 0 && holds(page)) return page;
    }
    // Once per export: every page's /Annots, read without parsing the annotations.
    if (!widgetPages_) {
        // Filled once, so a form with many widgets does not scan the pages again for each of them.
        // A widget that several pages list keeps the first, because emplace does not replace an
        // entry.
        widgetPages_.emplace();
        for (int page = 0; page < doc.getNumPages(); ++page) {
            Page* libraryPage = doc.getPage(page + 1);
            Object annots = libraryPage ? libraryPage->getAnnotsObject(xref) : Object();
            for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i) {
                const Object& element = annots.arrayGetNF(i);
                if (element.isRef()) widgetPages_->emplace(std::make_pair(element.getRefNum(), element.getRefGen()), page);
            }
        }
    }
    const auto found = widgetPages_->find({widget.num, widget.gen});
    return found == widgetPages_->end() ? -1 : found->second;
}

// --- outline ---

// The page at an index of the tree being written: a local destination names its page by reference.
std::optional<Ref> ZELPDFCoreWriter::pageRefAt(PDFDoc& doc, int index) const {
    // Reads the new order once it is set, like addAnnot. It makes no page copies as filePageRef
    // does, so a place that shows an earlier page again gives the original page.
    if (index < 0) return std::nullopt;
    if (treeRewritten_) {
        if (std::size_t(index) >= newTree_.size()) return std::nullopt;
        return Ref{newTree_[std::size_t(index)].first, newTree_[std::size_t(index)].second};
    }
    if (index >= doc.getNumPages()) return std::nullopt;
    if (Ref* found = doc.getCatalog()->getPageRef(index + 1)) return *found;
    return std::nullopt;
}

void ZELPDFCoreWriter::updateOutline(PDFDoc& doc, const std::shared_ptr<ZELOutline>& outline) {
    XRef* xref = doc.getXRef();
    Object catalog = xref->getCatalog();
    if (!catalog.isDict()) return fail();
    const Ref rootRef{xref->getRootNum(), xref->getRootGen()};
    if (!outline || outline->items().empty()) {
        // No items: no outline at all.
        catalog.dictRemove("Outlines");
        xref->setModifiedObject(&catalog, rootRef);
        return;
    }
    auto* root = new Dict(xref);
    root->add("Count", Object(int(outline->items().size())));
    // The root gets its number before its items, as they name it as /Parent. /First and /Last can
    // only be filled in after the items have their own numbers.
    const Ref rootItem = xref->addIndirectObject(Object(root));
    const auto [first, last] = addOutlineItems(doc, outline->items(), rootItem, 0);
    // The fetched object shares the dictionary just added to the table, so setting entries in it
    // is enough.
    Object rootObject = xref->fetch(rootItem);
    rootObject.dictSet("First", Object(first));
    rootObject.dictSet("Last", Object(last));
    catalog.dictSet("Outlines", Object(rootItem));
    xref->setModifiedObject(&catalog, rootRef);
}

// Works in two passes. The first adds each item with its kids, and the second links neighbours,
// since /Next names an object that does not exist while the earlier item is being added. For items
// numbered 10 and 12, 10 gets /Next 12, 12 gets /Prev 10, and the pair returned is (10, 12).
std::pair<Ref, Ref> ZELPDFCoreWriter::addOutlineItems(PDFDoc& doc,
                                                      const std::vector<std::shared_ptr<ZELOutlineItem>>& items,
                                                      Ref parent, int depth) {
    XRef* xref = doc.getXRef();
    std::vector<std::pair<Ref, Object>> added;  // each object shares the dictionary in the table
    for (const auto& item : items) {
        if (!item) continue;
        auto* dict = new Dict(xref);
        dict->add("Title", NSObjectToObject(foundation::str(item->title().value_or("")), xref, nullptr));
        auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(item->action());
        // A named destination is preferred and written as a string. Otherwise the explicit one
        // becomes an array that starts with its page. An item with another action, or none, is
        // written with its title and no destination.
        if (goTo && goTo->namedDest()) {
            dict->add("Dest", Object(new GooString(*goTo->namedDest())));
        } else if (goTo && goTo->linkDest()) {
            const auto& dest = goTo->linkDest();
            Object page;
            if (dest->isPageRef())
                page = NSObjectToObject(dest->pageRef(), xref, engine_.relationMapping().get());
            else if (const std::optional<Ref> found = pageRefAt(doc, dest->pageNo()))
                page = Object(*found);
            else
                page = Object(dest->pageNo());
            // A page no longer in the tree is no destination.
            if (!(treeRewritten_ && page.isRef() && !inNewTree(page.getRef()))) {
                auto* array = new Array(xref);
                array->add(std::move(page));
                if (dest->destKind() == ZELLinkDestKindXYZ) {
                    array->add(name("XYZ"));
                    array->add(Object(int(dest->edgeInsets().left)));
                    array->add(Object(int(dest->edgeInsets().top)));
                    array->add(Object(int(dest->zoom())));
                } else if (dest->destKind() == ZELLinkDestKindFit && options_.fitDestinations) {
                    array->add(name("Fit"));
                }
                dict->add("Dest", Object(array));
            }
        }
        // Added before its kids, because they need this number for their /Parent.
        const Ref ref = xref->addIndirectObject(Object(dict));
        Object object = xref->fetch(ref);
        object.dictSet("Parent", Object(parent));
        if (!item->kids().empty() && depth < kMaxDepth) {
            const auto [first, last] = addOutlineItems(doc, item->kids(), ref, depth + 1);
            object.dictSet("First", Object(first));
            object.dictSet("Last", Object(last));
        }
        added.emplace_back(ref, std::move(object));
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (i + 1 < added.size()) added[i].second.dictSet("Next", Object(added[i + 1].first));
        if (i > 0) added[i].second.dictSet("Prev", Object(added[i - 1].first));
    }
    if (added.empty()) return {Ref::INVALID(), Ref::INVALID()};
    return {added.front().first, added.back().first};
}

// --- page tree ---

namespace {

// The inheritable entries a page node passes down: its own, else its ancestors'. Each node is
// read once per tree (cache); a cycle or a chain deeper than any real tree ends the walk.
using Inherited = std::map<std::string, Object>;
// The result refers into the cache. That is sound while the recursion adds more nodes, since a
// std::map does not move its elements. An entry of the node itself hides its parent's: a node with
// /Rotate 90 under a root with /Rotate 0 and a /MediaBox passes on 90 and the root's box.
const Inherited& inheritedFrom(Ref node, XRef* xref, std::map<Ref, Inherited>& cache, int depth) {
    static const char* const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    if (auto found = cache.find(node); found != cache.end()) return found->second;
    Inherited& entries = cache[node];  // empty while it is read, so a cycle ends here
    Object dict = xref->fetch(node);
    if (!dict.isDict() || depth > kMaxDepth) return entries;
    Inherited own;
    for (const char* key : kInherited)
        if (!dict.dictLookupNF(key).isNull()) own[key] = dict.dictLookupNF(key).copy();
    const Object& parent = dict.dictLookupNF("Parent");
    if (parent.isRef())
        for (const auto& [key, value] : inheritedFrom(parent.getRef(), xref, cache, depth + 1))
            if (!own.count(key)) own[key] = value.copy();
    return cache[node] = std::move(own);
}

// Copies into the page the inheritable entries it lacks from its ancestors.
void inheritEntries(Object& page, XRef* xref, std::map<Ref, Inherited>& cache) {
    // Reads the parent the page has now, so it must run before /Parent is changed. Afterwards it
    // would collect the entries of the new place.
    const Object& parent = page.dictLookupNF("Parent");
    if (!parent.isRef()) return;
    for (const auto& [key, value] : inheritedFrom(parent.getRef(), xref, cache, 0))
        if (page.dictLookupNF(key.c_str()).isNull()) page.dictSet(key.c_str(), value.copy());
}

// A page put under `parent` keeps the look it had: a crop box or turn passed down from there,
// which it did not have, would change it.
void keepOwnLook(Object& page, Ref parent, XRef* xref, std::map<Ref, Inherited>& cache) {
    // A page without a crop box is shown by its media box, and one without a turn is upright, so
    // those values are written out when the new parent would pass down others. Under a node with
    // /Rotate 90, such a page gets /Rotate 0.
    page.dictSet("Parent", Object(parent));
    const Inherited& passed = inheritedFrom(parent, xref, cache, 0);
    if (passed.count("CropBox") && page.dictLookupNF("CropBox").isNull())
        page.dictSet("CropBox", page.dictLookupNF("MediaBox").copy());
    if (passed.count("Rotate") && page.dictLookupNF("Rotate").isNull()) page.dictSet("Rotate", Object(0));
}

// The file's page tree: its nodes from the root down, each with its kids in order.
struct TreeNode {
    Ref ref;
    std::vector<std::pair<Ref, bool>> kids;  // (kid, is a node)
};

// Reads the tree under `root`; false for one this edit does not take as it is: a kid that is no
// reference to a dictionary naming its node as /Parent, /Kids that are no array, an object met
// twice, a tree deeper than any real one.
bool readTree(XRef* xref, Ref ref, int depth, std::vector<TreeNode>& nodes, std::map<Ref, int>& nodeOf,
              std::vector<Ref>& leaves) {
    // Fills three results: the nodes with their kids, the index of each kid's node, and the pages
    // in document order. A node is appended before its kids are read, so its index is lower than
    // those of the nodes below it; editTree's count depends on that.
    if (depth > kMaxDepth) return false;
    Object node = xref->fetch(ref);
    if (!node.isDict()) return false;
    const Object& kids = node.dictLookupNF("Kids");
    if (!kids.isArray()) return false;
    const int index = int(nodes.size());
    nodes.push_back({ref, {}});
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object& kid = kids.arrayGetNF(i);
        if (!kid.isRef() || nodeOf.count(kid.getRef())) return false;
        Object dict = xref->fetch(kid.getRef());
        if (!dict.isDict()) return false;
        const Object& parent = dict.dictLookupNF("Parent");
        if (!parent.isRef() || parent.getRef() != ref) return false;
        const bool isNode = !dict.dictLookupNF("Kids").isNull() || dict.dictLookupNF("Type").isName("Pages");
        nodeOf[kid.getRef()] = index;
        // Goes through the index and not a reference kept from above, because reading a kid node
        // below may grow the vector and move its elements.
        nodes[std::size_t(index)].kids.emplace_back(kid.getRef(), isNode);
        if (isNode) {
            if (!readTree(xref, kid.getRef(), depth + 1, nodes, nodeOf, leaves)) return false;
        } else {
            leaves.push_back(kid.getRef());
        }
    }
    return true;
}

// The indices of a longest increasing run (not necessarily adjacent) of `values`.
std::set<std::size_t> longestIncreasing(const std::vector<int>& values) {
    // tails holds, for each length, the index of the smallest value that can end a run of that
    // length; before links each value to the one ahead of it. For {2, 0, 1, 3} the run is at
    // positions 1, 2 and 3 (values 0, 1, 3), so moving page 2 to the front touches that page
    // alone.
    std::vector<std::size_t> tails, before(values.size(), SIZE_MAX);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](std::size_t t, int v) { return values[t] < v; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end()) tails.push_back(i);
        else *at = i;
    }
    std::set<std::size_t> run;
    for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = before[i]) run.insert(i);
    return run;
}

}  // namespace

// Returns the reason as text, empty when the tree can be used. updatePages asks before it takes
// the reference out of the catalog, which it does without checking again.
std::string ZELPDFCoreWriter::missingPageTree(PDFDoc& doc) {
    XRef* xref = doc.getXRef();
    Object catalog = xref->getCatalog();
    const Object& pagesRef = catalog.isDict() ? catalog.dictLookupNF("Pages") : catalog;
    if (!pagesRef.isRef() || !xref->fetch(pagesRef.getRef()).isDict())
        return "the file has no page tree, so no page a reader can find";
    return {};
}

void ZELPDFCoreWriter::updatePages(PDFDoc& doc, const std::vector<std::shared_ptr<ZELPageObject>>& pages) {
    // The new order can be set only once: the page numbers in the descriptors are those of the
    // file, and after this call indices are read as places in the new tree.
    if (treeRewritten_) return fail();
    // Page-level changes first: hand edits of page dictionaries follow.
    applyDirectAnnotEdits(doc);
    if (std::string missing = missingPageTree(doc); !missing.empty()) return fail(std::move(missing));
    XRef* xref = doc.getXRef();
    Object catalog = xref->getCatalog();
    const Ref rootRef = catalog.dictLookupNF("Pages").getRef();
    const int fileCount = doc.getNumPages();

    // The new order: a page of the file at its first place (its index), else a page made for
    // it (-1): an inserted page, or the copy of a page the file shows at several places.
    std::vector<std::pair<Ref, int>> entries;
    std::map<Ref, Object> made;  // inserted pages, not yet in the table
    std::set<Ref> listed;
    for (const auto& descriptor : pages) {
        if (!descriptor) continue;
        if (descriptor->pageNo() >= 0 && descriptor->pageNo() < fileCount) {
            const auto found = filePageRef(doc, descriptor->pageNo());
            if (!found) return fail();
            // Two descriptors with the same page number give the same object, and a page object
            // may stand in the tree only once, so the second is dropped. Places where the file
            // itself repeats a page are unaffected, as filePageRef gives each a copy of its own.
            if (!listed.insert(*found).second) continue;  // a page is listed once
            if (!xref->fetch(*found).isDict()) return fail();
            entries.emplace_back(*found, pageCopies_.contains(descriptor->pageNo()) ? -1 : descriptor->pageNo());
            continue;
        }
        const graphics::Rect box = descriptor->mediaBox().standardized();
        auto* dict = new Dict(xref);
        dict->add("MediaBox", boxArray(xref, box));
        dict->add("Type", name("Page"));
        dict->add("Rotate", Object(int(descriptor->rotate())));
        Ref ref{};
        Object page;
        const auto reserved = reservedPages_.find(descriptor->objectID());
        // A reserved page already has its number in the table, with a placeholder there. The new
        // dictionary is kept only in made and replaces the placeholder when the tree is written.
        // Otherwise the object is added now and fetched back to share its dictionary.
        if (reserved != reservedPages_.end()) {
            ref = Ref{reserved->second.first, reserved->second.second};
            reservedPages_.erase(reserved);
            page = Object(dict);
        } else {
            ref = xref->addIndirectObject(Object(dict));
            page = xref->fetch(ref);
        }
        if (!descriptor->objectID().empty())
            engine_.relationMapping()->setObject(foundation::Number::numberWithInt(ref.num), descriptor->objectID());
        // An array object from the start, so annotations added later only change this array and
        // not the page.
        page.dictSet("Annots", Object(xref->addIndirectObject(Object(new Array(xref)))));
        if (!descriptor->backgroundImagePath().empty()) addBackground(doc, page, box, descriptor->backgroundImagePath());
        entries.emplace_back(ref, -1);
        made.emplace(ref, std::move(page));
    }

    newTree_.clear();
    // Set even when the tree stays as it is, because addAnnot, pageRefAt and
    // dropDestinationsOutsideTree use it from here on.
    for (const auto& [ref, index] : entries) newTree_.emplace_back(ref.num, ref.gen);
    treeRewritten_ = true;
    // Holds only if each place has the file's page of the same index: 0, 1, 2 for a file of three.
    // A missing or moved page or one marked -1 breaks it, so a file that shows a page twice has
    // its tree written with the copies.
    bool same = int(entries.size()) == fileCount;
    for (std::size_t k = 0; same && k < entries.size(); ++k) same = entries[k].second == int(k);
    if (same) return;  // the file's pages in their own order: the tree stays as it is
    treeWritten_ = true;
    // editTree gives up before it has changed anything, so flattenTree can start from the same
    // state.
    if (!editTree(doc, rootRef, entries, made)) flattenTree(doc, rootRef, entries, made);
}

std::optional<ZELPDFEngine::PagesToWrite> ZELPDFCoreWriter::pagesToWrite() const {
    if (!treeRewritten_) return std::nullopt;
    return ZELPDFEngine::PagesToWrite{newTree_, treeWritten_};
}

bool ZELPDFCoreWriter::editTree(PDFDoc& doc, Ref rootRef, const std::vector<std::pair<Ref, int>>& entries,
                                std::map<Ref, Object>& made) {
    XRef* xref = doc.getXRef();
    std::vector<TreeNode> nodes;
    std::map<Ref, int> nodeOf;  // a kid's node, by index
    std::vector<Ref> leaves;
    // The tree read here must give the same pages in the same order as poppler's catalog, because
    // the indices in the entries come from there. If the two differ, moving pages by index would
    // touch the wrong ones.
    if (!readTree(xref, rootRef, 0, nodes, nodeOf, leaves) || int(leaves.size()) != doc.getNumPages()) return false;
    if (!filePages_) return false;
    for (std::size_t i = 0; i < leaves.size(); ++i)
        if ((*filePages_)[i] != std::make_pair(leaves[i].num, leaves[i].gen)) return false;

    // The file's pages that keep their order stay where they are; every other page follows the
    // page before it in its node (or, first of all, goes before the first that stays).
    std::vector<int> indices;
    // Maps a position in indices back to its entry. The two differ as soon as an inserted page
    // stands in between.
    std::vector<std::size_t> ofEntry;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].second >= 0) {
            indices.push_back(entries[i].second);
            ofEntry.push_back(i);
        }
    std::set<std::size_t> stays;
    for (std::size_t k : longestIncreasing(indices)) stays.insert(ofEntry[k]);
    std::set<Ref> staying;
    for (std::size_t i : stays) staying.insert(entries[i].first);
    // The kids each node will have, starting with all its nodes and those of its pages that stay.
    // The lists in nodes are left untouched, as the comparisons further down need the file's
    // state.
    std::vector<std::vector<std::pair<Ref, bool>>> kids(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n)
        for (const auto& kid : nodes[n].kids)
            if (kid.second || staying.count(kid.first)) kids[n].push_back(kid);
    std::map<Ref, int> placed;  // page -> node
    for (const Ref& ref : staying) placed[ref] = nodeOf[ref];
    const auto position = [&](int node, Ref ref) {
        auto& list = kids[std::size_t(node)];
        return std::find_if(list.begin(), list.end(), [&](const auto& kid) { return kid.first == ref; });
    };
    // Goes forward, so the page before an entry already has its place, whether it stayed or was
    // just put there. With pages 0, 1, 2 and the new order 2, 0, 1, pages 0 and 1 stay and page 2
    // goes in front of page 0, into the same node.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stays.count(i)) continue;
        const Ref ref = entries[i].first;
        int node = 0;
        if (i > 0) {
            node = placed[entries[i - 1].first];
            kids[std::size_t(node)].insert(position(node, entries[i - 1].first) + 1, {ref, false});
        } else if (!stays.empty()) {
            const Ref next = entries[*stays.begin()].first;
            node = placed[next];
            kids[std::size_t(node)].insert(position(node, next), {ref, false});
        } else {
            // No page of the file keeps its place, for instance when all pages are new, so the
            // first goes into the root and the others follow it.
            kids[0].emplace_back(ref, false);
        }
        placed[ref] = node;
    }

    // Counts from the leaves up (a node's kids come after it): a node the edit left without
    // pages leaves its parent's kids, which may leave its parent so, up to the root. A node
    // without pages in the file as well stays as it is.
    std::map<Ref, int> indexOf;
    for (std::size_t n = 0; n < nodes.size(); ++n) indexOf[nodes[n].ref] = int(n);
    std::vector<int> counts(nodes.size(), 0);
    std::vector<bool> emptied(nodes.size(), false);
    // Runs backwards because a node's kids have higher indices, so their counts are ready when it
    // is reached. If a node loses both its pages, its count is 0 and its list differs from the
    // file's, so the parent drops it. The root at index 0 is kept in any case.
    for (std::size_t n = nodes.size(); n-- > 0;) {
        auto& list = kids[n];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& kid) { return kid.second && emptied[std::size_t(indexOf[kid.first])]; }),
                   list.end());
        for (const auto& [kid, isNode] : list) counts[n] += isNode ? counts[std::size_t(indexOf[kid])] : 1;
        emptied[n] = n > 0 && counts[n] == 0 && list != nodes[n].kids;
    }

    std::map<Ref, Inherited> inherited;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (stays.count(i)) continue;
        const auto [ref, index] = entries[i];
        const Ref parent = nodes[std::size_t(placed[ref])].ref;
        if (auto found = made.find(ref); found != made.end()) {
            keepOwnLook(found->second, parent, xref, inherited);
            xref->setModifiedObject(&found->second, ref);
            continue;
        }
        if (index >= 0 && nodeOf[ref] == placed[ref]) continue;  // moved within its node
        Object page = xref->fetch(ref);
        // The order matters: first the page takes what its old ancestors passed down, then
        // keepOwnLook moves it to the new parent and shields it from what that one passes down.
        inheritEntries(page, xref, inherited);
        keepOwnLook(page, parent, xref, inherited);
        xref->setModifiedObject(&page, ref);
    }
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (emptied[n]) continue;
        Object node = xref->fetch(nodes[n].ref);
        const Object& count = node.dictLookupNF("Count");
        // A node is written if its kids changed or its /Count is missing or differs from the pages
        // counted. One page added deep in the tree therefore changes the counts of the nodes above
        // it, while the other branches keep their bytes.
        if (kids[n] == nodes[n].kids && count.isInt() && count.getInt() == counts[n]) continue;
        auto* array = new Array(xref);
        for (const auto& kid : kids[n]) array->add(Object(kid.first));
        node.dictSet("Kids", Object(array));
        node.dictSet("Count", Object(counts[n]));
        xref->setModifiedObject(&node, nodes[n].ref);
    }
    return true;
}

void ZELPDFCoreWriter::flattenTree(PDFDoc& doc, Ref rootRef, const std::vector<std::pair<Ref, int>>& entries,
                                   std::map<Ref, Object>& made) {
    XRef* xref = doc.getXRef();
    std::map<Ref, Inherited> inherited;
    auto* kids = new Array(xref);
    // Puts every page directly under the root in the new order, so the nodes between are no longer
    // used. This works for trees editTree does not take, such as one whose pages name the wrong
    // parent.
    for (const auto& [ref, index] : entries) {
        kids->add(Object(ref));
        if (auto found = made.find(ref); found != made.end()) {
            keepOwnLook(found->second, rootRef, xref, inherited);
            xref->setModifiedObject(&found->second, ref);
            continue;
        }
        Object page = xref->fetch(ref);
        const Object& parent = page.dictLookupNF("Parent");
        if (index >= 0 && parent.isRef() && parent.getRef() == rootRef) continue;  // a kid of the root already
        // Has to come before the new /Parent is set, since the entries are collected from the old
        // one. The nodes left out may hold the only /MediaBox or /Resources the page has.
        inheritEntries(page, xref, inherited);
        page.dictSet("Parent", Object(rootRef));
        xref->setModifiedObject(&page, ref);
    }
    Object root = xref->fetch(rootRef);
    root.dictSet("Count", Object(int(entries.size())));
    root.dictSet("Kids", Object(kids));
    xref->setModifiedObject(&root, rootRef);
}

std::optional<Ref> ZELPDFCoreWriter::filePageRef(PDFDoc& doc, int index) {
    if (index < 0 || index >= doc.getNumPages()) return std::nullopt;
    // A place that was copied once keeps its copy, so all edits of that place reach the same
    // object.
    if (const auto copy = pageCopies_.find(index); copy != pageCopies_.end())
        return Ref{copy->second.first, copy->second.second};
    if (!filePages_) {
        // The pages as the file lists them, read once. -1 marks a page without a reference.
        // editTree compares its own reading of the tree with this list.
        filePages_.emplace();
        for (int i = 0; i < doc.getNumPages(); ++i) {
            const Ref* found = doc.getCatalog()->getPageRef(i + 1);
            filePages_->emplace_back(found ? found->num : -1, found ? found->gen : 0);
        }
    }
    const auto& pages = *filePages_;
    const auto own = pages[std::size_t(index)];
    if (own.first < 0) return std::nullopt;
    const Ref ref{own.first, own.second};
    // Searches only the places before this one. With /Kids [5 0 R 5 0 R], index 0 gives object 5
    // and index 1 gives a new copy. The call may therefore add an object to the document, though
    // no tree names the copy until updatePages runs.
    if (std::find(pages.begin(), pages.begin() + index, own) == pages.begin() + index) return ref;
    // Shown before: this place gets a copy with an /Annots array of its own.
    XRef* xref = doc.getXRef();
    Object original = xref->fetch(ref);
    if (!original.isDict()) return std::nullopt;
    Object copy(original.getDict()->copy(xref));
    const Object& annotsNF = original.dictLookupNF("Annots");
    Object annots = annotsNF.isRef() ? xref->fetch(annotsNF.getRef()) : annotsNF.copy();
    if (annots.isArray()) {
        auto* list = new Array(xref);
        // The list is separate but its references are the same, so adding or removing an
        // annotation here leaves the first place alone.
        for (int i = 0; i < annots.arrayGetLength(); ++i) list->add(annots.arrayGetNF(i).copy());
        copy.dictSet("Annots", Object(list));
    }
    const Ref made = xref->addIndirectObject(copy);
    pageCopies_[index] = {made.num, made.gen};
    return made;
}

void ZELPDFCoreWriter::reservePages(PDFDoc& doc, const std::vector<std::shared_ptr<ZELPageObject>>& pages) {
    // Meant for the time before updatePages, which uses up the reserved numbers. It lets links and
    // destinations converted in between find the number of a page that is not in the tree yet.
    if (treeRewritten_) return;
    XRef* xref = doc.getXRef();
    for (const auto& descriptor : pages) {
        if (!descriptor || descriptor->objectID().empty()) continue;
        std::optional<Ref> ref;
        if (descriptor->pageNo() >= 0 && descriptor->pageNo() < doc.getNumPages()) {
            ref = filePageRef(doc, descriptor->pageNo());
            // An ordinary page of the file needs no entry in the mapping, as it keeps its own
            // number. Only a place that received a copy has a new number to record.
            if (!ref || !pageCopies_.contains(descriptor->pageNo())) continue;
        } else if (!reservedPages_.contains(descriptor->objectID())) {
            auto* dict = new Dict(xref);
            dict->add("Type", name("Page"));
            ref = xref->addIndirectObject(Object(dict));
            reservedPages_[descriptor->objectID()] = {ref->num, ref->gen};
        } else {
            continue;
        }
        engine_.relationMapping()->setObject(foundation::Number::numberWithInt(ref->num), descriptor->objectID());
    }
}

bool ZELPDFCoreWriter::inNewTree(Ref page) const {
    return std::find(newTree_.begin(), newTree_.end(), std::make_pair(page.num, page.gen)) != newTree_.end();
}

// The destination (an array whose first element names the page) of a link's /Dest or of a
// go-to action's /D names a page of the tree, else it goes.
void ZELPDFCoreWriter::dropDestinationsOutsideTree(PDFDoc& doc) {
    if (!treeRewritten_) return;
    XRef* xref = doc.getXRef();
    // Only an array whose first element is a reference can be judged. Named destinations and page
    // numbers written as integers are not considered outside.
    const auto outside = [&](const Object& dest) {
        if (!dest.isArray() || dest.arrayGetLength() < 1) return false;
        const Object& page = dest.arrayGetNF(0);
        return page.isRef() && !inNewTree(page.getRef());
    };
    // Looks only at annotations this writer has written; links the file already had are not opened
    // for it. The new tree must be complete by now, which is why write calls this and updatePages
    // does not.
    for (const auto& [num, gen] : writtenAnnots_) {
        const Ref ref{num, gen};
        Object annot = xref->fetch(ref);
        if (!annot.isDict()) continue;
        bool changed = false;
        if (outside(annot.dictLookupNF("Dest"))) {
            annot.dictRemove("Dest");
            changed = true;
        }
        const Object& action = annot.dictLookupNF("A");
        if (action.isDict() && action.dictLookupNF("S").isName("GoTo") && outside(action.dictLookupNF("D"))) {
            // The whole action goes, since a go-to action without its destination has nothing left
            // to do.
            annot.dictRemove("A");
            changed = true;
        }
        if (changed) xref->setModifiedObject(&annot, ref);
    }
}

void ZELPDFCoreWriter::addBackground(PDFDoc& doc, Object& page, graphics::Rect box, const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    const bool pdf = extension == ".pdf";
    Object xobject = pdf ? XObjectFromPDFPath(doc, path) : XObjectFromImagePath(doc, path);
    if (!xobject.isDict()) return;  // a background that gives nothing leaves the page blank
    XRef* xref = doc.getXRef();
    char content[160];
    if (pdf)
        std::snprintf(content, sizeof content, "q 1 0 0 1 0 0 cm /Fm0 Do Q");
    else
        std::snprintf(content, sizeof content, "q %.0f 0 0 %.0f %.0f %.0f cm /Im0 Do Q", double(box.width()),
                      double(box.height()), double(box.minX()), double(box.minY()));
    auto* resources = new Dict(xref);
    resources->add("XObject", std::move(xobject));
    page.dictSet("Resources", Object(resources));
    const std::size_t length = std::strlen(content);
    page.dictSet("Contents", Object(addNewStream(doc, new Dict(xref), std::vector<unsigned char>(content, content + length))));
}

// Turns the first page of another file into a form. A file that cannot be read or opened, or has
// no page, gives an object that is no dictionary, which addBackground takes as no background.
Object ZELPDFCoreWriter::XObjectFromPDFPath(PDFDoc& doc, const std::string& path) {
    auto fileBytes = pdfrenderer::FileBytes::read(path);
    if (!fileBytes) return Object();
    auto other = pdfrenderer::openCoreDocument(*fileBytes, std::nullopt);
    if (!other->isOk() || other->getNumPages() < 1) return Object();
    Page* page = other->getPage(1);
    if (!page) return Object();
    // Decoded and joined, so the new stream needs no Filter. The other document has to stay open
    // until its resources have been copied as well.
    std::vector<unsigned char> content = contentBytes(*page);
    XRef* xref = doc.getXRef();
    const PDFRectangle* media = page->getMediaBox();
    auto* dict = new Dict(xref);
    dict->add("Type", name("XObject"));
    dict->add("Subtype", name("Form"));
    dict->add("BBox", boxArray(xref, PDFRectangleToCGRect(media)));
    auto* matrix = new Array(xref);
    for (int v : {1, 0, 0, 1, 0, 0}) matrix->add(Object(double(v)));
    dict->add("Matrix", Object(matrix));
    // The resources refer to objects by the other file's numbers, which mean something else in
    // this one, so they are copied deeply and not just named.
    if (Object* resources = page->getResourceDictObject(); resources && resources->isDict())
        dict->add("Resources", DeepCopyObject(*resources, xref));
    const Ref form = addNewStream(doc, dict, std::move(content));
    auto* result = new Dict(xref);
    result->add("Fm0", Object(form));
    return Object(result);
}

Object ZELPDFCoreWriter::XObjectFromImagePath(PDFDoc& doc, const std::string& path) {
    auto contents = foundation::contentsOfFileAtPath(path);
    if (!contents) return Object();
    XRef* xref = doc.getXRef();
    auto* dict = new Dict(xref);
    dict->add("Type", name("XObject"));
    dict->add("Subtype", name("Image"));
    std::vector<unsigned char> bytes;
    if (const auto frame = jpegFrame(*contents)) {
        // A JPEG as it is, in the colour space of its component count.
        dict->add("Width", Object(frame->width));
        dict->add("Height", Object(frame->height));
        dict->add("ColorSpace", name(frame->components == 1   ? "DeviceGray"
                                     : frame->components == 3 ? "DeviceRGB"
                                                              : "DeviceCMYK"));
        dict->add("BitsPerComponent", Object(frame->bits));
        // The file's bytes are stored as they are, so the picture loses no quality. In an
        // encrypted document addNewStream sees this filter and stores the decoded samples.
        dict->add("Filter", name("DCTDecode"));
        bytes.assign(contents->begin(), contents->end());
    } else {
        const auto image = graphics::Image::fromData(*contents);
        if (!image) {
            // No stream has taken the dictionary over yet on this path, so it has to be deleted by
            // hand.
            delete dict;
            return Object();
        }
        dict->add("Width", Object(image->pixelWidth()));
        dict->add("Height", Object(image->pixelHeight()));
        dict->add("ColorSpace", name("DeviceRGB"));
        dict->add("BitsPerComponent", Object(8));
        // Plain samples without a filter, three bytes for each pixel: an image of 2 by 2 gives 12.
        bytes = rgbSamples(*image);
    }
    const Ref ref = addNewStream(doc, dict, std::move(bytes));
    auto* result = new Dict(xref);
    result->add("Im0", Object(ref));
    return Object(result);
}

// --- appearance streams ---

std::shared_ptr<ZELStreamObject> ZELPDFCoreWriter::recordAppearance(graphics::Rect rect,
                                                                   const ZELPDFEngine::DrawingBlock& block) {
    // Draws the block into a one-page PDF in memory, opens that with poppler, and takes the page's
    // content and resources as a model stream. Nothing is added to the engine's document here; a
    // caller passes the result to addStream. nullptr means that drawing or reading failed, or that
    // nothing was painted.
    rect = rect.standardized();
    const float width = rect.width(), height = rect.height();
    auto context = graphics::Context::makePDF("", graphics::Rect(0, 0, width, height));
    if (!context) return nullptr;
    context->beginPage();
    // Page space with (x, y) at the form's origin.
    context->translateCTM(-rect.minX(), -rect.minY());
    if (block) block(*context);
    context->endPage();
    // The PDF must be finished before its data is taken; until then the cross-reference table and
    // trailer are not written.
    if (!context->close()) return nullptr;
    const std::vector<uint8_t> bytes = context->pdfData();

    // Reads the vector in place without copying. The vector is declared before the document, so it
    // is destroyed after it, and it must not be changed while the document is open.
    auto* memory = new MemStream(reinterpret_cast<const char*>(bytes.data()), 0, Goffset(bytes.size()), Object(objNull));
    PDFDoc recorded(memory);
    if (!recorded.isOk() || recorded.getNumPages() < 1) return nullptr;
    Page* page = recorded.getPage(1);
    if (!page) return nullptr;
    const std::vector<unsigned char> content = contentBytes(*page);
    // Nothing drawn: no appearance, so that readers draw their own.
    if (!contentPaints(content)) return nullptr;
    // Copies the fonts, images and other resources into model values while the recorded document
    // is still open. The stream returned does not depend on that document.
    AppearanceReader reader(recorded.getXRef());
    foundation::ObjectPtr resources = foundation::Dictionary::make();
    if (Object* libraryResources = page->getResourceDictObject(); libraryResources && libraryResources->isDict())
        resources = reader.convert(*libraryResources, 0);

    auto dict = foundation::Dictionary::make();
    dict->setObject(ZELPDFArrayFromRect(graphics::Rect(0, 0, width, height)), "BBox");
    dict->setObject(foundation::integer(1), "FormType");
    dict->setObject(ZELNameObject::make("Form"), "Subtype");
    dict->setObject(ZELNameObject::make("XObject"), "Type");
    dict->setObject(resources, "Resources");
    dict->setObject(foundation::integer(int(content.size())), "Length");
    // Has no number of its own yet, like the nested streams the reader makes. Its new id is what
    // an annotation's appearance entry can refer to until addStream assigns a number.
    auto stream = ZELStreamObject::make(INT32_MAX, 0, dict);
    stream->setObjectID(foundation::newUUIDString());
    stream->setStreamData(foundation::Data::make(std::vector<uint8_t>(content.begin(), content.end())));
    return stream;
}

// --- writing ---

bool ZELPDFCoreWriter::write(PDFDoc& doc, const std::string& sourcePath, std::string_view parsedBytes,
                             const std::string& target) {
    // A failure noted by an earlier step stops the export here, before anything is written to the
    // target, so a half-applied change does not become a file.
    if (failed_) return false;
    // The order counts: the edits still waiting are applied to the page lists first, then links to
    // pages that are gone are dropped, and last the update is written. If updatePages ran, the
    // edits are already done and the first call does nothing.
    applyDirectAnnotEdits(doc);
    dropDestinationsOutsideTree(doc);
    return zelwriter::writeIncrementalUpdate(doc, sourcePath, parsedBytes, target);
}
