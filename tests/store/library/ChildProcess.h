#pragma once
// Runs one test of this executable (a disabled one: it runs only this way) in a child process with extra environment variables: the
// child plays another device or a process that dies midway.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "support/TestSupport.h"

extern char** environ;

namespace librarytest {

class ChildProcess {
public:
    ChildProcess(const std::string& testName, const std::map<std::string, std::string>& env) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) all[key] = value;
        std::vector<std::string> strings;
        for (const auto& [key, value] : all) strings.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=" + testName;
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::string exe = "/proc/self/exe";
        char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
        if (::posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    void kill() { ::kill(pid_, SIGKILL); }
    // The exit status as waitpid gives it.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }
    // Spins the main run loop until the child has written the file `mark` (`seconds` at most),
    // then kills it: true when it was killed so, false when it ended first or wrote nothing.
    bool killOnceMarked(const std::string& mark, double seconds) {
        int status = 0;
        bool ended = false;
        testsupport::spinMainRunLoopUntil([&] { return foundation::fileExistsAtPath(mark) || (ended = waitFor(0, status)); },
                                          seconds);
        if (ended || !foundation::fileExistsAtPath(mark)) return false;
        kill();
        status = wait();
        return WIFSIGNALED(status);
    }
    // The exit status once the child ends within `seconds`; false while it still runs.
    bool waitFor(double seconds, int& status) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        do {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

}  // namespace librarytest
