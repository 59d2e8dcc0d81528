// The document's interactive form, kept in the database as the "AcroForm" attribute.
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

// Loads the form dictionary from its database attribute, or from the PDF engine when no usable row
// exists, and wraps it in one form object kept in acroForm_. Changes go the other way: the form
// folds its state into its dictionary, which is archived, Base64-encoded and written to the same
// attribute. Loading runs entirely under formMutex_, while the update methods hold it just long
// enough to copy the pointer.
std::shared_ptr<foundation::Dictionary> storedAcroForm(ZELDatabaseAccessor& accessor) {
    const auto row = accessor.fileAttributeWithName(ZELPDFDocument::kAcroFormAttributeName);
    const auto text = row ? row->value() : nullptr;
    if (!text) return nullptr;
    const auto bytes = foundation::base64Decode(text->value());
    if (bytes.empty()) return nullptr;
    ZELBaseObject::registerArchivedClasses();
    return foundation::cast<foundation::Dictionary>(
        foundation::KeyedUnarchiver::unarchiveObjectWithData(foundation::Data(bytes)));
}

}  // namespace

std::shared_ptr<ZELPDFFormProtocol> ZELPDFDocument::getAcroForm() {
    std::lock_guard lock(formMutex_);
    if (acroForm_) return acroForm_;
    auto dictionary = storedAcroForm(*databaseAccessor_);
    // Reached with no row, empty text or an archive that gives no dictionary. The engine's
    // dictionary is then stored too, so later loads start from the row; if archiving fails, the
    // form is still made, just not stored.
    if (!dictionary) {
        dictionary = engine_->getAcroFormDict();
        if (!dictionary) return nullptr;
        const auto archive = foundation::KeyedArchiver::archivedDataWithRootObject(dictionary);
        if (archive) {
            auto row = databaseAccessor_->insertOrUpdateAttributeName(
                kAcroFormAttributeName, foundation::base64EncodeCRLFLines(archive->bytes()));
            const auto reference = foundation::Date::dateWithTimeIntervalSinceReferenceDate(0);
            if (row) {
                row->setCreatedDate(reference);
                row->setUpdatedDate(reference);
            }
        }
    }
    acroForm_ = ZELPDFFormProtocol::makeForm(dictionary, this, engine_.get());
    return acroForm_;
}

void ZELPDFDocument::updateAcroForm() {
    std::shared_ptr<ZELPDFFormProtocol> form;
    {
        std::lock_guard lock(formMutex_);
        form = acroForm_;
    }
    updateAcroForm(form);
}

void ZELPDFDocument::updateAcroForm(const std::shared_ptr<ZELPDFFormProtocol>& form) {
    // Null when the form was never loaded; there is then nothing to write back.
    if (!form) return;
    // Both steps write into the dictionary archived below, so they must come before it.
    form->updateXFAChangeIntoAcroDict();
    form->updateShownTextsIntoAcroDict();
    const auto archive = foundation::KeyedArchiver::archivedDataWithRootObject(form->acroFormObject());
    if (!archive) return;
    databaseAccessor_->insertOrUpdateAttributeName(kAcroFormAttributeName,
                                                   foundation::base64EncodeCRLFLines(archive->bytes()));
    databaseAccessor_->saveContext();
    markFirstPageChanged();
}

void ZELPDFDocument::storeShownTexts() {
    std::shared_ptr<ZELPDFFormProtocol> form;
    {
        std::lock_guard lock(formMutex_);
        form = acroForm_;
    }
    // The lock's scope has ended by here, because updateAcroForm takes formMutex_ again.
    if (form && form->updateShownTextsIntoAcroDict()) updateAcroForm();
}
