/*
 * Opens a written PDF again with poppler and returns the first thing found wrong as words for the
 * user, or nullopt. One check goes page by page: missingObject follows the page's references and
 * decodes the streams it meets, then the page's content is parsed. The other compares page
 * references with an expected list, and for a tree written anew walkProblem first follows /Kids on
 * its own. Sets of references already met end cycles in both walks. Both checks take hold of
 * poppler's globals before they open the file.
 */
#include "components/pdfrenderer/ReadBack.h"

#include <Object.h>  // before Dict.h, Array.h and Stream.h
#include <Array.h>
#include <Catalog.h>
#include <Dict.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Parser.h>
#include <Stream.h>
#include <XRef.h>
#include <ErrorCodes.h>
#include <goo/GooString.h>

#include <algorithm>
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
    // The bytes are thrown away: reading them makes the filters run, and damage shows only in the
    // complaints readBackProblem counts afterwards.
    unsigned char chunk[4096];
    stream->reset();
    while (stream->doGetChars(sizeof chunk, chunk) > 0) {
    }
    stream->close();
}

// Every object reachable from `start` but through /Parent and /P is in the file and its
// streams decode; `checked` holds the objects met before (on earlier pages too).
std::optional<std::string> missingObject(XRef* xref, Object start, std::set<Ref>& checked) {
    // An explicit stack rather than recursion, so a long chain of objects cannot exhaust the call
    // stack.
    std::vector<Object> pending;
    pending.push_back(std::move(start));
    // Values are taken unresolved, so each reference passes through `checked` before it is
    // fetched. Following /Parent would climb into the page tree and from there reach the other
    // pages.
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
            // Inserted before the fetch, which ends cycles. A font shared by pages 1 and 2 is
            // walked for page 1 only, so a fault in it is reported there.
            if (!checked.insert(ref).second) continue;
            // The number is checked against the table's size before the entry is looked up. A free
            // entry counts as null without a fetch, and an object that is itself null is reported
            // as missing too.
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
            // The dictionary is walked as well as the data, since it can name further objects,
            // such as an image's /SMask.
            if (object.getStream()->getDict()) pushEntries(object.getStream()->getDict());
            drain(object.getStream());
        }
    }
    return std::nullopt;
}

constexpr int kMaxTreeDepth = 256;

std::string pageCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " page" : " pages"); }

// Walks the page tree below `node` as a reader that follows /Kids does, appending its pages to
// `leaves`: each kid a reference met once, naming `node` as its /Parent, each node's /Count the
// number of pages it holds.
std::optional<std::string> walkProblem(XRef* xref, Ref node, int depth, std::set<Ref>& met, std::vector<Ref>& leaves) {
    // The root is at depth 0, so nodes down to depth 256 are read and one at 257 is refused. This
    // bounds the recursion.
    if (depth > kMaxTreeDepth) return std::string("the written file's page tree is nested too deep");
    const Object dict = xref->fetch(node);
    // A node that is no dictionary stands in for its own kids and fails the array test below.
    // /Kids is not resolved, so it has to be an array in the node itself.
    const Object& kids = dict.isDict() ? dict.dictLookupNF("Kids") : dict;
    if (!kids.isArray()) return std::string("a node of the written file's page tree has no kids");
    const std::size_t before = leaves.size();
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object& kid = kids.arrayGetNF(i);
        if (!kid.isRef()) return std::string("the written file's page tree holds a page that is no object of its own");
        // The caller puts the root in `met`, so a kid pointing back to any node above it ends here
        // instead of recursing again.
        if (!met.insert(kid.getRef()).second) return std::string("the written file's page tree lists an object twice");
        const Object kidDict = xref->fetch(kid.getRef());
        if (!kidDict.isDict()) return std::string("the written file's page tree names a missing object");
        const Object& parent = kidDict.dictLookupNF("Parent");
        if (!parent.isRef() || parent.getRef() != node)
            return std::string("a page of the written file's page tree names another parent");
        // Either sign makes the kid a node. One typed /Pages but without /Kids is thus reported by
        // the recursive call rather than counted as a page.
        if (!kidDict.dictLookupNF("Kids").isNull() || kidDict.dictLookupNF("Type").isName("Pages")) {
            if (auto problem = walkProblem(xref, kid.getRef(), depth + 1, met, leaves)) return problem;
        } else {
            leaves.push_back(kid.getRef());
        }
    }
    const Object& count = dict.dictLookupNF("Count");
    // `leaves` is shared by the whole walk, so the difference is this node's share. With kids
    // holding 3 and 2 pages, the second starts at 3, ends at 5 and holds 2, while their parent
    // holds 5.
    const std::size_t held = leaves.size() - before;
    if (!count.isInt() || count.getInt() < 0 || std::size_t(count.getInt()) != held)
        return "a node of the written file's page tree holds " + pageCount(held) + " but its count says otherwise";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> pageTreeProblem(const std::string& path, const std::optional<std::string>& password,
                                           const std::vector<std::pair<int, int>>& expected, bool wholeTree) {
    holdPopplerGlobals();
    const auto bytes = FileBytes::read(path);
    if (!bytes) return std::string("the written file cannot be read");
    // A tree written anew is walked here first, bounded, before poppler's own walk meets it.
    const auto doc = wholeTree ? openUnguardedCoreDocument(*bytes, password) : openCoreDocument(*bytes, password);
    if (!doc->isOk()) return std::string("the written file does not open as a PDF");
    const auto other = [](std::size_t k, const char* where) {
        return "page " + std::to_string(k + 1) + " of the written " + where + " is not the document's page " +
               std::to_string(k + 1);
    };
    if (wholeTree) {
        XRef* xref = doc->getXRef();
        const Object catalog = xref->getCatalog();
        const Object& root = catalog.isDict() ? catalog.dictLookupNF("Pages") : catalog;
        if (!root.isRef()) return std::string("the written file has no page tree");
        std::set<Ref> met{root.getRef()};
        std::vector<Ref> leaves;
        if (auto problem = walkProblem(xref, root.getRef(), 0, met, leaves)) return problem;
        // The sizes are compared first, which keeps expected[k] in range in the loop below.
        if (leaves.size() != expected.size())
            return "the written file's page tree holds " + pageCount(leaves.size()) + ", not " + pageCount(expected.size());
        for (std::size_t k = 0; k < leaves.size(); ++k)
            if (leaves[k] != Ref{expected[k].first, expected[k].second}) return other(k, "file's page tree");
    }
    const int count = doc->getNumPages();
    // The sign is tested before the cast, which would turn a negative count into a huge one; the
    // message shows such a count as 0.
    if (count < 0 || std::size_t(count) != expected.size())
        return "the written file has " + pageCount(std::size_t(std::max(count, 0))) + ", not " + pageCount(expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // Poppler numbers pages from 1, the list from 0.
        const Ref* ref = doc->getCatalog()->getPageRef(int(k) + 1);
        if (!ref || *ref != Ref{expected[k].first, expected[k].second}) return other(k, "file");
    }
    return std::nullopt;
}

std::optional<std::string> readBackProblem(const std::string& path, int expectedPages) {
    holdPopplerGlobals();
    // Made before the document, so complaints raised while opening count too; they are reported
    // with page 1.
    SyntaxComplaints complaints;
    // Read from the file a piece at a time as poppler reads a file it opens itself: a written
    // file of any size is checked without being held in memory whole.
    const auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
    if (doc->getErrorCode() == errOpenFile) return std::string("the written file cannot be read");
    if (!doc->isOk()) return std::string("the written file does not open as a PDF");
    const int pages = doc->getNumPages();
    if (pages != expectedPages)
        return "the written file has " + std::to_string(pages) + " pages of " + std::to_string(expectedPages);
    XRef* xref = doc->getXRef();
    std::set<Ref> checked;
    for (int p = 1; p <= pages; ++p) {
        Page* page = doc->getPage(p);
        if (!page) return onPage(p, "it cannot be read");
        // Starts from the page's reference, not its dictionary, so the page object itself is
        // checked. `checked` is kept from page to page.
        if (auto missing = missingObject(xref, Object(page->getRef()), checked)) return onPage(p, *missing);
        Object contents = page->getContents();
        if (contents.isStream() || contents.isArray()) {
            Parser parser(xref, &contents, false);
            // Up to an inline image, whose data are no tokens.
            for (Object token = parser.getObj(); !token.isEOF() && !token.isCmd("ID"); token = parser.getObj())
                if (token.isError()) return onPage(p, "its content does not parse");
        }
        // Asked last, once the page's objects, stream data and content have all been read, as any
        // of them can raise a complaint.
        if (complaints.count() > 0) return onPage(p, "its objects are damaged");
    }
    return std::nullopt;
}

}  // namespace pdfrenderer
