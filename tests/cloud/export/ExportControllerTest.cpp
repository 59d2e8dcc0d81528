#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "ExportScreensTest.h"
#include "cloud/ZELSharing.h"
#include "platform/foundation/Paths.h"
#include "platform/mail/MailMessage.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "support/FakeProgram.h"
#include "support/PrivateCups.h"

namespace {

using namespace exporttest;

class ExportController : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        controller = std::make_unique<ZELExportFileController>(hostController.get());
        controller->setFileManager(manager);
    }
    void TearDown() override {
        controller.reset();
        Screens::TearDown();
    }
    // Picks a form on the sheet the controller presented and waits for the run's hand-off.
    void exportOriginal() {
        ASSERT_TRUE(controller->optionSheet());
        controller->optionSheet()->view();
        controller->optionSheet()->originalChoose();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
            [&] { return controller->optionSheet()->run() && controller->optionSheet()->run()->isFinished(); }, 60));
        ui::HeadlessHost::advance(1);
    }
    std::unique_ptr<ZELExportFileController> controller;
};

// A package whose stored PDF has the given size (sparse).
ZELEntityFilePtr packageOfSize(const std::string& folder, const std::string& name, long long bytes) {
    std::string package = folder + "/" + name + ".ABCDEFGH.zel";
    foundation::createDirectoryAtPath(package);
    std::ofstream(package + "/Document.pdf");
    EXPECT_EQ(truncate((package + "/Document.pdf").c_str(), bytes), 0);
    return std::make_shared<ZELEntityFile>(package);
}

TEST(ExportMailLimit, StoredPDFsInWholeMegabytesUpToTen) {
    std::string folder = testsupport::makeTempDirectory("sizes");
    const long long MB = 1048576;
    struct Case {
        std::vector<double> sizes;
        bool allowed;
    } cases[] = {
        {{4.4, 4.4, 4.4}, false}, {{3.4, 3.4, 3.4}, true}, {{10.4}, true}, {{10.5}, false}, {{}, true}, {{0.4, 0.4}, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<ZELEntityFilePtr> items;
        for (double size : c.sizes) items.push_back(packageOfSize(folder, "D" + std::to_string(n++), std::llround(size * MB)));
        EXPECT_EQ(ZELExportFileController::canSendEmailWithAttachedFiles(items), c.allowed) << c.sizes.size();
    }
    // A package whose PDF is missing counts nothing.
    auto empty = std::make_shared<ZELEntityFile>(folder + "/Gone.ABCDEFGH.zel");
    EXPECT_TRUE(ZELExportFileController::canSendEmailWithAttachedFiles({empty}));
}

TEST_F(ExportController, MailToALinkComposesOnlyItsRecipientsAndSendsThroughXdgEmail) {
    auto item = importBytes("Report", librarytest::onePagePDF());
    ASSERT_TRUE(item);
    const std::string link = "mailto:a@x?cc=b@y&bcc=c@z&subject=Hi%0D%0ABcc:%20d@w&body=%3Cimg%20src%3Dhttp://t%3E";
    controller->presentShareWithFile({item}, ZELSharingServiceEmailTo, link);
    exportOriginal();
    auto composer = controller->composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(hostController->presentedViewController(), composer->navigationController());
    const mail::Message& message = composer->message();
    EXPECT_EQ(message.to, std::vector<std::string>{"a@x"});
    EXPECT_EQ(message.cc, std::vector<std::string>{"b@y"});
    EXPECT_EQ(message.bcc, std::vector<std::string>{"c@z"});
    EXPECT_EQ(message.subject, "HiBcc: d@w");
    EXPECT_EQ(message.htmlBody.find("<img"), std::string::npos);
    EXPECT_EQ(message.htmlBody.rfind("&lt;img src=http://t&gt;<br>Annotations in the attached document(s)", 0), 0u);
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "Report.pdf");
    EXPECT_EQ(message.attachments[0].mimeType, "application/pdf");
    composer->view();
    EXPECT_EQ(composer->attachmentLines(), std::vector<std::string>{"Report.pdf (" + mail::byteCountText(
        static_cast<int64_t>(*foundation::fileSizeAtPath(message.attachments[0].path))) + ")"});
    EXPECT_EQ(mail::htmlToText(message.htmlBody).rfind("<img src=http://t>\n", 0), 0u) << "the tag shows as text";

    {
        testsupport::FakeProgram xdgEmail("xdg-email", 0);
        composer->send();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !composer->isSending(); }));
        EXPECT_EQ(xdgEmail.arguments(),
                  (std::vector<std::string>{"--utf8", "--cc", "b@y", "--bcc", "c@z", "--subject", "HiBcc: d@w", "--body",
                                            mail::htmlToText(message.htmlBody), "--attach", message.attachments[0].path,
                                            "a@x"}));
    }
    ui::HeadlessHost::advance(1);
    EXPECT_FALSE(hostController->presentedViewController()) << "the composer closed after Send";

    // No mail program: a message file in the file-sharing folder, the attachment whole, the
    // file the user's alone whatever the umask.
    const mode_t umaskBefore = ::umask(022);
    controller->presentShareWithFile({item}, ZELSharingServiceEmailTo, link);
    exportOriginal();
    composer = controller->composer();
    testsupport::FakeProgram noMailer("xdg-email", 3);
    composer->view();
    composer->send();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !composer->isSending(); }));
    const std::string eml = foundation::documentsDirectory() + "/HiBcc: d@w.eml";
    ::umask(umaskBefore);
    ASSERT_TRUE(foundation::fileExistsAtPath(eml));
    struct stat st {};
    ASSERT_EQ(::stat(eml.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto told = waitForAlert("No mail program is set up");
    ASSERT_TRUE(told);
    EXPECT_NE(told->message().find(eml), std::string::npos);
    const std::string out = testsupport::makeTempDirectory("att") + "/a.pdf";
    const std::string parsed = capture(
        "python3 -c \"import email,email.policy,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb'),"
        "policy=email.policy.default); a=[p for p in m.iter_attachments()]; print(m['To'], m['Cc'], m['Bcc'], "
        "repr(str(m['Subject'])), len(a), a[0].get_filename()); open(sys.argv[2],'wb').write(a[0].get_payload(decode=True))\" '" +
        eml + "' '" + out + "'");
    EXPECT_EQ(parsed, "a@x b@y c@z 'HiBcc: d@w' 1 Report.pdf\n");
    EXPECT_TRUE(librarytest::sameBytes(out, composer->message().attachments[0].path));
}

TEST_F(ExportController, MailWithoutATargetAndTheSizeLimit) {
    auto a = importBytes("A", librarytest::onePagePDF());
    auto b = importBytes("B.pdf", librarytest::onePagePDF());
    b->setFileName("B.pdf");
    controller->presentShareWithFile({a, b}, ZELSharingServiceEmail);
    exportOriginal();
    auto composer = controller->composer();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().subject, "A.pdf");
    ASSERT_EQ(composer->message().attachments.size(), 2u);
    EXPECT_EQ(composer->message().attachments[1].fileName, "B.pdf") << "no second extension";
    EXPECT_EQ(composer->message().htmlBody.rfind("<br>Annotations", 0), 0u);
    // The signature names this system, no other.
    const std::string& body = composer->message().htmlBody;
    EXPECT_NE(body.find("Sent from Lumora Pro on Linux"), std::string::npos) << body;
    EXPECT_EQ(body.find("iOS"), std::string::npos) << body;
    EXPECT_EQ(body.find("iPhone"), std::string::npos) << body;
    EXPECT_TRUE(composer->message().to.empty());
    hostController->dismissViewControllerAnimated(false);

    // Over the limit: the alert and no sheet.
    std::string big = testsupport::makeTempDirectory("big");
    auto large = packageOfSize(big, "Large", 11 * 1048576LL);
    controller->presentShareWithFile({large}, ZELSharingServiceEmail);
    EXPECT_FALSE(hostController->presentedViewController());
    EXPECT_TRUE(waitForAlert("The attachment exceeds 10MB limit. Sorry"));
}

TEST_F(ExportController, OpenInListsTheDesktopApplicationsAndStartsOneWithTheFile) {
    std::string xdg = testsupport::makeTempDirectory("xdg");
    foundation::createDirectoryAtPath(xdg + "/data/applications");
    setenv("XDG_DATA_HOME", (xdg + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (xdg + "/none").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (xdg + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (xdg + "/none").c_str(), 1);
    const std::string recorder = xdg + "/record";
    std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" << xdg << "/args.tmp\"\n"
                            << "mv \"" << xdg << "/args.tmp\" \"" << xdg << "/args\"\n";
    chmod(recorder.c_str(), 0755);
    std::ofstream(xdg + "/data/applications/one.desktop")
        << "[Desktop Entry]\nType=Application\nName=Reader One\nExec=" << recorder << " %f\nMimeType=application/pdf;\n";
    std::ofstream(xdg + "/data/applications/two.desktop")
        << "[Desktop Entry]\nType=Application\nName=Reader Two\nExec=" << recorder << " --two %U\nMimeType=application/pdf;\n";
    std::ofstream(xdg + "/data/applications/lumora-pro.desktop")
        << "[Desktop Entry]\nType=Application\nName=Lumora Pro\nExec=lumora-pro %F\nMimeType=application/pdf;\n";

    // Run by a shell, this name would make "pwned" in the working folder.
    const std::string hostile = "It's \"my\" $(touch pwned) `touch pwned` doc";
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    auto first = importBytes("First", librarytest::onePagePDF());
    auto second = importBytes("Second", librarytest::onePagePDF());
    second->setFileName(hostile);
    controller->presentShareWithFile({first, second}, ZELSharingServiceOpenInViewer);
    auto anchor = std::make_shared<ui::View>(graphics::Rect{{10, 20}, {30, 30}});
    hostController->view()->addSubview(anchor);
    controller->setOpenInTempView(anchor);
    exportOriginal();

    auto menu = controller->menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(controller->openInApplications().size(), 2u);
    EXPECT_EQ(menu->buttonTitleAtIndex(menu->firstOtherButtonIndex()), "Reader One");
    EXPECT_EQ(menu->buttonTitleAtIndex(menu->firstOtherButtonIndex() + 1), "Reader Two");
    ASSERT_EQ(controller->preparedFiles().size(), 2u);
    const std::string offered = controller->preparedFiles().back()->filePath();
    EXPECT_EQ(ZELLibraryPath::lastPathComponent(offered), hostile + ".pdf") << "only the second is offered";

    menu->selectButtonAtIndex(menu->firstOtherButtonIndex());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return foundation::fileExistsAtPath(xdg + "/args"); }));
    EXPECT_EQ(testsupport::readFile(xdg + "/args"), offered + std::string(1, '\0'));
    EXPECT_FALSE(foundation::fileExistsAtPath(std::string(cwd) + "/pwned"));

    // No application: the alert.
    foundation::removeItemAtPath(xdg + "/data/applications");
    controller->presentShareWithFile({first}, ZELSharingServiceOpenIn);
    exportOriginal();
    EXPECT_TRUE(waitForAlert("No application support open your PDF file"));
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) unsetenv(name);
}

TEST_F(ExportController, PrintSendsEachExportToThePrivateScheduler) {
    testsupport::PrivateCups cups;
    ASSERT_TRUE(cups.isRunning());
    auto a = importBytes("One", librarytest::onePagePDF());
    auto b = importBytes("Two", testpdf::build({{.content = testpdf::textAt(72, 700, "Second")}}));

    // No destination yet: the message.
    controller->presentShareWithFile({a}, ZELSharingServicePrint);
    exportOriginal();
    EXPECT_TRUE(waitForAlert("No printer is set up."));
    for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);

    ASSERT_TRUE(cups.addHeldPrinter("Desk"));
    controller->presentShareWithFile({a, b}, ZELSharingServicePrint);
    exportOriginal();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return controller->menu() && !controller->printers().empty(); }, 20));
    auto menu = controller->menu();
    EXPECT_EQ(menu->buttonTitleAtIndex(menu->firstOtherButtonIndex()), "Desk");
    std::vector<std::string> exported;
    for (const auto& file : controller->optionSheet()->run()->written()) exported.push_back(file->filePath());
    ASSERT_EQ(exported.size(), 2u);
    // The page range is asked once the printer is chosen; "1" goes to each job as its range.
    menu->selectButtonAtIndex(menu->firstOtherButtonIndex());
    auto prompt = waitForAlert(foundation::localizedString("Pages"));
    ASSERT_TRUE(prompt && prompt->textFieldAtIndex(0));
    prompt->textFieldAtIndex(0)->setText(" 1 ");
    prompt->selectButtonAtIndex(1);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return controller->printResults().size() == 2; }, 20));
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& job = controller->printResults()[i];
        ASSERT_GT(job.jobID, 0) << job.message;
        EXPECT_TRUE(librarytest::sameBytes(cups.spooledFile(job.jobID), exported[i]));
        EXPECT_EQ(cups.pageRanges(job.jobID), "1-1");
    }

    // Ranges naming pages the one-page documents do not have: refused with a message, no job.
    const auto jobs = controller->printResults();
    for (const char* typed : {"2", "1-3", "1, 4"}) {
        SCOPED_TRACE(typed);
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        controller->presentShareWithFile({a, b}, ZELSharingServicePrint);
        exportOriginal();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return controller->menu() && !controller->printers().empty(); }, 20));
        controller->menu()->selectButtonAtIndex(controller->menu()->firstOtherButtonIndex());
        prompt = waitForAlert(foundation::localizedString("Pages"));
        ASSERT_TRUE(prompt && prompt->textFieldAtIndex(0));
        prompt->textFieldAtIndex(0)->setText(typed);
        prompt->selectButtonAtIndex(1);
        auto refused = waitForAlert("does not have");
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->message().find("its last page is 1."), std::string::npos) << refused->message();
        EXPECT_EQ(controller->printResults().size(), jobs.size());
        EXPECT_EQ(controller->printResults()[0].jobID, jobs[0].jobID);
    }
}

// In the form sheet, narrower than the screen the sheet was laid out for, the information text
// is whole: its label is as tall as the text at its width.
TEST_F(ExportController, TheInformationTextIsWholeInTheSheet) {
    struct PadIdiom {
        ui::UserInterfaceIdiom before = ui::Device::currentDevice().userInterfaceIdiom();
        PadIdiom() { ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad); }
        ~PadIdiom() { ui::Device::currentDevice().setUserInterfaceIdiom(before); }
    } pad;
    auto item = importBytes("Doc", librarytest::onePagePDF());
    controller->presentShareWithFile({item}, ZELSharingServiceEmail);
    ASSERT_TRUE(controller->optionSheet());
    host->render();
    ui::Label* text = controller->optionSheet()->informationLabel();
    ASSERT_TRUE(text);
    const graphics::Size size = text->bounds().size;
    EXPECT_LT(size.width, ui::Screen::mainScreen().bounds().size.width - 40);
    EXPECT_LE(text->sizeThatFits({size.width, 100000}).height, size.height);
    // Narrower still, as a small window makes it: the text takes more lines, and the label with it.
    ui::View& sheet = *controller->optionSheet()->view();
    graphics::Rect frame = sheet.frame();
    frame.size.width = 200;
    sheet.setFrame(frame);
    host->render();
    const graphics::Size narrow = text->bounds().size;
    EXPECT_LT(narrow.width, 200);
    EXPECT_GT(narrow.height, 200);
    EXPECT_LE(text->sizeThatFits({narrow.width, 100000}).height, narrow.height);
}

// On every layout the three tips are whole and clear of the switch rows below them.
TEST_F(ExportController, TheTipsFitAboveTheSwitchesOnEveryLayout) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        graphics::Size screen;
    };
    const Case cases[] = {
        {ui::UserInterfaceIdiom::Pad, {768, 1024}},
        {ui::UserInterfaceIdiom::Pad, {600, 700}},
        {ui::UserInterfaceIdiom::Phone, {320, 480}},
        {ui::UserInterfaceIdiom::Phone, {320, 568}},
        {ui::UserInterfaceIdiom::Phone, {375, 667}},
    };
    const ui::UserInterfaceIdiom idiom = ui::Device::currentDevice().userInterfaceIdiom();
    const graphics::Size screen = ui::Screen::mainScreen().portraitSize();
    auto item = importBytes("Doc", librarytest::onePagePDF());
    for (const Case& c : cases) {
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        ui::Screen::mainScreen().setPortraitSize(c.screen);
        controller = std::make_unique<ZELExportFileController>(hostController.get());
        controller->presentShareWithFile({item}, ZELSharingServiceEmail);
        ASSERT_TRUE(controller->optionSheet());
        ui::HeadlessHost::advance(1);
        host->render();
        ZELSharingOptionController* sheet = controller->optionSheet().get();
        ui::Label* text = sheet->informationLabel();
        ASSERT_TRUE(text);
        ui::View& root = *sheet->view();
        const graphics::Rect tips = text->convertRectToView(text->bounds(), &root);
        const graphics::Rect notes = sheet->notesSwitch()->convertRectToView(sheet->notesSwitch()->bounds(), &root);
        const std::string label = std::to_string(int(c.screen.width)) + " x " + std::to_string(int(c.screen.height));
        EXPECT_LE(text->sizeThatFits({tips.width(), 100000}).height, tips.height() + 0.5f) << label << ": the tips are cut";
        // The text itself, not the label's empty rest, must stay above the switch rows.
        const float textBottom = tips.minY() + text->sizeThatFits({tips.width(), 100000}).height;
        EXPECT_LE(textBottom, std::min(notes.minY(), sheet->outlineSwitch()->convertRectToView(
                                                         sheet->outlineSwitch()->bounds(), &root).minY()))
            << label << ": the tips run under the switches";
        EXPECT_LE(textBottom, root.bounds().maxY()) << label;
        controller->optionSheet()->dismissViewControllerAnimated(false);
        ui::HeadlessHost::advance(1);
    }
    ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
    ui::Screen::mainScreen().setPortraitSize(screen);
}

TEST(ExportPageRanges, TypedRangesBecomeThePrintersForm) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""}, {"  ", ""}, {"1", "1"}, {" 1-3, 5 ", "1-3,5"}, {"2-2,7 9", "2,7,9"},
        {"3-1", std::nullopt}, {"0", std::nullopt}, {"1--2", std::nullopt}, {"-4", std::nullopt},
        {"a", std::nullopt}, {"1;rm", std::nullopt}, {"12345678", std::nullopt},
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(ZELExportFileController::pageRangesFromText(typed), expected) << "\"" << typed << "\"";
}

TEST_F(ExportController, UploadDestinationsGoToTheUploadScreen) {
    auto item = importBytes("Doc", librarytest::onePagePDF());
    std::vector<std::tuple<std::vector<ZELEntityFilePtr>, int, int>> calls;
    ZELExportPanels::uploadPresenter() = [&](ui::ViewController& host, const std::vector<ZELEntityFilePtr>& items,
                                             int service, int option, ui::ViewController*) {
        EXPECT_EQ(&host, hostController.get());
        calls.emplace_back(items, service, option);
    };
    controller->presentShareWithFile({item}, ZELSharingServiceDropbox);
    controller->optionSheet()->view();
    controller->optionSheet()->flattenedChoose();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::get<0>(calls[0]), std::vector<ZELEntityFilePtr>{item});
    EXPECT_EQ(std::get<1>(calls[0]), ZELSharingServiceDropbox);
    EXPECT_EQ(std::get<2>(calls[0]), 1);
    EXPECT_FALSE(controller->optionSheet()->run()) << "nothing exported here";
    ZELExportPanels::uploadPresenter() = nullptr;
}

}  // namespace
