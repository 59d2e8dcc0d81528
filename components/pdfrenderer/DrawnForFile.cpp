/*
 * Nested instances form a per-thread chain: each saves the one before and restores it, so destroy
 * them in reverse order.
 */
#include "components/pdfrenderer/DrawnForFile.h"

namespace pdfrenderer {

namespace {

thread_local DrawnForFile* tDrawnForFile = nullptr;

}  // namespace

DrawnForFile::DrawnForFile() : outer_(tDrawnForFile) { tDrawnForFile = this; }

DrawnForFile::~DrawnForFile() { tDrawnForFile = outer_; }

bool DrawnForFile::inForce() { return tDrawnForFile != nullptr; }

}  // namespace pdfrenderer
