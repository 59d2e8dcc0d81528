#include "PDFEngines/model/ZELPageObject.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

ZELPageObjectPtr ZELPageObject::make(int32_t num, int32_t gen, foundation::ObjectPtr data) {
    return std::make_shared<ZELPageObject>(num, gen, std::move(data));
}

std::shared_ptr<ZELIndirectObject> ZELPageObject::makeBlank() const { return make(0, 0, nullptr); }

void ZELPageObject::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELIndirectObject::encodeWithCoder(coder);
    coder.encodeInt32(pageNo_, "pageNo");
    coder.encodeInt32(rotate_, "rotate");
    coder.encodeObject(foundation::String::make(graphics::toString(mediaBox_)), "mediaBox");
}

foundation::ObjectPtr ZELPageObject::decode(foundation::KeyedUnarchiver& coder) {
    auto page = make(0, 0, nullptr);
    page->decodeFields(coder);
    page->pageNo_ = coder.decodeInt32ForKey("pageNo");
    page->rotate_ = coder.decodeInt32ForKey("rotate");
    auto box = coder.decodeObjectOfClass<foundation::String>("mediaBox");
    if (box) page->mediaBox_ = graphics::rectFromString(box->value());
    return page;
}
