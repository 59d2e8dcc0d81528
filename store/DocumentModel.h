#pragma once
#include <memory>

#include "platform/data/Model.h"

namespace store {

// The entities of a document's database (ZELEntityPage, ZELEntityAnnotation, ZELEntityStream,
// ZELEntityAttribute, ZELEntityOutline) with their row classes. Made once; thread-safe.
// A document's database: data::PersistentStore::open(path, store::documentModel()).
std::shared_ptr<const data::Model> documentModel();

}  // namespace store
