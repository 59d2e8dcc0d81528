#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "DataTestModel.h"
#include "support/Restrict.h"
#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"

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
