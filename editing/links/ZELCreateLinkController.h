#pragma once
// The create-link screen: whether a link's rectangle is drawn, and what the link does (go to a
// page picked in the page grid or typed, to the first, last, next or previous page, or open a
// web address). Nothing reaches the annotation before Done, which writes /Border and /A (and
// drops /Dest, which readers would follow first). In edit mode an action the screen cannot show
// (JavaScript, Launch, another named action, an unresolved destination) is kept unless the user
// picks another. Runs inside a navigation controller presented modally. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELCreateLinkControllerDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "viewer/panels/ZELPageManagementController.h"

class ZELPDFPage;
namespace ui {
class AlertView;
class Switch;
}  // namespace ui

class ZELCreateLinkController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate,
                                public ui::TextFieldDelegate,
                                public ZELPageManagementControllerDelegate {
public:
    static constexpr const char* kVisibleRectangle = "Visible Rectangle";
    static constexpr const char* kInvisibleRectangle = "Invisible Rectangle";
    static constexpr const char* kGoToPage = "Go to page (Tap here to select)";
    static constexpr const char* kFirstPage = "Go to first page";
    static constexpr const char* kLastPage = "Go to last page";
    static constexpr const char* kNextPage = "Go to next page";
    static constexpr const char* kPreviousPage = "Go to previous page";
    static constexpr const char* kOpenURL = "Open a URL";

    ZELCreateLinkController(std::shared_ptr<ZELPDFPage> page, ZELPDFAnnotationPtr annotation, bool isEditMode);
    ~ZELCreateLinkController() override;

    void setDelegate(ZELCreateLinkControllerDelegate* delegate) { delegate_ = delegate; }

    // The choices (titles as above, untranslated).
    const std::string& linkType() const { return linkType_; }
    const std::string& linkAction() const { return linkAction_; }
    const std::string& webLink() const { return webLink_; }
    int pageNumber() const { return pageNumber_; }
    bool isEditing() const { return isEditing_; }
    // The action rows of section 1 with their values, as shown.
    std::vector<std::pair<std::string, std::string>> actionRows() const;

    // What the rows do: the switch, a row's title chosen, the URL prompt's OK, a page applied.
    void setVisible(bool visible);
    void chooseRow(const std::string& title);
    void applyURLText(const std::string& text);
    void pageManagementControllerDidSelectPage(int page) override;
    // The typed page number (1-based, capped at the page count).
    void applyTypedPage(const std::string& text);
    ui::AlertView* urlPrompt() const { return urlPrompt_.get(); }
    ZELPageManagementController* pageGrid() const { return pageGrid_.get(); }

    void doDone();
    void doCancel();

    void loadView() override;
    ui::TableView* tableView() const { return tableView_.get(); }

    // ui::TableViewDataSource, ui::TableViewDelegate
    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    // ui::TextFieldDelegate (the typed page)
    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void readExistingLink();
    int pageCount() const;
    int actionRowCount() const;
    std::string rowTitle(ui::IndexPath indexPath) const;
    std::string rowValue(const std::string& title) const;
    foundation::ObjectPtr buildAction() const;
    void reload();
    void close();

    std::shared_ptr<ZELPDFPage> page_;
    ZELPDFAnnotationPtr annotation_;
    ZELCreateLinkControllerDelegate* delegate_ = nullptr;  // not owned
    std::string linkType_ = kVisibleRectangle;
    std::string linkAction_ = kGoToPage;
    std::string webLink_;
    int pageNumber_ = 0;
    int currentPageNo_ = 0;
    bool isEditing_ = false;
    bool actionChosen_ = false;  // the user picked an action on this screen
    bool finished_ = false;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::AlertView> urlPrompt_;
    std::shared_ptr<ZELPageManagementController> pageGrid_;
};
