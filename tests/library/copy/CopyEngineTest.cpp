// The copy engine on its thread, driving the progress panel as the home screen does: whole
// folders, failures (a read-only target, a package that cannot be copied), cancel, and a
// second run while one runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "library/copy/ZELCopyFileManager.h"
#include "library/progress/ZELProgressView.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/LibraryTestSupport.h"
#include "support/Restrict.h"

namespace {

// What the home screen does with the engine's calls: the panel shows at once and takes the
// total the engine counts, then counts documents.
struct PanelDriver : ZELCopyFileManagerDelegate {
    // A null panel is accepted: the callbacks then only record what they were told.
    explicit PanelDriver(std::shared_ptr<ZELProgressView> panel) : panel(std::move(panel)) {}
    void ZELCopyFileManagerOnCountingItems(ZELCopyFileManager&, int documents) override {
        std::lock_guard lock(mutex);
        // Pairs the total with the number of items started so far, so {50, 0} shows that the count
        // came before the first document.
        counted.push_back({documents, started.size()});
        if (panel) panel->updateTotalItems(documents);
    }
    void ZELCopyFileManagerOnStartCopyingAnItem(ZELCopyFileManager&, const std::string& name, int) override {
        // A unique_lock, because the wait below has to release the mutex while the engine is held;
        // otherwise the test could neither see held nor clear holdFirst.
        std::unique_lock lock(mutex);
        started.push_back(name);
        if (panel) panel->updateTitle(name);
        // The count is one-based, as the name has just been pushed: 2 cancels while the second
        // document is starting, and 0 never cancels. The call is made with this non-recursive
        // mutex held, so cancelling must not call back into the driver on the same thread.
        if (cancelAtStart && started.size() == cancelAtStart) engine->cancelCopyingFiles();
        if (holdFirst && started.size() == 1) {
            // Set under the lock before notifying, so the test sees it whether it starts waiting
            // before or after this moment.
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !holdFirst; });
        }
    }
    void ZELCopyFileManagerOnFailedCopyingAnItem(ZELCopyFileManager&, const std::string& name) override {
        std::lock_guard lock(mutex);
        failed.push_back(name);
    }
    void ZELCopyFileManagerFinishingCopyAndMoveAnItem(ZELCopyFileManager&) override {
        std::lock_guard lock(mutex);
        ++finishedItems;
        if (panel) panel->incrementValue();
    }
    void ZELCopyFileManagerOnFinishingCopyAndMoveFiles(ZELCopyFileManager&) override {
        std::lock_guard lock(mutex);
        ++finishedRuns;
        if (panel) panel->closeProgressView();
    }
    // Polled from the test's thread while the engine's callbacks write the count, hence the lock.
    int runs() {
        std::lock_guard lock(mutex);
        return finishedRuns;
    }

    std::shared_ptr<ZELProgressView> panel;
    std::vector<std::pair<int, std::size_t>> counted;  // each total, with the items announced before it
    // Not owned. It must be set before a run with a non-zero cancelAtStart, since the start
    // callback dereferences it.
    ZELCopyFileManager* engine = nullptr;
    std::size_t cancelAtStart = 0;
    // The test's half of a handshake: while it is true the first start callback blocks, and held
    // tells the test that the engine has got there. To release it, clear it under the mutex and
    // notify changed.
    bool holdFirst = false;
    bool held = false;
    // Guards the records and the handshake flags. The tests read the records without it once
    // runs() has reported the end.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started, failed;
    int finishedItems = 0, finishedRuns = 0;
};

// Joins the library fixture's manager and root to one engine and one panel per test. The driver is
// left to each test, because its records and switches belong to a single run.
class CopyEngine : public librarytest::Library {
protected:
    void SetUp() override {
        Library::SetUp();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        panel = std::make_shared<ZELProgressView>(ui::Screen::mainScreen().bounds());
        engine = ZELCopyFileManager::make();
        engine->setFileManager(manager);
    }
    void TearDown() override {
        panel.reset();
        host.reset();
        Library::TearDown();
    }
    // An empty parent means the library root. Use the returned path rather than building one from
    // the name: on disk the folder carries an extension, as in "Old.folder". A failure is recorded
    // without stopping the test and gives an empty string.
    std::string folder(const std::string& name, const std::string& parent = {}) {
        auto made = manager->addNewFolderWithName(name, parent.empty() ? root : parent);
        EXPECT_TRUE(made);
        return made ? made->path() : std::string();
    }
    // Runs the engine over `items` into `target` with the panel counting, to its end.
    void run(PanelDriver& driver, const std::vector<std::string>& items, const std::string& target) {
        // Comes before the list is filled, because tests call run twice on one engine and the
        // second run must show just its own items and results.
        engine->refreshData();
        engine->setParentID(target);
        for (const auto& path : items) engine->arrCopiedFiles().push_back(manager->fileWithPath(path));
        // The engine gets a plain pointer, so the driver has to outlive the run; the wait below
        // sees to that when it succeeds.
        engine->setDelegate(&driver);
        driver.engine = engine.get();
        // Starts at zero so that the total on the panel can only come from the counting callback.
        panel->setTotalItems(0);
        panel->showProgressView();
        // A fatal assertion in a helper leaves the helper alone; the test body still goes on to
        // its own checks.
        ASSERT_TRUE(engine->startCopyingFiles());
        // Waits for exactly one finished run, so every call needs a new driver: a used one already
        // holds 1 and would end the wait at once.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return driver.runs() == 1; }, 60));
        // The condition is never true, so this keeps the main loop turning for the full 0.1
        // seconds and lets work queued by the last callbacks finish before the test looks at the
        // panel.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    }
    // Every entry below a folder, hidden ones included, as paths relative to it.
    static std::vector<std::string> tree(const std::string& top, const std::string& prefix = {}) {
        std::vector<std::string> out;
        // A folder that cannot be listed counts as empty.
        for (const auto& name : foundation::contentsOfDirectoryAtPath(top).value_or(std::vector<std::string>{})) {
            out.push_back(prefix + name);
            struct stat st{};
            // lstat does not follow links, so a link to a directory is listed but not entered.
            // Packages are directories too, but they stand for one document and their contents are
            // left out.
            if (::lstat((top + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !name.ends_with(".zel")) {
                auto below = tree(top + "/" + name, prefix + name + "/");
                out.insert(out.end(), below.begin(), below.end());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<ZELProgressView> panel;
    std::shared_ptr<ZELCopyFileManager> engine;
};

TEST_F(CopyEngine, AFolderOfFiftyDocumentsIsCopiedWithThePanelAtFull) {
    const std::string reports = folder("Reports");
    const std::string old = folder("Old", reports);
    // 48 here and two in the nested folder make the 50 documents expected below; the two folders
    // add nothing to the total.
    for (int i = 0; i < 48; ++i) makePackage(reports, "Report " + std::to_string(i));
    makePackage(old, "Old A");
    makePackage(old, "Old B");
    const std::string archive = folder("Archive");

    PanelDriver driver(panel);
    run(driver, {reports}, archive);
    EXPECT_EQ(driver.counted, (std::vector<std::pair<int, std::size_t>>{{50, 0}})) << "counted once, before the first item";
    EXPECT_EQ(engine->countDocuments(), 50) << "documents only, the folders not counted";
    EXPECT_EQ(driver.started.size(), 50u);
    EXPECT_EQ(driver.finishedItems, 50);
    EXPECT_TRUE(driver.failed.empty());
    EXPECT_TRUE(engine->failedItems().empty());
    EXPECT_FLOAT_EQ(panel->progressBar()->progress(), 1);

    const auto copies = manager->listFiles(archive, 0);
    ASSERT_TRUE(copies && copies->size() == 1);
    EXPECT_EQ(copies->front()->fileName(), "Reports");
    // The empty keyword matches every document and the search goes into subfolders, so the two in
    // Old are part of the 50.
    EXPECT_EQ(manager->searchFilesWithKeyword("", copies->front()->path(), 0).size(), 50u);
    // The copied folder keeps its name while the documents in it gain " copy".
    EXPECT_EQ(librarytest::names(manager->listFiles(copies->front()->path() + "/Old.folder", 0)),
              (std::vector<std::string>{"Old A copy", "Old B copy"}));
    EXPECT_EQ(manager->searchFilesWithKeyword("", reports, 0).size(), 50u) << "the source stays";

    // The panel is required to be gone only after this step in time, not straight after
    // closeProgressView.
    ui::HeadlessHost::advance(0.6);
    EXPECT_FALSE(panel->isShowing());
}

TEST_F(CopyEngine, FailedCopiesAreReportedAndLeaveNothingBehind) {
    const std::string docs = folder("Docs");
    const std::string a = makePackage(docs, "A");
    const std::string b = makePackage(docs, "B");
    const std::string inner = folder("Inner", docs);
    makePackage(inner, "C");
    makePackage(inner, "D");
    makePackage(inner, ".Hidden");  // left out, and said so
    // A package holding a pipe cannot be copied; its half-made copy must go.
    const std::string broken = makePackage(root, "Broken");
    // Opening a pipe for reading normally blocks until a writer opens it, so copying it like a
    // plain file could hang the run. The test expects a reported failure instead.
    ASSERT_EQ(::mkfifo((broken + "/pipe").c_str(), 0600), 0);

    // Into a folder that takes no new entries (as root: a read-only bind mount).
    const std::string locked = folder("Locked");
    {
        // The guard is local to this block, so the later checks run after its lifetime has ended.
        testsupport::ReadOnlyFolder readOnly(locked);
        ASSERT_TRUE(readOnly.ok());
        PanelDriver driver(panel);
        run(driver, {a, b, inner}, locked);
        // A and B were passed in directly and keep that order; just the pair from Inner can come
        // either way round.
        std::sort(driver.failed.begin() + 2, driver.failed.end());  // a folder lists in the disk's order
        EXPECT_EQ(driver.failed, (std::vector<std::string>{"A", "B", "C", "D"})) << "one report per document";
        EXPECT_EQ(engine->failedItems().size(), 4u);
        EXPECT_EQ(engine->leftOutItems(), std::vector<std::string>{".Hidden"});
        EXPECT_EQ(engine->copiedCount(), 0);
        // A failed document is finished too, which is how the bar gets to 4 of 4. The hidden one
        // is in neither number, or the bar would stop at 4 of 5.
        EXPECT_EQ(driver.finishedItems, 4);
        EXPECT_FLOAT_EQ(panel->progressBar()->progress(), 1);
    }
    EXPECT_TRUE(tree(locked).empty());

    // A writable folder: the good document arrives, the broken one leaves no trace.
    const std::string target = folder("Target");
    PanelDriver driver(panel);
    run(driver, {broken, a}, target);
    EXPECT_EQ(driver.failed, (std::vector<std::string>{"Broken"}));
    EXPECT_EQ(engine->copiedCount(), 1);
    EXPECT_TRUE(engine->leftOutItems().empty());
    EXPECT_EQ(librarytest::names(manager->listFiles(target, 0)), (std::vector<std::string>{"A copy"}));
    const auto entries = tree(target);
    // tree also lists hidden entries, so a leftover under a dotted name would make this 2 even if
    // listFiles did not show it.
    ASSERT_EQ(entries.size(), 1u) << "no hidden half copy";
    EXPECT_TRUE(entries.front().starts_with("A copy."));
}

// Refusing the folder is reported through the document inside it, as reports are made per
// document, and no copy appears. The second run passes the same document twice: the first copy
// takes "A copy", which forces the next one to "A copy 1".
TEST_F(CopyEngine, AFolderIntoItselfIsRefusedAndADocumentBesideItselfGetsAFreeName) {
    const std::string docs = folder("Docs");
    const std::string a = makePackage(docs, "A");
    PanelDriver driver(panel);
    run(driver, {docs}, docs);
    EXPECT_EQ(driver.failed, (std::vector<std::string>{"A"}));
    EXPECT_EQ(librarytest::names(manager->listFiles(docs, 0)), (std::vector<std::string>{"A"}));

    PanelDriver again(panel);
    run(again, {a, a}, docs);
    EXPECT_TRUE(again.failed.empty());
    EXPECT_EQ(librarytest::names(manager->listFiles(docs, 0)), (std::vector<std::string>{"A", "A copy", "A copy 1"}));
}

TEST_F(CopyEngine, CancelFinishesTheCurrentDocumentAndSkipsTheRest) {
    const std::string one = makePackage(root, "One");
    const std::string two = makePackage(root, "Two");
    const std::string three = makePackage(root, "Three");
    const std::string target = folder("Target");
    PanelDriver driver(panel);
    // The cancel arrives from inside the start callback of "Two", so that document is still
    // completed and "Three" is never announced.
    driver.cancelAtStart = 2;
    run(driver, {one, two, three}, target);
    EXPECT_EQ(driver.started, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(driver.finishedItems, 2);
    EXPECT_EQ(driver.finishedRuns, 1);
    EXPECT_EQ(librarytest::names(manager->listFiles(target, 0)), (std::vector<std::string>{"One copy", "Two copy"}));

    PanelDriver empty(panel);
    // An empty list must still report its end once; without that call run would wait out its 60
    // seconds and fail.
    run(empty, {}, target);
    EXPECT_TRUE(empty.started.empty());
    EXPECT_EQ(empty.finishedRuns, 1);
}

TEST_F(CopyEngine, ASecondRunWaitsAndTheRunKeepsItsOwnItems) {
    const std::string one = makePackage(root, "One");
    const std::string two = makePackage(root, "Two");
    const std::string target = folder("Target");
    // No panel is needed here, since the test looks at the engine's state and at the copies on
    // disk.
    PanelDriver driver(nullptr);
    driver.holdFirst = true;
    driver.engine = engine.get();
    engine->setParentID(target);
    engine->arrCopiedFiles() = {manager->fileWithPath(one), manager->fileWithPath(two)};
    engine->setDelegate(&driver);
    ASSERT_TRUE(engine->startCopyingFiles());
    {
        std::unique_lock lock(driver.mutex);
        // From here the engine is known to be inside its first start callback, so the calls below
        // really do meet a run in progress.
        ASSERT_TRUE(driver.changed.wait_for(lock, std::chrono::seconds(30), [&] { return driver.held; }));
    }
    // The owner changes its list and folder while the run is on: the run goes on with its own.
    EXPECT_FALSE(engine->refreshData());
    engine->arrCopiedFiles().clear();
    // If the engine read its folder afresh for each document, copies would land in root; the check
    // on target below catches that.
    engine->setParentID(root);
    EXPECT_FALSE(engine->startCopyingFiles());
    {
        std::lock_guard lock(driver.mutex);
        // Changed under the mutex the callback waits with, so the wake-up cannot slip in between
        // its check and its sleep.
        driver.holdFirst = false;
        driver.changed.notify_all();
    }
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return driver.runs() == 1; }, 30));
    EXPECT_EQ(driver.finishedItems, 2);
    EXPECT_EQ(librarytest::names(manager->listFiles(target, 0)), (std::vector<std::string>{"One copy", "Two copy"}));
    // The end callback may come slightly before the engine stops counting as running, so this is
    // polled for up to 5 seconds. Only then is refreshData expected to succeed.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !engine->isRunning(); }, 5));
    EXPECT_TRUE(engine->refreshData());
}

}  // namespace
