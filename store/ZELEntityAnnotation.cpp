/*
 * Converts an annotation row's data between keyed archive bytes and an indirect object; nothing is
 * cached, so changes to an object that was read reach the row only through setIndirectObject.
 */
#include "store/ZELEntityAnnotation.h"

#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

std::shared_ptr<ZELIndirectObject> ZELEntityAnnotation::indirectObject() const {
    auto archive = data();
    if (!archive) return nullptr;
    // Registration comes first so that the unarchiver knows the classes it meets.
    ZELBaseObject::registerArchivedClasses();
    return std::dynamic_pointer_cast<ZELIndirectObject>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*archive));
}

bool ZELEntityAnnotation::setIndirectObject(const std::shared_ptr<ZELIndirectObject>& object) {
    if (!object) return ManagedObject::setValue(nullptr, "data");
    auto archive = foundation::KeyedArchiver::archivedDataWithRootObject(object);
    if (!archive) return false;
    setData(std::move(archive));
    return true;
}
