#pragma once
// What the export screens need of the progress panel, the one-line text prompt and the upload
// screen, as small interfaces. The stand-ins here (over the loading alert and the alert view)
// serve until the library's progress panel and text prompt take their place through the
// makers; the upload screen registers its presenter. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/files/ZELEntityFile.h"

namespace ui {
class ViewController;
}

class ZELExportProgressPanel {
public:
    virtual ~ZELExportProgressPanel() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setMaxValue(float value) = 0;
    virtual void setValue(float value) = 0;
    virtual float value() const = 0;
    // Shows the panel; `onCancel` runs when its Cancel button is pressed.
    virtual void show(std::function<void()> onCancel) = 0;
    virtual void close() = 0;
    virtual bool isShowing() const = 0;
};

class ZELExportTextPrompt {
public:
    virtual ~ZELExportTextPrompt() = default;
    // Asks for one line; the answer is the text after OK, nullopt after the cancel button.
    virtual void ask(const std::string& title, const std::string& message, const std::string& cancelTitle,
                     const std::string& okTitle, bool secure,
                     std::function<void(std::optional<std::string>)> answer) = 0;
};

// Opens the upload screen for library items: destination code, form code, the sharing
// controller handed back by the sheet (may be null).
using ZELUploadPresenter = std::function<void(ui::ViewController& host, const std::vector<ZELEntityFilePtr>& items,
                                              int sharingService, int sharingOption,
                                              ui::ViewController* sharingController)>;

struct ZELExportPanels {
    static std::function<std::unique_ptr<ZELExportProgressPanel>()>& progressPanelMaker();
    static std::function<std::unique_ptr<ZELExportTextPrompt>()>& textPromptMaker();
    static ZELUploadPresenter& uploadPresenter();

    static std::unique_ptr<ZELExportProgressPanel> makeProgressPanel();
    static std::unique_ptr<ZELExportTextPrompt> makeTextPrompt();
};
