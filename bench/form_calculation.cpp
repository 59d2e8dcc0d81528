// One commit recalculating a /CO chain of 500 text fields, each from the one before, until
// "FieldsDidFinishCalculate"; the peer runs the same 500 calculate scripts in an engine of the
// same kind without fields or events, so the ratio is what the form adds around the scripts.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormTextEntry.h"
#include "forms/ZELFormWidget.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr int kFields = 500;

std::string calculateScript(int i) {
    return "event.value = Number(getField(\"f" + std::to_string(i - 1) + "\").value) + 1;";
}

// Fields f0 ... f499; f(i) calculates f(i-1) + 1; /CO lists f1 ... f499.
const std::string& chainPDF() {
    static const std::string path = [] {
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
                                            "<< /Type /Pages /Kids [] /Count 0 >>"};
        std::string fields, order;
        for (int i = 0; i < kFields; ++i) {
            fields += std::to_string(4 + i) + " 0 R ";
            if (i) order += std::to_string(4 + i) + " 0 R ";
        }
        objects.push_back("<< /Fields [" + fields + "] /CO [" + order + "] >>");
        for (int i = 0; i < kFields; ++i) {
            std::string script = i ? calculateScript(i) : "";
            std::string escaped;
            for (char c : script) escaped += (c == '(' || c == ')' || c == '\\') ? std::string("\\") + c : std::string(1, c);
            objects.push_back("<< /FT /Tx /T (f" + std::to_string(i) + ") /Subtype /Widget /Rect [0 0 10 10] /V (0)" +
                              (i ? " /AA << /C << /S /JavaScript /JS (" + escaped + ") >> >>" : "") + " >>");
        }
        const std::string out = pdfobjects::assemble(objects);
        const auto file = std::filesystem::temp_directory_path() / ("lumora-bench-chain-" + std::to_string(::getpid()) + ".pdf");
        std::ofstream(file, std::ios::binary) << out;
        return file.string();
    }();
    return path;
}

struct Chain {
    Chain() : engine(chainPDF()), form(ZELForm::make(engine.getAcroFormDict(), nullptr, &engine)) {}
    ZELPDFHybridEngine engine;
    std::shared_ptr<ZELForm> form;
};

// Both sides in this warm process, in turn, each on its own form and engine: a commit of f0's
// value until the chain has recalculated, against the same 500 scripts over plain variables.
void BM_CommitRecalculates500FieldChain(benchmark::State& state) {
    Chain ours, peer;
    auto& first = dynamic_cast<ZELFormFieldText&>(*ours.form->findFieldByName("f0"));
    const auto& last = dynamic_cast<ZELFormFieldText&>(*ours.form->findFieldByName("f499"));
    bool finished = false;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELForm::kFieldsDidFinishCalculateNotification, nullptr, [&](const foundation::Notification&) { finished = true; });
    ZELFormJavaScriptEngine& engine = *peer.form->jsEngine();
    std::vector<std::string> scripts;
    for (int i = 1; i < kFields; ++i)
        scripts.push_back("v" + std::to_string(i) + " = Number(v" + std::to_string(i - 1) + ") + 1;");
    int value = 0, peerValue = 0;
    const auto commit = [&] {
        finished = false;
        ZELFormTextEntry entry{std::to_string(++value), "", -1, -1, true};
        ZELFormTextEntry::step(first, entry, first.widgets()[0].get());
        foundation::RunLoop::main().runUntil([&] { return finished; }, 10);
        return last.content() == std::to_string(value + kFields - 1);
    };
    const auto scriptsAlone = [&] {
        bool ok = engine.runJS("v0 = " + std::to_string(++peerValue) + ";").has_value();
        for (const auto& script : scripts) ok = engine.runJS(script).has_value() && ok;
        return ok;
    };
    for (auto _ : state) bench::compareInProcess(state, commit, scriptsAlone, "scripts");
}
BENCHMARK(BM_CommitRecalculates500FieldChain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
