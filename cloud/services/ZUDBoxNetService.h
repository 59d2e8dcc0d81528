#pragma once
// Box over its content interface (version 2.0): folders and files by id ("0" the root),
// listings paged by offset, downloads following the content address to the download host,
// uploads as multipart forms to the upload host by BoxAsyncUploadOperation (a new file whose
// name is taken is refused; a replace uploads a new version of that file), deletes by id. Every token travels in the
// Authorization header, never in an address.
#include "cloud/services/BoxAsyncUploadOperation.h"
#include "cloud/services/CloudRESTService.h"

class ZUDBoxNetService : public CloudRESTService {
public:
    ZUDBoxNetService();

    std::string serviceName() const override { return "Box"; }
    std::string rootPath() const override { return "0"; }

    void authorizeInViewController(ui::ViewController* controller) override;
    void tryToAuthorize() override;
    void listFilesWithFolder(const std::string& folderId) override;
    void downloadFile(const std::string& fileName, const std::string& fileId, const std::string& directory) override;
    void uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folderId) override;
    // A new version of the existing file.
    void replaceFile(const std::string& fileName, const std::string& localPath, const std::string& folderId,
                     const std::string& existing) override;
    void deleteFileAtPath(const std::string& fileId) override;
    void cancelAllOperations() override;

    // The sign-in's end: 0 success, 1 cancelled.
    void loginFinished(int result, const ZUDCloudError* error);

private:
    // The upload under way, reported as failed when cancelled.
    std::shared_ptr<BoxAsyncUploadOperation> uploadOperation_;
    void upload(const std::string& fileName, const std::string& localPath, const std::string& folderId,
                const std::string& existing);
    void sendUpload(const std::string& fileName, const std::string& localPath, const std::string& folder,
                    const std::string& existing);
    void listPage(const std::string& folderId, int64_t offset);
};
