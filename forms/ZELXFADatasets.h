#pragma once
// The XFA datasets packet of a form as an XML document: parsed without network access or
// entity loading, values stored as text (escaped when written out).

#include <memory>
#include <string>
#include <string_view>

struct _xmlDoc;

class ZELXFADatasets {
public:
    // Null when the bytes do not parse as XML.
    static std::unique_ptr<ZELXFADatasets> parse(std::string_view xml);
    ~ZELXFADatasets();
    ZELXFADatasets(const ZELXFADatasets&) = delete;
    ZELXFADatasets& operator=(const ZELXFADatasets&) = delete;

    // Every element of that name (root included) gets the value as its only content.
    // Answers the number of elements changed.
    int replaceTextOfElementsNamed(const std::string& name, const std::string& value);
    std::string serialize() const;
    // The text of the first element of that name; empty when none.
    std::string textOfFirstElementNamed(const std::string& name) const;

private:
    explicit ZELXFADatasets(_xmlDoc* document) : document_(document) {}
    _xmlDoc* document_;
};
