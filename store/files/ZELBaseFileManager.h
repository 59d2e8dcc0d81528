#pragma once
// What the screens ask of the library on disk. Folder arguments are folder paths; item paths
// name folders and packages.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/icloud/Ubiquity.h"
#include "store/files/ZELEntityFile.h"

// Listing orders: by display name (case-insensitive), or newest modification first; any other
// value keeps the file system's order.
enum ZELSortOrder : int { ZELSortOrderName = 0, ZELSortOrderLastModified = 1 };

using ZELEntityFileList = std::vector<ZELEntityFilePtr>;

class ZELBaseFileManager {
public:
    virtual ~ZELBaseFileManager() = default;

    virtual ZELEntityFilePtr fileWithPath(const std::string& path) = 0;
    virtual ZELEntityFilePtr addNewFolderWithName(const std::string& name, const std::string& parentID) = 0;
    // nullopt when the folder cannot be listed.
    virtual std::optional<ZELEntityFileList> listFiles(const std::string& folder, int sortOrder) = 0;
    virtual std::optional<ZELEntityFileList> listFiles(const std::string& folder, int type, int sortOrder) = 0;
    virtual ZELEntityFileList getRescurseAllChildOfFolder(const std::string& folder) = 0;
    virtual ZELEntityFileList searchFilesWithKeyword(const std::string& keyword, const std::string& parentID,
                                                     int sortOrder) = 0;
    virtual bool deleteFileWithFileID(const std::string& path) = 0;
    virtual bool checkExistingOfFileAtPath(const std::string& path) = 0;
    virtual bool updateLastOpenedDateForFile(const std::string& path) = 0;
    virtual ZELEntityFileList getAllRecentFiles() = 0;
    virtual bool clearAllRecentFile() = 0;
    virtual std::string renameFile(const ZELEntityFilePtr& file, const std::string& toName) = 0;
    virtual bool moveFile(const ZELEntityFilePtr& file, const std::string& toFolder) = 0;
    virtual bool validateFileObject(const ZELEntityFilePtr& file) = 0;
    virtual void requestDownloadFileAt(const std::string& path,
                                       std::function<void(std::optional<icloud::Error>)> completeBlock) = 0;
};
