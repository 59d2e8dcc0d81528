// Opening the rich-text editor on a 50 KB rich text, in one warm process, as two pairs:
//   Parse    ours: the text read into runs through htmltext's parser and reduced to the
//            rich-text subset (RichTextModel::fromHTML); the peer: libxml2's htmlReadMemory of
//            the same text into a tree, freed again;
//   Layout   ours: the editing view laying the runs out at a width (ZELRichTextWebView); the
//            peer: pango laying out the same runs, given as pango markup, at the same width.
// 20 runs a side (LUMORA_BENCH_RUNS for more), alternating which goes first; goal 1.5x each.
#include <benchmark/benchmark.h>

#include <libxml/HTMLparser.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "components/richtextview/RichTextModel.h"
#include "components/richtextview/ZELRichTextWebView.h"

namespace {

using Clock = std::chrono::steady_clock;

int runs() {
    const char* asked = std::getenv("LUMORA_BENCH_RUNS");
    return std::max(20, asked ? std::atoi(asked) : 20);
}

// About 50 KB of the rich text the editor writes: paragraphs of plain, bold, italic, coloured
// and sized words.
const std::string& richText() {
    static const std::string html = [] {
        std::string out;
        for (int i = 0; out.size() < 50 * 1024; ++i) {
            out += "<p>Paragraph " + std::to_string(i) + " has <b>bold words</b>, <i>slanted ones</i>, ";
            out += "<font color=\"#C00000\" size=\"" + std::to_string(1 + i % 7) + "\">coloured text in a size</font> ";
            out += "<u>and underlined</u> plain text that runs on for a while to fill the line.</p>";
        }
        return out;
    }();
    return html;
}

// The same runs as pango markup.
std::string markupOf(const richtext::RichTextModel& model) {
    static const int sizes[] = {10, 13, 16, 18, 24, 32, 48};
    std::string out;
    std::size_t at = 0;
    for (const auto& span : model.spans()) {
        const auto& a = span.attributes;
        out += "<span font_desc=\"" + (a.face.empty() ? std::string("Helvetica") : a.face) + " " +
               std::to_string(sizes[a.size - 1]) + "px\"";
        if (a.bold) out += " weight=\"bold\"";
        if (a.italic) out += " style=\"italic\"";
        if (a.underline) out += " underline=\"single\"";
        if (!a.color.empty()) out += " foreground=\"" + a.color + "\"";
        out += ">";
        gchar* escaped = g_markup_escape_text(model.text().data() + at, gssize(span.length));
        out += escaped;
        g_free(escaped);
        out += "</span>";
        at += span.length;
    }
    return out;
}

template <class Ours, class Peer>
void pair(benchmark::State& state, const char* peerName, Ours ours, Peer peer) {
    for (auto _ : state) {
        bench::Series a, b;
        auto measure = [](bench::Series& series, auto& work) {
            const double cpu0 = bench::processCPUSeconds();
            const auto t0 = Clock::now();
            work();
            series.wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            series.cpu.push_back(bench::processCPUSeconds() - cpu0);
        };
        ours();  // warm
        peer();
        for (int r = 0; r < runs(); ++r) {
            if (r % 2 == 0) measure(a, ours), measure(b, peer);
            else measure(b, peer), measure(a, ours);
        }
        bench::reportPair(state, a, b, peerName);
        state.SetIterationTime(bench::figures(a.wall).median);
    }
}

void BM_Parse(benchmark::State& state) {
    const std::string& html = richText();
    std::size_t spans = 0;
    pair(
        state, "libxml2",
        [&] { spans = richtext::RichTextModel::fromHTML(html).spans().size(); },
        [&] {
            htmlDocPtr doc = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                            HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
            xmlFreeDoc(doc);
        });
    state.counters["spans"] = double(spans);
    state.counters["bytes"] = double(html.size());
}
BENCHMARK(BM_Parse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Layout(benchmark::State& state) {
    const auto model = richtext::RichTextModel::fromHTML(richText());
    const std::string markup = markupOf(model);
    auto view = std::make_shared<richtext::ZELRichTextWebView>(graphics::Rect{0, 0, 716, 900});
    view->loadHTMLString(richText());
    float width = 716;
    float height = 0;
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pair(
        state, "pango",
        [&] {
            // A new width: the view lays its runs out again.
            width = width == 716 ? 717 : 716;
            view->setFrame({0, 0, width, 900});
            height = view->contentHeight();
        },
        [&] {
            PangoLayout* layout = pango_layout_new(context);
            pango_layout_set_markup(layout, markup.data(), int(markup.size()));
            pango_layout_set_width(layout, int((width - 2 * richtext::ZELRichTextWebView::kInset) * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
            int w = 0, h = 0;
            pango_layout_get_pixel_size(layout, &w, &h);
            g_object_unref(layout);
        });
    g_object_unref(context);
    state.counters["height"] = height;
}
BENCHMARK(BM_Layout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
