/*
 * Reads and rewrites element text by name in a libxml2 document. The object owns the tree from a
 * successful parse until its destructor, and both the replacing and the reading method walk it
 * through one shared depth-first helper. Names are compared without their namespace prefix.
 */
#include "forms/ZELXFADatasets.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>

namespace {

void eachElement(xmlNode* node, int depth, const std::function<void(xmlNode*)>& visit) {
    // Bounds the recursion, so deeply nested input cannot exhaust the stack; elements below this
    // depth are not visited.
    if (depth > 256) return;
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // The visitor may change the node's children, which are read afterwards, but must not free
        // the node itself, whose next pointer is still needed.
        visit(n);
        eachElement(n->children, depth + 1, visit);
    }
}

}  // namespace

std::unique_ptr<ZELXFADatasets> ZELXFADatasets::parse(std::string_view xml) {
    // The limit of 64 MiB also keeps the size within the int that libxml2 takes.
    if (xml.empty() || xml.size() > (64u << 20)) return nullptr;
    // No network, no entity substitution, no external subset.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc* document = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, options);
    if (!document) return nullptr;
    if (!xmlDocGetRootElement(document)) {
        xmlFreeDoc(document);
        return nullptr;
    }
    return std::unique_ptr<ZELXFADatasets>(new ZELXFADatasets(document));
}

ZELXFADatasets::~ZELXFADatasets() { xmlFreeDoc(document_); }

int ZELXFADatasets::replaceTextOfElementsNamed(const std::string& name, const std::string& value) {
    int changed = 0;
    eachElement(xmlDocGetRootElement(document_), 0, [&](xmlNode* node) {
        if (!node->name || name != reinterpret_cast<const char*>(node->name)) return;
        // Children go; the value is added as one text node, escaped when serialised.
        while (xmlNode* child = node->children) {
            // Unlinking comes first because xmlFreeNode() does not detach the node, and
            // node->children would go on pointing at freed memory. As children go before the walk
            // descends, a match nested in another match is removed and not counted.
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        xmlNodeAddContentLen(node, reinterpret_cast<const xmlChar*>(value.data()), int(value.size()));
        ++changed;
    });
    return changed;
}

std::string ZELXFADatasets::serialize() const {
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document_, &buffer, &size, "UTF-8");
    // A failed dump leaves the buffer null and gives an empty string.
    std::string out = buffer ? std::string(reinterpret_cast<const char*>(buffer), size_t(size)) : std::string();
    xmlFree(buffer);
    return out;
}

std::string ZELXFADatasets::textOfFirstElementNamed(const std::string& name) const {
    std::string text;
    bool found = false;
    eachElement(xmlDocGetRootElement(document_), 0, [&](xmlNode* node) {
        // The walk cannot be stopped early, so later matches are passed over here.
        if (found || !node->name || name != reinterpret_cast<const char*>(node->name)) return;
        found = true;
        // The content includes the text of nested elements and comes as an allocated copy that
        // must be freed.
        if (xmlChar* content = xmlNodeGetContent(node)) {
            text = reinterpret_cast<const char*>(content);
            xmlFree(content);
        }
    });
    return text;
}
