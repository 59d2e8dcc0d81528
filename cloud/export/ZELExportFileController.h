#pragma once
// The one way documents leave the library: the e-mail size check, the option sheet, then by
// destination the mail composer, the Open-In menu of the desktop's PDF applications, the
// printer choice, or the upload screen. Everything is presented by the hosting controller.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/export/ZELSharingOptionController.h"
#include "platform/mail/MailComposeViewController.h"
#include "platform/openin/DesktopApplications.h"
#include "platform/print/Printing.h"
#include "platform/ui/ActionSheet.h"


class ZELExportFileController : public ZELSharingOptionControllerDelegate,
                                public mail::MailComposeDelegate,
                                public ui::ActionSheetDelegate {
public:
    // This application's own desktop entry, left out of the Open-In menu.
    static constexpr const char* kOwnDesktopEntry = "lumora-pro.desktop";
    static constexpr const char* kSizeLimitMessage = "The attachment exceeds 10MB limit. Sorry";

    explicit ZELExportFileController(ui::ViewController* host);
    ~ZELExportFileController() override;

    // Every share starts here; the host's `willShare` runs first.
    void presentShareWithFile(const std::vector<ZELEntityFilePtr>& items, int sharingService,
                              std::optional<std::string> mailto = std::nullopt);
    // Run before any share is offered: the host stores what its screens still hold (a document
    // window's form edits), so that every export reads it.
    void setWillShare(std::function<void()> willShare) { willShare_ = std::move(willShare); }
    // The control the next Open-In menu is shown from; used once.
    void setOpenInTempView(std::shared_ptr<ui::View> view) { openInTempView_ = std::move(view); }
    // Each item's stored Document.pdf in whole megabytes (halves up), summed: at most 10.
    static bool canSendEmailWithAttachedFiles(const std::vector<ZELEntityFilePtr>& items);
    // The sheet the exports use the file manager of; the shared one when unset.
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { manager_ = std::move(manager); }

    void sharingOptionControllerDoExportPDF(const ZELSharingResult& result) override;
    void mailComposeControllerDidFinish(mail::MailComposeViewController& composer, mail::MailComposeResult) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) override;

    // What is on screen, for the callers' tests.
    const std::shared_ptr<ZELSharingOptionController>& optionSheet() const { return optionSheet_; }
    const std::shared_ptr<mail::MailComposeViewController>& composer() const { return composer_; }
    const std::shared_ptr<ui::ActionSheet>& menu() const { return menu_; }
    const std::vector<openin::DesktopApplication>& openInApplications() const { return applications_; }
    const std::vector<print::Destination>& printers() const { return printers_; }
    const std::vector<ZELFileDUPtr>& preparedFiles() const { return preparedFiles_; }
    // The printer's page ranges from what the user typed ("1-3, 5"): "1-3,5"; "" for every page;
    // nullopt when it is not a list of pages and ranges.
    static std::optional<std::string> pageRangesFromText(const std::string& text);
    // The highest page the printer's ranges name; 0 for every page.
    static int lastPageOf(const std::string& ranges);
    // The answers of the last print run.
    const std::vector<print::JobResult>& printResults() const { return printResults_; }

private:
    void doSendEmailTo(const std::optional<std::string>& mailto);
    void prepareForOpenInFile();
    void printFiles(const std::vector<ZELFileDUPtr>& files);
    // The page range asked after the printer was chosen; Cancel prints nothing.
    void askPageRange(const print::Destination& destination);
    // Prints when every file has the pages the ranges name, else says which does not.
    void checkPagesThenPrint(const print::Destination& destination, const std::string& ranges, const std::string& typed);
    void sendToPrinter(const print::Destination& destination, const std::string& pageRanges);
    // The readable ones of the files; the others named in one alert.
    std::vector<ZELFileDUPtr> readableFiles(const std::vector<ZELFileDUPtr>& files);

    ui::ViewController* host_;
    std::function<void()> willShare_;
    std::shared_ptr<ZELFileManager> manager_;
    std::shared_ptr<ui::View> openInTempView_;
    std::shared_ptr<ZELSharingOptionController> optionSheet_;
    std::shared_ptr<mail::MailComposeViewController> composer_;
    std::shared_ptr<ui::ActionSheet> menu_;
    std::unique_ptr<ZELExportTextPrompt> pagePrompt_;
    enum class MenuKind { None, OpenIn, Printer } menuKind_ = MenuKind::None;
    std::vector<ZELFileDUPtr> preparedFiles_;
    std::vector<ZELFileDUPtr> printFiles_;
    std::vector<openin::DesktopApplication> applications_;
    std::vector<print::Destination> printers_;
    std::vector<print::JobResult> printResults_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
