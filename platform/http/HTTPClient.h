#pragma once
// A small HTTP client over libcurl for the cloud services, form submission and the browser.
// http and https only; redirects are followed (at most `maxRedirects`), never from https to
// http, and an Authorization header goes only to the scheme, host and port it was given for.
// Each transfer runs on a thread of its own; progress and the completion are delivered on the
// main run loop. The HTTP status decides success (2xx). A download writes a fresh file (created
// or truncated) that is removed again when the transfer fails or is cancelled.
// send() and Task::cancel() are called on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body: inline data, or the content of a file.
struct FormPart {
    std::string name;
    std::string data;
    std::string filePath;     // when set, the file's bytes are sent in place of `data`
    std::string fileName;     // the part's file name; empty for a plain field
    std::string contentType;  // empty: libcurl's default for the part
};

struct Request {
    std::string url;
    std::string method = "GET";  // GET, HEAD, POST, PUT, DELETE, PATCH
    Headers headers;
    std::string body;             // sent for POST, PUT and PATCH when `form` is empty
    std::vector<FormPart> form;   // multipart/form-data body when not empty
    std::string bodyPath;         // when set, this file's bytes are the body (POST, PUT, PATCH)
    std::string downloadPath;     // when set, the response body goes into this file
    double connectTimeout = 30;   // seconds to connect
    double timeout = 0;           // seconds for the whole transfer; 0: no limit
    double idleTimeout = 60;      // seconds without a byte moving; 0: no limit
    int maxRedirects = 10;
    // Longest body kept in memory (not downloading); a longer one fails as TooLarge.
    std::size_t maxBodyBytes = 64 * 1024 * 1024;
};

enum class Error {
    None = 0,
    Status,            // the server answered with a status outside 2xx
    Cancelled,         // never delivered: a cancelled task reports nothing
    Timeout,
    Network,           // resolve, connect, TLS, a broken transfer
    BadURL,            // not http or https, or malformed
    RedirectRefused,   // a redirect to another scheme than http or https, or from https to http
    TooManyRedirects,
    File,              // the download file could not be written or the upload file read
    TooLarge,          // the body exceeded Request::maxBodyBytes
};

struct Response {
    Error error = Error::None;
    int status = 0;            // the final response's status; 0 when none arrived
    Headers headers;           // the final response's headers, names as sent
    std::string body;          // the body, when not downloading; for a failed download, its start
    std::string url;           // the address that answered last
    std::string message;       // what went wrong, for logs; never holds request headers
    bool ok() const { return error == Error::None; }
    // The first header of that name (compared without regard to case); empty when missing.
    std::string header(const std::string& name) const;
};

struct Progress {
    int64_t sent = 0;
    int64_t sendTotal = 0;      // 0 when unknown
    int64_t received = 0;
    int64_t receiveTotal = 0;   // 0 when unknown
};

class Task {
public:
    struct State;
    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Stops the transfer at once; neither progress nor the completion are delivered afterwards.
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<State> state_;
};
using TaskPtr = std::shared_ptr<Task>;

// Starts a transfer. `completion` runs once on the main run loop unless the task is cancelled;
// `progress` runs there while bytes move (coalesced: at most one pending at a time).
TaskPtr send(Request request, std::function<void(const Response&)> completion,
             std::function<void(const Progress&)> progress = {});

// The parts of an absolute http(s) address that decide where a request goes; `valid` false
// for anything else.
struct Origin {
    bool valid = false;
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = 0;        // the default port of the scheme when none is written
    bool operator==(const Origin&) const = default;
};
Origin originOf(const std::string& url);
// A redirect from `from` to `to` is followed: both http(s), and never https to http.
bool redirectAllowed(const std::string& from, const std::string& to);
// The Authorization header given for `original` still goes to `to`.
bool keepsAuthorization(const std::string& original, const std::string& to);

}  // namespace http
