#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "DataTestModel.h"
#include "support/Restrict.h"
#include "support/SQLiteShim.h"
#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"

namespace {

using data::ManagedDocument;

// Runs one document operation and spins the main run loop until its completion has run there.
bool await(const std::function<void(ManagedDocument::Completion)>& operation) {
    std::optional<bool> result;
    operation([&](bool ok) {
        EXPECT_TRUE(foundation::isMainThread());
        result = ok;
    });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.has_value(); }));
    return result.value_or(false);
}

TEST(ManagedDocument, CreateCloseAndReopenKeepTheRows) {
    const std::string package = testsupport::makeTempDirectory() + "/A.zel";
    auto document = std::make_shared<ManagedDocument>(package, datatest::testModel());
    EXPECT_EQ(document->documentState(), ManagedDocument::Closed);
    EXPECT_FALSE(document->managedObjectContext());
    ASSERT_TRUE(await([&](auto done) { document->saveToURL(package, ManagedDocument::SaveOperation::ForCreating, done); }));
    EXPECT_EQ(document->documentState(), ManagedDocument::Normal);
    EXPECT_TRUE(foundation::fileExistsAtPath(package + "/DocumentMetadata.plist"));
    EXPECT_TRUE(foundation::fileExistsAtPath(package + "/Store.sqlite"));

    auto row = document->managedObjectContext()->insertNewObject("Item");
    row->setValue(foundation::str("kept"), "name");
    document->updateChangeCount(ManagedDocument::ChangeKind::Done);
    EXPECT_TRUE(document->hasUnsavedChanges());
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
    EXPECT_EQ(document->documentState(), ManagedDocument::Closed);

    // A package that lost its metadata file gets it back at the next open.
    ASSERT_TRUE(foundation::removeItemAtPath(package + "/DocumentMetadata.plist"));
    auto reopened = std::make_shared<ManagedDocument>(package, datatest::testModel());
    ASSERT_TRUE(await([&](auto done) { reopened->openWithCompletionHandler(done); }));
    EXPECT_TRUE(foundation::fileExistsAtPath(package + "/DocumentMetadata.plist"));
    auto rows = reopened->managedObjectContext()->executeFetchRequest({"Item"});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0]->stringForKey("name"), "kept");
    EXPECT_FALSE(reopened->hasUnsavedChanges());
}

TEST(ManagedDocument, FailuresAnswerNo) {
    const std::string folder = testsupport::makeTempDirectory();
    auto missing = std::make_shared<ManagedDocument>(folder + "/missing.zel", datatest::testModel());
    EXPECT_FALSE(await([&](auto done) { missing->openWithCompletionHandler(done); }));
    EXPECT_FALSE(await([&](auto done) { missing->saveToURL(folder, ManagedDocument::SaveOperation::ForCreating, done); }));
    EXPECT_FALSE(await([&](auto done) {
        missing->saveToURL(folder + "/x.zel", ManagedDocument::SaveOperation::ForOverwriting, done);
    }));
    EXPECT_FALSE(foundation::fileExistsAtPath(folder + "/x.zel"));
    // Creation in a folder that cannot be written leaves nothing behind.
    ASSERT_TRUE(foundation::createDirectoryAtPath(folder + "/ro"));
    {
        testsupport::ReadOnlyFolder readOnly(folder + "/ro");
        if (!readOnly.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
        EXPECT_FALSE(await([&](auto done) {
            missing->saveToURL(folder + "/ro/y.zel", ManagedDocument::SaveOperation::ForCreating, done);
        }));
    }
    EXPECT_FALSE(foundation::fileExistsAtPath(folder + "/ro/y.zel"));
}

TEST(ManagedDocument, ImportedChangesArePostedForItsStore) {
    const std::string package = testsupport::makeTempDirectory() + "/B.zel";
    auto document = std::make_shared<ManagedDocument>(package, datatest::testModel());
    EXPECT_FALSE(document->postImportedChanges({}, {}, {}));
    ASSERT_TRUE(await([&](auto done) { document->saveToURL(package, ManagedDocument::SaveOperation::ForCreating, done); }));
    auto row = document->managedObjectContext()->insertNewObject("Item");
    std::size_t inserted = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ManagedDocument::kDidImportUbiquitousContentChangesNotification, document->persistentStore().get(),
        [&](const foundation::Notification& n) {
            auto ids = n.userInfo()->objectForKeyAs<foundation::Array>(ManagedDocument::kInsertedObjectsKey);
            inserted = ids->count();
            EXPECT_EQ(foundation::cast<data::ObjectIDValue>(ids->objectAtIndex(0))->objectID(), row->objectID());
        });
    EXPECT_TRUE(document->postImportedChanges({row->objectID()}, {}, {}));
    EXPECT_EQ(inserted, 1u);
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
}

}  // namespace

namespace {

TEST(ManagedDocument, AChangeIsSavedByTheAutosave) {
    testsupport::ManualClock clock;
    const std::string package = testsupport::makeTempDirectory() + "/C.zel";
    auto document = std::make_shared<ManagedDocument>(package, datatest::testModel());
    ASSERT_TRUE(await([&](auto done) { document->saveToURL(package, ManagedDocument::SaveOperation::ForCreating, done); }));
    document->managedObjectContext()->insertNewObject("Item")->setValue(foundation::str("autosaved"), "name");
    document->updateChangeCount(ManagedDocument::ChangeKind::Done);
    clock.advance(ManagedDocument::kAutosaveDelay - 1);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    EXPECT_TRUE(document->hasUnsavedChanges());
    clock.advance(1);
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !document->hasUnsavedChanges(); }));
    // Another store over the same file sees the row.
    auto store = data::PersistentStore::open(package + "/" + ManagedDocument::kStoreFileName, datatest::testModel());
    ASSERT_TRUE(store);
    auto rows = data::Context::makeWithStore(store)->executeFetchRequest({"Item"});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);
}

}  // namespace

// Its queue stays busy in the hook of a take-back while `hold` is set.
class HeldWhenTakenBack : public ManagedDocument {
public:
    using ManagedDocument::ManagedDocument;
    std::atomic<bool> hold{false};
    std::atomic<bool> inHook{false};

protected:
    void storeDidReopen() override {
        inHook = true;
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// A document whose close is on its way is handed, once, to the next user of its package with its
// unsaved rows; a close asked for before closes nothing, one asked for after does.
TEST(ManagedDocument, ADocumentTakenBackFromItsCloseStaysOpenWithItsChanges) {
    const std::string package = testsupport::makeTempDirectory() + "/A.zel";
    auto document = std::make_shared<HeldWhenTakenBack>(package, datatest::testModel());
    ASSERT_TRUE(document->saveToURLAndWait(package, ManagedDocument::SaveOperation::ForCreating));
    document->managedObjectContext()->insertNewObject("Item")->setValue(foundation::str("unsaved"), "name");
    EXPECT_FALSE(ManagedDocument::takeBackClosing(package)) << "no close on its way";

    const unsigned mark = document->beginClosing();
    EXPECT_FALSE(ManagedDocument::takeBackClosing(package + "/other"));
    EXPECT_EQ(ManagedDocument::takeBackClosing(package), document);
    EXPECT_FALSE(ManagedDocument::takeBackClosing(package)) << "taken back twice";
    EXPECT_FALSE(document->closeStillWanted(mark));

    // The open of the new user holds the queue; a close asked for meanwhile, then taken back.
    document->hold = true;
    document->openWithCompletionHandler(nullptr);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return document->inHook.load(); }));
    std::optional<bool> closed;
    document->closeWithCompletionHandler([&](bool ok) { closed = ok; });
    EXPECT_EQ(ManagedDocument::takeBackClosing(package), document);
    document->hold = false;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(document->documentState(), ManagedDocument::Normal);
    EXPECT_TRUE(document->hasUnsavedChanges());

    ASSERT_TRUE(document->closeAndWait());
    EXPECT_EQ(document->documentState(), ManagedDocument::Closed);
    EXPECT_FALSE(ManagedDocument::takeBackClosing(package)) << "a closed document";
    auto reopened = std::make_shared<ManagedDocument>(package, datatest::testModel());
    ASSERT_TRUE(reopened->openAndWait());
    auto rows = reopened->managedObjectContext()->executeFetchRequest({"Item"});
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);
}

namespace refusals {

// Writes of the store files below `folder` answer `code` while it is not SQLITE_OK.
struct RefusedWrites {
    static inline std::string folder;
    static inline std::atomic<int> code{SQLITE_OK};
    testsupport::SQLiteShim shim{{[](const char* name, int) { return name && std::string(name).starts_with(folder + "/"); },
                                  [] { return code.load(); },
                                  {}}};
    explicit RefusedWrites(const std::string& package) {
        folder = package;
        code = SQLITE_OK;
    }
};

// A document the user edits, whose store refuses its next save with `code`; the refusal told.
struct RefusedDocument {
    std::shared_ptr<ManagedDocument> document;
    std::optional<data::WriteFailure> told;
    foundation::NotificationToken observation;

    RefusedDocument(const std::string& package, int code) {
        document = std::make_shared<ManagedDocument>(package, datatest::testModel());
        document->setKeepsRefusedChanges(true);
        EXPECT_TRUE(document->saveToURLAndWait(package, ManagedDocument::SaveOperation::ForCreating));
        observation = foundation::NotificationCenter::defaultCenter().addObserverForName(
            ManagedDocument::kSaveRefusedNotification, document.get(), [this](const foundation::Notification& n) {
                auto number = n.userInfo()->objectForKeyAs<foundation::Number>(ManagedDocument::kFailureKey);
                told = number ? data::WriteFailure(number->intValue()) : data::WriteFailure::None;
            });
        RefusedWrites::code = code;
        document->managedObjectContext()->insertNewObject("Item")->setValue(foundation::str("kept"), "name");
        EXPECT_FALSE(document->saveToURLAndWait(package, ManagedDocument::SaveOperation::ForOverwriting));
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return told.has_value(); }));
    }
    // Answers once the try ran, on the main queue.
    static bool retryAll() {
        std::optional<bool> written;
        ManagedDocument::retryRefusedSaves([&](bool all) { written = all; });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return written.has_value(); }));
        return written.value_or(false);
    }
};

int storedItems(const std::string& package) {
    auto reader = std::make_shared<ManagedDocument>(package, datatest::testModel());
    if (!reader->openAndWait()) return -1;
    auto rows = reader->managedObjectContext()->executeFetchRequest({"Item"});
    reader->closeAndWait();
    return rows ? int(rows->size()) : -1;
}

// A refusal says what failed. The changes stay and a close waits for them; a full disk is tried
// until it takes them, another failure a few times, then by the next save or a try asked for.
TEST(ManagedDocument, ARefusedSaveSaysWhatFailedAndIsNotTriedForEver) {
    const struct {
        int code;
        data::WriteFailure failure;
    } cases[] = {{SQLITE_FULL, data::WriteFailure::NoRoom},
                 {SQLITE_READONLY, data::WriteFailure::ReadOnly},
                 {SQLITE_IOERR_WRITE, data::WriteFailure::IOError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.failure));
        const std::string package = testsupport::makeTempDirectory() + "/A.zel";
        RefusedWrites writes(package);
        RefusedDocument refused(package, c.code);
        auto& document = refused.document;
        EXPECT_EQ(refused.told, c.failure);
        EXPECT_EQ(document->refusedBecause(), c.failure);
        EXPECT_FALSE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
        EXPECT_EQ(document->documentState() & ManagedDocument::Closed, 0u);
        if (c.failure != data::WriteFailure::NoRoom) {
            // The timed tries end; the changes and the close stay.
            EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !document->triesRefusedChangesAgain(); },
                                                          10 * ManagedDocument::kRefusedSaveTries *
                                                              ManagedDocument::kRefusedSaveRetrySeconds));
            EXPECT_TRUE(document->holdsRefusedChanges());
            EXPECT_FALSE(RefusedDocument::retryAll());
        } else {
            EXPECT_TRUE(document->triesRefusedChangesAgain());
        }
        RefusedWrites::code = SQLITE_OK;
        EXPECT_TRUE(RefusedDocument::retryAll());
        EXPECT_EQ(document->documentState(), ManagedDocument::Closed);
        EXPECT_EQ(storedItems(package), 1);
    }
}

// A row number another writer of the file stored meanwhile is a conflict: told as such, kept, and
// not tried again on a timer, as the same rows conflict however often they are written.
TEST(ManagedDocument, ARowAnotherWriterTookIsAConflictNotTriedOnATimer) {
    const std::string package = testsupport::makeTempDirectory() + "/A.zel";
    auto document = std::make_shared<ManagedDocument>(package, datatest::testModel());
    document->setKeepsRefusedChanges(true);
    ASSERT_TRUE(document->saveToURLAndWait(package, ManagedDocument::SaveOperation::ForCreating));
    std::optional<data::WriteFailure> told;
    auto observation = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ManagedDocument::kSaveRefusedNotification, document.get(), [&](const foundation::Notification& n) {
            auto number = n.userInfo()->objectForKeyAs<foundation::Number>(ManagedDocument::kFailureKey);
            told = number ? data::WriteFailure(number->intValue()) : data::WriteFailure::None;
        });
    document->managedObjectContext()->insertNewObject("Item")->setValue(foundation::str("mine"), "name");
    // Another connection stores a row under the number the document's row holds.
    auto other = data::Context::makeWithStore(
        data::PersistentStore::open(package + "/" + ManagedDocument::kStoreFileName, datatest::testModel()));
    other->insertNewObject("Item")->setValue(foundation::str("theirs"), "name");
    ASSERT_TRUE(other->save());
    EXPECT_FALSE(document->saveToURLAndWait(package, ManagedDocument::SaveOperation::ForOverwriting));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return told.has_value(); }));
    EXPECT_EQ(told, data::WriteFailure::Conflict);
    EXPECT_TRUE(document->holdsRefusedChanges());
    EXPECT_FALSE(document->triesRefusedChangesAgain());
    // With the other row gone, a try asked for writes them.
    auto theirs = other->executeFetchRequest({"Item"});
    ASSERT_TRUE(theirs && theirs->size() == 1);
    other->deleteObject(theirs->front());
    ASSERT_TRUE(other->save());
    std::optional<bool> written;
    ManagedDocument::retryRefusedSaves([&](bool all) { written = all; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    EXPECT_TRUE(document->closeAndWait());
}

// A document lent by its close (a library copy or cover of the package) stays the one document
// of its store: a reader takes it back from the borrower, whose close then closes nothing.
TEST(ManagedDocument, ADocumentLentByItsCloseIsTheOneAReaderTakesBack) {
    for (const bool readerComes : {true, false}) {
        SCOPED_TRACE(readerComes ? "a reader comes" : "no reader");
        const std::string package = testsupport::makeTempDirectory() + "/A.zel";
        RefusedWrites writes(package);
        RefusedDocument refused(package, SQLITE_FULL);
        auto& document = refused.document;
        EXPECT_FALSE(document->closeAndWait());
        auto borrowed = ManagedDocument::closingWithRefusedChanges(package);
        ASSERT_EQ(borrowed, document);
        ASSERT_TRUE(borrowed->openAndWait());
        if (readerComes) {
            EXPECT_EQ(ManagedDocument::takeBackClosing(package), document);
            EXPECT_EQ(ManagedDocument::closingWithRefusedChanges(package), nullptr) << "the reader has it";
        }
        EXPECT_TRUE(borrowed->closeAndWait() || !readerComes);
        RefusedWrites::code = SQLITE_OK;
        EXPECT_TRUE(RefusedDocument::retryAll());
        EXPECT_EQ(storedItems(package), 1);
        // The reader's document stays open until the reader closes it; else the lent close ends.
        EXPECT_EQ(document->documentState() & ManagedDocument::Closed, readerComes ? 0u : ManagedDocument::Closed);
        if (readerComes) {
            EXPECT_TRUE(document->closeAndWait());
            EXPECT_EQ(document->documentState(), ManagedDocument::Closed);
        }
    }
}

}  // namespace refusals
