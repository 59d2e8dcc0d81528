#pragma once
#include <string>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "platform/foundation/Data.h"

// A PDF stream: objectData is its dictionary; the bytes are in memory (streamData) or in a
// file (streamFileName inside streamRelativePath). The folder is not archived.
class ZELStreamObject : public ZELIndirectObject {
public:
    static std::shared_ptr<ZELStreamObject> make(int32_t num, int32_t gen, foundation::ObjectPtr dictionary);
    using ZELIndirectObject::ZELIndirectObject;

    const foundation::DataPtr& streamData() const { return streamData_; }
    void setStreamData(foundation::DataPtr data) { streamData_ = std::move(data); }
    const std::string& streamFileName() const { return streamFileName_; }  // empty when absent
    void setStreamFileName(std::string name) { streamFileName_ = std::move(name); }
    const std::string& streamRelativePath() const { return streamRelativePath_; }
    void setStreamRelativePath(std::string path) { streamRelativePath_ = std::move(path); }
    // The folder with the file name appended; empty unless both are set.
    std::string streamFullPath() const;

    const char* className() const override { return "ZELStreamObject"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr decode(foundation::KeyedUnarchiver& coder);

protected:
    std::shared_ptr<ZELIndirectObject> makeBlank() const override;

private:
    foundation::DataPtr streamData_;
    std::string streamFileName_;
    std::string streamRelativePath_;
};

using ZELStreamObjectPtr = std::shared_ptr<ZELStreamObject>;
