// Opening outside bytes as a PDF and reading what the document core reads of it: pages,
// a small tile and the text of the first pages, every page's annotations, catalog, objects, form, outline and a named destination.
// The form is also built, scripted (under a short time limit per run and for all its runs
// together, so that no input takes long of itself), filled and its widgets drawn.
// Nothing may fault, hang or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/support/FuzzInput.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormWidget.h"
#include "platform/foundation/Dictionary.h"
#include "platform/graphics/Context.h"

// fontconfig leaks a little while it parses its configuration, once per process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {
using fuzzsupport::writeInput;

constexpr int kResolvedObjects = 8;

// The form of the file: its scripts run, its first widgets drawn on screen and for export,
// then a calculation pass and a reset.
void exerciseForm(ZELPDFHybridEngine& engine, const std::shared_ptr<foundation::Dictionary>& acroForm) {
    auto form = ZELForm::make(acroForm, nullptr, &engine);
    if (!form) return;
    auto context = graphics::Context::makeBitmap({64, 64});
    int drawn = 0;
    for (const auto& field : form->allFields()) {
        for (const auto& widget : field->widgets()) {
            if (++drawn > 64) return;
            widget->mergeDataWithAnnot(widget->formAnnot());
            widget->drawInContext(*context, true, false);
            widget->drawInContext(*context, false, true);
        }
    }
    form->runCalculationPass();
    form->resetAllFields();
    form->updateXFAChangeIntoAcroDict();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (ZELBaseObject::registerArchivedClasses(), ZELPDFHybridEngine::setupGlobalParams(),
                               ZELFormJavaScriptEngine::setAlertHandler([](const std::string&) {}),
                               ZELFormJavaScriptEngine::setTimeLimit(0.05),
                               ZELFormJavaScriptEngine::setTotalTimeLimit(0.15), true);
    (void)ready;
    ZELPDFHybridEngine engine(writeInput(data, size));
    if (engine.isLocked() && !engine.tryToUnlockWithPassword("")) return 0;
    const int pages = engine.pageCount();
    engine.iterateAllPageWithBlock([](int, const std::shared_ptr<ZELIndirectObject>&, graphics::Rect, float) {});
    for (int page = 0; page < pages && page < 16; ++page)
        for (const auto& annot : engine.annotationsFromPage(page)) annot->description();
    for (int page = 0; page < pages && page < 2; ++page) {
        engine.newTileImageWithPageNo(page, engine.pageMediaBox(page), 0.1f, 0);
        engine.extractTextFromPage(page, "\n", nullptr);
    }
    if (auto catalog = engine.getCatalog()) catalog->description();
    // Every kind of object the file holds; the first few read with references resolved. Each
    // resolved read walks all the object reaches, so resolving every object of a deep tree
    // would walk it once per object.
    for (int num = 1; num < engine.documentXRefEntryLength() && num < 64; ++num)
        if (auto object = engine.fetchObjectWithNum(num, 0, num <= kResolvedObjects)) object->description();
    if (auto form = engine.getAcroFormDict()) {
        form->description();
        engine.fetchRecursionUntilFoundWidget(form->objectForKey("Fields"));
        exerciseForm(engine, form);
    }
    engine.loadOutline();
    engine.lookupDestName("here");
    return 0;
}
