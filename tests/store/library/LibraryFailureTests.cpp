/*
 * Makes moves, copies and imports fail midway and checks that the library keeps its old content
 * and gains no half-made package. Folder and file modes provoke the failures inside this process,
 * each within a scope that ends before the clean-up or the next check needs access again. For
 * sudden death, a child process imports into this test's home and is killed while a PDF is partly
 * written.
 */
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "LibraryTestSupport.h"
#include "platform/foundation/Paths.h"
#include "support/Restrict.h"

namespace {

using librarytest::Library;

TEST_F(Library, MoveIntoAReadOnlyFolderAnswersNoAndKeepsTheSource) {
    auto report = manager->fileWithPath(makePackage(root, "Report"));
    auto folder = manager->addNewFolderWithName("Locked", root);
    testsupport::ReadOnlyFolder readOnly(folder->path());
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
    const std::string before = report->path();
    // Both sides of a refused move are checked: the entity must still give its old path and name,
    // and the bytes must still be there.
    EXPECT_FALSE(manager->moveFile(report, folder->path()));
    EXPECT_EQ(report->path(), before);
    EXPECT_EQ(report->fileName(), "Report");
    EXPECT_TRUE(librarytest::sameBytes(source, before + "/Document.pdf"));
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(folder->path())->empty());
}

TEST_F(Library, CopyOfAPackageWithAnUnreadableFileLeavesNoPartialCopy) {
    auto report = manager->fileWithPath(makePackage(root, "Report"));
    ASSERT_TRUE(foundation::createDirectoryAtPath(report->path() + "/Resources"));
    const std::string secret = report->path() + "/Resources/secret.au";
    ASSERT_TRUE(testpdf::write(secret, "sound"));
    ::chmod(secret.c_str(), 0);
    const auto before = rootEntries();
    {
        testsupport::ModesHoldOnThisThread modes;
        // Opening the file tests whether mode 0 really blocks reading; a privileged user may read
        // it anyway, and the copy would then succeed.
        if (std::ifstream(secret).good()) GTEST_SKIP() << "file modes do not hold here";
        EXPECT_FALSE(manager->makeCopyFile(report, manager->fileWithPath(root)));
    }
    ::chmod(secret.c_str(), 0600);
    EXPECT_EQ(rootEntries(), before);
}

TEST_F(Library, ImportWithAnUnwritableTmpLeavesNothing) {
    const std::string tmp = foundation::temporaryDirectory();
    {
        testsupport::ReadOnlyFolder readOnly(tmp);
        if (!readOnly.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
        EXPECT_FALSE(import(source));
    }
    // Neither the library nor the temporary folder may keep a trace of the failed import.
    EXPECT_TRUE(rootEntries().empty());
    EXPECT_TRUE(foundation::contentsOfDirectoryAtPath(tmp)->empty());
}

// Child side of the test below: imports the given file again and again until it is killed.
TEST_F(Library, DISABLED_ChildImportsUntilKilled) {
    const char* big = std::getenv("LUMORA_TEST_IMPORT_SOURCE");
    if (!big) GTEST_SKIP() << "runs as the child of ImportKilledMidwayLeavesNoPackageWithoutItsPDF";
    for (;;) {
        // Each finished package goes again, so that the library stays small however long this runs.
        if (auto item = import(big)) foundation::removeItemAtPath(item->path());
    }
}

TEST_F(Library, ImportKilledMidwayLeavesNoPackageWithoutItsPDF) {
    // A large file keeps the copy into the package busy long enough to be caught.
    const std::string big = testsupport::makeTempDirectory("big") + "/Big.pdf";
    std::string pdf = librarytest::onePagePDF();
    // Adds a comment line of 64 << 20 = 67,108,864 bytes ahead of the binary marker line, so that
    // copying takes a noticeable time.
    pdf.insert(pdf.find("%\xE2"), "%" + std::string(64 << 20, 'x') + "\n");
    ASSERT_TRUE(testpdf::write(big, pdf));
    librarytest::ChildProcess child("Library.DISABLED_ChildImportsUntilKilled",
                                    {{"LUMORA_TEST_HOME", home}, {"LUMORA_TEST_IMPORT_SOURCE", big}});
    ASSERT_TRUE(child.started());
    // Wait until a package is being built with its PDF partly written, then kill the child.
    const std::string tmp = home + "/tmp";
    bool caught = false;
    // Polls up to 20,000 times with pauses of 1 ms, so for at least 20 seconds before giving up.
    for (int i = 0; i < 20000 && !caught; ++i) {
        for (const auto& name : foundation::contentsOfDirectoryAtPath(tmp).value_or(std::vector<std::string>{})) {
            auto size = foundation::fileSizeAtPath(tmp + "/" + name + "/Document.pdf");
            // Larger than nothing and smaller than the whole means that the copy is under way.
            if (size && *size > 0 && *size < pdf.size()) caught = true;
        }
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The child may go on between the sighting and the kill. Only after wait() is it certain to
    // write nothing more, so the folders are read after that.
    child.kill();
    child.wait();
    ASSERT_TRUE(caught);
    for (const auto& name : rootEntries()) {
        if (name[0] == '.') continue;  // a package still being placed is hidden
        EXPECT_EQ(foundation::fileSizeAtPath(root + "/" + name + "/Document.pdf").value_or(0), pdf.size()) << name;
    }
    // This manager was made over the same home as the child's, so it lists what the child left
    // behind.
    auto listed = manager->listFiles(root, ZELSortOrderName);
    ASSERT_TRUE(listed);
    for (const auto& file : *listed)
        EXPECT_TRUE(librarytest::sameBytes(big, file->pdfFilePath()));
}

}  // namespace
