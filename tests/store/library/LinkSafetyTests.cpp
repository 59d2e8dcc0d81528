// A package from another device may hold links to anywhere: nothing outside the library is
// read, written or deleted through them, and its walks end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "LibraryTestSupport.h"
#include "store/library/ZELManagedDocument.h"

namespace {

using librarytest::Library;

// Files planted outside the library, checked at the end of each test.
struct Outside {
    Outside() : folder(testsupport::makeTempDirectory("outside")) {
        EXPECT_TRUE(testpdf::write(folder + "/keep.txt", "keep"));
        EXPECT_TRUE(testpdf::write(folder + "/preview.jpg", "not ours"));
        EXPECT_TRUE(testpdf::write(folder + "/Victim.pdf", librarytest::onePagePDF()));
    }
    void expectUntouched() const {
        auto names = foundation::contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>{});
        EXPECT_EQ(names, (std::vector<std::string>{"Victim.pdf", "keep.txt", "preview.jpg"}));
        EXPECT_EQ(testsupport::readFile(folder + "/preview.jpg"), "not ours");
    }
    std::string folder;
};

bool await(const std::function<void(data::ManagedDocument::Completion)>& operation) {
    std::optional<bool> result;
    operation([&](bool ok) { result = ok; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return result.has_value(); }));
    return result.value_or(false);
}

TEST_F(Library, PreviewsAreNeitherWrittenNorRemovedThroughALinkedThumbnailFolder) {
    Outside outside;
    auto item = import(source);
    ASSERT_TRUE(item);
    const std::string thumbnails = item->path() + "/Thumbnails.nosync";
    ASSERT_TRUE(foundation::removeItemAtPath(thumbnails));
    ASSERT_EQ(::symlink(outside.folder.c_str(), thumbnails.c_str()), 0);
    auto document = manager->newDocumentForReading(item->path());
    ASSERT_TRUE(await([&](auto done) { document->openWithCompletionHandler(done); }));
    document->pageThumbnailUpdated();
    document->createPreviewImage();
    document->closePDFFile();
    ASSERT_TRUE(await([&](auto done) { document->closeWithCompletionHandler(done); }));
    outside.expectUntouched();
}

TEST_F(Library, PackageWalkNeverFollowsLinksAndEnds) {
    Outside outside;
    const std::string package = makePackage(root, "Walk");
    ASSERT_TRUE(foundation::createDirectoryAtPath(package + "/Resources/deep"));
    ASSERT_TRUE(testpdf::write(package + "/Resources/deep/a.png", "x"));
    // Two links up the tree: a walk that follows them never ends.
    ASSERT_EQ(::symlink("..", (package + "/Resources/a").c_str()), 0);
    ASSERT_EQ(::symlink("..", (package + "/Resources/b").c_str()), 0);
    ASSERT_EQ(::symlink(outside.folder.c_str(), (package + "/Resources/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside.folder + "/Victim.pdf").c_str(), (package + "/Resources/v.pdf").c_str()), 0);
    std::vector<std::string> files, handed;
    ZELManagedDocument::allContentAtURL(package, &files, [&](const std::string& path) {
        handed.push_back(path);
        return true;
    });
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{package + "/Document.pdf", package + "/Resources/deep/a.png"}));
    EXPECT_EQ(handed, (std::vector<std::string>{package + "/Resources", package + "/Resources/deep"}));
    outside.expectUntouched();
}

TEST_F(Library, APackageWhosePDFIsALinkIsNotListed) {
    Outside outside;
    const std::string package = makePackage(root, "Linked", false);
    ASSERT_EQ(::symlink((outside.folder + "/Victim.pdf").c_str(), (package + "/Document.pdf").c_str()), 0);
    makePackage(root, "Plain");
    EXPECT_EQ(librarytest::names(manager->listFiles(root, ZELSortOrderName)), std::vector<std::string>{"Plain"});
    EXPECT_FALSE(ZELEntityFile(package).isValidFile());
    outside.expectUntouched();
}

TEST_F(Library, OnlyTheRootAndFolderItemsTakeItems) {
    auto a = import(source, nullptr, std::string("A"));
    auto b = import(source, nullptr, std::string("B"));
    ASSERT_TRUE(a && b);
    auto folder = manager->addNewFolderWithName("F", root);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(foundation::createDirectoryAtPath(b->path() + "/Resources"));
    ASSERT_TRUE(foundation::createDirectoryAtPath(b->path() + "/Inner.folder"));
    ASSERT_TRUE(foundation::createDirectoryAtPath(root + "/plain"));
    for (const std::string& destination :
         {b->path(), b->path() + "/Resources", b->path() + "/Inner.folder", root + "/plain"}) {
        EXPECT_FALSE(manager->moveFile(a, destination)) << destination;
        EXPECT_FALSE(manager->addNewFolderWithName("G", destination)) << destination;
    }
    EXPECT_EQ(librarytest::names(manager->listFiles(root, ZELSortOrderName)), (std::vector<std::string>{"A", "B", "F"}));
    // Deleting B leaves A where it was.
    EXPECT_TRUE(manager->deleteFileWithFileID(b->path()));
    EXPECT_TRUE(manager->moveFile(a, folder->path()));
    EXPECT_EQ(librarytest::names(manager->listFiles(folder->path(), ZELSortOrderName)), std::vector<std::string>{"A"});
}

TEST_F(Library, HandedOverPathsMustBeRegularFilesWithoutNUL) {
    const std::string folder = testsupport::makeTempDirectory("handed");
    const std::string fifo = folder + "/x.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(import(fifo));  // refused without waiting for a writer
    const std::string cut = folder + "/y.pdf";
    ASSERT_TRUE(testpdf::write(cut, librarytest::onePagePDF()));
    EXPECT_FALSE(import(cut + std::string("\0.txt", 5)));
    EXPECT_TRUE(rootEntries().empty());
}

}  // namespace
