#pragma once
// One fake cloud server (fakes/fake_<service>.py) in a child process on an ephemeral port of
// 127.0.0.1, driven through its control address; it ends when this object closes its input.
#include <nlohmann/json.hpp>
#include <string>

#include "platform/http/HTTPClient.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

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
    std::vector<std::string> children(const std::string& path) const {
        return control({{"op", "children"}, {"path", path}})["names"].get<std::vector<std::string>>();
    }

};
