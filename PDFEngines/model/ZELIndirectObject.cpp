#include "PDFEngines/model/ZELIndirectObject.h"

#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/DescriptionGuard.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"

namespace {

const bool registered = (ZELBaseObject::registerArchivedClasses(), true);

// The platform's last path component: trailing slashes are ignored, "/" stays "/".
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

ZELIndirectObjectPtr ZELIndirectObject::make(int32_t num, int32_t gen, foundation::ObjectPtr data) {
    return std::make_shared<ZELIndirectObject>(num, gen, std::move(data));
}

foundation::ObjectPtr ZELIndirectObject::objectForKey(std::string_view key) const {
    auto dictionary = foundation::cast<foundation::Dictionary>(objectData_);
    return dictionary ? dictionary->objectForKey(key) : nullptr;
}

foundation::ObjectPtr ZELIndirectObject::objectAtIndex(std::size_t index) const {
    auto array = foundation::cast<foundation::Array>(objectData_);
    return array ? array->objectAtIndex(index) : nullptr;
}

std::shared_ptr<ZELNameObject> ZELIndirectObject::makeAsName() const { return foundation::cast<ZELNameObject>(objectData_); }

std::optional<std::string> ZELIndirectObject::lastPathComponent() const {
    // Down the chain of indirect objects to the first value that is not one.
    foundation::ObjectPtr data = objectData_;
    for (int hops = 0; hops < 64; ++hops) {
        auto inner = std::dynamic_pointer_cast<ZELIndirectObject>(data);
        if (!inner) break;
        data = inner->objectData_;
    }
    if (!data || foundation::isNull(data)) return std::nullopt;
    const std::string* text = data->text();
    if (!text) return std::nullopt;
    return lastComponent(*text);
}

std::string ZELIndirectObject::description() const {
    // The data may lead back to this object.
    foundation::DescriptionGuard guard(*this);
    std::string data = !objectData_ ? std::string()
                       : guard.proceed() ? objectData_->description()
                                         : foundation::DescriptionGuard::kElided;
    // Appended piece by piece: a chain of temporaries draws a false -Wrestrict from GCC.
    std::string out = "<";
    out += className();
    out += ">{";
    out += std::to_string(num_);
    out += ", ";
    out += std::to_string(gen_);
    out += "} (id=";
    out += objectID_;
    out += ") {";
    out += data;
    out += "}";
    return out;
}

std::shared_ptr<ZELIndirectObject> ZELIndirectObject::makeBlank() const { return make(0, 0, nullptr); }

foundation::ObjectPtr ZELIndirectObject::copy() const {
    auto object = makeBlank();
    object->num_ = num_;
    object->gen_ = gen_;
    object->objectID_ = objectID_;
    return object;
}

void ZELIndirectObject::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    coder.encodeInt32(num_, "Num");
    coder.encodeInt32(gen_, "Gen");
    coder.encodeInt32(index_, "Index");
    coder.encodeObject(objectData_, "Data");
    if (!objectID_.empty()) coder.encodeObject(foundation::String::make(objectID_), "ObjectID");
}

void ZELIndirectObject::decodeFields(foundation::KeyedUnarchiver& coder) {
    num_ = coder.decodeInt32ForKey("Num");
    gen_ = coder.decodeInt32ForKey("Gen");
    index_ = coder.decodeInt32ForKey("Index");
    objectData_ = coder.decodeObjectForKey("Data");
    auto objectID = coder.decodeObjectOfClass<foundation::String>("ObjectID");
    objectID_ = objectID ? objectID->value() : std::string();
}

foundation::ObjectPtr ZELIndirectObject::decode(foundation::KeyedUnarchiver& coder) {
    auto object = make(0, 0, nullptr);
    object->decodeFields(coder);
    return object;
}
