/*
 * Restores an action without state, so the archive goes unread.
 */
#include "forms/links/ZELLinkActionUnknown.h"

foundation::ObjectPtr ZELLinkActionUnknown::initWithCoder(foundation::KeyedUnarchiver&) {
    return std::make_shared<ZELLinkActionUnknown>();
}
