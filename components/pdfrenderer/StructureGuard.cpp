#include "components/pdfrenderer/StructureGuard.h"

#include <Object.h>  // before Array.h and Dict.h
#include <Array.h>
#include <Catalog.h>
#include <Dict.h>
#include <PDFDoc.h>
#include <XRef.h>

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pdfrenderer {
namespace {

// Deeper than any real page or field tree; keeps poppler's recursion over them short.
constexpr int kMaxDepth = 64;

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

std::optional<Box> readBox(const Dict& dict, const char* key) {
    const Object array = dict.lookup(key);
    if (!array.isArray() || array.arrayGetLength() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const Object n = array.arrayGet(i);
        if (!n.isNum()) return std::nullopt;
        v[i] = n.getNum();
    }
    Box box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return box;
}

Object boxArray(XRef* xref, const Box& box) {
    auto* array = new Array(xref);
    for (double v : {box.x1, box.y1, box.x2, box.y2}) array->add(Object(v));
    return Object(array);
}

class Guard {
public:
    explicit Guard(PDFDoc& doc) : doc_(doc), xref_(doc.getXRef()) {}

    StructureReport run() {
        markFreedObjects();
        guardPages();
        guardFields();
        return report_;
    }

private:
    // In memory only: the entry keeps its place and is not marked as changed.
    void replace(Ref ref, Object&& value) {
        if (ref.num <= 0 || ref.num >= xref_->getNumObjects()) return;
        xref_->getEntry(ref.num)->obj = std::move(value);
    }

    Object fetch(const Object& reference) { return reference.fetch(xref_); }

    // A null-like value no lookup takes for a dictionary, array or number.
    void markFreedObjects() {
        for (int num = 1; num < xref_->getNumObjects(); ++num) {
            XRefEntry* entry = xref_->getEntry(num, false);
            if (entry->type == xrefEntryFree && entry->obj.isNull()) {
                entry->obj = Object(objNone);
                ++report_.freedObjects;
            }
        }
    }

    struct Attributes {
        std::optional<Box> media, crop;
    };

    struct Subtree {
        int leaves = 0;
        bool changed = false;
    };

    void guardPages() {
        Object catalog = xref_->getCatalog();
        if (!catalog.isDict()) return;
        const Object& rootRef = catalog.dictLookupNF("Pages");
        if (!rootRef.isRef()) return;
        Object root = fetch(rootRef);
        if (!root.isDict()) return;
        std::unordered_set<int> visited{rootRef.getRefNum()};
        walkPages(rootRef.getRef(), root, 0, visited, Attributes{});
    }

    Subtree walkPages(Ref ref, const Object& node, int depth, std::unordered_set<int>& visited, Attributes attributes) {
        inherit(*node.getDict(), attributes);
        Subtree result;
        const Object kids = node.dictLookup("Kids");
        if (!kids.isArray()) return result;
        bool dropped = false, below = false;
        std::vector<Object> kept;
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            const Object& kidRef = kids.arrayGetNF(i);
            if (!kidRef.isRef()) {  // poppler skips these
                kept.push_back(kidRef.copy());
                continue;
            }
            if (depth >= kMaxDepth || !visited.insert(kidRef.getRefNum()).second) {
                dropped = true;
                ++report_.droppedPageKids;
                continue;
            }
            Object kid = fetch(kidRef);
            if (kid.isDict("Page") || (kid.isDict() && !kid.getDict()->hasKey("Kids"))) {
                guardCropBox(kidRef.getRef(), kid, attributes);
                ++result.leaves;
            } else if (kid.isDict()) {
                const Subtree sub = walkPages(kidRef.getRef(), kid, depth + 1, visited, attributes);
                result.leaves += sub.leaves;
                below = below || sub.changed;
            }
            kept.push_back(kidRef.copy());
        }
        result.changed = dropped || below;
        if (result.changed) {
            Dict* copy = node.getDict()->copy(xref_);
            if (dropped) {
                auto* array = new Array(xref_);
                for (auto& kid : kept) array->add(std::move(kid));
                copy->set("Kids", Object(array));
            }
            copy->set("Count", Object(result.leaves));
            replace(ref, Object(copy));
        }
        return result;
    }

    static void inherit(const Dict& dict, Attributes& attributes) {
        if (auto media = readBox(dict, "MediaBox")) attributes.media = media;
        if (auto crop = readBox(dict, "CropBox")) attributes.crop = crop;
    }

    // A crop box that leaves nothing of the media box gives way to the media box.
    void guardCropBox(Ref ref, const Object& page, Attributes attributes) {
        inherit(*page.getDict(), attributes);
        if (!attributes.crop) return;
        const Box media = attributes.media.value_or(Box{0, 0, 612, 792});
        const Box& crop = *attributes.crop;
        const double width = std::min(crop.x2, media.x2) - std::max(crop.x1, media.x1);
        const double height = std::min(crop.y2, media.y2) - std::max(crop.y1, media.y1);
        if (width > 0 && height > 0) return;
        Dict* copy = page.getDict()->copy(xref_);
        copy->set("CropBox", boxArray(xref_, media));
        replace(ref, Object(copy));
        ++report_.emptyCropBoxes;
    }

    void guardFields() {
        Object* acroForm = doc_.getCatalog()->getAcroForm();
        if (!acroForm || !acroForm->isDict()) return;
        const Object fields = acroForm->dictLookup("Fields");
        if (!fields.isArray()) return;
        std::unordered_set<int> visited;
        bool dropped = false;
        auto kept = walkKids(fields, 0, visited, dropped);
        if (!dropped) return;
        Dict* copy = acroForm->getDict()->copy(xref_);
        copy->set("Fields", std::move(kept));
        Object form(copy);
        // The catalog keeps its own copy of the form dictionary; readers of the object see the other.
        Object catalog = xref_->getCatalog();
        if (catalog.isDict()) {
            const Object& formRef = catalog.dictLookupNF("AcroForm");
            if (formRef.isRef()) {
                replace(formRef.getRef(), form.copy());
            } else {
                Dict* catalogCopy = catalog.getDict()->copy(xref_);
                catalogCopy->set("AcroForm", form.copy());
                replace(Ref{xref_->getRootNum(), xref_->getRootGen()}, Object(catalogCopy));
            }
        }
        *acroForm = std::move(form);
    }

    // The kids array with each reference met before, or nested too deep, left out.
    Object walkKids(const Object& kids, int depth, std::unordered_set<int>& visited, bool& dropped) {
        auto* array = new Array(xref_);
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            const Object& kidRef = kids.arrayGetNF(i);
            if (!kidRef.isRef()) {
                array->add(kidRef.copy());
                continue;
            }
            if (depth >= kMaxDepth || !visited.insert(kidRef.getRefNum()).second) {
                dropped = true;
                ++report_.droppedFieldKids;
                continue;
            }
            const Object kid = fetch(kidRef);
            if (kid.isDict()) walkField(kidRef.getRef(), kid, depth + 1, visited);
            array->add(kidRef.copy());
        }
        return Object(array);
    }

    void walkField(Ref ref, const Object& field, int depth, std::unordered_set<int>& visited) {
        const Object kids = field.dictLookup("Kids");
        if (!kids.isArray()) return;
        bool dropped = false;
        Object kept = walkKids(kids, depth, visited, dropped);
        if (!dropped) return;
        Dict* copy = field.getDict()->copy(xref_);
        copy->set("Kids", std::move(kept));
        replace(ref, Object(copy));
    }

    PDFDoc& doc_;
    XRef* xref_;
    StructureReport report_;
};

}  // namespace

StructureReport guardStructure(PDFDoc& doc) {
    if (!doc.isOk() || !doc.getXRef() || !doc.getCatalog()) return {};
    return Guard(doc).run();
}

}  // namespace pdfrenderer
