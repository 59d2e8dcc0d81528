#pragma once
// Writing changes into an open poppler core document, shared by the engines that keep one (the
// hybrid and the alternative engine): annotations, streams, the form, the outline and the page
// tree are applied to the document, and the result is written as the file's bytes followed by
// one incremental update. Every call is made with the engine's lock held, over the engine's open
// document; poppler's headers stay out of this one.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PDFEngines/ZELPDFEngine.h"

class PDFDoc;
class Object;
class Dict;
struct Ref;
class XRef;
class ZELOutlineItem;

class ZELPDFCoreWriter {
public:
    // Where the engines differ.
    struct Options {
        // An outline destination of kind Fit names /Fit (else only XYZ adds a name and numbers).
        bool fitDestinations = true;
        // Form widgets are handed back with their page for updateChange; else a widget is walked
        // and written like any other object of the form.
        bool widgetsAsAnnotations = true;
        // A new stream is given its number and generation (its id is always mapped to the number).
        bool numberNewStreams = true;
    };
    using PageWidgets = std::vector<std::pair<int, std::shared_ptr<ZELIndirectObject>>>;

    // Object ids of new objects are recorded in the engine's relation mapping.
    ZELPDFCoreWriter(ZELPDFEngine& engine, Options options);
    ~ZELPDFCoreWriter();

    // Called with the document before every step; the first call for a document reads the
    // names poppler reads otherwise as the file has them (see StrayNameHashes.h) and makes the
    // page tree one every reader takes: a catalog whose /Pages is a page gets a Pages node
    // above it, and kids written directly in /Kids become objects of their own with their
    // /Parent. `parsedBytes` are the bytes the document parses.
    void prepare(PDFDoc& doc, std::string_view parsedBytes);

    // A step that cannot be applied (a catalog or page node that is no dictionary, a page the file
    // does not have) marks the writer failed; write then writes nothing and answers false. The
    // first reason given is kept for the user.
    void fail(std::string reason = {}) {
        if (!failed_) failure_ = std::move(reason);
        failed_ = true;
    }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }
    // Why the document's catalog leads to no page tree, in words for the user; empty when it
    // leads to one.
    static std::string missingPageTree(PDFDoc& doc);

    // The annotation as a new object on the page (a file page before the tree is rewritten, a
    // page of the new tree after), its /P that page.
    void addAnnot(PDFDoc& doc, int page, const std::shared_ptr<ZELIndirectObject>& annot);
    // Gives a new annotation its object number ahead of addAnnot, recorded under its id, so that
    // references to it written before it (a reply's /IRT) name it. Once per id.
    void reserveAnnot(PDFDoc& doc, const std::shared_ptr<ZELIndirectObject>& annot);
    // The annotation's keys set in its object (one written directly in /Annots is replaced at its
    // place when the file is written); with `dropAppearance` its /AP is removed after.
    void updateAnnot(PDFDoc& doc, int page, const std::shared_ptr<ZELIndirectObject>& annot,
                     bool dropAppearance = false);
    void removeAnnots(PDFDoc& doc, int page, const std::vector<std::shared_ptr<ZELIndirectObject>>& annots);
    // The stream as a new object (its file's bytes, else its data, else one zero byte); its number
    // is recorded under its id.
    void addStream(PDFDoc& doc, const std::shared_ptr<ZELStreamObject>& stream);
    void updateStream(PDFDoc& doc, const std::shared_ptr<ZELStreamObject>& stream);
    // Writes the objects below the form's /Fields that differ from the file's; answers the widgets
    // to write as annotations (those changed or below a changed field, and those without /AP
    // that show other than their value) with their file page (-1 when no page holds one).
    PageWidgets updateForm(PDFDoc& doc, const std::shared_ptr<foundation::Dictionary>& acroForm);
    // New outline items; an outline with no items removes /Outlines.
    void updateOutline(PDFDoc& doc, const std::shared_ptr<ZELOutline>& outline);
    // Gives every page of the new tree its object ahead of the annotations, recorded under the
    // descriptor's id, so that a link written before the tree names the page meant: an inserted
    // page a new object, a file page shown again at a later place a copy of its own.
    void reservePages(PDFDoc& doc, const std::vector<std::shared_ptr<ZELPageObject>>& pages);
    // The tree shows the descriptors' pages in order (inserted ones made new; a page object the
    // file shows at several places listed once, its later places by copies); the file's own
    // order leaves the tree as it is.
    void updatePages(PDFDoc& doc, const std::vector<std::shared_ptr<ZELPageObject>>& pages);
    // The pages the written file shows once updatePages ran; none before.
    std::optional<ZELPDFEngine::PagesToWrite> pagesToWrite() const;
    // See zelwriter::writeIncrementalUpdate.
    bool write(PDFDoc& doc, const std::string& sourcePath, std::string_view parsedBytes, const std::string& target);

    // A form stream of what `block` draws in page space with `rect`'s corner at its origin,
    // recorded through a PDF context and read back with its resources copied by value; null when
    // the block painted nothing.
    static std::shared_ptr<ZELStreamObject> recordAppearance(graphics::Rect rect,
                                                            const ZELPDFEngine::DrawingBlock& block);

private:
    // A change to an annotation written directly in a page's /Annots, applied after every
    // page-level change: the k-th such annotation of the file's page is replaced or removed.
    struct DirectAnnotEdit {
        int page = 0;
        int index = 0;
        std::shared_ptr<ZELIndirectObject> replacement;  // nullptr: removed
        bool dropAppearance = false;
    };
    void mergeAnnotObject(PDFDoc& doc, const std::shared_ptr<ZELIndirectObject>& annot, bool dropAppearance);
    // `fieldChanged`: a field above the value differs from the file's, so its widgets are redrawn.
    void fetchOrUpdateObject(PDFDoc& doc, const foundation::ObjectPtr& value, int depth,
                             std::set<std::pair<int, int>>& visited, PageWidgets& widgets, bool fieldChanged);
    // fetchOrUpdateObject for the elements of an array or the values of a dictionary (not /P).
    void walkObjects(PDFDoc& doc, const foundation::ObjectPtr& value, int depth, std::set<std::pair<int, int>>& visited,
                     PageWidgets& widgets, bool fieldChanged);
    std::optional<Ref> pageRefAt(PDFDoc& doc, int index) const;
    // The new order (each page with its index in the file, -1 for one made for the tree) written
    // into the file's tree: pages that keep their order stay in their nodes, the others join the
    // node of the page before them; only nodes whose kids or count change, and pages whose parent
    // changes, are written. False, with nothing changed, for a tree it does not take as it is.
    bool editTree(PDFDoc& doc, Ref rootRef, const std::vector<std::pair<Ref, int>>& entries,
                  std::map<Ref, Object>& made);
    // The new order as the root's kids; pages that were kids of the root already stay unwritten.
    void flattenTree(PDFDoc& doc, Ref rootRef, const std::vector<std::pair<Ref, int>>& entries,
                     std::map<Ref, Object>& made);
    // The object of the file's page at `index` (0-based): the catalog's, or, where an earlier
    // place shows the same object, a copy made for this place (its own /Annots array); nullopt
    // outside the file.
    std::optional<Ref> filePageRef(PDFDoc& doc, int index);
    // A link or outline destination naming a page outside the rewritten tree is dropped.
    void dropDestinationsOutsideTree(PDFDoc& doc);
    bool inNewTree(Ref page) const;
    // The items as new objects linked by /Next and /Prev under `parent`; their first and last.
    std::pair<Ref, Ref> addOutlineItems(PDFDoc& doc, const std::vector<std::shared_ptr<ZELOutlineItem>>& items,
                                        Ref parent, int depth);
    void addBackground(PDFDoc& doc, Object& page, graphics::Rect box, const std::string& path);
    // {Fm0: form} / {Im0: image}; none when the file gives nothing.
    Object XObjectFromPDFPath(PDFDoc& doc, const std::string& path);
    Object XObjectFromImagePath(PDFDoc& doc, const std::string& path);
    // A new stream of the dictionary (taken over) and bytes; in an encrypted file its filters are
    // decoded first, since poppler writes new streams there without /Filter.
    Ref addNewStream(PDFDoc& doc, Dict* dict, std::vector<unsigned char> bytes);
    // `change` edits the page's /Annots array (a new one when it has none) and answers whether it
    // changed it; an array another page of the file names too is copied into the page first.
    void changeAnnotsOf(PDFDoc& doc, Ref page, const std::function<bool(Object&)>& change);
    void addAnnotToPageObject(PDFDoc& doc, Ref page, Ref annot);
    void removeAnnotFromPageObject(PDFDoc& doc, Ref page, Ref annot);
    // The changed annotation as a new object listed by the page in its place; the file's object
    // stays for the other pages that list it.
    void changeCopyOfAnnot(PDFDoc& doc, Ref page, const std::shared_ptr<ZELIndirectObject>& annot, bool dropAppearance);
    // The file's object of the annotation (a deep copy with `copy`) with its changed entries;
    // empty when it has none.
    std::optional<Object> mergedAnnot(PDFDoc& doc, const ZELIndirectObject& annot, bool dropAppearance, bool copy);
    // Read once from the file's page objects before any list changes.
    void readAnnotsUse(PDFDoc& doc);
    bool sharedAnnotsArray(PDFDoc& doc, Ref array);
    // Whether a page object other than `page` lists the annotation.
    bool listedElsewhere(PDFDoc& doc, Ref annot, Ref page);
    // A new annotation object (/Type /Annot, an empty /Rect), its number recorded under the id.
    Ref newAnnotObject(XRef& xref, const ZELIndirectObject& annot);
    // The object reserveAnnot made for the annotation's id, if it is still waiting for it.
    std::optional<Ref> reservedRef(XRef& xref, const ZELIndirectObject& annot);
    // The file page (0-based) whose /Annots holds the widget, its /P page first; -1 for none.
    int pageForWidget(PDFDoc& doc, Ref widget, const Object& claimed);
    void applyDirectAnnotEdits(PDFDoc& doc);

    ZELPDFEngine& engine_;
    const Options options_;
    bool failed_ = false;
    std::string failure_;
    const PDFDoc* prepared_ = nullptr;
    std::vector<std::pair<int, int>> newTree_;  // the page tree by position once rewritten
    bool treeRewritten_ = false;  // updatePages ran
    bool treeWritten_ = false;    // and changed the tree
    std::vector<DirectAnnotEdit> directEdits_;
    std::optional<std::map<std::pair<int, int>, int>> widgetPages_;  // annotation ref -> file page
    std::vector<std::shared_ptr<std::vector<char>>> heldBytes_;       // bytes memory streams read
    std::set<std::string> reserved_;  // ids of reserved annotation objects not yet filled
    // References as (number, generation).
    std::optional<std::vector<std::pair<int, int>>> filePages_;  // the catalog's page objects by place
    std::map<int, std::pair<int, int>> pageCopies_;              // file place -> its copy
    std::map<std::string, std::pair<int, int>> reservedPages_;   // descriptor id -> inserted page object
    std::set<std::pair<int, int>> writtenAnnots_;                // annotations added or changed
    bool annotsUseRead_ = false;
    std::set<std::pair<int, int>> sharedAnnotsArrays_;  // /Annots arrays several page objects name
    std::map<std::pair<int, int>, std::set<std::pair<int, int>>> annotPages_;  // annotation -> page objects listing it
};
