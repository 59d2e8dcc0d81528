#pragma once
// A CUPS scheduler of the test's own: its configuration, spool and socket in a private
// folder, CUPS_SERVER pointing at it for the process, file devices allowed, nothing of the
// system's printers touched. Stopped (by its process id) when the object goes.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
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
        std::ofstream(folder_ + "/cupsd.conf") << "Listen " << socket_ << "\nLogLevel warn\nBrowsing No\n"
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

private:
    std::string folder_;
    std::string socket_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
