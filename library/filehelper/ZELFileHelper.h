#pragma once
// Small file-name and directory services, without state; every call is thread-safe.

#include <string>
#include <vector>

class ZELFileHelper {
public:
    // True when something already exists at the path (a file counts too); otherwise creates the
    // directory with every missing parent and answers whether that worked.
    static bool createIfNeededDirectory(const std::string& path);
    // A new UUID, followed by "." and the extension unless the extension is empty.
    static std::string randomFileNameWithExtension(const std::string& extension);
    // The name itself when the list does not hold it (case-sensitive); otherwise the first free
    // "name (n).ext" for n = 1, 2, ... The list is not changed.
    static std::string renameFileWithName(const std::string& name, const std::vector<std::string>& ifTheNameExistInArray);
};
