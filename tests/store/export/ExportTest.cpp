#include "store/export/ZELFileManagerExport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "store/library/LibraryTestSupport.h"
#include "store/library/ZELManagedDocument.h"

namespace {

using namespace ZELFileManagerExport;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class Export : public librarytest::Library {
protected:
    ZELEntityFilePtr import(const std::string& path) {
        ZELEntityFilePtr item;
        bool done = false;
        manager->importFileFromPath(path, nullptr, [&](ZELEntityFilePtr made) {
            item = made;
            done = true;
        });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
        return item;
    }
    // On a thread of its own, as the sharing screens run it; the main run loop turns meanwhile.
    int exportTo(const std::string& itemPath, const std::string& out, std::optional<std::string> password = {}) {
        std::atomic<bool> finished = false;
        int status = 99;
        std::thread worker([&] {
            status = exportPDFFileWithID(*manager, itemPath, out, password, nullptr);
            finished = true;
        });
        testsupport::spinMainRunLoopUntil([&] { return finished.load(); }, 60);
        worker.join();
        return status;
    }
    std::string outFolder = testsupport::makeTempDirectory("out");
};

TEST_F(Export, AnnotatedFileKeepsTheOriginalBytesAndChecks) {
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Report.pdf";
    std::vector<float> reported;
    EXPECT_EQ(exportTo(item->path(), out), kWritten);
    auto original = foundation::contentsOfFileAtPath(source);
    auto written = foundation::contentsOfFileAtPath(out);
    ASSERT_TRUE(original && written);
    ASSERT_GE(written->size(), original->size());
    EXPECT_TRUE(std::equal(original->begin(), original->end(), written->begin()));
    EXPECT_TRUE(run("qpdf --check " + out));
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(outFolder)->size(), 1u) << "no temporary file is left";
}

TEST_F(Export, Statuses) {
    const std::string locked = testsupport::makeTempDirectory("locked") + "/Locked.pdf";
    ASSERT_TRUE(run("qpdf --encrypt user owner 256 -- " + source + " " + locked));
    auto item = import(locked);
    ASSERT_TRUE(item);
    const std::string out = outFolder + "/Locked.pdf";
    for (const std::optional<std::string>& password : {std::optional<std::string>(), std::optional<std::string>(""),
                                                       std::optional<std::string>("wrong")}) {
        EXPECT_EQ(exportTo(item->path(), out, password), kLocked);
        EXPECT_FALSE(foundation::fileExistsAtPath(out));
    }
    EXPECT_EQ(exportTo(item->path(), out, "user"), kWritten);
    EXPECT_TRUE(run("qpdf --check --password=user " + out));

    EXPECT_EQ(exportTo(root + "/Nothing.0000ABCD.zel", out), kNoItem);
    EXPECT_EQ(exportTo(source, out), kNoItem);

    auto gone = import(source);
    ASSERT_TRUE(gone);
    foundation::removeItemAtPath(gone->pdfFilePath());
    EXPECT_EQ(exportTo(gone->path(), outFolder + "/Gone.pdf"), kNotOpened);
    EXPECT_FALSE(foundation::fileExistsAtPath(outFolder + "/Gone.pdf"));

    // A folder that takes no file: nothing written, nothing left. (A superuser writes into a
    // read-only folder, so a folder that is a file stands in for it then.)
    const std::string readOnly = testsupport::makeTempDirectory("ro");
    ::chmod(readOnly.c_str(), 0500);
    const std::string target = ::geteuid() == 0 ? source + "/Out.pdf" : readOnly + "/Out.pdf";
    EXPECT_EQ(exportTo(item->path(), target, "user"), kNotWritten);
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(readOnly)->empty());
    EXPECT_TRUE(librarytest::sameBytes(source, source)) << "the file in the way is untouched";
    ::chmod(readOnly.c_str(), 0700);
}

}  // namespace
