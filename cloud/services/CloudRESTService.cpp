/*
 * Runs sign-in, deletes, downloads and uploads over one session and translates their outcomes into
 * delegate calls. The delegate is looked up again at each step and may be null, so one that is
 * replaced during a transfer receives the remaining reports. Callbacks that touch the service are
 * wrapped in guarded(), which drops them once alive_ is gone. isAuthorized_ and dataList_ are the
 * state that the sign-in and sign-out paths share; startSignIn() changes neither and leaves what
 * follows to its done callback.
 */
#include "cloud/services/CloudRESTService.h"

#include <sys/stat.h>
#include <unistd.h>

CloudRESTService::CloudRESTService(const std::string& serviceName)
    : session_(std::make_unique<CloudSession>(cloudServiceConfig(serviceName))) {}

CloudRESTService::~CloudRESTService() {
    *alive_ = false;
    if (signIn_) signIn_->cancel();
    session_->cancelAll();
}

void CloudRESTService::cancelSignIn() {
    if (signIn_) signIn_->cancel();
    signIn_.reset();
}

void CloudRESTService::startSignIn(std::function<void(const ZUDCloudError*)> done) {
    // At most one sign-in is held at a time; a new one ends the one before it.
    cancelSignIn();
    signIn_ = CloudSignIn::start(session_->config(), guarded([this, done](const ZUDCloudError* error) {
        // Cleared before done runs, so a sign-in that done starts is not thrown away by this
        // reset.
        signIn_.reset();
        done(error);
    }));
    // No sign-in object means that nothing will call back later, so done is called here, before
    // startSignIn() returns. Callers must be ready for that.
    if (!signIn_) {
        auto error = cloudError("OAuth", -1, "no loopback address could be opened");
        done(&error);
    }
}

void CloudRESTService::forgetCredentials() {
    cancelSignIn();
    session_->forget();
}

void CloudRESTService::reportSignedIn() {
    // Set before the delegate is told, so that its callback already finds the service signed in.
    isAuthorized_ = true;
    if (delegate_) delegate_->cloudServicesManagerDidEndAuthorizing(*this);
    refresh();
}

void CloudRESTService::signOutAndReport() {
    forgetCredentials();
    // The delegate is called before the flag and the list are reset, so inside this callback it
    // still sees their old values.
    if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, nullptr);
    isAuthorized_ = false;
    dataList_.clear();
}

// hasCredentials() alone picks the branch; no request is made to test the tokens first. The begin
// is reported in either case, and each branch follows it with one authorizing end or error.
void CloudRESTService::checkStoredCredentials(bool listBeforeEnd, bool emptyListWhenSignedOut) {
    if (delegate_) delegate_->cloudServicesManagerDidBeginAuthorizing(*this);
    if (!session_->hasCredentials()) {
        isAuthorized_ = false;
        if (emptyListWhenSignedOut) dataList_.clear();
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, nullptr);
    } else if (listBeforeEnd) {
        isAuthorized_ = true;
        // Here the listing starts before the end is reported, the reverse of the order in
        // reportSignedIn().
        refresh();
        if (delegate_) delegate_->cloudServicesManagerDidEndAuthorizing(*this);
    } else {
        reportSignedIn();
    }
}

void CloudRESTService::reportListFailure(const http::Response* response) {
    auto error = response ? cloudErrorOf(*response, serviceName()) : shapeError();
    if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, &error);
}

void CloudRESTService::startDelete(const std::string& designator, http::Request request,
                                   std::function<std::string(const http::Response&)> reported) {
    if (designator.empty()) {
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenDeletePath(*this, nullptr);
        return;
    }
    if (delegate_) delegate_->didBeginDeletePath(*this, designator);
    deleteCall_ = session_->send(std::move(request), guarded([this, designator, reported](const http::Response& r) {
        if (!r.ok()) {
            auto error = cloudErrorOf(r, serviceName());
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenDeletePath(*this, &error);
            return;
        }
        std::string path = reported ? reported(r) : designator;
        if (delegate_) delegate_->didEndDeletePath(*this, path);
    }));
}

bool CloudRESTService::isReadableFile(const std::string& path) {
    struct stat info {};
    // stat() follows symbolic links, so a link to a regular file passes. The type test is needed
    // because a directory can pass access() with R_OK too.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

ZUDCloudError CloudRESTService::shapeError() const {
    return cloudError(serviceName(), -100, "the service's answer is not understood");
}

ZUDCloudError CloudRESTService::nameTakenError() const {
    return cloudError(serviceName(), kZUDCloudErrorNameTaken, "a file of that name is already in the folder");
}

namespace {

bool isDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

CloudCallPtr CloudRESTService::transferDownload(http::Request request, const std::string& name, const std::string& source,
                                                const std::string& directory, ProgressKind kind) {
    // localPathFor() is asked only when there is a directory. An empty target therefore covers
    // both a missing directory argument and a name that cannot be used.
    std::string target = directory.empty() ? std::string() : localPathFor(directory, name);
    if (!isDirectory(directory) || target.empty()) {
        auto error = cloudError(serviceName(), -101,
                                target.empty() ? "the file has no usable local name" : "the target folder is missing");
        if (delegate_) delegate_->cloudServicesManagerDidFailToDownLoad(*this, &error, name, source, directory);
        return nullptr;
    }
    if (delegate_) delegate_->beginDownloadFile(*this, name, source, directory);
    request.downloadPath = target;
    auto progress = [this, kind, name, source, directory](const http::Progress& p) {
        if (!delegate_ || kind == ProgressKind::None) return;
        if (kind == ProgressKind::Fraction) {
            // 300 of 1200 bytes gives 0.25. An unknown total gives 0, and min() caps the value at
            // 1 should more arrive than was announced.
            float fraction = p.receiveTotal > 0 ? static_cast<float>(static_cast<double>(p.received) / p.receiveTotal) : 0.f;
            delegate_->updateDownloadFile(*this, name, source, directory, 0.f, std::min(fraction, 1.f));
        } else if (p.receiveTotal > 0) {
            // A float holds whole numbers exactly only up to 16,777,216, so byte counts of larger
            // files are rounded. They suit a progress bar, not a comparison of sizes.
            delegate_->updateDownloadFile(*this, name, source, directory, static_cast<float>(p.receiveTotal),
                                          static_cast<float>(p.received));
        } else {
            delegate_->updateDownloadFile(*this, name, source, directory, 0.f, 0.f);
        }
    };
    transferCall_ = session_->send(std::move(request), guarded([this, name, source, directory](const http::Response& r) {
        if (!delegate_) return;
        if (r.ok()) {
            delegate_->endDownloadFile(*this, name, source, directory);
        } else {
            auto error = cloudErrorOf(r, serviceName());
            delegate_->cloudServicesManagerDidFailToDownLoad(*this, &error, name, source, directory);
        }
    }), guarded(progress));
    return transferCall_;
}

CloudCallPtr CloudRESTService::transferUpload(http::Request request, const std::string& name, const std::string& localPath,
                                              const std::string& folder, const std::string& progressDestination,
                                              ProgressKind kind, UploadCheck check, NameTakenCheck nameTaken) {
    // A form carries the file as one of its parts, so the body path stays empty; without a form
    // the file itself is the request body.
    request.bodyPath = request.form.empty() ? localPath : std::string();
    auto destination = std::make_shared<std::string>(progressDestination);
    auto progress = [this, kind, name, localPath, destination](const http::Progress& p) {
        if (!delegate_ || kind == ProgressKind::None) return;
        if (kind == ProgressKind::Fraction) {
            float fraction = p.sendTotal > 0 ? static_cast<float>(static_cast<double>(p.sent) / p.sendTotal) : 0.f;
            delegate_->updateUploadFile(*this, name, localPath, *destination, 0.f, std::min(fraction, 1.f));
        } else {
            delegate_->updateUploadFile(*this, name, localPath, *destination, static_cast<float>(p.sendTotal),
                                        static_cast<float>(p.sent));
        }
    };
    transferCall_ = session_->send(
        std::move(request), guarded([this, name, localPath, folder, destination, check, nameTaken](const http::Response& r) {
            // check may rewrite this copy, so a destination named by the answer reaches
            // endUploadFile() only. Progress reports keep the initial destination, and a failure
            // reports folder instead.
            std::string where = *destination;
            if (r.ok() && check(r, where)) {
                // The listing is started again before the delegate hears of the end, so a refresh
                // is already requested when endUploadFile() runs.
                refresh();
                if (delegate_) delegate_->endUploadFile(*this, name, localPath, where);
                return;
            }
            // The order matters: a good status that check turned down is a shape error, and
            // nameTaken is asked only about a bad status. What remains becomes the error read from
            // the answer.
            auto error = r.ok() ? shapeError() : nameTaken && nameTaken(r) ? nameTakenError() : cloudErrorOf(r, serviceName());
            if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, &error, name, localPath, folder);
        }),
        guarded(progress));
    return transferCall_;
}
