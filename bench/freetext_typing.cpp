// Typing 2,000 characters into a free-text box one key at a time, on a live page view in a
// window. Each key is what one main-thread turn does for it, as the desktop host does it: the
// text view takes the key, the editor grows the box when the text overflows it, the layers
// that changed are drawn again and the window is composited within the changed rectangle into
// the window's picture, which is kept from turn to turn.
//   Typing       ours: the 2,000 keys through the free-text editor; counters: the longest key
//                (goal 8 ms at most), where it fell, how many keys took over 8 ms, the most
//                main-thread CPU time a key took (which other processes do not lengthen), the most
//                page faults a key took on the main thread (fresh memory first touched), and the
//                pair's figures per run (the mean key);
//   the peer     in the same run, alternating with ours: the same text, one character longer
//                each time, laid out and drawn with pango into a fresh bitmap of the box's size.
// The ratio is ours / peer (goal 1.5x at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "BenchSupport.h"
#include "EditorBench.h"
#include "PageViewBench.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/builder/ZELAnnotationBuilder.h"

namespace {

using namespace pageviewbench;
using Clock = std::chrono::steady_clock;

constexpr int kKeys = 2000;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("freetext-typing");
    return path;
}

const std::string& pagePDF() {
    static const std::string path = textPagesPDF((benchFolder() / "page.pdf").string(), 1, 55, 0, 0, 0, 0);
    return path;
}

using Host = editorbench::Host;

// The i-th key: words of five letters, a line break now and then.
char key(int i) {
    if (i % 97 == 96) return '\n';
    return i % 6 == 5 ? ' ' : char('a' + (i * 7) % 26);
}

struct Scene {
    Scene() : package(pagePDF(), benchFolder() / "pkg"), shown(package.document->loadPage(0)) {
        spinUntil([&] { return settled(*shown.view); });
        host = std::make_unique<ZELPDFPageViewEditorHost>(shown.view);
        desk = std::make_unique<Host>(*shown.window);
    }
    // A fresh box made by a tap, its text view open.
    std::shared_ptr<ZELFreeTextAnnotationEditor> newBox() {
        if (editor) editor->doCancel();
        auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({}, std::nullopt, 0, "");
        annotation->setIsNew(true);
        annotation->setIsEmpty(true);
        editor = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(annotation, shown.view->bounds(), host.get(), true));
        editor->presentEditorInDocument(desk.get());
        editor->onTap({100, 100});
        return editor;
    }
    Package package;
    PageInWindow shown;
    std::unique_ptr<ZELPDFPageViewEditorHost> host;
    std::unique_ptr<Host> desk;
    std::shared_ptr<ZELFreeTextAnnotationEditor> editor;
};

Scene& scene() {
    static Scene made;
    return made;
}

// One run of a side: the mean key and the longest (and which key it was), in seconds, the
// keys over 8 ms, and the CPU time of the run.
struct Run {
    double mean = 0, longest = 0, cpu = 0, longestCPU = 0;
    int longestAt = -1, over8ms = 0;
    long mostFaults = 0;
    void add(int key, double took, double threadCPU, long faults) {
        mostFaults = std::max(mostFaults, faults);
        mean += took / kKeys;
        over8ms += took > 0.008;
        if (took > longest) longest = took, longestAt = key;
        longestCPU = std::max(longestCPU, threadCPU);
    }
};

// The window's picture, kept across keys and runs as the host keeps it.
struct Screen {
    editorbench::WindowPicture picture;
    uint64_t seenWholeDamage = 0;
    int wholeWindow = 0;
    bool repaint(Scene& s) {
        return editorbench::repaintChanged(*s.shown.window, seenWholeDamage, s.shown.window->bounds(), nullptr, &picture);
    }
};

Run typeThrough(Scene& s, Screen& screen) {
    auto editor = s.newBox();
    ui::TextView& view = *editor->textView();
    screen.repaint(s);  // the open box, shown before the first key
    Run run;
    const double cpu0 = bench::processCPUSeconds();
    for (int i = 0; i < kKeys; ++i) {
        const char typed[2] = {key(i), 0};
        const auto t0 = Clock::now();
        const double key0 = bench::threadCPUSeconds();
        const long faults0 = bench::threadPageFaults();
        view.insertText(typed);
        screen.wholeWindow += screen.repaint(s);
        run.add(i, std::chrono::duration<double>(Clock::now() - t0).count(), bench::threadCPUSeconds() - key0,
                bench::threadPageFaults() - faults0);
    }
    run.cpu = bench::processCPUSeconds() - cpu0;
    return run;
}

// The peer: the same growing text laid out and drawn by pango into a bitmap of the box's size,
// which the box had after each key of ours.
Run drawWithPango(const graphics::Font& font, graphics::Size box, float scale) {
    Run run;
    std::string text;
    const double cpu0 = bench::processCPUSeconds();
    for (int i = 0; i < kKeys; ++i) {
        const auto t0 = Clock::now();
        const double key0 = bench::threadCPUSeconds();
        const long faults0 = bench::threadPageFaults();
        text += key(i);
        const graphics::Size wrap = font.sizeOfString(text, box.width, graphics::LineBreakMode::WordWrap);
        const graphics::Size size{box.width, std::max(box.height, wrap.height + 10)};
        auto bitmap = graphics::Context::makeBitmap(size, scale);
        bitmap->drawString(text, graphics::Rect({0, 0}, size), font, graphics::TextAlignment::Left,
                           graphics::LineBreakMode::WordWrap);
        run.add(i, std::chrono::duration<double>(Clock::now() - t0).count(), bench::threadCPUSeconds() - key0,
                bench::threadPageFaults() - faults0);
    }
    run.cpu = bench::processCPUSeconds() - cpu0;
    return run;
}

void BM_Typing(benchmark::State& state) {
    setUpScreen();
    auto& s = scene();
    const int runs = std::max(20, std::getenv("LUMORA_BENCH_RUNS") ? std::atoi(std::getenv("LUMORA_BENCH_RUNS")) : 20);
    // The box's font and width as the editor opens it.
    auto first = s.newBox();
    const graphics::Font font = first->textView()->font();
    const graphics::Size box{first->textView()->bounds().size.width - ui::TextView::textInset * 2,
                             first->textView()->bounds().size.height};
    const float scale = first->textView()->layer().contentsScale();
    Screen screen;
    for (auto _ : state) {
        bench::Series ours, peer;
        Run longest, peerLongest;  // the runs that held each side's longest key
        double longestCPU = 0, peerLongestCPU = 0;
        long mostFaults = 0, peerMostFaults = 0;
        int over = 0, peerOver = 0;
        for (int r = 0; r < runs; ++r) {
            // Alternating which side goes first.
            Run a, b;
            if (r % 2 == 0) {
                a = typeThrough(s, screen);
                b = drawWithPango(font, box, scale);
            } else {
                b = drawWithPango(font, box, scale);
                a = typeThrough(s, screen);
            }
            ours.wall.push_back(a.mean);
            ours.cpu.push_back(a.cpu / kKeys);
            peer.wall.push_back(b.mean);
            peer.cpu.push_back(b.cpu / kKeys);
            if (a.longest > longest.longest) longest = a;
            if (b.longest > peerLongest.longest) peerLongest = b;
            longestCPU = std::max(longestCPU, a.longestCPU);
            mostFaults = std::max(mostFaults, a.mostFaults);
            peerMostFaults = std::max(peerMostFaults, b.mostFaults);
            peerLongestCPU = std::max(peerLongestCPU, b.longestCPU);
            over += a.over8ms;
            peerOver += b.over8ms;
        }
        bench::reportPair(state, ours, peer, "pango");
        state.counters["longest_key_ms"] = longest.longest * 1000;
        state.counters["longest_key_at"] = longest.longestAt;
        state.counters["longest_key_cpu_ms"] = longestCPU * 1000;
        state.counters["pango_longest_key_cpu_ms"] = peerLongestCPU * 1000;
        state.counters["key_page_faults_max"] = double(mostFaults);
        state.counters["pango_key_page_faults_max"] = double(peerMostFaults);
        state.counters["keys_over_8ms"] = over;
        state.counters["whole_window_keys"] = screen.wholeWindow;
        state.counters["pango_longest_key_ms"] = peerLongest.longest * 1000;
        state.counters["pango_longest_key_at"] = peerLongest.longestAt;
        state.counters["pango_keys_over_8ms"] = peerOver;
        state.SetIterationTime(bench::figures(ours.wall).median * kKeys);
    }
    if (s.editor) s.editor->doCancel();
    s.editor.reset();
}
BENCHMARK(BM_Typing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
