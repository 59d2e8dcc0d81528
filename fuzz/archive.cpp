// Unarchiving outside bytes: any input must give an object or nullptr, never a fault.
#include <cstdint>

#include "PDFEngines/model/ZELBaseObject.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (ZELBaseObject::registerArchivedClasses(), true);
    (void)registered;
    auto bytes = foundation::Data::make(data, size);
    if (auto root = foundation::KeyedUnarchiver::unarchiveObjectWithData(*bytes)) {
        root->description();
        foundation::KeyedArchiver::archivedDataWithRootObject(root);
    }
    return 0;
}
