#include "PDFEngines/model/ZELNameObject.h"

#include <functional>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

ZELNameObjectPtr ZELNameObject::make(std::string content) { return std::make_shared<ZELNameObject>(std::move(content)); }

ZELNameObjectPtr ZELNameObject::makeAsName() { return std::static_pointer_cast<ZELNameObject>(weak_from_this().lock()); }

bool ZELNameObject::isEqual(const foundation::Object& other) const {
    const std::string* t = other.text();
    return t && *t == content_;
}

// The same hash as a string of the same text.
std::size_t ZELNameObject::hash() const { return std::hash<std::string>()(content_); }

foundation::ObjectPtr ZELNameObject::copy() const { return make(content_); }

void ZELNameObject::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    coder.encodeObject(foundation::String::make(content_), "Content");
}

foundation::ObjectPtr ZELNameObject::decode(foundation::KeyedUnarchiver& coder) {
    auto content = coder.decodeObjectOfClass<foundation::String>("Content");
    return make(content ? content->value() : std::string());
}
