#include <gtest/gtest.h>

#include "platform/foundation/FileUtilities.h"
#include "store/files/ZELEntityFile.h"
#include "support/TestSupport.h"

namespace {

TEST(ZELEntityFile, DerivesNameKindAndSuffixFromThePath) {
    struct Case {
        std::string path, fileName, suffix;
        int type;
    };
    const Case cases[] = {
        {"/lib/Documents/Taxes.folder", "Taxes", "folder", 0},
        {"/lib/Documents/report.3F2A9C1B.zel", "report", "3F2A9C1B.zel", 1},
        {"/lib/Documents", "Documents", "", 0},
        {"/lib/Documents/Notes.old.3F2A9C1B.zel", "Notes.old", "3F2A9C1B.zel", 1},
    };
    for (const auto& c : cases) {
        ZELEntityFile file(c.path);
        EXPECT_EQ(file.fileName(), c.fileName) << c.path;
        EXPECT_EQ(file.pathExtensionIncludeUUID(), c.suffix) << c.path;
        EXPECT_EQ(file.type(), c.type) << c.path;
        EXPECT_EQ(file.isDirectory(), c.type == 0) << c.path;
        EXPECT_EQ(file.parentPath(), c.path.substr(0, c.path.rfind('/'))) << c.path;
    }
    ZELEntityFile renamed("/lib/Documents/report.3F2A9C1B.zel");
    renamed.setFileName("a much longer report name");
    EXPECT_NE(renamed.pathExtensionIncludeUUID(), "3F2A9C1B.zel");
    EXPECT_EQ(ZELEntityFile("/a b/x.folder").fileURL(), "file:///a%20b/x.folder");
}

TEST(ZELEntityFile, ADocumentIsValidOnlyWithItsPDF) {
    const std::string package = testsupport::makeTempDirectory() + "/report.3F2A9C1B.zel";
    ASSERT_TRUE(foundation::createDirectoryAtPath(package));
    ZELEntityFile file(package);
    EXPECT_EQ(file.pdfFilePath(), package + "/Document.pdf");
    EXPECT_FALSE(file.isValidFile());
    ASSERT_TRUE(foundation::writeFileAtomically(file.pdfFilePath(), std::vector<uint8_t>{'%'}));
    EXPECT_TRUE(file.isValidFile());
    EXPECT_TRUE(ZELEntityFile(package + "/../Taxes.folder").isValidFile());
}

}  // namespace
