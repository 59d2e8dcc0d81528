#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/DispatchThreadPool.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
    testsupport::enterPrivateMountNamespace();  // read-only folders for tests run as root
    // Every test process gets its own application home, removed at the end.
    const std::string home = testsupport::homeDirectory();
    setenv("LUMORA_HOME", home.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // Background work ends before the home goes and exit tears the libraries down.
    foundation::DispatchThreadPool::shared().stop();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}

// fontconfig leaks a little while it parses its configuration, once per process; so does
// D-Bus, which SDL's X11 video opens. JavaScriptCore keeps pointers to some of its malloc'd
// blocks only in its own mapped heap, which the leak checker does not scan: at exit they
// sometimes show as leaked (the same 96 blocks each time), depending on where a collection left them.
// libxml2 gives each thread that parses a block of state, freed as the thread ends: a worker
// still ending when the checker runs at exit shows its block as leaked.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:xmlGetGlobalState\n";
}

// Pango loads and matches fonts on a thread of its own and hands the results back through
// GLib's locks, which ThreadSanitizer does not see (GLib and fontconfig are not instrumented).
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:g_str_has_suffix\n";
}
