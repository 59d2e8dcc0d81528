#pragma once
// Helpers shared by the benchmark programs: a scratch folder per run, PDF files assembled from
// their objects (the tests' helper, which needs no test framework), and pairs timed in turn,
// as whole processes or in one warm process (see README.md for the rules they follow).
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PDFObjects.h"

namespace bench {

// "lumora-bench-<name>-<pid>" in the temporary folder, made on first use.
inline std::filesystem::path folder(const std::string& name) {
    auto path = std::filesystem::temp_directory_path() / ("lumora-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
}

// A letter-size PDF of `pages` pages written by cairo: a blue box whose place moves with the
// page and a line of text, "<prefix><n><suffix>". With `noiseSide` > 0 each page also shows a
// picture of that many pixels a side filled with noise, which no compression shrinks (about
// 3 × noiseSide² bytes per page).
inline std::string writeNumberedPagesPDF(const std::string& out, int pages, const std::string& prefix,
                                         const std::string& suffix, int noiseSide = 0) {
    cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 24);
    for (int i = 0; i < pages; ++i) {
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
        cairo_rectangle(cr, 72, 200 + (i % 300), 300, 150);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 72, 100);
        cairo_show_text(cr, (prefix + std::to_string(i + 1) + suffix).c_str());
        if (noiseSide > 0) {
            cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, noiseSide, noiseSide);
            cairo_surface_flush(picture);
            unsigned char* row = cairo_image_surface_get_data(picture);
            for (int y = 0; y < noiseSide; ++y, row += cairo_image_surface_get_stride(picture))
                for (int x = 0; x < noiseSide * 4; ++x) row[x] = static_cast<unsigned char>(std::rand());
            cairo_surface_mark_dirty(picture);
            cairo_set_source_surface(cr, picture, 400, 72);
            cairo_paint(cr);
            cairo_surface_destroy(picture);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

// Median, 90th percentile and maximum of a series (nearest rank); zeros when it is empty.
struct Figures {
    double median = 0, p90 = 0, max = 0;
};

inline Figures figures(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size(), mid = n / 2;
    const double median = n % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    const std::size_t rank = std::size_t(std::ceil(0.9 * double(n)));
    return {median, values[std::max<std::size_t>(rank, 1) - 1], values.back()};
}

// Time series of one side of a pair, in seconds: wall time and CPU time (user and system, every
// thread), one entry per run; for whole processes also the peak memory (resident, in MB) of the
// largest of the run's processes.
struct Series {
    std::vector<double> wall, cpu, peakMB;
};

// CPU time of this whole process so far (every thread), in seconds.
inline double processCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time of the calling thread so far (user and system, page faults included), in seconds:
// a turn's own work, without the time other processes took the core.
inline double threadCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Page faults the calling thread has taken so far (fresh memory touched for the first time).
inline long threadPageFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Reports a pair as counters, in milliseconds: each side's median, p90 and maximum wall time and
// median CPU time, and the ratios ours / peer of the medians and of the 90th percentiles of
// the per-run ratios (runs paired in the order they ran). `peer` names the peer in the counters.
inline void reportPair(benchmark::State& state, const Series& ours, const Series& peer, const std::string& peerName) {
    const auto put = [&](const std::string& side, const Series& series) {
        const Figures wall = figures(series.wall), cpu = figures(series.cpu);
        state.counters[side + "_median_ms"] = wall.median * 1000;
        state.counters[side + "_p90_ms"] = wall.p90 * 1000;
        state.counters[side + "_max_ms"] = wall.max * 1000;
        state.counters[side + "_cpu_median_ms"] = cpu.median * 1000;
    };
    put("ours", ours);
    put(peerName, peer);
    if (!ours.peakMB.empty() && !peer.peakMB.empty()) {
        state.counters["ours_peak_mb"] = figures(ours.peakMB).max;
        state.counters[peerName + "_peak_mb"] = figures(peer.peakMB).max;
        std::printf("  peak memory: ours %.1f MB vs %s %.1f MB\n", figures(ours.peakMB).max, peerName.c_str(),
                    figures(peer.peakMB).max);
    }
    std::vector<double> wallRatios, cpuRatios;
    for (std::size_t i = 0; i < std::min(ours.wall.size(), peer.wall.size()); ++i) {
        if (peer.wall[i] > 0) wallRatios.push_back(ours.wall[i] / peer.wall[i]);
        if (i < ours.cpu.size() && i < peer.cpu.size() && peer.cpu[i] > 0) cpuRatios.push_back(ours.cpu[i] / peer.cpu[i]);
    }
    state.counters["runs"] = double(ours.wall.size());
    state.counters["ratio"] = figures(wallRatios).median;
    state.counters["ratio_p90"] = figures(wallRatios).p90;
    state.counters["cpu_ratio"] = figures(cpuRatios).median;
    const Figures oursWall = figures(ours.wall), peerWall = figures(peer.wall);
    std::printf("  ours %.1f ms (p90 %.1f, cpu %.1f) vs %s %.1f ms (p90 %.1f, cpu %.1f): ratio %.2f, cpu %.2f\n",
                oursWall.median * 1000, oursWall.p90 * 1000, figures(ours.cpu).median * 1000,
                peerName.c_str(), peerWall.median * 1000, peerWall.p90 * 1000, figures(peer.cpu).median * 1000,
                figures(wallRatios).median, figures(cpuRatios).median);
}

// One run of whole processes, one after another (a command line each, run without a shell,
// output discarded): their summed wall and CPU time (every thread, from the kernel's own
// accounting of each finished process) and, when asked, the highest peak resident memory of
// them in MB. False when one cannot start or exits with a failure.
using Command = std::vector<std::string>;

// Starts a command without a shell, its output discarded: its process id, or -1. With `started`,
// a descriptor (the caller's to close) that reads to its end once the command has taken the
// child's place, or failed to.
inline pid_t spawn(const Command& command, int* started = nullptr) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (started && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (started) {
        ::close(pipeEnds[1]);
        *started = pipeEnds[0];
    }
    return pid;
}

// The peak resident memory of process `pid` so far (VmHWM), in MB; 0 once it has ended.
inline double peakResidentMB(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return 0;
    char line[256];
    double peak = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atof(line + 6) / 1024;
    std::fclose(status);
    return peak;
}

inline bool runProcesses(const std::vector<Command>& commands, double& wall, double& cpu, double* peakMB = nullptr) {
    wall = cpu = 0;
    if (peakMB) *peakMB = 0;
    for (const auto& command : commands) {
        const auto start = std::chrono::steady_clock::now();
        int started = -1;
        const pid_t pid = spawn(command, peakMB ? &started : nullptr);
        if (pid < 0) return false;
        // The command's own peak, read every millisecond from its start on (before, the child
        // holds a copy of this process's memory); what the kernel keeps for the finished process
        // counts that copy too.
        std::atomic<bool> reaped{false};
        double peak = 0;
        std::thread watcher;
        if (peakMB)
            watcher = std::thread([&] {
                for (char byte; ::read(started, &byte, 1) > 0;) {
                }
                ::close(started);
                while (!reaped.load()) {
                    peak = std::max(peak, peakResidentMB(pid));
                    ::usleep(1000);
                }
            });
        int status = 0;
        rusage usage{};
        const bool waited = ::wait4(pid, &status, 0, &usage) == pid;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reaped = true;
        if (watcher.joinable()) watcher.join();
        if (!waited) return false;
        const auto seconds = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        if (peakMB) *peakMB = std::max(*peakMB, peak);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    }
    return true;
}

// This benchmark program started again as the small program that does one side's work:
// `<program> --child NAME ARG...`, answered by childMain().
inline Command child(const std::string& name, const std::vector<std::string>& args) {
    Command command = {std::filesystem::read_symlink("/proc/self/exe").string(), "--child", name};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Runs per side: 20 unless LUMORA_BENCH_RUNS asks for more (or fewer, for a quick look).
inline int pairedRuns() {
    const char* asked = std::getenv("LUMORA_BENCH_RUNS");
    const int runs = asked ? std::atoi(asked) : 20;
    return runs > 0 ? runs : 20;
}

// One untimed run of each side, then the timed runs of both in turn, ours first on even runs
// and the peer first on odd ones; each side's step adds its run to the series it is given (none
// for the untimed runs). Reports the pair and sets the iteration time to our median; false (and
// the benchmark skipped) when a run failed.
inline bool inTurn(benchmark::State& state, const std::function<bool(Series*)>& ours,
                   const std::function<bool(Series*)>& peer, const std::string& peerName) {
    Series a, b;
    bool ok = ours(nullptr) && peer(nullptr);
    for (int run = 0; ok && run < pairedRuns(); ++run)
        ok = run % 2 ? peer(&b) && ours(&a) : ours(&a) && peer(&b);
    if (!ok) {
        state.SkipWithError("a run failed");
        return false;
    }
    reportPair(state, a, b, peerName);
    state.SetIterationTime(figures(a.wall).median);
    return true;
}

// Ours and the peer as whole processes, in turn (ours first, then the peer, alternating the
// order each run so neither always runs on the warmer cache), after one untimed run of each;
// `prepare`, when given, runs untimed before every run of either side. Reports the pair;
// false (and the benchmark skipped) when a run failed.
inline bool comparePair(benchmark::State& state, const std::vector<Command>& ours, const std::vector<Command>& peer,
                        const std::string& peerName, const std::function<void()>& prepare = {}) {
    double wall = 0, cpu = 0, peak = 0;
    const auto once = [&](const std::vector<Command>& side, Series* into) {
        if (prepare) prepare();
        if (!runProcesses(side, wall, cpu, &peak)) return false;
        if (into) {
            into->wall.push_back(wall);
            into->cpu.push_back(cpu);
            into->peakMB.push_back(peak);
        }
        return true;
    };
    return inTurn(state, [&](Series* into) { return once(ours, into); }, [&](Series* into) { return once(peer, into); },
                  peerName);
}

// Ours and the peer in this warm process, in turn, after one untimed run of each: each timed
// run is one call, its wall time and the process's CPU time over it (the side runs alone),
// the order alternating each run; `prepare`, when given, runs untimed before every run of
// either side. Reports the pair and sets the iteration time to our median; false (and the
// benchmark skipped) when a run failed.
inline bool compareInProcess(benchmark::State& state, const std::function<bool()>& ours,
                             const std::function<bool()>& peer, const std::string& peerName,
                             const std::function<void()>& prepare = {}) {
    const auto once = [&](const std::function<bool()>& side, Series* into) {
        if (prepare) prepare();
        const double cpu = processCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = side();
        if (into) {
            into->wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            into->cpu.push_back(processCPUSeconds() - cpu);
        }
        return ok;
    };
    return inTurn(state, [&](Series* into) { return once(ours, into); }, [&](Series* into) { return once(peer, into); },
                  peerName);
}

// A benchmark program's main for its child side: `--child NAME ARG...` runs the named work
// and exits with its status (0 when it succeeded); -1 when the program was not started so.
using ChildWork = std::function<bool(const std::vector<std::string>& args)>;

inline int childMain(int argc, char** argv, const std::map<std::string, ChildWork>& works) {
    if (argc < 3 || std::strcmp(argv[1], "--child") != 0) return -1;
    const auto work = works.find(argv[2]);
    if (work == works.end()) return 2;
    return work->second(std::vector<std::string>(argv + 3, argv + argc)) ? 0 : 1;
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
