#pragma once
// One fake cloud server (fakes/fake_<service>.py) in a child process on an ephemeral port of
// 127.0.0.1, driven through its control address; it ends when this object closes its input.
// The four services' fakes, with where each answers, and the settings that point a service at
// its fake.
#include <nlohmann/json.hpp>
#include <string>

#include "cloud/services/CloudServices.h"
#include "cloud/services/CloudSession.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/http/HTTPClient.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

// A service (its name and destination code), its fake's script, and the paths on the fake
// that stand for the service's base addresses, and a part of every listing request's address.
struct FakeService {
    std::string name;
    std::string script;
    int code;
    std::string apiPrefix, contentPrefix, authorizePath, tokenPath;
    std::string listMatch;
};

inline const FakeService kFakeServices[] = {
    {"Dropbox", "fake_dropbox.py", 7, "", "", "/oauth2/authorize", "/oauth2/token", "/2/files/list_folder"},
    {"Google Drive", "fake_google_drive.py", 8, "", "", "/o/oauth2/v2/auth", "/token", "/drive/v3/files?q"},
    {"SkyDrive", "fake_skydrive.py", 9, "/v1.0", "/v1.0", "/common/oauth2/v2.0/authorize", "/common/oauth2/v2.0/token",
     "/children"},
    {"Box", "fake_box.py", 10, "/2.0", "/api/2.0", "/api/oauth2/authorize", "/oauth2/token", "/items"},
};

class FakeCloudServer : public ScriptServer {
public:
    explicit FakeCloudServer(const std::string& script) : ScriptServer(std::string(CLOUD_FAKES) + "/" + script) {}

    std::string base() const { return url(""); }

    nlohmann::json control(const nlohmann::json& command) const {
        http::Request request;
        request.url = url("/__control");
        request.method = "POST";
        request.body = command.dump();
        request.maxBodyBytes = 512 * 1024 * 1024;
        bool done = false;
        std::string body;
        auto task = http::send(std::move(request), [&](const http::Response& r) {
            body = r.body;
            done = true;
        });
        testsupport::spinMainRunLoopUntil([&] { return done; }, 60);
        return nlohmann::json::parse(body, nullptr, false);
    }
    std::string add(const std::string& path, int64_t size) const {
        return control({{"op", "add"}, {"path", path}, {"size", size}})["id"].get<std::string>();
    }
    std::string addText(const std::string& path, const std::string& text) const {
        return control({{"op", "add"}, {"path", path}, {"text", text}})["id"].get<std::string>();
    }
    std::string addFolder(const std::string& path) const {
        return control({{"op", "add"}, {"path", path}, {"folder", true}})["id"].get<std::string>();
    }
    void fault(const std::string& match, const std::string& kind, const std::string& arg = "", int times = 1) const {
        control({{"op", "fault"}, {"match", match}, {"kind", kind}, {"arg", arg}, {"times", times}});
    }
    nlohmann::json requests() const { return control({{"op", "requests"}})["requests"]; }
    // Deletes an item as another client would.
    bool remove(const std::string& path) const { return control({{"op", "remove"}, {"path", path}}).value("removed", false); }
    std::vector<std::string> children(const std::string& path) const {
        return control({{"op", "children"}, {"path", path}})["names"].get<std::vector<std::string>>();
    }

    // The service's addresses at this fake, and a sign-in browser that follows the authorize
    // address (curl), so the loopback redirect completes without a person.
    void pointAtThis(const FakeService& service) const {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        auto set = [&](const char* field, const std::string& value) {
            defaults.setObject(foundation::String::make(value), cloudServiceSettingKey(service.name, field));
        };
        set("APIAddress", base() + service.apiPrefix);
        set("ContentAddress", base() + service.contentPrefix);
        set("AuthorizeAddress", base() + service.authorizePath);
        set("TokenAddress", base() + service.tokenPath);
        defaults.setObject(foundation::Array::make({foundation::String::make("curl"), foundation::String::make("-s"),
                                                    foundation::String::make("-L"), foundation::String::make("-o"),
                                                    foundation::String::make("/dev/null")}),
                           kCloudBrowserSettingKey);
    }
};
