#pragma once
// The document screen the home screen presents: the document's name, its first page at the
// screen's width (made on the shared operation queue) and Done, which returns to the library.
// Opening records the document as the most recently opened one. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

class ZELManagedDocument;
class ZELPDFDocument;
namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class ZELDocumentPageVCDelegate {
public:
    virtual ~ZELDocumentPageVCDelegate() = default;
    // After the screen went away; `reload`: the library list must reload.
    virtual void documentPageVCDidReturnLibrary(bool reload) = 0;
};

class ZELDocumentPageVC : public ui::ViewController {
public:
    ZELDocumentPageVC(std::string packagePath, std::string fileName);
    ~ZELDocumentPageVC() override;

    ZELDocumentPageVCDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELDocumentPageVCDelegate* delegate) { delegate_ = delegate; }
    const std::string& packagePath() const { return packagePath_; }

    // Dismisses the screen, closes the document and tells the delegate.
    void done();

    ui::Label* nameLabel() const { return nameLabel_.get(); }
    ui::Button* doneButton() const { return doneButton_.get(); }
    ui::ImageView* pageView() const { return pageView_.get(); }
    // The first page is on screen.
    bool hasPage() const;

    void loadView() override;
    void viewDidLoad() override;

private:
    void showFirstPage();
    void closeDocument();

    std::string packagePath_;
    std::string fileName_;
    ZELDocumentPageVCDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ZELManagedDocument> document_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Button> doneButton_;
    std::shared_ptr<ui::ImageView> pageView_;
};
