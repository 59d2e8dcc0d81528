#pragma once
// Dropbox over its HTTP API (version 2): folders by path, listings paged by cursor, downloads
// and uploads through the content address with the argument in the "Dropbox-API-Arg" header,
// a new file on a taken name refused ("add" without autorename), a replace with "overwrite".
// Linking ends with "kZELDropboxDidLinkNotification".
#include "cloud/services/CloudRESTService.h"

inline constexpr char kZELDropboxDidLinkNotification[] = "kZELDropboxDidLinkNotification";

class ZUDDropBoxService : public CloudRESTService {
public:
    ZUDDropBoxService();
    ~ZUDDropBoxService() override;

    std::string serviceName() const override { return "Dropbox"; }
    std::string rootPath() const override { return "/"; }

    void authorizeInViewController(ui::ViewController* controller) override;
    void tryToAuthorize() override;
    void listFilesWithFolder(const std::string& path) override;
    void downloadFile(const std::string& fileName, const std::string& path, const std::string& directory) override;
    void uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folder) override;
    // Uploads onto the existing file's path with the mode "overwrite".
    void replaceFile(const std::string& fileName, const std::string& localPath, const std::string& folder,
                     const std::string& existing) override;
    void deleteFileAtPath(const std::string& path) override;
    void cancelAllOperations() override;

    // The linked-account notice.
    void dropboxDidLinked();

private:
    void upload(const std::string& fileName, const std::string& localPath, const std::string& folder,
                const std::string& destination, bool overwrite);
    void reportLinkState();
    void listPage(const std::string& endpoint, const std::string& argument, std::shared_ptr<std::vector<ZELCloudFileFields>> kept);
};
