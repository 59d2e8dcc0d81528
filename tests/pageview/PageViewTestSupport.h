#pragma once
// Documents made by mutool for the page view tests, and waiting for the operation queue.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/FileUtilities.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"

namespace pageviewtest {

// A 300 x 200 page turned by `rotate`, with a red square, a yellow highlight and a link.
inline std::string makePDF(int rotate) {
    const std::string folder = testsupport::makeTempDirectory("mutool");
    std::ofstream(folder + "/make.js") << R"(
var doc = new PDFDocument();
var page = doc.addPage([0, 0, 300, 200], )" << rotate << R"(, doc.newDictionary(), "");
doc.insertPage(-1, page);
page = doc.findPage(0);
page.Annots = doc.newArray();
function annot(subtype, rect) {
  var a = doc.addObject(doc.newDictionary());
  a.Type = doc.newName("Annot"); a.Subtype = doc.newName(subtype); a.Rect = rect; a.P = page;
  page.Annots.push(a);
  return a;
}
var sq = annot("Square", [40, 40, 140, 120]); sq.C = [1, 0, 0]; sq.IC = [1, 0, 0];
var hl = annot("Highlight", [180, 140, 260, 160]); hl.C = [1, 1, 0];
hl.QuadPoints = [180, 160, 260, 160, 180, 140, 260, 140];
var ln = annot("Link", [200, 40, 260, 80]); ln.Border = [0, 0, 2]; ln.C = [0, 0, 1];
doc.save(scriptArgs[0]);
)";
    const std::string path = folder + "/Document.pdf";
    EXPECT_EQ(std::system(("mutool run " + folder + "/make.js " + path + " >/dev/null 2>&1").c_str()), 0);
    return path;
}

struct Opened {
    explicit Opened(int rotate) {
        const std::string path = folder + "/Document.pdf";
        foundation::copyItemAtPath(makePDF(rotate), path);
        context = data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
        document = ZELPDFDocument::make(path, context);
    }
    std::string folder = testsupport::makeTempDirectory("pkg");
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
};

// Waits until the operation queue has run what was queued before.
inline void drainQueue() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ZELOperationQueue::queueLowPriorityBlock([done] { *done = true; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done->load(); }));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
}

}  // namespace pageviewtest
