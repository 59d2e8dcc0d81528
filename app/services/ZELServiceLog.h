#pragma once
// What the local service clients were asked, one line per call ("client call arguments"), kept
// in memory and appended to "Library/Logs/services.log" of the home folder. No secret is ever
// a line of it. Thread-safe; recordSignalSafe may run inside a signal handler.
#include <mutex>
#include <string>
#include <vector>

class ZELServiceLog {
public:
    static ZELServiceLog& shared();

    void record(const std::string& line);
    // write(2) of a line that already ends in "\n" to the file opened beforehand; nothing else.
    void recordSignalSafe(const char* line, std::size_t length) noexcept;

    // The open log file, for code that may only call write(2); -1 when it could not be opened.
    int fileDescriptor() const { return fd_; }
    std::vector<std::string> entries() const;
    void clear();
    // The file, fixed when the log was first asked for.
    const std::string& path() const { return path_; }

private:
    ZELServiceLog();
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::string path_;
    int fd_ = -1;
};
