#pragma once
// Paths of the application: its version, the user's Documents folder, bundle resources.
// Thread-safe: no state.
#include <string>

class ZUDAppHelper {
public:
    // The bundle's version text.
    static std::string currentVersion();
    // $LUMORA_HOME/Documents; empty when it is not a folder and cannot be made.
    static std::string documentPath();
    // The path of "name.type" (of "name" when the type is empty) in the bundle's resources;
    // empty when no such file exists.
    static std::string pathForResource(const std::string& name, const std::string& type);
    static std::string pathForResource(const std::string& name) { return pathForResource(name, {}); }
};
