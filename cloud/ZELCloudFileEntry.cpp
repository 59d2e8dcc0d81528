#include "cloud/ZELCloudFileEntry.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"

ZELCloudFileEntryPtr makeCloudFileEntry(const ZELCloudFileFields& f) {
    using foundation::Number;
    using foundation::String;
    return foundation::Dictionary::make({
        {kCloudDataSourceFileName, String::make(f.name)},
        {kCloudDataSourceFileSize, Number::numberWithLongLong(f.size)},
        {kCloudDataSourceFileType, String::make(f.type)},
        {kCloudDataSourceFileDownloadLink, String::make(f.downloadLink)},
        {kCloudDataSourceFileUploadLink, String::make(f.uploadLink)},
        {kCloudDataSourceFileID, String::make(f.identifier)},
        {kCloudDataSourceFileCount, Number::numberWithLongLong(f.count)},
        {kCloudDataSourceFilePath, String::make(f.path)},
        {kCloudDataSourceFileIcon, String::make(f.icon)},
        {kCloudDataSourceFileStatus, Number::numberWithInt(0)},
    });
}

std::string cloudFileType(const std::string& name) {
    std::size_t slash = name.find_last_of('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    std::size_t dot = last.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string type = last.substr(dot + 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

bool isCloudFolderEntry(const ZELCloudFileEntry& entry) {
    return cloudEntryText(entry, kCloudDataSourceFileType) == kCloudFolderType;
}

std::string cloudEntryText(const ZELCloudFileEntry& entry, const char* key) {
    const std::string* text = entry.textForKey(key);
    return text ? *text : std::string();
}

int64_t cloudEntryNumber(const ZELCloudFileEntry& entry, const char* key) {
    auto number = entry.objectForKeyAs<foundation::Number>(key);
    return number ? number->longLongValue() : 0;
}
