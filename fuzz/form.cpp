// Outside bytes as a PDF whose form is built, scripted, filled and drawn: the form tree, its
// document and field scripts (under a short time limit), every widget drawn on screen and for
// export, a reset and a calculation pass. Nothing may fault, hang or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormWidget.h"
#include "platform/graphics/Context.h"

// fontconfig leaks a little while it parses its configuration, once per process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {
std::string writeInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char pattern[] = "/tmp/lumora-fuzz-form-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        return std::string(pattern);
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (ZELBaseObject::registerArchivedClasses(), ZELPDFHybridEngine::setupGlobalParams(),
                               ZELFormJavaScriptEngine::setAlertHandler([](const std::string&) {}),
                               ZELFormJavaScriptEngine::setTimeLimit(0.05), true);
    (void)ready;
    ZELPDFHybridEngine engine(writeInput(data, size));
    if (engine.isLocked() && !engine.tryToUnlockWithPassword("")) return 0;
    auto form = ZELForm::make(engine.getAcroFormDict(), nullptr, &engine);
    if (!form) return 0;
    auto context = graphics::Context::makeBitmap({64, 64});
    int drawn = 0;
    for (const auto& field : form->allFields()) {
        for (const auto& widget : field->widgets()) {
            if (++drawn > 64) break;
            widget->mergeDataWithAnnot(widget->formAnnot());
            widget->drawInContext(*context, true, false);
            widget->drawInContext(*context, false, true);
        }
    }
    form->runCalculationPass();
    form->resetAllFields();
    form->updateXFAChangeIntoAcroDict();
    return 0;
}
