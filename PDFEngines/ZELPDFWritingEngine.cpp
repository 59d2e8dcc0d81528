/*
 * Turns annotation, stream, form, outline and page changes into calls on one writer, which gathers
 * them in the core document the subclass supplies until writePDFFile puts them out. Each writing
 * step takes the engine's lock, gets the document through writableDocument and hands both document
 * and change to the writer. A step that finds no document marks the writer failed, so the loss
 * shows up at the final write and not at the step itself. Annotations first pass through the
 * subclass's prepare hooks, which run before the lock is taken.
 */
#include "PDFEngines/ZELPDFWritingEngine.h"

#include <Object.h>  // before Dict.h
#include <PDFDoc.h>

#include <mutex>

#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/FileBytes.h"
#include "platform/foundation/Values.h"

ZELPDFWritingEngine::ZELPDFWritingEngine(std::string path, ZELPDFCoreWriter::Options options)
    : ZELPDFEngine(std::move(path)), options_(options), writer_(std::make_unique<ZELPDFCoreWriter>(*this, options)) {}

ZELPDFWritingEngine::~ZELPDFWritingEngine() = default;

// The engine keeps its own copy of the options so that the replacement writer works under the same
// ones as the first.
void ZELPDFWritingEngine::resetWriter() { writer_ = std::make_unique<ZELPDFCoreWriter>(*this, options_); }

PDFDoc* ZELPDFWritingEngine::writableDocument() {
    // Callers hold the lock through both this call and their use of the result. A document without
    // file bytes is returned unprepared and does not count as a failure here; writePDFFile refuses
    // it later.
    PDFDoc* doc = writingDocument();
    if (!doc) writer_->fail();
    else if (fileBytes_) writer_->prepare(*doc, {fileBytes_->data(), fileBytes_->size()});
    return doc;
}

void ZELPDFWritingEngine::reserveAnnots(const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) {
    std::lock_guard lock(locker());
    PDFDoc* doc = writableDocument();
    if (!doc) return;
    for (const auto& annot : annots)
        if (annot && foundation::cast<foundation::Dictionary>(annot->objectData())) writer_->reserveAnnot(*doc, annot);
}

void ZELPDFWritingEngine::addAnnot(int page, const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) {
    // Every annotation of the list has its number before any is written: a reply may come first.
    reserveAnnots(annots);
    // The lock is taken anew for each annotation because prepareNewAnnot must run without it. Null
    // entries and those whose data is no dictionary are skipped, just as they were when numbers
    // were reserved.
    for (const auto& annot : annots) {
        if (!annot || !foundation::cast<foundation::Dictionary>(annot->objectData())) continue;
        prepareNewAnnot(page, annot);
        std::lock_guard lock(locker());
        if (PDFDoc* doc = writableDocument()) writer_->addAnnot(*doc, page, annot);
    }
}

void ZELPDFWritingEngine::updateChange(int page, const std::shared_ptr<ZELIndirectObject>& annot) {
    if (!annot || !foundation::cast<foundation::Dictionary>(annot->objectData())) return;
    // The hook's answer is kept in a local because the hook runs before the lock, while the writer
    // needs the answer under it.
    const bool dropAppearance = prepareChangedAnnot(page, annot);
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->updateAnnot(*doc, page, annot, dropAppearance);
}

void ZELPDFWritingEngine::removeAnnotInPage(int page, const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) {
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->removeAnnots(*doc, page, annots);
}

void ZELPDFWritingEngine::addStream(const std::shared_ptr<ZELStreamObject>& stream) {
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->addStream(*doc, stream);
}

void ZELPDFWritingEngine::updateStream(const std::shared_ptr<ZELStreamObject>& stream) {
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->updateStream(*doc, stream);
}

void ZELPDFWritingEngine::updateChangeToAcroForm(const std::shared_ptr<foundation::Dictionary>& acroForm) {
    ZELPDFCoreWriter::PageWidgets widgets;
    {
        // This scope ends the lock before the loop, since updateChange calls a hook that must run
        // outside it and then locks for itself.
        std::lock_guard lock(locker());
        PDFDoc* doc = writableDocument();
        if (!doc) return;
        widgets = writer_->updateForm(*doc, acroForm);
    }
    // Widgets are written with a new appearance when their page is known, else as they are; each
    // from a copy of its dictionary, so that what is drawn for the file stays out of the form.
    for (auto [page, widget] : widgets) {
        // The pair is taken by value, so putting the copy in `widget` leaves the writer's returned
        // list as it was. The copy gets its own dictionary and the same parent as the original.
        if (auto dictionary = foundation::cast<foundation::Dictionary>(widget->objectData())) {
            auto copy = std::static_pointer_cast<ZELIndirectObject>(widget->copy());
            copy->setObjectData(dictionary->copy());
            copy->setParent(widget->parent());
            widget = std::move(copy);
        }
        // A negative page, such as -1, means the page is unknown: the prepare hook is passed over
        // and the widget goes straight to the writer.
        if (page >= 0) {
            updateChange(page, widget);
        } else {
            std::lock_guard lock(locker());
            if (PDFDoc* doc = writableDocument()) writer_->updateAnnot(*doc, page, widget);
        }
    }
}

void ZELPDFWritingEngine::updateOutline(const std::shared_ptr<ZELOutline>& outline) {
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->updateOutline(*doc, outline);
}

void ZELPDFWritingEngine::reservePages(const std::vector<std::shared_ptr<ZELPageObject>>& pages) {
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->reservePages(*doc, pages);
}

void ZELPDFWritingEngine::updatePagesArray(const std::vector<std::shared_ptr<ZELPageObject>>& pages) {
    std::lock_guard lock(locker());
    if (PDFDoc* doc = writableDocument()) writer_->updatePages(*doc, pages);
}

std::optional<ZELPDFEngine::PagesToWrite> ZELPDFWritingEngine::pagesToWrite() {
    std::lock_guard lock(locker());
    return writer_->pagesToWrite();
}

std::string ZELPDFWritingEngine::writeFailure() {
    std::lock_guard lock(locker());
    return writer_->failure();
}

std::string ZELPDFWritingEngine::noPageReason() {
    std::lock_guard lock(locker());
    // Asks writingDocument directly, so that a mere question neither prepares the document nor
    // marks the writer failed when there is none; the answer is then an empty string.
    PDFDoc* doc = writingDocument();
    return doc ? ZELPDFCoreWriter::missingPageTree(*doc) : std::string();
}

bool ZELPDFWritingEngine::writePDFFile(const std::string& path) {
    std::lock_guard lock(locker());
    PDFDoc* doc = writableDocument();
    // Null both without a document and without file bytes; either way nothing is written and the
    // answer is false.
    const pdfrenderer::FileBytes* bytes = doc ? fileBytes_.get() : nullptr;
    if (!bytes) return false;
    return writer_->write(*doc, filePath(), {bytes->data(), bytes->size()}, path);
}
