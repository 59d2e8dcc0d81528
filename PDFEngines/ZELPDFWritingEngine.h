#pragma once
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFCoreWriter.h"
#include "PDFEngines/ZELPDFEngine.h"

class PDFDoc;
namespace pdfrenderer {
class FileBytes;
}

// An engine that writes its changes through a poppler core document it keeps (the hybrid and
// the alternative engine). Changes accumulate in that document and are written by
// writePDFFile as the file's bytes followed by one incremental update. A step that cannot be
// applied (no document, a catalog or page node that is no dictionary, a page the file does not
// have) marks the engine failed, and writePDFFile then writes nothing and answers false.
// Page-level changes of the file's pages (adding and removing referenced annotations) must come
// before updatePagesArray; afterwards pages are those of the new tree, by position.
//
// Threading: each step runs under locker(); the hooks that prepare an annotation run outside it.
class ZELPDFWritingEngine : public ZELPDFEngine {
public:
    void reserveAnnots(const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) override;
    void addAnnot(int page, const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) override;
    void updateChange(int page, const std::shared_ptr<ZELIndirectObject>& annot) override;
    void removeAnnotInPage(int page, const std::vector<std::shared_ptr<ZELIndirectObject>>& annots) override;
    void addStream(const std::shared_ptr<ZELStreamObject>& stream) override;
    void updateStream(const std::shared_ptr<ZELStreamObject>& stream) override;
    // Widgets the writer hands back are written with updateChange.
    void updateChangeToAcroForm(const std::shared_ptr<foundation::Dictionary>& acroForm) override;
    void updateOutline(const std::shared_ptr<ZELOutline>& outline) override;
    void reservePages(const std::vector<std::shared_ptr<ZELPageObject>>& pages) override;
    void updatePagesArray(const std::vector<std::shared_ptr<ZELPageObject>>& pages) override;
    std::optional<PagesToWrite> pagesToWrite() override;
    std::string writeFailure() override;
    std::string noPageReason() override;
    bool writePDFFile(const std::string& path) override;
    // True once a writing step failed.
    bool writeFailed() const { return writer_->failed(); }

protected:
    ZELPDFWritingEngine(std::string path, ZELPDFCoreWriter::Options options);
    ~ZELPDFWritingEngine() override;

    // Under locker(): the open document changes go to, parsed from fileBytes_; nullptr when
    // there is none.
    virtual PDFDoc* writingDocument() = 0;
    // Outside locker(): prepares a new annotation's dictionary before it is added.
    virtual void prepareNewAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) = 0;
    // Outside locker(): prepares a changed annotation; true when its /AP is to go.
    virtual bool prepareChangedAnnot(int page, const std::shared_ptr<ZELIndirectObject>& annot) = 0;
    // Drops every change not written (a new document). Under locker().
    void resetWriter();

    std::shared_ptr<const pdfrenderer::FileBytes> fileBytes_;  // outlives the document parsing it

private:
    // The document for a writing step, prepared by the writer (ZELPDFCoreWriter::prepare); the
    // writer failed without one. Under locker().
    PDFDoc* writableDocument();

    const ZELPDFCoreWriter::Options options_;
    std::unique_ptr<ZELPDFCoreWriter> writer_;
};
