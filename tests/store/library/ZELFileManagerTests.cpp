#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "LibraryTestSupport.h"
#include "support/PeerPictures.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "components/pdfrenderer/FileAppearances.h"
#include "components/pdfrenderer/FileBytes.h"
#include "components/pdfrenderer/TestClocks.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/data/PackageHold.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"
#include "store/library/ZELManagedDocument.h"
#include "store/files/ZELEntityFile.h"
#include "store/files/ZELItemDefaults.h"
#include "store/files/ZELRecentManager.h"
#include "support/PDFObjects.h"
#include "support/Restrict.h"

namespace {

using librarytest::Library;
using librarytest::names;

TEST_F(Library, DeviceRootIsPrivateAndKnownOnlyByItsExactPath) {
    EXPECT_EQ(root, home + "/Library/Documents");
    struct stat st;
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(foundation::isDirectoryAtPath(home + "/Library/Database"));
    EXPECT_TRUE(manager->fileWithPath(root));
    EXPECT_FALSE(manager->fileWithPath(root + "/"));
    EXPECT_FALSE(manager->fileWithPath(home + "/Library"));
    EXPECT_EQ(manager->activeDatabase(), nullptr);
}

TEST_F(Library, ImportMakesACompletePackage) {
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string component = item->path().substr(root.size() + 1);
    EXPECT_TRUE(std::regex_match(component, std::regex("Report\\.[0-9A-F]{8}\\.zel"))) << component;
    EXPECT_EQ(item->fileName(), "Report");
    EXPECT_TRUE(librarytest::sameBytes(source, item->pdfFilePath()));
    EXPECT_TRUE(foundation::fileExistsAtPath(item->path() + "/DocumentMetadata.plist"));
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(foundation::temporaryDirectory())->empty());

    auto preview = graphics::Image::fromFile(ZELManagedDocument::previewPathForFileURL(item->path()));
    ASSERT_TRUE(preview);
    // The first page's thumbnail: the page fitted to the preview's width, at the screen's scale.
    const auto size = ZELManagedDocument::previewSize();
    const float scale = graphics::Screen::scale();
    EXPECT_NEAR(preview->pixelWidth(), size.width * scale, 1);
    EXPECT_NEAR(preview->pixelHeight(), size.width * 792 / 612 * scale, 1);
    auto bytes = foundation::contentsOfFileAtPath(ZELManagedDocument::previewPathForFileURL(item->path()));
    ASSERT_GE(bytes->size(), 2u);
    EXPECT_EQ((*bytes)[0], 0xFF);  // JPEG
    EXPECT_EQ((*bytes)[1], 0xD8);

    // The store reopens.
    auto document = manager->newDocumentForReading(item->path());
    bool opened = false, done = false;
    document->openWithCompletionHandler([&](bool ok) { opened = ok, done = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(document->openPDFFile());
    document->closePDFFile();

    // A second import of the same name is numbered.
    auto second = import(source);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->fileName(), "Report 1");
}

// Packages are built without flushes and synced once before they are placed: what the
// completion hands over is whole at once, its store closed in rollback mode with no journal or
// log beside it and every page row written, and it opens as any package does, in WAL mode.
TEST_F(Library, ImportAnswersWithAWholePackageBuiltWithoutSyncs) {
    const std::string pdf = testsupport::makeTempDirectory("pages") + "/Pages.pdf";
    ASSERT_TRUE(testpdf::write(pdf, testpdf::build(std::vector<testpdf::Page>(7, {.content = testpdf::textAt(72, 700, "Page")}))));
    auto item = import(pdf);
    ASSERT_TRUE(item);
    const std::string store = item->path() + "/Store.sqlite";
    const auto header = [&] {
        auto bytes = foundation::contentsOfFileAtPath(store).value_or(std::vector<uint8_t>{});
        return bytes.size() >= 100 ? std::pair<int, int>(bytes[18], bytes[19]) : std::pair<int, int>(0, 0);
    };
    EXPECT_EQ(header(), std::make_pair(1, 1));  // rollback journal, not yet WAL
    auto entries = foundation::contentsOfDirectoryAtPath(item->path()).value_or(std::vector<std::string>{});
    for (const auto& name : entries) EXPECT_FALSE(name.starts_with("Store.sqlite-")) << name;
    EXPECT_TRUE(foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL(item->path())));
    EXPECT_TRUE(librarytest::sameBytes(pdf, item->pdfFilePath()));

    auto document = manager->documentForReader(item->path(), nullptr);
    bool opened = false, done = false;
    document->openWithCompletionHandler([&](bool ok) { opened = ok, done = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
    ASSERT_TRUE(opened);
    auto rows = document->managedObjectContext()->executeFetchRequest({"ZELEntityPage"});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 7u);
    auto reader = document->openPDFFile();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->pageArrayFromDatabase().value_or(std::vector<std::string>{}).size(), 7u);
    document->closePDFFile();
    EXPECT_EQ(header(), std::make_pair(2, 2));  // a store in use is in WAL mode
    done = false;
    document->closeWithCompletionHandler([&](bool) { done = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
}

// The blue and the red of a cover, counted apart.
std::pair<int, int> blueAndRed(const graphics::Image& cover) {
    const auto [red, blue] = testsupport::redAndBluePixels(cover);
    return {blue, red};
}

// An import's cover, which the user waits for, learns no slow appearance (the processor clock
// runs half the drawing bound at each read while it is drawn): the package is placed with its
// page's bound untouched and the appearance neither known nor given up, the cover showing the
// inks' strokes drawn from their points. Once placed the cover is drawn again learning the
// appearance within the page's bound, and announced for the grid: ten inks sharing an appearance
// that takes minutes give it up and show their strokes, a stamp gives it up and shows nothing; an ink whose appearance draws in time
// then (the clock still) shows that appearance. An ink whose appearance draws at once (the real
// clock) shows it on the import's cover, which is drawn once.
TEST_F(Library, AnImportsCoverLearnsNoSlowAppearanceAndIsDrawnAgainOncePlaced) {
    using Known = pdfrenderer::FileAppearances::Known;
    const testclocks::Reset reset;
    struct Case {
        const char* name;
        std::string pdf;
        pdfrenderer::FileAppearances::Key appearance;  // the inks' appearance stream
        double (*whileImported)(clockid_t);  // null: the real clock throughout
        double (*oncePlaced)(clockid_t);
        Known learnt;  // once the cover is drawn again
        bool strokes = true;  // inks: their strokes show while the appearance does not
    };
    for (const Case& c : {Case{"slow", testpdf::slowAppearances(10, true), {4 + 10, 0, false},
                               &testclocks::halfBoundARead, &testclocks::halfBoundARead, Known::GivenUp},
                          Case{"intime", testpdf::seeThroughFills(1000), {5, 0, false}, &testclocks::halfBoundARead,
                               &testclocks::still, Known::Paints},
                          Case{"stamp", testpdf::endlessAppearance("Stamp"), {5, 0, false}, &testclocks::halfBoundARead,
                               &testclocks::halfBoundARead, Known::GivenUp, false},
                          Case{"fast", testpdf::seeThroughFills(1000), {5, 0, false}, nullptr, nullptr, Known::Paints}}) {
        SCOPED_TRACE(c.name);
        const std::string pdf = testsupport::makeTempDirectory("inks") + "/" + c.name + ".pdf";
        ASSERT_TRUE(testpdf::write(pdf, c.pdf));
        struct Announced {
            graphics::ImagePtr cover;
            double timeLeft = 0;
            Known known{};
        };
        std::mutex mutex;
        std::vector<Announced> announced;
        auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
            ZELManagedDocument::kDidUpdatePreviewNotification, nullptr, [&](const foundation::Notification& note) {
                auto info = note.userInfo();
                auto path = info ? info->objectForKeyAs<foundation::String>("path") : nullptr;
                auto data = info ? info->objectForKeyAs<foundation::Data>("image") : nullptr;
                if (!path || !data || !path->value().starts_with(root + "/" + c.name)) return;
                // What the file's appearances know as the cover is announced.
                const auto bytes = pdfrenderer::FileBytes::read(path->value() + "/" + ZELEntityFile::kPDFFileName);
                Announced one{graphics::Image::fromData(data->bytes(), 1)};
                if (bytes) {
                    one.timeLeft = bytes->appearances()->timeLeft(0);
                    one.known = bytes->appearances()->known(c.appearance);
                }
                std::lock_guard lock(mutex);
                // The import's is announced before anything else is drawn for the package.
                if (announced.empty()) pdfrenderer::setProcessorClockForTesting(c.oncePlaced);
                announced.push_back(std::move(one));
            });
        const auto count = [&] {
            std::lock_guard lock(mutex);
            return announced.size();
        };
        pdfrenderer::setProcessorClockForTesting(c.whileImported);
        auto item = import(pdf);
        ASSERT_TRUE(item);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return count() >= 1; }));
        const auto first = announced[0];
        ASSERT_TRUE(first.cover);
        const auto [blue, red] = blueAndRed(*first.cover);
        if (c.whileImported) {
            EXPECT_EQ(first.timeLeft, pdfrenderer::kDrawingBoundSeconds) << "the import spent the page's bound";
            EXPECT_EQ(first.known, Known::NotYet);
            if (c.strokes) EXPECT_GT(blue, 20) << "the strokes";
            EXPECT_EQ(red, 0);
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return count() >= 2; }));
            const auto again = announced[1];
            ASSERT_TRUE(again.cover);
            EXPECT_EQ(again.known, c.learnt);
            const auto [blueAgain, redAgain] = blueAndRed(*again.cover);
            if (c.learnt == Known::GivenUp) {
                EXPECT_LE(again.timeLeft, 0);
                if (c.strokes) EXPECT_GT(blueAgain, 100);
                EXPECT_EQ(redAgain, 0);
            } else {
                EXPECT_GT(redAgain, 20) << "the appearance";
            }
            auto written = graphics::Image::fromFile(ZELManagedDocument::previewPathForFileURL(item->path()), 1);
            ASSERT_TRUE(written);
            EXPECT_EQ(blueAndRed(*written), blueAndRed(*again.cover));
        } else {
            EXPECT_EQ(first.known, Known::Paints);
            EXPECT_GT(red, 20) << "the appearance";
            // Nothing else queued for it: a job queued after the import ends with no second cover.
            std::atomic<bool> ran = false;
            ZELOperationQueue::queueLowPriorityBlock([&] { ran = true; });
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return ran.load(); }));
            testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
            EXPECT_EQ(count(), 1u);
        }
        pdfrenderer::setProcessorClockForTesting(nullptr);
    }
}

// A form whose document script shows an alert and whose field on the first page is formatted
// by a script: neither its import nor a cover drawn for the library runs a script of it (no
// alert comes up over the library), and each draws the cover.
TEST_F(Library, AnImportOrALibraryCoverRunsNoScriptOfTheForm) {
    const std::string pdf = testsupport::makeTempDirectory("form") + "/Order.pdf";
    ASSERT_TRUE(testpdf::write(
        pdf, pdfobjects::assemble({
                 "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R "
                 "/Names << /JavaScript << /Names [(open) << /S /JavaScript /JS (app.alert\\('opened'\\);) >>] >> >> >>",
                 "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                 "<< /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                 "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1234.5) /Rect [72 600 272 630] /P 4 0 R "
                 "/F 4 /DA (/Helv 12 Tf 0 g) /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"$\", true\\);) >> >> >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
             })));
    std::vector<std::string> alerts;
    struct AlertHandler {
        explicit AlertHandler(std::vector<std::string>& alerts) {
            ZELFormJavaScriptEngine::setAlertHandler([&alerts](const std::string& message) { alerts.push_back(message); });
        }
        ~AlertHandler() { ZELFormJavaScriptEngine::setAlertHandler(nullptr); }
    } handler(alerts);
    auto item = import(pdf);
    ASSERT_TRUE(item);
    const std::string preview = ZELManagedDocument::previewPathForFileURL(item->path());
    EXPECT_TRUE(foundation::fileExistsAtPath(preview));
    EXPECT_EQ(alerts, std::vector<std::string>{}) << "the import";

    ASSERT_TRUE(foundation::removeItemAtPath(preview));
    bool drawn = false;
    manager->createPreviewImageForFileURL(item->path(), [&] { drawn = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return drawn; }, 30));
    EXPECT_TRUE(foundation::fileExistsAtPath(preview));
    EXPECT_EQ(alerts, std::vector<std::string>{}) << "the library cover";
}

TEST_F(Library, ImportRefusesWhatIsNoPDF) {
    const std::string text = testsupport::makeTempDirectory() + "/notes.pdf";
    ASSERT_TRUE(testpdf::write(text, "just text"));
    for (const std::string& path : {text, text + ".missing"}) {
        bool called = false;
        manager->importFileFromPath(path, nullptr, [&](ZELEntityFilePtr file) {
            called = true;
            EXPECT_FALSE(file);
        });
        // Checked off the main thread, answered on it.
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return called; })) << path;
    }
    EXPECT_TRUE(rootEntries().empty());
}

// Imports asked together are built and placed while the main thread does not turn; names go
// and answers come in the order asked, the bad files refused in their turn.
TEST_F(Library, ImportsRunOffTheMainThreadAndAnswerInOrder) {
    const std::string bad = testsupport::makeTempDirectory("bad") + "/Report.pdf";
    ASSERT_TRUE(testpdf::write(bad, "not a pdf"));
    const std::vector<std::string> paths = {source, source, bad, source, std::string("nul\0.pdf", 8), source};
    std::vector<std::pair<std::size_t, std::string>> answers;  // index, the new item's name or ""
    for (std::size_t i = 0; i < paths.size(); ++i)
        manager->importFileFromPath(paths[i], nullptr, [&answers, i](ZELEntityFilePtr file) {
            answers.push_back({i, file ? file->fileName() : ""});
        });
    const auto placed = [&] { return manager->listFiles(root, ZELSortOrderName).value_or(ZELEntityFileList{}).size(); };
    for (int i = 0; i < 3000 && placed() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(names(manager->listFiles(root, ZELSortOrderName)),
              (std::vector<std::string>{"Report", "Report 1", "Report 2", "Report 3"}));
    EXPECT_TRUE(answers.empty());  // answers wait for the main thread
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return answers.size() == paths.size(); }));
    EXPECT_EQ(answers, (std::vector<std::pair<std::size_t, std::string>>{
                           {0, "Report"}, {1, "Report 1"}, {2, ""}, {3, "Report 2"}, {4, ""}, {5, "Report 3"}}));
    const auto files = manager->listFiles(root, ZELSortOrderName).value_or(ZELEntityFileList{});
    for (const auto& file : files) {
        EXPECT_TRUE(librarytest::sameBytes(source, file->pdfFilePath())) << file->fileName();
        EXPECT_TRUE(foundation::fileExistsAtPath(ZELManagedDocument::previewPathForFileURL(file->path())));
    }
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(foundation::temporaryDirectory())->empty());
}

// A batch keeps at most its window asked and not yet built; once told to stop it asks no more
// and ends once, after the last answer of those asked.
TEST_F(Library, ImportBatchKeepsItsWindowAndStopsWhenTold) {
    std::vector<ZELFileManager::ImportItem> items(6, {source, nullptr, "Batch"});
    std::vector<std::size_t> answered;
    int ends = 0;
    std::vector<std::size_t> answeredWhenAsked;
    manager->importFiles(
        items, 2,
        [&](std::size_t at, ZELEntityFilePtr file, ZELFileManager::ImportFailure) {
            answered.push_back(at);
            EXPECT_TRUE(file);
        },
        [&] { ++ends; },
        [&] {
            answeredWhenAsked.push_back(answered.size());
            return answeredWhenAsked.size() <= 3;
        });
    EXPECT_EQ(answeredWhenAsked.size(), 2u);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return ends > 0; }));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(ends, 1);
    // The third is asked once one of the first two is built, before any is flushed and answered.
    ASSERT_EQ(answeredWhenAsked.size(), 4u);
    EXPECT_EQ(answeredWhenAsked[2], 0u);
    EXPECT_EQ(answered, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(names(manager->listFiles(root, ZELSortOrderName)), (std::vector<std::string>{"Batch", "Batch 1", "Batch 2"}));

    // Run to its end, the whole batch answers in order.
    answered.clear();
    manager->importFiles(items, 3, [&](std::size_t at, ZELEntityFilePtr, ZELFileManager::ImportFailure) { answered.push_back(at); }, [&] { ++ends; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return ends == 2; }));
    EXPECT_EQ(answered, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(manager->listFiles(root, ZELSortOrderName)->size(), 9u);
}

// A private file may become the package's own PDF (moved in); a link in its place is never
// followed, and a caller's file is always copied. Each document stays whole once its source is changed or gone.
TEST_F(Library, PrivateFilesAreTakenOverAndOtherSourcesCopied) {
    const std::string folder = testsupport::makeTempDirectory("private");
    const auto original = foundation::contentsOfFileAtPath(source);
    ASSERT_TRUE(original);
    struct Case {
        const char* name;
        bool privateFile;
        bool asLink;
    };
    const Case cases[] = {{"Taken", true, false}, {"Linked", true, true}, {"Copied", false, false}};
    std::vector<ZELFileManager::ImportItem> items;
    for (const auto& c : cases) {
        const std::string path = folder + "/" + c.name + ".pdf";
        if (c.asLink) std::filesystem::create_symlink(source, path);
        else std::filesystem::copy_file(source, path);
        if (c.privateFile && !c.asLink) ::chmod(path.c_str(), 0600);
        items.push_back({path, nullptr, c.name, c.privateFile});
    }
    std::vector<ZELEntityFilePtr> files(items.size());
    bool done = false;
    manager->importFiles(items, 3, [&](std::size_t at, ZELEntityFilePtr file, ZELFileManager::ImportFailure) { files[at] = file; }, [&] { done = true; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
    std::vector<mode_t> modes;
    for (std::size_t i = 0; i < items.size(); ++i) {
        ASSERT_TRUE(files[i]) << cases[i].name;
        struct stat st;
        ASSERT_EQ(::lstat(files[i]->pdfFilePath().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << cases[i].name;
        modes.push_back(st.st_mode);
    }
    // The same file either way, its mode included (the private file was made 0600).
    EXPECT_EQ(modes, std::vector<mode_t>(3, modes.back()));
    // The private file was moved in, nothing is left at its name; the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(items[0].path)));
    EXPECT_TRUE(std::filesystem::is_symlink(items[1].path));
    // The caller's file changes after its import; the link is removed.
    std::ofstream(items[2].path, std::ios::app) << "appended";
    std::filesystem::remove(items[1].path);
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(foundation::contentsOfFileAtPath(files[i]->pdfFilePath()), original) << cases[i].name;
    EXPECT_EQ(names(manager->listFiles(root, ZELSortOrderName)), (std::vector<std::string>{"Copied", "Linked", "Taken"}));
}

TEST_F(Library, NamingCases) {
    // Folders: Notes, then Notes 1 and Notes 2.
    for (const char* expected : {"Notes", "Notes 1", "Notes 2"}) {
        auto folder = manager->addNewFolderWithName("Notes", root);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->fileName(), expected);
        EXPECT_EQ(folder->path(), root + "/" + expected + ".folder");
    }
    // A document and a folder share one name space.
    auto report = manager->fileWithPath(makePackage(root, "Report"));
    EXPECT_EQ(manager->addNewFolderWithName("Report", root)->fileName(), "Report 1");
    // Copies in their own folder.
    auto rootItem = manager->fileWithPath(root);
    auto copy1 = manager->makeCopyFile(report, rootItem);
    auto copy2 = manager->makeCopyFile(report, rootItem);
    ASSERT_TRUE(copy1 && copy2);
    EXPECT_EQ(copy1->fileName(), "Report copy");
    EXPECT_EQ(copy2->fileName(), "Report copy 1");
    EXPECT_EQ(copy1->pathExtensionIncludeUUID(), "3F2A9C1B.zel");
    EXPECT_TRUE(librarytest::sameBytes(report->pdfFilePath(), copy1->pdfFilePath()));
    // Renaming to its own name, and moving into the folder it is in, give the next number.
    EXPECT_EQ(manager->renameFile(copy1, "Report copy"), "Report copy 2");
    EXPECT_EQ(copy1->path(), root + "/Report copy 2.3F2A9C1B.zel");
    EXPECT_TRUE(manager->moveFile(copy2, root));
    EXPECT_EQ(copy2->fileName(), "Report copy 1 1");
    EXPECT_TRUE(foundation::fileExistsAtPath(copy2->path()));
    // Importing into a folder that holds a Report.
    auto notes = manager->fileWithPath(root + "/Notes.folder");
    makePackage(notes->path(), "Report");
    auto imported = import(source, notes);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->fileName(), "Report 1");
    EXPECT_EQ(imported->parentPath(), notes->path());
    // A folder never goes into itself or below itself.
    auto inner = manager->addNewFolderWithName("Inner", notes->path());
    EXPECT_FALSE(manager->moveFile(notes, notes->path()));
    EXPECT_FALSE(manager->moveFile(notes, inner->path()));
    EXPECT_FALSE(manager->makeCopyFile(notes, inner));
    EXPECT_TRUE(foundation::isDirectoryAtPath(notes->path()));
}

TEST_F(Library, ListingSearchAndOrder) {
    makePackage(root, "b");
    makePackage(root, "A");
    makePackage(root, "NoPDF", false);
    auto folder = manager->addNewFolderWithName("Sub", root);
    makePackage(folder->path(), "deep report");
    ASSERT_TRUE(foundation::writeFileAtomically(root + "/Folder.plist", std::vector<uint8_t>{}));

    EXPECT_EQ(names(manager->listFiles(root, ZELSortOrderName)), (std::vector<std::string>{"A", "b", "Sub"}));
    EXPECT_EQ(names(manager->listFiles(root, 1, ZELSortOrderName)), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(names(manager->listFiles(root, 0, ZELSortOrderName)), (std::vector<std::string>{"Sub"}));
    EXPECT_TRUE(manager->fileWithPath(root + "/NoPDF.3F2A9C1B.zel"));  // an item, never listed
    EXPECT_FALSE(manager->listFiles(root + "/missing.folder", ZELSortOrderName));

    EXPECT_EQ(names(manager->searchFilesWithKeyword("", root, ZELSortOrderName)),
              (std::vector<std::string>{"A", "b", "deep report"}));
    EXPECT_EQ(names(manager->searchFilesWithKeyword("REPORT", root, ZELSortOrderName)),
              (std::vector<std::string>{"deep report"}));
    EXPECT_EQ(names(manager->getRescurseAllChildOfFolder(root)), (std::vector<std::string>{"A", "b", "deep report"}));

    // Case is ignored beyond ASCII too.
    auto accents = manager->addNewFolderWithName("Accents", root);
    for (const char* name : {"Zebra", "\xC3\x89" "clair", "apple"}) makePackage(accents->path(), name);
    EXPECT_EQ(names(manager->listFiles(accents->path(), ZELSortOrderName)),
              (std::vector<std::string>{"apple", "Zebra", "\xC3\x89" "clair"}));
    EXPECT_EQ(names(manager->searchFilesWithKeyword("\xC3\xA9" "CL", accents->path(), ZELSortOrderName)),
              std::vector<std::string>{"\xC3\x89" "clair"});

    // Newest first.
    const std::string older = root + "/b.3F2A9C1B.zel";
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), times, 0), 0);
    auto byDate = names(manager->listFiles(root, 1, ZELSortOrderLastModified));
    EXPECT_EQ(byDate, (std::vector<std::string>{"A", "b"}));
}

TEST_F(Library, DeleteRemovesTheItemAndNothingElse) {
    auto folder = manager->addNewFolderWithName("Old", root);
    makePackage(folder->path(), "inside");
    EXPECT_TRUE(manager->deleteFileWithFileID(folder->path()));
    EXPECT_FALSE(foundation::fileExistsAtPath(folder->path()));
    EXPECT_FALSE(manager->deleteFileWithFileID(folder->path()));
    EXPECT_FALSE(manager->deleteFileWithFileID(root));
    EXPECT_TRUE(foundation::isDirectoryAtPath(root));
}

// A library folder on another file system (a mount, or a seam answering EXDEV across it):
// documents and folders move in and out and are deleted there as anywhere else, leaving nothing
// behind; an item whose work still holds it stays where it is.
TEST_F(Library, MoveAndDeleteWorkAcrossFileSystems) {
    static std::string mounted;
    struct Reset {
        ~Reset() { foundation::setRenameAt2ForTesting(nullptr); }
    } reset;
    const std::string pdf = librarytest::onePagePDF();
    const auto visible = [](const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& name : foundation::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{}))
            if (!name.starts_with(".")) out.push_back(name);
            else ADD_FAILURE() << "left in " << folder << ": " << name;
        return out;
    };
    ASSERT_TRUE(manager->addNewFolderWithName("Mount", root) && manager->addNewFolderWithName("Seam", root));
    for (const bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "tmpfs" : "seam");
        mounted = root + (tmpfs ? "/Mount.folder" : "/Seam.folder");
        std::unique_ptr<testsupport::SmallFileSystem> small;
        if (tmpfs) {
            small = std::make_unique<testsupport::SmallFileSystem>(16 << 20, mounted);
            if (small->path().empty()) continue;  // nothing can be mounted here: the seam runs
        } else {
            foundation::setRenameAt2ForTesting([](int from, const char* path, int to, const char* toPath, unsigned flags) {
                if (ZELFileManagerCore::isInside(path, mounted) != ZELFileManagerCore::isInside(toPath, mounted)) {
                    errno = EXDEV;
                    return -1;
                }
                return ::renameat2(from, path, to, toPath, flags);
            });
        }
        auto paper = manager->fileWithPath(makePackage(root, "paper"));
        auto folder = manager->addNewFolderWithName("Folder", root);
        makePackage(folder->path(), "inside");
        const std::string held = makePackage(root, "held");
        EXPECT_TRUE(manager->deleteFileWithFileID(makePackage(mounted, "there")));
        EXPECT_EQ(visible(mounted), std::vector<std::string>{});

        EXPECT_TRUE(manager->moveFile(paper, mounted));
        EXPECT_EQ(paper->path(), mounted + "/paper.3F2A9C1B.zel");
        EXPECT_EQ(testsupport::readFile(paper->pdfFilePath()), pdf);
        EXPECT_EQ(manager->moveFiles({folder}, mounted), 1u);
        EXPECT_EQ(testsupport::readFile(mounted + "/Folder.folder/inside.3F2A9C1B.zel/Document.pdf"), pdf);
        EXPECT_EQ(visible(root), (std::vector<std::string>{"Mount.folder", "Seam.folder", "held.3F2A9C1B.zel"}));
        {
            // Its work holds it: on the main thread it is left where it is, whole.
            const auto hold = data::PackageHold::make(held);
            EXPECT_FALSE(manager->moveFile(manager->fileWithPath(held), mounted));
            EXPECT_EQ(testsupport::readFile(held + "/Document.pdf"), pdf);
        }
        EXPECT_TRUE(manager->moveFile(manager->fileWithPath(held), mounted));

        // Back out, and deleted where it lies.
        EXPECT_TRUE(manager->moveFile(paper, root));
        EXPECT_EQ(paper->path(), root + "/paper.3F2A9C1B.zel");
        EXPECT_EQ(testsupport::readFile(paper->pdfFilePath()), pdf);
        EXPECT_TRUE(manager->deleteFileWithFileID(mounted + "/Folder.folder"));
        EXPECT_TRUE(manager->deleteFileWithFileID(mounted + "/held.3F2A9C1B.zel"));
        EXPECT_EQ(visible(mounted), std::vector<std::string>{});
        EXPECT_TRUE(manager->deleteFileWithFileID(paper->path()));
        EXPECT_EQ(visible(root), (std::vector<std::string>{"Mount.folder", "Seam.folder"}));
        foundation::setRenameAt2ForTesting(nullptr);
    }
}

TEST_F(Library, HostileNamesAndPaths) {
    const std::string outside = testsupport::makeTempDirectory("outside");
    ASSERT_TRUE(testpdf::write(outside + "/Document.pdf", librarytest::onePagePDF()));
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/evil.zel").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/evil.folder").c_str()), 0);

    struct Case {
        std::string name;
        std::string expected;  // the folder made, "" when refused
    };
    const std::string longName(300, 'x');
    const Case cases[] = {
        {"a/b", "a-b"},
        {"../x", "..-x"},
        {"..", ".."},
        {std::string("nul\0byte", 8), "nul-byte"},
        {"bell\x07", "bell"},
        {"\x01\x02", ""},
        {longName, std::string(255 - 13, 'x')},
    };
    std::set<std::string> expected = {"evil.zel", "evil.folder"};
    for (const auto& c : cases) {
        auto folder = manager->addNewFolderWithName(c.name, root);
        if (c.expected.empty()) {
            EXPECT_FALSE(folder);
        } else {
            ASSERT_TRUE(folder) << c.expected;
            EXPECT_EQ(folder->fileName(), c.expected);
            EXPECT_EQ(folder->parentPath(), root);
            expected.insert(c.expected + ".folder");
        }
        // The same names given to an import and a rename.
        auto imported = import(source, nullptr, c.name);
        if (c.expected.empty()) {
            EXPECT_FALSE(imported);
        } else {
            ASSERT_TRUE(imported);
            EXPECT_EQ(imported->parentPath(), root);
            EXPECT_LE(imported->path().size() - root.size() - 1, 255u);
            EXPECT_EQ(manager->renameFile(imported, "\x03"), imported->fileName());  // refused: old name kept
            expected.insert(imported->path().substr(root.size() + 1));
        }
        auto entries = rootEntries();
        EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected) << c.expected;
    }

    // Links are never items, and nothing acts through them.
    EXPECT_FALSE(manager->fileWithPath(root + "/evil.zel"));
    EXPECT_FALSE(manager->fileWithPath(root + "/evil.folder/../evil.zel"));
    EXPECT_FALSE(manager->fileWithPath(outside));
    EXPECT_FALSE(manager->deleteFileWithFileID(root + "/evil.zel"));
    EXPECT_FALSE(manager->listFiles(root + "/evil.folder", ZELSortOrderName));
    EXPECT_FALSE(manager->addNewFolderWithName("planted", root + "/evil.folder"));
    EXPECT_FALSE(import(source, std::make_shared<ZELEntityFile>(root + "/evil.folder")));
    auto listed = names(manager->listFiles(root, ZELSortOrderName));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "evil"), 0);
    auto victim = std::make_shared<ZELEntityFile>(root + "/evil.zel");
    EXPECT_EQ(manager->renameFile(victim, "moved"), "evil");
    EXPECT_FALSE(manager->moveFile(victim, root + "/a-b.folder"));
    EXPECT_FALSE(manager->makeCopyFile(victim, manager->fileWithPath(root)));
    // A recent entry that points outside is left out.
    manager->updateLastOpenedDateForFile(outside);
    manager->updateLastOpenedDateForFile(root + "/evil.zel");
    EXPECT_TRUE(manager->getAllRecentFiles().empty());

    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(outside)->size(), 1u);
    EXPECT_EQ(testsupport::readFile(outside + "/Document.pdf"), librarytest::onePagePDF());
    auto entries = rootEntries();
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
}

TEST_F(Library, RecentFilesSkipGoneEntriesWithoutRemovingThem) {
    auto a = manager->fileWithPath(makePackage(root, "A"));
    auto b = manager->fileWithPath(makePackage(root, "B"));
    manager->updateLastOpenedDateForFile(a->path());
    manager->updateLastOpenedDateForFile(b->path());
    EXPECT_EQ(names(manager->getAllRecentFiles()), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(manager->getAllRecentFiles()[0]->lastOpened());
    // Gone from the disk without the library: a delete takes its entries with it.
    ASSERT_TRUE(foundation::removeItemAtPath(b->path()));
    EXPECT_EQ(names(manager->getAllRecentFiles()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(manager->recentManager()->recentPaths()->count(), 2u);
    manager->clearAllRecentFile();
    EXPECT_TRUE(manager->getAllRecentFiles().empty());
}

// What names an item by path in the defaults: its own path and paths below it, never a sibling
// whose name begins with its own. Moves apply in order; a delete leaves everything else.
TEST(ItemDefaults, EntriesFollowMovesInOrderAndGoWithTheirItemOnly) {
    using ZELItemDefaults::names;
    EXPECT_TRUE(names("/lib/Box.folder", "/lib/Box.folder"));
    EXPECT_TRUE(names("/lib/Box.folder/A.0000000A.zel", "/lib/Box.folder"));
    EXPECT_FALSE(names("/lib/Box.folder2/A.0000000A.zel", "/lib/Box.folder"));
    EXPECT_FALSE(names("/lib", "/lib/Box.folder"));

    foundation::UserDefaults defaults(testsupport::makeTempDirectory("defaults") + "/defaults.archive");
    auto entry = [](const std::string& path) {
        return foundation::Dictionary::make({{"Path", foundation::str(path)}, {"Page", foundation::integer(2)}});
    };
    defaults.setObject(foundation::Array::make({entry("/lib/Box.folder/A.0000000A.zel"), entry("/lib/Box.folder2/B.0000000B.zel")}),
                       settings::kRecentOpenTabsArray);
    defaults.setInteger(3, "/lib/Box.folder/A.0000000A.zel");
    defaults.setInteger(4, "/lib/Box.folder2/B.0000000B.zel");
    defaults.setObject(foundation::str("/lib/Box.folder"), settings::kParentID);
    defaults.setInteger(5, "RecentButtonKey");
    // The folder renamed, then moved: both apply.
    ZELItemDefaults::itemsMoved(defaults, {{"/lib/Box.folder", "/lib/Crate.folder"},
                                           {"/lib/Crate.folder", "/lib/Target.folder/Crate.folder"}});
    const std::string a = "/lib/Target.folder/Crate.folder/A.0000000A.zel";
    auto tabs = [&] {
        std::vector<std::string> out;
        const auto list = defaults.arrayForKey(settings::kRecentOpenTabsArray);
        for (const auto& value : *list) {
            auto dictionary = foundation::cast<foundation::Dictionary>(value);
            out.push_back(*dictionary->textForKey("Path") + " " + std::to_string(dictionary->objectForKeyAs<foundation::Number>("Page")->intValue()));
        }
        return out;
    };
    EXPECT_EQ(tabs(), (std::vector<std::string>{a + " 2", "/lib/Box.folder2/B.0000000B.zel 2"}));
    EXPECT_EQ(defaults.integerForKey(a), 3);
    EXPECT_FALSE(defaults.objectForKey("/lib/Box.folder/A.0000000A.zel"));
    EXPECT_EQ(defaults.stringForKey(settings::kParentID)->value(), "/lib/Target.folder/Crate.folder");

    ZELItemDefaults::itemRemoved(defaults, "/lib/Target.folder/Crate.folder");
    EXPECT_EQ(tabs(), std::vector<std::string>{"/lib/Box.folder2/B.0000000B.zel 2"});
    EXPECT_FALSE(defaults.objectForKey(a));
    EXPECT_FALSE(defaults.objectForKey(settings::kParentID));
    EXPECT_EQ(defaults.integerForKey("/lib/Box.folder2/B.0000000B.zel"), 4);
    EXPECT_EQ(defaults.integerForKey("RecentButtonKey"), 5);
}

// Imports 40 copies of a PDF into the library of `home` and exits as the first one is reported,
// while the others are being built, flushed or placed.
[[noreturn]] void importThenExit(const std::string& home) {
    setenv("LUMORA_HOME", home.c_str(), 1);
    auto manager = ZELFileManager::make();
    const std::string source = home + "/Report.pdf";
    std::vector<ZELFileManager::ImportItem> items;
    for (int i = 0; i < 40; ++i) items.push_back({source, nullptr, "Report " + std::to_string(i)});
    manager->importFiles(std::move(items), 8, [](std::size_t, ZELEntityFilePtr, ZELFileManager::ImportFailure) { std::exit(0); }, [] { std::_Exit(3); });
    testsupport::spinMainRunLoopUntil([] { return false; }, 120);
    std::_Exit(5);
}

// The process ends amid imports: nothing half-made is left in the temporary folder or the
// library, and every document that reached the library is whole.
TEST(ImportExit, NothingHalfMadeIsLeftWhenTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again: the home comes from the parent through the environment.
    constexpr const char* kHome = "LUMORA_TEST_IMPORT_EXIT_HOME";
    if (!std::getenv(kHome)) {
        const std::string home = testsupport::makeTempDirectory("import-exit");
        ASSERT_TRUE(testpdf::write(home + "/Report.pdf", librarytest::onePagePDF()));
        setenv(kHome, home.c_str(), 1);
    }
    const std::string home = std::getenv(kHome);
    EXPECT_EXIT(importThenExit(home), ::testing::ExitedWithCode(0), "");
    unsetenv(kHome);
    const auto left = foundation::contentsOfDirectoryAtPath(home + "/tmp");
    EXPECT_TRUE(!left || left->empty()) << (left ? left->size() : 0) << " left";
    const auto placed = foundation::contentsOfDirectoryAtPath(home + "/Library/Documents").value_or(std::vector<std::string>{});
    EXPECT_FALSE(placed.empty());
    for (const auto& name : placed) {
        EXPECT_TRUE(name.ends_with(".zel")) << name;
        EXPECT_TRUE(librarytest::sameBytes(home + "/Report.pdf", home + "/Library/Documents/" + name + "/Document.pdf")) << name;
    }
}

// Child side of the tests below: asks the process's first imports, one more than are built at
// once, and exits at once or once a package has its PDF (the others' stores are being made). Or
// "stopped": imports one, then asks one more and stops the dispatch pool before exiting.
TEST_F(Library, DISABLED_ChildExitsAmidItsFirstImports) {
    const char* moment = std::getenv("LUMORA_TEST_EXIT_MOMENT");
    if (!moment) GTEST_SKIP() << "runs as the child of TheFirstImportsEndBeforeTheProcessDoes";
    if (std::string(moment) == "stopped") {
        if (!import(source)) std::_Exit(3);
        manager->importFileFromPath(source, nullptr, [](ZELEntityFilePtr) {});
        foundation::DispatchThreadPool::shared().stop();
        std::exit(0);
    }
    for (std::size_t i = 0; i <= ZELFileManager::importWorkerCount(); ++i)
        manager->importFileFromPath(source, nullptr, [](ZELEntityFilePtr) {});
    if (std::string(moment) == "copied")
        testsupport::spinMainRunLoopUntil([&] {
            for (const auto& name : foundation::contentsOfDirectoryAtPath(home + "/tmp").value_or(std::vector<std::string>{}))
                if (foundation::fileExistsAtPath(home + "/tmp/" + name + "/Document.pdf")) return true;
            return false;
        }, 60);
    std::exit(0);
}

// The process ends while its first imports are under way: they end before what they use is torn
// down, the process exits cleanly (no sanitizer report), and every document is whole in the library.
TEST_F(Library, TheFirstImportsEndBeforeTheProcessDoes) {
    for (const char* moment : {"asked", "copied"}) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(moment) + ", run " + std::to_string(run));
            const std::string childHome = testsupport::makeTempDirectory("exit-home");
            librarytest::ChildProcess child("Library.DISABLED_ChildExitsAmidItsFirstImports",
                                            {{"LUMORA_TEST_HOME", childHome}, {"LUMORA_TEST_EXIT_MOMENT", moment}});
            ASSERT_TRUE(child.started());
            int status = 0;
            ASSERT_TRUE(child.waitFor(120, status)) << "the child hangs at exit";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(childHome + "/tmp").value_or(std::vector<std::string>{}).empty());
            const std::string documents = childHome + "/Library/Documents";
            const auto placed = foundation::contentsOfDirectoryAtPath(documents).value_or(std::vector<std::string>{});
            EXPECT_EQ(placed.size(), ZELFileManager::importWorkerCount() + 1);
            for (const auto& name : placed)
                EXPECT_TRUE(librarytest::sameBytes(source, documents + "/" + name + "/Document.pdf")) << name;
        }
    }
}

// Imports the pool dropped when it was stopped before exit are not waited for: the process ends.
TEST_F(Library, ExitAfterThePoolStoppedDoesNotWaitForDroppedImports) {
    librarytest::ChildProcess child("Library.DISABLED_ChildExitsAmidItsFirstImports",
                                    {{"LUMORA_TEST_HOME", testsupport::makeTempDirectory("exit-home")},
                                     {"LUMORA_TEST_EXIT_MOMENT", "stopped"}});
    ASSERT_TRUE(child.started());
    int status = 0;
    ASSERT_TRUE(child.waitFor(120, status)) << "the child hangs at exit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
