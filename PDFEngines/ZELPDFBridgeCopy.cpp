// Copies values of one open document into another.
#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <Array.h>
#include <Dict.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/gmem.h>

#include <cstring>
#include <map>
#include <vector>

#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFBridgeInternal.h"

namespace {

using zelbridge::Nesting;

// Source references map to destination references; an object (a stream too) gets its number
// before its content is copied, so a reference back to it finds the mapping and a cycle ends.
class Copier {
public:
    explicit Copier(XRef* destination) : destination_(destination) {}

    Object copy(const Object& source);

private:
    Object copyReferenced(Ref ref, const Object& fetched);
    // A new indirect stream; `source`, when given, maps to it before its dictionary is copied.
    Object copyStream(Stream* stream, const Ref* source);
    Object copyDictEntries(const Dict& source);

    XRef* destination_;
    std::map<Ref, Ref> copied_;
    int depth_ = 0;
};

Object Copier::copyReferenced(Ref ref, const Object& fetched) {
    if (auto it = copied_.find(ref); it != copied_.end()) return Object(it->second);
    if (fetched.isNull() || fetched.isNone() || fetched.isError()) return Object(objNull);
    if (fetched.isStream()) return copyStream(fetched.getStream(), &ref);
    const Ref target = destination_->addIndirectObject(Object(objNull));
    copied_[ref] = target;
    Object value = copy(fetched);
    destination_->setModifiedObject(&value, target);
    return Object(target);
}

Object Copier::copyDictEntries(const Dict& source) {
    auto* dict = new Dict(destination_);
    const Nesting nesting(depth_);
    for (int i = 0; i < source.getLength() && !nesting.tooDeep(); ++i) {
        const Object& raw = source.getValNF(i);
        Object value = raw.isRef() ? copyReferenced(raw.getRef(), source.getVal(i)) : copy(raw);
        if (!value.isNull() && !value.isNone()) dict->set(source.getKey(i), std::move(value));
    }
    return Object(dict);
}

// The stream's decoded bytes with its dictionary less the filters, as a new indirect object.
Object Copier::copyStream(Stream* stream, const Ref* source) {
    std::vector<unsigned char> bytes;
    stream->reset();
    unsigned char chunk[4096];
    for (int n; (n = stream->doGetChars(sizeof chunk, chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    stream->close();

    // The table owns the dictionary from here on; it is filled in place.
    auto* dict = new Dict(destination_);
    auto* buffer = static_cast<char*>(gmalloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    const Ref target = destination_->addStreamObject(dict, buffer, Goffset(bytes.size()));
    if (source) copied_[*source] = target;

    if (Dict* sourceDict = stream->getDict()) {
        Object entries = copyDictEntries(*sourceDict);
        const Dict* copied = entries.getDict();
        for (int i = 0; i < copied->getLength(); ++i) {
            const char* key = copied->getKey(i);
            if (!std::strcmp(key, "Length") || !std::strcmp(key, "Filter") || !std::strcmp(key, "DecodeParms")) continue;
            dict->set(key, copied->getValNF(i).copy());
        }
    }
    return Object(target);
}

Object Copier::copy(const Object& source) {
    switch (source.getType()) {
        case objBool:
        case objInt:
        case objInt64:
        case objReal:
        case objNull:
        case objString:
        case objHexString:
        case objName: return source.copy();
        case objArray: {
            const Array& array = *source.getArray();
            auto* out = new Array(destination_);
            const Nesting nesting(depth_);
            for (int i = 0; i < array.getLength() && !nesting.tooDeep(); ++i) {
                const Object& raw = array.getNF(i);
                out->add(raw.isRef() ? copyReferenced(raw.getRef(), array.get(i)) : copy(raw));
            }
            return Object(out);
        }
        case objDict: return copyDictEntries(*source.getDict());
        case objStream: return copyStream(source.getStream(), nullptr);
        default: return Object();
    }
}

}  // namespace

Object DeepCopyObject(const Object& source, XRef* destination) {
    if (!destination) return Object();
    return Copier(destination).copy(source);
}
