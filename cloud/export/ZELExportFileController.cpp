#include "cloud/export/ZELExportFileController.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "app/util/Util.h"
#include "cloud/ZELMailtoParser.h"
#include "platform/foundation/URLEncoding.h"
#include "cloud/ZELSharing.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "components/pdfrenderer/Document.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/mail/MailMessage.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "store/library/ZELFileManager.h"

namespace {

constexpr const char* kProductName = "Lumora Pro";

std::string formatted(std::string text, const std::vector<std::string>& values) {
    for (const auto& value : values) {
        std::size_t at = text.find("%@");
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
    }
    return text;
}

std::string withPDFExtension(const std::string& name) {
    std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".pdf" ? name : name + ".pdf";
}

bool isReadableFile(const std::string& path) {
    if (path.empty() || foundation::isDirectoryAtPath(path)) return false;
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

}  // namespace

ZELExportFileController::ZELExportFileController(ui::ViewController* host) : host_(host) {}

ZELExportFileController::~ZELExportFileController() {
    *alive_ = false;
    if (optionSheet_) optionSheet_->setDelegate(nullptr);
    if (composer_) composer_->setMailComposeDelegate(nullptr);
    if (menu_) menu_->setDelegate(nullptr);
}

bool ZELExportFileController::canSendEmailWithAttachedFiles(const std::vector<ZELEntityFilePtr>& items) {
    long long sum = 0;
    for (const auto& item : items) {
        if (!item) continue;
        auto size = foundation::fileSizeAtPath(item->pdfFilePath());
        if (!size) continue;
        sum += std::llround(static_cast<double>(*size) / (1024.0 * 1024.0));
        if (sum > 10) return false;
    }
    return true;
}

void ZELExportFileController::presentShareWithFile(const std::vector<ZELEntityFilePtr>& items, int sharingService,
                                                   std::optional<std::string> mailto) {
    if (!host_) return;
    if (willShare_) willShare_();
    if ((sharingService == ZELSharingServiceEmail || sharingService == ZELSharingServiceEmailTo) &&
        !canSendEmailWithAttachedFiles(items)) {
        Util::displayAlertWithMessage(foundation::localizedString(kSizeLimitMessage), 0);
        return;
    }
    if (optionSheet_) optionSheet_->setDelegate(nullptr);
    optionSheet_ = std::make_shared<ZELSharingOptionController>();
    optionSheet_->setDelegate(this);
    optionSheet_->setSharingService(sharingService);
    optionSheet_->setSelectedFiles(items);
    optionSheet_->setMailToURI(std::move(mailto));
    if (manager_) optionSheet_->setFileManager(manager_);
    auto navigation = std::make_shared<ui::NavigationController>(optionSheet_);
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad)
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    host_->presentViewController(navigation, true);
}

void ZELExportFileController::sharingOptionControllerDoExportPDF(const ZELSharingResult& result) {
    switch (result.sharingService) {
    case ZELSharingServicePrint:
        printFiles(result.files);
        break;
    case ZELSharingServiceEmail:
        preparedFiles_ = result.files;
        doSendEmailTo(std::nullopt);
        break;
    case ZELSharingServiceEmailTo:
        preparedFiles_ = result.files;
        doSendEmailTo(result.mailto);
        break;
    case ZELSharingServiceOpenIn:
    case ZELSharingServiceOpenInViewer:
        preparedFiles_ = result.files;
        if (!preparedFiles_.empty()) prepareForOpenInFile();
        break;
    default:
        // The file-sharing folder and the cloud services: the upload screen exports and sends.
        if ((result.sharingService == ZELSharingServiceITunes ||
             ZUDCloudServiceFactory::isSupportedCloudService(result.sharingService)) &&
            ZELExportPanels::uploadPresenter() && host_)
            ZELExportPanels::uploadPresenter()(*host_, result.items, result.sharingService, result.sharingOption,
                                               result.sharingController);
    }
}

std::vector<ZELFileDUPtr> ZELExportFileController::readableFiles(const std::vector<ZELFileDUPtr>& files) {
    std::vector<ZELFileDUPtr> readable;
    std::string unreadable;
    for (const auto& file : files) {
        if (isReadableFile(file->filePath())) {
            readable.push_back(file);
        } else {
            unreadable += (unreadable.empty() ? "\"" : ", \"") + file->fileName() + "\"";
        }
    }
    if (!unreadable.empty())
        Util::displayAlertWithMessage(
            formatted(foundation::localizedString("The exported file of %@ could not be read."), {unreadable}), 0);
    return readable;
}

void ZELExportFileController::doSendEmailTo(const std::optional<std::string>& mailto) {
    if (!host_) return;
    if (composer_) composer_->setMailComposeDelegate(nullptr);
    composer_ = std::make_shared<mail::MailComposeViewController>();
    composer_->setMailComposeDelegate(this);
    std::string body;
    bool subjectSet = false;
    if (mailto) {
        auto fields = ZELMailtoParser::parameterDictionaryFromMailtoString(&*mailto);
        // Every recipient a list names is shown: the address part and "to", "cc", "bcc".
        auto to = mail::splitAddresses(foundation::urlDecodedString(fields["recipient"]).value_or(fields["recipient"]));
        for (auto& address : mail::splitAddresses(fields["to"])) to.push_back(address);
        composer_->setToRecipients(to);
        if (fields.count("subject")) {
            composer_->setSubject(fields["subject"]);
            subjectSet = true;
        }
        if (fields.count("cc")) composer_->setCcRecipients(mail::splitAddresses(fields["cc"]));
        if (fields.count("bcc")) composer_->setBccRecipients(mail::splitAddresses(fields["bcc"]));
        if (fields.count("body")) body = mail::htmlEscape(fields["body"]);
    }
    std::vector<ZELFileDUPtr> files = readableFiles(preparedFiles_);
    for (const auto& file : preparedFiles_) {
        if (!subjectSet) {
            composer_->setSubject(withPDFExtension(file->fileName()));
            subjectSet = true;
        }
    }
    for (const auto& file : files)
        composer_->addAttachment(file->filePath(), "application/pdf", withPDFExtension(file->fileName()));
    std::string note = formatted(
        foundation::localizedString(
            "<br>Annotations in the attached document(s) can be seen by Adobe Acrobat\xC2\xAE Reader\xC2\xAE for PC/Mac or "
            "Apple Preview\xC2\xAE on Mac OS. To view annotations on other devices, use a compatible app like %@<br><br>"
            "Sent from %@ on Linux"),
        {kProductName, kProductName});
    composer_->setMessageBody(body + note, true);
    auto navigation = std::make_shared<ui::NavigationController>(composer_);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    host_->presentViewController(navigation, true);
}

void ZELExportFileController::mailComposeControllerDidFinish(mail::MailComposeViewController&, mail::MailComposeResult) {
    if (host_) host_->dismissViewControllerAnimated(true);
}

void ZELExportFileController::prepareForOpenInFile() {
    if (!host_ || !host_->view()) return;
    graphics::Rect anchor{};
    if (openInTempView_ && openInTempView_->superview())
        anchor = openInTempView_->superview()->convertRectToView(openInTempView_->frame(), host_->view());
    openInTempView_.reset();
    applications_ = openin::applicationsForMimeType("application/pdf", kOwnDesktopEntry);
    if (applications_.empty()) {
        Util::displayAlertWithMessage(foundation::localizedString("No application support open your PDF file"),
                                      foundation::localizedString("Open-In"), 0);
        return;
    }
    std::vector<std::string> names;
    for (const auto& application : applications_) names.push_back(application.name.empty() ? application.id : application.name);
    if (menu_) menu_->setDelegate(nullptr);
    menu_ = std::make_shared<ui::ActionSheet>(foundation::localizedString("Open-In"), this,
                                              foundation::localizedString("Cancel"), std::nullopt, names);
    menuKind_ = MenuKind::OpenIn;
    menu_->showFromRect(anchor, host_->view(), true);
}

void ZELExportFileController::printFiles(const std::vector<ZELFileDUPtr>& files) {
    printFiles_ = readableFiles(files);
    if (printFiles_.empty()) return;
    std::weak_ptr<bool> alive = alive_;
    print::listDestinations([this, alive](std::vector<print::Destination> destinations) {
        if (alive.expired() || !host_ || !host_->view()) return;
        printers_ = std::move(destinations);
        std::stable_sort(printers_.begin(), printers_.end(),
                         [](const print::Destination& a, const print::Destination& b) { return a.isDefault > b.isDefault; });
        if (printers_.empty()) {
            Util::displayAlertWithMessage(foundation::localizedString("No printer is set up."), 0);
            return;
        }
        std::vector<std::string> names;
        for (const auto& printer : printers_) names.push_back(printer.displayName());
        if (menu_) menu_->setDelegate(nullptr);
        menu_ = std::make_shared<ui::ActionSheet>(foundation::localizedString("Print"), this,
                                                  foundation::localizedString("Cancel"), std::nullopt, names);
        menuKind_ = MenuKind::Printer;
        const graphics::Rect bounds = host_->view()->bounds();
        menu_->showFromRect({{bounds.maxX() - 20, bounds.minY() - 40}, {200, 100}}, host_->view(), true);
    });
}

std::optional<std::string> ZELExportFileController::pageRangesFromText(const std::string& text) {
    std::string out, token;
    auto take = [&]() -> bool {
        if (token.empty()) return true;
        const auto dash = token.find('-');
        const std::string first = token.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : token.substr(dash + 1);
        auto number = [](const std::string& digits) -> long {
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
                return 0;
            return std::stol(digits);
        };
        const long from = number(first), to = number(last);
        if (from < 1 || to < from) return false;
        out += (out.empty() ? "" : ",") + std::to_string(from) + (to == from ? "" : "-" + std::to_string(to));
        token.clear();
        return true;
    };
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!take()) return std::nullopt;
        } else if ((c >= '0' && c <= '9') || c == '-') {
            token += c;
        } else {
            return std::nullopt;
        }
    }
    if (!take()) return std::nullopt;
    return out;
}

void ZELExportFileController::askPageRange(const print::Destination& destination) {
    pagePrompt_ = ZELExportPanels::makeTextPrompt();
    std::weak_ptr<bool> alive = alive_;
    pagePrompt_->ask(foundation::localizedString("Pages"),
                     foundation::localizedString("For example 1-3, 5. Leave empty to print every page."),
                     foundation::localizedString("Cancel"), foundation::localizedString("Print"), false,
                     [this, alive, destination](std::optional<std::string> text) {
                         if (alive.expired() || !text) return;
                         auto ranges = pageRangesFromText(*text);
                         if (!ranges) {
                             Util::displayAlertWithMessage(
                                 formatted(foundation::localizedString("\"%@\" is not a page range."), {*text}), 0);
                             return;
                         }
                         checkPagesThenPrint(destination, *ranges, *text);
                     });
}

int ZELExportFileController::lastPageOf(const std::string& ranges) {
    int last = 0, number = 0;
    for (char c : ranges + ",") {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            continue;
        }
        last = std::max(last, number);
        number = 0;
    }
    return last;
}

// The files' page counts are read off the main thread; a range past the last page of one of
// them prints nothing and says so.
void ZELExportFileController::checkPagesThenPrint(const print::Destination& destination, const std::string& ranges,
                                                  const std::string& typed) {
    const int last = lastPageOf(ranges);
    if (last == 0) return sendToPrinter(destination, ranges);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : printFiles_) files.emplace_back(file->filePath(), withPDFExtension(file->fileName()));
    std::weak_ptr<bool> alive = alive_;
    foundation::DispatchQueue::globalQueue()->async([this, alive, destination, ranges, typed, last, files] {
        std::optional<std::pair<std::string, int>> short_;
        for (const auto& [path, title] : files) {
            const auto document = pdfrenderer::Document::open(path);
            if (!document->isValid() || document->isLocked()) continue;  // its pages are the printer's to count
            if (const int count = document->pageCount(); count < last && (!short_ || count < short_->second))
                short_ = {title, count};
        }
        foundation::DispatchQueue::mainQueue()->async([this, alive, destination, ranges, typed, short_] {
            if (alive.expired()) return;
            if (!short_) return sendToPrinter(destination, ranges);
            Util::displayAlertWithMessage(
                formatted(foundation::localizedString("\"%@\" names pages that \"%@\" does not have: its last page is %@."),
                          {typed, short_->first, std::to_string(short_->second)}),
                0);
        });
    });
}

void ZELExportFileController::sendToPrinter(const print::Destination& destination, const std::string& pageRanges) {
    std::vector<std::string> paths, titles;
    for (const auto& file : printFiles_) {
        paths.push_back(file->filePath());
        titles.push_back(withPDFExtension(file->fileName()));
    }
    std::weak_ptr<bool> alive = alive_;
    print::printFiles(destination, paths, titles, [this, alive, titles](std::vector<print::JobResult> results) {
        if (alive.expired()) return;
        printResults_ = results;
        std::string refused;
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].jobID == 0) refused += (refused.empty() ? "\"" : ", \"") + titles[i] + "\"";
        if (!refused.empty())
            Util::displayAlertWithMessage(formatted(foundation::localizedString("The printer did not take %@."), {refused}), 0);
    }, pageRanges);
}

void ZELExportFileController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    if (&sheet != menu_.get() || buttonIndex == sheet.cancelButtonIndex()) return;
    int index = buttonIndex - sheet.firstOtherButtonIndex();
    MenuKind kind = menuKind_;
    menuKind_ = MenuKind::None;
    if (kind == MenuKind::OpenIn && index >= 0 && index < static_cast<int>(applications_.size())) {
        if (preparedFiles_.empty() ||
            !openin::openFileWithApplication(applications_[index], preparedFiles_.back()->filePath()))
            Util::displayAlertWithMessage(foundation::localizedString("No application support open your PDF file"),
                                          foundation::localizedString("Open-In"), 0);
    } else if (kind == MenuKind::Printer && index >= 0 && index < static_cast<int>(printers_.size())) {
        askPageRange(printers_[index]);
    }
}
