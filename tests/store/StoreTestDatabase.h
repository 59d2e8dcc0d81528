#pragma once
#include <memory>
#include <string>

#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"
#include "support/TestSupport.h"

namespace storetest {

// A document's database as the document opens it: a main context over the file and the
// accessor over a child of it.
struct Database {
    explicit Database(std::string file, std::shared_ptr<const data::Model> model = store::documentModel())
        : path(std::move(file)),
          main(data::Context::makeWithStore(data::PersistentStore::open(path, std::move(model)))),
          accessor(std::make_unique<ZELDatabaseAccessor>(data::Context::makeChild(main), main)) {}

    std::string path;
    std::shared_ptr<data::Context> main;
    std::unique_ptr<ZELDatabaseAccessor> accessor;
};

inline std::string newDatabasePath() { return testsupport::makeTempDirectory("doc") + "/Document.sqlite"; }

}  // namespace storetest
