#pragma once
// A library with a host screen in a headless window for the export sheet and controller, and
// helpers that wait for and answer alerts.
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "cloud/export/ZELExportFileController.h"
#include "cloud/export/ZELSharingOptionController.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/library/LibraryTestSupport.h"

namespace exporttest {

inline bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::string capture(const std::string& command) { return testsupport::commandOutput(command); }

// The file's bytes with the parts that differ between two exports of one document blanked:
// the /ID pair and PDF dates.
inline std::string withoutIDsAndDates(const std::string& bytes) {
    static const std::regex id(
        R"(/ID\s*\[\s*(?:<[0-9A-Fa-f]*>|\((?:\\[\s\S]|[^\\)])*\))\s*(?:<[0-9A-Fa-f]*>|\((?:\\[\s\S]|[^\\)])*\))\s*\])");
    static const std::regex date(R"(\(D:[0-9]{4,14}[^)]*\))");
    return std::regex_replace(std::regex_replace(bytes, id, "/ID[]"), date, "(D:)");
}

struct Recorder : ZELSharingOptionControllerDelegate {
    std::vector<ZELSharingResult> results;
    void sharingOptionControllerDoExportPDF(const ZELSharingResult& result) override { results.push_back(result); }
};

class Screens : public librarytest::Library {
protected:
    void SetUp() override {
        librarytest::Library::SetUp();
        ui::Application::sharedApplication().resetToDefaults();
        hostController = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(hostController);
        host = std::make_unique<ui::HeadlessHost>(window);
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        host.reset();
        window.reset();
        hostController.reset();
        ui::Application::sharedApplication().resetToDefaults();
        librarytest::Library::TearDown();
    }

    ZELEntityFilePtr importBytes(const std::string& name, const std::string& pdf) {
        std::string path = testsupport::makeTempDirectory("src") + "/" + name + ".pdf";
        std::ofstream(path, std::ios::binary) << pdf;
        return import(path);
    }
    ZELEntityFilePtr importFile(const std::string& path) { return import(path); }

    // The sheet in a navigation controller presented by the host screen.
    std::shared_ptr<ZELSharingOptionController> presentSheet(int service, std::vector<ZELEntityFilePtr> items) {
        auto sheet = std::make_shared<ZELSharingOptionController>();
        sheet->setDelegate(&recorder);
        sheet->setSharingService(service);
        sheet->setSelectedFiles(std::move(items));
        sheet->setFileManager(manager);
        hostController->presentViewController(std::make_shared<ui::NavigationController>(sheet), false);
        sheet->view();
        return sheet;
    }

    // The first visible alert whose title (or message) holds the text, waited for.
    std::shared_ptr<ui::AlertView> waitForAlert(const std::string& text, double seconds = 30) {
        std::shared_ptr<ui::AlertView> found;
        testsupport::spinMainRunLoopUntil(
            [&] {
                for (auto& alert : ui::AlertView::visibleAlerts())
                    if (alert->title().find(text) != std::string::npos ||
                        alert->message().find(text) != std::string::npos)
                        found = alert;
                return found != nullptr;
            },
            seconds);
        return found;
    }
    // Types into the prompt's field and presses its OK (index 1) or Skip (0).
    bool answerPrompt(const std::string& text, bool ok = true) {
        auto prompt = waitForAlert(foundation::localizedString("Password protected"));
        if (!prompt || !prompt->textFieldAtIndex(0)) return false;
        prompt->textFieldAtIndex(0)->setText(text);
        prompt->selectButtonAtIndex(ok ? 1 : 0);
        return true;
    }

    Recorder recorder;
    std::shared_ptr<ui::ViewController> hostController;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
};

}  // namespace exporttest
