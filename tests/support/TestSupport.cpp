#include "support/TestSupport.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

const std::string& homeDirectory() {
    static const std::string home = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-test-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        return std::string(buf.data());
    }();
    return home;
}

std::string makeTempDirectory(const std::string& prefix) {
    std::string pattern = homeDirectory() + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return std::string(buf.data());
}

}  // namespace testsupport
