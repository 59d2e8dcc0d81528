#pragma once
// Checks of written files through other tools: qpdf for structure, JSON and stream data,
// pdftocairo and mutool for drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

namespace exportcheck {

using json = nlohmann::json;

using testsupport::readFile;
using testsupport::run;

inline std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline std::string passwordOption(const std::string& password) {
    return password.empty() ? std::string() : " --password=" + password;
}

// The number after the last "startxref".
inline long long startXRef(const std::string& bytes) {
    const auto at = bytes.rfind("startxref");
    return at == std::string::npos ? -1 : std::atoll(bytes.c_str() + at + 9);
}

// The original is a prefix; the rest holds one %%EOF and a trailer whose /Prev is the
// original's last startxref; qpdf finds nothing wrong.
inline void expectOneUpdate(const std::string& originalPath, const std::string& writtenPath,
                            const std::string& password = {}) {
    const std::string original = readFile(originalPath);
    const std::string written = readFile(writtenPath);
    ASSERT_GT(written.size(), original.size());
    EXPECT_EQ(written.compare(0, original.size(), original), 0) << "original bytes are not a prefix";
    const std::string update = written.substr(original.size());
    std::size_t eofs = 0;
    for (auto at = update.find("%%EOF"); at != std::string::npos; at = update.find("%%EOF", at + 1)) ++eofs;
    EXPECT_EQ(eofs, 1u);
    const auto prev = update.rfind("/Prev ");
    ASSERT_NE(prev, std::string::npos);
    EXPECT_EQ(std::atoll(update.c_str() + prev + 6), startXRef(original));
    EXPECT_TRUE(run("qpdf --check" + passwordOption(password) + " " + writtenPath)) << writtenPath;
}

// qpdf's JSON (version 2) of the file.
inline json qpdfJSON(const std::string& path, const std::string& password = {}) {
    return json::parse(capture("qpdf --json=2" + passwordOption(password) + " " + path), nullptr, false);
}

// The value of object "N 0 R" (a stream's dictionary for a stream).
inline json object(json& file, const std::string& ref) {
    json& objects = file["qpdf"][1];
    const auto found = objects.find("obj:" + ref);
    if (found == objects.end()) return json();
    if (found->contains("stream")) return (*found)["stream"]["dict"];
    return (*found)["value"];
}

inline std::string ref(int num) { return std::to_string(num) + " 0 R"; }

// qpdf's reading of the file's form: each terminal field's value, and each widget's appearance
// state, by the field's full name.
struct FormFields {
    std::map<std::string, json> values;
    std::map<std::string, std::vector<std::string>> states;
};

inline FormFields formFields(const std::string& path) {
    const auto all = json::parse(capture("qpdf --json --json-key=acroform '" + path + "'"), nullptr, false);
    FormFields out;
    if (!all.is_object()) return out;
    for (const auto& field : all["acroform"]["fields"]) {
        const std::string name = field["fullname"].get<std::string>();
        out.values[name] = field["value"];
        const auto& state = field["annotation"]["appearancestate"];
        out.states[name].push_back(state.is_string() ? state.get<std::string>() : "");
    }
    return out;
}

// The decoded bytes of object `num`.
inline std::string streamData(const std::string& path, int num, const std::string& password = {}) {
    return capture("qpdf" + passwordOption(password) + " --show-object=" + std::to_string(num) +
                   " --filtered-stream-data " + path);
}

// Page `page` (from 1) at 72 dpi, or `dpi`, by pdftocairo ("cairo") or mutool draw ("mutool").
inline graphics::ImagePtr render(const std::string& tool, const std::string& path, int page,
                                 const std::string& password = {}, int dpi = 72) {
    const std::string out = testsupport::makeTempDirectory("render") + "/page";
    const std::string p = std::to_string(page), r = std::to_string(dpi);
    if (tool == "cairo")
        run("pdftocairo -png -r " + r + " -singlefile -f " + p + " -l " + p +
            (password.empty() ? std::string() : " -upw " + password) + " " + path + " " + out);
    else
        run("mutool draw -r " + r + " -o " + out + ".png" + (password.empty() ? std::string() : " -p " + password) +
            " " + path + " " + p);
    return graphics::Image::fromFile(out + ".png");
}

// Pixels of the page-space rectangle (page height `height`) whose colour differs between the images.
inline int differingPixels(const graphics::ImagePtr& a, const graphics::ImagePtr& b, graphics::Rect rect, float height) {
    if (!a || !b) return -1;
    int count = 0;
    for (int y = int(height - rect.maxY()) + 2; y < int(height - rect.minY()) - 2; ++y)
        for (int x = int(rect.minX()) + 2; x < int(rect.maxX()) - 2; ++x) {
            const auto p = a->pixel(x, y), q = b->pixel(x, y);
            if (std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue) > 0.3f) ++count;
        }
    return count;
}

}  // namespace exportcheck
