#pragma once
// Flushing files to disk. Thread-safe; failures are false.
#include <string>

namespace foundation {

// Flushes an item to disk: a file, or a directory (its entries) with, when `withContents`, every
// file and folder below it (links are neither followed nor flushed), each folder after what it
// holds. False when something could not be opened or flushed.
bool syncItemAtPath(const std::string& path, bool withContents = true);

}  // namespace foundation
