// A table of 10,000 rows scrolled a screen at a time on a 768 x 1024 screen at scale 2, against
// the same cells drawn as a fixed tree of views. Each step gives the cells of one screen their
// rows and renders the window. Counters: cells alive at most (the table keeps those on show
// and a couple in its reuse pool), rows on one screen, and the heap's growth from the first
// screen, and from the last screen that made a new cell, to the last screen.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

constexpr int kRows = 10000;

// Counts the cells alive.
class CountedCell : public ui::TableViewCell {
public:
    static inline int alive = 0;
    explicit CountedCell(const std::string& id) : TableViewCell(ui::TableViewCellStyle::Subtitle, id) { ++alive; }
    ~CountedCell() override { --alive; }
};

void fill(ui::TableViewCell& cell, int row) {
    cell.textLabel().setText("Document " + std::to_string(row + 1));
    cell.detailTextLabel()->setText(std::to_string((row * 37) % 500 + 1) + " pages");
    cell.setAccessoryType(row % 3 == 0 ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                       : ui::TableViewCellAccessoryType::None);
}

class Rows : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override {
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<CountedCell>("row");
        fill(*cell, path.row);
        return cell;
    }
};

size_t heapInUse() { return mallinfo2().uordblks; }

void setUpScreen() {
    foundation::RunLoop::main().setManualClock(true);
    ui::Screen::mainScreen().setPortraitSize({768, 1024});
    ui::Screen::mainScreen().setScale(2);
    ui::Application::sharedApplication().setStatusBarHidden(true);
}

void BM_TableScrolledByScreens(benchmark::State& state) {
    setUpScreen();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    Rows rows;
    auto table = std::make_shared<ui::TableView>(window->bounds());
    table->setDataSource(&rows);
    window->addSubview(table);
    table->reloadData();
    const float screen = table->bounds().size.height;
    const float end = kRows * table->rowHeight() - screen;
    int maxAlive = 0, screens = 0, visible = 0;
    size_t afterFirst = 0, afterSettled = 0, afterLast = 0;
    float y = 0;
    for (auto _ : state) {
        table->setContentOffset({0, y});
        table->layoutIfNeeded();
        auto image = window->renderToImage(2);
        benchmark::DoNotOptimize(image);
        image.reset();
        visible = std::max(visible, static_cast<int>(table->indexPathsForVisibleRows().size()));
        ++screens;
        if (screens == 1) afterFirst = heapInUse();
        // Each further cell made holds its labels' backing images; the baseline moves with it.
        if (CountedCell::alive > maxAlive) afterSettled = heapInUse();
        maxAlive = std::max(maxAlive, CountedCell::alive);
        if (y >= end) {
            afterLast = heapInUse();
            auto kb = [](size_t a, size_t b) { return (static_cast<double>(a) - static_cast<double>(b)) / 1024; };
            state.counters["heap_growth_kb"] = kb(afterLast, afterFirst);
            state.counters["heap_growth_after_last_new_cell_kb"] = kb(afterLast, afterSettled);
            y = 0;
            screens = 0;
        } else {
            y = std::min(end, y + screen);
        }
    }
    state.counters["live_cells_max"] = maxAlive;
    state.counters["visible_rows"] = visible;
}

void BM_SameCellsAsStaticTree(benchmark::State& state) {
    setUpScreen();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    // The cells of one screen, placed once.
    const float rowHeight = 44;
    const int perScreen = static_cast<int>(std::ceil(window->bounds().size.height / rowHeight));
    std::vector<std::shared_ptr<ui::TableViewCell>> cells;
    for (int i = 0; i < perScreen; ++i) {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        cell->setFrame({0, i * rowHeight, window->bounds().size.width, rowHeight});
        window->addSubview(cell);
        cells.push_back(cell);
    }
    int first = 0;
    size_t afterFirst = 0;
    for (auto _ : state) {
        for (int i = 0; i < perScreen; ++i) fill(*cells[static_cast<size_t>(i)], (first + i) % kRows);
        window->layoutIfNeeded();
        auto image = window->renderToImage(2);
        benchmark::DoNotOptimize(image);
        image.reset();
        if (first == 0) afterFirst = heapInUse();
        first += perScreen;
        if (first >= kRows) {
            state.counters["heap_growth_kb"] = (static_cast<double>(heapInUse()) - static_cast<double>(afterFirst)) / 1024;
            first = 0;
        }
    }
    state.counters["visible_rows"] = perScreen;
}

BENCHMARK(BM_TableScrolledByScreens)->Unit(benchmark::kMillisecond)->Iterations(kRows / 23 + 1);
BENCHMARK(BM_SameCellsAsStaticTree)->Unit(benchmark::kMillisecond)->Iterations(kRows / 23 + 1);

}  // namespace

BENCHMARK_MAIN();
