#pragma once
// A document of annotations of every listed kind over several pages, with replies (IRT), links,
// widgets and popups that the list leaves out, some annotations undated; opened from a fresh
// package with a key window for the panels.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace annotlisttest {

// Pages of annotation dictionaries; `ref(page, index)` names an annotation's object for IRT.
struct Layout {
    std::vector<testpdf::Page> pages;
    // testpdf::build numbers six shared objects, then per page: the page, its content, its annotations.
    std::string ref(std::size_t page, std::size_t index) const {
        int next = 7;
        for (std::size_t p = 0; p < page; ++p) next += 2 + int(pages[p].annots.size());
        return std::to_string(next + 2 + int(index)) + " 0 R";
    }
};

inline std::string quadOver(float x0, float y0, float x1, float y1) {
    std::ostringstream s;
    s << "/QuadPoints [" << x0 << " " << y1 << " " << x1 << " " << y1 << " " << x0 << " " << y0 << " " << x1 << " " << y0
      << "] /Rect [" << x0 << " " << y0 << " " << x1 << " " << y1 << "]";
    return s.str();
}

inline std::string dated(const std::string& date) { return " /CreationDate (D:" + date + "Z)"; }

class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        window.reset();
    }
    void open(const std::string& pdf) {
        package = std::make_unique<documenttest::Package>(pdf);
        document = package->open();
        ASSERT_TRUE(document);
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<documenttest::Package> package;
    std::shared_ptr<ZELPDFDocument> document;
};

}  // namespace annotlisttest
