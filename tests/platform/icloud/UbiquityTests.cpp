#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"
#include "platform/icloud/KeyValueStore.h"
#include "platform/icloud/MetadataQuery.h"
#include "platform/icloud/Ubiquity.h"
#include "support/TestSupport.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
    ASSERT_TRUE(foundation::writeFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end())));
}

class Cloud : public ::testing::Test {
protected:
    void SetUp() override {
        container = testsupport::makeTempDirectory("cloud");
        setenv("LUMORA_CLOUD", container.c_str(), 1);
        icloud::clearDownloadRequests();
    }
    void TearDown() override { unsetenv("LUMORA_CLOUD"); }
    std::string container;
};

TEST_F(Cloud, PlaceholderStaysNotDownloadedUntilItsBytesArrive) {
    const std::string item = container + "/Report.pdf";
    ASSERT_TRUE(icloud::makePlaceholder(item));
    auto status = icloud::itemStatus(item);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isUbiquitous);
    EXPECT_FALSE(status->isDownloaded);
    EXPECT_FALSE(status->isDownloading);

    EXPECT_TRUE(icloud::startDownloadingUbiquitousItem(item));
    EXPECT_TRUE(icloud::itemStatus(item)->isDownloading);
    EXPECT_FALSE(icloud::itemStatus(item)->isDownloaded);
    EXPECT_EQ(icloud::downloadRequests(), std::vector<std::string>{item});

    writeText(item, "bytes");
    status = icloud::itemStatus(item);
    EXPECT_TRUE(status->isDownloaded);
    EXPECT_FALSE(status->isDownloading);
    EXPECT_EQ(status->percentDownloaded, 100);
    EXPECT_FALSE(icloud::startDownloadingUbiquitousItem(item));
}

TEST_F(Cloud, LocalFilesAndMissingItems) {
    const std::string local = testsupport::makeTempDirectory() + "/a.pdf";
    writeText(local, "x");
    auto status = icloud::itemStatus(local);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isUbiquitous);
    EXPECT_TRUE(status->isDownloaded);
    EXPECT_FALSE(icloud::itemStatus(container + "/nothing"));
    EXPECT_TRUE(icloud::setUbiquitous(local, container + "/a.pdf"));
    EXPECT_TRUE(icloud::itemStatus(container + "/a.pdf")->isUbiquitous);
    EXPECT_FALSE(foundation::fileExistsAtPath(local));
    unsetenv("LUMORA_CLOUD");
    EXPECT_FALSE(icloud::containerPath());
    EXPECT_FALSE(icloud::isUbiquitousItem(container + "/a.pdf"));
}

TEST_F(Cloud, CoordinatedReadWaitsForTheBytesOrTimesOut) {
    const std::string item = container + "/Document.pdf";
    ASSERT_TRUE(icloud::makePlaceholder(item));
    icloud::setCoordinatedReadTimeout(0.1);
    icloud::FileCoordinator coordinator;
    auto error = coordinator.coordinateReadingItemAtPath(item, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ETIMEDOUT);
    EXPECT_EQ(icloud::downloadRequests().size(), 1u);

    icloud::setCoordinatedReadTimeout(10);
    std::thread server([&] {
        while (icloud::downloadRequests().size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        writeText(item, "%PDF");
    });
    bool read = false;
    error = coordinator.coordinateReadingItemAtPath(item, [&](const std::string&) { read = true; });
    server.join();
    EXPECT_FALSE(error);
    EXPECT_TRUE(read);

    coordinator.cancel();
    error = coordinator.coordinateReadingItemAtPath(item, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, ECANCELED);
    icloud::setCoordinatedReadTimeout(30);
}

TEST_F(Cloud, MetadataQueryGathersThenPostsOneUpdatePerChange) {
    ASSERT_TRUE(foundation::createDirectoryAtPath(container + "/A.zel"));
    writeText(container + "/A.zel/DocumentMetadata.plist", "");
    ASSERT_TRUE(foundation::createDirectoryAtPath(container + "/B.zel"));
    ASSERT_TRUE(icloud::makePlaceholder(container + "/B.zel/DocumentMetadata.plist"));
    writeText(container + "/other.txt", "");

    icloud::MetadataQuery query;
    query.setMatcher([](const icloud::MetadataItem& item) { return item.name == "DocumentMetadata.plist"; });
    int gathered = 0, updates = 0;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto t1 = center.addObserverForName(icloud::MetadataQuery::kDidFinishGatheringNotification, &query,
                                        [&](const auto&) { ++gathered; });
    auto t2 = center.addObserverForName(icloud::MetadataQuery::kDidUpdateNotification, &query,
                                        [&](const auto&) { ++updates; });
    ASSERT_TRUE(query.start());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return gathered == 1; }));
    ASSERT_EQ(query.results().size(), 2u);
    EXPECT_TRUE(query.results()[0].isDownloaded);
    EXPECT_EQ(query.results()[1].path, container + "/B.zel/DocumentMetadata.plist");
    EXPECT_FALSE(query.results()[1].isDownloaded);
    EXPECT_EQ(updates, 0);

    ASSERT_TRUE(foundation::createDirectoryAtPath(container + "/C.zel"));
    writeText(container + "/C.zel/DocumentMetadata.plist", "");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return query.results().size() == 3; }));
    EXPECT_EQ(updates, 1);
    // A change no result sees posts nothing.
    writeText(container + "/other.txt", "changed");
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(updates, 1);
    query.stop();
}

TEST_F(Cloud, KeyValueStorePostsChangesOfTheOtherDeviceOnly) {
    const std::string file = container + "/" + icloud::KeyValueStore::kFileName;
    icloud::KeyValueStore mine(file), theirs(file);
    std::vector<std::string> changed;
    int posts = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        icloud::KeyValueStore::kDidChangeExternallyNotification, &mine, [&](const foundation::Notification& n) {
            ++posts;
            EXPECT_EQ(n.userInfo()->objectForKeyAs<foundation::Number>(icloud::KeyValueStore::kChangeReasonKey)->intValue(), 0);
            changed.clear();
            for (const auto& key : *n.userInfo()->objectForKeyAs<foundation::Array>(icloud::KeyValueStore::kChangedKeysKey))
                changed.push_back(*key->text());
        });
    ASSERT_TRUE(mine.setObject(foundation::str("local"), "a"));
    ASSERT_TRUE(theirs.setObject(foundation::str("remote"), "b"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return posts == 1; }));
    EXPECT_EQ(changed, std::vector<std::string>{"b"});
    EXPECT_EQ(*mine.objectForKey("b")->text(), "remote");
    EXPECT_EQ(*theirs.objectForKey("a")->text(), "local");  // the other writer kept this one's key
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(posts, 1);
}

}  // namespace
