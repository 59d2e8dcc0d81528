#pragma once
// Cloud resource values of a file path, with the defaults used when a value cannot be read.
// Thread-safe.
#include <string>

namespace iCloudExtension {

// NO when it cannot be read.
bool isUbiquitous(const std::string& path);
// YES for a file that is not a cloud item, or whose value cannot be read.
bool isDownloaded(const std::string& path);
// NO for a file that is not a cloud item, or whose value cannot be read.
bool isDownloading(const std::string& path);
// 0...100; 100 for a file that is not a cloud item or whose value cannot be read.
float itemPercentDownloaded(const std::string& path);

}  // namespace iCloudExtension
