#include "components/pdfrenderer/ReadBack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "components/pdfrenderer/TestPDF.h"
#include "support/TestSupport.h"
#include "tests/support/PDFObjects.h"

namespace {

std::string page(int parent) { return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 99 99] >>"; }

std::string node(int parent, const std::string& kids, int count) {
    return "<< /Type /Pages " + (parent ? "/Parent " + std::to_string(parent) + " 0 R " : std::string()) + "/Kids [" +
           kids + "] /Count " + std::to_string(count) + " >>";
}

// Page trees against the pages a file is meant to show. A tree written anew must show them to
// every reader: by poppler's count and pages, and by a walk of /Kids with each node's /Count
// and each kid's /Parent; the file's own tree, kept, only as poppler reads it.
TEST(ReadBack, PageTreesThatDoNotShowTheExpectedPagesAreNamed) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    using Pages = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        Pages pages;
        const char* written;  // a word of the problem of a tree written anew; "" for none
        const char* kept;     // the same of the file's own tree
    } cases[] = {
        {"a sound nested tree",
         {catalog, node(0, "3 0 R 6 0 R", 3), node(2, "4 0 R 5 0 R", 2), page(3), page(3), page(2)},
         {{4, 0}, {5, 0}, {6, 0}}, "", ""},
        {"the same pages in another order",
         {catalog, node(0, "3 0 R 6 0 R", 3), node(2, "4 0 R 5 0 R", 2), page(3), page(3), page(2)},
         {{4, 0}, {6, 0}, {5, 0}}, "page 2", "page 2"},
        {"one page less",
         {catalog, node(0, "3 0 R 6 0 R", 3), node(2, "4 0 R 5 0 R", 2), page(3), page(3), page(2)},
         {{4, 0}, {5, 0}}, "3 pages", "3 pages"},
        {"an emptied inner node that keeps its old kids",
         {catalog, node(0, "3 0 R", 1), node(2, "4 0 R 7 0 R", 3), node(3, "5 0 R 6 0 R", 2), page(4), page(4),
          node(3, "8 0 R", 1), page(7)},
         {{8, 0}}, "3 pages", "page 1"},
        {"an inner node whose count is stale",
         {catalog, node(0, "3 0 R 6 0 R", 3), node(2, "4 0 R 5 0 R", 1), page(3), page(3), page(2)},
         {{4, 0}, {5, 0}, {6, 0}}, "count", ""},
        {"a kid naming another parent",
         {catalog, node(0, "3 0 R 6 0 R", 3), node(2, "4 0 R 5 0 R", 2), page(3), page(2), page(2)},
         {{4, 0}, {5, 0}, {6, 0}}, "parent", ""},
        {"a node listed twice",
         {catalog, node(0, "3 0 R 3 0 R", 4), node(2, "4 0 R 5 0 R", 2), page(3), page(3)},
         {{4, 0}, {5, 0}}, "twice", ""},
        {"a root that counts fewer pages than it holds",
         {catalog, node(0, "3 0 R 4 0 R 5 0 R", 2), page(2), page(2), page(2)},
         {{3, 0}, {4, 0}}, "3 pages", ""},
        {"no page tree", {"<< /Type /Catalog >>"}, {{3, 0}}, "file", "file"},
    };
    const std::string folder = testsupport::makeTempDirectory("readback");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/tree.pdf";
        ASSERT_TRUE(testpdf::write(path, pdfobjects::assemble(c.objects)));
        for (const bool wholeTree : {true, false}) {
            const std::string expected = wholeTree ? c.written : c.kept;
            const auto problem = pdfrenderer::pageTreeProblem(path, std::nullopt, c.pages, wholeTree);
            if (expected.empty()) {
                EXPECT_FALSE(problem) << wholeTree << ": " << *problem;
            } else {
                ASSERT_TRUE(problem) << wholeTree;
                EXPECT_NE(problem->find(expected), std::string::npos) << wholeTree << ": " << *problem;
            }
        }
    }
    EXPECT_TRUE(pdfrenderer::pageTreeProblem(folder + "/none.pdf", std::nullopt, {{3, 0}}, true));
}

// A figure of the process's memory from /proc/self/status ("VmHWM:", its peak resident memory,
// or "VmRSS:", what it holds now), in bytes; -1 when there is none.
long memoryFigure(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size()) * 1024;
    return -1;
}

// A written file is read back whole, every stream decoded, without being held in memory: a
// file of 48 MB (a picture of raw samples) raises the process's peak by far less.
TEST(ReadBack, AWrittenFileIsCheckedWithoutBeingHeldInMemory) {
    constexpr std::size_t kSamples = 4096 * 4096 * 3;
    const std::string path = testsupport::makeTempDirectory("large") + "/large.pdf";
    {
        std::string samples(kSamples, '\0');
        for (std::size_t i = 0; i < kSamples; ++i) samples[i] = char(i * 2654435761u >> 13);
        ASSERT_TRUE(testpdf::write(
            path, pdfobjects::assemble(
                      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im 5 0 R >> >> "
                       "/Contents 4 0 R >>",
                       pdfobjects::stream("", "q 612 0 0 792 0 0 cm /Im Do Q"),
                       pdfobjects::stream("/Type /XObject /Subtype /Image /Width 4096 /Height 4096 "
                                          "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                                          samples)})));
    }
    // The peak started again from what the process holds now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = memoryFigure("VmHWM:");
    if (before < 0 || before > memoryFigure("VmRSS:") + (8 << 20)) GTEST_SKIP() << "the peak cannot be started again here";
    EXPECT_FALSE(pdfrenderer::readBackProblem(path, 1));
    const long grown = memoryFigure("VmHWM:") - before;
    EXPECT_LT(grown, long(kSamples / 4)) << "the peak grew by " << grown << " bytes";
}

}  // namespace
