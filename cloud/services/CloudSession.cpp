/*
 * Signs the user in to a cloud service with OAuth 2 and sends that service's requests with the
 * token it gets. CloudSignIn::start opens a loopback listener, points the browser at the authorize
 * address and passes the redirect's query to received, which trades the code for tokens and stores
 * them. CloudSession::send reads the stored tokens, refreshes them when they are about to expire
 * or are refused with 401, and hands the answer to the completion. The credentials store links the
 * two halves: each attempt reads the token from it again, so a refresh takes effect by being
 * stored.
 */
#include "cloud/services/CloudSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "cloud/ZUDCloudCredentials.h"
#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"

using nlohmann::json;

namespace {

double nowSeconds() { return static_cast<double>(std::time(nullptr)); }

// Cuts the query at each '&' and decodes the value of the first pair whose key matches; keys are
// compared undecoded. A missing key and a key without a value both give an empty string. In
// "code=a%2Fb&state=x" the key "code" gives "a/b".
std::string queryValue(const std::string& query, const std::string& key) {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            std::string raw = eq == std::string::npos ? "" : pair.substr(eq + 1), out;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') {
                    out += ' ';
                } else if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                           std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                    out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    // Moves to the second hex digit; the loop's own step then passes it.
                    i += 2;
                } else {
                    // A '%' without two hex digits after it is kept as it stands, so stoi above
                    // only meets valid digits and cannot throw.
                    out += raw[i];
                }
            }
            return out;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

// Packs three bytes into 24 bits and writes them as four characters of 6 bits each. A short last
// group gives two or three characters and no '=' padding, so the result can stand in an address
// unescaped. The single byte 0xFF becomes 63 and 48, written "_w".
std::string base64URL(const unsigned char* bytes, std::size_t size) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < size) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < size) n |= bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (i + 1 < size) out += alphabet[(n >> 6) & 63];
        if (i + 2 < size) out += alphabet[n & 63];
    }
    return out;
}

// The size counts random bytes, not characters: 32 bytes give 43 characters, and 16 give 22.
std::string randomURLToken(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    // RAND_bytes answers 1 on success; any other answer turns to the system's random device.
    if (RAND_bytes(bytes.data(), static_cast<int>(size)) != 1) {
        int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t n = ::read(fd, bytes.data(), size);
            ::close(fd);
        }
    }
    return base64URL(bytes.data(), size);
}

PKCEPair makePKCEPair() {
    PKCEPair pair;
    pair.verifier = randomURLToken(32);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The digest is taken over the verifier's characters, not the random bytes behind them,
    // because the server hashes the text it is sent in the exchange.
    SHA256(reinterpret_cast<const unsigned char*>(pair.verifier.data()), pair.verifier.size(), digest);
    pair.challenge = base64URL(digest, sizeof digest);
    return pair;
}

// Works byte by byte, so a UTF-8 character becomes several escapes. A space (0x20) becomes "%20",
// and '/' becomes "%2F" unless keepSlash is set, which suits whole paths.
std::string percentEncode(const std::string& text, bool keepSlash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would break both isalnum and the index c >> 4.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Spaces are written as "%20" rather than '+', so the result serves in an address as well as in a
// form body. The pairs (a, "b c") and (d, "") give "a=b%20c&d=".
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [key, value] : fields) {
        if (!out.empty()) out += '&';
        out += percentEncode(key) + "=" + percentEncode(value);
    }
    return out;
}

// Only a non-empty access token is required. A missing refresh token or expiry keeps its default,
// which means that no refresh is possible or that the expiry is not known.
std::optional<CloudTokens> loadCloudTokens(const std::string& serviceName) {
    auto text = ZUDCloudCredentials::token(serviceName);
    if (!text) return std::nullopt;
    // With exceptions off, text that is not JSON gives a discarded value, which fails the
    // is_object test below instead of throwing.
    json value = json::parse(*text, nullptr, false);
    if (!value.is_object() || !value.contains("access") || !value["access"].is_string()) return std::nullopt;
    CloudTokens tokens;
    tokens.access = value["access"].get<std::string>();
    if (value.contains("refresh") && value["refresh"].is_string()) tokens.refresh = value["refresh"].get<std::string>();
    if (value.contains("expiresAt") && value["expiresAt"].is_number()) tokens.expiresAt = value["expiresAt"].get<double>();
    if (tokens.access.empty()) return std::nullopt;
    return tokens;
}

// The three keys must stay the ones loadCloudTokens reads, or stored sign-ins are no longer
// recognised.
bool storeCloudTokens(const std::string& serviceName, const CloudTokens& tokens) {
    json value = {{"access", tokens.access}, {"refresh", tokens.refresh}, {"expiresAt", tokens.expiresAt}};
    return ZUDCloudCredentials::setToken(serviceName, value.dump());
}

std::optional<CloudTokens> parseCloudTokenAnswer(const std::string& body, const CloudTokens* previous) {
    json value = json::parse(body, nullptr, false);
    if (!value.is_object() || !value.contains("access_token") || !value["access_token"].is_string()) return std::nullopt;
    CloudTokens tokens;
    tokens.access = value["access_token"].get<std::string>();
    if (tokens.access.empty()) return std::nullopt;
    if (value.contains("refresh_token") && value["refresh_token"].is_string())
        tokens.refresh = value["refresh_token"].get<std::string>();
    else if (previous)
        tokens.refresh = previous->refresh;
    // The answer gives a lifetime, which is stored as a moment: 3600 received at 1000 gives 4600.
    // Without a positive lifetime expiresAt stays 0, and send then refreshes only after a 401.
    if (value.contains("expires_in") && value["expires_in"].is_number() && value["expires_in"].get<double>() > 0)
        tokens.expiresAt = nowSeconds() + value["expires_in"].get<double>();
    return tokens;
}

ZUDCloudError cloudError(const std::string& domain, int code, const std::string& message) {
    return ZUDCloudError{domain, code, message};
}

ZUDCloudError cloudErrorOf(const http::Response& response, const std::string& domain) {
    // A status failure keeps its positive HTTP status, such as 404, while any other failure gets
    // its negated transfer code, so the two ranges cannot mix.
    ZUDCloudError error{domain, response.error == http::Error::Status ? response.status : -static_cast<int>(response.error),
                        response.message};
    json value = json::parse(response.body, nullptr, false);
    if (value.is_object()) {
        auto text = [&](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
        std::string message;
        // The known places for a message are tried in turn and the first non-empty string wins.
        // Values of another type count as empty, so the search goes on; if none is found, the
        // transfer's own message stays.
        if (value.contains("error_summary")) message = text(value["error_summary"]);
        if (message.empty() && value.contains("error") && value["error"].is_object() && value["error"].contains("message"))
            message = text(value["error"]["message"]);
        if (message.empty() && value.contains("message")) message = text(value["message"]);
        if (message.empty() && value.contains("error_description")) message = text(value["error_description"]);
        if (!message.empty()) error.message = message.substr(0, 500);
    }
    if (error.message.empty()) error.message = "the request failed";
    return error;
}

namespace {

// A request to the token address: the fields with the client's id (and secret, when it has
// one) in a form body, never in the address.
http::Request tokenRequest(const CloudServiceConfig& config, std::vector<std::pair<std::string, std::string>> fields) {
    fields.emplace_back("client_id", config.clientId);
    if (!config.clientSecret.empty()) fields.emplace_back("client_secret", config.clientSecret);
    http::Request request;
    request.url = config.tokenURL;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = formEncode(fields);
    request.maxBodyBytes = 1 << 20;
    request.timeout = 60;
    return request;
}

}  // namespace

// --- Sign-in -------------------------------------------------------------------------------

// The loopback address the browser is sent back to: one connection at a time on a thread of
// its own, until the answer with our path arrives, the wait ends or the sign-in is cancelled.
struct CloudSignIn::Listener {
    int socket = -1;
    int wake[2] = {-1, -1};
    int port = 0;
    std::thread thread;

    // The order matters: the byte wakes the poll in wait, the join lets the thread finish, and
    // only then are the descriptors closed. Closing them earlier would leave the thread polling
    // numbers that may already belong to something else. After a failed open there is no thread,
    // and only what was opened is closed.
    ~Listener() {
        if (wake[1] >= 0) [[maybe_unused]] ssize_t n = ::write(wake[1], "x", 1);
        if (thread.joinable()) thread.join();
        if (socket >= 0) ::close(socket);
        if (wake[0] >= 0) ::close(wake[0]);
        if (wake[1] >= 0) ::close(wake[1]);
    }

    // Binds to port 0, so the system picks a free port, and reads it back with getsockname for the
    // redirect address. On failure, whatever was opened is left to the destructor.
    bool open() {
        socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 4) != 0)
            return false;
        socklen_t length = sizeof address;
        if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
        port = ntohs(address.sin_port);
        return true;
    }

    // Answers the query of the first request for "/" (empty when the wait ended).
    std::string wait(double seconds) {
        // The steady clock keeps the wait's length unaffected by changes to the system time.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd fds[2] = {{socket, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // Sleeps for a second at most, then goes round to check the deadline again.
            int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (n < 0 && errno != EINTR) return {};
            // The destructor's byte has arrived, so the wait ends as if time had run out.
            if (fds[1].revents) return {};
            if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
            int client = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string head = readHead(client);
            std::string target;
            if (head.rfind("GET ", 0) == 0) {
                std::size_t end = head.find(' ', 4);
                if (end != std::string::npos) target = head.substr(4, end - 4);
            }
            // Requests for other paths, such as a browser's "/favicon.ico", get a 404 and the wait
            // goes on; only "/" ends it.
            std::string path = target.substr(0, target.find('?'));
            bool ours = path == "/";
            std::string body = ours ? "<html><body>You may close this window and return to Lumora Pro.</body></html>"
                                    : "not found";
            std::string reply = std::string(ours ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
            [[maybe_unused]] ssize_t w = ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
            if (ours) {
                std::size_t q = target.find('?');
                // A request without a query gives "?", since an empty string would mean that the
                // wait ended. The state check in received then refuses it with -3 instead of -2.
                return q == std::string::npos ? std::string("?") : target.substr(q + 1);
            }
        }
    }

    // Reads until the blank line that ends the headers, giving up after a silent second, about
    // five seconds in all, or 16384 bytes. The wake pipe is not watched meanwhile, so these limits
    // also bound how long reading can hold up the destructor's join.
    static std::string readHead(int client) {
        std::string head;
        char buffer[1024];
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
            pollfd fd{client, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || ::poll(&fd, 1, 1000) <= 0) break;
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        return head;
    }
};

std::shared_ptr<CloudSignIn> CloudSignIn::start(const CloudServiceConfig& config, Done done, double waitSeconds) {
    std::shared_ptr<CloudSignIn> signIn(new CloudSignIn());
    signIn->config_ = config;
    signIn->done_ = std::move(done);
    signIn->pkce_ = makePKCEPair();
    signIn->state_ = randomURLToken(16);
    signIn->listener_ = std::make_shared<Listener>();
    // No completion runs in this case; the null result is the only sign of failure.
    if (!signIn->listener_->open()) return nullptr;
    // Kept as a member because the token exchange must repeat the same redirect address, port
    // included.
    signIn->redirectURI_ = "http://127.0.0.1:" + std::to_string(signIn->listener_->port) + "/";

    // Only the challenge goes through the browser. The verifier stays in pkce_ until the exchange,
    // where it proves that both steps come from the same program.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"response_type", "code"},           {"client_id", config.clientId},
        {"redirect_uri", signIn->redirectURI_}, {"code_challenge", signIn->pkce_.challenge},
        {"code_challenge_method", "S256"},   {"state", signIn->state_}};
    if (!config.scope.empty()) fields.emplace_back("scope", config.scope);
    for (const auto& extra : config.authorizeExtras) fields.push_back(extra);
    // An authorize address that already has a query is continued with '&' rather than given a
    // second '?'.
    std::string address = config.authorizeURL + (config.authorizeURL.find('?') == std::string::npos ? "?" : "&") +
                          formEncode(fields);

    std::weak_ptr<CloudSignIn> weak = signIn;
    // The sign-in owns the listener and joins its thread; the thread holds no share of it.
    Listener* listener = signIn->listener_.get();
    listener->thread = std::thread([listener, weak, waitSeconds] {
        std::string query = listener->wait(waitSeconds);
        // The answer moves to the main loop because received destroys the listener, which joins
        // this thread; a thread cannot join itself. The weak pointer lets a sign-in dropped
        // meanwhile go without a report.
        foundation::RunLoop::main().post([weak, query] {
            if (auto self = weak.lock()) self->received(query);
        });
    });
    std::vector<std::string> argv = cloudBrowserCommand();
    argv.push_back(address);
    if (!foundation::launchProcess(argv)) {
        auto error = cloudError("OAuth", -1, "the browser could not be started");
        signIn->finished_ = true;
        // Posted rather than called, so the completion runs after start has returned the sign-in
        // to its caller.
        foundation::RunLoop::main().post([weak, error] {
            if (auto self = weak.lock()) {
                self->finished_ = false;
                self->finish(&error);
            }
        });
    }
    return signIn;
}

// Stops a running exchange; the listener goes with the members, and its destructor ends the wait.
CloudSignIn::~CloudSignIn() {
    if (exchange_) exchange_->cancel();
}

// Setting finished_ first makes finish and received return early, so an answer already posted to
// the main loop is ignored. Releasing the listener joins its thread.
void CloudSignIn::cancel() {
    finished_ = true;
    if (exchange_) exchange_->cancel();
    listener_.reset();
}

// Every outcome except a cancel ends here. The error is only valid during the call, as callers
// pass the address of a local; null means success.
void CloudSignIn::finish(const ZUDCloudError* error) {
    if (finished_) return;
    finished_ = true;
    auto done = std::move(done_);
    // The completion may drop the owner's last pointer to this sign-in, so a share is held until
    // it returns.
    auto keep = shared_from_this();
    if (done) done(error);
}

void CloudSignIn::received(const std::string& query) {
    if (finished_) return;
    // The thread has posted its answer and is ending, so this join is short; it also frees the
    // port before the exchange begins.
    listener_.reset();
    if (query.empty()) {
        auto error = cloudError("OAuth", -2, "the sign-in was not completed");
        return finish(&error);
    }
    // Checked before the code or the error text is read, so nothing from an answer to another
    // sign-in is used.
    if (queryValue(query, "state") != state_) {
        auto error = cloudError("OAuth", -3, "the sign-in answer does not belong to this sign-in");
        return finish(&error);
    }
    std::string code = queryValue(query, "code");
    if (code.empty()) {
        std::string reason = queryValue(query, "error");
        auto error = cloudError("OAuth", -4, reason.empty() ? "no authorization code" : reason.substr(0, 200));
        return finish(&error);
    }
    // The exchange holds no share of the sign-in, so dropping the last pointer still destroys it
    // and cancels the request.
    std::weak_ptr<CloudSignIn> weak = weak_from_this();
    exchange_ = http::send(tokenRequest(config_, {{"grant_type", "authorization_code"},
                                                  {"code", code},
                                                  {"redirect_uri", redirectURI_},
                                                  {"code_verifier", pkce_.verifier}}),
                           [weak](const http::Response& response) {
        auto self = weak.lock();
        if (!self) return;
        self->exchange_.reset();
        if (!response.ok()) {
            auto error = cloudErrorOf(response, "OAuth");
            return self->finish(&error);
        }
        // There are no earlier tokens at a first sign-in, so a missing refresh token stays empty.
        auto tokens = parseCloudTokenAnswer(response.body, nullptr);
        if (!tokens) {
            auto error = cloudError("OAuth", -5, "the token answer is not understood");
            return self->finish(&error);
        }
        // Stored before success is reported, so a completion that sends a request at once finds
        // the token.
        if (!storeCloudTokens(self->config_.serviceName, *tokens)) {
            auto error = cloudError("OAuth", -6, "the sign-in could not be stored");
            return self->finish(&error);
        }
        self->finish(nullptr);
    });
}

// --- Requests ------------------------------------------------------------------------------

void CloudCall::cancel() {
    // Marked before the task is stopped, so a callback that still arrives sees the flag and
    // returns.
    cancelled_ = true;
    if (task_) task_->cancel();
    task_.reset();
}

CloudSession::CloudSession(CloudServiceConfig config) : config_(std::move(config)) {}

// Cancelling marks the calls still alive, and the end of alive_ makes the weak copies in the
// callbacks expire, so they return before using this session.
CloudSession::~CloudSession() {
    *alive_ = false;
    cancelAll();
}

bool CloudSession::hasCredentials() const { return loadCloudTokens(config_.serviceName).has_value(); }

void CloudSession::forget() {
    // Requests stop first; otherwise a refresh still under way could store new tokens after the
    // removal.
    cancelAll();
    ZUDCloudCredentials::removeToken(config_.serviceName);
}

void CloudSession::cancelAll() {
    // The list is moved out first, so a send made while the calls are being cancelled cannot
    // change the vector under the loop.
    auto calls = std::move(calls_);
    calls_.clear();
    for (auto& weak : calls)
        if (auto call = weak.lock()) call->cancel();
}

// Decides whether a request may carry the token. The valid test keeps an address that does not
// parse from matching a base that does not parse either.
bool CloudSession::isOwnAddress(const std::string& url) const {
    http::Origin origin = http::originOf(url);
    return origin.valid && (origin == http::originOf(config_.apiBase) || origin == http::originOf(config_.contentBase));
}

CloudCallPtr CloudSession::send(http::Request request, std::function<void(const http::Response&)> completion,
                                std::function<void(const http::Progress&)> progress) {
    auto call = std::make_shared<CloudCall>();
    // Finished calls are dropped at each send, so the list does not grow with the session's life.
    std::erase_if(calls_, [](const std::weak_ptr<CloudCall>& weak) { return weak.expired(); });
    calls_.push_back(call);
    auto tokens = loadCloudTokens(config_.serviceName);
    // Refreshes early when fewer than 30 seconds are left: at 1000, an expiry of 1020 is refreshed
    // first and one of 1040 is sent as it is. An unknown expiry (0) or an empty refresh token also
    // goes straight to the attempt.
    if (tokens && tokens->expiresAt > 0 && tokens->expiresAt < nowSeconds() + 30 && !tokens->refresh.empty()) {
        refreshThen(call, [this, call, request = std::move(request), completion = std::move(completion),
                           progress = std::move(progress)](bool) mutable {
            // The refresh's result is not needed, since attempt reads the store again: it finds
            // the new token, the old one after a network failure, or none if the service refused
            // the refresh. The last argument prevents a second refresh.
            attempt(call, std::move(request), std::move(completion), std::move(progress), false);
        });
    } else {
        attempt(call, std::move(request), std::move(completion), std::move(progress), true);
    }
    return call;
}

void CloudSession::attempt(const CloudCallPtr& call, http::Request request,
                           std::function<void(const http::Response&)> completion,
                           std::function<void(const http::Progress&)> progress, bool mayRefresh) {
    if (call->isCancelled()) return;
    auto tokens = loadCloudTokens(config_.serviceName);
    if (!tokens) {
        http::Response response;
        response.error = http::Error::Status;
        response.status = 401;
        response.message = "not signed in";
        // Posted so that the completion cannot run before send has returned the call. Destroying
        // the session cancels the call, which silences this too.
        foundation::RunLoop::main().post([call, completion, response] {
            if (!call->isCancelled()) completion(response);
        });
        return;
    }
    // The header goes on a copy, so a second attempt starts from the plain request and does not
    // carry the old token beside the new one.
    http::Request sent = request;
    if (isOwnAddress(sent.url)) sent.headers.emplace_back("Authorization", "Bearer " + tokens->access);
    std::weak_ptr<bool> alive = alive_;
    call->task_ = http::send(
        std::move(sent),
        [this, alive, call, request = std::move(request), completion, progress, mayRefresh,
         refreshable = !tokens->refresh.empty()](const http::Response& response) mutable {
            if (alive.expired() || call->isCancelled()) return;
            // Cleared before anything else runs, so the call is no longer active in the completion
            // and a refresh can put its own task here.
            call->task_.reset();
            // Only the first attempt of a call that was not refreshed beforehand gets here, and
            // only with a refresh token; any other 401 goes to the completion as it came.
            if (mayRefresh && refreshable && response.error == http::Error::Status && response.status == 401) {
                refreshThen(call, [this, call, request = std::move(request), completion, progress](bool refreshed) mutable {
                    if (!refreshed) {
                        http::Response failed;
                        failed.error = http::Error::Status;
                        failed.status = 401;
                        failed.message = "the sign-in has expired";
                        return completion(failed);
                    }
                    // Passing false caps a call at two sends of the request and one refresh.
                    attempt(call, std::move(request), std::move(completion), std::move(progress), false);
                });
                return;
            }
            completion(response);
        },
        progress);
}

// The refresh runs as the call's own task, so cancelling the call stops it and `then` is not run.
// With no refresh token, `then` runs at once, before this returns.
void CloudSession::refreshThen(const CloudCallPtr& call, std::function<void(bool)> then) {
    auto tokens = loadCloudTokens(config_.serviceName);
    if (!tokens || tokens->refresh.empty()) return then(false);
    http::Request request = tokenRequest(config_, {{"grant_type", "refresh_token"}, {"refresh_token", tokens->refresh}});
    std::weak_ptr<bool> alive = alive_;
    std::string service = config_.serviceName;
    CloudTokens previous = *tokens;
    call->task_ = http::send(std::move(request), [alive, call, then = std::move(then), service,
                                                  previous](const http::Response& response) {
        if (alive.expired() || call->isCancelled()) return;
        call->task_.reset();
        std::optional<CloudTokens> fresh;
        if (response.ok()) fresh = parseCloudTokenAnswer(response.body, &previous);
        // Success needs the store to hold the new tokens, because the next attempt reads them from
        // there. Other failures, such as a lost connection, keep the old tokens for a later try.
        if (fresh && storeCloudTokens(service, *fresh)) return then(true);
        // A refresh token the service refuses ends the sign-in.
        if (response.error == http::Error::Status && (response.status == 400 || response.status == 401))
            ZUDCloudCredentials::removeToken(service);
        then(false);
    });
}
