#pragma once
// What the four services share over the HTTP client: their tokens in the 0600 store, the
// OAuth 2 sign-in (authorization code with PKCE: the authorize address opened in the desktop's
// browser, the answer taken on a loopback address of 127.0.0.1), refresh on expiry, and
// requests that carry the access token in an Authorization header. No token or secret is ever
// put into an address or a log. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/ZUDCloudServicesManager.h"
#include "cloud/services/CloudServiceConfig.h"
#include "platform/http/HTTPClient.h"

struct CloudTokens {
    std::string access;
    std::string refresh;
    double expiresAt = 0;  // seconds since the epoch; 0: not known
};

std::optional<CloudTokens> loadCloudTokens(const std::string& serviceName);
bool storeCloudTokens(const std::string& serviceName, const CloudTokens& tokens);
// The token endpoint's answer; nullopt when it is not one. A refresh token missing from the
// answer is taken from `previous`.
std::optional<CloudTokens> parseCloudTokenAnswer(const std::string& body, const CloudTokens* previous);

// A failed request as the delegate sees it: the status (or a negative transfer code) and the
// service's own message where its answer holds one.
ZUDCloudError cloudErrorOf(const http::Response& response, const std::string& domain);
ZUDCloudError cloudError(const std::string& domain, int code, const std::string& message);

// A code verifier of 43 URL-safe characters and its S256 challenge.
struct PKCEPair {
    std::string verifier;
    std::string challenge;
};
PKCEPair makePKCEPair();
std::string base64URL(const unsigned char* bytes, std::size_t size);
std::string randomURLToken(std::size_t bytes);
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string percentEncode(const std::string& text, bool keepSlash = false);

// One sign-in under way. The completion runs once on the main run loop unless cancelled.
class CloudSignIn : public std::enable_shared_from_this<CloudSignIn> {
public:
    using Done = std::function<void(const ZUDCloudError* error)>;
    // Opens the browser on the authorize address and waits (at most `waitSeconds`) for the
    // redirect; the code is exchanged and the tokens stored. nullptr when no loopback address
    // could be opened.
    static std::shared_ptr<CloudSignIn> start(const CloudServiceConfig& config, Done done, double waitSeconds = 600);
    ~CloudSignIn();
    void cancel();

private:
    struct Listener;
    CloudSignIn() = default;
    void received(const std::string& query);
    void finish(const ZUDCloudError* error);

    CloudServiceConfig config_;
    Done done_;
    PKCEPair pkce_;
    std::string state_;
    std::string redirectURI_;
    std::shared_ptr<Listener> listener_;
    http::TaskPtr exchange_;
    bool finished_ = false;
};

// A request of a service; cancel stops it (and a refresh it waits on) and nothing more arrives.
class CloudCall {
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }
    // A transfer (or the refresh it waits on) is under way.
    bool isActive() const { return !cancelled_ && task_ != nullptr; }

private:
    friend class CloudSession;
    bool cancelled_ = false;
    http::TaskPtr task_;
};
using CloudCallPtr = std::shared_ptr<CloudCall>;

class CloudSession {
public:
    explicit CloudSession(CloudServiceConfig config);
    ~CloudSession();
    CloudSession(const CloudSession&) = delete;
    CloudSession& operator=(const CloudSession&) = delete;

    const CloudServiceConfig& config() const { return config_; }
    bool hasCredentials() const;
    // Forgets the tokens (the file goes) and stops every request.
    void forget();

    // Sends with the access token when the address shares the origin of the service's API or
    // content base (never elsewhere); a 401 or an expired token is refreshed once and the
    // request sent again. Without tokens the completion gets status 401.
    CloudCallPtr send(http::Request request, std::function<void(const http::Response&)> completion,
                      std::function<void(const http::Progress&)> progress = {});
    void cancelAll();
    // The origin of the address is the API's or the content's.
    bool isOwnAddress(const std::string& url) const;

private:
    void attempt(const CloudCallPtr& call, http::Request request, std::function<void(const http::Response&)> completion,
                 std::function<void(const http::Progress&)> progress, bool mayRefresh);
    void refreshThen(const CloudCallPtr& call, std::function<void(bool)> then);

    CloudServiceConfig config_;
    std::vector<std::weak_ptr<CloudCall>> calls_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

