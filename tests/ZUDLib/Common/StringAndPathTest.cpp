/*
 * Checks joining, searching, URL encoding and filling of text, along with the lookup of resources,
 * the documents folder, the version and the pad idiom. The plain string tests need no setup. The
 * resource tests first point LUMORA_RESOURCES at a fresh temporary folder, then write files into
 * it and ask for them by name. That variable and the current device are shared by the whole
 * process, so the code that changes them also sets them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ZUDLib/Common/ZUDAppHelper.h"
#include "ZUDLib/Common/ZUDDevice.h"
#include "ZUDLib/Common/ZUDStringExtension.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Device.h"
#include "support/TestSupport.h"

namespace ext = ZUDStringExtension;

TEST(ZUDStringExtension, JoiningWithSeparatorPrefixAndSuffix) {
    EXPECT_EQ(ext::stringByJoinStringInArray({}, ", "), "");
    EXPECT_EQ(ext::stringByJoinStringInArray({"one"}, ", "), "one");
    EXPECT_EQ(ext::stringByJoinStringInArray({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(ext::stringByJoinStringInArray({"a", "b"}, "&", "<", ">"), "<a>&<b>");
    // The suffix follows each item, while the separator stands only between items, so an empty
    // separator still gives "a;" and "b;".
    EXPECT_EQ(ext::stringByJoinStringInArray({"a", "b"}, "", "", ";"), "a;b;");
}

TEST(ZUDStringExtension, ContainsIgnoresCase) {
    EXPECT_TRUE(ext::containsString("Hello World", "wORLD"));
    // The two letters differ in their second byte (89 and A9), so lowering only the ASCII letters
    // would miss this match.
    EXPECT_TRUE(ext::containsString("\xC3\x89lan vital", "\xC3\xA9L"));  // É / é
    EXPECT_FALSE(ext::containsString("Hello", "Help"));
    // An empty search text counts as not found, unlike with std::string::find, which reports
    // position 0.
    EXPECT_FALSE(ext::containsString("Hello", ""));
}

TEST(ZUDStringExtension, URLEncodingEscapesReservedCharacters) {
    EXPECT_EQ(ext::URLEncodeUTF8String("a b&c=d/\xC3\xA9;?:@$+{}<>,#%\"!'()*-._~"),
              "a%20b%26c%3Dd%2F%C3%A9%3B%3F%3A%40%24%2B%7B%7D%3C%3E%2C%23%25%22!'()*-._~");
    EXPECT_EQ(ext::URLEncodeASCIIString("plain text"), "plain%20text");
    EXPECT_EQ(ext::URLEncodeASCIIString("caf\xC3\xA9"), "");  // not ASCII
    EXPECT_EQ(ext::URLEncodeString("x/y", ext::StringEncoding::UTF8), "x%2Fy");

    auto params = foundation::Dictionary::make({{"name", foundation::str("A B")},
                                                {"n", foundation::integer(5)},
                                                {"x&y", foundation::str("1=2")}});
    // Keys are escaped as well as values; a bare & in "x&y" would otherwise split the pair in two.
    EXPECT_EQ(ext::stringQueryFromParams(*params), "name=A%20B&n=5&x%26y=1%3D2");
    EXPECT_EQ(ext::stringQueryFromParams(foundation::Dictionary()), "");
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv runs, as that call may invalidate the pointer from
        // getenv.
        const char* saved = std::getenv("LUMORA_RESOURCES");
        if (saved) saved_ = saved;
        folder_ = testsupport::makeTempDirectory("resources");
        setenv("LUMORA_RESOURCES", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (saved_) setenv("LUMORA_RESOURCES", saved_->c_str(), 1); else unsetenv("LUMORA_RESOURCES");
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // test reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(folder_ + "/" + name) << text; }

    std::string folder_;
    // Stays empty if the variable was not set, which tells TearDown to unset it instead of leaving
    // an empty value.
    std::optional<std::string> saved_;
};

TEST_F(ResourcesTest, TemplatesFromBundleResources) {
    // A numbered placeholder does not advance the plain ones: the first %@ takes "Ann", %2$@ names
    // "5 EUR", and the next plain %@ is still the second.
    write("letter", "Dear %@, you owe %2$@ (%@) 100%%.");
    EXPECT_EQ(ext::stringWithTemplate("letter", std::vector<std::string>{"Ann", "5 EUR"}),
              "Dear Ann, you owe 5 EUR (5 EUR) 100%.");
    write("page", "<b>{name}</b> {name} {count}");
    auto values = foundation::Dictionary::make({{"{name}", foundation::str("Bo")}, {"{count}", foundation::integer(3)}});
    EXPECT_EQ(ext::stringWithTemplate("page", *values), "<b>Bo</b> Bo 3");
    EXPECT_EQ(ext::stringWithTemplate("missing", std::vector<std::string>{}), "");

    EXPECT_EQ(ZUDAppHelper::pathForResource("page"), folder_ + "/page");
    write("icon.png", "x");
    EXPECT_EQ(ZUDAppHelper::pathForResource("icon", "png"), folder_ + "/icon.png");
    EXPECT_EQ(ZUDAppHelper::pathForResource("icon"), "");
    EXPECT_EQ(ZUDAppHelper::pathForResource(""), "");
}

TEST(ZUDAppHelper, DocumentsFolderAndVersion) {
    EXPECT_EQ(ZUDAppHelper::documentPath(), testsupport::homeDirectory() + "/Documents");
    EXPECT_TRUE(foundation::isDirectoryAtPath(ZUDAppHelper::documentPath()));
    EXPECT_FALSE(ZUDAppHelper::currentVersion().empty());
}

TEST(ZUDDevice, PadIdiom) {
    auto& device = ui::Device::currentDevice();
    device.setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(ZUDDevice::isiPadDevice());
    device.setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(ZUDDevice::isiPadDevice());
    device.resetToDefaults();
}
