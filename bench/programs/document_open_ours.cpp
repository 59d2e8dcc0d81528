// Our side of document_open as a small program of its own: `PDF DATABASE PAGES` opens the PDF on
// the store at DATABASE (made, written and closed on a first open; read back on a reopen) and
// exits 0 when the document came up with PAGES pages and its store saved.
#include <cstdlib>
#include <memory>

#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    auto context = data::Context::makeWithStore(data::PersistentStore::open(argv[2], store::documentModel()));
    auto document = ZELPDFDocument::make(argv[1], context);
    return document && document->pageCount() == std::atoi(argv[3]) && !document->databaseSaveFailed() ? 0 : 1;
}
