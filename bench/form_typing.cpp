// Filling a form on a live page view in a window through the form filling controller: 200
// characters typed into a field with a key-stroke script, then a commit per field through 50
// fields of a calculation chain (Tab commits and moves on; the chain's calculation pass runs in
// the main run loop's next turn).
//   Keys     ours: each key through the inline input (key-stroke script, the input redrawn and
//            the window's kept picture painted again where it changed, as the host paints after a
//            turn), once the placed input has been drawn as the tap's turn draws it;
//            peer: the same key strokes through the key-stroke and commit sequence headless.
//   Commits  ours: each Tab (commit and store, move, the next input placed) and the calculation
//            pass's turn (its values stored), the longer of the two; peer: the same commit
//            through the sequence and the same store, and the same calculation pass, the longer
//            of the two.
// Counters: the longest key and the longest commit of each side (goal 8 ms at most for ours);
// the ratio of the longest turns, ours / peer (goal 1.3x at most); the ordinary (median) key of
// each side, which load sways less than the longest; the main thread's CPU time in each run's
// longest key and its ratio (key_cpu_ratio), which leave out waiting for a core under load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "BenchSupport.h"
#include "PageViewBench.h"
#include "PDFEngines/ZELPDFPage.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormTextEntry.h"
#include "forms/ZELFormWidget.h"
#include "forms/ui/ZELFormInteractive.h"
#include "forms/ui/ZELFormInteractiveHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

namespace {

using namespace pageviewbench;
using Clock = std::chrono::steady_clock;

constexpr int kKeys = 200;
constexpr int kChain = 50;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("form-typing");
    return path;
}

// One page: "typed" (letters and spaces only, by its key-stroke script) and c1 ... c50, each
// calculated from the one before (c1 from "typed"'s length).
const std::string& formPDF() {
    static const std::string path = [] {
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
                                            "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", "", ""};
        std::string fields, order, annots;
        auto add = [&](const std::string& name, int index, const std::string& more) {
            const int number = int(objects.size()) + 1;
            const float x = 20 + float(index % 3) * 195, y = 740 - float(index / 3) * 40;
            objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [" + std::to_string(x) +
                              " " + std::to_string(y) + " " + std::to_string(x + 180) + " " + std::to_string(y + 28) +
                              "] /P 4 0 R /F 4 /DA (/Helv 12 Tf 0 g) " + more + " >>");
            fields += std::to_string(number) + " 0 R ";
            annots += std::to_string(number) + " 0 R ";
            return number;
        };
        add("typed", 0,
            "/AA << /K << /S /JavaScript /JS (if \\(!event.willCommit && /[^a-z ]/.test\\(event.change\\)\\) "
            "event.rc = false;) >> >>");
        for (int i = 1; i <= kChain; ++i) {
            const std::string from = i == 1 ? "String(getField(\"typed\").value).length" : "Number(getField(\"c" + std::to_string(i - 1) + "\").value)";
            const int number = add("c" + std::to_string(i), i,
                                   "/AA << /C << /S /JavaScript /JS (event.value = " + from + " + 1;) >> >>");
            order += std::to_string(number) + " 0 R ";
        }
        objects[2] = "<< /Fields [" + fields + "] /CO [" + order + "] /DR << /Font << /Helv << /Type /Font /Subtype "
                     "/Type1 /BaseFont /Helvetica >> >> >> >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
        const std::string file = (benchFolder() / "form.pdf").string();
        std::ofstream(file, std::ios::binary) << pdfobjects::assemble(objects);
        return file;
    }();
    return path;
}

// The document screen's part: the window, one page view, paging.
struct Host : ZELFormInteractiveHost {
    explicit Host(PageInWindow& shown) : shown(shown) {}
    ui::View& formHostView() override { return *shown.window; }
    ZELScrollView* formCanvas() override { return nullptr; }
    ui::View* formCanvasZoomingView() override { return nullptr; }
    graphics::Rect formVisibleRect() const override { return shown.window->bounds(); }
    int formPageTurningType() const override { return 0; }
    std::vector<ZELPDFPageView*> formLoadedPageViews() const override { return {shown.view.get()}; }
    bool formHasActiveAnnotationEditor() override { return false; }
    std::shared_ptr<ZELPDFDocument> formDocument() const override { return shown.view->page()->document(); }
    void formGotoPage(int) override {}
    void formPresentModal(std::shared_ptr<ui::ViewController>) override {}
    void openURILink(const std::string&) override {}
    void printDocument() override {}
    void formSubmit(const std::shared_ptr<ZELLinkActionSubmitForm>&) override {}
    PageInWindow& shown;
};

char key(int i) { return i % 6 == 5 ? ' ' : char('a' + (i * 7) % 26); }

struct Scene {
    Scene() : package(formPDF(), benchFolder() / "pkg"), shown(package.document->loadPage(0)), host(shown) {
        spinUntil([&] { return shown.view->pageIsLoaded() && shown.view->page()->builtPageWidget(); });
        form = std::dynamic_pointer_cast<ZELForm>(package.document->getAcroForm());
        filling = ZELFormInteractive::make(host);
        token = foundation::NotificationCenter::defaultCenter().addObserverForName(
            ZELForm::kFieldsDidFinishCalculateNotification, nullptr, [this](const foundation::Notification&) { ++passes; });
    }
    std::shared_ptr<ZELFormWidget> widget(int index) const {
        return std::dynamic_pointer_cast<ZELFormWidget>((*shown.view->page()->builtPageWidget())[std::size_t(index)]);
    }
    Package package;
    PageInWindow shown;
    Host host;
    std::shared_ptr<ZELForm> form;
    std::shared_ptr<ZELFormInteractive> filling;
    foundation::NotificationToken token;
    int passes = 0;
    WindowPicture picture;
    uint64_t seenWholeDamage = 0;
};

Scene& scene() {
    static Scene made;
    return made;
}

// A key's wall time and the main thread's CPU time in it, in seconds.
struct Took {
    double wall = 0, cpu = 0;
};

struct Run {
    double longestKey = 0, firstKey = 0, longestCommit = 0, cpu = 0;
    // The longest key's CPU time and its number: under load a key's wall time is mostly waiting
    // for a core, which its CPU time leaves out.
    double longestKeyCPU = 0;
    int longestKeyAt = -1;
    std::vector<double> keys;  // every key, in seconds
    void addKey(Took took) {
        if (took.wall > longestKey) {
            longestKey = took.wall;
            longestKeyCPU = took.cpu;
            longestKeyAt = int(keys.size());
        }
        keys.push_back(took.wall);
    }
};

// Both sides type their first key after the same idle pause (the keyboard's slide): a script
// run after a pause pays the script machine's idle work (its watchdog's timer started anew,
// its allocators' caches refilled), on either side.
void pauseBeforeTyping() {
    spinUntil([] { return false; }, ui::Keyboard::animationDuration + 2 * ui::DisplayLink::frameInterval);
}

Took timedKey(const std::function<void()>& work) {
    const double cpu0 = bench::threadCPUSeconds();
    const auto t0 = Clock::now();
    work();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return {wall, bench::threadCPUSeconds() - cpu0};
}

double timed(const std::function<void()>& work) { return timedKey(work).wall; }

// The calculation pass the commit queued, as the main run loop's next turn.
double calculationTurn(Scene& s) {
    const int before = s.passes;
    return timed([&] { foundation::RunLoop::main().runUntil([&] { return s.passes > before; }, 10); });
}

Run ours(Scene& s) {
    Run run;
    const double cpu0 = bench::processCPUSeconds();
    s.filling->deselectWidgetAndHideKeyboardInActivePageView();
    s.filling->pageViewDidTapWidget(*s.shown.view, s.widget(0));
    auto* input = dynamic_cast<ui::TextField*>(s.filling->activeText());
    input->setText("");
    // What the host paints after each turn: the changed layers drawn again, and the window's
    // kept picture composited again only where they changed.
    auto drawn = [&] { repaintChanged(*s.shown.window, s.seenWholeDamage, s.shown.window->bounds(), nullptr, &s.picture); };
    // The keyboard's tool bar slides in after the tap, and while it moves every repaint is of
    // the whole window; the first key comes after it, and after the window drew the new field.
    pauseBeforeTyping();
    drawn();
    for (int i = 0; i < kKeys; ++i) {
        const char typed[2] = {key(i), 0};
        const Took took = timedKey([&] {
            input->insertText(typed);
            drawn();
        });
        if (i == 0) run.firstKey = took.wall;
        run.addKey(took);
    }
    for (int i = 0; i <= kChain; ++i) {
        if (i > 0) {
            input = dynamic_cast<ui::TextField*>(s.filling->activeText());
            input->setText(std::to_string(i));
        }
        const double tab = timed([&] { s.filling->handleKey(ui::Key::Tab); });
        run.longestCommit = std::max({run.longestCommit, tab, calculationTurn(s)});
    }
    run.cpu = bench::processCPUSeconds() - cpu0;
    return run;
}

// The same key strokes and commits through the sequence, and the same calculation passes.
Run peer(Scene& s) {
    Run run;
    const double cpu0 = bench::processCPUSeconds();
    auto typed = s.widget(0);
    auto& field = dynamic_cast<ZELFormFieldText&>(*typed->field());
    std::string text;
    pauseBeforeTyping();
    for (int i = 0; i < kKeys; ++i) {
        run.addKey(timedKey([&] {
            ZELFormTextEntry entry{text, std::string(1, key(i)), int(text.size()), int(text.size()), false};
            if (ZELFormTextEntry::step(field, entry, typed.get())) text += entry.change;
        }));
    }
    for (int i = 0; i <= kChain; ++i) {
        auto widget = s.widget(i);
        auto& target = dynamic_cast<ZELFormFieldText&>(*widget->field());
        const double commit = timed([&] {
            ZELFormTextEntry entry{i ? std::to_string(i) : text, "", -1, -1, true};
            if (ZELFormTextEntry::step(target, entry, widget.get())) widget->setModified(true);
            s.shown.view->page()->updateFormChangeIntoDatabase();
        });
        run.longestCommit = std::max({run.longestCommit, commit, calculationTurn(s)});
    }
    run.cpu = bench::processCPUSeconds() - cpu0;
    return run;
}

void BM_FormTyping(benchmark::State& state) {
    setUpScreen();
    ZELForm::installFactory();
    auto& s = scene();
    const int runs = std::max(20, std::getenv("LUMORA_BENCH_RUNS") ? std::atoi(std::getenv("LUMORA_BENCH_RUNS")) : 20);
    for (auto _ : state) {
        bench::Series keys, keysPeer, commits, commitsPeer;
        std::vector<double> firstKeys, medianKeys, peerMedianKeys, longestCPU, peerLongestCPU;
        int firstIsLongest = 0, peerFirstIsLongest = 0;
        for (int r = 0; r < runs; ++r) {
            Run a, b;
            if (r % 2 == 0) {
                a = ours(s);
                b = peer(s);
            } else {
                b = peer(s);
                a = ours(s);
            }
            longestCPU.push_back(a.longestKeyCPU);
            peerLongestCPU.push_back(b.longestKeyCPU);
            firstIsLongest += a.longestKeyAt == 0;
            peerFirstIsLongest += b.longestKeyAt == 0;
            medianKeys.push_back(bench::figures(a.keys).median);
            peerMedianKeys.push_back(bench::figures(b.keys).median);
            keys.wall.push_back(a.longestKey);
            firstKeys.push_back(a.firstKey);
            keys.cpu.push_back(a.cpu);
            keysPeer.wall.push_back(b.longestKey);
            keysPeer.cpu.push_back(b.cpu);
            commits.wall.push_back(a.longestCommit);
            commits.cpu.push_back(a.cpu);
            commitsPeer.wall.push_back(b.longestCommit);
            commitsPeer.cpu.push_back(b.cpu);
        }
        bench::reportPair(state, keys, keysPeer, "sequence_key");
        const auto k = bench::figures(keys.wall), kp = bench::figures(keysPeer.wall);
        const auto c = bench::figures(commits.wall), cp = bench::figures(commitsPeer.wall);
        state.counters["longest_key_ms_median"] = k.median * 1000;
        state.counters["longest_key_ms_p90"] = k.p90 * 1000;
        state.counters["first_key_ms_median"] = bench::figures(firstKeys).median * 1000;
        state.counters["peer_longest_key_ms_median"] = kp.median * 1000;
        // The ordinary key: each run's median key, its median over the runs.
        state.counters["median_key_ms"] = bench::figures(medianKeys).median * 1000;
        state.counters["peer_median_key_ms"] = bench::figures(peerMedianKeys).median * 1000;
        state.counters["longest_commit_ms_median"] = c.median * 1000;
        state.counters["longest_commit_ms_p90"] = c.p90 * 1000;
        state.counters["peer_longest_commit_ms_median"] = cp.median * 1000;
        state.counters["key_ratio"] = k.median / kp.median;
        // The same ratio in the main thread's CPU time of each run's longest key.
        const double cpuMedian = bench::figures(longestCPU).median, peerCPUMedian = bench::figures(peerLongestCPU).median;
        state.counters["longest_key_cpu_ms_median"] = cpuMedian * 1000;
        state.counters["peer_longest_key_cpu_ms_median"] = peerCPUMedian * 1000;
        state.counters["key_cpu_ratio"] = cpuMedian / peerCPUMedian;
        std::printf("  longest key: the first after the pause in %d of %d runs (peer %d); its CPU time, median %.3f ms "
                    "(peer %.3f), wall %.3f ms (peer %.3f)\n",
                    firstIsLongest, runs, peerFirstIsLongest, cpuMedian * 1000, peerCPUMedian * 1000, k.median * 1000,
                    kp.median * 1000);
        state.counters["commit_ratio"] = c.median / cp.median;
        state.SetIterationTime(c.median);
    }
    s.filling->deselectWidgetAndHideKeyboardInActivePageView();
}
BENCHMARK(BM_FormTyping)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
