#pragma once
#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"

// An older page descriptor, kept for completeness; nothing in the application makes one.
class PageObj : public foundation::Object {
public:
    explicit PageObj(int32_t pageNo = 0) : pageNo_(pageNo) {}

    int32_t pageNo() const { return pageNo_; }
    void setPageNo(int32_t pageNo) { pageNo_ = pageNo; }
    bool isNew() const { return isNew_; }
    void setIsNew(bool isNew) { isNew_ = isNew; }
    const std::string& backgroundName() const { return backgroundName_; }
    void setBackgroundName(std::string name) { backgroundName_ = std::move(name); }

    const char* className() const override { return "PageObj"; }

private:
    int32_t pageNo_ = 0;
    bool isNew_ = false;
    std::string backgroundName_;
};
