/*
 * Opens one PDF under two readers: a PDFDoc for text, objects and the open or locked state, and a
 * pdfrenderer document for page count, boxes and tile drawing. open replaces both together and
 * expects its caller to hold the lock. The other methods take the lock for as long as they touch
 * shared state, and call methods that lock for themselves before taking it. Object reads are
 * handed to ZELPDFCoreObjects and give an empty result while the PDFDoc is not open.
 */
#include "PDFEngines/ZELXPDFEngine.h"

#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFCoreObjects.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/FileBytes.h"
#include "platform/foundation/UTF8.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"

namespace {

// A TextPage is reference counted, so the unique_ptr gives back its reference instead of deleting
// the page.
struct TextPageRelease {
    void operator()(TextPage* page) const { page->decRefCnt(); }
};

}  // namespace

ZELXPDFEngine::ZELXPDFEngine(std::string path)
    : ZELPDFWritingEngine(std::move(path), {.fitDestinations = false,
                                            .widgetsAsAnnotations = false,
                                            .numberNewStreams = false}) {
    setupGlobalParams();
    fileBytes_ = pdfrenderer::FileBytes::read(filePath());
    std::lock_guard lock(locker());
    // The empty password comes first. A file that needs another one stays locked until
    // tryToUnlockWithPassword opens it again.
    open("");
}

ZELXPDFEngine::~ZELXPDFEngine() {
    {
        std::lock_guard lock(locker());
        document_.reset();
    }
    // The object reads below add paths to madeFiles_, and those files last only as long as the
    // engine.
    for (const auto& file : madeFiles_) ::unlink(file.c_str());
}

void ZELXPDFEngine::setupGlobalParams() { ZELPDFHybridEngine::setupGlobalParams(); }

void ZELXPDFEngine::open(const std::string& password) {
    document_.reset();
    documentRef_.reset();
    resetWriter();
    password_ = password;
    // The other methods call document_->isOk() without a null check, so an unreadable file also
    // has to leave a PDFDoc here.
    if (fileBytes_)
        document_ = pdfrenderer::openCoreDocument(*fileBytes_, password);
    else  // unreadable: a document that reports why
        document_ = std::make_unique<PDFDoc>(std::make_unique<GooString>(filePath()), GooString(password),
                                             GooString(password));
    // documentRef_ stays null for a document that did not open, which makes pageCount 0, page
    // boxes zero and tiles null.
    if (!document_->isOk()) return;
    documentRef_ = OpenCGPDFDocumentWithPassword(filePath(), password);
    // The caches are made at the first successful opening and kept through reloads, and with them
    // the cross-reference count. pageMediaBox therefore checks a page against both the cache size
    // and the current document.
    if (cachesMade_) return;
    const int count = documentRef_ ? documentRef_->pageCount() : 0;
    mediaBoxs_.assign(std::size_t(count), graphics::Rect::zero());
    rotates_.assign(std::size_t(count), 0);
    xrefLength_ = document_->getXRef()->getNumObjects();
    cachesMade_ = true;
}

bool ZELXPDFEngine::isValidPDFFile() {
    std::lock_guard lock(locker());
    // An encrypted file counts as valid before its password is known; isLocked tells whether it is
    // open.
    return document_->isOk() || document_->getErrorCode() == errEncrypted;
}

bool ZELXPDFEngine::isLocked() {
    std::lock_guard lock(locker());
    return !document_->isOk();
}

bool ZELXPDFEngine::tryToUnlockWithPassword(const std::string& password) {
    std::lock_guard lock(locker());
    open(password);
    return document_->isOk();
}

void ZELXPDFEngine::reloadDocument() {
    std::lock_guard lock(locker());
    // open assigns to password_ while it still uses its parameter, so it gets a copy instead of a
    // reference to the member.
    open(std::string(password_));
}

int ZELXPDFEngine::documentXRefEntryLength() {
    std::lock_guard lock(locker());
    return xrefLength_;
}

int ZELXPDFEngine::pageCount() {
    std::lock_guard lock(locker());
    return documentRef_ ? documentRef_->pageCount() : 0;
}

graphics::Rect ZELXPDFEngine::pageMediaBox(int page) {
    std::lock_guard lock(locker());
    if (page < 0 || page >= int(mediaBoxs_.size()) || !documentRef_ || page >= documentRef_->pageCount())
        return graphics::Rect::zero();
    // An empty box means not looked up yet. A page without info stays empty and is asked for again
    // at the next call.
    if (mediaBoxs_[page].isEmpty()) {
        // The renderer's page box is the crop box within the media box, the media box when empty.
        if (const auto info = documentRef_->pageInfo(page)) {
            mediaBoxs_[page] = info->pageRect;
            rotates_[page] = info->rotation;
        }
    }
    return mediaBoxs_[page];
}

int ZELXPDFEngine::pageRotate(int page) {
    // This call also fills rotates_, and a box that is not empty proves the page is within the
    // cache, so the index below needs no check. It takes the lock itself and so comes before the
    // guard.
    if (pageMediaBox(page).isEmpty()) return 0;
    std::lock_guard lock(locker());
    return rotates_[page];
}

std::shared_ptr<graphics::Image> ZELXPDFEngine::newTileImageWithPageNo(int page, graphics::Rect tileRect, float zoom,
                                                                       int rotate) {
    std::shared_ptr<pdfrenderer::Document> renderer;
    {
        std::lock_guard lock(locker());
        // The copied pointer keeps the document alive if open replaces documentRef_ meanwhile, and
        // the drawing runs without holding the lock.
        renderer = documentRef_;
    }
    const auto info = renderer ? renderer->pageInfo(page) : std::nullopt;
    // Written as a negated comparison so that a NaN zoom is refused along with zero and negative
    // ones.
    if (!info || !(zoom > 0)) return nullptr;
    // The tile's place on the displayed page at this zoom; the image covers it in whole points.
    const graphics::Rect view = transfromRect(tileRect, page, zoom, rotate);
    const graphics::Size size = correctSizeToAvoidOutSizeScreen(
        graphics::Rect(0, 0, view.width(), view.height()).integral().size);
    const graphics::Size pageSize = info->rotatedPageRect.size;
    const float scale = graphics::Screen::scale();
    auto surface = renderer->renderPage(page, {pageSize.width * zoom, pageSize.height * zoom},
                                        graphics::Rect(view.origin, size), scale);
    return surface ? graphics::Image::adoptOpaque(surface.release(), scale) : nullptr;
}

std::string ZELXPDFEngine::extractTextFromPage(int page, const std::string& lineSeparator,
                                               std::vector<graphics::Rect>* coorOut, bool* cutShort) {
    // Cleared before the early returns, so no old values are left with an empty text. From here
    // on, coorOut gets one rectangle for each UTF-16 unit added to the text;
    // ZELTextSelection::read drops a page where the two counts differ.
    if (coorOut) coorOut->clear();
    if (cutShort) *cutShort = false;
    // Device space at 72 dpi (the page's own rotation, y down) back to page space.
    const graphics::AffineTransform toPage = pageCTM(page, 1, 0).invert();
    std::unique_ptr<TextPage, TextPageRelease> text;
    {
        std::lock_guard lock(locker());
        if (!document_->isOk() || page < 0 || page >= document_->getNumPages()) return {};
        TextOutputDev device(nullptr, false, 0, false, false);
        if (!device.isOk()) return {};
        // A page whose text takes longer than that to read gives what was read by then.
        const pdfrenderer::DrawingBound bound(pdfrenderer::kDrawingBoundSeconds);
        // Pages count from 1 here and from 0 in this class. At 72 dpi one device unit is one
        // point, which matches the zoom of 1 in toPage. The bound must still be in scope during
        // this call.
        document_->displayPageSlice(&device, page + 1, 72, 72, 0, false, true, false, -1, -1, -1, -1, nullptr,
                                    nullptr, &SkipAnnotationsDisplayDecide, nullptr);
        if (cutShort) *cutShort = bound.timedOut();
        // The text page outlives the device, so the walk below needs neither the device nor the
        // lock.
        text.reset(device.takeText());
    }
    if (!text) return {};

    // Counted in UTF-16 units, as the rectangles are: "\n" needs one and "\r\n" two.
    const std::size_t separatorUnits = foundation::utf16FromUTF8(lineSeparator).size();
    std::string out;
    for (const TextFlow* flow = text->getFlows(); flow; flow = flow->getNext()) {
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext()) {
            for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
                for (const TextWord* word = line->getWords(); word; word = word->getNext()) {
                    graphics::Rect last = graphics::Rect::zero();
                    for (int i = 0; i < word->getLength(); ++i) {
                        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                        word->getCharBBox(i, &x1, &y1, &x2, &y2);
                        last = toPage.apply(graphics::Rect(float(x1), float(y1), float(x2 - x1), float(y2 - y1)));
                        const Unicode u = *word->getChar(i);
                        const std::size_t before = out.size();
                        // A character with no Unicode value still takes its place in the text:
                        // U+FFFD is three UTF-8 bytes and one unit, so one rectangle goes with it.
                        foundation::appendUTF8(out, u == 0 ? 0xFFFD : u);
                        // Four UTF-8 bytes are a code point outside the BMP: two UTF-16 units.
                        if (coorOut) coorOut->insert(coorOut->end(), out.size() - before == 4 ? 2 : 1, last);
                    }
                    if (word->getSpaceAfter()) {
                        // The space gets a rectangle of no size at the right edge of the last
                        // character. With that edge at x 80 it is not the zero rectangle
                        // ZELTextSelection takes for a gap, so the words stay on one line; the
                        // zero rectangles of the separator end it.
                        out += ' ';
                        if (coorOut) coorOut->push_back(graphics::Rect(last.maxX(), last.minY(), 0, 0));
                    }
                }
                out += lineSeparator;
                if (coorOut) coorOut->insert(coorOut->end(), separatorUnits, graphics::Rect::zero());
            }
        }
    }
    return out;
}

// --- objects: the hybrid engine's reads over this engine's document ---

std::vector<std::shared_ptr<ZELIndirectObject>> ZELXPDFEngine::annotationsFromPage(int page) {
    std::lock_guard lock(locker());
    if (!document_->isOk()) return {};
    return ZELPDFCoreObjects::annotationsFromPage(*document_, page);
}

std::shared_ptr<foundation::Dictionary> ZELXPDFEngine::getCatalog() {
    std::lock_guard lock(locker());
    return document_->isOk() ? ZELPDFCoreObjects::catalog(*document_) : nullptr;
}

foundation::ObjectPtr ZELXPDFEngine::fetchObjectWithNum(int num, int gen, bool recursion) {
    std::lock_guard lock(locker());
    return document_->isOk() ? ZELPDFCoreObjects::fetchObject(*document_, num, gen, recursion) : nullptr;
}

std::shared_ptr<ZELIndirectObject> ZELXPDFEngine::lookupPageRef(int page) {
    std::lock_guard lock(locker());
    return document_->isOk() ? ZELPDFCoreObjects::pageRef(*document_, page) : nullptr;
}

std::shared_ptr<ZELLinkDest> ZELXPDFEngine::lookupDestName(const std::string& name) {
    std::lock_guard lock(locker());
    return document_->isOk() ? ZELPDFCoreObjects::destNamed(*document_, name) : nullptr;
}

std::shared_ptr<foundation::Dictionary> ZELXPDFEngine::getAcroFormDict() {
    // Gets the engine, not the document, so document_ is not touched here and no lock is taken.
    return ZELPDFCoreObjects::acroForm(*this, false);
}

std::shared_ptr<ZELOutline> ZELXPDFEngine::loadOutline() {
    std::lock_guard lock(locker());
    return document_->isOk() ? ZELPDFCoreObjects::outline(*document_) : nullptr;
}

std::shared_ptr<ZELStreamObject> ZELXPDFEngine::loadStreamDataWithNum(int num, int gen) {
    std::lock_guard lock(locker());
    return document_->isOk() ? ZELPDFCoreObjects::loadStream(*document_, num, gen) : nullptr;
}

std::shared_ptr<ZELStreamObject> ZELXPDFEngine::extractStreamDataWithNum(int num, int gen) {
    std::lock_guard lock(locker());
    if (!document_->isOk()) return nullptr;
    // Unlike loadStreamDataWithNum, this passes madeFiles_ on, so files recorded there are removed
    // by the destructor.
    return ZELPDFCoreObjects::extractStream(*document_, num, gen, engineID(), madeFiles_);
}

std::shared_ptr<graphics::Image> ZELXPDFEngine::extractImageDataFromAppearanceStream(
    const std::shared_ptr<ZELIndirectObject>& annot, int page, float) {
    // Lends out the document one call at a time: the lock is held only while body runs, and body
    // gets null when the document is not open. The pointer must not be kept after body returns.
    const auto access = [this](const std::function<void(PDFDoc*)>& body) {
        std::lock_guard lock(locker());
        body(document_->isOk() ? document_.get() : nullptr);
    };
    return ZELPDFCoreObjects::stampPicture(*this, access, documentXRefEntryLength(), annot, page, madeFiles_,
                                            fileBytes_ ? fileBytes_->appearances().get() : nullptr);
}

void ZELXPDFEngine::fetchRecursionUntilFoundWidget(const foundation::ObjectPtr& value) {
    ZELPDFCoreObjects::fetchUntilWidget(*this, value);
}
