#pragma once
// Hand-written PDF files for the bridge and hybrid engine tests, and a poppler document
// over them.
#include <PDFDoc.h>
#include <GlobalParams.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/pdfrenderer/Document.h"
#include "tests/support/PDFObjects.h"
#include "support/TestSupport.h"

namespace bridgepdf {

// A file whose object i + 1 is objects[i] (the body between "obj" and "endobj"); object 1
// is the catalog. An empty body leaves the number free.
inline std::string build(const std::vector<std::string>& objects) { return pdfobjects::assemble(objects); }

inline std::string write(const std::string& bytes, const std::string& name = "doc.pdf") {
    const std::string path = testsupport::makeTempDirectory("bridge") + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A stream object body with its /Length.
using pdfobjects::stream;

// A file with two chains of `length` objects: dictionaries from object 4 on, each naming the
// next under /N, and outline items, each the only kid of the one before.
inline std::string chainFile(int length) {
    const int firstItem = 4 + length;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>",
                                        "<< /Type /Outlines /First " + std::to_string(firstItem) + " 0 R >>"};
    for (int i = 0; i < length; ++i) objects.push_back("<< /N " + std::to_string(5 + i) + " 0 R >>");
    for (int i = 0; i < length; ++i)
        objects.push_back("<< /Title (t) /Parent " + std::to_string(i ? firstItem + i - 1 : 3) + " 0 R /First " +
                          std::to_string(firstItem + i + 1) + " 0 R >>");
    return build(objects);
}

// poppler needs its global parameters while a document is open.
inline void ensureGlobalParams() { pdfrenderer::holdPopplerGlobals(); }

inline std::unique_ptr<PDFDoc> open(const std::string& path) {
    ensureGlobalParams();
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
}

}  // namespace bridgepdf
