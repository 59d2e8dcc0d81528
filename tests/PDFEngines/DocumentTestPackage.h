#pragma once
// A document package made at test time: a PDF written into a fresh folder and its database,
// opened as the managed document opens them.
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/foundation/Values.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"
#include "support/TestSupport.h"

namespace documenttest {

struct Package {
    // `pdf` is the file's bytes.
    explicit Package(const std::string& pdf) : folder(testsupport::makeTempDirectory("pkg")) {
        foundation::writeFileAtomically(pdfPath(), std::span(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size()));
    }

    std::shared_ptr<data::Context> openStore() const {
        return data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
    }
    std::string pdfPath() const { return folder + "/Document.pdf"; }

    // The document over the hybrid engine with a store context of its own.
    std::shared_ptr<ZELPDFDocument> open() {
        main = openStore();
        return ZELPDFDocument::make(pdfPath(), main);
    }

    // Rows as a fresh context reads them from the file.
    template <class Row>
    std::vector<std::shared_ptr<Row>> rowsInFile(std::vector<data::Comparison> predicate = {}) const {
        auto found = openStore()->executeFetchRequest({Row::kEntityName, std::move(predicate), {}});
        std::vector<std::shared_ptr<Row>> rows;
        for (auto& object : found.value()) rows.push_back(std::dynamic_pointer_cast<Row>(object));
        return rows;
    }
    std::vector<std::shared_ptr<ZELEntityAttribute>> attributesInFile(const char* name) const {
        return rowsInFile<ZELEntityAttribute>({{"name", data::Comparison::Op::Equal, foundation::str(name)}});
    }

    std::string folder;
    std::shared_ptr<data::Context> main;
};

// Counts the posts of one notification for one object while it lives.
struct PostCounter {
    PostCounter(const char* name, const void* object)
        : token(foundation::NotificationCenter::defaultCenter().addObserverForName(
              name, object, [this](const foundation::Notification&) { ++count; })) {}
    int count = 0;
    foundation::NotificationToken token;
};

}  // namespace documenttest
