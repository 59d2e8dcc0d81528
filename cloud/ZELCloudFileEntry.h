#pragma once
// The record of one remote file or folder as a service lists it: a dictionary whose keys are
// spelled like their names. A folder has the type "folder"; a file any other type.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Dictionary.h"

inline constexpr char kCloudDataSourceFileName[] = "kCloudDataSourceFileName";
inline constexpr char kCloudDataSourceFileSize[] = "kCloudDataSourceFileSize";
inline constexpr char kCloudDataSourceFileType[] = "kCloudDataSourceFileType";
inline constexpr char kCloudDataSourceFileDownloadLink[] = "kCloudDataSourceFileDownloadLink";
inline constexpr char kCloudDataSourceFileUploadLink[] = "kCloudDataSourceFileUploadLink";
inline constexpr char kCloudDataSourceFileID[] = "kCloudDataSourceFileID";
inline constexpr char kCloudDataSourceFileCount[] = "kCloudDataSourceFileCount";
inline constexpr char kCloudDataSourceFilePath[] = "kCloudDataSourceFilePath";
inline constexpr char kCloudDataSourceFileIcon[] = "kCloudDataSourceFileIcon";
inline constexpr char kCloudDataSourceFileStatus[] = "kCloudDataSourceFileStatus";

inline constexpr char kCloudFolderType[] = "folder";

using ZELCloudFileEntry = foundation::Dictionary;
using ZELCloudFileEntryPtr = std::shared_ptr<foundation::Dictionary>;

// What a service knows of one listed child; makeCloudFileEntry fills every key from it.
struct ZELCloudFileFields {
    std::string name;
    int64_t size = 0;
    std::string type;  // "folder" or the extension, lower case (see cloudFileType)
    std::string downloadLink;
    std::string uploadLink;  // the folder's upload designator; empty for files
    std::string identifier;
    int64_t count = 0;
    std::string path;
    std::string icon;
};

ZELCloudFileEntryPtr makeCloudFileEntry(const ZELCloudFileFields& fields);

// The file type of a name: its extension without the dot, lower case ("" when it has none).
std::string cloudFileType(const std::string& name);

bool isCloudFolderEntry(const ZELCloudFileEntry& entry);
// String and number values of an entry; "" and 0 when missing or of another kind.
std::string cloudEntryText(const ZELCloudFileEntry& entry, const char* key);
int64_t cloudEntryNumber(const ZELCloudFileEntry& entry, const char* key);
