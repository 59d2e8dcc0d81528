#include "components/pdfrenderer/StructureGuard.h"

#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/PlainObject.h"
#include "platform/foundation/Paths.h"

#include <Object.h>  // before Array.h and Dict.h
#include <Array.h>
#include <Catalog.h>
#include <Dict.h>
#include <Stream.h>
#include <PDFDoc.h>
#include <XRef.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pdfrenderer {
namespace {

// Deeper than any real page or field tree; keeps poppler's recursion over them short.
constexpr int kMaxDepth = 64;
// Bytes of the file read for an object the walk checks without poppler; longer objects are
// fetched.
constexpr std::size_t kPlainWindow = 4096;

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

// Files whose page trees the guard walked and found sound, one empty file per identity.
constexpr std::size_t kMostNotedFiles = 2000;

std::filesystem::path notedFolder() { return std::filesystem::path(foundation::cachesDirectory()) / "Sound page trees and widgets"; }

bool pagesNotedSound(const std::string& identity) {
    return !identity.empty() && ::access((notedFolder() / identity).c_str(), F_OK) == 0;
}

// Best effort: a note not written only means the walk runs again next time.
void notePagesSound(const std::string& identity) {
    if (identity.empty()) return;
    std::error_code error;
    const auto folder = notedFolder();
    std::filesystem::create_directories(folder, error);
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++count;
    if (count >= kMostNotedFiles)
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            std::filesystem::remove(it->path(), error);
    const int fd = ::open((folder / identity).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

class Guard {
public:
    Guard(PDFDoc& doc, std::string_view bytes, bool skipPages = false, PlainPageNodes* nodes = nullptr)
        : doc_(doc), xref_(doc.getXRef()), bytes_(bytes), start_(doc.getBaseStream() ? doc.getBaseStream()->getStart() : 0),
          nodes_(nodes ? *nodes : ownNodes_), skipPages_(skipPages) {}

    // True after run() when the page tree was walked in the first pass without the table being
    // rebuilt (so a later fetch of the same objects cannot fail either) and nothing was changed.
    bool pagesFoundSound() const {
        return !skipPages_ && pagesVouched_ && report_.droppedPageKids == 0 && report_.droppedFieldKids == 0 &&
               report_.droppedNameTreeKids == 0 && report_.emptyCropBoxes == 0 && report_.freedObjects == 0;
    }

    // A fetch that fails (a reference past the table, an offset that holds no object) makes
    // poppler rebuild its cross-reference table once, from a scan of the file, dropping every
    // replacement made in memory. The walks fetch what poppler's own walks will, so a rebuild
    // happens during the first pass; the second pass then guards the rebuilt table.
    //
    // A file whose field tree needed guarding may still hold a reference that only a later walk
    // meets (a missing annotation, say); its rebuild would bring the repeated kids back. poppler
    // builds its form once and keeps it, so for such a file the form is built now, from the
    // guarded tree.
    StructureReport run() {
        for (int pass = 0; pass < 2; ++pass) {
            report_ = {};
            replaced_.clear();
            markFreedObjects();
            guardFields();
            if (!skipPages_) {
                const bool mark = pass == 0 && markHead();
                guardPages();
                pagesVouched_ = mark && headMarked();
            }
            guardNameTrees();
            if (!replacementsHeld()) continue;
            if (report_.droppedFieldKids > 0) (void)doc_.getCatalog()->getForm();
            if (replacementsHeld()) break;
        }
        return report_;
    }

private:
    // In memory only: the entry keeps its place and is not marked as changed.
    void replace(Ref ref, Object&& value) {
        if (ref.num <= 0 || ref.num >= xref_->getNumObjects()) return;
        xref_->getEntry(ref.num)->obj = std::move(value);
        replaced_.push_back(ref.num);
    }

    // A field with kids is a parent: poppler reads the chain of parents again for each inherited
    // key of every field below it, parsing each from the file again (work that grows with the
    // square of the tree's depth). The node, as read, stays parsed in its entry, in memory only.
    void hold(Ref ref, const Object& node) {
        if (ref.num >= xref_->getNumObjects()) return;
        XRefEntry* entry = xref_->getEntry(ref.num, false);
        const bool sameObject = entry->type == xrefEntryUncompressed ? entry->gen == ref.gen
                                                                     : entry->type == xrefEntryCompressed && ref.gen == 0;
        if (!sameObject || !entry->obj.isNull()) return;
        entry->obj = node.copy();
        replaced_.push_back(ref.num);
    }

    bool replacementsHeld() {
        for (int num : replaced_)
            if (num >= xref_->getNumObjects() || xref_->getEntry(num, false)->obj.isNull()) return false;
        return true;
    }

    Object fetch(const Object& reference) { return reference.fetch(xref_); }

    // A null-like value no lookup takes for a dictionary, array or number.
    void markFreedObjects() {
        for (int num = 1; num < xref_->getNumObjects(); ++num) {
            XRefEntry* entry = xref_->getEntry(num, false);
            if (entry->type == xrefEntryFree && entry->obj.isNull()) {
                entry->obj = Object(objNone);
                replaced_.push_back(num);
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
        widgetNodes_.clear();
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
            // Only intermediate nodes enter the visited set: a page listed twice is two pages, as
            // poppler and every other reader count it.
            if (depth >= kMaxDepth || visited.count(kidRef.getRefNum())) {
                dropped = true;
                ++report_.droppedPageKids;
                continue;
            }
            if (plainLeaf(kidRef.getRefNum(), attributes) && !emptyCrop(attributes)) {
                ++result.leaves;
                kept.push_back(kidRef.copy());
                continue;
            }
            Object kid = fetch(kidRef);
            if (kid.isDict("Page") || (kid.isDict() && !kid.getDict()->hasKey("Kids"))) {
                guardCropBox(kidRef.getRef(), kid, attributes);
                guardWidgetKids(kid);
                ++result.leaves;
            } else if (kid.isDict()) {
                visited.insert(kidRef.getRefNum());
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

    static Box mediaOf(const Attributes& attributes) { return attributes.media.value_or(Box{0, 0, 612, 792}); }

    // True when the crop box leaves nothing of the media box.
    static bool emptyCrop(const Attributes& attributes) {
        if (!attributes.crop) return false;
        const Box media = mediaOf(attributes);
        const Box& crop = *attributes.crop;
        const double width = std::min(crop.x2, media.x2) - std::max(crop.x1, media.x1);
        const double height = std::min(crop.y2, media.y2) - std::max(crop.y1, media.y1);
        return !(width > 0 && height > 0);
    }

    // A crop box that leaves nothing of the media box gives way to the media box.
    void guardCropBox(Ref ref, const Object& page, Attributes attributes) {
        inherit(*page.getDict(), attributes);
        if (!emptyCrop(attributes)) return;
        Dict* copy = page.getDict()->copy(xref_);
        copy->set("CropBox", boxArray(xref_, mediaOf(attributes)));
        replace(ref, Object(copy));
        ++report_.emptyCropBoxes;
    }

    void guardFields() {
        fieldNodes_.clear();
        Object* acroForm = doc_.getCatalog()->getAcroForm();
        if (!acroForm || !acroForm->isDict()) return;
        const Object fields = acroForm->dictLookup("Fields");
        if (!fields.isArray()) return;
        bool dropped = false;
        fetchEveryReference_ = true;
        auto kept = walkKids(fields, 0, fieldNodes_, dropped, report_.droppedFieldKids);
        fetchEveryReference_ = false;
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

    // A widget the form's fields do not reach becomes a field of its own when poppler reads the
    // page's annotations, and poppler follows its /Kids as it does the form's: the same walk,
    // shared by every such widget of the file.
    void guardWidgetKids(const Object& page) {
        const Object annots = page.dictLookup("Annots");
        if (!annots.isArray()) return;
        for (int i = 0; i < annots.arrayGetLength(); ++i) {
            const Object& annotRef = annots.arrayGetNF(i);
            if (!annotRef.isRef() || fieldNodes_.count(annotRef.getRefNum())) continue;
            if (!widgetNodes_.insert(annotRef.getRefNum()).second) continue;
            const Object annot = fetch(annotRef);
            if (!annot.isDict() || !annot.dictLookup("Subtype").isName("Widget")) continue;
            walkNode(annotRef.getRef(), annot, 0, widgetNodes_, report_.droppedFieldKids);
        }
    }

    // The name trees of /Names and the page labels' number tree. poppler reads each node once
    // but recurses as deep as the tree goes.
    void guardNameTrees() {
        Object catalog = xref_->getCatalog();
        if (!catalog.isDict()) return;
        const Object names = catalog.dictLookup("Names");
        std::vector<std::pair<Ref, Object>> roots;
        for (int i = 0; names.isDict() && i < names.dictGetLength(); ++i) {
            const Object& ref = names.dictGetValNF(i);
            roots.emplace_back(ref.isRef() ? ref.getRef() : Ref::INVALID(), names.dictGetVal(i));
        }
        const Object& labelsRef = catalog.dictLookupNF("PageLabels");
        roots.emplace_back(labelsRef.isRef() ? labelsRef.getRef() : Ref::INVALID(), catalog.dictLookup("PageLabels"));
        holdParents_ = false;
        for (const auto& [ref, root] : roots) {
            if (!root.isDict()) continue;
            std::unordered_set<int> visited;
            if (ref.num > 0) visited.insert(ref.num);
            walkNode(ref, root, 0, visited, report_.droppedNameTreeKids);
        }
        holdParents_ = true;
    }

    // The kids array with each reference met before, or nested too deep, left out.
    Object walkKids(const Object& kids, int depth, std::unordered_set<int>& visited, bool& dropped, int& counter) {
        auto* array = new Array(xref_);
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            const Object& kidRef = kids.arrayGetNF(i);
            if (!kidRef.isRef()) {
                array->add(kidRef.copy());
                continue;
            }
            if (depth >= kMaxDepth || !visited.insert(kidRef.getRefNum()).second) {
                dropped = true;
                ++counter;
                continue;
            }
            const Object kid = fetch(kidRef);
            if (kid.isDict() && fetchEveryReference_) fetchReferences(*kid.getDict());
            if (kid.isDict()) walkNode(kidRef.getRef(), kid, depth + 1, visited, counter);
            array->add(kidRef.copy());
        }
        return Object(array);
    }

    // The values a dictionary names by reference, fetched and dropped: a broken one makes poppler
    // rebuild its table now rather than in the middle of its own walk.
    void fetchReferences(const Dict& dict) {
        for (int i = 0; i < dict.getLength(); ++i)
            if (dict.getValNF(i).isRef()) (void)dict.getVal(i);
    }

    // A node of a tree linked by /Kids: form fields, name and number trees.
    void walkNode(Ref ref, const Object& node, int depth, std::unordered_set<int>& visited, int& counter) {
        const Object kids = node.dictLookup("Kids");
        if (!kids.isArray()) return;
        bool dropped = false;
        Object kept = walkKids(kids, depth, visited, dropped, counter);
        if (ref.num <= 0) return;
        if (!dropped) {
            if (holdParents_) hold(ref, node);
            return;
        }
        Dict* copy = node.getDict()->copy(xref_);
        copy->set("Kids", std::move(kept));
        replace(ref, Object(copy));
    }

    // The top-level keys of an uncompressed object's dictionary, read from the file's bytes with
    // the same token rules as poppler's parser, or nullopt when the object cannot be vouched for
    // that way: not stored plainly, replaced in memory, a header at its offset that does not
    // name it, anything but a dictionary followed by "endobj", or longer than the window read.
    const std::vector<std::string>* plainDictionaryKeys(int num) {
        if (bytes_.empty() || num <= 0 || num >= xref_->getNumObjects()) return nullptr;
        const XRefEntry* entry = xref_->getEntry(num, false);
        if (entry->type != xrefEntryUncompressed || !entry->obj.isNull()) return nullptr;
        const Goffset at = start_ + entry->offset;
        if (at < 0 || Goffset(bytes_.size()) <= at) return nullptr;
        const auto& node = nodes_.read(bytes_.substr(std::size_t(at), kPlainWindow), at, num, entry->gen);
        return node ? &node->keys : nullptr;
    }

    // True for a page dictionary whose own entries the walk need not read: no /Kids (so a
    // leaf), no box of its own, and no media box under an inherited crop box.
    bool plainLeaf(int num, const Attributes& inherited) {
        const auto* keys = plainDictionaryKeys(num);
        if (!keys) return false;
        for (const auto& key : *keys) {
            if (key == "Kids" || key == "CropBox" || key == "Annots") return false;
            if (inherited.crop && key == "MediaBox") return false;
        }
        return true;
    }

    PDFDoc& doc_;
    XRef* xref_;
    const std::string_view bytes_;
    const Goffset start_;
    PlainPageNodes ownNodes_;
    PlainPageNodes& nodes_;  // the page objects read from the bytes, kept for the page list's walk
    StructureReport report_;
    std::vector<int> replaced_;  // entries set in memory by this pass
    // A rebuild of the table drops every entry's object held in memory: entry 0, the head of
    // the free list that no reference reaches, holds a mark while the pages are walked.
    bool markHead() {
        if (xref_->getNumObjects() <= 0) return false;
        XRefEntry* head = xref_->getEntry(0, false);
        if (head->type != xrefEntryFree || !head->obj.isNull()) return false;
        head->obj = Object(objNone);
        return true;
    }

    bool headMarked() {
        if (xref_->getNumObjects() <= 0) return false;
        XRefEntry* head = xref_->getEntry(0, false);
        const bool marked = head->obj.isNone();
        if (marked) head->obj = Object();
        return marked;
    }

    std::unordered_set<int> fieldNodes_;   // reached from the form's /Fields
    std::unordered_set<int> widgetNodes_;  // reached from pages' widgets
    bool fetchEveryReference_ = false;
    bool holdParents_ = true;  // field nodes with kids are held in memory (name tree nodes are read once)
    const bool skipPages_;
    bool pagesVouched_ = false;
};

}  // namespace

StructureReport guardStructure(PDFDoc& doc, std::string_view fileBytes) {
    if (!doc.isOk() || !doc.getXRef() || !doc.getCatalog()) return {};
    return Guard(doc, fileBytes).run();
}

StructureReport guardStructure(PDFDoc& doc, const FileBytes& bytes, PlainPageNodes* pageNodes) {
    if (!doc.isOk() || !doc.getXRef() || !doc.getCatalog()) return {};
    const std::string& identity = bytes.identity();
    Guard guard(doc, {bytes.data(), bytes.size()}, pagesNotedSound(identity), pageNodes);
    const StructureReport report = guard.run();
    if (guard.pagesFoundSound()) notePagesSound(identity);
    return report;
}

}  // namespace pdfrenderer
