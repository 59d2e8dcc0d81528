#pragma once
// The services' sign-in tokens, one file per service under $LUMORA_HOME/Library/Credentials
// (folder mode 0700, files 0600, replaced atomically); never kept in the user defaults or
// written to a log. Thread-safe (each call stands alone).
#include <optional>
#include <string>

namespace ZUDCloudCredentials {

// The token stored for the service; nullopt when none.
std::optional<std::string> token(const std::string& serviceName);
// False when it could not be written.
bool setToken(const std::string& serviceName, const std::string& token);
void removeToken(const std::string& serviceName);
// The file a service's token lives in.
std::string pathFor(const std::string& serviceName);

}  // namespace ZUDCloudCredentials
