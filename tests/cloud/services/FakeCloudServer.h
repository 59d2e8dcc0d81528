#pragma once
// One fake cloud server (fakes/fake_<service>.py) in a child process on an ephemeral port of
// 127.0.0.1, driven through its control address; it ends when this object closes its input.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/http/HTTPClient.h"
#include "support/TestSupport.h"

class FakeCloudServer {
public:
    explicit FakeCloudServer(const std::string& script) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::string path = std::string(CLOUD_FAKES) + "/" + script;
            execlp("python3", "python3", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        FILE* output = fdopen(out[0], "r");
        char line[64] = {0};
        if (output && fgets(line, sizeof line, output)) std::sscanf(line, "PORT %d", &port_);
        if (output) fclose(output);
    }
    ~FakeCloudServer() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    FakeCloudServer(const FakeCloudServer&) = delete;
    FakeCloudServer& operator=(const FakeCloudServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    nlohmann::json control(const nlohmann::json& command) const {
        http::Request request;
        request.url = base() + "/__control";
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

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};
