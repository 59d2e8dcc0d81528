#pragma once
// A form field's value where the user's work is kept: as a fresh open of a library document's
// store reads it, and in the document's annotated export as qpdf reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "platform/data/Context.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"

namespace formvalues {

// The library document as a fresh open of its store reads it.
inline std::shared_ptr<ZELPDFDocument> storedDocument(const ZELPDFDocument& document) {
    const std::string path = document.filePath();
    const std::string package = std::filesystem::path(path).parent_path();
    const std::string storeFile = package + "/" + data::ManagedDocument::kStoreFileName;
    auto again = ZELPDFDocument::make(
        path, data::Context::makeWithStore(data::PersistentStore::open(storeFile, store::documentModel())));
    if (again) again->setFormAsStored();  // no script of the form changes what is read
    return again;
}

// A text field's text, a button's state ("Off" for none), a choice's first value ("" for none);
// "(none)" without the field.
inline std::string stored(const ZELPDFDocument& document, const std::string& name) {
    auto again = storedDocument(document);
    auto form = again ? std::dynamic_pointer_cast<ZELForm>(again->getAcroForm()) : nullptr;
    auto field = form ? form->findFieldByName(name) : nullptr;
    if (auto* text = dynamic_cast<ZELFormFieldText*>(field.get())) return text->content();
    if (auto* button = dynamic_cast<ZELFormFieldButton*>(field.get())) return button->getState().value_or("Off");
    if (auto* list = dynamic_cast<ZELFormFieldChoice*>(field.get()))
        return list->selectedValues().empty() ? "" : list->selectedValues().front();
    return "(none)";
}

// The fields of the document's annotated export, written now.
inline exportcheck::FormFields exported(ZELPDFDocument& document) {
    const std::string out = testsupport::makeTempDirectory("export") + "/exported.pdf";
    EXPECT_TRUE(document.saveAs(out, false));
    return exportcheck::formFields(out);
}

}  // namespace formvalues
