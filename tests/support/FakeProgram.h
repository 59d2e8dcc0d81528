#pragma once
// A stand-in for a program found in PATH: a shell script that records its arguments
// (NUL-separated) into a file and exits with a chosen status. The PATH entry is put first for
// the object's lifetime.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

// The pieces of NUL-terminated text, in order.
inline std::vector<std::string> splitAtNul(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

class FakeProgram {
public:
    FakeProgram(const std::string& name, int exitStatus = 0) {
        folder_ = makeTempDirectory("bin");
        log_ = folder_ + "/" + name + ".args";
        std::string script = folder_ + "/" + name;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << log_
                              << "'\nexit " << exitStatus << "\n";
        chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        setenv("PATH", (folder_ + ":" + oldPath_).c_str(), 1);
    }
    ~FakeProgram() { setenv("PATH", oldPath_.c_str(), 1); }
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    // The arguments of the last run (the program's name not included).
    std::vector<std::string> arguments() const { return splitAtNul(readFile(log_)); }

private:
    std::string folder_;
    std::string log_;
    std::string oldPath_;
};

}  // namespace testsupport
