#pragma once
// A CUPS scheduler of the test's own: its configuration, spool and socket in a private
// folder, CUPS_SERVER pointing at it for the process, file devices allowed, nothing of the
// system's printers touched. Stopped (by its process id) when the object goes.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace testsupport {

class PrivateCups {
public:
    PrivateCups() {
        char folder[] = "/tmp/lumora-cups-XXXXXX";  // short: the socket path has a length limit
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        for (const char* sub : {"/spool", "/tmp", "/cache", "/state", "/ppd"}) mkdir((folder_ + sub).c_str(), 0755);
        socket_ = folder_ + "/cups.sock";
        std::ofstream(folder_ + "/cupsd.conf") << "Listen " << socket_ << "\nLogLevel warn\nBrowsing No\nDirtyCleanInterval 0\n"
            "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            "<Policy default>\n<Limit All>\nOrder deny,allow\nAllow all\n</Limit>\n</Policy>\n";
        std::ofstream(folder_ + "/cups-files.conf")
            << "ServerRoot " << folder_ << "\nRequestRoot " << folder_ << "/spool\nTempDir " << folder_
            << "/tmp\nCacheDir " << folder_ << "/cache\nStateDir " << folder_ << "/state\nErrorLog " << folder_
            << "/error_log\nAccessLog " << folder_ << "/access_log\nPageLog " << folder_
            << "/page_log\nFileDevice Yes\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
        pid_ = fork();
        if (pid_ == 0) {
            execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (folder_ + "/cupsd.conf").c_str(), "-s",
                  (folder_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        // A busy machine can take seconds to start it; a scheduler that exited is not waited for.
        for (int i = 0; i < 600 && access(socket_.c_str(), F_OK) != 0; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateCups() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) run("rm -rf '" + folder_ + "'");
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool isRunning() const { return pid_ > 0 && access(socket_.c_str(), F_OK) == 0; }
    // A queue that writes to /dev/null, held (disabled) so its jobs stay in the spool.
    bool addHeldPrinter(const std::string& name) {
        std::string server = " -h '" + socket_ + "' ";
        return run("lpadmin" + server + "-p " + name + " -v file:///dev/null -m raw -E") &&
               run("cupsdisable" + server + name);
    }
    // The spooled document file of a job.
    std::string spooledFile(int jobID) const {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", jobID);
        return folder_ + name;
    }

    // The "page-ranges" a job was given, as "first-last,..."; "" when it has none. The job's
    // control file is written at once (DirtyCleanInterval 0), waited for a little.
    std::string pageRanges(int jobID) const {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/c%05d", jobID);
        std::string control;
        for (int i = 0; i < 40 && control.empty(); ++i) {
            std::ifstream in(folder_ + name, std::ios::binary);
            control.assign(std::istreambuf_iterator<char>(in), {});
            if (control.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string key = "page-ranges";
        std::string out;
        auto at = control.find(key);
        if (at == std::string::npos) return out;
        // Each value: its length (8), then the two bounds, big-endian; further values repeat the
        // tag with an empty name.
        std::size_t pos = at + key.size();
        auto u = [&](std::size_t p, int n) {
            long v = 0;
            for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(control[p + i]);
            return v;
        };
        while (pos + 10 <= control.size() && u(pos, 2) == 8) {
            out += (out.empty() ? "" : ",") + std::to_string(u(pos + 2, 4)) + "-" + std::to_string(u(pos + 6, 4));
            pos += 10;
            if (pos + 3 > control.size() || control[pos] != 0x33 || u(pos + 1, 2) != 0) break;
            pos += 3;
        }
        return out;
    }

private:
    std::string folder_;
    std::string socket_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
