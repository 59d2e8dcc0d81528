/*
 * Parses an XML property list with libxml2 into foundation objects and keeps the resulting
 * dictionary as a lookup table of styles. The path constructor goes through tableAt, which reads
 * the file, hands the bytes to propertyListFromData and replaces a null or non-dictionary result
 * with an empty dictionary, so styleForStamp needs no null check. valueOf walks the element tree
 * recursively, and one element it can't read makes the whole result null.
 */
#include "editing/stamps/ZELStampStyle.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/foundation/Array.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"

namespace {

// The root value is depth 0, so a value at depth 65 fails the parse; this bounds the recursion of
// valueOf.
constexpr int kMaxDepth = 64;

bool isElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* nextElement(const xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE) node = node->next;
    return node;
}

std::string textOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    // xmlNodeGetContent returns an allocated copy that the caller has to free.
    xmlFree(content);
    return text;
}

foundation::ObjectPtr valueOf(const xmlNode* node, int depth) {
    if (!node || depth > kMaxDepth) return nullptr;
    if (isElement(node, "dict")) {
        auto dictionary = foundation::Dictionary::make();
        for (const xmlNode* key = nextElement(node->children); key; key = nextElement(key->next)) {
            if (!isElement(key, "key")) return nullptr;
            // The value is the next element after its key. A key with nothing after it passes a
            // null node to valueOf, which fails the whole dictionary.
            const xmlNode* item = nextElement(key->next);
            auto value = valueOf(item, depth + 1);
            if (!value) return nullptr;
            dictionary->setObject(value, textOf(key));
            // Moves on to the value, so that the loop's step lands on the following key.
            key = item;
        }
        return dictionary;
    }
    if (isElement(node, "array")) {
        auto array = foundation::Array::make();
        for (const xmlNode* item = nextElement(node->children); item; item = nextElement(item->next)) {
            auto value = valueOf(item, depth + 1);
            if (!value) return nullptr;
            array->addObject(value);
        }
        return array;
    }
    if (isElement(node, "string") || isElement(node, "date")) return foundation::String::make(textOf(node));
    // strtod and strtoll give 0 for text without a number, so such an item reads as 0 and doesn't
    // fail the list.
    if (isElement(node, "real")) return foundation::Number::numberWithDouble(std::strtod(textOf(node).c_str(), nullptr));
    if (isElement(node, "integer"))
        return foundation::Number::numberWithLongLong(std::strtoll(textOf(node).c_str(), nullptr, 10));
    if (isElement(node, "true") || isElement(node, "false")) return foundation::Number::numberWithBool(isElement(node, "true"));
    if (isElement(node, "data")) return foundation::Data::make(foundation::base64Decode(textOf(node)));
    return nullptr;
}

std::shared_ptr<foundation::Dictionary> tableAt(const std::string& path) {
    // A file that can't be opened yields no bytes, which propertyListFromData answers with null.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto table = foundation::cast<foundation::Dictionary>(ZELStampStyle::propertyListFromData(bytes));
    return table ? table : foundation::Dictionary::make();
}

}  // namespace

foundation::ObjectPtr ZELStampStyle::propertyListFromData(const std::vector<std::uint8_t>& bytes) {
    // The limit of 16 MiB also keeps the size within the int that xmlReadMemory takes.
    if (bytes.empty() || bytes.size() > (1u << 24)) return nullptr;
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), "stampStyle.plist",
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return nullptr;
    foundation::ObjectPtr result;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (isElement(root, "plist")) result = valueOf(nextElement(root->children), 0);
    // The objects were built from string copies of the text, so the result outlives the tree.
    xmlFreeDoc(doc);
    return result;
}

ZELStampStyle::ZELStampStyle() : ZELStampStyle(foundation::resourcesDirectory() + "/stampStyle.plist") {}

ZELStampStyle::ZELStampStyle(const std::string& path) : predefineStyles_(tableAt(path)) {}

std::shared_ptr<foundation::Dictionary> ZELStampStyle::styleForStamp(std::string_view name) const {
    return predefineStyles_->objectForKeyAs<foundation::Dictionary>(name);
}
