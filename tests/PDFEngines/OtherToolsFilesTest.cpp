// Files as other tools write them, read the way those tools read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeTestPDF.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "components/pdfrenderer/XRefChain.h"
#include "platform/foundation/Values.h"
#include "support/TestSupport.h"
#include "viewer/outline/ZELOutline.h"

namespace {

// Eleven outline items (objects 4..14) freed by an update whose /Prev names the file's own
// section or, with `selfLoop`, the update's own.
std::string outlineFreedByUpdate(bool selfLoop) {
    constexpr int kItems = 11;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>",
                                        "<< /Type /Outlines /First 4 0 R /Last 14 0 R /Count 11 >>"};
    for (int k = 0; k < kItems; ++k) {
        std::string item = "<< /Title (Item " + std::to_string(k) + ") /Parent 3 0 R";
        if (k > 0) item += " /Prev " + std::to_string(3 + k) + " 0 R";
        if (k < kItems - 1) item += " /Next " + std::to_string(5 + k) + " 0 R";
        objects.push_back(item + " >>");
    }
    std::string bytes = bridgepdf::build(objects);
    const std::size_t previous = std::stoul(bytes.substr(bytes.rfind("startxref\n") + 10));
    const std::size_t xref = bytes.size();
    bytes += "xref\n0 1\n0000000000 65535 f \n4 11\n";
    for (int k = 0; k < kItems; ++k) bytes += "0000000000 00001 f \n";
    bytes += "trailer\n<< /Size 15 /Root 1 0 R /Prev " + std::to_string(selfLoop ? xref : previous) +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return bytes;
}

TEST(OtherToolsFiles, APrevPointingAtItsOwnSectionEndsTheChainThere) {
    for (const bool selfLoop : {false, true}) {
        SCOPED_TRACE(selfLoop ? "self loop" : "plain update");
        const std::string bytes = outlineFreedByUpdate(selfLoop);
        std::string mended = bytes;
        EXPECT_EQ(pdfrenderer::endCrossReferenceLoops(mended.data(), mended.size()), selfLoop ? 1 : 0);
        EXPECT_EQ(mended.size(), bytes.size());
        // The loop now leads to the section the revision before named.
        const std::size_t previous = std::stoul(bytes.substr(bytes.find("startxref\n") + 10));
        EXPECT_EQ(std::stoul(mended.substr(mended.rfind("/Prev ") + 6)), previous);

        ZELPDFHybridEngine engine(bridgepdf::write(bytes));
        EXPECT_TRUE(foundation::isNull(engine.fetchObjectWithNum(4, 0, true)));
        const auto outline = engine.loadOutline();
        EXPECT_TRUE(!outline || outline->items().empty());
    }
}

TEST(OtherToolsFiles, CrossReferenceLoopsFurtherDownTheChainEndThere) {
    // Two sections after the file's own: the newest points at the middle one, which points back
    // at the newest; the file's own section is never reached, the loop ends at the middle one.
    std::string bytes = bridgepdf::build({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    const std::size_t middle = bytes.size();
    const std::size_t newest = middle + 70;
    std::string section = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R /Prev " +
                          std::to_string(newest) + " >>\n";
    section.resize(70, ' ');
    bytes += section;
    bytes += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R /Prev " + std::to_string(middle) +
             " >>\nstartxref\n" + std::to_string(newest) + "\n%%EOF\n";
    std::string mended = bytes;
    EXPECT_EQ(pdfrenderer::endCrossReferenceLoops(mended.data(), mended.size()), 1);
    // The middle section's /Prev now names the file's own section.
    const std::size_t own = std::stoul(bytes.substr(bytes.find("startxref\n") + 10));
    EXPECT_EQ(std::stoul(mended.substr(mended.find("/Prev ") + 6)), own);
    EXPECT_EQ(mended.size(), bytes.size());
    // Bytes before the header: offsets count from it.
    std::string offset = "junk\n" + bytes;
    EXPECT_EQ(pdfrenderer::endCrossReferenceLoops(offset.data(), offset.size()), 1);
    EXPECT_EQ(offset.substr(5), mended);
    // A loop with no earlier revision to point at ends the chain.
    std::string lone = "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Prev 9 >>\nstartxref\n9\n%%EOF\n";
    EXPECT_EQ(pdfrenderer::endCrossReferenceLoops(lone.data(), lone.size()), 1);
    EXPECT_NE(lone.find("/PREV 9"), std::string::npos);
}

}  // namespace
