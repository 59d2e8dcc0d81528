/*
 * Serves one PDF from two parsers over the same bytes: page questions go to the display engine,
 * object questions to a poppler document that document() opens at first need. An object call takes
 * locker(), gets the pointer from document() and hands it to a ZELPDFCoreObjects helper; a null
 * pointer becomes an empty result. tryToUnlockWithPassword serves both sides: it drops the poppler
 * document, stores the password for the next parse and takes the cross-reference count, which
 * later tells the file's own object numbers from others.
 */
#include "PDFEngines/ZELPDFHybridEngine.h"

#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <goo/GooString.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <tuple>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/FileAnnotation.h"
#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFCoreObjects.h"
#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/UUID.h"
#include "platform/graphics/Context.h"

ZELPDFHybridEngine::ZELPDFHybridEngine(std::string path) : ZELPDFHybridEngine(std::move(path), nullptr) {}

ZELPDFHybridEngine::ZELPDFHybridEngine(std::string path, std::shared_ptr<const pdfrenderer::FileBytes> bytes)
    : ZELPDFWritingEngine(path, {}), displayEngine_(std::make_unique<ZELDisplayEngine>(path, std::move(bytes))) {
    // poppler's globals must stand before a PDFDoc is made. The empty password then opens a file
    // that needs none and sets xrefLength_; with a protected file it stays 0 until a later unlock
    // succeeds.
    setupGlobalParams();
    tryToUnlockWithPassword("");
}

ZELPDFHybridEngine::~ZELPDFHybridEngine() {
    {
        // Destroying the document is a poppler call too, so it needs the lock. The block ends
        // before the files are unlinked.
        std::lock_guard lock(locker());
        popplerDocument_.reset();
    }
    for (const auto& file : madeFiles_) ::unlink(file.c_str());
}

std::shared_ptr<const pdfrenderer::FileBytes> ZELPDFHybridEngine::fileBytes() const {
    return displayEngine_->viewerDocument().fileBytes();
}

void ZELPDFHybridEngine::setupGlobalParams() {
    static const bool ready = [] {
        // Character maps and fonts come from poppler's own data folder (Debian's poppler-data, installed by scripts/setup).
        pdfrenderer::holdPopplerGlobals();
        globalParams->setTextEncoding("UTF-8");
        globalParams->setErrQuiet(true);
        return true;
    }();
    (void)ready;
}

std::unique_ptr<PDFDoc> ZELPDFHybridEngine::openDocument() {
    // The renderer read the file once; this document parses the same bytes.
    if (!fileBytes_) fileBytes_ = displayEngine_->viewerDocument().fileBytes();
    // When the renderer has no bytes the file is read here, and when that fails too poppler gets
    // the path, so document() has a PDFDoc to ask for isOk in each case. The password is tried as
    // both owner and user password.
    if (!fileBytes_) fileBytes_ = pdfrenderer::FileBytes::read(filePath());
    if (!fileBytes_) return std::make_unique<PDFDoc>(std::make_unique<GooString>(filePath()), GooString(password_),
                                                     GooString(password_));
    return pdfrenderer::openCoreDocument(*fileBytes_, password_);
}

PDFDoc* ZELPDFHybridEngine::document() {
    // The test is for a held document, not a good one: after a failed parse later calls return
    // null without parsing again, until popplerDocument_ is reset.
    if (!popplerDocument_) popplerDocument_ = openDocument();
    return popplerDocument_->isOk() ? popplerDocument_.get() : nullptr;
}

// The renderer's document, over the same bytes, answers for the file; the object library's own
// document is parsed only when an object is first asked for.
bool ZELPDFHybridEngine::tryToUnlockWithPassword(const std::string& password) {
    {
        // The old document was parsed with the old password, so both are replaced together. The
        // lock is released before the display engine is asked and taken again just to store the
        // count.
        std::lock_guard lock(locker());
        popplerDocument_.reset();
        password_ = password;
    }
    // A refused password leaves xrefLength_ at its former value, though password_ already holds
    // the new one.
    if (!displayEngine_->tryToUnlockWithPassword(password)) return false;
    const int length = displayEngine_->viewerDocument().xrefEntryCount();
    std::lock_guard lock(locker());
    xrefLength_ = length;
    return true;
}

void ZELPDFHybridEngine::beginAccessPopplerDocument() {
    std::lock_guard lock(locker());
    document();
}

void ZELPDFHybridEngine::endAccessPopplerDocument() {
    std::lock_guard lock(locker());
    popplerDocument_.reset();
}

int ZELPDFHybridEngine::documentXRefEntryLength() {
    std::lock_guard lock(locker());
    return xrefLength_;
}

bool ZELPDFHybridEngine::isValidPDFFile() { return displayEngine_->isValidPDFFile(); }
bool ZELPDFHybridEngine::isLocked() { return displayEngine_->isLocked(); }
void ZELPDFHybridEngine::reloadDocument() { displayEngine_->reloadDocument(); }
void ZELPDFHybridEngine::setDisplayName(const std::string& name) { displayEngine_->setDisplayName(name); }
int ZELPDFHybridEngine::pageCount() { return displayEngine_->pageCount(); }
graphics::Rect ZELPDFHybridEngine::pageMediaBox(int page) { return displayEngine_->pageMediaBox(page); }
int ZELPDFHybridEngine::pageRotate(int page) { return displayEngine_->pageRotate(page); }

std::shared_ptr<graphics::Image> ZELPDFHybridEngine::newTileImageWithPageNo(int page, graphics::Rect tileRect,
                                                                            float zoom, int rotate) {
    return displayEngine_->newTileImageWithPageNo(page, tileRect, zoom, rotate);
}

std::shared_ptr<graphics::Image> ZELPDFHybridEngine::newTileImageOnCanvas(int page, graphics::Rect tileRect, float zoom,
                                                                          int rotate, int canvasWidth,
                                                                          int canvasHeight) {
    return displayEngine_->newTileImageOnCanvas(page, tileRect, zoom, rotate, canvasWidth, canvasHeight);
}

std::string ZELPDFHybridEngine::extractTextFromPage(int page, const std::string& lineSeparator,
                                                    std::vector<graphics::Rect>* coorOut, bool* cutShort) {
    return displayEngine_->extractTextFromPage(page, lineSeparator, coorOut, cutShort);
}

void ZELPDFHybridEngine::releaseSpareTextReaders() { displayEngine_->releaseSpareTextReaders(); }

graphics::Rect ZELPDFHybridEngine::textBlockAtPoint(graphics::Point point, int page) {
    return displayEngine_->textBlockAtPoint(point, page);
}

// The renderer's document, already open on the same bytes, walks the page tree.
void ZELPDFHybridEngine::iterateAllPageWithBlock(const PageBlock& block) {
    if (!block) return;
    struct Entry {
        std::shared_ptr<ZELIndirectObject> ref;
        graphics::Rect box;
        float rotation = 0;
    };
    // Pages are gathered first and handed out after the walk, so the block runs outside walkPages.
    std::vector<Entry> entries;
    // A negative count cast to size_t would ask for a huge reserve, hence the floor at 0.
    entries.reserve(std::size_t(std::max(0, pageCount())));
    displayEngine_->viewerDocument().walkPages([&](int, const std::optional<pdfrenderer::Document::PageEntry>& page) {
        if (page) {
            // The box is the crop box cut to the media box: a media box from (0, 0) to (600, 800)
            // and a crop box from (50, 50) to (700, 700) give (50, 50) to (600, 700). An empty
            // crop box leaves the media box whole.
            graphics::Rect box = page->mediaBox;
            if (!page->cropBox.isEmpty()) box = box.intersection(page->cropBox);
            auto object = ZELIndirectObject::make(page->num, page->gen, nullptr);
            object->setObjectID(ZELPDFCoreObjects::objectIDFor(page->num));
            entries.push_back({std::move(object), box, float(page->rotation)});
        } else {
            auto object = ZELIndirectObject::make(0, 0, nullptr);
            // Pages that cannot be found share the number 0, so an id made from it would be the
            // same for several of them; a fresh UUID keeps them apart.
            object->setObjectID(foundation::newUUIDString());
            entries.push_back({std::move(object), graphics::Rect(0, 0, 612, 792), 0});
        }
    });
    for (int i = 0; i < int(entries.size()); ++i) block(i, entries[i].ref, entries[i].box, entries[i].rotation);
}

std::vector<std::shared_ptr<ZELIndirectObject>> ZELPDFHybridEngine::annotationsFromPage(int page) {
    std::lock_guard lock(locker());
    // Until the object library's document is parsed nothing has changed it, and the renderer's
    // document over the same bytes tells a page without annotations: a preview or a first
    // listing of such a page does not parse the file a second time.
    if (!popplerDocument_ && !displayEngine_->viewerDocument().mayHaveAnnotations(page)) return {};
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::annotationsFromPage(*doc, page) : std::vector<std::shared_ptr<ZELIndirectObject>>{};
}

std::shared_ptr<foundation::Dictionary> ZELPDFHybridEngine::getCatalog() {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::catalog(*doc) : nullptr;
}

foundation::ObjectPtr ZELPDFHybridEngine::fetchObjectWithNum(int num, int gen, bool recursion) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::fetchObject(*doc, num, gen, recursion) : nullptr;
}

std::shared_ptr<ZELIndirectObject> ZELPDFHybridEngine::lookupPageRef(int page) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::pageRef(*doc, page) : nullptr;
}

std::shared_ptr<ZELLinkDest> ZELPDFHybridEngine::lookupDestName(const std::string& name) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::destNamed(*doc, name) : nullptr;
}

std::shared_ptr<foundation::Dictionary> ZELPDFHybridEngine::getAcroFormDict() {
    // The helper gets the engine, not a PDFDoc, so no lock is taken here; the engine's fetching
    // methods take it themselves.
    return ZELPDFCoreObjects::acroForm(*this, true);
}

std::shared_ptr<ZELOutline> ZELPDFHybridEngine::loadOutline() {
    // A file without an outline does not need the object library's own document.
    if (!displayEngine_->viewerDocument().mayHaveOutline()) return nullptr;
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::outline(*doc) : nullptr;
}

std::shared_ptr<ZELStreamObject> ZELPDFHybridEngine::loadStreamDataWithNum(int num, int gen) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::loadStream(*doc, num, gen) : nullptr;
}

std::shared_ptr<ZELStreamObject> ZELPDFHybridEngine::extractStreamDataWithNum(int num, int gen) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::extractStream(*doc, num, gen, engineID(), madeFiles_) : nullptr;
}

std::shared_ptr<graphics::Image> ZELPDFHybridEngine::extractImageDataFromAppearanceStream(
    const std::shared_ptr<ZELIndirectObject>& annot, int page, float) {
    // The helper gets this function instead of a PDFDoc, so the lock is held for one body at a
    // time. A body is passed null when the document failed to open.
    const auto access = [this](const std::function<void(PDFDoc*)>& body) {
        std::lock_guard lock(locker());
        body(document());
    };
    // The local keeps the bytes alive while the helper uses the raw pointer taken from them.
    const auto bytes = fileBytes();
    return ZELPDFCoreObjects::stampPicture(*this, access, documentXRefEntryLength(), annot, page, madeFiles_,
                                            bytes ? bytes->appearances().get() : nullptr);
}

std::optional<std::pair<int, int>> ZELPDFHybridEngine::appearanceOwner(int num) {
    // With a count of 100, the numbers 1 to 99 go on; others cannot be objects of the file.
    if (num < 1 || num >= xrefLength_) return std::nullopt;
    // One pass over the pages fills the map, and later calls are a lookup. The map is made after
    // the document has opened, so a failed open leaves no empty map to answer once the file is
    // unlocked.
    if (!appearanceOwners_) {
        PDFDoc* doc = document();
        if (!doc) return std::nullopt;
        appearanceOwners_.emplace();
        XRef* xref = doc->getXRef();
        for (int page = 0; page < doc->getNumPages(); ++page) {
            // poppler counts pages from 1, the stored page from 0.
            Page* libraryPage = doc->getPage(page + 1);
            if (!libraryPage) continue;
            Object annots = libraryPage->getAnnotsObject();
            for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i) {
                Object annot = annots.arrayGet(i);
                if (!annot.isDict()) continue;
                Object appearances = annot.dictLookup("AP");
                if (!appearances.isDict()) continue;
                // The lookup without fetching keeps the reference, whose number is the key. The
                // fetch below then rules out an N that is a dictionary of states, as a check box
                // can have.
                const Object& normal = appearances.dictLookupNF("N");
                if (normal.isRef() && xref->fetch(normal.getRef()).isStream())
                    appearanceOwners_->emplace(normal.getRef().num, std::pair(page, i));
            }
        }
    }
    const auto found = appearanceOwners_->find(num);
    if (found == appearanceOwners_->end()) return std::nullopt;
    return found->second;
}

bool ZELPDFHybridEngine::isAnnotationAppearance(int num) {
    std::lock_guard lock(locker());
    return appearanceOwner(num).has_value();
}

// Finds the annotation's place in a page's /Annots under the lock, then draws the renderer's
// annotation of that place after releasing it. When no place is found it returns false with the
// context untouched.
bool ZELPDFHybridEngine::renderFileAppearance(const std::shared_ptr<ZELIndirectObject>& annotation, int page,
                                              graphics::Context& context) {
    if (!annotation) return false;
    int index = -1;
    {
        std::lock_guard lock(locker());
        PDFDoc* doc = document();
        if (!doc) return false;
        if (annotation->num() >= 0 && annotation->num() < xrefLength_ && page >= 0 && page < doc->getNumPages()) {
            Object annots = doc->getPage(page + 1)->getAnnotsObject();
            // Matched by number alone.
            for (int i = 0; annots.isArray() && i < annots.arrayGetLength() && index < 0; ++i) {
                // arrayGet would resolve the element and lose its number, so the raw entry is
                // read. An annotation written directly in the array has no number to match and is
                // passed over.
                const Object& element = annots.arrayGetNF(i);
                if (element.isRef() && element.getRef().num == annotation->num()) index = i;
            }
        }
        // Not the file's own: drawn as the annotation of the file whose appearance it holds.
        if (index < 0 && (annotation->num() < 1 || annotation->num() >= xrefLength_)) {
            // Reached just for a number outside the file, such as a new annotation that names a
            // stream of the file as its appearance. A number of the file that is missing from this
            // page is not looked up this way and ends in false.
            const auto named = ZELPDFAnnotation(annotation).namedAppearanceStream();
            const auto owner = named ? appearanceOwner(*named) : std::nullopt;
            // The owner may lie on another page, so page is replaced along with index.
            if (owner) std::tie(page, index) = *owner;
        }
    }
    if (index < 0) return false;
    // The page renderer draws the file's annotation at that position.
    std::optional<pdfrenderer::FileAnnotation> chosen = displayEngine().viewerDocument().fileAnnotation(page, index);
    if (!chosen) return false;
    auto data = foundation::cast<foundation::Dictionary>(annotation->objectData());
    // The Rect comes from the annotation passed in, not from the file, so one that was moved is
    // drawn at its present place.
    chosen->setBoundingBox(ZELRectFromPDFArray(data ? data->objectForKeyAs<foundation::Array>("Rect") : nullptr));
    return chosen->draw(context);
}

std::optional<ZELFileBoxStyle> ZELPDFHybridEngine::fileBoxStyle(const std::shared_ptr<ZELIndirectObject>& annotation) {
    // Numbers outside the file's table are turned away first, so a new annotation does not cause
    // the poppler document to be opened.
    if (!annotation || annotation->num() < 1 || annotation->num() >= xrefLength_) return std::nullopt;
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc ? ZELPDFCoreObjects::fileBoxStyle(*doc, annotation->num(), annotation->gen()) : std::nullopt;
}

bool ZELPDFHybridEngine::fileAppearanceBlends(const std::shared_ptr<ZELIndirectObject>& annotation) {
    // False also covers a new annotation and a document that failed to open, so it does not prove
    // that an appearance has no blending.
    if (!annotation || annotation->num() < 1 || annotation->num() >= xrefLength_) return false;
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    return doc && ZELPDFCoreObjects::appearanceBlends(*doc, annotation->num(), annotation->gen());
}

void ZELPDFHybridEngine::fetchRecursionUntilFoundWidget(const foundation::ObjectPtr& value) {
    ZELPDFCoreObjects::fetchUntilWidget(*this, value);
}

void ZELPDFHybridEngine::findImgObjectInAppearanceStream(const Object& object, Object* out) {
    // Without a match out keeps what it held, so a caller has to start it with a value it can
    // test. The copy below is explicit because poppler's Object cannot be copied by plain
    // assignment.
    if (!out || !object.isDict() || !object.dictLookup("Subtype").isName("Image")) return;
    *out = object.copy();
}
