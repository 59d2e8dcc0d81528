#pragma once
// Stored settings: property-list values (strings, numbers, data, dates and arrays and
// dictionaries of them) under text keys, kept in one file as a keyed archive of a dictionary.
//
// Threading: every member is safe from any thread. Values go in and come out as copies, so
// a caller's container never aliases the stored one. Changes are written to the file soon
// after on a background queue; synchronize() writes at once. The file is replaced
// atomically (temporary file and rename). A write the file system refuses (a full disk) is
// tried again every kWriteRetrySeconds on a background queue until it goes through, while the
// defaults live. A missing, unreadable or corrupt file reads as
// empty defaults. Missing keys read as 0, false or nullptr.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Values.h"

namespace foundation {

// Posted through the default notification center after a value was stored or removed, on the
// thread that changed it; the object is the defaults.
inline constexpr const char* UserDefaultsDidChangeNotification = "UserDefaultsDidChangeNotification";
// Posted through the default notification center once kWriteFailuresBeforeNotice writes in a
// row have failed (again only after one went through), on the thread that tried; the object is
// the defaults.
inline constexpr const char* UserDefaultsWriteFailedNotification = "UserDefaultsWriteFailedNotification";

class UserDefaults {
public:
    static constexpr double kWriteRetrySeconds = 2;
    static constexpr int kWriteFailuresBeforeNotice = 3;

    // The application's defaults, in Library/Preferences of the home folder; never destroyed.
    static UserDefaults& standardUserDefaults();

    // Defaults kept in the file at the path, read now. The destructor writes pending changes.
    explicit UserDefaults(std::string filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& filePath() const;

    ObjectPtr objectForKey(std::string_view key) const;
    // A string value, or a number's text; nullptr for other kinds.
    StringPtr stringForKey(std::string_view key) const;
    ArrayPtr arrayForKey(std::string_view key) const;
    DictionaryPtr dictionaryForKey(std::string_view key) const;
    DataPtr dataForKey(std::string_view key) const;
    // A number's value, or the number at the start of a string; 0 otherwise.
    int64_t integerForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // A number's truth; for a string "YES"/"true" (any case) are true, "NO"/"false" false, and
    // otherwise the integer it starts with decides; false for other kinds.
    bool boolForKey(std::string_view key) const;

    // Stores a copy of a property-list value; nullptr removes the key. A value that is not a
    // property list (or holds one that is not) is refused: false, nothing changes.
    bool setObject(const ObjectPtr& value, std::string_view forKey);
    void setInteger(int64_t value, std::string_view forKey);
    void setFloat(float value, std::string_view forKey);
    void setDouble(double value, std::string_view forKey);
    void setBool(bool value, std::string_view forKey);
    void removeObjectForKey(std::string_view key);

    // Values answered for keys that have no stored value; never written to the file.
    void registerDefaults(const Dictionary& defaults);
    // Every stored and registered value, stored ones winning.
    DictionaryPtr dictionaryRepresentation() const;

    // Writes pending changes now. False when the file could not be written.
    bool synchronize();
    // Changes are held that the last write failed to put in the file.
    bool hasUnwrittenChanges() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace foundation
