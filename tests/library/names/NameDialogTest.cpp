// The name dialog over a library on disk: what each typed name comes to (cleaned, cut, refused),
// a failed rename, the free names of new items, and the text prompt's return key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "components/thumbitem/ZELThumbItemView.h"
#include "library/names/ZELAlertPrompt.h"
#include "library/names/ZELRenameVC.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "store/library/LibraryTestSupport.h"
#include "support/Restrict.h"

namespace {

// Types names into the rename dialog over real packages and folders, then checks that the entity's
// path, the thumbnail's label and the delegate's log agree. The fixture builds the library first
// and the window on top of it, and takes them down the other way round. Reports turns each
// delegate call into one string, so kind, argument and order are compared together: a rename
// carries the full path, a new item just its name. The last test uses the text prompt alone,
// without a file.
struct Reports : ZELRenameVCDelegate {
    std::vector<std::string> log;
    void ZELRenameVCOnFinishRenaming(ZELRenameVC&, const std::string& path) override { log.push_back("renamed " + path); }
    void ZELRenameVCOnFinishAddNewFolder(ZELRenameVC&, const std::string& name) override { log.push_back("folder " + name); }
    void ZELRenameVCOnFinishAddNewBlankPDF(ZELRenameVC&, const std::string& name) override { log.push_back("document " + name); }
};

// Reads the length of a character from the high bits of its first byte, then demands that the
// bytes after it begin with the bits 10. For é, bytes C3 A9, C3 >> 5 is 6, so the length is 2, and
// A9 >> 6 is 2, which passes. Cut after C3, the character would reach past the end and the answer
// is false. An empty string is valid.
bool isValidUTF8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Length 0 marks a byte that cannot start a character, such as a leftover continuation
        // byte. It must end the loop here, since adding 0 to i would never move on.
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += length;
    }
    return true;
}

// The count is in pieces, not bytes: 300 times é gives 600 bytes, and 100 of the four-byte emoji
// give 400.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class NameDialog : public librarytest::Library {
protected:
    void SetUp() override {
        // The base fixture comes first because the dialogs work on its manager and its root
        // folder.
        Library::SetUp();
        ui::HeadlessHost::useManualClock();
        ui::Application::sharedApplication().resetToDefaults();
        hostController = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(hostController);
        host = std::make_unique<ui::HeadlessHost>(window);
        ui::HeadlessHost::advance(0.1);
    }
    void TearDown() override {
        // Visible alerts are kept outside the fixture, so one left open here would turn up among
        // the messages of the next test.
        dismissAlerts();
        host.reset();
        ui::HeadlessHost::advance(1);
        ui::Application::sharedApplication().resetToDefaults();
        Library::TearDown();
    }
    // Opens a dialog in one of three modes: rename, new folder, or new document when both flags
    // are false. For a rename, file is the item itself; otherwise it is the folder that receives
    // the new item. The mode is set before presenting because the title and the suggested name
    // depend on it.
    std::shared_ptr<ZELRenameVC> present(const ZELEntityFilePtr& file, bool rename, bool newFolder = false) {
        auto dialog = std::make_shared<ZELRenameVC>();
        dialog->setFileManager(manager);
        dialog->setDelegate(&reports);
        dialog->setFileObj(file);
        dialog->setIsRenameMode(rename);
        dialog->setIsNewFolder(newFolder);
        dialog->presentFrom(*hostController);
        ui::HeadlessHost::advance(1);
        return dialog;
    }
    // The messages of the alerts shown, which are then closed.
    std::vector<std::string> dismissAlerts() {
        std::vector<std::string> messages;
        for (const auto& alert : ui::AlertView::visibleAlerts()) {
            messages.push_back(alert->message());
            alert->dismissWithClickedButtonIndex(0, false);
        }
        // Gives the dismissal time to finish, so that a following check sees the screen without
        // the alerts.
        ui::HeadlessHost::advance(0.5);
        return messages;
    }
    bool presented() const { return hostController->presentedViewController() != nullptr; }

    std::shared_ptr<ui::ViewController> hostController;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    Reports reports;
};

// Each case goes the whole way from a fresh package called Doc through the dialog to the disk. The
// mode is left unset here, and the dialog then renames.
TEST_F(NameDialog, TypedNamesAreCleanedCutOrRefusedAndStayInTheLibrary) {
    const std::string folder = manager->addNewFolderWithName("Inbox", root)->path();
    struct Case {
        std::string typed;
        // The name the document has afterwards; empty: refused with `message`.
        std::string expected;
        // An empty message marks a name that is accepted. The three long names leave both expected
        // and message empty, so they are checked by rules and not against a fixed result.
        std::string message;
    } cases[] = {
        {"a:b", "ab", ""},
        {"  Annual report\n", "Annual report", ""},
        {"x/y\\z", "xyz", ""},
        {"../../../outside", "", ZELRenameVC::kLeadingDotMessage},
        {"..\\..\\outside", "", ZELRenameVC::kLeadingDotMessage},
        {"...", "", ZELRenameVC::kLeadingDotMessage},
        {"..", "", ZELRenameVC::kLeadingDotMessage},
        {".hidden", "", ZELRenameVC::kLeadingDotMessage},
        {"   ", "", ZELRenameVC::kEmptyNameMessage},
        {"*?<>|\"", "", ZELRenameVC::kEmptyNameMessage},
        {"\u05de\u05e1\u05de\u05da \u05d7\u05d3\u05e9", "\u05de\u05e1\u05de\u05da \u05d7\u05d3\u05e9", ""},
        {"\U0001F4C4 Notes \U0001F389", "\U0001F4C4 Notes \U0001F389", ""},
        {repeat("a", 300), "", ""},
        {repeat("\u00e9", 300), "", ""},
        {repeat("\U0001F600", 100), "", ""},
    };
    // The table shows the order of the rules. Separators are dropped, not followed, so x/y\z
    // becomes xyz. Emptiness is judged after cleaning: a name of nothing but forbidden characters
    // gets the same message as one of blanks. A leading dot is refused rather than removed, which
    // also covers the names that try to climb out of the folder.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        auto document = manager->fileWithPath(makePackage(folder, "Doc"));
        ASSERT_TRUE(document);
        const std::string before = document->path();
        auto cell = std::make_shared<ZELThumbItemView>(graphics::Rect(0, 0, 230, 300));
        // Stands for the item's thumbnail in the library; its label has to follow an accepted
        // name.
        cell->lblFileName()->setText("Doc");
        auto dialog = std::make_shared<ZELRenameVC>();
        dialog->setFileManager(manager);
        dialog->setFileObj(document);
        dialog->setFileThumb(cell);
        dialog->presentFrom(*hostController);
        ui::HeadlessHost::advance(1);
        EXPECT_EQ(dialog->txtFileName()->text(), "Doc");
        dialog->txtFileName()->setText(k.typed);
        // Return is sent through the host and not to the dialog, so this also shows that the name
        // field has the focus and that Return means Done.
        host->pressKey(ui::HeadlessHost::EditKey::Return);
        ui::HeadlessHost::advance(1);
        const auto messages = dismissAlerts();
        const bool refused = !k.message.empty();
        if (refused) {
            EXPECT_EQ(messages, (std::vector<std::string>{k.message}));
            EXPECT_TRUE(presented()) << "the dialog stays";
            EXPECT_EQ(document->path(), before);
            // The path held in memory and the package on disk are checked separately, since either
            // could change without the other.
            EXPECT_TRUE(manager->fileWithPath(before));
            // A refused dialog is still up and has to go before the next case presents on the same
            // controller.
            dialog->doCancelRenaming();
            ui::HeadlessHost::advance(1);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_FALSE(presented());
            EXPECT_NE(document->path(), before);
            const std::string name = document->fileName();
            EXPECT_EQ(cell->lblFileName()->text(), name);
            if (!k.expected.empty()) {
                EXPECT_EQ(name, k.expected);
            } else {
                // Too long: cut at a character boundary, to what a file name holds with its suffix.
                EXPECT_TRUE(isValidUTF8(name));
                // The limit counts bytes, with the suffix included. Taking off four bytes for .zel
                // leaves 251, which holds 251 times a, 125 times é (250 bytes) or 62 emoji (248
                // bytes). The lower bound of 200 below catches a cut that takes off far more than
                // needed.
                EXPECT_LE(ZELLibraryPath::lastPathComponent(document->path()).size(), 255u);
                // Searching backwards from position 0 can match only at the start, so a result of
                // 0 means that the typed text begins with the name.
                EXPECT_EQ(k.typed.rfind(name, 0), 0u) << "a prefix of the typed name";
                EXPECT_GT(name.size(), 200u);
            }
            EXPECT_EQ(ZELLibraryPath::deletingLastPathComponent(document->path()), folder);
        }
        // Uses the path as it is after the case, renamed or not, and frees the name Doc for the
        // next one.
        manager->deleteFileWithFileID(document->path());
    }

    // Nothing at all was made outside the library root.
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        // A folder that cannot be listed counts as empty, so the walk goes on past it.
        for (const auto& name : foundation::contentsOfDirectoryAtPath(dir).value_or(std::vector<std::string>{})) {
            const std::string path = dir + "/" + name;
            // The slash after root matters: without it a neighbour whose name merely begins like
            // the root's would pass as being inside.
            EXPECT_FALSE(name.ends_with(".zel") && !path.starts_with(root + "/")) << path;
            struct stat st{};
            // The library root is not entered, as packages belong there. lstat does not follow
            // links, so a link to a folder cannot send the walk in circles.
            if (path != root && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(path);
        }
    };
    // Starts above the home folder, so that a package which climbed out of it would be found as
    // well.
    walk(ZELLibraryPath::deletingLastPathComponent(home));
    EXPECT_EQ(librarytest::names(manager->listFiles(folder, 0)), std::vector<std::string>{});
}

TEST_F(NameDialog, SameNameClosesAndAFailedRenameKeepsTheOldName) {
    const std::string folder = manager->addNewFolderWithName("Inbox", root)->path();
    auto document = manager->fileWithPath(makePackage(folder, "Doc"));
    auto dialog = present(document, true);
    EXPECT_EQ(dialog->title(), "Rename Document");
    // The blanks are trimmed before the comparison, so this equals the current name: the dialog
    // closes with success and the delegate hears nothing.
    dialog->txtFileName()->setText(" Doc ");
    EXPECT_TRUE(dialog->doDoneRenaming());
    ui::HeadlessHost::advance(1);
    EXPECT_FALSE(presented());
    EXPECT_TRUE(reports.log.empty()) << "nothing renamed";

    auto cell = std::make_shared<ZELThumbItemView>(graphics::Rect(0, 0, 230, 300));
    cell->lblFileName()->setText("Doc");
    const std::string before = document->path();
    {
        // Makes the rename fail on disk although the name itself is good. The guard lives in this
        // block so that the folder is writable again for the last attempt.
        testsupport::ReadOnlyFolder readOnly(folder);
        ASSERT_TRUE(readOnly.ok());
        dialog = present(document, true);
        dialog->setFileThumb(cell);
        dialog->txtFileName()->setText("Renamed");
        // A failure must leave no trace: path, name, label and log are all compared with their
        // state before the attempt, and the dialog stays open until it is cancelled.
        EXPECT_FALSE(dialog->doDoneRenaming());
        EXPECT_EQ(dismissAlerts(), (std::vector<std::string>{ZELRenameVC::kRenameFailedMessage}));
        EXPECT_EQ(document->path(), before);
        EXPECT_EQ(document->fileName(), "Doc");
        EXPECT_EQ(cell->lblFileName()->text(), "Doc");
        EXPECT_TRUE(reports.log.empty());
        dialog->doCancelRenaming();
        ui::HeadlessHost::advance(1);
    }
    dialog = present(document, true);
    dialog->setFileThumb(cell);
    dialog->txtFileName()->setText("Renamed");
    EXPECT_TRUE(dialog->doDoneRenaming());
    // The path is read from the entity after the rename, so the same object must already hold the
    // new path. No clock step comes before this, so the delegate is told within doDoneRenaming.
    EXPECT_EQ(reports.log, (std::vector<std::string>{"renamed " + document->path()}));
    EXPECT_EQ(cell->lblFileName()->text(), "Renamed");
    EXPECT_FALSE(dialog->fileObj()) << "let go after the rename";
}

TEST_F(NameDialog, NewItemsGetTheNextFreeName) {
    auto inbox = manager->addNewFolderWithName("Inbox", root);
    // Reports, Plan and Plan 1 are taken. A new folder Reports therefore becomes Reports 1, a new
    // document Plan passes over Plan 1 to Plan 2, and x:y, cleaned to xy, is free and gets no
    // number.
    manager->addNewFolderWithName("Reports", inbox->path());
    makePackage(inbox->path(), "Plan");
    makePackage(inbox->path(), "Plan 1");

    auto dialog = present(inbox, false, true);
    EXPECT_EQ(dialog->title(), "New Folder");
    EXPECT_EQ(dialog->txtFileName()->text(), "New Folder");
    dialog->txtFileName()->setText("Reports");
    EXPECT_TRUE(dialog->doDoneRenaming());
    ui::HeadlessHost::advance(1);
    dialog = present(inbox, false, false);
    EXPECT_EQ(dialog->title(), "New Document");
    dialog->txtFileName()->setText("Plan");
    EXPECT_TRUE(dialog->doDoneRenaming());
    ui::HeadlessHost::advance(1);
    dialog = present(inbox, false, false);
    dialog->txtFileName()->setText("x:y");
    EXPECT_TRUE(dialog->doDoneRenaming());
    EXPECT_EQ(reports.log, (std::vector<std::string>{"folder Reports 1", "document Plan 2", "document xy"}));
}

TEST_F(NameDialog, ThePromptsReturnKeyAnswersAsOK) {
    struct Answer : ui::AlertViewDelegate {
        std::vector<std::string> log;
        void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override {
            // The cast holds because this delegate is given to no alert but the prompt made below.
            log.push_back(std::to_string(index) + " " + static_cast<ZELAlertPrompt&>(alert).enteredText());
        }
    } answer;
    auto prompt = ZELAlertPrompt::make("Password", "\n\n", &answer, "Cancel", "OK");
    prompt->textField()->setSecureTextEntry(true);
    EXPECT_EQ(prompt->textField()->frame(), graphics::Rect(12, 45, 260, 30));
    prompt->show();
    ui::HeadlessHost::advance(0.5);
    EXPECT_TRUE(prompt->textField()->isFirstResponder());
    host->typeText("s3cret");
    host->pressKey(ui::HeadlessHost::EditKey::Return);
    ui::HeadlessHost::advance(0.5);
    // Cancel is button 0 and OK is button 1, so the 1 shows that Return answered as OK. The
    // delegate gets the plain text although the field hides it on screen.
    EXPECT_EQ(answer.log, (std::vector<std::string>{"1 s3cret"}));
    EXPECT_FALSE(prompt->isVisible());
}

}  // namespace
