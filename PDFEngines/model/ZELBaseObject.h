#pragma once
#include "platform/foundation/Object.h"

// The base of the PDF name class: no state; archiving it writes nothing.
class ZELBaseObject : public foundation::Object {
public:
    const char* className() const override { return "ZELBaseObject"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(foundation::KeyedArchiver&) const override {}

    // Registers the unarchiving decoders of every class of the object model. Runs at start-up;
    // call it before unarchiving in a program that uses none of these classes directly.
    static void registerArchivedClasses();
};
