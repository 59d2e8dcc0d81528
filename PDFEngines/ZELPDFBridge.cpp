// Library objects to model values and back.
#include "PDFEngines/ZELPDFBridge.h"

#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <Array.h>
#include <Dict.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gmem.h>

#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/ZELPDFBridgeInternal.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"

namespace {

using foundation::ObjectPtr;
using zelbridge::Nesting;

// The generation is not part of the id: 12 0 and 12 3 both give OBJ-12.
std::string objectIDFor(int num) { return "OBJ-" + std::to_string(num); }

ZELIndirectObjectPtr referenceObject(Ref ref) {
    auto object = ZELIndirectObject::make(ref.num, ref.gen, nullptr);
    object->setObjectID(objectIDFor(ref.num));
    return object;
}

// A conversion with its memory: references on the current path (a cycle ends there) and
// objects already converted (each is converted once and then shared).
class Reader {
public:
    // A bare reference becomes a reference object without data. Following references is left to
    // the container methods, which fetch the target and pass it to convertReferenced.
    ObjectPtr convert(const Object& object, bool resolve);
    // The converted value of the object `ref` names, given fetched; nullptr on a cycle.
    ObjectPtr convertReferenced(Ref ref, const Object& fetched, bool resolve);

private:
    ObjectPtr convertArray(const Array& array, bool resolve);
    ObjectPtr convertDict(const Dict& dict, bool resolve);

    std::vector<Ref> path_;
    // The flag is part of the key because the same object converts differently with it: without
    // `resolve`, the references inside stay without data.
    std::map<std::tuple<int, int, bool>, ObjectPtr> done_;
    int depth_ = 0;
};

// An object is on path_ while its contents convert and enters done_ only afterwards. If 5 0 holds
// 7 0 and that points back to 5 0, the path is 5, 7 and the inner 5 gives nullptr. The path check
// ignores `resolve`, so switching the flag on the way cannot reopen a cycle. Refusals are not
// stored, so the object can still be converted when reached by another route.
ObjectPtr Reader::convertReferenced(Ref ref, const Object& fetched, bool resolve) {
    for (const Ref& r : path_)
        if (r == ref) return nullptr;
    if (depth_ >= zelbridge::kMaxDepth) return nullptr;
    const auto key = std::make_tuple(ref.num, ref.gen, resolve);
    if (auto it = done_.find(key); it != done_.end()) return it->second;
    path_.push_back(ref);
    ObjectPtr value = convert(fetched, resolve);
    path_.pop_back();
    // convert() does not know which object it was given and makes streams as 0 0, so the number,
    // generation and id are set here.
    if (auto stream = std::dynamic_pointer_cast<ZELStreamObject>(value)) {
        stream->setNum(ref.num);
        stream->setGen(ref.gen);
        stream->setObjectID(objectIDFor(ref.num));
    }
    done_[key] = value;
    return value;
}

ObjectPtr Reader::convert(const Object& object, bool resolve) {
    switch (object.getType()) {
        case objBool: return foundation::Number::numberWithBool(object.getBool());
        case objInt: return foundation::Number::numberWithInt(object.getInt());
        case objInt64: return foundation::Number::numberWithLongLong(object.getInt64());
        case objReal: return foundation::Number::numberWithFloat(float(object.getReal()));
        case objString: return foundation::String::make(StringObjectToNSString(*object.getString()));
        case objHexString: return foundation::String::make(StringObjectToNSString(*object.getHexString()));
        case objName: {
            const std::string_view name = object.getName();
            return ZELNameObject::make(zelbridge::isValidUTF8(name) ? std::string(name) : std::string());
        }
        case objNull: return foundation::Null::null();
        case objArray: return convertArray(*object.getArray(), resolve);
        case objDict: return convertDict(*object.getDict(), resolve);
        case objStream: {
            // Only the dictionary is converted; the stream's bytes are not read.
            Dict* dict = object.getStream()->getDict();
            ObjectPtr data = dict ? convertDict(*dict, resolve) : foundation::Dictionary::make();
            return ZELStreamObject::make(0, 0, std::move(data));
        }
        case objRef: return referenceObject(object.getRef());
        // These read as Null, a real value that a dictionary keeps, while the nullptr of the
        // default case makes convertDict leave a direct entry out.
        case objCmd:
        case objError:
        case objEOF:
            return foundation::Null::null();
        default: return nullptr;
    }
}

ObjectPtr Reader::convertArray(const Array& array, bool resolve) {
    auto result = foundation::Array::make();
    const Nesting nesting(depth_);
    if (nesting.tooDeep()) return result;
    for (int i = 0; i < array.getLength(); ++i) {
        // getNF gives the element as written, so a reference can be recognised; get(i) fetches its
        // target. Without `resolve` the reference goes through convert() and carries no data.
        // Unlike in convertDict, a referenced stream stays wrapped in its reference.
        const Object& element = array.getNF(i);
        if (element.isRef() && resolve) {
            auto reference = referenceObject(element.getRef());
            reference->setObjectData(convertReferenced(element.getRef(), array.get(i), resolve));
            result->addObject(reference);
        } else {
            result->addObject(convert(element, resolve));
        }
    }
    return result;
}

// Links such as Parent and Next would draw whole trees and chains into one value. An indirect
// value under these keys is kept as a reference without data; a direct one is dropped.
bool isNeverFollowed(std::string_view key) {
    return key == "AN" || key == "P" || key == "Parent" || key == "Next" || key == "Popup";
}

ObjectPtr Reader::convertDict(const Dict& dict, bool resolve) {
    auto result = foundation::Dictionary::make();
    const Nesting nesting(depth_);
    // Stopping at pages keeps a link or destination from pulling in everything its page refers to;
    // the reference to the page itself survives in the caller's result.
    if (nesting.tooDeep() || dict.lookup("Type").isName("Page")) return result;
    for (int i = 0; i < dict.getLength(); ++i) {
        const std::string_view keyText = dict.getKey(i);
        // A UTF-8 key keeps its text and so its bytes; any other reads as the empty key.
        const std::string key = zelbridge::isValidUTF8(keyText) ? std::string(keyText) : std::string();
        const Object& raw = dict.getValNF(i);
        ZELIndirectObjectPtr reference = raw.isRef() ? referenceObject(raw.getRef()) : nullptr;

        ObjectPtr value;
        if (isNeverFollowed(key)) {
            value = nullptr;
        } else if (key == "AP") {
            // Fetched even when `resolve` is off, and converted without it even when it is on. For
            // /AP 9 0 R, where 9 0 is << /N 10 0 R >>, the dictionary of 9 is read and 10 stays a
            // reference without data.
            value = raw.isRef() ? convertReferenced(raw.getRef(), dict.getVal(i), false) : convert(raw, false);
        } else if (resolve) {
            value = raw.isRef() ? convertReferenced(raw.getRef(), dict.getVal(i), true) : convert(raw, true);
        } else {
            value = raw.isRef() ? nullptr : convert(raw, false);
        }

        if (reference) {
            reference->setObjectData(value);
            // A stream already carries its own number, so it is stored directly under the key.
            // Other targets are stored as the data of their reference: for 8 0 R a stream is found
            // as itself, a dictionary inside reference 8.
            if (std::dynamic_pointer_cast<ZELStreamObject>(value))
                result->setObject(value, key);
            else
                result->setObject(reference, key);
        } else if (value) {
            result->setObject(value, key);
        }
    }
    return result;
}

// The number the mapping gives an object id, if any.
std::optional<int> mappedNumber(const foundation::Dictionary* mapping, const std::string& objectID) {
    if (!mapping || objectID.empty()) return std::nullopt;
    auto number = mapping->objectForKeyAs<foundation::Number>(objectID);
    if (!number) return std::nullopt;
    return number->intValue();
}

// The reference to an object: the mapped number with the generation the table gave it (a
// reused free entry has one above 0), else the object's own number and generation.
Ref referenceTo(const ZELIndirectObject& object, const foundation::Dictionary* mapping, XRef* xref) {
    const auto number = mappedNumber(mapping, object.objectID());
    if (!number) return Ref{object.num(), object.gen()};
    // An id mapped to 42, whose entry has generation 2, gives 42 2 whatever generation the object
    // carried. The bounds keep getEntry within the table; a number outside them keeps the object's
    // own generation.
    if (xref && *number > 0 && *number < xref->getNumObjects()) return Ref{*number, xref->getEntry(*number)->gen};
    return Ref{*number, object.gen()};
}

}  // namespace

// Each call has a Reader of its own, so sharing of converted objects ends with the call:
// converting the same object twice gives two separate values.
foundation::ObjectPtr ObjectToNSObject(const Object& object, bool resolve) {
    return Reader().convert(object, resolve);
}

// Going through convertReferenced also gives a stream passed here its number and generation, which
// the other overload leaves at 0.
foundation::ObjectPtr ObjectToNSObject(const Object& object, bool resolve, int num, int gen) {
    return Reader().convertReferenced(Ref{num, gen}, object, resolve);
}

Object NSStringToStringObject(const std::string& text, ZELStringEncoding encoding) {
    if (encoding == ZELStringEncoding::ASCII) {
        if (!zelbridge::isASCII(text)) return Object();
        return Object(new GooString(text));
    }
    std::string bytes = zelbridge::encodeUTF16BE(text);
    // Text read by StringObjectToNSString keeps its leading U+FEFF, which encodes to FE FF again,
    // so the marker is added only when missing. U+00E9 alone gives FE FF 00 E9.
    if (!(bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')) bytes.insert(0, "\xFE\xFF", 2);
    return Object(new GooString(bytes));
}

Object NSObjectToObject(const foundation::ObjectPtr& value, XRef* xref, foundation::Dictionary* mapping) {
    if (!value) return Object();
    const foundation::Object* raw = value.get();
    if (dynamic_cast<const foundation::Null*>(raw)) return Object(objNull);
    if (auto number = dynamic_cast<const foundation::Number*>(raw)) {
        if (number->isBool()) return Object(number->boolValue());
        if (number->isInt()) return Object(number->intValue());
        // 64-bit integers stay integers; a real is written as the 32-bit float it is read as.
        if (number->kind() == foundation::Number::Kind::LongLong)
            return Object(static_cast<long long>(number->longLongValue()));
        return Object(double(number->floatValue()));
    }
    if (auto string = dynamic_cast<const foundation::String*>(raw)) {
        const bool ascii = zelbridge::isASCII(string->value());
        return NSStringToStringObject(string->value(),
                                      ascii ? ZELStringEncoding::ASCII : ZELStringEncoding::UTF16BigEndian);
    }
    if (auto name = dynamic_cast<const ZELNameObject*>(raw)) return Object(objName, name->content().c_str());
    if (auto array = dynamic_cast<const foundation::Array*>(raw)) {
        // The Object returned below takes over this array, so it is not deleted here.
        auto* out = new Array(xref);
        for (const auto& element : *array) out->add(NSObjectToObject(element, xref, mapping));
        return Object(out);
    }
    if (auto dictionary = dynamic_cast<const foundation::Dictionary*>(raw)) return NSDictionaryToDict(*dictionary, xref, mapping);
    // Must come before the ZELIndirectObject test: a stream is also an indirect object, and that
    // branch would write a reference without adding a new stream to the table.
    if (auto stream = std::dynamic_pointer_cast<ZELStreamObject>(value)) {
        // Once added, the stream's new number is in `mapping`, where referenceTo finds it. If the
        // first meeting records 57, a second one skips the add and also refers to 57. This needs a
        // mapping and a non-empty id.
        if (!mappedNumber(mapping, stream->objectID()) && stream->num() == INT32_MAX)
            StreamObjectToStream(*stream, xref, mapping);
        return Object(referenceTo(*stream, mapping, xref));
    }
    // Only the number is written and the object's data is not visited, so model cycles that pass
    // through a reference end here.
    if (auto indirect = dynamic_cast<const ZELIndirectObject*>(raw)) return Object(referenceTo(*indirect, mapping, xref));
    return Object();
}

Object NSDictionaryToDict(const foundation::Dictionary& dictionary, XRef* xref, foundation::Dictionary* mapping) {
    // Values convert while the dictionary is being built, so new streams among them enter `xref`
    // before it is complete.
    auto* out = new Dict(xref);
    for (const auto& [key, value] : dictionary) out->add(key.c_str(), NSObjectToObject(value, xref, mapping));
    return Object(out);
}

bool StreamObjectToStream(const ZELStreamObject& stream, XRef* xref, foundation::Dictionary* mapping) {
    if (!xref) return false;
    std::vector<uint8_t> bytes;
    const std::string fullPath = stream.streamFullPath();
    if (!fullPath.empty() && foundation::fileExistsAtPath(fullPath)) {
        auto contents = foundation::contentsOfFileAtPath(fullPath);
        // A file that exists but cannot be read fails the call; streamData is used only when there
        // is no file.
        if (!contents) return false;
        bytes = std::move(*contents);
    } else if (stream.streamData() && stream.streamData()->length() > 0) {
        bytes = stream.streamData()->bytes();
    } else {
        return false;
    }

    // The table takes over both the dictionary and the buffer.
    auto* dict = new Dict(xref);
    // Converted before this stream is added, so a new stream inside the dictionary, such as an
    // image's soft mask, gets its number first and is referred to by it.
    Object converted = NSObjectToObject(stream.objectData(), xref, mapping);
    if (converted.isDict()) {
        const Dict* source = converted.getDict();
        // Length is left out because the model's value need not match the bytes taken above.
        // Values are copied because `converted` still owns the source and frees it on return.
        for (int i = 0; i < source->getLength(); ++i)
            if (std::strcmp(source->getKey(i), "Length") != 0) dict->add(source->getKey(i), source->getValNF(i).copy());
    }
    // gmalloc matches the gfree with which the library releases the buffer. An empty file gets
    // this far with no bytes: one byte is then allocated to have a real pointer, and the size
    // passed on stays 0.
    auto* buffer = static_cast<char*>(gmalloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    const Ref ref = xref->addStreamObject(dict, buffer, Goffset(bytes.size()));
    // NSObjectToObject reads this entry right after the call to build its reference. A stream with
    // an empty id is added but not recorded.
    if (mapping && !stream.objectID().empty())
        mapping->setObject(foundation::Number::numberWithInt(ref.num), stream.objectID());
    return true;
}
