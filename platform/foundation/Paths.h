#pragma once
// The application's folders. The home folder is $LUMORA_HOME, else $XDG_DATA_HOME/lumora-pro,
// else ~/.local/share/lumora-pro; the others lie inside it. Each call makes the folder when it
// is missing and answers its path without a trailing slash (the path also when it could not
// be made). Thread-safe; the environment is read on every call.

#include <string>

namespace foundation {

std::string homeDirectory();
std::string documentsDirectory();    // home/Documents, the file-sharing folder
std::string libraryDirectory();      // home/Library
std::string cachesDirectory();       // home/Library/Caches
std::string preferencesDirectory();  // home/Library/Preferences
std::string temporaryDirectory();    // home/tmp

}  // namespace foundation
