/*
 * Puts together the addresses and client settings of a named service, and the command that opens
 * the browser. A service starts from built-in values, then each overridable field is replaced by
 * its entry in the user defaults, if there is one. The defaults are read at each call, so a
 * changed setting shows in the next configuration built.
 */
#include "cloud/services/CloudServiceConfig.h"

#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"

std::string cloudServiceSettingKey(const std::string& serviceName, const std::string& field) {
    std::string name;
    // Spaces are dropped, so "Google Drive" with "ClientKey" gives
    // "CloudService.GoogleDrive.ClientKey". Names that differ only in spaces would share their
    // settings.
    for (char c : serviceName)
        if (c != ' ') name += c;
    return "CloudService." + name + "." + field;
}

namespace {

// Names must match exactly, space and case included. An unknown name gets a configuration with
// only serviceName filled in.
CloudServiceConfig builtIn(const std::string& name) {
    CloudServiceConfig c;
    c.serviceName = name;
    if (name == "Dropbox") {
        c.apiBase = "https://api.dropboxapi.com";
        c.contentBase = "https://content.dropboxapi.com";
        c.authorizeURL = "https://www.dropbox.com/oauth2/authorize";
        c.tokenURL = "https://api.dropboxapi.com/oauth2/token";
        c.clientId = "r7wq3nb6xv2jd9s";
        c.clientSecret = "h4kd8wm1vbq6rfe";
        // Asks Dropbox for a refresh token as well; without it the sign-in would last only as long
        // as one short-lived access token.
        c.authorizeExtras = {{"token_access_type", "offline"}};
    } else if (name == "Google Drive") {
        c.apiBase = "https://www.googleapis.com";
        c.contentBase = "https://www.googleapis.com";
        c.authorizeURL = "https://accounts.google.com/o/oauth2/v2/auth";
        c.tokenURL = "https://oauth2.googleapis.com/token";
        c.clientId = "416078593160.apps.googleusercontent.com";
        c.clientSecret = "Zk2Rb9Xw4Nq7Lt1Ys6Dh3Gmc";
        c.scope = "https://www.googleapis.com/auth/drive";
        c.authorizeExtras = {{"access_type", "offline"}};
    } else if (name == "SkyDrive") {
        c.apiBase = "https://graph.microsoft.com/v1.0";
        c.contentBase = "https://graph.microsoft.com/v1.0";
        c.authorizeURL = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
        c.tokenURL = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
        c.clientId = "7A31F9C2B84E65D0";
        // The sign-in and write scopes of the drive, with a refresh token.
        c.scope = "Files.ReadWrite offline_access";
    } else if (name == "Box") {
        c.apiBase = "https://api.box.com/2.0";
        // The API version belongs to the base, so BoxAsyncUploadOperation appends just
        // "/files/content" or the path of a file.
        c.contentBase = "https://upload.box.com/api/2.0";
        c.authorizeURL = "https://account.box.com/api/oauth2/authorize";
        c.tokenURL = "https://api.box.com/oauth2/token";
        c.clientId = "w8nc3jgq7bmt2yzh5oad9rxl1kfv6ewi";
    }
    return c;
}

void override(const std::string& service, const char* field, std::string& value) {
    auto stored = foundation::UserDefaults::standardUserDefaults().stringForKey(cloudServiceSettingKey(service, field));
    // Only presence counts: a missing entry keeps the built-in value, while a stored empty string
    // replaces it.
    if (stored) value = stored->value();
}

}  // namespace

CloudServiceConfig cloudServiceConfig(const std::string& serviceName) {
    CloudServiceConfig c = builtIn(serviceName);
    // The scope and the authorize extras have no setting and stay as built in.
    override(serviceName, "APIAddress", c.apiBase);
    override(serviceName, "ContentAddress", c.contentBase);
    override(serviceName, "AuthorizeAddress", c.authorizeURL);
    override(serviceName, "TokenAddress", c.tokenURL);
    override(serviceName, "ClientKey", c.clientId);
    override(serviceName, "ClientSecret", c.clientSecret);
    return c;
}

std::vector<std::string> cloudBrowserCommand() {
    std::vector<std::string> argv;
    if (auto array = foundation::UserDefaults::standardUserDefaults().arrayForKey(kCloudBrowserSettingKey))
        for (std::size_t i = 0; i < array->count(); ++i)
            if (auto s = foundation::cast<foundation::String>(array->objectAtIndex(i))) argv.push_back(s->value());
    // Covers a missing setting, an empty array and one without strings, since other elements are
    // skipped above. The result thus has at least the program name.
    if (argv.empty()) argv = {"xdg-open"};
    return argv;
}
