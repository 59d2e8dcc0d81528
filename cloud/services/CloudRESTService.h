#pragma once
// The part the four services share over their REST interfaces: the session with its tokens,
// the sign-in through the browser, transfers into a fresh local file with progress, uploads
// from a file, and the guard that no answer reaches a destroyed service. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "cloud/ZUDCloudServicesManager.h"
#include "cloud/services/CloudSession.h"

class CloudRESTService : public ZUDCloudServicesManager {
public:
    explicit CloudRESTService(const std::string& serviceName);
    ~CloudRESTService() override;

    CloudSession& session() { return *session_; }
    const CloudSession& session() const { return *session_; }
    // The sign-in under way, if any (tests and the screens may cancel it).
    void cancelSignIn();

protected:
    enum class ProgressKind {
        Fraction,  // size 0 and the fraction done
        Bytes,     // the expected size and the bytes so far (0 and 0 when the size is unknown)
        None,
    };

    // Opens the browser and waits for the loopback answer; `done` gets null on success.
    void startSignIn(std::function<void(const ZUDCloudError*)> done);
    // Forgets the tokens and every request.
    void forgetCredentials();
    // tryToAuthorize over the stored tokens: begin, then signed in (a listing and the end, in
    // the given order) or signed out (the list emptied when asked).
    void checkStoredCredentials(bool listBeforeEnd, bool emptyListWhenSignedOut);
    // Signed in: the end, then a listing.
    void reportSignedIn();
    // Signs out: the tokens forgotten, the delegate told (no error), then signed out with an
    // empty list.
    void signOutAndReport();

    // A listing that failed: the client's error, or the shape error when the answer was not
    // understood (response null).
    void reportListFailure(const http::Response* response);
    // Deletes through the request: an empty designator fails at once with no error; otherwise
    // the begin, then the end with the path `reported` names (the designator when it gives
    // "") or the error.
    void startDelete(const std::string& designator, http::Request request,
                     std::function<std::string(const http::Response&)> reported);
    // A regular file this process can read.
    static bool isReadableFile(const std::string& path);

    // Downloads into directory/name (a fresh file, removed on failure). Reports begin, progress,
    // end or fail with the given values; an empty directory or a name with nothing usable fails
    // before the begin.
    CloudCallPtr transferDownload(http::Request request, const std::string& name, const std::string& source,
                                  const std::string& directory, ProgressKind kind);
    // Sends an upload; `finished` decides from the answer (2xx and understood) whether it
    // succeeded and may name the remote destination for the callbacks; `nameTaken` tells a
    // refusal because the name is taken (reported with kZUDCloudErrorNameTaken).
    using UploadCheck = std::function<bool(const http::Response&, std::string& destination)>;
    using NameTakenCheck = std::function<bool(const http::Response&)>;
    CloudCallPtr transferUpload(http::Request request, const std::string& name, const std::string& localPath,
                                const std::string& folder, const std::string& progressDestination, ProgressKind kind,
                                UploadCheck check, NameTakenCheck nameTaken = {});
    // The error of an upload refused because its name is taken.
    ZUDCloudError nameTakenError() const;

    // Guards a callback: the function runs only while this service lives.
    template <class F>
    auto guarded(F f) {
        std::weak_ptr<bool> alive = alive_;
        return [alive, f = std::move(f)](auto&&... args) mutable {
            if (!alive.expired()) f(std::forward<decltype(args)>(args)...);
        };
    }

    // A JSON answer that is not what was expected.
    ZUDCloudError shapeError() const;
    // The current listing, started again by the next one.
    CloudCallPtr listCall_;
    CloudCallPtr transferCall_;
    CloudCallPtr deleteCall_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    std::unique_ptr<CloudSession> session_;
    std::shared_ptr<CloudSignIn> signIn_;
};

// The name a download without one is saved under.
inline constexpr char kCloudDefaultDownloadName[] = "NewFile.pdf";
