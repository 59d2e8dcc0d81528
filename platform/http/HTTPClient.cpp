#include "platform/http/HTTPClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace http {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool equalsNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string trim(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr std::size_t kFailedBodyLimit = 64 * 1024;

}  // namespace

struct Task::State {
    Request request;
    std::function<void(const Response&)> completion;
    std::function<void(const Progress&)> progress;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> progressPending{false};
    bool wantsProgress = false;  // set before the worker starts
    std::mutex progressMutex;
    Progress latest;
    CURLM* multi = nullptr;

    // The hop under way.
    int fd = -1;
    bool discardBody = false;
    bool writeFailed = false;
    bool tooLarge = false;
    int hopStatus = 0;
    bool hopHasLocation = false;
    Headers hopHeaders;
    std::string memoryBody;

    ~State() {
        if (multi) curl_multi_cleanup(multi);
    }
};

std::string Response::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalsNoCase(key, name)) return value;
    return {};
}

Origin originOf(const std::string& url) {
    Origin origin;
    CURLU* handle = curl_url();
    if (!handle) return origin;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin.scheme = lower(scheme);
            origin.host = lower(host);
            origin.port = std::atoi(port);
            origin.valid = (origin.scheme == "http" || origin.scheme == "https") && !origin.host.empty();
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(handle);
    return origin;
}

bool redirectAllowed(const std::string& from, const std::string& to) {
    Origin a = originOf(from);
    Origin b = originOf(to);
    if (!a.valid || !b.valid) return false;
    return !(a.scheme == "https" && b.scheme == "http");
}

bool keepsAuthorization(const std::string& original, const std::string& to) {
    Origin a = originOf(original);
    return a.valid && a == originOf(to);
}

void Task::cancel() {
    if (state_->cancelled.exchange(true)) return;
    if (state_->multi) curl_multi_wakeup(state_->multi);
}

bool Task::isCancelled() const { return state_->cancelled.load(); }

namespace {

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<Task::State*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (an interim 1xx, or the answer after one).
        state->hopHeaders.clear();
        state->hopHasLocation = false;
        std::size_t space = line.find(' ');
        state->hopStatus = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    } else if (line == "\r\n" || line == "\n") {
        state->discardBody = state->hopStatus >= 300 && state->hopStatus < 400 && state->hopHasLocation;
    } else {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = trim(line.substr(0, colon));
            std::string value = trim(line.substr(colon + 1));
            if (equalsNoCase(name, "location")) state->hopHasLocation = true;
            state->hopHeaders.emplace_back(std::move(name), std::move(value));
        }
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<Task::State*>(user);
    size_t bytes = size * count;
    if (state->discardBody) return bytes;
    if (state->fd >= 0) {
        size_t done = 0;
        while (done < bytes) {
            ssize_t n = ::write(state->fd, data + done, bytes - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                state->writeFailed = true;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        return bytes;
    }
    if (state->memoryBody.size() + bytes > state->request.maxBodyBytes) {
        state->tooLarge = true;
        return 0;
    }
    state->memoryBody.append(data, bytes);
    return bytes;
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
    size_t got = std::fread(buffer, 1, size * count, static_cast<FILE*>(user));
    return got == 0 && std::ferror(static_cast<FILE*>(user)) ? CURL_READFUNC_ABORT : got;
}

void deliverProgress(const std::shared_ptr<Task::State>& state) {
    foundation::RunLoop::main().post([state] {
        state->progressPending = false;
        if (state->cancelled || !state->progress) return;
        Progress value;
        {
            std::lock_guard lock(state->progressMutex);
            value = state->latest;
        }
        state->progress(value);
    });
}

struct ProgressContext {
    std::shared_ptr<Task::State> state;
};

int onProgress(void* user, curl_off_t downTotal, curl_off_t down, curl_off_t upTotal, curl_off_t up) {
    auto* context = static_cast<ProgressContext*>(user);
    auto& state = context->state;
    if (state->cancelled) return 1;
    if (!state->wantsProgress) return 0;
    {
        std::lock_guard lock(state->progressMutex);
        Progress next{up, upTotal, down, downTotal};
        if (next.sent == state->latest.sent && next.received == state->latest.received &&
            next.sendTotal == state->latest.sendTotal && next.receiveTotal == state->latest.receiveTotal)
            return 0;
        state->latest = next;
    }
    if (!state->progressPending.exchange(true)) deliverProgress(state);
    return 0;
}

Error errorOf(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Error::Timeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Error::BadURL;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR: return Error::File;
    case CURLE_ABORTED_BY_CALLBACK: return Error::Cancelled;
    default: return Error::Network;
    }
}

// One request without following redirects. Answers the curl result; the hop's status, headers
// and redirect address are left in `state` and `redirect`.
CURLcode performHop(const std::shared_ptr<Task::State>& state, const std::string& url, const std::string& method,
                    bool sendBody, bool withAuthorization, double remainingTimeout, std::string& redirect,
                    std::string& message) {
    const Request& request = state->request;
    CURL* easy = curl_easy_init();
    if (!easy) return CURLE_OUT_OF_MEMORY;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    ProgressContext progressContext{state};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &progressContext);
    // Downloads into a file take larger reads: fewer writes and wake-ups per megabyte.
    if (!request.downloadPath.empty()) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    if (request.connectTimeout > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout * 1000));
    if (remainingTimeout > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(remainingTimeout * 1000)));
    if (request.idleTimeout > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.idleTimeout)));
    }

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        if (!withAuthorization && equalsNoCase(name, "authorization")) continue;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // A body read from a file goes at once, without waiting for "100 Continue".
    if (!request.bodyPath.empty()) headers = curl_slist_append(headers, "Expect:");
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = nullptr;
    FILE* bodyFile = nullptr;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sendBody && !request.form.empty()) {
        mime = curl_mime_init(easy);
        for (const FormPart& part : request.form) {
            curl_mimepart* field = curl_mime_addpart(mime);
            curl_mime_name(field, part.name.c_str());
            if (!part.filePath.empty()) {
                curl_mime_filedata(field, part.filePath.c_str());
            } else {
                curl_mime_data(field, part.data.data(), part.data.size());
            }
            // curl_mime_filedata names the part after the file; an explicit name wins.
            curl_mime_filename(field, part.fileName.empty() ? nullptr : part.fileName.c_str());
            if (!part.contentType.empty()) curl_mime_type(field, part.contentType.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (sendBody && !request.bodyPath.empty() && (method == "POST" || method == "PUT" || method == "PATCH")) {
        bodyFile = std::fopen(request.bodyPath.c_str(), "rbe");
        struct stat info {};
        if (!bodyFile || ::fstat(fileno(bodyFile), &info) != 0 || !S_ISREG(info.st_mode)) {
            if (bodyFile) std::fclose(bodyFile);
            curl_easy_cleanup(easy);
            curl_slist_free_all(headers);
            message = "the upload file cannot be read";
            return CURLE_READ_ERROR;
        }
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, bodyFile);
        if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(info.st_size));
        } else {
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (sendBody && (method == "POST" || method == "PUT" || method == "PATCH")) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    state->hopStatus = 0;
    state->hopHeaders.clear();
    state->hopHasLocation = false;
    state->discardBody = false;

    curl_multi_add_handle(state->multi, easy);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (state->cancelled) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(state->multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(state->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (!finished) curl_multi_poll(state->multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(state->multi, easy);

    if (result == CURLE_OK) {
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        redirect = location && state->discardBody ? location : "";
    }
    if (errorBuffer[0]) message = errorBuffer;
    else if (result != CURLE_OK) message = curl_easy_strerror(result);
    curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (bodyFile) std::fclose(bodyFile);
    curl_slist_free_all(headers);
    return result;
}

void runTransfer(const std::shared_ptr<Task::State>& state) {
    const Request& request = state->request;
    Response response;
    auto started = std::chrono::steady_clock::now();
    auto remaining = [&]() -> double {
        if (request.timeout <= 0) return 0;
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::max(0.001, request.timeout - spent);
    };

    std::string url = request.url;
    std::string method = request.method.empty() ? "GET" : request.method;
    bool sendBody = true;
    int redirects = 0;
    if (!originOf(url).valid) {
        response.error = Error::BadURL;
        response.message = "not an http or https address";
    } else if (!request.downloadPath.empty()) {
        state->fd = ::open(request.downloadPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (state->fd < 0) {
            response.error = Error::File;
            response.message = "the download file cannot be created";
        }
    }

    while (response.error == Error::None) {
        std::string redirect;
        CURLcode code = performHop(state, url, method, sendBody, keepsAuthorization(request.url, url), remaining(),
                                   redirect, response.message);
        response.url = url;
        response.status = state->hopStatus;
        response.headers = state->hopHeaders;
        if (code != CURLE_OK) {
            response.error = state->writeFailed ? Error::File : state->tooLarge ? Error::TooLarge : errorOf(code);
            if (state->tooLarge) response.message = "the answer is too large";
            break;
        }
        if (redirect.empty()) {
            if (response.status < 200 || response.status > 299) {
                response.error = Error::Status;
                response.message = "HTTP status " + std::to_string(response.status);
            }
            break;
        }
        if (++redirects > request.maxRedirects) {
            response.error = Error::TooManyRedirects;
            response.message = "too many redirects";
            break;
        }
        if (!redirectAllowed(url, redirect)) {
            response.error = Error::RedirectRefused;
            response.message = "redirect refused";
            break;
        }
        int status = response.status;
        if (status == 303 && method != "HEAD") {
            method = "GET";
            sendBody = false;
        } else if ((status == 301 || status == 302) && method == "POST") {
            method = "GET";
            sendBody = false;
        }
        url = redirect;
        state->memoryBody.clear();
        if (state->fd >= 0 && (::ftruncate(state->fd, 0) != 0 || ::lseek(state->fd, 0, SEEK_SET) < 0)) {
            response.error = Error::File;
            break;
        }
    }

    if (state->fd >= 0) {
        if (::close(state->fd) != 0 && response.error == Error::None) response.error = Error::File;
        state->fd = -1;
        if (response.error != Error::None) {
            if (response.error == Error::Status) {
                if (FILE* file = std::fopen(request.downloadPath.c_str(), "rb")) {
                    std::string start(kFailedBodyLimit, '\0');
                    start.resize(std::fread(start.data(), 1, start.size(), file));
                    std::fclose(file);
                    response.body = std::move(start);
                }
            }
            ::unlink(request.downloadPath.c_str());
        }
    }
    if (request.downloadPath.empty()) response.body = std::move(state->memoryBody);

    foundation::RunLoop::main().post([state, response = std::move(response)] {
        if (state->cancelled) return;
        auto completion = std::move(state->completion);
        state->progress = nullptr;
        if (completion) completion(response);
    });
}

// The transfers' threads. At exit each transfer still under way is cancelled and its thread
// joined, so no thread writes a file or posts to the run loop while the process ends; finished
// threads are joined as new transfers start.
class Transfers {
public:
    static Transfers& shared() {
        static Transfers transfers;
        return transfers;
    }

    void start(const std::shared_ptr<Task::State>& state) {
        auto entry = std::make_shared<Entry>();
        entry->state = state;
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) {
            if (!e->done) return false;
            e->thread.join();
            return true;
        });
        entry->thread = std::thread([entry = entry.get()] {
            runTransfer(entry->state);
            entry->done = true;
        });
        entries_.push_back(std::move(entry));
    }

    ~Transfers() {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard lock(mutex_);
            entries.swap(entries_);
        }
        // A forked child has none of these threads: nothing to stop or wait for.
        if (::getpid() != owner_) {
            static auto* kept = new std::vector<std::shared_ptr<Entry>>;
            kept->swap(entries);
            return;
        }
        for (auto& e : entries) Task(e->state).cancel();
        for (auto& e : entries) e->thread.join();
    }

private:
    // The run loop outlives the threads that post to it.
    Transfers() { foundation::RunLoop::main(); }

    struct Entry {
        std::shared_ptr<Task::State> state;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    const pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace

TaskPtr send(Request request, std::function<void(const Response&)> completion,
             std::function<void(const Progress&)> progress) {
    initCurlOnce();
    auto state = std::make_shared<Task::State>();
    state->request = std::move(request);
    state->completion = std::move(completion);
    state->progress = std::move(progress);
    state->wantsProgress = static_cast<bool>(state->progress);
    state->multi = curl_multi_init();
    auto task = std::make_shared<Task>(state);
    if (!state->multi) {
        foundation::RunLoop::main().post([state] {
            Response response;
            response.error = Error::Network;
            response.message = "no transfer handle";
            if (!state->cancelled && state->completion) state->completion(response);
        });
        return task;
    }
    Transfers::shared().start(state);
    return task;
}

}  // namespace http
