/*
 * Exercises a settings store that keeps its values in one archive file, and the lookup of the
 * folders such files live in. Values go in through typed setters, reach the disk on synchronize or
 * when the instance is destroyed, and are checked by opening a second instance on the same path.
 * Further tests cover conversion between kinds, copying, damaged files and concurrent writers. The
 * folder test changes environment variables of the whole process, so it must not run beside code
 * that reads them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TestSupport.h"

using namespace foundation;

namespace {

std::string defaultsPath() { return testsupport::makeTempDirectory("defaults") + "/defaults.archive"; }

TEST(UserDefaultsTest, ValuesSurviveAReopen) {
    // Kept in a variable because the second instance has to open the very same file.
    const std::string path = defaultsPath();
    {
        UserDefaults defaults(path);
        defaults.setObject(str("Helvetica"), "font");
        // 2^40 does not fit in 32 bits, so this shows that the full 64-bit value is stored.
        defaults.setInteger(int64_t{1} << 40, "big");
        defaults.setFloat(0.25f, "alpha");
        defaults.setDouble(2.5, "zoom");
        defaults.setBool(true, "ZELHighlightLinks");
        defaults.setObject(Array::make({integer(1), str("two")}), "list");
        defaults.setObject(Dictionary::make({{"page", integer(3)}, {"bytes", Data::fromString("ab")}}), "state");
        defaults.setBool(true, "gone");
        defaults.removeObjectForKey("gone");
        EXPECT_TRUE(defaults.synchronize());
        defaults.setObject(str("later"), "unsynchronized");  // written when the instance goes
    }
    // The first instance is gone by now, so these values can come from nowhere but the file.
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.stringForKey("font")->value(), "Helvetica");
    EXPECT_EQ(reopened.integerForKey("big"), int64_t{1} << 40);
    EXPECT_FLOAT_EQ(reopened.floatForKey("alpha"), 0.25f);
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("zoom"), 2.5);
    EXPECT_TRUE(reopened.boolForKey("ZELHighlightLinks"));
    EXPECT_TRUE(isEqual(reopened.arrayForKey("list"), Array::make({integer(1), str("two")})));
    EXPECT_EQ(reopened.dictionaryForKey("state")->objectForKeyAs<Data>("bytes")->view(), "ab");
    EXPECT_EQ(reopened.objectForKey("gone"), nullptr);
    EXPECT_EQ(reopened.stringForKey("unsynchronized")->value(), "later");
}

TEST(UserDefaultsTest, MissingKeysAndOtherKindsReadAsZeroNoNil) {
    UserDefaults defaults(defaultsPath());
    // A date converts to neither number, text nor container, so the typed reads treat it like a
    // missing key.
    defaults.setObject(Date::dateWithTimeIntervalSinceReferenceDate(5), "date");
    for (const char* key : {"missing", "date"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(defaults.integerForKey(key), 0);
        EXPECT_EQ(defaults.floatForKey(key), 0.0f);
        EXPECT_EQ(defaults.doubleForKey(key), 0.0);
        EXPECT_FALSE(defaults.boolForKey(key));
        EXPECT_EQ(defaults.stringForKey(key), nullptr);
        EXPECT_EQ(defaults.arrayForKey(key), nullptr);
        EXPECT_EQ(defaults.dictionaryForKey(key), nullptr);
    }
    // Checked for the missing key alone, since the date is still there as an object.
    EXPECT_EQ(defaults.objectForKey("missing"), nullptr);
}

TEST(UserDefaultsTest, ReadsConvertBetweenNumbersAndStrings) {
    UserDefaults defaults(defaultsPath());
    struct Case {
        ObjectPtr value;
        bool asBool;
        int64_t asInteger;
    };
    // Truth and integer value are read separately. "YES" is true yet has no leading digits and
    // gives 0; "12px" gives 12 from its leading digits and is true; "abc" is false and 0.
    const std::vector<Case> cases = {
        {str("YES"), true, 0},  {str("true"), true, 0},  {str("Yes"), true, 0}, {str("1"), true, 1},
        {str("12px"), true, 12}, {str("NO"), false, 0},  {str("false"), false, 0}, {str("0"), false, 0},
        {str("abc"), false, 0}, {integer(2), true, 2},   {boolean(false), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value->description());
        defaults.setObject(c.value, "k");
        EXPECT_EQ(defaults.boolForKey("k"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("k"), c.asInteger);
    }
    defaults.setObject(str("2.5"), "k");
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), 2.5);
    // Conversion works the other way too: a stored number reads as its decimal text.
    defaults.setInteger(7, "k");
    EXPECT_EQ(defaults.stringForKey("k")->value(), "7");
}

TEST(UserDefaultsTest, StoresCopiesAndRefusesValuesThatAreNotPropertyLists) {
    UserDefaults defaults(defaultsPath());
    auto list = Array::make({integer(1)});
    // The store takes its own copy. The caller's list grows to two elements and the list handed
    // out grows to two as well, while the stored one still has one.
    defaults.setObject(list, "list");
    list->addObject(integer(2));                        // the caller's container
    defaults.arrayForKey("list")->addObject(integer(3));  // a copy handed out
    EXPECT_EQ(defaults.arrayForKey("list")->count(), 1u);

    // A Null is refused even inside an array, and the failed call leaves the previous value in
    // place.
    EXPECT_FALSE(defaults.setObject(Array::make({Null::null()}), "list"));
    EXPECT_EQ(defaults.arrayForKey("list")->count(), 1u);

    // Registered defaults are consulted for keys without a stored value. The fallback key is found
    // this way, while the integer registered for list stays hidden behind the stored array.
    defaults.registerDefaults(*Dictionary::make({{"list", integer(0)}, {"fallback", boolean(true)}}));
    EXPECT_TRUE(defaults.boolForKey("fallback"));
    EXPECT_EQ(defaults.arrayForKey("list")->count(), 1u);  // stored values win
}

TEST(UserDefaultsTest, CorruptOrTruncatedFileReadsAsEmptyAndIsReplaced) {
    const std::string path = defaultsPath();
    {
        UserDefaults defaults(path);
        defaults.setObject(str("value"), "key");
        ASSERT_TRUE(defaults.synchronize());
    }
    const auto size = std::filesystem::file_size(path);
    // Cutting three bytes off the end leaves a file that begins like an archive but is incomplete.
    // It has to read as empty as a whole.
    std::filesystem::resize_file(path, size - 3);
    {
        UserDefaults truncated(path);
        EXPECT_EQ(truncated.objectForKey("key"), nullptr);
    }

    // A small file whose containers are shared at every level would unfold into 2^100 values.
    ObjectPtr shared = str("leaf");
    // Each pass wraps the same pointer twice, so 100 small arrays lead to the leaf along 2^100
    // paths.
    for (int level = 0; level < 100; ++level) shared = Array::make({shared, shared});
    auto bomb = KeyedArchiver::archivedDataWithRootObject(Dictionary::make({{"key", shared}}));
    // Archiving succeeds because sharing is kept in the archive; the refusal comes when the store
    // reads it. The earlier instance was closed first, since one that is going away may still
    // write to this path.
    ASSERT_TRUE(bomb && writeFileAtomically(path, bomb->bytes()));
    {
        UserDefaults unfolding(path);
        EXPECT_EQ(unfolding.objectForKey("key"), nullptr);
    }

    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next line opens it.
    std::ofstream(path, std::ios::trunc) << "not an archive";
    UserDefaults corrupt(path);
    EXPECT_EQ(corrupt.objectForKey("key"), nullptr);
    corrupt.setBool(true, "fresh");
    ASSERT_TRUE(corrupt.synchronize());
    // A separate instance reads the path while the first is still open, so the value must have
    // replaced the bad file at synchronize.
    EXPECT_TRUE(UserDefaults(path).boolForKey("fresh"));
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    const std::string path = defaultsPath();
    {
        UserDefaults defaults(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) {
                    // Thread and counter together make the key unique: 4 threads with 50 keys each
                    // give the 200 entries expected below.
                    defaults.setInteger(i, "t" + std::to_string(t) + "." + std::to_string(i));
                    // Runs at 0, 10, 20, 30 and 40, so saving overlaps with other threads' writes.
                    if (i % 10 == 0) defaults.synchronize();
                }
            });
        // The threads use the instance by reference and must end before the scope destroys it,
        // which writes whatever is not yet saved.
        for (auto& thread : threads) thread.join();
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.dictionaryRepresentation()->count(), 200u);
    EXPECT_EQ(reopened.integerForKey("t3.49"), 49);
}

TEST(UserDefaultsTest, StandardDefaultsLiveInTheHomeFoldersPreferences) {
    EXPECT_EQ(UserDefaults::standardUserDefaults().filePath(),
              testsupport::homeDirectory() + "/Library/Preferences/defaults.archive");
}

TEST(PathsTest, FoldersFollowTheEnvironmentAndAreMadeOnDemand) {
    // LUMORA_HOME must be set when the test starts, since a std::string cannot be made from a null
    // pointer. The copy is needed because changing the environment may invalidate what getenv
    // returned.
    const std::string saved = std::getenv("LUMORA_HOME");
    const std::string base = testsupport::makeTempDirectory("paths");
    struct Case {
        const char* lumoraHome;
        const char* xdgDataHome;
        std::string expected;
    };
    // LUMORA_HOME is used as it stands. Without it an absolute XDG_DATA_HOME gets lumora-pro
    // appended, and failing that the folder lies under HOME in .local/share.
    const std::vector<Case> cases = {
        {"/custom", nullptr, base + "/custom"},
        {nullptr, "/xdg", base + "/xdg/lumora-pro"},
        {nullptr, "relative", base + "/home/.local/share/lumora-pro"},  // relative XDG values are ignored
        {nullptr, nullptr, base + "/home/.local/share/lumora-pro"},
    };
    const char* savedHome = std::getenv("HOME");
    const std::string homeBackup = savedHome ? savedHome : "";
    // Points HOME into the temporary folder, so that the cases falling back to it create nothing
    // in the user's real one.
    setenv("HOME", (base + "/home").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Unsetting matters as much as setting, or the value from the previous case would decide
        // this one.
        if (c.lumoraHome) setenv("LUMORA_HOME", (base + c.lumoraHome).c_str(), 1); else unsetenv("LUMORA_HOME");
        if (c.xdgDataHome) {
            // An absolute value is moved under the temporary folder; a relative one is passed on
            // unchanged, as being relative is what the case tests.
            setenv("XDG_DATA_HOME", (c.xdgDataHome[0] == '/' ? base + c.xdgDataHome : c.xdgDataHome).c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        EXPECT_EQ(homeDirectory(), c.expected);
        EXPECT_EQ(temporaryDirectory(), c.expected + "/tmp");
        EXPECT_EQ(cachesDirectory(), c.expected + "/Library/Caches");
        // Asking for the documents folder is what creates it.
        EXPECT_TRUE(std::filesystem::is_directory(documentsDirectory()));
    }
    // The checks above are EXPECTs, which do not leave the test on failure, so this restoring is
    // reached even then.
    setenv("HOME", homeBackup.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("LUMORA_HOME", saved.c_str(), 1);
}

}  // namespace
