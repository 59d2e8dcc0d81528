#include <gtest/gtest.h>

#include "FakeCloudService.h"
#include <sys/stat.h>

#include "cloud/ZELCloudFileEntry.h"
#include "cloud/ZUDCloudCredentials.h"
#include "cloud/ZELTransfer.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

namespace {

// Records the delegate calls as short words, in order.
struct Recorder : ZUDCloudServicesManagerDelegate {
    std::vector<std::string> log;
    void cloudServicesManagerDidBeginLoadDirectory(M&) override { log.push_back("begin"); }
    void cloudServicesManagerDidChangeData(M&) override { log.push_back("change"); }
    void cloudServicesManagerDidEndLoadDirectory(M&) override { log.push_back("end"); }
    void cloudServicesManagerDidErrorWhenLoadDirectory(M&, const ZUDCloudError* e) override {
        log.push_back(e ? "error" : "error-null");
    }
    void cloudServicesManagerDidEndAuthorizing(M&) override { log.push_back("signed-in"); }
    void cloudServicesManagerDidErrorWhenAuthorizing(M&, const ZUDCloudError*) override { log.push_back("signed-out"); }
    void endDownloadFile(M&, const S& name, const S&, const S&) override { log.push_back("downloaded " + name); }
};

std::vector<std::string> names(ZUDCloudServicesManager& service) {
    std::vector<std::string> out;
    for (const auto& entry : service.dataList()) out.push_back(cloudEntryText(*entry, kCloudDataSourceFileName));
    return out;
}

std::string ZELLibraryPathParent(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

void storeStack(const std::string& key, std::vector<std::string> stack) {
    auto array = foundation::Array::make();
    for (auto& s : stack) array->addObject(foundation::String::make(s));
    foundation::UserDefaults::standardUserDefaults().setObject(array, key);
}

}  // namespace

TEST(CloudFileEntryTest, EntryHoldsEveryKeyAndTypesAreLowerCase) {
    auto entry = makeCloudFileEntry({"Report.PDF", 1234, cloudFileType("Report.PDF"), "/a/Report.PDF", "", "/a/Report.PDF",
                                     0, "/a/Report.PDF", "page_white_acrobat"});
    EXPECT_EQ(entry->count(), 10u);
    EXPECT_EQ(cloudEntryText(*entry, kCloudDataSourceFileType), "pdf");
    EXPECT_EQ(cloudEntryNumber(*entry, kCloudDataSourceFileSize), 1234);
    EXPECT_EQ(cloudEntryNumber(*entry, kCloudDataSourceFileStatus), ZELTransferStatusNew);
    EXPECT_FALSE(isCloudFolderEntry(*entry));
    // An entry of the file-sharing folder has no status: it reads as new.
    auto bare = foundation::Dictionary::make({{kCloudDataSourceFileName, foundation::String::make("x.pdf")}});
    EXPECT_EQ(cloudEntryNumber(*bare, kCloudDataSourceFileStatus), 0);

    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"X.PDF", "pdf"}, {"a.b.Zip", "zip"}, {".hidden", ""}, {"plain", ""}, {"dir.d/file", ""}};
    for (const auto& c : cases) EXPECT_EQ(cloudFileType(c.name), c.type) << c.name;

    ZELFileDU record;
    EXPECT_EQ(record.status(), ZELTransferStatusNew);
    EXPECT_FALSE(record.selected());
    EXPECT_TRUE(record.filePath().empty());
}

TEST(CloudServiceFactoryTest, CodesSevenToTenOnly) {
    for (int code = -1; code <= 12; ++code)
        EXPECT_EQ(ZUDCloudServiceFactory::isSupportedCloudService(code), code >= 7 && code <= 10) << code;
    EXPECT_EQ(ZUDCloudServiceFactory::cloudServiceManagerWithType(6), nullptr);
    EXPECT_EQ(ZUDCloudServiceFactory::cloudServiceManagerWithType(11), nullptr);
    EXPECT_FALSE(ZUDCloudServiceFactory::registerService(6, [] { return std::make_shared<FakeCloudService>(); }));
    EXPECT_EQ(ZUDCloudServiceFactory::cloudServiceManagerWithType(9), nullptr);  // not registered

    ASSERT_TRUE(ZUDCloudServiceFactory::registerService(9, [] { return std::make_shared<FakeCloudService>("SkyDrive"); }));
    auto service = ZUDCloudServiceFactory::cloudServiceManagerWithType(9);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->serviceName(), "SkyDrive");
    EXPECT_NE(ZUDCloudServiceFactory::cloudServiceManagerWithType(9), service);  // a new object each time
    ZUDCloudServiceFactory::registerService(9, nullptr);
    EXPECT_EQ(ZUDCloudServiceFactory::cloudServiceManagerWithType(9), nullptr);

    auto rows = ZUDCloudServiceFactory::supportedCloudServices();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].type, 8);
    EXPECT_EQ(rows[1].name, "Google Drive");
    EXPECT_EQ(rows[3].iconName, "images/box_icon");
}

TEST(CloudServicesManagerTest, FolderStack) {
    testsupport::ManualClock clock;
    FakeCloudService service("Fake", "root");
    EXPECT_EQ(service.trackerSavedKey(), "ServiceFake");
    EXPECT_EQ(FakeCloudService("Google Drive").trackerSavedKey(), "ServiceGoogle Drive");
    EXPECT_EQ(FakeCloudService("Other", "r").trackerList(), std::vector<std::string>{"r"});

    // [root]: nothing to do.
    EXPECT_FALSE(service.gotoRootPath());
    EXPECT_TRUE(service.listed.empty());
    EXPECT_EQ(service.trackerList(), std::vector<std::string>{"root"});

    service.trackerList().push_back("A");
    EXPECT_TRUE(service.gotoRootPath());
    EXPECT_EQ(service.trackerList(), std::vector<std::string>{"root"});
    EXPECT_EQ(service.listed.back(), "root");

    service.trackerList() = {"A"};  // a stored stack that does not start at the root
    EXPECT_TRUE(service.gotoRootPath());
    EXPECT_EQ(service.trackerList(), std::vector<std::string>{"root"});

    service.doBack();  // never below the root; lists it again
    EXPECT_EQ(service.trackerList(), std::vector<std::string>{"root"});
    EXPECT_EQ(service.listed.back(), "root");
    service.trackerList() = {"root", "A", "B"};
    service.doBack();
    EXPECT_EQ(service.listed.back(), "A");
}

TEST(CloudServicesManagerTest, TrackerListIsStoredPerService) {
    testsupport::ManualClock clock;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey("ServiceStored");
    FakeCloudService service("Stored", "root");
    service.loadTrackerList();
    EXPECT_EQ(service.trackerList(), std::vector<std::string>{"root"});

    storeStack("ServiceStored", {"root", "A", "B"});
    service.loadTrackerList();
    service.refresh();
    EXPECT_EQ(service.listed.back(), "B");

    service.trackerList() = {"root", "C"};
    service.saveTrackerList();
    FakeCloudService later("Stored", "root");
    later.loadTrackerList();
    EXPECT_EQ(later.trackerList(), (std::vector<std::string>{"root", "C"}));
    // Something other than a list of strings under the key is not taken.
    defaults.setObject(foundation::String::make("root"), "ServiceStored");
    FakeCloudService odd("Stored", "root");
    odd.loadTrackerList();
    EXPECT_EQ(odd.trackerList(), std::vector<std::string>{"root"});
}

TEST(CloudServicesManagerTest, ListingFiltersExtensionsWithoutRegardToCase) {
    testsupport::ManualClock clock;
    FakeCloudService service("Fake", "/");
    Recorder recorder;
    service.setDelegate(&recorder);
    service.folders["/"].children = {
        {"Docs", 0, "folder", "/Docs", "/Docs", "/Docs"},
        {"X.PDF", 10, cloudFileType("X.PDF"), "/X.PDF", "", "/X.PDF"},
        {"y.Zip", 10, cloudFileType("y.Zip"), "/y.Zip", "", "/y.Zip"},
        {"notes.txt", 10, cloudFileType("notes.txt"), "/notes.txt", "", "/notes.txt"},
    };
    service.refresh();
    testsupport::spinMainRunLoopUntil([&] { return recorder.log.size() >= 3; });
    EXPECT_EQ(names(service), (std::vector<std::string>{"Docs", "X.PDF"}));  // no filter set: ["pdf"]
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin", "change", "end"}));

    service.setExtensions(std::vector<std::string>{"PDF", "zip"});
    service.refresh();
    testsupport::spinMainRunLoopUntil([&] { return recorder.log.size() >= 6; });
    EXPECT_EQ(names(service), (std::vector<std::string>{"Docs", "X.PDF", "y.Zip"}));

    service.setExtensions(std::vector<std::string>{});
    recorder.log.clear();
    service.refresh();
    testsupport::spinMainRunLoopUntil([&] { return recorder.log.size() >= 2; });
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"begin", "error"}));
    EXPECT_EQ(names(service).size(), 3u);  // kept

    recorder.log.clear();
    service.listFilesWithFolder("");
    EXPECT_EQ(recorder.log, std::vector<std::string>{"error-null"});
}

TEST(CloudServicesManagerTest, RemoteNamesBecomeOneSafeLocalName) {
    std::string longName(300, 'a');
    std::string longUTF8;
    for (int i = 0; i < 150; ++i) longUTF8 += "\xC3\xA9";  // é, two bytes each
    struct Case {
        std::string remote;
        std::string local;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {".hidden.pdf", "hidden.pdf"},
        {"a\\b/c.pdf", "a_b_c.pdf"},
        {std::string("nul\0byte.pdf", 12), "nul_byte.pdf"},
        {"line\nbreak.pdf", "linebreak.pdf"},
        {longName + ".pdf", std::string(196, 'a') + ".pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZUDCloudServicesManager::safeLocalName(c.remote), c.local) << c.remote;
    std::string cut = ZUDCloudServicesManager::safeLocalName(longUTF8 + ".pdf");
    EXPECT_LE(cut.size(), ZUDCloudServicesManager::kMaxLocalNameBytes);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
    EXPECT_EQ((cut.size() - 4) % 2, 0u);  // no half character
    EXPECT_EQ(ZUDCloudServicesManager::localPathFor("/tmp/x", ".."), "");
}

TEST(CloudServicesManagerTest, FakeDownloadStaysInItsFolderAndWritesAFreshFile) {
    testsupport::ManualClock clock;
    std::string folder = testsupport::makeTempDirectory("dl");
    FakeCloudService service;
    Recorder recorder;
    service.setDelegate(&recorder);
    service.files["id1"] = "new";
    {
        std::ofstream old(folder + "/_etc_passwd.pdf");
        old << "an older and longer content";
    }
    service.downloadFile("../etc/passwd.pdf", "id1", folder);
    testsupport::spinMainRunLoopUntil([&] { return !recorder.log.empty(); });
    EXPECT_EQ(recorder.log, std::vector<std::string>{"downloaded ../etc/passwd.pdf"});
    EXPECT_EQ(testsupport::readFile(folder + "/_etc_passwd.pdf"), "new");
}

TEST(CloudCredentialsTest, TokensLiveInPrivateFilesOnly) {
    const std::string token = "ya29.secret-token";
    ASSERT_TRUE(ZUDCloudCredentials::setToken("Google Drive", token));
    EXPECT_EQ(ZUDCloudCredentials::token("Google Drive"), token);
    const std::string path = ZUDCloudCredentials::pathFor("Google Drive");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(ZELLibraryPathParent(path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto defaults = foundation::UserDefaults::standardUserDefaults().dictionaryRepresentation();
    EXPECT_EQ(defaults->description().find(token), std::string::npos);
    // A name cannot lead the file out of the folder.
    EXPECT_EQ(ZELLibraryPathParent(ZUDCloudCredentials::pathFor("../../x")), ZELLibraryPathParent(path));

    ASSERT_TRUE(ZUDCloudCredentials::setToken("Google Drive", "short"));
    EXPECT_EQ(ZUDCloudCredentials::token("Google Drive"), "short");
    ZUDCloudCredentials::removeToken("Google Drive");
    EXPECT_FALSE(ZUDCloudCredentials::token("Google Drive"));
}
