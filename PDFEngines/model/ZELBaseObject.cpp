#include "PDFEngines/model/ZELBaseObject.h"

#include <mutex>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELPageObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/foundation/KeyedUnarchiver.h"

void ZELBaseObject::registerArchivedClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        using foundation::KeyedUnarchiver;
        KeyedUnarchiver::registerClass("ZELBaseObject", [](KeyedUnarchiver&) -> foundation::ObjectPtr {
            return std::make_shared<ZELBaseObject>();
        });
        KeyedUnarchiver::registerClass("ZELNameObject", &ZELNameObject::decode);
        KeyedUnarchiver::registerClass("ZELIndirectObject", &ZELIndirectObject::decode);
        KeyedUnarchiver::registerClass("ZELStreamObject", &ZELStreamObject::decode);
        KeyedUnarchiver::registerClass("ZELPageObject", &ZELPageObject::decode);
    });
}

namespace {
const bool registered = (ZELBaseObject::registerArchivedClasses(), true);
}
