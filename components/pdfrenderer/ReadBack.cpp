#include "components/pdfrenderer/ReadBack.h"

#include <Object.h>  // before Dict.h, Array.h and Stream.h
#include <Array.h>
#include <Dict.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Parser.h>
#include <Stream.h>
#include <XRef.h>

#include <cstring>
#include <set>
#include <vector>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/FileBytes.h"

namespace pdfrenderer {

namespace {

std::string onPage(int page, const std::string& what) { return "page " + std::to_string(page) + ": " + what; }

// Reads every byte the stream decodes to.
void drain(Stream* stream) {
    unsigned char chunk[4096];
    stream->reset();
    while (stream->doGetChars(sizeof chunk, chunk) > 0) {
    }
    stream->close();
}

// Every object reachable from `start` but through /Parent and /P is in the file and its
// streams decode; `checked` holds the objects met before (on earlier pages too).
std::optional<std::string> missingObject(XRef* xref, Object start, std::set<Ref>& checked) {
    std::vector<Object> pending;
    pending.push_back(std::move(start));
    const auto pushEntries = [&](const Dict* dict) {
        for (int i = 0; i < dict->getLength(); ++i)
            if (std::strcmp(dict->getKey(i), "Parent") && std::strcmp(dict->getKey(i), "P"))
                pending.push_back(dict->getValNF(i).copy());
    };
    while (!pending.empty()) {
        Object object = std::move(pending.back());
        pending.pop_back();
        if (object.isRef()) {
            const Ref ref = object.getRef();
            if (!checked.insert(ref).second) continue;
            const XRefEntry* entry = ref.num >= 0 && ref.num < xref->getNumObjects() ? xref->getEntry(ref.num) : nullptr;
            Object fetched = entry && entry->type != xrefEntryFree ? xref->fetch(ref) : Object(objNull);
            if (fetched.isNull() || fetched.isError() || fetched.isNone())
                return "object " + std::to_string(ref.num) + " " + std::to_string(ref.gen) + " is missing";
            pending.push_back(std::move(fetched));
        } else if (object.isDict()) {
            pushEntries(object.getDict());
        } else if (object.isArray()) {
            for (int i = 0; i < object.arrayGetLength(); ++i) pending.push_back(object.arrayGetNF(i).copy());
        } else if (object.isStream()) {
            if (object.getStream()->getDict()) pushEntries(object.getStream()->getDict());
            drain(object.getStream());
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> readBackProblem(const std::string& path, int expectedPages) {
    SyntaxComplaints complaints;
    const auto bytes = FileBytes::read(path);
    if (!bytes) return std::string("the written file cannot be read");
    const auto doc = openUnguardedCoreDocument(*bytes, std::nullopt);
    if (!doc->isOk()) return std::string("the written file does not open as a PDF");
    const int pages = doc->getNumPages();
    if (pages != expectedPages)
        return "the written file has " + std::to_string(pages) + " pages of " + std::to_string(expectedPages);
    XRef* xref = doc->getXRef();
    std::set<Ref> checked;
    for (int p = 1; p <= pages; ++p) {
        Page* page = doc->getPage(p);
        if (!page) return onPage(p, "it cannot be read");
        if (auto missing = missingObject(xref, Object(page->getRef()), checked)) return onPage(p, *missing);
        Object contents = page->getContents();
        if (contents.isStream() || contents.isArray()) {
            Parser parser(xref, &contents, false);
            // Up to an inline image, whose data are no tokens.
            for (Object token = parser.getObj(); !token.isEOF() && !token.isCmd("ID"); token = parser.getObj())
                if (token.isError()) return onPage(p, "its content does not parse");
        }
        if (complaints.count() > 0) return onPage(p, "its objects are damaged");
    }
    return std::nullopt;
}

}  // namespace pdfrenderer
