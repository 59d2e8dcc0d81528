#pragma once
#include <memory>
#include <string>

#include "PDFEngines/model/ZELBaseObject.h"

namespace foundation {
class KeyedUnarchiver;
}

// A PDF name, holding its text without the leading slash. A name equals a plain string with
// the same text (and hashes alike), and dictionaries key both by that text.
class ZELNameObject : public ZELBaseObject {
public:
    static std::shared_ptr<ZELNameObject> make(std::string content);
    explicit ZELNameObject(std::string content) : content_(std::move(content)) {}

    const std::string& content() const { return content_; }
    void setContent(std::string content) { content_ = std::move(content); }
    bool isName() const { return true; }
    std::shared_ptr<ZELNameObject> makeAsName();  // itself (nullptr unless held by a shared_ptr)

    const char* className() const override { return "ZELNameObject"; }
    const std::string* text() const override { return &content_; }
    bool isEqual(const foundation::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override { return "/" + content_; }  // as written in PDF
    foundation::ObjectPtr copy() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr decode(foundation::KeyedUnarchiver& coder);

private:
    std::string content_;
};

using ZELNameObjectPtr = std::shared_ptr<ZELNameObject>;
