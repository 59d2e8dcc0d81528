#pragma once
// The test HTTP server (http_test_server.py) in a child process on an ephemeral port of
// 127.0.0.1; it ends when this object closes its input, or after 60 seconds.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class TestServer {
public:
    TestServer() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", HTTP_TEST_SERVER, static_cast<char*>(nullptr));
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
    ~TestServer() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};
