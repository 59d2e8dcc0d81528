#include "app/storage/ZELInfoVC.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/FileUtilities.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextView.h"

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

std::string ZELInfoVC::textOfPage(const std::string& xhtml) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    std::size_t i = 0;
    while (i < xhtml.size()) {
        const char c = xhtml[i];
        if (c == '<') {
            const std::size_t end = xhtml.find('>', i);
            if (end == std::string::npos) break;
            std::string tag = lowered(xhtml.substr(i + 1, end - i - 1));
            if (tag.empty()) {
                i = end + 1;
                continue;
            }
            std::string name = tag.substr(tag[0] == '/' ? 1 : 0);
            name = name.substr(0, name.find_first_of(" \t\r\n/"));
            i = end + 1;
            if (tag[0] != '/' && (name == "script" || name == "style")) {
                const std::size_t close = lowered(xhtml.substr(i)).find("</" + name);
                i = close == std::string::npos ? xhtml.size() : i + close;
                continue;
            }
            const bool block = name == "p" || name == "br" || name == "h1" || name == "h2" || name == "h3" ||
                               name == "li" || name == "div" || name == "title";
            if (block && tag[0] == '/' && !out.empty() && out.back() != '\n') out += '\n';
            if (name == "br") out += '\n';
            continue;
        }
        if (c == '&') {
            bool decoded = false;
            for (const auto& [entity, text] : entities) {
                if (xhtml.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += text;
                    i += std::char_traits<char>::length(entity);
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        } else {
            out += c;
        }
        ++i;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

void ZELInfoVC::loadView() {
    webView_ = std::make_shared<ui::TextView>(ui::Screen::mainScreen().bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_->setEditable(false);
    webView_->setBounces(false);
    auto bytes = foundation::contentsOfFileAtPath(foundation::resourcesDirectory() + "/iCloud-info.html");
    if (bytes) webView_->setText(textOfPage(std::string(bytes->begin(), bytes->end())));
    setView(webView_);
}
