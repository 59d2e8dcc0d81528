#include "PDFEngines/ZELPDFPage.h"

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "store/ZELEntityPage.h"

ZELPDFPage::ZELPDFPage(const std::shared_ptr<ZELPDFDocument>& document, int pageNo, int pageNoInFile)
    : document_(document), pageNumber_(pageNo), pageNoInFile_(pageNoInFile) {
    if (!document) return;
    databaseAccessor_ = document->databaseAccessor();
    const auto row = document->entityPageWithPageNo(pageNo);
    if (row) {
        if (auto id = row->pageID()) pageID_ = id->value();
        if (auto metadata = row->metadata()) metadata_ = metadata->value();
    }
    if (isPageInPDFFile()) {
        if (auto* engine = document->engine()) {
            mediabox_ = engine->pageMediaBox(pageNoInFile_);
            pageRotate_ = static_cast<float>(engine->pageRotate(pageNoInFile_));
        }
    } else if (row) {
        if (auto box = row->mediaBox()) mediabox_ = graphics::rectFromString(box->value());
        if (auto rotation = row->rotation()) pageRotate_ = rotation->floatValue();
    }
}

bool ZELPDFPage::isPageInPDFFile() const {
    const auto document = document_.lock();
    return document && pageNoInFile_ >= 0 && pageNoInFile_ < document->originalPageCount();
}
