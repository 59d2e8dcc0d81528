/*
 * Builds a grid of page templates and passes the tapped one to the delegate. The constructor fills
 * three lists that share one index: the shown name, the picture file and the PDF file. The grid
 * asks for cells by that index, and a tap uses the same index to find the PDF. Entry 0 is the
 * blank page and has no files, so it takes its own path both in drawing and in choosing. A paper
 * is reported only after its PDF has been found in the resources.
 */
#include "viewer/panels/ZELInsertPageOptionController.h"

#include "PDFEngines/ZELPDFDocument.h"
#include "app/util/Util.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "viewer/panels/ZELThumbnailView.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

// The picture and the name inside a template cell.
class TemplateCell : public ui::GridViewCell {
public:
    // The layout is computed once from the given size. A cell of 125 x 200 gets a picture of 115 x
    // 150 that ends at y 155, and a label from 160 to 190. The 50 taken from the height is the
    // room for the label and its margins.
    TemplateCell(graphics::Size size) : ui::GridViewCell("template") {
        auto content = std::make_shared<ui::View>(graphics::Rect({}, size));
        content->setBackgroundColor(graphics::Color::clear());
        image = std::make_shared<ui::ImageView>(graphics::Rect(5, 5, size.width - 10, size.height - 50));
        image->setContentMode(ui::ViewContentModeScaleAspectFit);
        image->setBackgroundColor(graphics::Color::clear());
        ZELThumbnailView::applyShadow(image->layer());
        content->addSubview(image);
        label = std::make_shared<ui::Label>(graphics::Rect(0, image->frame().maxY() + 5, size.width, 30));
        label->setBackgroundColor(graphics::Color::clear());
        label->setFont(graphics::Font::systemFont(13));
        label->setTextAlignment(graphics::TextAlignment::Center);
        content->addSubview(label);
        setContentView(content);
    }
    std::shared_ptr<ui::ImageView> image;
    std::shared_ptr<ui::Label> label;
};

}  // namespace

ZELInsertPageOptionController::ZELInsertPageOptionController() {
    // The order here must match bgThumbs_ and pdfBackgrounds_ below. A new template needs an entry
    // at the same place in all three lists, since nothing but the position ties them together.
    for (const char* name : {"Blank Page", "Ruled", "Music", "Squared", "Ruled Slide", "Music Slide", "Squared Slide"})
        bgNames_.push_back(foundation::localizedString(name));
    bgThumbs_ = {"", "ruled-paper-w.png", "musical-paper-w.png", "squared-paper-w.png", "ruled-paper-landscape-w.png",
                 "musical-paper-landscape-w.png", "squared-paper-landscape-w.png"};
    pdfBackgrounds_ = {"", "ruled-paper-w.pdf", "musical-paper-w.pdf", "squared-paper-w.pdf", "ruled-paper-landscape-w.pdf",
                       "musical-paper-landscape-w.pdf", "squared-paper-landscape-w.pdf"};
}

ZELInsertPageOptionController::~ZELInsertPageOptionController() {
    delegate_ = nullptr;
    // The root view also holds the grid, so it can outlive this controller. Its plain pointers
    // back to this object are cleared here.
    if (gridView_) gridView_->setDataSource(nullptr), gridView_->setActionDelegate(nullptr);
}

graphics::Size ZELInsertPageOptionController::contentSizeForViewInPopover() const {
    return isPad() ? graphics::Size{400, 450} : graphics::Size{300, 250};
}

void ZELInsertPageOptionController::loadView() {
    setTitle(foundation::localizedString("New Page"));
    const graphics::Size size = contentSizeForViewInPopover();
    auto root = std::make_shared<ui::View>(graphics::Rect({}, size));
    root->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    root->setOpaque(true);
    root->setAutoresizesSubviews(true);
    gridView_ = std::make_shared<ui::GridView>(root->bounds());
    gridView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    gridView_->setBackgroundColor(graphics::Color::clear());
    const float gap = isPad() ? 5 : 3;
    gridView_->setItemSpacing(gap);
    gridView_->setMinEdgeInsets({gap, gap, gap, gap});
    gridView_->setCenterGrid(false);
    gridView_->setDataSource(this);
    gridView_->setActionDelegate(this);
    root->addSubview(gridView_);
    setView(root);
    gridView_->reloadData();
}

graphics::Size ZELInsertPageOptionController::sizeForItemsInGridView(ui::GridView& grid) {
    const float W = grid.bounds().size.width;
    // Three columns need two spacings and two edges, so four gaps: 20 on the pad and 12 elsewhere.
    // At a width of 400 a cell is 125 wide and a row takes 395; at 300 it is 95 and a row takes
    // 297.
    return isPad() ? graphics::Size{(W - 25) / 3, 200} : graphics::Size{(W - 15) / 3, 150};
}

std::shared_ptr<ui::GridViewCell> ZELInsertPageOptionController::cellForItemAtIndex(ui::GridView& grid, int index) {
    auto cell = std::dynamic_pointer_cast<TemplateCell>(grid.dequeueReusableCellWithIdentifier("template"));
    if (!cell) cell = std::make_shared<TemplateCell>(sizeForItemsInGridView(grid));
    const size_t i = static_cast<size_t>(index);
    cell->label->setText(bgNames_[i]);
    auto picture = bgThumbs_[i].empty() ? nullptr : graphics::Image::fromFile(foundation::resourcesDirectory() + "/" + bgThumbs_[i]);
    cell->image->setImage(picture);
    // The blank page: an empty white area, also in a reused cell.
    cell->image->setBackgroundColor(picture ? graphics::Color::clear() : graphics::Color::white());
    return cell;
}

void ZELInsertPageOptionController::didTapOnItemAtIndex(ui::GridView&, int index) {
    // The range is checked before the cast, because -1 as a size_t would become a huge index.
    if (!delegate_ || index < 0 || index >= static_cast<int>(pdfBackgrounds_.size())) return;
    // Entry 0 has an empty file name, so it must leave before the resource lookup below.
    if (index == 0) return delegate_->insertPageOptionControllerDidChooseBlankPage();
    const std::string& paper = pdfBackgrounds_[static_cast<size_t>(index)];
    // Resolved as the insert resolves it: a paper the resources lack would give a plain page.
    if (ZELPDFDocument::backgroundResourcePath(paper).empty()) {
        const std::string message = foundation::localizedString("\"%@\" cannot be inserted: %@ is missing from the application's resources.");
        // The inner call puts in the name and the outer one the file, such as "Ruled" and
        // ruled-paper-w.pdf. The delegate hears nothing, so the user can pick another page.
        Util::displayAlertWithMessage(foundation::withArgument(foundation::withArgument(message, bgNames_[static_cast<size_t>(index)]), paper), 0);
        return;
    }
    delegate_->insertPageOptionControllerDidChooseImagePaperWithName(paper);
}
