#include "app/services/ZELServiceLog.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"

ZELServiceLog& ZELServiceLog::shared() {
    static ZELServiceLog* log = new ZELServiceLog;  // open for the whole run, signal handlers included
    return *log;
}

ZELServiceLog::ZELServiceLog() : path_(foundation::libraryDirectory() + "/Logs/services.log") {
    foundation::createDirectoryAtPath(path_.substr(0, path_.rfind('/')), true);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void ZELServiceLog::record(const std::string& line) {
    std::lock_guard lock(mutex_);
    entries_.push_back(line);
    if (fd_ >= 0) {
        std::string text = line + "\n";
        [[maybe_unused]] ssize_t n = ::write(fd_, text.data(), text.size());
    }
}

void ZELServiceLog::recordSignalSafe(const char* line, std::size_t length) noexcept {
    if (fd_ >= 0) [[maybe_unused]] ssize_t n = ::write(fd_, line, length);
}

std::vector<std::string> ZELServiceLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void ZELServiceLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}
