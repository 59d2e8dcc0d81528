#include "store/DocumentModel.h"

#include "store/ZELEntityAnnotation.h"
#include "store/ZELEntityAttribute.h"
#include "store/ZELEntityOutline.h"
#include "store/ZELEntityPage.h"
#include "store/ZELEntityStream.h"

namespace store {

namespace {

template <class Row>
data::EntityDescription entity(std::vector<data::AttributeDescription> attributes, std::vector<std::string> indexed) {
    return {Row::kEntityName, std::move(attributes), std::move(indexed), [] { return std::make_shared<Row>(); }};
}

}  // namespace

// Never destroyed: documents are still made by work that runs on while the process exits.
std::shared_ptr<const data::Model> documentModel() {
    using K = data::AttributeKind;
    static const auto& model = *new std::shared_ptr<const data::Model>(new data::Model({
        entity<ZELEntityPage>({{"pageID", K::String},
                               {"pageNo", K::Integer32},
                               {"pageNoInFile", K::Integer32},
                               {"num", K::Integer32},
                               {"gen", K::Integer32},
                               {"mediaBox", K::String},
                               {"rotation", K::Integer32},
                               {"status", K::Integer32},
                               {"metadata", K::String},
                               {"addedDate", K::Date},
                               {"createdDate", K::Date},
                               {"updatedDate", K::Date}},
                              {"pageID", "num"}),
        entity<ZELEntityAnnotation>({{"annotID", K::String},
                                     {"pageID", K::String},
                                     {"num", K::Integer32},
                                     {"gen", K::Integer32},
                                     {"data", K::Binary},
                                     {"status", K::Integer32},
                                     {"flag", K::Integer32},
                                     {"addedDate", K::Date},
                                     {"createdDate", K::Date},
                                     {"updatedDate", K::Date}},
                                    {"annotID", "pageID"}),
        entity<ZELEntityStream>(
            {{"streamID", K::String}, {"pageID", K::String}, {"num", K::Integer32}, {"gen", K::Integer32}, {"data", K::Binary}},
            {"streamID", "pageID"}),
        entity<ZELEntityAttribute>(
            {{"name", K::String}, {"value", K::String}, {"createdDate", K::Date}, {"updatedDate", K::Date}}, {"name"}),
        entity<ZELEntityOutline>({{"outlineData", K::Binary}, {"createdDate", K::Date}, {"updatedDate", K::Date}}, {}),
    }));
    return model;
}

}  // namespace store
