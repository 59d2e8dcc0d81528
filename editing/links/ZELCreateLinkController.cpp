#include "editing/links/ZELCreateLinkController.h"

#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "app/util/Util.h"
#include "forms/links/ZELLinkAction.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionNamed.h"
#include "forms/links/ZELLinkActionURI.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "store/ZELEntityPage.h"

namespace {

using L = ZELCreateLinkController;

constexpr int kValueFieldTag = 1;

std::string tr(const char* text) { return foundation::localizedString(text); }

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

struct NamedPage {
    const char* title;
    const char* name;
};
constexpr NamedPage kNamedPages[] = {
    {L::kFirstPage, "FirstPage"},
    {L::kLastPage, "LastPage"},
    {L::kNextPage, "NextPage"},
    {L::kPreviousPage, "PreviousPage"},
};

}  // namespace

ZELCreateLinkController::ZELCreateLinkController(std::shared_ptr<ZELPDFPage> page, ZELPDFAnnotationPtr annotation,
                                                 bool isEditMode)
    : page_(std::move(page)), annotation_(std::move(annotation)) {
    currentPageNo_ = page_ ? page_->pageNumber() : 0;
    pageNumber_ = currentPageNo_;
    if (isEditMode) readExistingLink();
    isEditing_ = isEditMode;
}

ZELCreateLinkController::~ZELCreateLinkController() {
    if (urlPrompt_) urlPrompt_->dismissWithClickedButtonIndex(0, false);
}

int ZELCreateLinkController::pageCount() const {
    const auto document = page_ ? page_->document() : nullptr;
    return document ? document->pageCount() : 1;
}

void ZELCreateLinkController::readExistingLink() {
    if (!annotation_) return;
    auto border = foundation::cast<foundation::Array>(annotation_->objectForKey("Border"));
    bool visible = false;
    if (border && border->count() > 2)
        if (auto width = foundation::cast<foundation::Number>(border->objectAtIndex(2))) visible = width->doubleValue() != 0;
    linkType_ = visible ? kVisibleRectangle : kInvisibleRectangle;

    std::shared_ptr<ZELLinkAction> action;
    if (const auto dest = annotation_->objectForKey("Dest"))
        action = ZELLinkAction::linkActionFromDest(dest);
    else
        action = ZELLinkAction::linkActionFromActionDict(annotation_->objectForKey("A"));
    if (!action) return;
    switch (action->kind()) {
    case ZELLinkActionKind::URI:
        linkAction_ = kOpenURL;
        webLink_ = std::static_pointer_cast<ZELLinkActionURI>(action)->URI().value_or("");
        return;
    case ZELLinkActionKind::Named: {
        const std::string* name = std::static_pointer_cast<ZELLinkActionNamed>(action)->namedText();
        for (const auto& named : kNamedPages)
            if (name && *name == named.name) linkAction_ = named.title;
        return;
    }
    case ZELLinkActionKind::GoTo: {
        const auto document = page_ ? page_->document() : nullptr;
        const int target =
            document ? document->lookupPageNoFromLinkAction(std::static_pointer_cast<ZELLinkActionGoTo>(action)) : -1;
        // A page no longer in the document (or never found) leaves the defaults.
        if (target >= 0 && target < pageCount()) {
            linkAction_ = kGoToPage;
            pageNumber_ = target;
        }
        return;
    }
    default:
        return;
    }
}

// --- rows ---

std::vector<std::pair<std::string, std::string>> ZELCreateLinkController::actionRows() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < actionRowCount(); ++row) {
        const std::string title = rowTitle({1, row});
        rows.emplace_back(title, rowValue(title));
    }
    return rows;
}

int ZELCreateLinkController::actionRowCount() const {
    const bool atEnd = currentPageNo_ == 0 || currentPageNo_ == pageCount() - 1;
    return atEnd ? 4 : 5;
}

int ZELCreateLinkController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 1 ? actionRowCount() : 1;
}

std::string ZELCreateLinkController::rowTitle(ui::IndexPath indexPath) const {
    if (indexPath.section == 0) return kVisibleRectangle;
    if (indexPath.section == 2) return kOpenURL;
    switch (indexPath.row) {
    case 0: return kGoToPage;
    case 1: return kFirstPage;
    case 2: return kLastPage;
    case 3: return currentPageNo_ == pageCount() - 1 ? kPreviousPage : kNextPage;
    default: return kPreviousPage;
    }
}

std::string ZELCreateLinkController::rowValue(const std::string& title) const {
    if (title == kGoToPage) return std::to_string(pageNumber_ + 1);
    if (title == kFirstPage) return "1";
    if (title == kLastPage) return std::to_string(pageCount());
    if (title == kNextPage) return std::to_string(currentPageNo_ + 2);
    if (title == kPreviousPage) return std::to_string(currentPageNo_);
    if (title == kOpenURL) return webLink_;
    return {};
}

std::optional<std::string> ZELCreateLinkController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return tr("Link Appearance");
    if (section == 1) return tr("Link Action");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> ZELCreateLinkController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 ui::IndexPath indexPath) {
    const std::string title = rowTitle(indexPath);
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "");
    cell->textLabel().setText(tr(title.c_str()));
    if (indexPath.section == 0) {
        auto toggle = std::make_shared<ui::Switch>();
        toggle->setOn(linkType_ == kVisibleRectangle);
        toggle->addHandler([this](ui::Control& c) { setVisible(static_cast<ui::Switch&>(c).isOn()); },
                           ui::ControlEventValueChanged);
        cell->setAccessoryView(toggle);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    const float width = table.bounds().width();
    const bool editable = title == kGoToPage;
    auto field = std::make_shared<ui::TextField>(isPad() ? graphics::Rect(width - 250, 2, 150, 40)
                                                         : graphics::Rect(width - 160, 2, 110, 40));
    field->setTag(kValueFieldTag);
    field->setTextAlignment(graphics::TextAlignment::Right);
    field->setKeyboardType(ui::KeyboardType::NumberPad);
    field->setText(rowValue(title));
    field->setEnabled(editable);
    if (editable) {
        field->setBackgroundColor(graphics::Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 1));
        field->setTextColor(graphics::Color::gray(0.33f));
        field->setDelegate(this);
    } else {
        field->setBackgroundColor(graphics::Color::clear());
        field->setTextColor(graphics::Color::rgb(0x43 / 255.0f, 0x5D / 255.0f, 0x8D / 255.0f, 1));
    }
    cell->contentView().addSubview(field);
    if (title == linkAction_) cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    return cell;
}

std::optional<ui::IndexPath> ZELCreateLinkController::willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.section == 0) return std::nullopt;
    return indexPath;
}

void ZELCreateLinkController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    chooseRow(rowTitle(indexPath));
}

// --- choices ---

void ZELCreateLinkController::setVisible(bool visible) { linkType_ = visible ? kVisibleRectangle : kInvisibleRectangle; }

void ZELCreateLinkController::chooseRow(const std::string& title) {
    if (title == kGoToPage) {
        const auto document = page_ ? page_->document() : nullptr;
        if (!document) return;
        pageGrid_ = std::make_shared<ZELPageManagementController>(document, 1);
        pageGrid_->setThumbSize({150, 200});
        pageGrid_->setSelectedPage(pageNumber_);
        pageGrid_->setDelegate(this);
        presentViewController(std::make_shared<ui::NavigationController>(pageGrid_), true);
        return;
    }
    if (title == kOpenURL) {
        if (urlPrompt_) urlPrompt_->dismissWithClickedButtonIndex(0, false);
        urlPrompt_ = ui::AlertView::showWithBlocks(
            tr("Enter URL for this link"), "", tr("Cancel"), {tr("OK")},
            [this](int index) {
                if (index != 0 || !urlPrompt_) return;
                const auto* field = urlPrompt_->textFieldAtIndex(0);
                applyURLText(field ? field->text() : std::string());
            },
            {});
        urlPrompt_->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        if (auto* field = urlPrompt_->textFieldAtIndex(0)) {
            field->setText(webLink_);
            field->setKeyboardType(ui::KeyboardType::URL);
        }
        return;
    }
    linkAction_ = title;
    actionChosen_ = true;
    reload();
}

void ZELCreateLinkController::applyURLText(const std::string& text) {
    const std::string url = Util::trimString(text);
    // An empty address keeps whatever was chosen before.
    if (url.empty()) return;
    webLink_ = url;
    linkAction_ = kOpenURL;
    actionChosen_ = true;
    reload();
}

void ZELCreateLinkController::pageManagementControllerDidSelectPage(int page) {
    pageNumber_ = std::clamp(page, 0, std::max(0, pageCount() - 1));
    linkAction_ = kGoToPage;
    actionChosen_ = true;
    reload();
}

void ZELCreateLinkController::applyTypedPage(const std::string& text) {
    int typed = std::atoi(Util::trimString(text).c_str());
    typed = std::min(typed, pageCount());
    pageManagementControllerDidSelectPage(typed - 1);
}

void ZELCreateLinkController::textFieldDidBeginEditing(ui::TextField&) {
    linkAction_ = kGoToPage;
    actionChosen_ = true;
}

void ZELCreateLinkController::textFieldDidEndEditing(ui::TextField& field) {
    const int capped = std::min(std::atoi(Util::trimString(field.text()).c_str()), pageCount());
    field.setText(std::to_string(std::max(capped, 1)));
    applyTypedPage(field.text());
}

bool ZELCreateLinkController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZELCreateLinkController::reload() {
    if (tableView_) tableView_->reloadData();
}

// --- Done and Close ---

foundation::ObjectPtr ZELCreateLinkController::buildAction() const {
    auto action = foundation::Dictionary::make();
    if (linkAction_ == kGoToPage) {
        const auto document = page_ ? page_->document() : nullptr;
        const auto row = document ? document->entityPageWithPageNo(pageNumber_) : nullptr;
        if (!row) return nullptr;
        const auto num = row->num();
        const auto gen = row->gen();
        auto target = ZELIndirectObject::make(num ? int32_t(num->longLongValue()) : 0, gen ? int32_t(gen->longLongValue()) : 0,
                                              nullptr);
        if (const auto id = row->pageID()) target->setObjectID(id->value());
        auto destination = foundation::Array::make();
        destination->addObject(target);
        destination->addObject(ZELNameObject::make("Fit"));
        action->setObject(ZELNameObject::make("GoTo"), "S");
        action->setObject(destination, "D");
        return action;
    }
    if (linkAction_ == kOpenURL) {
        action->setObject(ZELNameObject::make("URI"), "S");
        action->setObject(foundation::str(webLink_), "URI");
        return action;
    }
    for (const auto& named : kNamedPages)
        if (linkAction_ == named.title) {
            action->setObject(ZELNameObject::make("Named"), "S");
            action->setObject(ZELNameObject::make(named.name), "N");
            return action;
        }
    return nullptr;
}

void ZELCreateLinkController::doDone() {
    if (finished_) return;
    if (auto* responder = ui::Responder::firstResponder()) responder->resignFirstResponder();
    if (annotation_) {
        auto border = foundation::Array::make();
        border->addObject(foundation::integer(0));
        border->addObject(foundation::integer(0));
        border->addObject(foundation::integer(linkType_ == kVisibleRectangle ? 1 : 0));
        annotation_->setObject(border, "Border");
        // An existing link keeps its action until the user picks another.
        if (!isEditing_ || actionChosen_) {
            if (auto action = buildAction()) {
                annotation_->setObject(action, "A");
                annotation_->removeObjectForKey("Dest");
            }
        }
        annotation_->setHasChange(true);
        if (page_) page_->updateAnnotation(annotation_);
    }
    finished_ = true;
    if (delegate_ && annotation_) delegate_->ZELCreateLinkControllerDidUpdateLinkAnnotation(annotation_, isEditing_);
    close();
}

void ZELCreateLinkController::doCancel() {
    if (finished_) return;
    if (auto* responder = ui::Responder::firstResponder()) responder->resignFirstResponder();
    finished_ = true;
    auto annotation = std::move(annotation_);
    if (!isEditing_ && delegate_ && annotation) delegate_->ZELCreateLinkControllerDidCancelCreateLinkAnnotation(annotation);
    close();
}

void ZELCreateLinkController::close() {
    if (urlPrompt_) urlPrompt_->dismissWithClickedButtonIndex(0, false);
    ViewController* shown = this;
    while (shown->parentViewController()) shown = shown->parentViewController();
    if (shown->presentingViewController()) shown->presentingViewController()->dismissViewControllerAnimated(true);
}

void ZELCreateLinkController::loadView() {
    auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, 540, 620));
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    root->addSubview(tableView_);
    auto close = std::make_shared<ui::BarButtonItem>(tr("Close"), ui::BarButtonItemStyle::Bordered);
    close->setHandler([this](ui::BarButtonItem&) { doCancel(); });
    auto done = std::make_shared<ui::BarButtonItem>(tr("Done"), ui::BarButtonItemStyle::Done);
    done->setHandler([this](ui::BarButtonItem&) { doDone(); });
    navigationItem().setLeftBarButtonItem(close);
    navigationItem().setRightBarButtonItem(done);
    setTitle(tr(isEditing_ ? "Edit Link" : "Create Link"));
    setView(root);
}
