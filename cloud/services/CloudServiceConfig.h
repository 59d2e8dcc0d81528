#pragma once
// Where a cloud service is reached and who we are to it. Every value is a user default
// ("CloudService.<Name>.<Field>", the name without spaces) whose built-in value stands when
// none is stored, so tests point the services at local servers.
#include <string>
#include <vector>

struct CloudServiceConfig {
    std::string serviceName;
    std::string apiBase;        // listing, metadata, delete
    std::string contentBase;    // downloads and uploads
    std::string authorizeURL;   // opened in the browser
    std::string tokenURL;       // code exchange and refresh
    std::string clientId;       // public: the only value that goes into an address
    std::string clientSecret;   // empty: a public client
    std::string scope;          // empty: none sent
    std::vector<std::pair<std::string, std::string>> authorizeExtras;  // fixed parameters
};

// The configuration of "Dropbox", "Google Drive", "SkyDrive" or "Box", settings applied.
CloudServiceConfig cloudServiceConfig(const std::string& serviceName);
// The user-defaults key of one field ("APIAddress", "ContentAddress", "AuthorizeAddress",
// "TokenAddress", "ClientKey", "ClientSecret").
std::string cloudServiceSettingKey(const std::string& serviceName, const std::string& field);
// The argument vector the authorize address is appended to: the array under
// "CloudService.Browser", else xdg-open.
inline constexpr char kCloudBrowserSettingKey[] = "CloudService.Browser";
std::vector<std::string> cloudBrowserCommand();
