#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/foundation/FileUtilities.h"
#include "platform/openin/DesktopApplications.h"
#include "support/FakeProgram.h"
#include "support/TestSupport.h"

namespace {

// A private XDG tree: data and config folders of the test's own, with no system folders.
class PrivateXDG {
public:
    PrivateXDG() {
        root = testsupport::makeTempDirectory("xdg");
        foundation::createDirectoryAtPath(root + "/data/applications/sub");
        foundation::createDirectoryAtPath(root + "/config");
        foundation::createDirectoryAtPath(root + "/none");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
        // A program that writes its arguments, NUL-separated, into "<log>".
        recorder = root + "/record";
        std::ofstream(recorder) << "#!/bin/sh\nlog=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$log.tmp\"\n"
                                   "mv \"$log.tmp\" \"$log\"\n";
        chmod(recorder.c_str(), 0755);
    }
    void entry(const std::string& relative, const std::string& body) {
        std::ofstream(root + "/data/applications/" + relative) << "[Desktop Entry]\n" << body;
    }
    std::string root;
    std::string recorder;
};

std::vector<std::string> ids(const std::vector<openin::DesktopApplication>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app.id);
    return out;
}

}  // namespace

TEST(DesktopApplicationsTest, ListsTheEntriesForTheTypeAndStartsOneWithTheFileAsOneArgument) {
    PrivateXDG xdg;
    xdg.entry("b-viewer.desktop", "Type=Application\nName=B Viewer\nExec=" + xdg.recorder + " " + xdg.root +
                                      "/b.log --open %f\nMimeType=application/pdf;image/png;\n");
    xdg.entry("sub/a.desktop", "Type=Application\nName=A Reader\nExec=\"" + xdg.recorder + "\" " + xdg.root +
                                   "/a.log %U\nMimeType=application/pdf;\n");
    xdg.entry("lumora-pro.desktop", "Type=Application\nName=Lumora Pro\nExec=lumora-pro %F\nMimeType=application/pdf;\n");
    xdg.entry("text.desktop", "Type=Application\nName=Text\nExec=cat %f\nMimeType=text/plain;\n");
    xdg.entry("hidden.desktop", "Type=Application\nName=H\nHidden=true\nExec=h %f\nMimeType=application/pdf;\n");
    xdg.entry("term.desktop", "Type=Application\nName=T\nTerminal=true\nExec=t %f\nMimeType=application/pdf;\n");
    xdg.entry("gone.desktop", "Type=Application\nName=G\nTryExec=/no/such/program\nExec=g %f\nMimeType=application/pdf;\n");
    xdg.entry("link.desktop", "Type=Link\nName=L\nURL=http://x\nMimeType=application/pdf;\n");

    auto apps = openin::applicationsForMimeType("application/pdf", "lumora-pro.desktop");
    ASSERT_EQ(ids(apps), (std::vector<std::string>{"b-viewer.desktop", "sub-a.desktop"}));
    EXPECT_EQ(apps[0].name, "B Viewer");

    // The user's default comes first; a removed association leaves the list.
    std::ofstream(xdg.root + "/config/mimeapps.list")
        << "[Default Applications]\napplication/pdf=sub-a.desktop;\n[Removed Associations]\nimage/png=b-viewer.desktop;\n";
    EXPECT_EQ(ids(openin::applicationsForMimeType("application/pdf", "lumora-pro.desktop")),
              (std::vector<std::string>{"sub-a.desktop", "b-viewer.desktop"}));
    std::ofstream(xdg.root + "/config/mimeapps.list") << "[Removed Associations]\napplication/pdf=b-viewer.desktop;\n";
    EXPECT_EQ(ids(openin::applicationsForMimeType("application/pdf", "lumora-pro.desktop")),
              std::vector<std::string>{"sub-a.desktop"});

    std::string folder = testsupport::makeTempDirectory("open");
    std::string file = folder + "/It's \"my\" $(touch " + folder + "/pwned) `id` file;.pdf";
    std::ofstream(file) << "%PDF";
    ASSERT_TRUE(openin::openFileWithApplication(apps[0], file));
    std::string log = xdg.root + "/b.log";
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return foundation::fileExistsAtPath(log); }));
    EXPECT_EQ(testsupport::splitAtNul(testsupport::readFile(log)), (std::vector<std::string>{"--open", file}));
    EXPECT_FALSE(foundation::fileExistsAtPath(folder + "/pwned"));

    ASSERT_TRUE(openin::openFileWithApplication(apps[1], file));
    std::string logA = xdg.root + "/a.log";
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return foundation::fileExistsAtPath(logA); }));
    auto args = testsupport::splitAtNul(testsupport::readFile(logA));
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].rfind("file://" + folder + "/It%27s%20%22my%22%20%24%28touch", 0), 0u) << args[0];

    EXPECT_FALSE(openin::openFileWithApplication({"x.desktop", "X", "/no/such/program %f", "", ""}, file));
}

TEST(DesktopApplicationsTest, ExecLinesTable) {
    struct Case {
        const char* exec;
        std::vector<std::string> argv;  // empty: refused
    } cases[] = {
        {"viewer %f", {"viewer", "/d/a b.pdf"}},
        {"viewer", {"viewer", "/d/a b.pdf"}},
        {"viewer --file=%f --name %c", {"viewer", "--file=/d/a b.pdf", "--name", "My App"}},
        {"\"/opt/My Viewer/bin\" \"quoted \\\"arg\\\" \\$HOME\" %F", {"/opt/My Viewer/bin", "quoted \"arg\" $HOME", "/d/a b.pdf"}},
        {"viewer %u", {"viewer", "file:///d/a%20b.pdf"}},
        {"viewer 100%% %i %k %d %f", {"viewer", "100%", "--icon", "icon-name", "/apps/x.desktop", "/d/a b.pdf"}},
        {"viewer \"\" %f", {"viewer", "", "/d/a b.pdf"}},
        {"viewer %f %f", {"viewer", "/d/a b.pdf"}},
        {"viewer \"unterminated", {}},
        {"viewer %z", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        openin::DesktopApplication app{"x.desktop", "My App", c.exec, "icon-name", "/apps/x.desktop"};
        auto argv = openin::commandLineForFile(app, "/d/a b.pdf");
        if (c.argv.empty()) EXPECT_FALSE(argv) << c.exec;
        else EXPECT_EQ(argv.value_or(std::vector<std::string>{}), c.argv) << c.exec;
    }
}
