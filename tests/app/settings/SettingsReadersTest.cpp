/*
 * Checks that two boolean settings readers answer true when their key is absent and otherwise
 * follow the stored value, be it a bool, a number or text.
 */
#include <gtest/gtest.h>

#include "app/settings/SettingsReaders.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

using namespace foundation;

namespace {

TEST(SettingsReadersTest, HighlightingIsOnUnlessStoredOff) {
    struct Reader {
        const char* key;
        bool (*read)();
    };
    auto& defaults = UserDefaults::standardUserDefaults();
    for (auto [key, read] : {Reader{settings::kZELHighlightLinks, settings::highlightLinks},
                             Reader{settings::kZELHighlightFormFields, settings::highlightFormFields}}) {
        // The defaults are shared, so a value left by earlier code would hide the absent-key case.
        defaults.removeObjectForKey(key);
        EXPECT_TRUE(read()) << key;
        defaults.setBool(false, key);
        EXPECT_FALSE(read()) << key;
        defaults.setObject(integer(0), key);  // a plain number
        EXPECT_FALSE(read()) << key;
        // Text must be read by its meaning: "NO" is off although an object is stored.
        defaults.setObject(str("NO"), key);
        EXPECT_FALSE(read()) << key;
        defaults.setBool(true, key);
        EXPECT_TRUE(read()) << key;
        defaults.removeObjectForKey(key);
    }
}

}  // namespace
