#include "PDFEngines/ZELPDFHybridEngine.h"

#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <Annot.h>
#include <Catalog.h>
#include <Gfx.h>
#include <GlobalParams.h>
#include <Link.h>
#include <Outline.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Sound.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/StampAnnotation.h"
#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Screen.h"
#include "viewer/outline/ZELOutline.h"

namespace {

void ignorePopplerError(ErrorCategory, Goffset, const char*) {}

std::string objectIDFor(int num) { return "OBJ-" + std::to_string(num); }

// The application's tmp folder, made private to the user; empty when it is not a folder we own.
std::string privateTemporaryDirectory() {
    const std::string folder = foundation::temporaryDirectory();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return {};
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

// The decoded bytes of a stream, read in 4096-byte chunks.
foundation::DataPtr readStream(Stream* stream) {
    auto data = foundation::Data::make();
    stream->reset();
    unsigned char chunk[4096];
    for (int n; (n = stream->doGetChars(sizeof chunk, chunk)) > 0;)
        data->mutableBytes().insert(data->mutableBytes().end(), chunk, chunk + n);
    stream->close();
    return data;
}

// The stamp drawn alone (page content left out) into an RGB bitmap at 144 dpi, sliced to
// `slice` in device pixels; `rotate` is added to the page's rotation.
graphics::ImagePtr drawStamp(PDFDoc* doc, Page* page, AnnotStamp* stamp, graphics::Rect slice, int rotate) {
    // The rectangle comes from the file: no bitmap for values that are not finite, wider or
    // higher than an image can be (cairo's limit), or above 64 megapixels.
    constexpr float kMaxSide = 32767;
    constexpr float kMaxPixels = 1 << 26;
    for (float v : {slice.minX(), slice.minY(), slice.maxX(), slice.maxY()})
        if (!std::isfinite(v) || std::fabs(v) > 1e7f) return nullptr;
    const float width = slice.width(), height = slice.height();
    if (!page || !(width >= 1 && height >= 1) || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return nullptr;
    SplashColor white = {0xFF, 0xFF, 0xFF, 0xFF};
    SplashOutputDev device(splashModeRGB8, 3, false, white, true);
    device.setFontAntialias(true);
    device.setVectorAntialias(true);
    device.startDoc(doc);
    std::unique_ptr<Gfx> gfx(page->createGfx(&device, 144, 144, rotate, false, true, int(slice.minX()),
                                             int(slice.minY()), int(slice.width()), int(slice.height()), false,
                                             nullptr, nullptr));
    if (!gfx) return nullptr;
    stamp->draw(gfx.get(), false);
    gfx.reset();
    return SplashBitmapToUIImage(device.getBitmap());
}

struct AnnotRelease {
    void operator()(Annot* annot) const { annot->decRefCnt(); }
};

}  // namespace

ZELPDFHybridEngine::ZELPDFHybridEngine(std::string path) : ZELPDFHybridEngine(std::move(path), nullptr) {}

ZELPDFHybridEngine::ZELPDFHybridEngine(std::string path, std::shared_ptr<const pdfrenderer::FileBytes> bytes)
    : ZELPDFEngine(path), displayEngine_(std::make_unique<ZELDisplayEngine>(path, std::move(bytes))) {
    setupGlobalParams();
    tryToUnlockWithPassword("");
}

ZELPDFHybridEngine::~ZELPDFHybridEngine() {
    {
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
        static GlobalParamsIniter initer(ignorePopplerError);
        globalParams->setTextEncoding("UTF-8");
        globalParams->setErrQuiet(true);
        return true;
    }();
    (void)ready;
}

std::unique_ptr<PDFDoc> ZELPDFHybridEngine::openDocument() {
    // The renderer read the file once; this document parses the same bytes.
    if (!fileBytes_) fileBytes_ = displayEngine_->viewerDocument().fileBytes();
    if (!fileBytes_) fileBytes_ = pdfrenderer::FileBytes::read(filePath());
    if (!fileBytes_) return std::make_unique<PDFDoc>(std::make_unique<GooString>(filePath()), GooString(password_),
                                                     GooString(password_));
    return pdfrenderer::openCoreDocument(*fileBytes_, password_);
}

PDFDoc* ZELPDFHybridEngine::document() {
    if (!popplerDocument_) popplerDocument_ = openDocument();
    return popplerDocument_->isOk() ? popplerDocument_.get() : nullptr;
}

// The renderer's document, over the same bytes, answers for the file; the object library's own
// document is parsed only when an object is first asked for.
bool ZELPDFHybridEngine::tryToUnlockWithPassword(const std::string& password) {
    {
        std::lock_guard lock(locker());
        popplerDocument_.reset();
        password_ = password;
    }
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
int ZELPDFHybridEngine::pageCount() { return displayEngine_->pageCount(); }
graphics::Rect ZELPDFHybridEngine::pageMediaBox(int page) { return displayEngine_->pageMediaBox(page); }
int ZELPDFHybridEngine::pageRotate(int page) { return displayEngine_->pageRotate(page); }

std::shared_ptr<graphics::Image> ZELPDFHybridEngine::newTileImageWithPageNo(int page, graphics::Rect tileRect,
                                                                            float zoom, int rotate) {
    return displayEngine_->newTileImageWithPageNo(page, tileRect, zoom, rotate);
}

std::string ZELPDFHybridEngine::extractTextFromPage(int page, const std::string& lineSeparator,
                                                    std::vector<graphics::Rect>* coorOut) {
    return displayEngine_->extractTextFromPage(page, lineSeparator, coorOut);
}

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
    std::vector<Entry> entries;
    entries.reserve(std::size_t(std::max(0, pageCount())));
    displayEngine_->viewerDocument().walkPages([&](int, const std::optional<pdfrenderer::Document::PageEntry>& page) {
        if (page) {
            graphics::Rect box = page->mediaBox;
            if (!page->cropBox.isEmpty()) box = box.intersection(page->cropBox);
            auto object = ZELIndirectObject::make(page->num, page->gen, nullptr);
            object->setObjectID(objectIDFor(page->num));
            entries.push_back({std::move(object), box, float(page->rotation)});
        } else {
            auto object = ZELIndirectObject::make(0, 0, nullptr);
            object->setObjectID(foundation::newUUIDString());
            entries.push_back({std::move(object), graphics::Rect(0, 0, 612, 792), 0});
        }
    });
    for (int i = 0; i < int(entries.size()); ++i) block(i, entries[i].ref, entries[i].box, entries[i].rotation);
}

// The annotations poppler accepts from the page's /Annots, in order. One written directly in
// /Annots has no reference: it is numbered by its place among those of the page.
std::vector<std::shared_ptr<ZELIndirectObject>> ZELPDFHybridEngine::annotationsFromPage(int page) {
    std::vector<std::shared_ptr<ZELIndirectObject>> result;
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    if (!doc || page < 0 || page >= doc->getNumPages()) return result;
    Page* libraryPage = doc->getPage(page + 1);
    Annots* annots = libraryPage ? libraryPage->getAnnots() : nullptr;
    if (!annots) return result;
    int direct = 0;
    for (Annot* annot : annots->getAnnots()) {
        const Object& dict = annot->getAnnotObj();
        if (!dict.isDict()) continue;
        std::shared_ptr<ZELIndirectObject> object;
        if (annot->getHasRef()) {
            const Ref ref = annot->getRef();
            object = ZELIndirectObject::make(ref.num, ref.gen, ObjectToNSObject(dict, true, ref.num, ref.gen));
            object->setObjectID(objectIDFor(ref.num));
        } else {
            object = ZELIndirectObject::make(-1, -1, ObjectToNSObject(dict, true));
            object->setObjectID("ANNOT-" + std::to_string(libraryPage->getRef().num) + "-" + std::to_string(direct++));
        }
        result.push_back(object);
    }
    return result;
}

std::shared_ptr<foundation::Dictionary> ZELPDFHybridEngine::getCatalog() {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    if (!doc) return nullptr;
    XRef* xref = doc->getXRef();
    Object root = xref->fetch(xref->getRootNum(), xref->getRootGen());
    return std::dynamic_pointer_cast<foundation::Dictionary>(
        ObjectToNSObject(root, false, xref->getRootNum(), xref->getRootGen()));
}

foundation::ObjectPtr ZELPDFHybridEngine::fetchObjectWithNum(int num, int gen, bool recursion) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    if (!doc) return nullptr;
    Object object = doc->getXRef()->fetch(num, gen);
    // An object freed by the newest update reads as none (StructureGuard.h).
    if (object.isNone()) return foundation::Null::null();
    return ObjectToNSObject(object, recursion, num, gen);
}

std::shared_ptr<ZELIndirectObject> ZELPDFHybridEngine::lookupPageRef(int page) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    if (!doc || page < 0 || page >= doc->getNumPages()) return nullptr;
    Ref* ref = doc->getCatalog()->getPageRef(page + 1);
    if (!ref) return nullptr;
    return std::dynamic_pointer_cast<ZELIndirectObject>(ObjectToNSObject(Object(*ref), false));
}

std::shared_ptr<ZELLinkDest> ZELPDFHybridEngine::lookupDestName(const std::string& name) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    if (!doc) return nullptr;
    auto libraryName = NSStringToGooString(name);
    std::unique_ptr<LinkDest> dest = doc->findDest(libraryName.get());
    return dest && dest->isOk() ? LinkDestToZELLinkAction(dest.get()) : nullptr;
}

std::shared_ptr<foundation::Dictionary> ZELPDFHybridEngine::getAcroFormDict() {
    auto catalog = getCatalog();
    foundation::ObjectPtr form = catalog ? catalog->objectForKey("AcroForm") : nullptr;
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(form)) form = fetchObjectWithNum(ref->num(), ref->gen(), false);
    auto acroForm = std::dynamic_pointer_cast<foundation::Dictionary>(form);
    if (!acroForm) return nullptr;

    auto readIn = [this](const std::shared_ptr<ZELIndirectObject>& ref) {
        ref->setObjectData(fetchObjectWithNum(ref->num(), ref->gen(), true));
    };
    const foundation::ObjectPtr fields = acroForm->objectForKey("Fields");
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(fields)) {
        readIn(ref);
    } else if (auto array = std::dynamic_pointer_cast<foundation::Array>(fields)) {
        for (const auto& element : *array)
            if (auto field = std::dynamic_pointer_cast<ZELIndirectObject>(element)) readIn(field);
    }
    if (auto xfa = std::dynamic_pointer_cast<foundation::Array>(acroForm->objectForKey("XFA"))) {
        for (const auto& element : *xfa)
            if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(element)) readIn(ref);
    }
    return acroForm;
}

std::shared_ptr<ZELOutline> ZELPDFHybridEngine::loadOutline() {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    Outline* outline = doc ? doc->getOutline() : nullptr;
    if (!outline || !outline->getItems()) return nullptr;
    return OutlineToZELOutline(outline);
}

std::shared_ptr<ZELStreamObject> ZELPDFHybridEngine::streamWithNum(int num, int gen, Object& object) {
    PDFDoc* doc = document();
    if (!doc) return nullptr;
    object = doc->getXRef()->fetch(num, gen);
    auto stream = std::dynamic_pointer_cast<ZELStreamObject>(ObjectToNSObject(object, true, num, gen));
    return stream && object.isStream() ? stream : nullptr;
}

std::shared_ptr<ZELStreamObject> ZELPDFHybridEngine::loadStreamDataWithNum(int num, int gen) {
    std::lock_guard lock(locker());
    Object object;
    auto stream = streamWithNum(num, gen, object);
    if (stream) stream->setStreamData(readStream(object.getStream()));
    return stream;
}

std::shared_ptr<ZELStreamObject> ZELPDFHybridEngine::extractStreamDataWithNum(int num, int gen) {
    std::lock_guard lock(locker());
    Object object;
    auto stream = streamWithNum(num, gen, object);
    if (!stream) return nullptr;

    // Each file is written once per engine; a failed write leaves no path.
    const auto writeOnce = [&](const char* suffix, const std::function<bool(const char*)>& write) {
        std::string path = temporaryPath(num, suffix);
        if (path.empty() || foundation::fileExistsAtPath(path)) return path;
        if (!write(path.c_str())) return std::string();
        madeFiles_.push_back(path);
        return path;
    };
    std::string path;
    if (auto sound = Sound::parseSound(&object))
        path = writeOnce(".au", [&](const char* p) { return SoundStreamToAUFile(sound.get(), p) != 0; });
    else
        path = writeOnce(".stream", [&](const char* p) { return DumpStreamToFile(object.getStream(), p) != 0; });
    if (!path.empty()) {
        const auto slash = path.rfind('/');
        stream->setStreamFileName(path.substr(slash + 1));
        stream->setStreamRelativePath(path.substr(0, slash));
    }
    return stream;
}

std::string ZELPDFHybridEngine::temporaryPath(int num, const char* suffix) const {
    const std::string folder = privateTemporaryDirectory();
    if (folder.empty()) return {};
    return folder + "/" + engineID() + "_" + std::to_string(num) + suffix;
}

std::shared_ptr<graphics::Image> ZELPDFHybridEngine::extractImageDataFromAppearanceStream(
    const std::shared_ptr<ZELIndirectObject>& annot, int page, float) {
    if (!annot || annot->num() < 0) return nullptr;
    // Page boxes come from the display engine, which has a lock of its own.
    const graphics::Rect pageRect = [&] {
        std::lock_guard lock(locker());
        if (!document() || annot->num() >= xrefLength_) return graphics::Rect::null();
        Object object = popplerDocument_->getXRef()->fetch(annot->num(), annot->gen());
        if (!object.isDict() || !object.dictLookup("Subtype").isName("Stamp")) return graphics::Rect::null();
        const Object ref(Ref{annot->num(), annot->gen()});
        std::unique_ptr<AnnotStamp, AnnotRelease> stamp(new AnnotStamp(popplerDocument_.get(), object.copy(), &ref));
        return PDFRectangleToCGRect(&stamp->getRect());
    }();
    if (pageRect.isNull()) return nullptr;

    const std::string path = temporaryPath(annot->num(), ".png");
    if (!path.empty() && foundation::fileExistsAtPath(path)) return graphics::Image::fromFile(path, graphics::Screen::scale());

    graphics::Rect view = transfromRect(pageRect, page, 1, 0);
    view = graphics::Rect(view.minX() * 2, view.minY() * 2, view.width() * 2, view.height() * 2);
    auto image = renderStampImage(annot->num(), annot->gen(), page, view, 0);
    if (!image) return nullptr;
    const auto png = image->pngData();
    if (!path.empty() && !png.empty() && foundation::writeFileAtomically(path, png)) {
        std::lock_guard lock(locker());
        madeFiles_.push_back(path);
    }
    return image;
}

std::shared_ptr<graphics::Image> ZELPDFHybridEngine::renderStampImage(int num, int gen, int page,
                                                                      graphics::Rect deviceSlice, int rotate) {
    std::lock_guard lock(locker());
    PDFDoc* doc = document();
    if (!doc || page < 0 || page >= doc->getNumPages()) return nullptr;
    Object object = doc->getXRef()->fetch(num, gen);
    if (!object.isDict()) return nullptr;
    const Object ref(Ref{num, gen});
    std::unique_ptr<AnnotStamp, AnnotRelease> stamp(new AnnotStamp(doc, object.copy(), &ref));
    return drawStamp(doc, doc->getPage(page + 1), stamp.get(), deviceSlice, rotate);
}

bool ZELPDFHybridEngine::renderStamp(const std::shared_ptr<ZELIndirectObject>& stamp, int page,
                                     graphics::Context& context) {
    if (!stamp || stamp->num() < 0) return false;
    int index = -1;
    {
        std::lock_guard lock(locker());
        PDFDoc* doc = document();
        if (!doc || stamp->num() >= xrefLength_ || page < 0 || page >= doc->getNumPages()) return false;
        Object annots = doc->getPage(page + 1)->getAnnotsObject();
        if (!annots.isArray()) return false;
        // Matched by number alone.
        for (int i = 0; i < annots.arrayGetLength() && index < 0; ++i) {
            const Object& element = annots.arrayGetNF(i);
            if (element.isRef() && element.getRef().num == stamp->num()) index = i;
        }
    }
    if (index < 0) return false;
    // The page renderer draws the file's stamp; the last one at that position is chosen.
    std::optional<pdfrenderer::StampAnnotation> chosen;
    for (auto& candidate : displayEngine().viewerDocument().stampAnnotations(page))
        if (candidate.index() == index) chosen = std::move(candidate);
    if (!chosen) return false;
    auto data = foundation::cast<foundation::Dictionary>(stamp->objectData());
    chosen->setBoundingBox(ZELRectFromPDFArray(data ? data->objectForKeyAs<foundation::Array>("Rect") : nullptr));
    return chosen->draw(context);
}

void ZELPDFHybridEngine::fetchRecursionUntilFoundWidget(const foundation::ObjectPtr& value) {
    std::set<std::pair<int, int>> visited;
    fetchUntilWidget(value, visited, 0);
}

// Each object is read once, so a cycle of references ends; a chain ends at a depth no real
// form reaches, before it could exhaust the stack.
void ZELPDFHybridEngine::fetchUntilWidget(const foundation::ObjectPtr& value, std::set<std::pair<int, int>>& visited,
                                          int depth) {
    constexpr int kMaxDepth = 256;
    if (depth > kMaxDepth) return;
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(value)) {
        if (!visited.insert({ref->num(), ref->gen()}).second) return;
        ref->setObjectData(fetchObjectWithNum(ref->num(), ref->gen(), false));
        fetchUntilWidget(ref->objectData(), visited, depth + 1);
    } else if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        for (const auto& element : *array)
            if (std::dynamic_pointer_cast<ZELIndirectObject>(element)) fetchUntilWidget(element, visited, depth + 1);
    } else if (auto dict = std::dynamic_pointer_cast<foundation::Dictionary>(value)) {
        const std::string* subtype = dict->textForKey("Subtype");
        if (subtype && *subtype == "Widget") return;
        for (const auto& [key, item] : *dict)
            if (key != "Parent" && key != "P") fetchUntilWidget(item, visited, depth + 1);
    }
}

void ZELPDFHybridEngine::findImgObjectInAppearanceStream(const Object& object, Object* out) {
    if (!out || !object.isDict() || !object.dictLookup("Subtype").isName("Image")) return;
    PDFBridgeLog("", "Found image");
    *out = object.copy();
}
