#pragma once
// Reading back a PDF file just written, before it is called written.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdfrenderer {

// What is wrong with the file at `path`, in words for the user; nullopt when it opens, has
// `expectedPages` pages, every object each page names (its parent aside) is in the file and
// decodes, and each page's content parses, without poppler complaining of broken syntax.
std::optional<std::string> readBackProblem(const std::string& path, int expectedPages);

// What is wrong with the page tree of the file at `path`, opened with `password`, in words for
// the user; nullopt when it shows `pages` (object number and generation) in that order: poppler's
// count and pages and, with `wholeTree`, a walk of /Kids from the catalog's /Pages as readers
// that walk the tree find them, with each node's /Count its number of pages, each kid's /Parent
// its node and no object met twice. Without `wholeTree` (the file's own tree, kept as it was) only
// poppler's reading counts, over the structure guard (StructureGuard.h) as the file was read.
std::optional<std::string> pageTreeProblem(const std::string& path, const std::optional<std::string>& password,
                                           const std::vector<std::pair<int, int>>& pages, bool wholeTree);

}  // namespace pdfrenderer
