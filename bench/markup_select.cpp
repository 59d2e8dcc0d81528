// Text markup by a drag across a page of 300 words, selecting word by word.
//   MarkupDrag    the highlight editor on a live page view in a 1536 x 2048 px window: a drag
//                 from the first word to each next word in turn, 300 pointer events (began, 298
//                 moves, ended: the markup is committed). Each event is timed as one main-thread
//                 turn: the editor's selection and quad points, then the window painted as the
//                 desktop host paints it (layers drawn again where they changed, the window
//                 composited within the changed rectangle into the window's picture, kept from
//                 event to event as the host keeps it). Counters: the event's median, p90 and longest over
//                 the drags after the first, the committing last event apart (goal: longest
//                 8 ms at most; also the most main-thread CPU time such an event took, which
//                 other processes on the machine do not lengthen), and the first drag's
//                 longest apart. The editor reads the page's text on a worker when it is made;
//                 the first drag begins once that text is in and 250 ms have passed, as a hand
//                 moving from the toolbar to the page gives it the time (text_read_ahead_ms: from
//                 the editor made to the text in). The committed markup is taken off untimed.
//   WordLookup    the word lookup alone, from two points to the selected rectangles, with a warm
//                 text layout on both sides: ours (word at the start, extended up to the word at
//                 the end, rectangles read) against poppler_page_get_selected_region with word
//                 granularity for the same spans, in one process, alternating which goes first
//                 (goal: ratio 1.0 at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "EditorBench.h"
#include "PageViewBench.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELTextSelection.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/ZELTextMarkAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "pageview/layers/ZELEditingOverlayLayer.h"

namespace {

using namespace pageviewbench;
using Clock = std::chrono::steady_clock;
constexpr int kWords = 300;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("markup-select");
    return path;
}

// 19 lines of 16 words: the first 300 are used.
const std::string& pagePDF() {
    static const std::string path = textPagesPDF((benchFolder() / "page.pdf").string(), 1, 19, 0, 0, 0, 0);
    return path;
}

// The middle of each of the page's first 300 words, page space.
std::vector<graphics::Point> wordMiddles(ZELPDFEngine& engine) {
    std::vector<graphics::Rect> rects;
    const std::string text = engine.extractTextFromPage(0, "\n", &rects);
    std::vector<graphics::Point> middles;
    std::size_t i = 0;
    while (i < text.size() && int(middles.size()) < kWords) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\n') ++i;
        if (i == start || i > rects.size()) break;
        graphics::Rect box = rects[start];
        for (std::size_t k = start + 1; k < i; ++k) box = box.unionWith(rects[k]);
        middles.push_back({box.midX(), box.midY()});
    }
    return middles;
}

struct Host : ZELEditorDocumentController {
    explicit Host(ui::View& root) : root(root) {}
    ui::View& view() override { return root; }
    ui::View* canvas() override { return nullptr; }
    float tabBarVisibleHeight() const override { return 0; }
    void pageViewDoRecordAudio(ZELAnnotationEditor&) override {}
    void editorDidCommitAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr& annotation, bool, const foundation::DataPtr&) override {
        committed = annotation;
    }
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override {}
    ui::View& root;
    ZELPDFAnnotationPtr committed;
};

struct Scene {
    Scene() : package(pagePDF(), benchFolder() / "pkg"), shown(package.document->loadPage(0)) {
        spinUntil([&] { return settled(*shown.view); });
        // The window shows before the tool is chosen, as in the application.
        editorbench::repaintChanged(*shown.window, seen, shown.window->bounds(), nullptr, &picture);
        host = std::make_unique<ZELPDFPageViewEditorHost>(shown.view);
        desk = std::make_unique<Host>(*shown.window);
        words = wordMiddles(*package.document->engine());
        auto markup = ZELAnnotationBuilder::markupAnnotationWithRotate(0, graphics::Color::rgb(1, 1, 0, 1), "Highlight");
        markup->setIsEmpty(true);
        const auto made = Clock::now();
        editor = std::dynamic_pointer_cast<ZELTextMarkAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(markup, shown.view->bounds(), host.get(), true));
        editor->presentEditorInDocument(desk.get());
        spinUntil([&] { return editor->isPageTextRead(*shown.view->page()); });
        textReadAhead = std::chrono::duration<double>(Clock::now() - made).count();
        // A hand takes this long at least from the toolbar to the page.
        spinUntil([&] { return Clock::now() - made >= std::chrono::milliseconds(250); });
    }
    Package package;
    PageInWindow shown;
    std::unique_ptr<ZELPDFPageViewEditorHost> host;
    std::unique_ptr<Host> desk;
    std::vector<graphics::Point> words;
    std::shared_ptr<ZELTextMarkAnnotationEditor> editor;
    double textReadAhead = 0;
    // One picture of the whole window, kept across turns, as the host keeps it.
    editorbench::WindowPicture picture;
    uint64_t seen = 0;
};

Scene& scene() {
    static Scene made;
    return made;
}

void BM_MarkupDrag(benchmark::State& state) {
    setUpScreen();
    auto& s = scene();
    if (int(s.words.size()) < kWords) {
        state.SkipWithError("the page has fewer than 300 words");
        return;
    }
    std::vector<double> events;
    double coldLongest = 0;  // the first drag: the editor's selection reads the page text then
    bool cold = true;
    double endedLongest = 0;  // the last event commits the markup to its page
    double longestCPU = 0;    // the most main-thread CPU time of the events in `events`
    using S = ui::GestureRecognizerState;
    int whole = 0;
    editorbench::repaintChanged(*s.shown.window, s.seen, s.shown.window->bounds(), nullptr, &s.picture);
    for (auto _ : state) {
        const auto began = Clock::now();
        for (int i = 0; i < kWords; ++i) {
            const S phase = i == 0 ? S::Began : i == kWords - 1 ? S::Ended : S::Changed;
            const graphics::Point at = s.editor->convertFromPagePoint(s.words[std::size_t(i)]);
            const auto t0 = Clock::now();
            const double cpu0 = bench::threadCPUSeconds();
            s.editor->dragging(phase, at, {0, 0});
            whole += editorbench::repaintChanged(*s.shown.window, s.seen, s.shown.window->bounds(), nullptr, &s.picture);
            const double event = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = bench::threadCPUSeconds() - cpu0;
            if (cold) {
                coldLongest = std::max(coldLongest, event);
            } else if (phase == S::Ended) {
                endedLongest = std::max(endedLongest, event);
            } else {
                events.push_back(event);
                longestCPU = std::max(longestCPU, cpu);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
        if (s.desk->committed) s.shown.view->page()->removeAnnotation(s.desk->committed);
        s.desk->committed = nullptr;
        cold = false;
    }
    const bench::Figures f = bench::figures(events);
    state.counters["event_median_ms"] = f.median * 1000;
    state.counters["event_p90_ms"] = f.p90 * 1000;
    state.counters["longest_event_ms"] = f.max * 1000;
    state.counters["longest_event_cpu_ms"] = longestCPU * 1000;
    state.counters["events"] = double(events.size());
    state.counters["whole_window_events"] = whole;
    state.counters["first_drag_longest_event_ms"] = coldLongest * 1000;
    state.counters["text_read_ahead_ms"] = s.textReadAhead * 1000;
    state.counters["commit_event_longest_ms"] = endedLongest * 1000;
}
BENCHMARK(BM_MarkupDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

void BM_WordLookup(benchmark::State& state) {
    setUpScreen();
    auto& s = scene();
    if (int(s.words.size()) < kWords) {
        state.SkipWithError("the page has fewer than 300 words");
        return;
    }
    const auto selection = s.package.document->newTextSelection();
    PopplerDocument* peerDocument = popplerDocument(pagePDF());
    PopplerPage* peerPage = peerDocument ? poppler_document_get_page(peerDocument, 0) : nullptr;
    if (!peerPage) {
        state.SkipWithError("poppler could not open the page");
        return;
    }
    double pageHeight = 0, pageWidth = 0;
    poppler_page_get_size(peerPage, &pageWidth, &pageHeight);
    const graphics::Point first = s.words.front();
    std::size_t oursRects = 0, peerRects = 0;
    const auto ours = [&] {
        for (int i = 1; i < kWords; ++i) {
            selection->selectWordOnPage(0, first);
            selection->selectUpToWordOnPage(0, s.words[std::size_t(i)]);
            oursRects += selection->selectionResult().rects.size();
        }
    };
    const auto peer = [&] {
        for (int i = 1; i < kWords; ++i) {
            const graphics::Point end = s.words[std::size_t(i)];
            PopplerRectangle span{first.x, pageHeight - first.y, end.x, pageHeight - end.y};
            cairo_region_t* region = poppler_page_get_selected_region(peerPage, 1.0, POPPLER_SELECTION_WORD, &span);
            peerRects += std::size_t(cairo_region_num_rectangles(region));
            cairo_region_destroy(region);
        }
    };
    // Warm text layouts on both sides.
    ours();
    peer();
    bench::Series oursSeries, peerSeries;
    const auto time = [](const std::function<void()>& work, bench::Series& series) {
        const double cpu0 = bench::processCPUSeconds();
        const auto t0 = Clock::now();
        work();
        series.wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        series.cpu.push_back(bench::processCPUSeconds() - cpu0);
    };
    const int runs = bench::pairedRuns();
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            if (run % 2 == 0) {
                time(ours, oursSeries);
                time(peer, peerSeries);
            } else {
                time(peer, peerSeries);
                time(ours, oursSeries);
            }
        }
    }
    bench::reportPair(state, oursSeries, peerSeries, "poppler_glib");
    state.counters["ours_rects"] = double(oursRects);
    state.counters["poppler_rects"] = double(peerRects);
    g_object_unref(peerPage);
    g_object_unref(peerDocument);
}
BENCHMARK(BM_WordLookup)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
