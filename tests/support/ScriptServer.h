#pragma once
// A Python server script in a child process that prints "PORT n" once it listens on an
// ephemeral port of 127.0.0.1; it ends when this object closes its input (and is sent SIGTERM).
// Header only, for tests and benchmarks alike.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class ScriptServer {
public:
    explicit ScriptServer(const std::string& script) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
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
    ~ScriptServer() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
};
