#include "components/pdfrenderer/PageWalk.h"

#include <Object.h>  // before Array.h and Dict.h
#include <Array.h>
#include <Dict.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>

#include <array>
#include <cstring>
#include <unordered_set>

#include "components/pdfrenderer/PlainObject.h"

namespace pdfrenderer {
namespace {

constexpr int kMaxDepth = 64;  // as the guard allows
constexpr std::size_t kPlainWindow = 4096;

using Box = std::array<double, 4>;

// What a node hands down to its kids, as poppler's page attributes carry it.
struct Inherited {
    Box media{0, 0, 612, 792};
    int rotate = 0;
};

class Walk {
public:
    Walk(PDFDoc& doc, std::string_view bytes, PlainPageNodes* nodes)
        : xref_(doc.getXRef()), bytes_(bytes), start_(doc.getBaseStream() ? doc.getBaseStream()->getStart() : 0),
          nodes_(nodes ? *nodes : ownNodes_) {}

    bool run(std::vector<Document::PageEntry>& pages) {
        Object catalog = xref_->getCatalog();
        if (!catalog.isDict()) return false;
        const Object& rootRef = catalog.dictLookupNF("Pages");
        if (!rootRef.isRef()) return false;
        Object root = rootRef.fetch(xref_);
        if (!root.isDict()) return false;
        std::unordered_set<int> visited{rootRef.getRefNum()};
        return node(*root.getDict(), Inherited{}, 0, visited, pages);
    }

private:
    // A box as poppler reads one: four numbers, corners put in order. False when the value is
    // anything this walk does not take as poppler's reader would (all zeros, read differently by
    // poppler versions, included); `present` tells whether there was a value of the right form.
    static bool orderedBox(Box box, Box& into) {
        if (box[0] == 0 && box[1] == 0 && box[2] == 0 && box[3] == 0) return false;
        if (box[0] > box[2]) std::swap(box[0], box[2]);
        if (box[1] > box[3]) std::swap(box[1], box[3]);
        into = box;
        return true;
    }

    static int turn(long long rotate) {
        long long r = rotate % 360;
        return int(r < 0 ? r + 360 : r);
    }

    // The node's own attributes through poppler's objects; false to give up.
    static bool applyDict(Dict& dict, Inherited& inherited) {
        if (dict.hasKey("CropBox")) return false;
        const Object media = dict.lookup("MediaBox");
        if (media.isArray() && media.arrayGetLength() == 4) {
            Box box{};
            bool numbers = true;
            for (int i = 0; i < 4; ++i) {
                const Object n = media.arrayGet(i);
                numbers = numbers && n.isNum();
                if (n.isNum()) box[i] = n.getNum();
            }
            if (numbers && !orderedBox(box, inherited.media)) return false;
        }
        const Object rotate = dict.lookup("Rotate");
        if (rotate.isInt()) inherited.rotate = turn(rotate.getInt());
        return true;
    }

    static bool isLeaf(Dict& dict) { return dict.is("Page") || !dict.hasKey("Kids"); }

    // poppler refuses a page whose contents or annotations are of another kind.
    static bool usableContents(Dict& dict) {
        for (const char* key : {"Contents", "Annots"}) {
            const Object& value = dict.lookupNF(key);
            if (!(value.isRef() || value.isArray() || value.isNull())) return false;
        }
        return true;
    }

    static Document::PageEntry entry(Ref ref, const Inherited& attributes) {
        const Box& b = attributes.media;
        const graphics::Rect box{float(b[0]), float(b[1]), float(b[2] - b[0]), float(b[3] - b[1])};
        return {ref.num, ref.gen, box, box, attributes.rotate};
    }

    bool node(Dict& dict, Inherited inherited, int depth, std::unordered_set<int>& visited,
              std::vector<Document::PageEntry>& pages) {
        if (!applyDict(dict, inherited)) return false;
        const Object kids = dict.lookup("Kids");
        if (!kids.isArray()) return false;
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            const Object& kidRef = kids.arrayGetNF(i);
            if (!kidRef.isRef()) return false;
            if (auto leaf = plainLeaf(kidRef.getRef(), inherited)) {
                if (!*leaf) return false;
                pages.push_back(entry(kidRef.getRef(), **leaf));
                continue;
            }
            Object kid = kidRef.fetch(xref_);
            if (!kid.isDict()) return false;
            if (isLeaf(*kid.getDict())) {
                Inherited attributes = inherited;
                if (!usableContents(*kid.getDict()) || !applyDict(*kid.getDict(), attributes)) return false;
                pages.push_back(entry(kidRef.getRef(), attributes));
                continue;
            }
            if (depth + 1 >= kMaxDepth || !visited.insert(kidRef.getRefNum()).second) return false;
            if (!node(*kid.getDict(), inherited, depth + 1, visited, pages)) return false;
        }
        return true;
    }

    // A page read from the file's bytes: nullopt when the object is not plainly a page whose
    // values stand in it (poppler's objects are asked then), an empty optional inside to give up.
    std::optional<std::optional<Inherited>> plainLeaf(Ref ref, const Inherited& inherited) {
        if (bytes_.empty() || ref.num <= 0 || ref.num >= xref_->getNumObjects()) return std::nullopt;
        const XRefEntry* xrefEntry = xref_->getEntry(ref.num, false);
        if (xrefEntry->type != xrefEntryUncompressed || !xrefEntry->obj.isNull() || xrefEntry->gen != ref.gen)
            return std::nullopt;
        const Goffset at = start_ + xrefEntry->offset;
        if (at < 0 || Goffset(bytes_.size()) <= at) return std::nullopt;
        const auto& node = nodes_.read(bytes_.substr(std::size_t(at), kPlainWindow), at, ref.num, ref.gen);
        if (!node) return std::nullopt;
        if (node->oddContents) return std::optional<Inherited>();
        int media = 0, rotate = 0, kids = 0, type = 0;
        for (const std::string_view key : node->keys) {
            if (key == "CropBox") return std::optional<Inherited>();
            media += key == "MediaBox";
            rotate += key == "Rotate";
            kids += key == "Kids";
            type += key == "Type";
        }
        // Repeated keys, values in another form, or not a page: poppler's objects decide.
        if (media > 1 || rotate > 1 || type > 1) return std::nullopt;
        if (media && !node->mediaBox) return std::nullopt;
        if (rotate && !node->rotate) return std::nullopt;
        if (type && !node->type) return std::nullopt;
        if (kids && node->type != "Page") return std::nullopt;
        Inherited attributes = inherited;
        if (node->mediaBox && !orderedBox(*node->mediaBox, attributes.media)) return std::optional<Inherited>();
        if (node->rotate) attributes.rotate = turn(*node->rotate);
        return std::optional<Inherited>(attributes);
    }

    XRef* xref_;
    const std::string_view bytes_;
    const Goffset start_;
    PlainPageNodes ownNodes_;
    PlainPageNodes& nodes_;
};

}  // namespace

std::optional<std::vector<Document::PageEntry>> walkPageTree(PDFDoc& doc, std::string_view fileBytes,
                                                              PlainPageNodes* nodes) {
    if (!doc.isOk() || !doc.getXRef() || doc.isEncrypted()) return std::nullopt;
    std::vector<Document::PageEntry> pages;
    const int count = doc.getNumPages();
    if (count > 0) pages.reserve(std::size_t(count));
    if (!Walk(doc, fileBytes, nodes).run(pages) || int(pages.size()) != count) return std::nullopt;
    return pages;
}

}  // namespace pdfrenderer
