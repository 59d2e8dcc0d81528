#include "cloud/export/ZELExportPanels.h"

#include <algorithm>
#include <cmath>

#include "ZUDLib/Common/ZUDLoadingView.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TextField.h"

namespace {

// The loading alert's bar with a Cancel button as the progress panel.
class LoadingAlertPanel : public ZELExportProgressPanel, public ui::AlertViewDelegate {
public:
    ~LoadingAlertPanel() override { close(); }
    void setTitle(const std::string& title) override {
        title_ = title;
        if (view_) view_->setTitle(title);
    }
    void setMaxValue(float value) override { max_ = std::max(value, 1e-6f); }
    void setValue(float value) override {
        value_ = value;
        if (view_ && view_->getProgressView()) view_->getProgressView()->setProgress(std::clamp(value_ / max_, 0.f, 1.f));
    }
    float value() const override { return value_; }
    void show(std::function<void()> onCancel) override {
        onCancel_ = std::move(onCancel);
        view_ = ZUDLoadingView::makeWithProgressViewTitle(title_, "", this, foundation::localizedString("Cancel"));
        setValue(value_);
        view_->show();
    }
    void close() override {
        if (!view_) return;
        auto view = std::move(view_);
        view->setDelegate(nullptr);
        view->close();
    }
    bool isShowing() const override { return view_ && view_->isVisible(); }
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override {
        if (index != alert.cancelButtonIndex()) return;
        view_.reset();
        if (onCancel_) onCancel_();
    }

private:
    std::shared_ptr<ZUDLoadingView> view_;
    std::string title_;
    float max_ = 1;
    float value_ = 0;
    std::function<void()> onCancel_;
};

// An alert with one text field as the prompt; its owner keeps it while the alert shows.
class AlertTextPrompt : public ZELExportTextPrompt, public ui::AlertViewDelegate {
public:
    ~AlertTextPrompt() override {
        if (alert_) alert_->setDelegate(nullptr);
    }
    void ask(const std::string& title, const std::string& message, const std::string& cancelTitle,
             const std::string& okTitle, bool secure, std::function<void(std::optional<std::string>)> answer) override {
        if (alert_) alert_->setDelegate(nullptr);
        answer_ = std::move(answer);
        alert_ = ui::AlertView::make(title, message, this, cancelTitle, {okTitle});
        alert_->setAlertViewStyle(secure ? ui::AlertViewStyle::SecureTextInput : ui::AlertViewStyle::PlainTextInput);
        alert_->show();
    }
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override {
        std::optional<std::string> text;
        ui::TextField* field = alert.textFieldAtIndex(0);
        if (index != alert.cancelButtonIndex() && field) text = field->text();
        if (field) field->setText("");  // the typed text goes with the alert
        alert.setDelegate(nullptr);
        alert_.reset();
        auto answer = std::move(answer_);
        if (answer) answer(std::move(text));
    }

private:
    std::shared_ptr<ui::AlertView> alert_;
    std::function<void(std::optional<std::string>)> answer_;
};

}  // namespace

std::function<std::unique_ptr<ZELExportProgressPanel>()>& ZELExportPanels::progressPanelMaker() {
    static std::function<std::unique_ptr<ZELExportProgressPanel>()> maker;
    return maker;
}

std::function<std::unique_ptr<ZELExportTextPrompt>()>& ZELExportPanels::textPromptMaker() {
    static std::function<std::unique_ptr<ZELExportTextPrompt>()> maker;
    return maker;
}

ZELUploadPresenter& ZELExportPanels::uploadPresenter() {
    static ZELUploadPresenter presenter;
    return presenter;
}

std::unique_ptr<ZELExportProgressPanel> ZELExportPanels::makeProgressPanel() {
    if (progressPanelMaker()) return progressPanelMaker()();
    return std::make_unique<LoadingAlertPanel>();
}

std::unique_ptr<ZELExportTextPrompt> ZELExportPanels::makeTextPrompt() {
    if (textPromptMaker()) return textPromptMaker()();
    return std::make_unique<AlertTextPrompt>();
}
