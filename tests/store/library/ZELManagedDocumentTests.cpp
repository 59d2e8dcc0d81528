/*
 * Exercises managed documents and the file manager against real packages on disk: creating,
 * opening, closing, deleting, previews, forms, imported rows and package walks. The test body runs
 * on the main thread, so asynchronous calls go through await, which turns the run loop until the
 * completion arrives, while blocking calls run on worker threads. The usual path is to import a
 * PDF, get a managed document from the manager, open its store, take a PDF document from it, then
 * close the PDF document before the store. That order matters because a PDF document that outlives
 * its managed document keeps the store open and holds up a deletion.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/mount.h>

#include "LibraryTestSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "platform/data/PackageHold.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "support/Restrict.h"

namespace {

using librarytest::Library;

// Turns a completion-based call into a plain bool. The completion writes into a local while the
// main run loop is spun, so this must be called on the main thread. If no answer comes before the
// spin gives up, the test is marked failed and the result is false, the same value as a refusal.
bool await(const std::function<void(data::ManagedDocument::Completion)>& operation) {
    std::optional<bool> result;
    operation([&](bool ok) { result = ok; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.has_value(); }));
    return result.value_or(false);
}

TEST_F(Library, BlockingCallsAnswerNoOnTheMainThreadAndWorkElsewhere) {
    auto item = manager->fileWithPath(makePackage(root, "Report"));
    auto document = manager->newManagedDocumentWithURL(item->path() + "-new.zel");
    // The test body is itself the main thread, so these three calls are refused. The save is
    // refused too, which leaves the path free for the worker to create below.
    EXPECT_FALSE(document->synchronousSaveToURL(document->fileURL(), data::ManagedDocument::SaveOperation::ForCreating));
    EXPECT_FALSE(document->synchronousOpen());
    EXPECT_FALSE(document->synchronousClose());

    // Elsewhere they need no turn of the main thread.
    bool created = false, closed = false, reopened = false;
    std::thread worker([&] {
        created = document->synchronousSaveToURL(document->fileURL(), data::ManagedDocument::SaveOperation::ForCreating);
        closed = document->synchronousClose();
        reopened = document->synchronousOpen();
    });
    // join blocks the main thread without turning its run loop, so a blocking call that secretly
    // needed the loop would hang here.
    worker.join();
    EXPECT_TRUE(created);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(reopened);
    // The worker left the document open again, so it is closed here through the asynchronous path.
    EXPECT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
}

TEST_F(Library, OpenPDFFileNeedsAnOpenStore) {
    auto item = manager->fileWithPath(makePackage(root, "Report"));
    auto document = manager->newManagedDocumentWithURL(root + "/x.zel");
    // The managed document exists but nothing has been saved or opened yet, so there is no store
    // to serve a PDF document from.
    EXPECT_FALSE(document->openPDFFile());
    ASSERT_TRUE(await([&](auto done) { document->saveToURL(root + "/x.zel", data::ManagedDocument::SaveOperation::ForCreating, done); }));
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
    // A package without a store (made by hand) cannot be opened.
    EXPECT_FALSE(await([&](auto done) { manager->newDocumentForReading(item->path())->openWithCompletionHandler(done); }));
}

TEST_F(Library, PreviewIsWrittenOnceAndAnnounced) {
    auto item = import(source);
    ASSERT_TRUE(item);
    auto document = manager->newDocumentForReading(item->path());
    ASSERT_TRUE(await([&](auto done) { document->openWithCompletionHandler(done); }));
    int posts = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kDidUpdatePreviewNotification, nullptr, [&](const foundation::Notification& n) {
            ++posts;
            EXPECT_EQ(*n.userInfo()->textForKey("path"), item->path());
        });
    // The import has already written the preview, so this call must neither write nor post.
    document->createPreviewImage();  // already there: nothing
    EXPECT_EQ(posts, 0);
    // Drops the stored preview, as the null image on the next line shows. Only after that does
    // createPreviewImage have work to do.
    document->pageThumbnailUpdated();
    EXPECT_FALSE(document->previewImage());
    document->createPreviewImage();
    // The count is read without turning the run loop, so the notice has to be posted inside
    // createPreviewImage itself.
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(document->previewImage());
    document->closePDFFile();
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));

    // Late work asking a deleted package for its folders does not bring the package back.
    ASSERT_TRUE(foundation::removeItemAtPath(item->path()));
    // The returned paths are ignored. What counts is that asking for them does not create folders,
    // since that would recreate the deleted package around them.
    ZELManagedDocument::thumbnailPathForFileURL(item->path());
    ZELManagedDocument::cachePathForFileURL(item->path());
    document->createPreviewImage();
    EXPECT_FALSE(foundation::fileExistsAtPath(item->path()));
}

TEST_F(Library, EncryptedDocumentsShowTheLockAsTheirPreview) {
    // Must be set before the import, because the preview is made during the import and the lock
    // image is looked up in this folder.
    setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1);
    const std::string locked = testsupport::makeTempDirectory("locked") + "/Locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- '" + source + "' '" + locked + "'").c_str()), 0);
    auto item = import(locked);
    ASSERT_TRUE(item);
    const auto lock = foundation::contentsOfFileAtPath(std::string(LUMORA_RESOURCES_DIR) + "/images/lock_icon.png");
    // Without this check a missing lock image and a missing preview would compare equal below, and
    // the test would pass on nothing.
    ASSERT_TRUE(lock && !lock->empty());
    EXPECT_EQ(foundation::contentsOfFileAtPath(ZELManagedDocument::previewPathForFileURL(item->path())), lock);
    // The environment belongs to the whole process, so the setting is removed before other tests
    // run.
    unsetenv("LUMORA_RESOURCES");
}

TEST_F(Library, OpenedDocumentsHaveTheirFormAndPreviewsShowAnnotations) {
    // A red square over the whole page and a text field (objects 9 and 10).
    const std::string pdf = testsupport::makeTempDirectory("form") + "/Form.pdf";
    ASSERT_TRUE(testpdf::write(pdf, testpdf::build({{.annots = {
        "<< /Type /Annot /Subtype /Square /Rect [0 0 612 792] /C [1 0 0] /IC [1 0 0] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [100 100 200 120] >>"}}})));
    auto item = import(pdf);
    ASSERT_TRUE(item);
    auto preview = graphics::Image::fromFile(ZELManagedDocument::previewPathForFileURL(item->path()));
    ASSERT_TRUE(preview);
    // The square covers the page, so the centre pixel shows it whatever size the preview has.
    const graphics::RGBA middle = preview->pixel(preview->pixelWidth() / 2, preview->pixelHeight() / 2);
    EXPECT_GT(middle.red, 0.8f);
    // Green is the telling channel: a blank white page also has red at 1.0, but its green is 1.0
    // as well, where the square's is 0. The loose limits leave room for lossy image compression.
    EXPECT_LT(middle.green, 0.3f);

    auto document = manager->documentForReader(item->path(), nullptr);
    ASSERT_TRUE(await([&](auto done) { document->openWithCompletionHandler(done); }));
    auto pdfDocument = document->openPDFFile();
    ASSERT_TRUE(pdfDocument);
    auto form = pdfDocument->getAcroForm();
    ASSERT_TRUE(form);
    // Object 10 is the text field and 0 is its generation number. Object 9, the square, is not a
    // form widget.
    EXPECT_TRUE(form->findWidgetByIndirectObject(10, 0));
    EXPECT_EQ(pdfDocument->getAcroForm(), form);  // made once
    // Follows the first entry of the form's Fields array through its indirect reference to the
    // field dictionary. Gives null if there is no Fields array or the entry is not an indirect
    // object.
    const auto fieldOf = [](const std::shared_ptr<ZELPDFFormProtocol>& f) {
        auto fields = f->acroFormObject()->objectForKeyAs<foundation::Array>("Fields");
        auto ref = fields ? std::dynamic_pointer_cast<ZELIndirectObject>(fields->objectAtIndex(0)) : nullptr;
        return ref ? foundation::cast<foundation::Dictionary>(ref->objectData()) : nullptr;
    };
    ASSERT_TRUE(fieldOf(form));
    // Changes only the dictionary in memory. updateAcroForm has to run before the PDF document is
    // closed for the change to reach the store.
    fieldOf(form)->setObject(foundation::str("changed"), "V");
    pdfDocument->updateAcroForm();
    document->closePDFFile();

    // Opened again, the form comes from the stored dictionary, not from the file.
    pdfDocument = document->openPDFFile();
    ASSERT_TRUE(pdfDocument);
    auto again = pdfDocument->getAcroForm();
    ASSERT_TRUE(again && fieldOf(again));
    // The PDF file still says "value", so "changed" can only have come from what updateAcroForm
    // stored.
    EXPECT_EQ(*fieldOf(again)->textForKey("V"), "changed");
    document->closePDFFile();
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
}

// Descriptors of this process open on the file.
int openDescriptorsOn(const std::string& path) {
    int count = 0;
    std::error_code error;
    // Linux lists one symbolic link per open descriptor here, and its target is the path of the
    // open file. The comparison is on exact text, so the path passed in must be absolute and free
    // of symbolic links.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        // A descriptor can be closed between the listing and this read. The overload with an error
        // code then gives an empty path, which matches nothing, instead of throwing.
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path) ++count;
    }
    return count;
}

TEST_F(Library, PDFDocumentMadeAsTheStoreOpensIsHandedOutOnceAndLetGoOnClose) {
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string store = item->path() + "/" + data::ManagedDocument::kStoreFileName;
    // The first pass takes the prepared PDF document and the second never asks for it, so there
    // the close alone has to let go of it.
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "closed untaken");
        auto document = manager->newDocumentForReading(item->path());
        // Has to be called before the open, since the PDF document is made while the store opens.
        document->preparePDFFileOnOpen();
        ASSERT_TRUE(await([&](auto done) { document->openWithCompletionHandler(done); }));
        const std::string pdf = document->URLForPDFFile();
        // Kept so that the first pass can put the file back after removing it.
        const auto bytes = foundation::contentsOfFileAtPath(pdf);
        ASSERT_TRUE(bytes);
        // The PDF documents taken here are locals of this block, so they are gone before the close
        // and cannot hold the store open when the descriptors are counted.
        if (taken) {
            // Made before it was asked for: the file is no longer needed.
            ASSERT_TRUE(foundation::removeItemAtPath(pdf));
            auto pdfDocument = document->openPDFFile();
            ASSERT_TRUE(pdfDocument);
            EXPECT_TRUE(pdfDocument->isValidPDFFile());
            EXPECT_EQ(pdfDocument->pageCount(), 1);
            // Asking again gives the same object, even though the file is gone by now.
            EXPECT_EQ(document->openPDFFile(), pdfDocument);
            // A reload reads the file again, and finds none.
            auto reloaded = document->reloadPDFFile();
            // Either answer will do: no document at all, or one that reports itself invalid.
            EXPECT_TRUE(!reloaded || !reloaded->isValidPDFFile());
            document->closePDFFile();
            // The second pass opens the same package and needs its PDF again.
            ASSERT_TRUE(foundation::writeFileAtomically(pdf, *bytes));
        }
        ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
        // Nothing made for the open keeps the store's file open after the close.
        EXPECT_EQ(openDescriptorsOn(store), 0);
        // Closing ends the preparation as well: a PDF document made for this open is not handed
        // out afterwards.
        EXPECT_FALSE(document->openPDFFile());
    }
}

// A package goes only once nothing of its open document can write into it: not its managed
// document, nor a PDF document over its store that outlives it (as a thumbnail being drawn
// does). The main thread is answered NO at once; a worker waits, within the manager's bound.
TEST_F(Library, DeletingWaitsForTheDocumentAndEveryPDFDocumentOverItsStore) {
    // The package sits in a folder in both passes. Only the target of the deletion changes, so
    // removing a folder must wait for documents in packages below it just as removing the package
    // does.
    for (const bool byFolder : {false, true}) {
        SCOPED_TRACE(byFolder ? "its folder" : "the package");
        auto folder = manager->addNewFolderWithName(byFolder ? "Holder" : "Plain", root);
        auto item = import(source, folder);
        ASSERT_TRUE(item);
        const std::string target = byFolder ? folder->path() : item->path();
        const std::string pdf = item->path() + "/" + ZELEntityFile::kPDFFileName;
        auto document = manager->newDocumentForReading(item->path());
        ASSERT_TRUE(await([&](auto done) { document->openWithCompletionHandler(done); }));
        auto pdfDocument = document->openPDFFile();
        ASSERT_TRUE(pdfDocument);

        EXPECT_FALSE(manager->deleteFileWithFileID(target));
        // With no time to wait, the worker's deletion gives up at once and answers false while the
        // document is open. The normal bound is restored below so that the next worker really
        // waits.
        manager->setDeleteWaitSeconds(0);
        std::thread([&] { EXPECT_FALSE(manager->deleteFileWithFileID(target)); }).join();
        manager->setDeleteWaitSeconds(ZELFileManager::kDeleteWaitSeconds);
        EXPECT_TRUE(foundation::fileExistsAtPath(pdf));

        // -1 means the deletion has not returned yet; afterwards it holds 0 for refused or 1 for
        // done.
        std::atomic<int> deleted{-1};
        std::thread worker([&] { deleted = manager->deleteFileWithFileID(target); });
        document->closePDFFile();
        ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
        // Drops this test's last reference to the managed document, so only pdfDocument still
        // keeps the store in use.
        document.reset();
        // The store stays open under the PDF document: the package is whole.
        EXPECT_EQ(deleted, -1);
        EXPECT_TRUE(foundation::fileExistsAtPath(pdf));
        // Releases the last holder, which lets the waiting worker go on. The join that follows
        // blocks the main thread, so the rest of the deletion has to manage without its run loop.
        pdfDocument.reset();
        worker.join();
        EXPECT_EQ(deleted, 1);
        EXPECT_FALSE(foundation::fileExistsAtPath(target));
    }
}

TEST_F(Library, ImportedRowsAreDeduplicatedAndAnnouncedOnce) {
    auto item = import(source);
    ASSERT_TRUE(item);
    auto document = manager->documentForReader(item->path(), nullptr);
    ASSERT_TRUE(await([&](auto done) { document->openWithCompletionHandler(done); }));
    auto accessor = document->databaseAccessor();
    ASSERT_TRUE(accessor);
    auto context = accessor->context();
    auto older = foundation::Date::dateWithTimeIntervalSinceReferenceDate(1000);
    auto newer = foundation::Date::dateWithTimeIntervalSinceReferenceDate(2000);
    std::vector<data::ObjectID> inserted;
    // Inserts one row whose identity depends on the key: "name" gives "RefPages", any other key
    // gives "A1". Two calls with the same entity and key therefore make a pair of duplicates that
    // differ in date. The key is compared as a std::string because comparing two char pointers
    // would compare addresses.
    auto row = [&](const char* entity, const char* key, const char* value, const char* dateKey,
                   const foundation::DatePtr& date) {
        auto object = context->insertNewObject(entity);
        object->setValue(foundation::str(key == std::string("name") ? "RefPages" : "A1"), key);
        if (value) object->setValue(foundation::str(value), "value");
        object->setValue(date, dateKey);
        return object;
    };
    // Annotations and attributes are settled in opposite ways: of two annotations with one annotID
    // the earlier addedDate stays, of two attributes with one name the later updatedDate stays.
    auto keptAnnotation = row("ZELEntityAnnotation", "annotID", nullptr, "addedDate", older);
    row("ZELEntityAnnotation", "annotID", nullptr, "addedDate", newer);
    row("ZELEntityAttribute", "name", "[\"new\"]", "updatedDate", newer);
    row("ZELEntityAttribute", "name", "[\"old\"]", "updatedDate", older);
    ASSERT_TRUE(accessor->saveContext());
    auto all = [&](const char* entity) { return *context->executeFetchRequest({entity}); };
    // Gathers the IDs of all four rows, duplicates included, after the save.
    for (const char* entity : {"ZELEntityAnnotation", "ZELEntityAttribute"})
        for (const auto& object : all(entity)) inserted.push_back(object->objectID());
    const std::string thumbs = document->thumbnailPath();
    // Stands for a thumbnail drawn before the import. The import must clear it, as the annotations
    // on the page may have changed.
    ASSERT_TRUE(testpdf::write(thumbs + "/page-1.png", "png"));

    std::atomic<int> notices{0};
    // Filtered by sender, so notices from other managed documents are not counted.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kImportedDataNotification, document.get(), [&](const auto&) { ++notices; });
    // Two batches 200 milliseconds apart must end in a single notice, so the second has to join
    // the first rather than be announced by itself.
    EXPECT_TRUE(document->postImportedChanges(inserted, {}, {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(document->postImportedChanges({}, {keptAnnotation->objectID()}, {}));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return notices == 1; }));
    // Leaves time after the first notice before the count is checked again, so that a late second
    // one would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(notices, 1);
    // Counts reported changes, not surviving rows: 4 inserted plus 1 updated gives 5, although
    // deduplication leaves only 2 of the rows.
    EXPECT_EQ(document->numberOfChangesFromLastSync(), int(inserted.size()) + 1);
    document->resetNumberOfChangesFromLastSync();
    EXPECT_EQ(document->numberOfChangesFromLastSync(), 0);

    auto annotations = all("ZELEntityAnnotation");
    ASSERT_EQ(annotations.size(), 1u);
    // Compares the dates by value, and shows that the row with time 1000 survived rather than the
    // one with 2000.
    EXPECT_TRUE(foundation::isEqual(annotations[0]->valueForKey("addedDate"), older));
    auto refPages = accessor->fileAttributeWithName("RefPages");
    ASSERT_TRUE(refPages);
    EXPECT_EQ(*refPages->value()->text(), "[\"new\"]");
    // The folder itself must still exist, since its listing is dereferenced; only its contents are
    // gone.
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(thumbs)->empty());
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
}

// The reader's PDF document writes, even where a borrower of its document opened one for reading
// first; over a store opened for reading every PDF document reads only.
TEST_F(Library, OnlyTheWriterOfAPackageHandsOutAPDFDocumentThatWrites) {
    auto item = import(source);
    ASSERT_TRUE(item);
    auto writer = manager->documentForReader(item->path(), nullptr);
    ASSERT_TRUE(await([&](auto done) { writer->openWithCompletionHandler(done); }));
    // Taken before the writing one on purpose: openPDFFile must not hand this read-only document
    // on just because it came first.
    auto borrowed = writer->openPDFFileForReading();
    ASSERT_TRUE(borrowed);
    EXPECT_TRUE(borrowed->readsOnly());
    auto reader = writer->openPDFFile();
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->readsOnly());
    // Asking again gives the same writing document, not a second writer over the store.
    EXPECT_EQ(writer->openPDFFile(), reader);

    // A second managed document over the same package, opened while the writer still has it open.
    auto reading = manager->newDocumentForReading(item->path());
    ASSERT_TRUE(await([&](auto done) { reading->openWithCompletionHandler(done); }));
    ASSERT_TRUE(reading->openPDFFile());
    EXPECT_TRUE(reading->openPDFFile()->readsOnly());
    for (const auto& document : {reading, writer}) {
        document->closePDFFile();
        EXPECT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
    }
}

TEST_F(Library, PackageWalkSkipsNosyncFoldersAndSounds) {
    const std::string package = makePackage(root, "Walk");
    for (const char* folder : {"/Resources", "/Thumbnails.nosync", "/Cache.nosync"})
        ASSERT_TRUE(foundation::createDirectoryAtPath(package + folder));
    // One file for each outcome: a.png is listed, b.au is left out as a sound, and preview.jpg is
    // left out because of its folder.
    for (const char* file : {"/Resources/a.png", "/Resources/b.au", "/Thumbnails.nosync/preview.jpg"})
        ASSERT_TRUE(testpdf::write(package + file, "x"));
    std::vector<std::string> files, handed;
    ZELManagedDocument::allContentAtURL(package, &files, [&](const std::string& path) {
        handed.push_back(path);
        return true;
    });
    // Directories are read in no fixed order, so the list is sorted before it is compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{package + "/Document.pdf", package + "/Resources/a.png"}));
    // The callback gets the Resources folder only; neither the files nor the .nosync folders are
    // passed to it.
    EXPECT_EQ(handed, std::vector<std::string>{package + "/Resources"});  // local files need no download
}

// While a delete waits for the document open in a package, the package (or the folder above it)
// is being removed: a document opened in it meanwhile, while the library still lists it, opens
// nothing there, and the removal goes through once the first document closes.
TEST_F(Library, ADocumentOpenedWhileItsPackageIsBeingDeletedOpensNothingThere) {
    for (const bool byFolder : {false, true}) {
        SCOPED_TRACE(byFolder ? "its folder" : "the package");
        // In the package pass there is no folder, so the import goes straight into the library
        // root.
        auto folder = byFolder ? manager->addNewFolderWithName("Holder", root) : nullptr;
        auto item = import(source, folder);
        ASSERT_TRUE(item);
        const std::string target = byFolder ? folder->path() : item->path();
        auto first = manager->newDocumentForReading(item->path());
        ASSERT_TRUE(await([&](auto done) { first->openWithCompletionHandler(done); }));

        std::atomic<int> deleted{-1};
        std::thread worker([&] { deleted = manager->deleteFileWithFileID(target); });
        // Without this wait the second open could run before the worker has marked the package.
        // The question is put for the package path in both passes, so removing a folder must also
        // count for the packages inside it.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return data::PackageHold::isBeingRemoved(item->path()); }, 10));
        EXPECT_TRUE(manager->fileWithPath(item->path()));
        auto second = manager->newDocumentForReading(item->path());
        const bool reopened = await([&](auto done) { second->openWithCompletionHandler(done); });
        EXPECT_FALSE(reopened);
        EXPECT_FALSE(second->managedObjectContext());
        // Runs only if the open wrongly succeeded. The extra document is closed so that it does
        // not keep the worker waiting and the join below from returning.
        if (reopened) await([&](auto done) { second->closeWithCompletionHandler(done); });
        second.reset();
        EXPECT_EQ(deleted, -1);

        ASSERT_TRUE(await([&](auto done) { first->closeWithCompletionHandler(done); }));
        // The worker is waiting on this document, so it has to be closed and released before the
        // join.
        first.reset();
        worker.join();
        EXPECT_EQ(deleted, 1);
        EXPECT_FALSE(foundation::fileExistsAtPath(target));
        // Nothing may be left in the root, not even a package put aside under another name.
        EXPECT_TRUE(rootEntries().empty());
    }
}

// A removal that fails partway still takes the package out of the library whole, and says it
// went: the package is put aside whole first, and what is left of it there goes at the next start.
TEST_F(Library, ARemovalThatFailsPartwayTakesThePackageOutWholeAndTheRestGoesAtTheNextStart) {
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string resources = item->path() + "/Resources";
    ASSERT_TRUE(foundation::createDirectoryAtPath(resources));
    ASSERT_TRUE(testpdf::write(resources + "/a.png", "png"));
    {
        // Makes Resources read-only so that a.png cannot be deleted, which stops the removal
        // partway. The lock lasts until the end of this block.
        testsupport::ReadOnlyFolder locked(resources);
        // Root ignores permission bits, so for root only a read-only mount really locks the
        // folder. Where neither works, the removal would simply succeed and the test would show
        // nothing, so it is skipped.
        if (!locked.ok() || (::geteuid() == 0 && !locked.mounted())) GTEST_SKIP() << "the folder cannot be locked here";
        EXPECT_TRUE(manager->deleteFileWithFileID(item->path()));
        EXPECT_FALSE(foundation::fileExistsAtPath(item->path()));
        EXPECT_TRUE(librarytest::names(manager->listFiles(root, ZELSortOrderName)).empty());
        // The lock is lifted where the package went.
        for (const auto& name : rootEntries()) {
            // Only entries with the put-aside prefix are remains of the removal.
            if (!name.starts_with(ZELFileManagerCore::kRemovedPrefix)) continue;
            const std::string moved = root + "/" + name + "/Resources";
            // The mount moved along with the renamed package, so it is detached at its new path.
            // MNT_DETACH takes it out of the tree at once, even if something still uses it.
            if (locked.mounted()) ::umount2(moved.c_str(), MNT_DETACH);
            ::chmod(moved.c_str(), 0700);
        }
    }
    // Shows that the removal really did stop partway; otherwise there would be nothing for the
    // next start to clear.
    EXPECT_FALSE(rootEntries().empty());
    // Making a new manager stands for the next start of the program. The lock is gone by now, so
    // its cleanup can delete what was left.
    manager = ZELFileManager::make();
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return rootEntries().empty(); }, 10))
        << testing::PrintToString(rootEntries());
}

}  // namespace
