#pragma once
// Starting another program with an argument vector (no shell: every argument arrives as it
// stands). Standard input is /dev/null. Thread-safe.
#include <optional>
#include <string>
#include <vector>

namespace foundation {

// Starts argv[0] (searched in PATH when it has no "/"); the child is reaped in the background.
// False when it could not be started.
bool launchProcess(const std::vector<std::string>& argv);

// Runs argv[0] to its end and answers its exit status; nullopt when it could not be started
// or was ended by a signal. Blocks: never on the main thread.
std::optional<int> runProcess(const std::vector<std::string>& argv);

}  // namespace foundation
