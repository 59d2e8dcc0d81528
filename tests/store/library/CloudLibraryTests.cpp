/*
 * Drives the file manager through cloud storage, with a temporary directory as the container:
 * switching storage, change announcements, placeholder downloads, the Recent list, first-run
 * import and copying. Tests that need cloud storage call useContainer() before switchStorage(),
 * because the switch fails without a container. Another device is played by a child process with
 * its own home and the same container, or by a second KeyValueStore over the same file. Callbacks
 * and notifications arrive while the main run loop spins, so blocking work goes to a thread. Where
 * nothing more should happen, a test spins for a fixed time and checks that its counts stand
 * still.
 */
#include <sys/xattr.h>

#include <atomic>
#include <thread>

#include "ChildProcess.h"
#include "LibraryTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/icloud/KeyValueStore.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/library/ZELManagedDocument.h"
#include "store/files/ZELPDFFileMonitor.h"
#include "store/files/ZELRecentManager.h"
#include "store/files/iCloudDownloadManager.h"
#include "store/files/iCloudExtension.h"

namespace {

using librarytest::Library;
using librarytest::names;

// Holds what the completion of a switch reported. `done` is kept apart from the two optionals, so
// that "not answered yet" differs from an answer; a success carries a url and no error, a failure
// the reverse.
struct SwitchResult {
    bool done = false;
    std::optional<std::string> url;
    std::optional<ZELFileManager::Error> error;
};

// Turns the asynchronous switch into a plain call: it spins the main run loop until the completion
// has filled the local result. If the loop times out, the expectation fails and the result comes
// back without url or error.
SwitchResult switchStorage(ZELFileManager& manager, bool toCloud) {
    SwitchResult result;
    EXPECT_TRUE(manager.storeDataInCloud(toCloud, false, [&](auto url, auto error) {
        EXPECT_TRUE(foundation::isMainThread());
        result = {true, url, error};
    }));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.done; }));
    return result;
}

// Reads the stored setting rather than asking the manager, so that tests can check that the saved
// choice and isUbiquity() agree.
bool cloudEnabled() { return foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELCloudEnabled); }

// SetUp has unset the cloud variable and useContainer() is not called, so there is nowhere to
// switch to. The refusal has to leave the manager's mode, the saved setting and the root path as
// they were.
TEST_F(Library, SwitchWithoutAContainerFails) {
    auto result = switchStorage(*manager, true);
    EXPECT_FALSE(result.url);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain, "ZELFileManager");
    EXPECT_EQ(result.error->code, 1);
    EXPECT_FALSE(manager->isUbiquity());
    EXPECT_FALSE(cloudEnabled());
    EXPECT_EQ(manager->rootPath(), root);
}

TEST_F(Library, SwitchThereAndBackLeavesTheDeviceLibraryUnchanged) {
    makePackage(root, "Kept");
    manager->addNewFolderWithName("Folder", root);
    // Taken before any container exists; the same listing is compared after the round trip.
    const auto before = names(manager->listFiles(root, ZELSortOrderName));
    useContainer();
    int refetches = 0;
    // Counts only what this manager posts. Each successful switch posts once, so there and back
    // gives 2 at the end.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELFileManager::kRefetchAllDatabaseDataNotificationKey, manager.get(), [&](const auto&) { ++refetches; });

    auto result = switchStorage(*manager, true);
    // The url names the storage place, not the library root: here the container itself, while
    // rootPath() is "/Library/Documents" inside it.
    EXPECT_EQ(result.url, container);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(manager->isUbiquity());
    EXPECT_TRUE(cloudEnabled());
    EXPECT_EQ(manager->rootPath(), container + "/Library/Documents");
    EXPECT_TRUE(manager->fileMonitor());
    EXPECT_TRUE(manager->recentManager()->isUseCloud());
    // "Kept" and "Folder" stay behind on the device: a switch does not carry packages over.
    EXPECT_TRUE(names(manager->listFiles(manager->rootPath(), ZELSortOrderName)).empty());
    // A folder made in the container carries its marker.
    auto folder = manager->addNewFolderWithName("Shared", manager->rootPath());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(foundation::fileExistsAtPath(folder->path() + "/Folder.plist"));
    EXPECT_TRUE(folder->isUbiquity());

    result = switchStorage(*manager, false);
    EXPECT_EQ(result.url, home + "/Library");
    EXPECT_FALSE(manager->isUbiquity());
    EXPECT_FALSE(cloudEnabled());
    EXPECT_FALSE(manager->fileMonitor());
    EXPECT_EQ(manager->rootPath(), root);
    EXPECT_EQ(names(manager->listFiles(root, ZELSortOrderName)), before);
    // The container stays known after leaving cloud storage; FactoryPlacesTransactionLogs builds
    // on this.
    EXPECT_EQ(manager->URLForUbiquity(), container);
    EXPECT_EQ(refetches, 2);
}

TEST_F(Library, FactoryPlacesTransactionLogs) {
    useContainer();
    // A known container gets a temporary log folder even in device storage.
    ASSERT_TRUE(switchStorage(*manager, true).url);
    // Going to the cloud and back is what makes the container known while the manager works in
    // device storage.
    ASSERT_FALSE(switchStorage(*manager, false).error);
    manager->newManagedDocumentWithURL(root + "/New.zel");
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(container + "/tmp.nosync")->size(), 1u);
    // The log folder exists, yet the options of a device document name no log URL.
    EXPECT_FALSE(manager->newManagedDocumentWithURL(root + "/New.zel")->persistentStoreOptions()->objectForKey(
        data::kUbiquitousContentURLKey));
    // In cloud storage a package made for reading gets its "TransLogs" at once.
    ASSERT_TRUE(switchStorage(*manager, true).url);
    const std::string package = makePackage(manager->rootPath(), "Cloud");
    // makePackage writes nothing but the PDF, so the "TransLogs" folder checked next can only come
    // from this call.
    auto document = manager->newDocumentForReading(package);
    EXPECT_TRUE(foundation::isDirectoryAtPath(package + "/TransLogs"));
    EXPECT_EQ(*document->persistentStoreOptions()->textForKey(data::kUbiquitousContentNameKey), "Data");
}

// Child side: another device that imports one file into the shared container.
TEST_F(Library, DISABLED_ChildImportsIntoTheContainer) {
    // The parent sets this variable. Without it, as when all disabled tests are run by hand, there
    // is no file to import.
    const char* file = std::getenv("LUMORA_TEST_IMPORT_SOURCE");
    if (!file) GTEST_SKIP() << "runs as the child of APackageFromTheOtherDeviceIsAnnouncedOnce";
    // The container comes from the parent's environment, which SetUp leaves alone when a home is
    // given. Calling useContainer() here would make a separate container and the parent would see
    // nothing.
    ASSERT_TRUE(switchStorage(*manager, true).url);
    ASSERT_TRUE(import(file));
}

TEST_F(Library, APackageFromTheOtherDeviceIsAnnouncedOnce) {
    useContainer();
    const std::string cloudRoot = container + "/Library/Documents";
    ASSERT_TRUE(foundation::createDirectoryAtPath(cloudRoot));
    makePackage(cloudRoot, "Existing");
    // makePackage leaves the metadata file out, so it is added by hand, empty.
    ASSERT_TRUE(testpdf::write(cloudRoot + "/Existing.3F2A9C1B.zel/DocumentMetadata.plist", ""));
    int changes = 0;
    // Listens to any sender, because the monitor is only fetched after the switch. Registering
    // before the switch also lets a wrong notification from the first gathering be counted.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFFileMonitor::kChangeNotification, nullptr, [&](const auto&) { ++changes; });
    ASSERT_TRUE(switchStorage(*manager, true).url);
    auto monitor = manager->fileMonitor();
    ASSERT_TRUE(monitor);
    // The first gathering fills the list and posts nothing.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return monitor->documentsURLs().size() == 1; }));
    // The condition is never true, so this just runs the loop for 0.2 seconds, giving a stray
    // notification time to arrive.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(changes, 0);

    // A home of its own keeps the child's settings and device library apart; the container is all
    // the two share.
    const std::string otherHome = testsupport::makeTempDirectory("otherdevice");
    librarytest::ChildProcess other("Library.DISABLED_ChildImportsIntoTheContainer",
                                    {{"LUMORA_TEST_HOME", otherHome}, {"LUMORA_CLOUD", container},
                                     {"LUMORA_TEST_IMPORT_SOURCE", source}});
    ASSERT_TRUE(other.started());
    // -1 means the child still runs; a clean exit gives 0.
    std::atomic<int> status{-1};
    // wait() blocks in waitpid, while the monitor's notifications need a spinning main loop, so
    // the waiting goes to a thread. It is joined before `status` is judged and before `other` is
    // destroyed, whose destructor reads the flag that wait() sets.
    std::thread waiter([&] { status = other.wait(); });
    // Either can come first, the child's exit or the announcement, so both are awaited together.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return status != -1 && changes == 1; }, 60));
    waiter.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A package holds several files. The extra half second would show a second announcement for
    // the same package.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(monitor->documentsURLs().size(), 2u);
    EXPECT_EQ(names(manager->listFiles(manager->rootPath(), ZELSortOrderName)),
              (std::vector<std::string>{"Existing", "Report"}));
}

// Follows one remote package through three states: known but not requested, requested, and
// arrived.
TEST_F(Library, PlaceholdersAreDownloadedOnlyWithAutomaticSync) {
    useContainer();
    ASSERT_TRUE(switchStorage(*manager, true).url);
    auto monitor = manager->fileMonitor();
    int changes = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFFileMonitor::kChangeNotification, monitor.get(), [&](const auto&) { ++changes; });
    // The first gathering posts nothing, so it must be over before the package appears. Otherwise
    // "Remote" would belong to it and `changes` would stay 0.
    testsupport::spinMainRunLoopUntil([&] { return monitor->metadataQuery().isStarted(); });
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);

    // The other device adds a package whose files this one lacks.
    const std::string package = manager->rootPath() + "/Remote.3F2A9C1B.zel";
    ASSERT_TRUE(foundation::createDirectoryAtPath(package));
    ASSERT_TRUE(icloud::makePlaceholder(package + "/DocumentMetadata.plist"));
    ASSERT_TRUE(icloud::makePlaceholder(package + "/Document.pdf"));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return changes == 1; }));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    // SetUp removed the automatic sync setting, so noticing the package must not ask for its
    // files.
    EXPECT_TRUE(icloud::downloadRequests().empty());
    EXPECT_FALSE(iCloudExtension::isDownloaded(package + "/Document.pdf"));
    EXPECT_FALSE(manager->isDownloaded(package + "/Document.pdf"));
    EXPECT_EQ(manager->itemPercentDownloaded(package + "/Document.pdf"), 0);

    // Turning the setting on starts the downloads at once, one request per file.
    foundation::UserDefaults::standardUserDefaults().setBool(true, settings::kZELAutomaticallySync);
    // The value is stored before the notification goes out, so an observer sees the new state
    // whether it reads the defaults or the payload.
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        settings::kAppSettingChanged, nullptr,
        foundation::Dictionary::make({{settings::kZELAutomaticallySync, foundation::boolean(true)}}));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([] { return icloud::downloadRequests().size() == 2; }));
    // Two requests have been seen; this pause lets a repeated one show up, which the exact
    // comparison below would reject.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    auto requests = icloud::downloadRequests();
    // The order of the requests is not part of the contract. After sorting, "Document.pdf"
    // precedes "DocumentMetadata.plist", because '.' sorts before 'M'.
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (std::vector<std::string>{package + "/Document.pdf", package + "/DocumentMetadata.plist"}));
    EXPECT_TRUE(manager->isDownloading(package + "/Document.pdf"));
    EXPECT_FALSE(manager->isDownloaded(package + "/Document.pdf"));

    // The bytes arrive.
    ASSERT_TRUE(testpdf::write(package + "/Document.pdf", librarytest::onePagePDF()));
    // Checked without spinning the loop: once the real file is on disk, both answers must change
    // at once.
    EXPECT_TRUE(manager->isDownloaded(package + "/Document.pdf"));
    EXPECT_FALSE(manager->isDownloading(package + "/Document.pdf"));
}

// Covers the three ends of a download: the file is already there, it arrives after a request, or
// it never comes and the attempts run out.
TEST_F(Library, DownloadManagerAnswersOnTheMainThreadOrGivesUp) {
    useContainer();
    const std::string local = root + "/local.pdf";
    ASSERT_TRUE(testpdf::write(local, "x"));
    // For a file already on disk the completion runs inside the call, so the flag is checked
    // without spinning the loop.
    bool immediate = false;
    iCloudDownloadManager::shareManager().startDownloadFileAtURL(local, [&](auto error) { immediate = !error; });
    EXPECT_TRUE(immediate);

    const std::string arriving = container + "/arriving.pdf";
    const std::string lost = container + "/lost.pdf";
    ASSERT_TRUE(icloud::makePlaceholder(arriving));
    ASSERT_TRUE(icloud::makePlaceholder(lost));
    // A short timeout makes the attempts for the lost file run out quickly. It applies beyond this
    // test, so it is set back to 30 once both answers are in.
    icloud::setCoordinatedReadTimeout(0.05);
    // The outer optional tells whether the completion ran, the inner one whether it brought an
    // error. A success is thus an engaged outer value with an empty inner one.
    std::optional<std::optional<icloud::Error>> arrived, gaveUp;
    iCloudDownloadManager::shareManager().startDownloadFileAtURL(arriving, [&](auto error) {
        EXPECT_TRUE(foundation::isMainThread());
        arrived = error;
    });
    // Goes through the manager rather than the download manager, and is held to the same limit of
    // attempts, as the count at the end shows.
    manager->requestDownloadFileAt(lost, [&](auto error) {
        EXPECT_TRUE(foundation::isMainThread());
        gaveUp = error;
    });
    // The server sends one file's bytes once it was asked for them.
    std::thread server([&] {
        auto asked = [&] {
            auto r = icloud::downloadRequests();
            return std::count(r.begin(), r.end(), arriving) > 0;
        };
        while (!asked()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        testpdf::write(arriving, "bytes");
    });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return arrived && gaveUp; }, 30));
    server.join();
    icloud::setCoordinatedReadTimeout(30);
    ASSERT_TRUE(arrived);
    EXPECT_FALSE(*arrived);
    ASSERT_TRUE(gaveUp && *gaveUp);
    EXPECT_EQ((*gaveUp)->code, ETIMEDOUT);
    auto requests = icloud::downloadRequests();
    // Each attempt makes one request. Only those for `lost` are counted, since the list also holds
    // those for `arriving`.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), lost), iCloudDownloadManager::kMaximumAttempts);
}

TEST_F(Library, RecentListFromTheOtherDeviceReplacesTheLocalOne) {
    useContainer();
    ASSERT_TRUE(switchStorage(*manager, true).url);
    auto recent = manager->recentManager();
    const std::string mine = makePackage(manager->rootPath(), "Mine");
    // Gives this device an entry of its own, which the arriving list must replace rather than
    // join.
    manager->updateLastOpenedDateForFile(mine);
    auto store = icloud::KeyValueStore::defaultStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->arrayForKey(settings::kCloudRecentDocumentsArray)->count(), 1u);

    int updates = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELRecentManager::kRecentUpdatedNotification, recent.get(), [&](const auto&) { ++updates; });
    // A second store over the same file acts as the other device within this process, so no child
    // is needed.
    icloud::KeyValueStore otherDevice(store->filePath());
    const std::string theirs = makePackage(manager->rootPath(), "Theirs");
    // Only the first entry is usable: the second lacks a date and the third has a number for its
    // path. The count of 1 below therefore shows that both bad entries were dropped and that the
    // local "Mine" did not survive.
    auto list = foundation::Array::make(
        {foundation::Dictionary::make({{"Path", foundation::str(theirs)}, {"Date", foundation::Date::now()}}),
         foundation::Dictionary::make({{"Path", foundation::str(mine)}}),  // no date: dropped
         foundation::Dictionary::make({{"Path", foundation::integer(3)}, {"Date", foundation::Date::now()}})});
    ASSERT_TRUE(otherDevice.setObject(list, settings::kCloudRecentDocumentsArray));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return updates == 1; }));
    // Read from the device's own defaults, not the shared store: the received list must have been
    // copied there.
    auto stored = foundation::UserDefaults::standardUserDefaults().arrayForKey(settings::kCloudRecentDocumentsArray);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 1u);
    EXPECT_EQ(names(manager->getAllRecentFiles()), std::vector<std::string>{"Theirs"});

    // Other keys of the store are not copied.
    ASSERT_TRUE(otherDevice.setObject(foundation::boolean(false), settings::kZELCloudEnabled));
    // The other device has just stored false for the cloud setting. After half a second this
    // device must still be in cloud storage, with no further Recent update.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    EXPECT_TRUE(cloudEnabled());
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(manager->isUbiquity());
}

// Splits at commas. When find() has no more commas, min() ends the last piece at the end of the
// text, and `at` then passes the size and stops the loop. "Two,One,Theirs" is cut at 3, 7 and 14
// into three names. An empty text gives no names, and a trailing comma adds no empty one.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t comma = std::min(text.find(',', at), text.size());
        out.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

// Child side: the other device starts (in cloud storage from its second start on), shows the
// Recent list it is told of, opens one document, shows Recent again and quits.
TEST_F(Library, DISABLED_OtherDeviceOpensOneDocument) {
    const char* open = std::getenv("LUMORA_TEST_OPEN");
    if (!open) GTEST_SKIP() << "runs as the child of RecentListsTheDocumentsOpenedWhileTheOtherDeviceWasOff";
    // The first run saves the cloud setting in its home, and SetUp keeps the settings of a given
    // home, so the second run begins in cloud storage and skips the switch.
    if (!manager->isUbiquity()) ASSERT_TRUE(switchStorage(*manager, true).url);
    // Set for the second run alone, as the first has no earlier list to hear of. It is checked
    // before the document is opened, so that the new entry joins the received list.
    if (const char* before = std::getenv("LUMORA_TEST_RECENT_BEFORE")) {
        const auto expected = splitNames(before);
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return names(manager->getAllRecentFiles()) == expected; }, 10))
            << ::testing::PrintToString(names(manager->getAllRecentFiles()));
    }
    manager->updateLastOpenedDateForFile(open);
    const auto expected = splitNames(std::getenv("LUMORA_TEST_RECENT_AFTER"));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return names(manager->getAllRecentFiles()) == expected; }, 10))
        << ::testing::PrintToString(names(manager->getAllRecentFiles()));
    // The process ends soon after this; the settings must be on disk for the next start from the
    // same home.
    foundation::UserDefaults::standardUserDefaults().synchronize();
}

// Two devices share the container: the other one opens a document and quits; this one starts
// after that, opens two; the other starts again and opens a third. Recent lists all four on
// both, and no device writes its old list over the shared one.
TEST_F(Library, RecentListsTheDocumentsOpenedWhileTheOtherDeviceWasOff) {
    useContainer();
    const std::string cloudRoot = container + "/Library/Documents";
    ASSERT_TRUE(foundation::createDirectoryAtPath(cloudRoot));
    std::map<std::string, std::string> package;
    for (const char* name : {"Theirs", "One", "Two", "Three"}) package[name] = makePackage(cloudRoot, name);
    // Both child runs use this one home, which makes the second a restart of the same device and
    // not a third device.
    const std::string otherHome = testsupport::makeTempDirectory("otherdevice");
    // Runs the other device from start to exit. A null `before` means that it expects no earlier
    // list. A failing ASSERT returns from this lambda only, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto otherDevice = [&](const std::string& open, const char* before, const char* after) {
        std::map<std::string, std::string> env{{"LUMORA_TEST_HOME", otherHome}, {"LUMORA_CLOUD", container},
                                               {"LUMORA_TEST_OPEN", package[open]}, {"LUMORA_TEST_RECENT_AFTER", after}};
        if (before) env["LUMORA_TEST_RECENT_BEFORE"] = before;
        librarytest::ChildProcess other("Library.DISABLED_OtherDeviceOpensOneDocument", env);
        ASSERT_TRUE(other.started());
        std::atomic<int> status{-1};
        std::thread waiter([&] { status = other.wait(); });
        // Keeps this device's run loop alive while the child works. The limit of 120 seconds
        // leaves room for the child's own waits of 10 seconds each.
        testsupport::spinMainRunLoopUntil([&] { return status != -1; }, 120);
        waiter.join();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other device opening " << open;
    };
    auto recent = [&] { return names(manager->getAllRecentFiles()); };

    ASSERT_NO_FATAL_FAILURE(otherDevice("Theirs", nullptr, "Theirs"));
    // Started after the other device wrote: told of its list.
    ASSERT_TRUE(switchStorage(*manager, true).url);
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recent() == std::vector<std::string>{"Theirs"}; }, 10))
        << ::testing::PrintToString(recent());
    manager->updateLastOpenedDateForFile(package["One"]);
    manager->updateLastOpenedDateForFile(package["Two"]);
    // No spinning here: documents opened on this device are listed at once, in front of the
    // received one.
    EXPECT_EQ(recent(), (std::vector<std::string>{"Two", "One", "Theirs"}));

    // The other device comes back: told of the two at its start, it adds the third to them.
    ASSERT_NO_FATAL_FAILURE(otherDevice("Three", "Two,One,Theirs", "Three,Two,One,Theirs"));
    const std::vector<std::string> all{"Three", "Two", "One", "Theirs"};
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recent() == all; }, 10)) << ::testing::PrintToString(recent());
    // Looks at the shared store itself rather than this device's view of it, where an overwritten
    // list would show as fewer than four entries.
    auto shared = icloud::KeyValueStore::defaultStore()->arrayForKey(settings::kCloudRecentDocumentsArray);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->count(), 4u);
}

TEST_F(Library, RecentListKeepsThirtyDistinctEntriesNewestFirst) {
    ZELRecentManager recent(false);
    EXPECT_EQ(recent.recentPaths()->count(), 0u);
    // Adds "/p0" to "/p30", 31 paths for 30 places. The oldest, "/p0", falls out, leaving "/p30"
    // at index 0 and "/p1" at index 29.
    for (int i = 0; i < 31; ++i) recent.addRecentPath("/p" + std::to_string(i));
    auto list = recent.recentPaths();
    ASSERT_EQ(list->count(), 30u);
    EXPECT_EQ(*list->objectAtIndexAs<foundation::Dictionary>(0)->textForKey("Path"), "/p30");
    EXPECT_EQ(*list->objectAtIndexAs<foundation::Dictionary>(29)->textForKey("Path"), "/p1");
    // "/p10" is already listed, at index 20. Adding it again brings it to the front and the count
    // stays 30.
    recent.addRecentPath("/p10");
    list = recent.recentPaths();
    EXPECT_EQ(list->count(), 30u);
    EXPECT_EQ(*list->objectAtIndexAs<foundation::Dictionary>(0)->textForKey("Path"), "/p10");
    recent.clearAllRecents();
    EXPECT_EQ(recent.getAllRecentPath()->count(), 0u);
}

}  // namespace

namespace {

using librarytest::Library;

TEST_F(Library, ImportIntoTheContainerBringsItsTransactionLogs) {
    useContainer();
    ASSERT_TRUE(switchStorage(*manager, true).url);
    auto item = import(source);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parentPath(), container + "/Library/Documents");
    EXPECT_TRUE(item->isUbiquity());
    EXPECT_TRUE(foundation::isDirectoryAtPath(item->path() + "/TransLogs"));
    // The logs must have left the temporary folder for the package; the folder itself remains,
    // only empty.
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(container + "/tmp.nosync")->empty());
    EXPECT_TRUE(librarytest::sameBytes(source, item->pdfFilePath()));
}

TEST_F(Library, FirstRunImportsTheShippedPDFsExcludedFromBackup) {
    const std::string resources = testsupport::makeTempDirectory("resources");
    setenv("LUMORA_RESOURCES", resources.c_str(), 1);
    // The first-run setup is a static function and works on the default manager, so the fixture's
    // manager is put in that place. It is taken out again at the end, or it would outlive this
    // test.
    ZELFileManager::setDefaultManager(manager);
    int refetches = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELFileManager::kRefetchAllDatabaseDataNotificationKey, nullptr, [&](const auto&) { ++refetches; });
    // Used twice: first without a "PDFs" folder, then with one. The completion has to be called in
    // both cases.
    auto runFirstRun = [] {
        bool done = false;
        ZELFileManager::setUpInitialDataWithCompletionHandler([&] { done = true; });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }, 30));
    };
    runFirstRun();  // no "PDFs" folder
    EXPECT_EQ(refetches, 0);

    ASSERT_TRUE(foundation::createDirectoryAtPath(resources + "/PDFs"));
    // The upper-case extension is deliberate: "Guide.PDF" must be imported, while "readme.txt"
    // must be passed over.
    ASSERT_TRUE(testpdf::write(resources + "/PDFs/Guide.PDF", librarytest::onePagePDF()));
    ASSERT_TRUE(testpdf::write(resources + "/PDFs/Intro.pdf", librarytest::onePagePDF()));
    ASSERT_TRUE(testpdf::write(resources + "/PDFs/readme.txt", "text"));
    runFirstRun();
    EXPECT_EQ(refetches, 1);
    auto files = manager->listFiles(root, ZELSortOrderName);
    EXPECT_EQ(librarytest::names(files), (std::vector<std::string>{"Guide", "Intro"}));
    // getxattr returns the length of the value, or a negative number when the attribute is
    // missing. So 1 below means a one-byte mark is present.
    char value[8];
    for (const auto& file : *files)
        EXPECT_EQ(::getxattr(file->path().c_str(), "user.lumora.excluded-from-backup", value, sizeof value), 1);
    // An ordinary import afterwards must stay unmarked: the exclusion is for the shipped files.
    auto later = import(source);
    ASSERT_TRUE(later);
    EXPECT_LT(::getxattr(later->path().c_str(), "user.lumora.excluded-from-backup", value, sizeof value), 0);
    EXPECT_FALSE(ZELFileManager::addSkipBackupAttributeToItemAtURL(root + "/missing"));
    ZELFileManager::setDefaultManager(nullptr);
    unsetenv("LUMORA_RESOURCES");
}

}  // namespace

namespace {

using librarytest::Library;

TEST_F(Library, CloudCopyRebuildsTheStoreOffTheMainThread) {
    useContainer();
    ASSERT_TRUE(switchStorage(*manager, true).url);
    auto item = import(source);
    ASSERT_TRUE(item);
    auto folder = manager->fileWithPath(manager->rootPath());
    EXPECT_FALSE(manager->makeCopyFile(item, folder));  // the blocking calls refuse the main thread

    // The worker assigns this plain pointer, and the main thread reads it only after the join.
    // Just `done`, which is polled meanwhile, has to be atomic.
    ZELEntityFilePtr copy;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        copy = manager->makeCopyFile(item, folder);
        done = true;
    });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done.load(); }, 30));
    worker.join();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->fileName(), "Report copy");
    EXPECT_TRUE(librarytest::sameBytes(source, copy->pdfFilePath()));
    EXPECT_TRUE(foundation::isDirectoryAtPath(copy->path() + "/TransLogs"));
    EXPECT_TRUE(foundation::fileExistsAtPath(copy->path() + "/DocumentMetadata.plist"));
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(container + "/tmp.nosync")->empty());
    // The rows came along: the page order written when the preview opened the source.
    auto document = manager->newDocumentForReading(copy->path());
    // `finished` ends the wait and `opened` keeps the answer, so a refused open fails at its own
    // check instead of looking like a timeout.
    bool opened = false, finished = false;
    document->openWithCompletionHandler([&](bool ok) { opened = ok, finished = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished; }));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(document->databaseAccessor()->fileAttributeWithName("RefPages"));
    EXPECT_EQ(librarytest::names(manager->listFiles(manager->rootPath(), ZELSortOrderName)),
              (std::vector<std::string>{"Report", "Report copy"}));
}

}  // namespace

namespace {

using librarytest::Library;

TEST_F(Library, PackageDownloadBringsEveryFileButSounds) {
    useContainer();
    ASSERT_TRUE(switchStorage(*manager, true).url);
    const std::string package = manager->rootPath() + "/Remote.3F2A9C1B.zel";
    ASSERT_TRUE(foundation::createDirectoryAtPath(package + "/Resources"));
    for (const char* file : {"/Document.pdf", "/Resources/image.png", "/Resources/voice.au"})
        ASSERT_TRUE(icloud::makePlaceholder(package + file));
    EXPECT_EQ(ZELManagedDocument::percentDownloadedDocumentURL(package), 0);
    // The server answers each request with the file's bytes.
    std::atomic<bool> serving{true};
    // Answers every request, whatever the file. Had the sound been requested it would have been
    // written too, so its absence at the end proves that it was not asked for.
    std::thread server([&] {
        // The index of the next unanswered request. The list only grows during the test, so each
        // pass goes on where the last one stopped.
        std::size_t answered = 0;
        while (serving) {
            auto requests = icloud::downloadRequests();
            for (; answered < requests.size(); ++answered) testpdf::write(requests[answered], "bytes");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::optional<std::optional<icloud::Error>> result;
    std::string pdf;
    ZELManagedDocument::downloadPDFFileForDocumentURL(package, [&](const std::string& path, auto error) {
        EXPECT_TRUE(foundation::isMainThread());
        pdf = path;
        result = error;
    });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.has_value(); }));
    // Without this the server loop would never end and the join would hang.
    serving = false;
    server.join();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(pdf, package + "/Document.pdf");
    // Complete is 1, not 100, and is reached although "voice.au" is still a placeholder: sounds do
    // not count.
    EXPECT_EQ(ZELManagedDocument::percentDownloadedDocumentURL(package), 1);
    EXPECT_TRUE(foundation::fileExistsAtPath(package + "/Resources/image.png"));
    EXPECT_FALSE(foundation::fileExistsAtPath(package + "/Resources/voice.au"));
}

}  // namespace
