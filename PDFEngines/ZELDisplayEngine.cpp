/*
 * Answers page questions from one viewer document and borrows others from a pool for text and for
 * drawings under a bound that has no time. Pool documents are opened on the viewer's bytes; a
 * borrower takes one out, works on it without holding the pool's lock, and puts it back when its
 * lease ends. The password that unlocked the viewer's document is kept because each further
 * document has its own lock state. A generation number carries a reload to documents that are lent
 * out when it happens.
 */
#include "PDFEngines/ZELDisplayEngine.h"

#include <algorithm>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"

namespace {

// Counts by lead bytes: a continuation byte (10xxxxxx) adds nothing and a lead byte of 0xF0 or
// more adds two. So U+00E9 (C3 A9) gives 1 and U+1F600 (F0 9F 98 80) gives 2.
std::size_t utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;  // outside the BMP: a surrogate pair
    }
    return units;
}

bool isQuarterTurn(int rotation) { return rotation == 90 || rotation == 270; }

}  // namespace

ZELDisplayEngine::ZELDisplayEngine(std::string path) : ZELDisplayEngine(std::move(path), nullptr) {}

// The bytes are taken back from the opened document, so bytes_ is filled even when null was
// passed, and leases open on the same ones. This relies on viewerDocument_ being declared before
// bytes_ in the class.
ZELDisplayEngine::ZELDisplayEngine(std::string path, std::shared_ptr<const pdfrenderer::FileBytes> bytes)
    : ZELPDFEngine(std::move(path)),
      viewerDocument_(pdfrenderer::Document::open(filePath(), std::move(bytes))),
      bytes_(viewerDocument_->fileBytes()) {}

// No lease may be alive here: it holds a reference to the engine and hands its document back to
// the pool when it ends.
ZELDisplayEngine::~ZELDisplayEngine() {
    viewerDocument_->clearCaches();
    for (auto& document : idleTextDocuments_) document->clearCaches();
    std::fill(password_.begin(), password_.end(), '\0');
}

class ZELDisplayEngine::DocumentLease {
public:
    explicit DocumentLease(ZELDisplayEngine& engine) : engine_(engine) {
        {
            std::lock_guard lock(engine_.textMutex_);
            // Read under the same lock that removes the document from the pool. A reload therefore
            // either clears it in the pool or shows up as a changed number on return.
            generation_ = engine_.textGeneration_;
            if (!engine_.idleTextDocuments_.empty()) {
                document_ = std::move(engine_.idleTextDocuments_.back());
                engine_.idleTextDocuments_.pop_back();
            }
        }
        // Opened without the lock, so callers starting together open theirs at once.
        if (!document_) document_ = pdfrenderer::Document::open(engine_.filePath(), engine_.bytes_);
        // Covers a document just opened and one that went back to the pool while still locked.
        // While the viewer's document is locked too, the lease stays locked.
        if (document_->isLocked() && !engine_.viewerDocument_->isLocked()) {
            std::lock_guard lock(engine_.textMutex_);
            document_->unlockWithPassword(engine_.password_);
        }
    }
    ~DocumentLease() {
        std::lock_guard lock(engine_.textMutex_);
        // For example, a document taken at generation 3 and returned after a reload made it 4 is
        // cleared before another caller can borrow it.
        if (generation_ != engine_.textGeneration_) document_->clearCaches();
        engine_.idleTextDocuments_.push_back(std::move(document_));
    }
    DocumentLease(const DocumentLease&) = delete;
    DocumentLease& operator=(const DocumentLease&) = delete;

    pdfrenderer::Document& document() const { return *document_; }

private:
    ZELDisplayEngine& engine_;
    std::unique_ptr<pdfrenderer::Document> document_;
    uint64_t generation_ = 0;
};

bool ZELDisplayEngine::isValidPDFFile() { return viewerDocument_->isValid(); }

bool ZELDisplayEngine::isLocked() { return viewerDocument_->isLocked(); }

// The password is stored only by the call that takes the viewer's document from locked to
// unlocked. A later success on an open document leaves the stored one, which new leases need, in
// place.
bool ZELDisplayEngine::tryToUnlockWithPassword(const std::string& password) {
    const bool wasLocked = viewerDocument_->isLocked();
    if (!viewerDocument_->unlockWithPassword(password)) return false;
    if (wasLocked) {
        std::lock_guard lock(textMutex_);
        password_ = password;
    }
    return true;
}

// Lock order is locker() first, then textMutex_. Raising the number and clearing the idle
// documents under one lock reaches both the lent and the idle ones.
void ZELDisplayEngine::reloadDocument() {
    std::lock_guard lock(locker());
    viewerDocument_->clearCaches();
    std::lock_guard text(textMutex_);
    ++textGeneration_;
    for (auto& document : idleTextDocuments_) document->clearCaches();
}

void ZELDisplayEngine::setDisplayName(const std::string& name) { viewerDocument_->setDisplayName(name); }

int ZELDisplayEngine::pageCount() { return viewerDocument_->pageCount(); }

graphics::Rect ZELDisplayEngine::pageMediaBox(int page) {
    auto info = viewerDocument_->pageInfo(page);
    return info ? info->pageRect : graphics::Rect(0, 0, 612, 792);
}

int ZELDisplayEngine::pageRotate(int page) {
    auto info = viewerDocument_->pageInfo(page);
    return info ? info->rotation : 0;
}

std::shared_ptr<graphics::Image> ZELDisplayEngine::newTileImageWithPageNo(int page, graphics::Rect tileRect,
                                                                          float zoom, int rotate) {
    return newTileImageOnCanvas(page, tileRect, zoom, rotate, 0, 0);
}

std::shared_ptr<graphics::Image> ZELDisplayEngine::newTileImageOnCanvas(int page, graphics::Rect tileRect, float zoom,
                                                                        int rotate, int canvasWidth, int canvasHeight) {
    auto info = viewerDocument_->pageInfo(page);
    const graphics::Size pageSize = info ? info->rotatedPageRect.size : graphics::Size{};
    const graphics::Rect clip = transfromRect(tileRect, page, zoom, rotate, false);
    const float scale = graphics::Screen::scale();
    // The size is that of the whole turned page, not the tile; clip picks the tile. A turned page
    // of 792 x 612 at zoom 2 gives 1584 x 1224.
    const graphics::Size size{pageSize.width * zoom, pageSize.height * zoom};
    // A drawing that may take minutes holds a document of its own, never the viewer's.
    const auto* bound = pdfrenderer::DrawingBound::current();
    pdfrenderer::SurfacePtr surface;
    if (bound && !bound->hasTime()) {
        DocumentLease lease(*this);
        surface = lease.document().renderPage(page, size, clip, scale, canvasWidth, canvasHeight);
    } else {
        surface = viewerDocument_->renderPage(page, size, clip, scale, canvasWidth, canvasHeight);
    }
    return surface ? graphics::Image::adoptOpaque(surface.release(), scale) : nullptr;
}

// Keeps one rectangle per UTF-16 unit of the returned text, so an index into one fits the other. A
// glyph reading "fi" adds its frame twice; a "\r\n" separator adds two zero rectangles. An unknown
// page leaves coorOut empty.
std::string ZELDisplayEngine::extractTextFromPage(int page, const std::string& lineSeparator,
                                                  std::vector<graphics::Rect>* coorOut, bool* cutShort) {
    if (coorOut) coorOut->clear();
    DocumentLease lease(*this);
    auto& document = lease.document();
    auto parser = document.textParser(page, cutShort);
    auto info = document.pageInfo(page);
    if (!parser || !info) return {};
    const bool rotate = isQuarterTurn(info->rotation);
    const std::size_t separatorUnits = utf16Length(lineSeparator);
    std::string text;
    for (const auto& glyph : parser->glyphs()) {
        // Only a newline of zero width counts as a line break; one with a width is copied as
        // ordinary text.
        if (glyph.frame.width() == 0 && glyph.content == "\n") {
            text += lineSeparator;
            if (coorOut) coorOut->insert(coorOut->end(), separatorUnits, graphics::Rect::zero());
            continue;
        }
        text += glyph.content;
        if (coorOut) {
            const auto frame = rotate ? info->pageRotationTransform.apply(glyph.frame) : glyph.frame;
            coorOut->insert(coorOut->end(), utf16Length(glyph.content), frame);
        }
    }
    return text;
}

void ZELDisplayEngine::releaseSpareTextReaders() {
    // Filled under the lock but given away after it, so closing documents does not hold up a
    // lease. With four idle, the first stays and three leave; lent ones are not in the pool and
    // return to it later. The queued block is empty: dropping its captured pointer closes the
    // document.
    std::vector<std::unique_ptr<pdfrenderer::Document>> spare;
    {
        std::lock_guard lock(textMutex_);
        if (idleTextDocuments_.size() <= 1) return;
        spare.assign(std::make_move_iterator(idleTextDocuments_.begin() + 1),
                     std::make_move_iterator(idleTextDocuments_.end()));
        idleTextDocuments_.resize(1);
    }
    // Each holds its own page tree and caches: closed side by side, off the caller's thread.
    for (auto& document : spare)
        foundation::DispatchQueue::globalQueue()->async(
            [closing = std::shared_ptr<pdfrenderer::Document>(std::move(document))] {});
}

// Takes the first block found and turns its frame as extractTextFromPage does, so the two agree on
// rotated pages. No block, or an unknown page, gives the zero rectangle.
graphics::Rect ZELDisplayEngine::textBlockAtPoint(graphics::Point point, int page) {
    DocumentLease lease(*this);
    auto& document = lease.document();
    auto result = document.objectsAtPoint(
        page, point, {.returnTextBlocks = true, .ignoreLargeTextBlocks = true, .smartSort = true});
    auto info = document.pageInfo(page);
    if (result.textBlocks.empty() || !info) return graphics::Rect::zero();
    const auto frame = result.textBlocks.front().frame;
    return isQuarterTurn(info->rotation) ? info->pageRotationTransform.apply(frame) : frame;
}
