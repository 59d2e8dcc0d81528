/*
 * Builds the sheet that offers three forms of the selected documents and turns a tap into a
 * ZELSharingResult for the delegate. A tap ends in choose, which hands library items over at once
 * for some services and starts a ZELExportRun for the others, whose Host callbacks drive the
 * panel, the prompts and the end of the run. Both paths meet in handBack, which closes the sheet
 * before it calls the delegate. The switches travel through the user defaults, not through the
 * result. The service has to be set before the view loads, since the title is taken from it there.
 */
#include "cloud/export/ZELSharingOptionController.h"

#include <algorithm>

#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "cloud/ZELSharing.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "components/glyphs/ZELNamedImage.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Switch.h"
#include "store/library/ZELFileManager.h"

namespace {

const graphics::Color kDarkGrey = graphics::Color::gray(0.33f);

std::string titleForService(int service) {
    switch (service) {
    case ZELSharingServiceITunes: return foundation::localizedString("Save to iTunes");
    case ZELSharingServiceEmail:
    case ZELSharingServiceEmailTo: return foundation::localizedString("Email");
    case ZELSharingServiceOpenIn:
    case ZELSharingServiceOpenInViewer: return foundation::localizedString("Open-In");
    case ZELSharingServicePrint: return foundation::localizedString("Print");
    default:
        break;
    }
    if (ZUDCloudServiceFactory::isSupportedCloudService(service))
        for (const auto& row : ZUDCloudServiceFactory::supportedCloudServices())
            if (row.type == service) return "Upload to " + row.name;
    return {};
}

// True for the services that get the library items themselves. For them choose starts no run, so
// this sheet asks about no passwords or restrictions.
bool isHandOff(int service) {
    return service == ZELSharingServiceITunes || ZUDCloudServiceFactory::isSupportedCloudService(service);
}

std::shared_ptr<ui::Label> makeLabel(graphics::Rect frame, const std::string& text, graphics::Font font,
                                     graphics::TextAlignment alignment, uint32_t mask) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(kDarkGrey);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(graphics::Color::clear());
    label->setNumberOfLines(0);
    label->setAutoresizingMask(mask);
    return label;
}

// A label as tall as its text at its width, never lower than it was made: the information
// text stays whole when the sheet is narrower than the screen it was laid out for.
class FittingLabel : public ui::Label {
public:
    explicit FittingLabel(graphics::Rect frame) : ui::Label(frame), minHeight_(frame.size.height) {}
    void layoutSubviews() override {
        ui::Label::layoutSubviews();
        fit();
    }
    // Measures the text at the present width with a practically unlimited height and takes the
    // larger of that and the minimum. A label made 200 high becomes 260 when the text needs 260,
    // and goes back to 200 when a wider sheet needs only 150.
    void fit() {
        graphics::Rect f = frame();
        const float height = std::max(minHeight_, sizeThatFits({f.size.width, 100000}).height);
        // An unchanged height must not set the frame again: fit runs from layoutSubviews, and a
        // new frame there can ask for another layout pass without end.
        if (height == f.size.height) return;
        f.size.height = height;
        setFrame(f);
    }

private:
    float minHeight_;
};

}  // namespace

ZELSharingOptionController::ZELSharingOptionController() = default;

// A run can outlive the sheet, because its worker holds it too. Detaching the host stops it and
// keeps it from calling back into a sheet that is gone; the run's password and the sheet's own
// copy are dropped as well.
ZELSharingOptionController::~ZELSharingOptionController() {
    if (run_) {
        run_->detachHost();
        run_->forgetPassword();
    }
    std::fill(password_.begin(), password_.end(), '\0');
}

void ZELSharingOptionController::loadView() {
    const graphics::Rect bounds = ui::Screen::mainScreen().bounds();
    const float W = bounds.size.width, H = bounds.size.height;
    const bool phone = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone;
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(graphics::Color::gray(0.8f));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    const uint32_t flexibleWidth = ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth |
                                   ui::ViewAutoresizingFlexibleRightMargin;

    root->addSubview(makeLabel({{5, 10}, {W - 10, 35}}, foundation::localizedString("Choose the file format"),
                               graphics::Font::boldSystemFont(17), graphics::TextAlignment::Center, flexibleWidth));

    auto image = ZELNamedImage("images/chooser-annotated");
    float w = image ? image->size().width : 120, h = image ? image->size().height : 120;
    if (phone) {
        w = w * 2 / 3;
        h = h * 2 / 3;
    }
    const float P = phone ? h + 40 : h + 70;
    // Four equal gaps share what three buttons leave of the panel's width. On a phone 320 wide
    // with no picture, w is 80 and g is (320 - 40 - 240) / 4 = 10, so the buttons start at x 30,
    // 120 and 210.
    const float g = (W - 40 - 3 * w) / 4;
    const float y0 = phone ? 60 : 70;
    auto panel = std::make_shared<ui::View>(graphics::Rect{{20, 50}, {W - 40, P}});
    panel->setBackgroundColor(graphics::Color::gray(0.9f));
    panel->layer().setBorderWidth(2);
    panel->layer().setBorderColor(graphics::Color::gray(0.5f));
    panel->layer().setCornerRadius(10);
    panel->setAutoresizingMask(flexibleWidth);
    root->addSubview(panel);

    struct Choice {
        const char* image;
        const char* caption;
        std::function<void()> action;
    } choices[] = {{"images/chooser-annotated", "Annotated", [this] { annotatedChoose(); }},
                   {"images/chooser-flattened", "Flattened", [this] { flattenedChoose(); }},
                   {"images/chooser-original", "Original", [this] { originalChoose(); }}};
    for (int i = 0; i < 3; ++i) {
        const float x = 20 + (i + 1) * g + i * w;
        auto button = std::make_shared<ui::Button>(graphics::Rect{{x, y0}, {w, h}});
        if (!ZELSetButtonImage(*button, choices[i].image))
            button->setTitle(foundation::localizedString(choices[i].caption), ui::ControlStateNormal);
        button->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
        // The handler keeps its own copy of the action, since the choices array is gone once
        // loadView returns.
        auto action = choices[i].action;
        button->addHandler([action](ui::Control&) { action(); }, ui::ControlEventTouchUpInside);
        root->addSubview(button);
        root->addSubview(makeLabel({{x, y0 + h}, {w, 35}}, foundation::localizedString(choices[i].caption),
                                   graphics::Font::boldSystemFont(phone ? 11 : 17), graphics::TextAlignment::Center,
                                   ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin));
        if (i == 0) annotatedButton_ = button;
        if (i == 1) flattenedButton_ = button;
    }

    const graphics::Font textFont = graphics::Font::systemFont(phone ? 12 : 14);
    auto information = std::make_shared<FittingLabel>(graphics::Rect{{20, 50 + P}, {W - 40, 200}});
    information->setText(foundation::localizedString(
            "\xF0\x9F\x92\xA1" "Annotated PDFs contain embedded, editable annotations & form fields.\n\n"
            "\xF0\x9F\x92\xA1" "Flattened PDFs contain visible but unmodifiable annotations & form fields directly in "
            "the PDF page content.\n\n"
            "\xF0\x9F\x92\xA1" "Choose Original PDF if you wish to send the original imported PDF (All changes you made "
            "are excluded)"));
    information->setFont(textFont);
    information->setTextColor(kDarkGrey);
    information->setTextAlignment(graphics::TextAlignment::Left);
    information->setBackgroundColor(graphics::Color::clear());
    information->setNumberOfLines(0);
    information->setAutoresizingMask(flexibleWidth);
    // Has to come after the text, font and line count are set, because it measures with them.
    information->fit();
    informationLabel_ = information;
    root->addSubview(information);

    // On a phone the two switch rows have fixed positions. Elsewhere they are placed from the
    // bottom, and the flexible top margin keeps them there when the view changes height: with H
    // 1024 the notes row starts at 939 and the outline row at 974.
    const uint32_t textMask = phone ? ui::ViewAutoresizingFlexibleWidth
                                    : ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin;
    const uint32_t switchMask = phone ? ui::ViewAutoresizingFlexibleLeftMargin
                                      : ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin;
    const float outlineY = phone ? 366 : H - 50, notesY = phone ? 331 : H - 85;
    root->addSubview(makeLabel({{20, outlineY}, {W - 120, 40}},
                               foundation::localizedString("\xE2\x98\x9E Include the custom bookmarks serving as PDF Outline"),
                               textFont, graphics::TextAlignment::Left, textMask));
    outlineSwitch_ = std::make_shared<ui::Switch>(graphics::Rect{{W - 100, outlineY + 5}, {50, 30}});
    outlineSwitch_->setOn(true);
    outlineSwitch_->setAutoresizingMask(switchMask);
    outlineSwitch_->addHandler([this](ui::Control&) { switchChangedValue(); }, ui::ControlEventValueChanged);
    root->addSubview(outlineSwitch_);
    root->addSubview(makeLabel({{20, notesY}, {W - 120, 40}},
                               foundation::localizedString("\xE2\x98\x9E Ignore notes when flattening"), textFont,
                               graphics::TextAlignment::Left, textMask));
    notesSwitch_ = std::make_shared<ui::Switch>(graphics::Rect{{W - 100, notesY + 5}, {50, 30}});
    notesSwitch_->setOn(true);
    notesSwitch_->setAutoresizingMask(switchMask);
    notesSwitch_->addHandler([this](ui::Control&) { switchNoteChangedValue(); }, ui::ControlEventValueChanged);
    root->addSubview(notesSwitch_);
    setView(root);

    setAction("doCancel:", [this](ui::Responder*) { doCancel(); });
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        foundation::localizedString("Cancel"), ui::BarButtonItemStyle::Bordered, this, "doCancel:"));
    std::string title = titleForService(sharingService_);
    setTitle(title);

    // The outline switch starts on at every load and the stored option is set to match, so an
    // outline option turned off in an earlier sheet doesn't carry over.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, settings::kZELOutlineExportOption);
    defaults.synchronize();
    panel_ = ZELExportPanels::makeProgressPanel();
}

void ZELSharingOptionController::viewDidUnload() {
    annotatedButton_.reset();
    flattenedButton_.reset();
}

void ZELSharingOptionController::storeSwitches(bool synchronize) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (outlineSwitch_) defaults.setBool(outlineSwitch_->isOn(), settings::kZELOutlineExportOption);
    if (notesSwitch_) defaults.setBool(notesSwitch_->isOn(), settings::kZELNotesExportOption);
    if (synchronize) defaults.synchronize();
}

void ZELSharingOptionController::switchChangedValue() {
    if (outlineSwitch_)
        foundation::UserDefaults::standardUserDefaults().setBool(outlineSwitch_->isOn(), settings::kZELOutlineExportOption);
}

void ZELSharingOptionController::switchNoteChangedValue() {
    if (notesSwitch_)
        foundation::UserDefaults::standardUserDefaults().setBool(notesSwitch_->isOn(), settings::kZELNotesExportOption);
}

// Stores both switches before the choice is acted on, so the saved options match the sheet by the
// time an export starts or the items are handed over. flattenedChoose does the same, while
// originalChoose leaves them as they are.
void ZELSharingOptionController::annotatedChoose() {
    storeSwitches(true);
    ZELAnalyticsClient::logEvent("ExportAnnotated");
    choose(0);
}

void ZELSharingOptionController::flattenedChoose() {
    storeSwitches(true);
    ZELAnalyticsClient::logEvent("ExportFlattened");
    choose(1);
}

void ZELSharingOptionController::originalChoose() {
    ZELAnalyticsClient::logEvent("ExportOriginal");
    choose(2);
}

// Takes 0 for annotated, 1 for flattened and 2 for original. A hand-off passes the number on with
// the items and leaves the result's files empty; otherwise it is kept in sharingOption_ until the
// run has finished.
void ZELSharingOptionController::choose(int option) {
    if (isHandOff(sharingService_)) {
        ZELSharingResult result;
        result.items = selectedFiles_;
        result.sharingOption = option;
        handBack(std::move(result));
        return;
    }
    if (run_ && !run_->isFinished()) return;  // one run at a time
    sharingOption_ = option;
    prepareForExportingFiles();
}

void ZELSharingOptionController::prepareForExportingFiles() {
    if (selectedFiles_.empty()) return;
    auto manager = manager_ ? manager_ : ZELFileManager::defaultManager();
    if (!manager) return;
    if (!panel_) panel_ = ZELExportPanels::makeProgressPanel();
    // The sheet holds the run and the run holds these callbacks, so a strong pointer in them would
    // keep all of it alive for good. The callbacks that need the sheet lock the weak one and cope
    // with its absence.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto self = [weak] { return std::static_pointer_cast<ZELSharingOptionController>(weak.lock()); };

    ZELExportRun::Host host;
    host.progress = [self](float value) {
        if (auto sheet = self(); sheet && sheet->panel_) sheet->panel_->setValue(value);
    };
    // YES is button 0 and gives true; NO and a dismissal without a choice both give false, so the
    // run gets an answer each way.
    host.confirmRestricted = [](const ZELFileDU& record, const std::string& text, std::function<void(bool)> answer) {
        ui::AlertView::showWithBlocks(
            record.fileName(), text,
            std::nullopt, {foundation::localizedString("YES"), foundation::localizedString("NO")},
            [answer](int otherIndex) { answer(otherIndex == 0); }, [answer] { answer(false); })
            ->setSafeButtonIndex(1);
    };
    // With no sheet left to show a prompt on, the answer is nullopt, which skips the document. The
    // prompt is made on first use and kept for later documents.
    host.askPassword = [self](const ZELFileDU&, std::function<void(std::optional<std::string>)> answer) {
        auto sheet = self();
        if (!sheet) return answer(std::nullopt);
        if (!sheet->prompt_) sheet->prompt_ = ZELExportPanels::makeTextPrompt();
        sheet->prompt_->ask(foundation::localizedString("Password protected"), "\n", foundation::localizedString("Skip"),
                            foundation::localizedString("OK"), true, std::move(answer));
    };
    host.alert = [](const std::string& message) { Util::displayAlertWithMessage(message, 0); };
    host.finished = [self](const std::vector<ZELFileDUPtr>& written, bool cancelled) {
        if (auto sheet = self()) sheet->completeDoingAction(written, cancelled);
    };
    // The password has to be read from the last run before run_ is replaced; passing it to the new
    // run spares the user typing it again after a cancelled export.
    if (run_) password_ = run_->password();
    run_ = ZELExportRun::make(manager, selectedFiles_, sharingOption_, std::move(host), password_);
    panel_->setTitle(foundation::localizedString("Exporting..."));
    // Progress counts documents with a fraction for the current one: with 4 files selected, 2.5
    // means two are done and the third is halfway.
    panel_->setMaxValue(static_cast<float>(selectedFiles_.size()));
    panel_->setValue(0);
    panel_->show([self] {
        if (auto sheet = self()) sheet->cancelRun();
    });
    // When nothing was started, the finished callback can't be relied on to close the panel, so it
    // is closed here.
    if (!run_->start()) {
        panel_->close();
        Util::displayAlertWithMessage(foundation::localizedString("The files could not be exported."), 0);
    }
}

void ZELSharingOptionController::cancelRun() {
    if (run_) run_->cancel();
}

// Ends a run on the sheet's side. A cancelled one closes the panel and leaves the sheet open for
// another choice, and what it had written isn't handed over; otherwise the delegate gets the
// written files, even when that list is empty.
void ZELSharingOptionController::completeDoingAction(const std::vector<ZELFileDUPtr>& written, bool cancelled) {
    if (panel_) panel_->close();
    if (cancelled) return;
    ZELSharingResult result;
    result.files = written;
    result.sharingOption = sharingOption_;
    result.mailto = mailToURI_;
    handBack(std::move(result));
}

void ZELSharingOptionController::handBack(ZELSharingResult result) {
    result.sharingService = sharingService_;
    result.sharingController = sharingController_;
    // Dismissing may release the last other reference to the sheet. This one keeps it alive until
    // delegate_ has been read and called.
    auto keep = shared_from_this();
    dismiss(false);
    if (delegate_) delegate_->sharingOptionControllerDoExportPDF(result);
}

void ZELSharingOptionController::doCancel() { dismiss(true); }

void ZELSharingOptionController::dismiss(bool animated) {
    // The password is forgotten when the sheet closes.
    if (run_) run_->forgetPassword();
    // Clearing alone would set the length to zero and could leave the characters in the buffer, so
    // they are overwritten first.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    // Inside a navigation controller it is that controller which was presented, so the dismissal
    // goes through it and not through the sheet.
    ui::ViewController* presented = navigationController() ? static_cast<ui::ViewController*>(navigationController()) : this;
    if (presented->presentingViewController()) presented->presentingViewController()->dismissViewControllerAnimated(animated);
}
