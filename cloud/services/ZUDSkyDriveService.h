#pragma once
// SkyDrive, spoken over the drive interface its maker offers today (Microsoft Graph): the root
// alias "me/skydrive/files" and "<id>/files" read a folder's children (paged by next links),
// downloads follow the content address to its pre-authorised location, uploads name their
// conflict behaviour (refused on a taken name, or replacing the file), deletes by id. The answers are mapped onto the entries here, in one place.
#include "cloud/services/CloudRESTService.h"

class ZUDSkyDriveService : public CloudRESTService {
public:
    ZUDSkyDriveService();
    ~ZUDSkyDriveService() override;

    std::string serviceName() const override { return "SkyDrive"; }
    std::string rootPath() const override { return "me/skydrive/files"; }
    std::string kClientId() const { return session().config().clientId; }

    void authorizeInViewController(ui::ViewController* controller) override;
    void tryToAuthorize() override;
    void listFilesWithFolder(const std::string& path) override;
    void downloadFile(const std::string& fileName, const std::string& fileId, const std::string& directory) override;
    void uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folder) override;
    // Uploads onto the file's name in the folder with the conflict behaviour "replace".
    void replaceFile(const std::string& fileName, const std::string& localPath, const std::string& folder,
                     const std::string& existing) override;
    void deleteFileAtPath(const std::string& fileId) override;
    void cancelAllOperations() override;

    void logout();
    // The client's answer to a sign-in: signed in or not.
    void signInAnswer(bool hasSession);
    void signInFailed(const ZUDCloudError* error);

    // Forgets that the shared client has started (tests start each case afresh).
    static void resetSharedClientForTesting();

private:
    // The address of a folder's children for a designator (root alias, "<id>/files" or an id).
    std::string childrenAddress(const std::string& designator) const;
    void listPage(const std::string& address);
    void upload(const std::string& fileName, const std::string& localPath, const std::string& folder, bool replace);
    std::vector<ZELCloudFileFields> pendingItems_;  // the folders and files of the pages so far
};
