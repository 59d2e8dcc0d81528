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

namespace {


// Source references map to destination references; an object is allocated before its
// content is copied, so a reference back to it finds the mapping and a cycle ends.
class Copier {
public:
    explicit Copier(XRef* destination) : destination_(destination) {}

    Object copy(const Object& source);

private:
    Object copyReferenced(Ref ref, const Object& fetched);
    Object copyStream(Stream* stream);
    Object copyDictEntries(const Dict& source);

    XRef* destination_;
    std::map<Ref, Ref> copied_;
};

Object Copier::copyReferenced(Ref ref, const Object& fetched) {
    if (auto it = copied_.find(ref); it != copied_.end()) return Object(it->second);
    if (fetched.isNull() || fetched.isNone() || fetched.isError()) return Object(objNull);
    if (fetched.isStream()) {
        Object stream = copyStream(fetched.getStream());
        if (stream.isRef()) copied_[ref] = stream.getRef();
        return stream;
    }
    const Ref target = destination_->addIndirectObject(Object(objNull));
    copied_[ref] = target;
    Object value = copy(fetched);
    destination_->setModifiedObject(&value, target);
    return Object(target);
}

Object Copier::copyDictEntries(const Dict& source) {
    auto* dict = new Dict(destination_);
    for (int i = 0; i < source.getLength(); ++i) {
        const Object& raw = source.getValNF(i);
        Object value = raw.isRef() ? copyReferenced(raw.getRef(), source.getVal(i)) : copy(raw);
        if (!value.isNull() && !value.isNone()) dict->set(source.getKey(i), std::move(value));
    }
    return Object(dict);
}

// The stream's decoded bytes with its dictionary less the filters, as a new indirect object.
Object Copier::copyStream(Stream* stream) {
    std::vector<unsigned char> bytes;
    stream->reset();
    unsigned char chunk[4096];
    for (int n; (n = stream->doGetChars(sizeof chunk, chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    stream->close();

    auto* dict = new Dict(destination_);
    if (Dict* source = stream->getDict()) {
        Object entries = copyDictEntries(*source);
        const Dict* copied = entries.getDict();
        for (int i = 0; i < copied->getLength(); ++i) {
            const char* key = copied->getKey(i);
            if (!std::strcmp(key, "Length") || !std::strcmp(key, "Filter") || !std::strcmp(key, "DecodeParms")) continue;
            dict->add(key, copied->getValNF(i).copy());
        }
    }
    auto* buffer = static_cast<char*>(gmalloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return Object(destination_->addStreamObject(dict, buffer, Goffset(bytes.size())));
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
            for (int i = 0; i < array.getLength(); ++i) {
                const Object& raw = array.getNF(i);
                out->add(raw.isRef() ? copyReferenced(raw.getRef(), array.get(i)) : copy(raw));
            }
            return Object(out);
        }
        case objDict: return copyDictEntries(*source.getDict());
        case objStream: return copyStream(source.getStream());
        default: return Object();
    }
}

}  // namespace

Object DeepCopyObject(const Object& source, XRef* destination) {
    if (!destination) return Object();
    return Copier(destination).copy(source);
}
