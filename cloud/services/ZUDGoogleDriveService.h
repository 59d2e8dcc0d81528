#pragma once
// Google Drive over its REST interface (version 3): folders and files by id ("root" the
// root), listings as one query of a folder's children paged by token, downloads from the
// address the listing gives, uploads in a resumable session, deletes by id.
#include "cloud/services/CloudRESTService.h"

inline constexpr char kGoogleDriveFolderMimeType[] = "application/vnd.google-apps.folder";

class ZUDGoogleDriveService : public CloudRESTService {
public:
    ZUDGoogleDriveService();

    std::string serviceName() const override { return "Google Drive"; }
    std::string rootPath() const override { return "root"; }
    // The token store's name for the sign-in.
    std::string kKeychainItemName() const { return "Zelvo: Google Drive"; }

    void authorizeInViewController(ui::ViewController* controller) override;
    void tryToAuthorize() override;
    void listFilesWithFolder(const std::string& folderId) override;
    void downloadFile(const std::string& fileName, const std::string& address, const std::string& directory) override;
    // Always a new file: the service keeps files of one name side by side and has no mode that
    // refuses a taken name, so the caller checks a fresh listing first.
    void uploadFile(const std::string& fileName, const std::string& localPath, const std::string& parentId) override;
    // The existing file's content updated through its own resumable update.
    void replaceFile(const std::string& fileName, const std::string& localPath, const std::string& parentId,
                     const std::string& existing) override;
    void deleteFileAtPath(const std::string& fileId) override;
    void cancelAllOperations() override;

    // Signed in: later requests carry the token.
    void isAuthorizedWithAuthentication();
    // The sign-in is abandoned; nothing is reported.
    void doCancelLogin();

private:
    // A new file in the parent, or the existing file's new content.
    void upload(const std::string& fileName, const std::string& localPath, const std::string& parentId,
                const std::string& existing);
    void listPage(const std::string& folderId, const std::string& pageToken);
    std::string fileAddress(const std::string& fileId) const;
};
