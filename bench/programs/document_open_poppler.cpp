// The peer of a reopen as a small program of its own: poppler opening `PDF` and counting its
// pages; exits 0 when it found any.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    GlobalParamsIniter initer([](ErrorCategory, Goffset, const char*) {});
    PDFDoc doc(std::make_unique<GooString>(argv[1]));
    return doc.isOk() && doc.getNumPages() > 0 ? 0 : 1;
}
