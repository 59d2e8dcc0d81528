#pragma once
// The name dialog of a library item: renaming a document or folder, or naming a new folder or
// a new blank document. A thumbnail, one centred field and a hint of the characters a name
// cannot hold, laid out for the view's own width, with Cancel and Done in the navigation bar.
// Done (or the return key) cleans the name; an empty name, or one that is only dots or starts
// with a dot, is refused with an alert and the dialog stays. A rename is carried out here
// through the file manager; a failed one is reported and the cell keeps its name. The new-item
// modes hand the free name to the delegate, which makes the item. Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/Notification.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "store/files/ZELEntityFile.h"

class ZELFileManager;
class ZELRenameVC;
class ZELThumbItemView;

namespace ui {
class ImageView;
class Label;
}  // namespace ui

// Every operation is optional. Not owned.
class ZELRenameVCDelegate {
public:
    virtual ~ZELRenameVCDelegate() = default;
    virtual void ZELRenameVCOnFinishRenaming(ZELRenameVC&, const std::string& /*newPath*/) {}
    virtual void ZELRenameVCOnFinishAddNewFolder(ZELRenameVC&, const std::string& /*folderName*/) {}
    virtual void ZELRenameVCOnFinishAddNewBlankPDF(ZELRenameVC&, const std::string& /*fileName*/) {}
};

class ZELRenameVC : public ui::ViewController, public ui::TextFieldDelegate {
public:
    // What a typed name comes to.
    enum class NameCheck { Ok, Empty, LeadingDot };
    struct CleanedName {
        std::string name;  // what the field shows after Done
        NameCheck check = NameCheck::Ok;
    };
    static constexpr const char* kForbiddenCharacters = "<>|/:*?\"\\";
    static constexpr const char* kHint = "A file name can't contain any of the following characters \\ : / * ? \" < > |";
    static constexpr const char* kEmptyNameMessage = "Please fill file name!";
    static constexpr const char* kLeadingDotMessage = "A file name can't start with a dot!";
    static constexpr const char* kRenameFailedMessage = "The item could not be renamed.";

    ZELRenameVC();
    ~ZELRenameVC() override;

    // The name without the nine characters a name cannot hold.
    static std::string escapeSpecialCharacter(const std::string& text);
    // Trimmed, then without the nine characters, then checked.
    static CleanedName cleanName(const std::string& typed);

    const ZELEntityFilePtr& fileObj() const { return fileObj_; }
    void setFileObj(ZELEntityFilePtr file) { fileObj_ = std::move(file); }
    const std::shared_ptr<ZELThumbItemView>& fileThumb() const { return fileThumb_; }
    void setFileThumb(std::shared_ptr<ZELThumbItemView> cell) { fileThumb_ = std::move(cell); }
    bool isRenameMode() const { return isRenameMode_; }
    void setIsRenameMode(bool rename) { isRenameMode_ = rename; }
    bool isNewFolder() const { return isNewFolder_; }
    void setIsNewFolder(bool folder) { isNewFolder_ = folder; }
    ZELRenameVCDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELRenameVCDelegate* delegate) { delegate_ = delegate; }
    // The store; the default manager when none is set.
    void setFileManager(std::shared_ptr<ZELFileManager> manager) { fileManager_ = std::move(manager); }

    ui::TextField* txtFileName() const { return txtFileName_.get(); }
    ui::ImageView* imgFileThumb() const { return imgFileThumb_.get(); }
    ui::Label* txtLable() const { return txtLable_.get(); }

    // Shows the dialog modally over `host` as the root of a navigation controller.
    void presentFrom(ui::ViewController& host);

    void loadView() override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    void doCancelRenaming();
    // False when the name was refused (the dialog stays).
    bool doDoneRenaming();
    void keyboardWillShow(const foundation::Notification& notification);
    void keyboardWillHide(const foundation::Notification& notification);

    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    std::shared_ptr<ZELFileManager> manager() const;
    void layoutForWidth(float width);
    void dismiss();

    std::shared_ptr<ui::ImageView> imgFileThumb_;
    std::shared_ptr<ui::TextField> txtFileName_;
    ZELEntityFilePtr fileObj_;
    std::shared_ptr<ZELThumbItemView> fileThumb_;
    bool isRenameMode_ = true;
    bool isNewFolder_ = false;
    std::shared_ptr<ui::Label> txtLable_;
    ZELRenameVCDelegate* delegate_ = nullptr;
    std::shared_ptr<ZELFileManager> fileManager_;
    bool observing_ = false;
};
