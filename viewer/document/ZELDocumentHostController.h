#pragma once
// The window of one open document: its reader full screen under a tab bar (the document's name
// and Library, which returns to the library) that starts hidden and that a tap on a page shows
// and hides. Opening records the document as the most recently opened one. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "viewer/base/ZELBaseViewController.h"
#include "viewer/document/ZELDocumentController.h"

class ZELDocumentHostDelegate {
public:
    virtual ~ZELDocumentHostDelegate() = default;
    // After the window went away; `reload`: the library list must reload.
    virtual void documentHostDidReturnLibrary(bool reload) = 0;
};

class ZELDocumentHostController : public ZELBaseViewController, public ZELDocumentDelegate {
public:
    static constexpr float kTabBarHeight = 44;

    ZELDocumentHostController(std::string packagePath, std::string fileName, int page = 0);
    ~ZELDocumentHostController() override;

    ZELDocumentHostDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELDocumentHostDelegate* delegate) { delegate_ = delegate; }
    const std::string& packagePath() const { return packagePath_; }
    ZELDocumentController* reader() const { return reader_.get(); }
    ui::Label* nameLabel() const { return nameLabel_.get(); }
    ui::Button* doneButton() const { return doneButton_.get(); }
    ui::View* tabBar() const { return tabBar_.get(); }
    // The first page is on screen.
    bool hasPage() const { return reader_ && reader_->firstPageShown(); }

    // Closes the document, dismisses the window and tells the delegate.
    void done();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    // The desktop's moving keys go to the reader.
    bool keyPressed(ui::Key key) override { return reader_ && reader_->keyPressed(key); }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    uint32_t supportedInterfaceOrientations() override { return 30; }
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) override;

    // ZELDocumentDelegate
    void documentControllerDidShowHideTabar() override;
    bool isTabbarHidden() const override { return tabBarHidden_; }
    float tabBarHeight() const override { return kTabBarHeight; }
    void hideTabbar() override;
    int selectedPage(const ZELDocumentController&) const override { return selectedPage_; }
    void setSelectedPage(const ZELDocumentController&, int page) override { selectedPage_ = page; }
    void documentControllerAskToReturnLibrary() override { done(); }

private:
    void layoutReader();

    std::string packagePath_;
    std::string fileName_;
    int selectedPage_ = 0;
    bool tabBarHidden_ = true;
    bool closed_ = false;
    ZELDocumentHostDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ZELDocumentController> reader_;
    std::shared_ptr<ui::View> tabBar_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Button> doneButton_;
};
