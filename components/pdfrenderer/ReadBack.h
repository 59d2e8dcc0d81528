#pragma once
// Reading back a PDF file just written, before it is called written.
#include <optional>
#include <string>

namespace pdfrenderer {

// What is wrong with the file at `path`, in words for the user; nullopt when it opens, has
// `expectedPages` pages, every object each page names (its parent aside) is in the file and
// decodes, and each page's content parses, without poppler complaining of broken syntax.
std::optional<std::string> readBackProblem(const std::string& path, int expectedPages);

}  // namespace pdfrenderer
