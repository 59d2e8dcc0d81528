#pragma once
// Helpers shared by the benchmark programs: a scratch folder per run, mutool's own timings, and
// PDF files assembled from their objects (the tests' helper, which needs no test framework).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/PDFObjects.h"

namespace bench {

// "lumora-bench-<name>-<pid>" in the temporary folder, made on first use.
inline std::filesystem::path folder(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() / ("lumora-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
}

// The sum of mutool draw's own per-page times for the file at the resolution, from its
// "total Nms" line (start-up and file loading left out), in seconds; -1 when it gave none.
inline double mutoolDrawSeconds(const std::string& path, double dpi) {
    const std::string command = "mutool draw -q -s t -r " + std::to_string(dpi) + " '" + path + "' 2>&1";
    double totalMs = -1;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, out))
            if (std::sscanf(line, "total %lfms", &totalMs) == 1) break;
        while (std::fgets(line, sizeof line, out)) {
        }
        ::pclose(out);
    }
    return totalMs < 0 ? -1 : totalMs / 1000;
}

// A benchmark program's main: runs the benchmarks asked for (through `reporter` when given),
// then removes the folder their files were written to.
inline int runThenRemove(int argc, char** argv, const std::filesystem::path& scratch,
                         benchmark::BenchmarkReporter* reporter = nullptr) {
    benchmark::Initialize(&argc, argv);
    if (reporter) benchmark::RunSpecifiedBenchmarks(reporter);
    else benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}

}  // namespace bench
