#pragma once
// The test HTTP server (http_test_server.py) in a child process on an ephemeral port of
// 127.0.0.1; it ends when this object closes its input, or after 60 seconds.
#include "support/ScriptServer.h"

class TestServer : public ScriptServer {
public:
    TestServer() : ScriptServer(HTTP_TEST_SERVER) {}
};
