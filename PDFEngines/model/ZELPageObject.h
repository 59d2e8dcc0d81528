#pragma once
#include <string>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "platform/graphics/Geometry.h"

// One page of the page tree to be written: the page's number in the source file (-1 for an
// inserted page), its media box and rotation, and for an inserted page the file with its content.
class ZELPageObject : public ZELIndirectObject {
public:
    static std::shared_ptr<ZELPageObject> make(int32_t num, int32_t gen, foundation::ObjectPtr data);
    using ZELIndirectObject::ZELIndirectObject;

    int32_t pageNo() const { return pageNo_; }
    void setPageNo(int32_t pageNo) { pageNo_ = pageNo; }
    const graphics::Rect& mediaBox() const { return mediaBox_; }
    void setMediaBox(const graphics::Rect& box) { mediaBox_ = box; }
    int32_t rotate() const { return rotate_; }
    void setRotate(int32_t degrees) { rotate_ = degrees; }
    const std::string& backgroundImagePath() const { return backgroundImagePath_; }  // not archived
    void setBackgroundImagePath(std::string path) { backgroundImagePath_ = std::move(path); }

    const char* className() const override { return "ZELPageObject"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr decode(foundation::KeyedUnarchiver& coder);

protected:
    std::shared_ptr<ZELIndirectObject> makeBlank() const override;

private:
    int32_t pageNo_ = 0;
    graphics::Rect mediaBox_;
    int32_t rotate_ = 0;
    std::string backgroundImagePath_;
};

using ZELPageObjectPtr = std::shared_ptr<ZELPageObject>;
