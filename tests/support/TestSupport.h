#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace testsupport {

// The temporary folder that LUMORA_HOME points at for this test process.
const std::string& homeDirectory();

// A fresh, empty temporary folder below the test home.
std::string makeTempDirectory(const std::string& prefix = "t");

// Spins the main run loop until condition() holds or timeoutSeconds of real time pass;
// answers the condition's last value. Background work that dispatches back to the main
// queue (sync or async) makes progress meanwhile.
bool spinMainRunLoopUntil(std::function<bool()> condition, double timeoutSeconds = 10);

// As root: moves the process into a mount namespace of its own, whose mounts no other process
// sees; call first thing in main, before any thread starts, so that every thread shares it.
void enterPrivateMountNamespace();
// True once enterPrivateMountNamespace succeeded.
bool inPrivateMountNamespace();

// A small file system of its own (a tmpfs of `bytes`) on `folder`, holding what the folder held
// (a fresh temporary folder when empty), where the process may mount one (root in its private
// mount namespace); unmounted when destroyed. path() is empty where nothing could be mounted.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t bytes, const std::string& folder = {});
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    static bool canMount();
    const std::string& path() const { return path_; }
    // Takes all but `free` bytes of the room left with a file of its own; false when it cannot.
    bool fill(std::size_t free = 0);
    // Gives back what fill() took.
    void unfill();

private:
    std::string path_;
};

// Runs a shell command with its output discarded; true when it exits with 0.
bool run(const std::string& command);

// What a shell command writes on its standard output (its errors are not caught).
std::string commandOutput(const std::string& command);

// What the process writes to its standard error (the descriptor) while `run` runs.
std::string standardErrorOf(const std::function<void()>& run);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// How many descriptors the process has open (the entries of /proc/self/fd).
int openDescriptorCount();

// Switches the main run loop to a manual clock for its lifetime and back afterwards.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves the main run loop's clock forward, firing what falls due on the way.
    void advance(double seconds);
    double now() const;

private:
    bool wasManual_ = false;
};

}  // namespace testsupport
