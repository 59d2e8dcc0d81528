#pragma once
#include <cstdint>
#include <string>

#include "store/ZELManagedObject.h"

// One data stream of a page, such as a recorded sound.
// Getters answer nullptr for a value that is not set; setValue(nullptr, key) clears one.
class ZELEntityStream : public ZELManagedObject {
public:
    static constexpr const char* kEntityName = "ZELEntityStream";

    foundation::StringPtr streamID() const { return stringValue("streamID"); }
    void setStreamID(const std::string& v) { setString(v, "streamID"); }
    foundation::StringPtr pageID() const { return stringValue("pageID"); }
    void setPageID(const std::string& v) { setString(v, "pageID"); }
    foundation::NumberPtr num() const { return numberValue("num"); }
    void setNum(int32_t v) { setInt(v, "num"); }
    foundation::NumberPtr gen() const { return numberValue("gen"); }
    void setGen(int32_t v) { setInt(v, "gen"); }
    foundation::DataPtr data() const { return dataValue("data"); }
    void setData(foundation::DataPtr v) { ManagedObject::setValue(std::move(v), "data"); }
};
