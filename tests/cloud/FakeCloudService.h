#pragma once
// A scripted cloud service for the tests of every screen that uses one: folders, files and
// credentials are set up front; each request answers on the main run loop the way the real
// services do (begin, progress, end or fail), so the screens' delegate code runs unchanged.
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud/ZUDCloudServicesManager.h"
#include "platform/foundation/RunLoop.h"

class FakeCloudService : public ZUDCloudServicesManager {
public:
    struct Folder {
        std::vector<ZELCloudFileFields> children;
        bool fails = false;
    };

    explicit FakeCloudService(std::string name = "Fake", std::string root = "/")
        : name_(std::move(name)), root_(std::move(root)) {}

    std::string serviceName() const override { return name_; }
    std::string rootPath() const override { return root_; }

    // --- Script.
    std::map<std::string, Folder> folders;             // designator -> listing
    std::map<std::string, std::string> files;          // download source -> content
    std::map<std::string, std::string> uploads;        // remote folder + "/" + name -> content
    std::vector<std::string> deleted;
    std::vector<std::string> listed;                   // every folder asked for, in order
    bool hasCredentials = false;
    int progressSteps = 2;
    bool failUploadsHalfway = false;  // the connection drops after half the bytes
    bool hold = false;                // transfer answers are kept back until release()
    int cancels = 0;

    // Sends the answers kept back while `hold` was set.
    void release() {
        hold = false;
        auto held = std::move(held_);
        for (auto& f : held) foundation::RunLoop::main().post(std::move(f));
    }

    void tryToAuthorize() override {
        if (delegate_) delegate_->cloudServicesManagerDidBeginAuthorizing(*this);
        later([this] {
            isAuthorized_ = hasCredentials;
            if (!delegate_) return;
            if (hasCredentials) {
                refresh();
                delegate_->cloudServicesManagerDidEndAuthorizing(*this);
            } else {
                delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, nullptr);
            }
        });
    }

    void authorizeInViewController(ui::ViewController* controller) override {
        ZUDCloudServicesManager::authorizeInViewController(controller);
        if (isAuthorized_) {
            hasCredentials = false;
            isAuthorized_ = false;
            dataList_.clear();
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, nullptr);
            return;
        }
        later([this] {
            hasCredentials = isAuthorized_ = true;
            if (delegate_) delegate_->cloudServicesManagerDidEndAuthorizing(*this);
            refresh();
        });
    }

    void listFilesWithFolder(const std::string& folder) override {
        listed.push_back(folder);
        if (folder.empty()) {
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
            return;
        }
        if (delegate_) delegate_->cloudServicesManagerDidBeginLoadDirectory(*this);
        // A new listing supersedes one still under way, as the services' do.
        const int ticket = ++listings_;
        later([this, folder, ticket] {
            if (ticket != listings_) return;
            auto found = folders.find(folder);
            if (found == folders.end() || found->second.fails || effectiveExtensions().empty()) {
                ZUDCloudError error{"Fake", 404, "no such folder"};
                if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, &error);
                return;
            }
            dataList_.clear();
            for (const auto& child : found->second.children)
                if (acceptsEntry(child.name, child.type == kCloudFolderType))
                    dataList_.push_back(makeCloudFileEntry(child));
            if (!delegate_) return;
            delegate_->cloudServicesManagerDidChangeData(*this);
            delegate_->cloudServicesManagerDidEndLoadDirectory(*this);
        }, false);
    }

    void downloadFile(const std::string& name, const std::string& source, const std::string& directory) override {
        if (delegate_) delegate_->beginDownloadFile(*this, name, source, directory);
        later([this, name, source, directory] {
            auto found = files.find(source);
            std::string path = localPathFor(directory, name);
            if (found == files.end() || path.empty()) {
                ZUDCloudError error{"Fake", 1, "download failed"};
                if (delegate_) delegate_->cloudServicesManagerDidFailToDownLoad(*this, &error, name, source, directory);
                return;
            }
            for (int step = 1; step <= progressSteps && delegate_; ++step)
                delegate_->updateDownloadFile(*this, name, source, directory, 0, float(step) / progressSteps);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << found->second;
            if (delegate_) delegate_->endDownloadFile(*this, name, source, directory);
        });
    }

    void uploadFile(const std::string& name, const std::string& localPath, const std::string& remote) override {
        upload(name, localPath, remote, "");
    }
    // The replaced files' designators, in order.
    std::vector<std::string> replaced;
    void replaceFile(const std::string& name, const std::string& localPath, const std::string& remote,
                     const std::string& existing) override {
        upload(name, localPath, remote, existing);
    }

    void upload(const std::string& name, const std::string& localPath, const std::string& remote, const std::string& existing) {
        if (delegate_) delegate_->beginUploadFile(*this, name, localPath, remote);
        later([this, name, localPath, remote, existing] {
            std::ifstream in(localPath, std::ios::binary);
            if (!in) {
                if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, nullptr, name, localPath, remote);
                return;
            }
            std::string content(std::istreambuf_iterator<char>(in), {});
            if (failUploadsHalfway) {
                if (delegate_) delegate_->updateUploadFile(*this, name, localPath, remote, 0, 0.5f);
                ZUDCloudError error{"Fake", 2, "connection dropped"};
                if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, &error, name, localPath, remote);
                return;
            }
            uploads[remote + "/" + name] = content;
            if (!existing.empty()) replaced.push_back(existing);
            // A new file shows in its folder's next listing.
            if (auto folder = folders.find(remote); folder != folders.end() && existing.empty()) {
                ZELCloudFileFields added;
                added.name = name;
                added.type = cloudFileType(name);
                added.downloadLink = added.identifier = added.path = remote + "/" + name;
                folder->second.children.push_back(added);
            }
            for (int step = 1; step <= progressSteps && delegate_; ++step)
                delegate_->updateUploadFile(*this, name, localPath, remote, 0, float(step) / progressSteps);
            refresh();
            if (delegate_) delegate_->endUploadFile(*this, name, localPath, remote);
        });
    }

    void deleteFileAtPath(const std::string& path) override {
        if (path.empty()) {
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenDeletePath(*this, nullptr);
            return;
        }
        if (delegate_) delegate_->didBeginDeletePath(*this, path);
        later([this, path] {
            deleted.push_back(path);
            if (delegate_) delegate_->didEndDeletePath(*this, path);
        });
    }

    void cancelAllOperations() override {
        ++*generation_;
        ++cancels;
    }

private:
    // Answers arrive on a later turn of the main run loop, as a client's do; a cancel drops
    // what is still pending.
    // An answer still queued when the service is gone is dropped.
    template <typename F>
    void later(F f, bool holdable = true) {
        std::weak_ptr<int> current = generation_;
        std::function<void()> answer = [current, generation = *generation_, f] {
            auto now = current.lock();
            if (now && *now == generation) f();
        };
        if (hold && holdable) held_.push_back(std::move(answer));
        else foundation::RunLoop::main().post(std::move(answer));
    }

    std::string name_;
    std::string root_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    int listings_ = 0;
    std::vector<std::function<void()>> held_;
};
