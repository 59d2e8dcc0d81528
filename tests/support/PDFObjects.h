#pragma once
// A PDF file assembled from the bodies of its objects, for tests and benchmarks that write
// their own small files. Header only, and free of the test framework, so benchmarks can use it.
#include <cstdio>
#include <string>
#include <vector>

namespace pdfobjects {

// Object i + 1 is objects[i] (the text between "obj" and "endobj"); object 1 is the catalog.
// An empty body leaves its number free in the cross-reference table.
inline std::string assemble(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        if (!objects[i].empty()) out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        const bool free = objects[i].empty();
        char line[32];
        std::snprintf(line, sizeof line, "%010zu %05d %c \n", free ? 0 : offsets[i], free ? 1 : 0, free ? 'f' : 'n');
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// "<< dict /Length n >> stream ... endstream" for the bytes.
inline std::string stream(const std::string& dict, const std::string& bytes) {
    return "<< " + dict + (dict.empty() ? "" : " ") + "/Length " + std::to_string(bytes.size()) + " >>\nstream\n" +
           bytes + "\nendstream";
}

}  // namespace pdfobjects
