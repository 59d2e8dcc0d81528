/*
 * Turns a fetched body into a flat list of text and link blocks. The content type picks the path:
 * HTML goes through libxml2 and a recursive walk of its tree, other text is read line by line, and
 * anything else becomes a one-line description. In both readers text gathers in a paragraph buffer
 * with its white space collapsed, and a flush turns that buffer into a block. A reader must flush
 * once more at its end, or the last paragraph is lost.
 */
#include "components/webview/WebPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <mutex>
#include <set>

#include "components/webview/WebURL.h"

namespace webview {

namespace {

// Tests ASCII white space only, so the bytes of UTF-8 characters, the no-break space among them,
// pass through as text.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends text with runs of white space collapsed into single spaces.
void appendCollapsed(std::string& out, std::string_view text) {
    for (char c : text) {
        if (isSpace(c)) {
            // Looks at the end of `out`, not of `text`, so runs collapse across calls too: "a "
            // followed by " b" gives "a b". White space at the very start is dropped; one space
            // may stay at the end for trimmed() to remove.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
}

// Strips plain spaces only, which is enough after appendCollapsed has turned other white space
// into them. Text of nothing but spaces gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string lower(const xmlChar* name) {
    std::string out = name ? reinterpret_cast<const char*>(name) : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A missing attribute and an empty one both give an empty string; a caller that must tell them
// apart asks xmlHasProp. libxml2 hands over a copy, which is freed here.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string out = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return out;
}

// Takes the text of the whole subtree, so markup nested inside a link or title does not split it.
std::string textOf(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return {};
    std::string out;
    appendCollapsed(out, reinterpret_cast<const char*>(content));
    xmlFree(content);
    return trimmed(out);
}

const std::set<std::string>& skipped() {
    static const std::set<std::string> names = {"script", "style", "head", "noscript", "template",
                                                "iframe", "object", "embed", "svg", "select"};
    return names;
}

// Elements that end the paragraph before them and start a new one after. Names not listed, such as
// "span" or "b", are inline and their text runs on in the same paragraph.
const std::set<std::string>& blockElements() {
    static const std::set<std::string> names = {
        "p",      "div",     "br",     "h1",     "h2",  "h3",  "h4",      "h5",   "h6",      "li",
        "ul",     "ol",      "dl",     "dt",     "dd",  "tr",  "table",   "pre",  "section", "article",
        "header", "footer",  "nav",    "aside",  "main", "hr", "blockquote", "form", "figure", "address",
        "body",   "caption", "center", "fieldset", "td", "th"};
    return names;
}

// Walks the tree in document order, adding to `page_`. `base_` starts as the page's address and
// may change on the way, so a link is resolved against the base in force when it is reached.
class Walker {
public:
    Walker(WebPage& page, std::string base) : page_(page), base_(std::move(base)) {}

    // Goes through siblings in the loop and children by recursion. A null node does nothing, so
    // empty elements and a document without a root need no check.
    void walk(xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) appendCollapsed(paragraph_, reinterpret_cast<const char*>(node->content));
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string name = lower(node->name);
            if (name == "title") {
                // The first title with text wins; later ones are ignored.
                if (page_.title.empty()) page_.title = textOf(node);
                continue;
            }
            if (name == "base") {
                if (std::string href = attribute(node, "href"); !href.empty()) base_ = resolveURL(base_, href);
                continue;
            }
            if (name == "head") {
                walkHead(node->children);
                continue;
            }
            if (skipped().contains(name)) continue;
            if (name == "a" && xmlHasProp(node, reinterpret_cast<const xmlChar*>("href"))) {
                // A link is a block of its own and splits the paragraph around it: "See
                // <a>docs</a> now" gives the text "See", the link "docs" and the text "now". An
                // "a" without href is no link and is walked as inline text.
                flush();
                const std::string href = resolveURL(base_, attribute(node, "href"));
                std::string text = textOf(node);
                if (text.empty()) text = attribute(node, "title");
                if (text.empty()) text = href;
                page_.blocks.push_back({WebBlock::Kind::Link, text, href});
                continue;
            }
            const bool block = blockElements().contains(name);
            // Flushing on both sides keeps the element's text apart from its neighbours. Nested
            // blocks flush repeatedly, which is harmless because an empty paragraph adds nothing.
            if (block) flush();
            if (name == "img") appendCollapsed(paragraph_, attribute(node, "alt"));
            walk(node->children);
            if (block) flush();
        }
    }

    // Reads just the direct children of the head, for the title and the base address; their text
    // never reaches the paragraph.
    void walkHead(xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string name = lower(node->name);
            if (name == "title" && page_.title.empty()) page_.title = textOf(node);
            if (name == "base")
                if (std::string href = attribute(node, "href"); !href.empty()) base_ = resolveURL(base_, href);
        }
    }

    void flush() {
        std::string text = trimmed(paragraph_);
        // Cleared even when nothing is added, so that a leftover space does not carry into the
        // next paragraph.
        paragraph_.clear();
        if (!text.empty()) page_.blocks.push_back({WebBlock::Kind::Text, std::move(text), {}});
    }

private:
    WebPage& page_;
    std::string base_;
    std::string paragraph_;
};

}  // namespace

WebPage WebPage::fromHTML(std::string_view html, const std::string& url) {
    WebPage page;
    page.url = url;
    static std::once_flag once;
    // libxml2 wants its global state set up before several threads parse, and pages may be read on
    // any thread.
    std::call_once(once, [] { xmlInitParser(); });
    // The parser takes its length as an int, so a larger body is cut at INT_MAX rather than
    // overflowing.
    const int size = static_cast<int>(std::min<std::size_t>(html.size(), INT_MAX));
    htmlDocPtr doc = htmlReadMemory(html.data(), size, nullptr, nullptr,
                                    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                        HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD);
    // When no tree can be built, the page has its address but no title or blocks.
    if (!doc) return page;
    Walker walker(page, url);
    walker.walk(xmlDocGetRootElement(doc));
    // Picks up text that stands after the last block element.
    walker.flush();
    xmlFreeDoc(doc);
    return page;
}

WebPage WebPage::fromText(std::string_view text, const std::string& url) {
    WebPage page;
    page.url = url;
    std::string paragraph;
    auto flush = [&] {
        std::string t = trimmed(paragraph);
        paragraph.clear();
        if (!t.empty()) page.blocks.push_back({WebBlock::Kind::Text, std::move(t), {}});
    };
    std::size_t at = 0;
    // The `<=` lets the loop see the empty line after a final line break, which merely flushes.
    // For "a\n\nb" the lines are "a", "" and "b", giving two paragraphs.
    while (at <= text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // An empty line counts as all white space, and so does the lone "\r" left of an empty line
        // that ends in "\r\n".
        if (std::all_of(line.begin(), line.end(), isSpace))
            flush();
        else
            appendCollapsed(paragraph, std::string(line) + " ");
        at = end + 1;
    }
    flush();
    return page;
}

WebPage WebPage::fromBody(std::string_view body, const std::string& contentType, const std::string& url) {
    std::string type = contentType.substr(0, contentType.find(';'));
    // Media types ignore case and may carry parameters: "Text/HTML; charset=utf-8" is compared as
    // "text/html".
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    type = trimmed(type);
    if (type.empty() || type == "text/html" || type == "application/xhtml+xml") return fromHTML(body, url);
    if (type.starts_with("text/")) return fromText(body, url);
    WebPage page;
    page.url = url;
    // The query goes first, then the fragment, so a path ending in "/pics/cat.png?v=2" is titled
    // "cat.png".
    page.title = lastPathComponent(withoutFragment(url.substr(0, url.find('?'))));
    page.blocks.push_back({WebBlock::Kind::Text, type + ", " + std::to_string(body.size()) + " bytes", {}});
    return page;
}

// Returns copies in document order; a position in this list is the link index that the web view's
// followLink and rowOfLink take.
std::vector<WebBlock> WebPage::links() const {
    std::vector<WebBlock> out;
    for (const auto& block : blocks)
        if (block.kind == WebBlock::Kind::Link) out.push_back(block);
    return out;
}

}  // namespace webview
