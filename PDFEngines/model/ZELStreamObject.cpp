#include "PDFEngines/model/ZELStreamObject.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

ZELStreamObjectPtr ZELStreamObject::make(int32_t num, int32_t gen, foundation::ObjectPtr dictionary) {
    return std::make_shared<ZELStreamObject>(num, gen, std::move(dictionary));
}

std::string ZELStreamObject::streamFullPath() const {
    if (streamRelativePath_.empty() || streamFileName_.empty()) return {};
    std::string_view folder = streamRelativePath_;
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    std::string_view name = streamFileName_;
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    std::string path(folder);
    if (path != "/") path += '/';
    return path.append(name);
}

std::shared_ptr<ZELIndirectObject> ZELStreamObject::makeBlank() const { return make(0, 0, nullptr); }

void ZELStreamObject::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELIndirectObject::encodeWithCoder(coder);
    coder.encodeObject(streamData_, "streamData");
    if (!streamFileName_.empty()) coder.encodeObject(foundation::String::make(streamFileName_), "streamFileName");
}

foundation::ObjectPtr ZELStreamObject::decode(foundation::KeyedUnarchiver& coder) {
    auto stream = make(0, 0, nullptr);
    stream->decodeFields(coder);
    stream->streamData_ = coder.decodeObjectOfClass<foundation::Data>("streamData");
    auto name = coder.decodeObjectOfClass<foundation::String>("streamFileName");
    stream->streamFileName_ = name ? name->value() : std::string();
    return stream;
}
