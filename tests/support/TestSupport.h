#pragma once
#include <string>

namespace testsupport {

// The temporary folder that LUMORA_HOME points at for this test process.
const std::string& homeDirectory();

// A fresh, empty temporary folder below the test home.
std::string makeTempDirectory(const std::string& prefix = "t");

}  // namespace testsupport
