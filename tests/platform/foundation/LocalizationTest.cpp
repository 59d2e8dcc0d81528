/*
 * Writes a small JSON table to a temporary file, loads it and looks keys up in it. A key whose
 * entry is missing or is not text comes back as itself.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "support/TestSupport.h"

using namespace foundation;

namespace {

TEST(LocalizationTest, LooksUpTableAndFallsBackToKey) {
    const std::string path = testsupport::makeTempDirectory() + "/Localizable.json";
    const std::string_view json = R"({"Cancel":"Abbrechen","Count":3})";
    ASSERT_TRUE(writeFileAtomically(path, {reinterpret_cast<const uint8_t*>(json.data()), json.size()}));

    ASSERT_TRUE(loadLocalizationTable(path));
    EXPECT_EQ(localizedString("Cancel"), "Abbrechen");
    EXPECT_EQ(localizedString("Count"), "Count");  // not a text
    EXPECT_EQ(localizedString("Delete"), "Delete");

    // The failed load also drops the earlier table, so Cancel stops giving Abbrechen.
    EXPECT_FALSE(loadLocalizationTable(path + ".missing"));
    EXPECT_EQ(localizedString("Cancel"), "Cancel");
}

}  // namespace
