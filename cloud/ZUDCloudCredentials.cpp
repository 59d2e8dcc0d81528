#include "cloud/ZUDCloudCredentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cloud/ZUDCloudServicesManager.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"

namespace ZUDCloudCredentials {

namespace {

std::string folder() {
    std::string path = foundation::libraryDirectory() + "/Credentials";
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), 0700);
    return path;
}

}  // namespace

std::string pathFor(const std::string& serviceName) {
    std::string name = ZUDCloudServicesManager::safeLocalName(serviceName);
    return folder() + "/" + (name.empty() ? "service" : name) + ".token";
}

std::optional<std::string> token(const std::string& serviceName) {
    auto bytes = foundation::contentsOfFileAtPath(pathFor(serviceName));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool setToken(const std::string& serviceName, const std::string& token) {
    const std::string path = pathFor(serviceName);
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());  // made with mode 0600
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < token.size()) {
        ssize_t n = ::write(fd, token.data() + done, token.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

void removeToken(const std::string& serviceName) { ::unlink(pathFor(serviceName).c_str()); }

}  // namespace ZUDCloudCredentials
