#pragma once
// A fetched page reduced to what the text web view shows: its title, and its text in document
// order as paragraphs and links (each link's address resolved against the page's address, or
// its <base href>). Scripts, styles and the head's other content are left out. Any thread.
#include <string>
#include <string_view>
#include <vector>

namespace webview {

struct WebBlock {
    enum class Kind { Text, Link };
    Kind kind = Kind::Text;
    std::string text;  // white space collapsed; a link without text shows its address
    std::string href;  // links only: the absolute address
    bool operator==(const WebBlock&) const = default;
};

struct WebPage {
    std::string url;
    std::string title;
    std::vector<WebBlock> blocks;

    // libxml2's HTML parser in recovery mode, without network access.
    static WebPage fromHTML(std::string_view html, const std::string& url);
    // Plain text: one paragraph per block of lines separated by an empty line.
    static WebPage fromText(std::string_view text, const std::string& url);
    // By the content type: HTML (also when none is given), text, or a one-line description.
    static WebPage fromBody(std::string_view body, const std::string& contentType, const std::string& url);

    std::vector<WebBlock> links() const;
};

}  // namespace webview
