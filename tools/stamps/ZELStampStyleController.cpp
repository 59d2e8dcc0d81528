/*
 * Shows named stamps and the user's own picture stamps in one scrolling grid, and hands a tapped
 * one to the delegate. The grid keeps no stamp data: it asks the controller through its function
 * members for the count, cell size and image, and `stamGroup_` decides which of the two lists
 * answers. Named previews are drawn, and picture files decoded, on background queues; the results
 * are posted to the main queue, which alone changes the lists and the grid. Those blocks check the
 * shared `alive_` flag before they touch the controller. Positions in the grid double as indexes
 * into the lists, so a list that changes length needs a full reload.
 */
#include "tools/stamps/ZELStampStyleController.h"

#include <algorithm>
#include <cctype>

#include "app/util/Util.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/stamps/ZELStampDrawer.h"
#include "editing/stamps/ZELStampStyle.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

// Text after the last dot, in lower case: "a.b.PNG" gives "png"; a name with no dot, or ending in
// one, gives an empty string. The cast to unsigned char is needed because tolower is undefined for
// negative char values, which bytes of UTF-8 names can be.
std::string lowerExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

constexpr int kAddSheetTag = 1;

// The picture scaled to fill `size` points at `scale`, centred and cut, as the cell shows it;
// any thread.
graphics::ImagePtr fillingPreview(const graphics::Image& image, graphics::Size size, float scale) {
    const graphics::Size natural = image.size();
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes; the natural
    // size is divided by below.
    if (!(size.width > 0) || !(size.height > 0) || !(natural.width > 0) || !(natural.height > 0)) return nullptr;
    auto context = graphics::Context::makeBitmap(size, scale, true);
    if (!context) return nullptr;
    // The larger ratio makes the picture cover both sides. A 400x300 picture in 80x40 points gives
    // max(0.2, 0.133) = 0.2, so it is drawn 80x60 at y = -10 and loses 10 points at the top and at
    // the bottom.
    const float k = std::max(size.width / natural.width, size.height / natural.height);
    const graphics::Size drawn{natural.width * k, natural.height * k};
    context->drawImageTopDown({(size.width - drawn.width) / 2, (size.height - drawn.height) / 2, drawn.width, drawn.height},
                              image);
    return graphics::Context::takeImage(std::move(context));
}

}  // namespace

// --- grid ---

ZELStampGridView::ZELStampGridView(graphics::Rect frame) : ui::ScrollView(frame) {}

// Places an item from its index alone, left to right and then down. With a grid 310 wide, spacing
// 5 and items 95x59, the columns are int(305 / 100) = 3, so index 4 is row 1, column 1, at x =
// 105, y = 69. At least one column is kept, because the index is divided by the count.
graphics::Rect ZELStampGridView::cellFrame(int index) const {
    const graphics::Size item = itemSize ? itemSize() : graphics::Size{};
    const float width = bounds().width() - 2 * itemSpacing;
    const int columns = std::max(1, int((width + itemSpacing) / (item.width + itemSpacing)));
    const int row = index / columns, column = index % columns;
    return {itemSpacing + column * (item.width + itemSpacing), itemSpacing + row * (item.height + itemSpacing),
            item.width, item.height};
}

// Throws away every cell and builds new ones from the callbacks. It has to run whenever items are
// added, removed or swapped for the other list, since each cell's handlers hold the position it
// was built with.
void ZELStampGridView::reloadData() {
    for (auto& cell : cells_) cell.view->removeFromSuperview();
    cells_.clear();
    const int count = numberOfItems ? numberOfItems() : 0;
    for (int i = 0; i < count; ++i) {
        Cell cell;
        cell.view = std::make_shared<ui::View>(cellFrame(i));
        const graphics::Rect f = cell.view->bounds();
        // The inset of 10 on each side is the 20 points that customContentSize() takes off the
        // cell, so a preview made at that size fits this view exactly.
        cell.content = std::make_shared<ui::ImageView>(f.inset(10, 10));
        cell.content->layer().setCornerRadius(5);
        cell.content->layer().setBorderWidth(1);
        cell.content->layer().setBorderColor(graphics::Color::rgb(0, 0, 0, 0.3f));
        cell.content->setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.1f));
        cell.content->setClipsToBounds(true);
        cell.content->setContentMode(fillsCells && fillsCells() ? ui::ViewContentModeScaleAspectFill
                                                                : ui::ViewContentModeScaleAspectFit);
        cell.content->setImage(imageAt ? imageAt(i) : nullptr);
        cell.view->addSubview(cell.content);
        cell.view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this, i](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureRecognizerState::Ended && didTapItem) didTapItem(i);
        }));
        // The button's centre falls on (10, 10), the top left corner of the inset picture, so it
        // reaches 5 points outside the cell.
        cell.remove = std::make_shared<ui::Button>(graphics::Rect{-15 + 10, -15 + 10, 30, 30});
        if (auto icon = ZELBundleImage("page_close")) cell.remove->setImage(icon, 0);
        else cell.remove->setTitle("×", 0);
        // Edit mode outlives a reload: after one deletion the remaining cells come back with their
        // delete buttons still showing.
        cell.remove->setHidden(!editing_);
        cell.remove->addHandler([this, i](ui::Control&) { if (didAskToDelete) didAskToDelete(i); },
                                ui::ControlEventTouchUpInside);
        cell.view->addSubview(cell.remove);
        addSubview(cell.view);
        cells_.push_back(std::move(cell));
    }
    // The scroll height ends one spacing below the last cell; with no items the empty rectangle
    // leaves just that spacing.
    const graphics::Rect last = count > 0 ? cellFrame(count - 1) : graphics::Rect{};
    setContentSize({bounds().width(), last.maxY() + itemSpacing});
    setNeedsDisplay();
}

// Swaps one picture without rebuilding the cell, for previews that arrive late. It suits changes
// that keep the item count; an index without a cell is ignored.
void ZELStampGridView::reloadItem(int index) {
    if (index < 0 || index >= int(cells_.size())) return;
    cells_[size_t(index)].content->setImage(imageAt ? imageAt(index) : nullptr);
}

void ZELStampGridView::setEditing(bool editing) {
    editing_ = editing;
    for (auto& cell : cells_) cell.remove->setHidden(!editing);
}

ui::ImageView* ZELStampGridView::cellContent(int index) const {
    return index >= 0 && index < int(cells_.size()) ? cells_[size_t(index)].content.get() : nullptr;
}

ui::Button* ZELStampGridView::deleteButton(int index) const {
    return index >= 0 && index < int(cells_.size()) ? cells_[size_t(index)].remove.get() : nullptr;
}

// Compares in content coordinates: the visible area starts at the scroll offset and has the size
// of the bounds. Items cut by the edge count as visible.
std::vector<int> ZELStampGridView::visibleItems() const {
    std::vector<int> out;
    const graphics::Rect visible{contentOffset(), bounds().size};
    for (int i = 0; i < int(cells_.size()); ++i)
        if (cellFrame(i).intersects(visible)) out.push_back(i);
    return out;
}

// Cell positions depend on the grid's current width, so they are worked out again at each layout.
void ZELStampGridView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    for (int i = 0; i < int(cells_.size()); ++i) cells_[size_t(i)].view->setFrame(cellFrame(i));
}

// --- picker ---

ZELStampStyleController::ZELStampStyleController(std::string stampsDirectory)
    : stampsDirectory_(stampsDirectory.empty() ? defaultStampsDirectory() : std::move(stampsDirectory)) {
    // The order of these three lists is the order in the grid: 14 standard names at 0 to 13, 3
    // sign-here names at 14 to 16, 4 dynamic ones at 17 to 20. drawPreviews() and didTapItem()
    // both count on it. "Approved" is in two lists; the "#D" prefix added later tells the dynamic
    // one apart.
    arrData_ = {"Approved",     "Asls",         "Confidential", "Departmental",     "Draft",
                "Experimental", "Expired",      "Final",        "ForComment",       "ForPublicRelease",
                "NotApproved",  "NotPublicRelease", "Sold",     "TopSecret"};
    signHereArr_ = {"Witness", "InitialHere", "SignHere"};
    dynamicArr_ = {"Revised", "Reviewed", "Received", "Approved"};
    loadImageData();
}

// Blocks still queued hold their own copy of the pointer to this flag, so they can read it after
// the controller has gone and return without using `this`.
ZELStampStyleController::~ZELStampStyleController() { *alive_ = false; }

std::string ZELStampStyleController::defaultStampsDirectory() { return foundation::libraryDirectory() + "/stamps"; }

// Full paths of the pictures in the directory; a directory that cannot be listed gives an empty
// result. Hidden files and folders are skipped, even a folder named "x.png". Letter case in the
// extension does not matter, but "jpeg" is not accepted.
std::vector<std::string> ZELStampStyleController::customStampFiles(const std::string& directory) {
    std::vector<std::string> out;
    const auto names = foundation::contentsOfDirectoryAtPath(directory);
    if (!names) return out;
    for (const std::string& name : *names) {
        if (name.empty() || name[0] == '.') continue;
        const std::string ext = lowerExtension(name);
        if (ext != "png" && ext != "jpg") continue;
        const std::string path = directory + "/" + name;
        if (foundation::isDirectoryAtPath(path)) continue;
        out.push_back(path);
    }
    // Sorting gives the stamps a fixed order that does not hang on how the directory is listed. It
    // compares bytes, so capitals come before small letters.
    std::sort(out.begin(), out.end());
    return out;
}

// Puts an empty entry in the list for each file first, then starts its decoding. The order is thus
// fixed up front, and pictures may finish in any order because imageDecoded() finds its entry by
// path. The constructor calls this before there is a grid.
void ZELStampStyleController::loadImageData() {
    currentImageData_.clear();
    // Decoded and scaled to the cell in the background, so the main thread only shows them.
    const graphics::Size previewSize = customContentSize();
    const float scale = ui::Screen::mainScreen().scale();
    for (const std::string& path : customStampFiles(stampsDirectory_)) {
        currentImageData_.push_back({path, nullptr, nullptr});
        // Counted up once per file here and down once in imageDecoded(), whether or not the file
        // decodes.
        ++pending_;
        auto alive = alive_;
        foundation::dispatchAsync(foundation::globalQueue(foundation::DispatchQueue::Priority::Default),
                                  [this, alive, path, previewSize, scale] {
                                      if (!*alive) return;
                                      graphics::ImagePtr image = graphics::Image::fromFile(path);
                                      graphics::ImagePtr preview =
                                          image ? fillingPreview(*image, previewSize, scale) : nullptr;
                                      // The list may be changed on the main queue only, so the
                                      // worker passes its result there; the flag is read again
                                      // because the controller can go away while the picture is
                                      // being decoded.
                                      foundation::dispatchAsync(foundation::mainQueue(), [this, alive, path, image, preview] {
                                          if (*alive) imageDecoded(path, image, preview);
                                      });
                                  });
    }
}

// Size of the picture inside a custom cell, three to a row. Before the grid exists it uses the
// width loadView() will give it. On the pad that is 310: the item is (310 - 25) / 3 = 95 by (310 -
// 15) / 5 = 59, and the picture 75x39. The 25 covers four gaps of 5 with 5 to spare; the height is
// the same as a named stamp's cell.
graphics::Size ZELStampStyleController::customContentSize() const {
    float width = grid_ ? grid_->bounds().width() : 0;
    if (!grid_) width = (isPad() ? 320 : ui::Application::sharedApplication().applicationFrame().width()) - 10;
    const float d = isPad() ? 15 : 9;
    const graphics::Size item{(width - (isPad() ? 25 : 15)) / 3, (width - d) / 5};
    return {item.width - 20, item.height - 20};
}

void ZELStampStyleController::imageDecoded(const std::string& path, graphics::ImagePtr image,
                                           graphics::ImagePtr preview) {
    --pending_;
    // The entry can be gone by now, if the user deleted the stamp while it was being decoded; the
    // result is then dropped.
    auto it = std::find_if(currentImageData_.begin(), currentImageData_.end(),
                           [&](const CustomStamp& s) { return s.imagePath == path; });
    if (it == currentImageData_.end()) return;
    const int index = int(it - currentImageData_.begin());
    if (!image) {
        // Files that do not decode are not listed.
        currentImageData_.erase(it);
        // Removing an entry shifts all later positions, so the whole grid is rebuilt, whereas a
        // picture that did decode needs its own cell refreshed and no more. With the other tab
        // showing nothing is done here, as switching tabs reloads the grid.
        if (grid_ && stamGroup_ == 1) grid_->reloadData();
        return;
    }
    it->image = std::move(image);
    it->preview = std::move(preview);
    if (grid_ && stamGroup_ == 1) grid_->reloadItem(index);
}

// Fits the stamp's natural proportions into `rect` with a margin of 5 on each side, centred. For a
// natural size of 200x50 in a 120x60 rectangle at the origin, 110 / 4 = 27.5 is below 50, so the
// result is 110x27.5 at (5, 16.25). An unknown name or an empty size gives a zero-sized rectangle
// at the centre.
graphics::Rect ZELStampStyleController::rectForStampWithOriginalRect(graphics::Rect rect, const std::string& name,
                                                                    bool signHere, bool dynamic) {
    ZELStampStyle styles;
    auto style = styles.styleForStamp(name);
    if (!style) return {rect.midX(), rect.midY(), 0, 0};
    const std::string* text = foundation::textOf(style->objectForKey("text"));
    std::string full = text ? *text : "";
    // A dynamic stamp carries a second line with the author and the current date, which has to be
    // measured too because it changes the proportions.
    if (dynamic)
        full += "\n" + ZELStampDrawer::dynamicLine(Util::getAuthor(), Util::PDFDateStringFromDate(*foundation::Date::now()));
    const graphics::Size natural = ZELStampDrawer::naturalSize(*style, full);
    auto paddingNumber = foundation::cast<foundation::Number>(style->objectForKey("Padding"));
    const float padding = paddingNumber ? paddingNumber->floatValue() : 0;
    float w = natural.width, h = natural.height;
    // Sign-here stamps are made a quarter wider apart from their padding: a width of 90 with
    // padding 10 becomes 10 + 80 * 1.25 = 110.
    if (signHere) w = padding + (w - padding) * 1.25f;
    if (!(w > 0) || !(h > 0)) return {rect.midX(), rect.midY(), 0, 0};
    const float a = w / h;
    const float aw = rect.width() - 10, ah = rect.height() - 10;
    graphics::Size size = aw / a < ah ? graphics::Size{aw, aw / a} : graphics::Size{ah * a, ah};
    return {rect.midX() - size.width / 2, rect.midY() - size.height / 2, size.width, size.height};
}

// Makes an annotation and a bitmap for each name. It works from its arguments and reads no member,
// which lets it run off the main thread. `width` is that of the whole view: on the pad 320 gives x
// = 295 and a cell of 147.5x59, the same as itemSize() gets from the grid's 310.
ZELStampStyleController::Previews ZELStampStyleController::drawPreviews(const Names& names, float width, bool pad,
                                                                      float scale) {
    const float x = width - 10 - (pad ? 15 : 9);
    const graphics::Size cell{x / 2, x / 5};
    Previews out;
    const graphics::Color yellow = graphics::Color::rgb(1, 1, 0, 1);
    auto add = [&](const std::string& name, bool signHere, bool dynamic) {
        const graphics::Rect r = rectForStampWithOriginalRect({0, 0, cell.width, cell.height}, name, signHere, dynamic);
        out.annotations.push_back(ZELAnnotationBuilder::stampAnnotationWithRect(r, yellow, dynamic ? "#D" + name : name));
    };
    for (const auto& n : names.standard) add(n, false, false);
    for (const auto& n : names.signHere) add(n, true, false);
    for (const auto& n : names.dynamic) add(n, false, true);
    for (const auto& annotation : out.annotations) {
        // The bitmap's own space is y up, as the page's.
        auto context = graphics::Context::makeBitmap(cell, scale);
        if (!context) {
            // A null image holds the place, so that images and annotations keep matching by index.
            out.images.push_back(nullptr);
            continue;
        }
        ZELStampDrawer(annotation).drawInContext(*context);
        out.images.push_back(graphics::Context::takeImage(std::move(context)));
    }
    return out;
}

// Does the drawing at once on the calling thread; buildAnnotationListInBackground() fills the same
// two lists without blocking it.
void ZELStampStyleController::buildAnnotationList() {
    Previews previews = drawPreviews({arrData_, signHereArr_, dynamicArr_}, view()->bounds().width(), isPad(),
                                     ui::Screen::mainScreen().scale());
    annotationList_ = std::move(previews.annotations);
    currentData_ = std::move(previews.images);
}

void ZELStampStyleController::buildAnnotationListInBackground() {
    ++pending_;
    auto alive = alive_;
    // Names, width, scale and layout are all copied before the dispatch, so the worker needs
    // neither the controller's members nor the view.
    Names names{arrData_, signHereArr_, dynamicArr_};
    const float width = view()->bounds().width(), scale = ui::Screen::mainScreen().scale();
    const bool pad = isPad();
    foundation::dispatchAsync(
        foundation::globalQueue(foundation::DispatchQueue::Priority::High), [this, alive, names, width, pad, scale] {
            if (!*alive) return;
            // Held through a shared pointer because values captured in a lambda that is not
            // mutable are const: the vectors could then be copied out, but not moved.
            auto previews = std::make_shared<Previews>(drawPreviews(names, width, pad, scale));
            foundation::dispatchAsync(foundation::mainQueue(), [this, alive, previews] {
                if (!*alive) return;
                --pending_;
                annotationList_ = std::move(previews->annotations);
                currentData_ = std::move(previews->images);
                // While the custom tab is showing, these indexes mean other items. The finished
                // images are stored all the same and appear when the user switches back.
                if (grid_ && stamGroup_ == 0)
                    for (int i = 0; i < kNamedStampCount; ++i) grid_->reloadItem(i);
            });
        });
}

void ZELStampStyleController::loadView() {
    graphics::Rect frame = ui::Application::sharedApplication().applicationFrame();
    if (isPad()) frame = {0, 0, 320, 460};
    auto root = std::make_shared<ui::View>(graphics::Rect{0, 0, frame.width(), frame.height()});
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    root->setBackgroundColor(graphics::Color::white());
    // The view is set before the previews are started further down, as they take their width from
    // it.
    setView(root);

    segment_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{foundation::localizedString("Standard"), foundation::localizedString("Custom")});
    segment_->setSelectedSegmentIndex(stamGroup_);
    segment_->addHandler([this](ui::Control& c) { didChangeSegmentControl(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
                         ui::ControlEventValueChanged);
    navigationItem().setTitleView(segment_);

    // The margin of 5 on each side makes the grid 10 narrower than the view. customContentSize()
    // and drawPreviews() both subtract the same 10, so the three have to change together.
    grid_ = std::make_shared<ZELStampGridView>(graphics::Rect{5, 5, frame.width() - 10, frame.height() - 10});
    grid_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    grid_->setBackgroundColor(graphics::Color::clear());
    grid_->itemSpacing = isPad() ? 5 : 3;
    // All these callbacks have to be in place before the first reloadData(), which reads the
    // count, sizes and images through them.
    grid_->numberOfItems = [this] { return numberOfItems(); };
    grid_->itemSize = [this] { return itemSize(); };
    grid_->imageAt = [this](int i) { return imageAt(i); };
    grid_->fillsCells = [this] { return stamGroup_ == 1; };
    grid_->didTapItem = [this](int i) { didTapItem(i); };
    grid_->didAskToDelete = [this](int i) { askToDeleteItem(i); };
    root->addSubview(grid_);
    // The previews are drawn in the background and fill their cells when they come.
    buildAnnotationListInBackground();
    grid_->reloadData();
    if (isPad()) {
        setContentSizeForViewInPopover({320, 460});
    } else {
        // The name given here has to match the one given to the bar button, which is how the tap
        // reaches the handler.
        setAction("pressOnCancel:", [this](ui::Responder*) { pressOnCancel(); });
        navigationItem().setLeftBarButtonItem(
            std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, this, "pressOnCancel:"));
    }
}

// The lists and decoded pictures are kept and the grid alone is dropped, which is one reason why
// other methods test `grid_` before using it.
void ZELStampStyleController::viewDidUnload() { grid_.reset(); }

// The named count is a constant, so it has to stay equal to the total of the three name lists, 14
// + 3 + 4 = 21.
int ZELStampStyleController::numberOfItems() const {
    return stamGroup_ == 1 ? int(currentImageData_.size()) : kNamedStampCount;
}

// Named stamps stand two to a row: on the pad (310 - 15) / 2 = 147.5 by 59, the 15 being three
// gaps of 5. Custom cells add back the 20 points of inset that customContentSize() removed.
graphics::Size ZELStampStyleController::itemSize() const {
    const float w = grid_ ? grid_->bounds().width() : 0;
    const float d = isPad() ? 15 : 9;
    if (stamGroup_ == 1) {
        const graphics::Size content = customContentSize();
        return {content.width + 20, content.height + 20};
    }
    return {(w - d) / 2, (w - d) / 5};
}

// Null means an empty cell, as when a preview has not arrived yet. A custom stamp whose preview
// could not be made shows its full picture instead.
graphics::ImagePtr ZELStampStyleController::imageAt(int index) const {
    if (index < 0) return nullptr;
    if (stamGroup_ == 1) {
        if (index >= int(currentImageData_.size())) return nullptr;
        const CustomStamp& stamp = currentImageData_[size_t(index)];
        return stamp.preview ? stamp.preview : stamp.image;
    }
    return index < int(currentData_.size()) ? currentData_[size_t(index)] : nullptr;
}

void ZELStampStyleController::pressOnCancel() { dismissViewControllerAnimated(true); }

void ZELStampStyleController::didChangeSegmentControl(int index) {
    if (index != 0) {
        setAction("doAddImage:", [this](ui::Responder*) { doAddImage(); });
        setAction("doDeleteImage:", [this](ui::Responder*) { doDeleteImage(); });
        auto add = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add, this, "doAddImage:");
        editButton_ = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Edit"),
                                                          ui::BarButtonItemStyle::Bordered, this, "doDeleteImage:");
        // On the phone the left side of the bar holds Cancel, so both buttons go on the right; on
        // the pad the left side is free for Edit.
        if (isPad()) {
            navigationItem().setLeftBarButtonItem(editButton_);
            navigationItem().setRightBarButtonItem(add);
        } else {
            navigationItem().setRightBarButtonItems({add, editButton_});
        }
        stamGroup_ = 1;
    } else {
        navigationItem().setRightBarButtonItem(nullptr);
        if (isPad()) navigationItem().setLeftBarButtonItem(nullptr);
        stamGroup_ = 0;
        // Named stamps cannot be deleted, so edit mode ends with the custom tab. This also fits
        // the button made on the next visit, which starts out as "Edit".
        if (grid_) grid_->setEditing(false);
    }
    // Comes last because the grid's callbacks read `stamGroup_`, which must already name the new
    // tab.
    if (grid_) grid_->reloadData();
}

void ZELStampStyleController::doAddImage() {
    // The tabs stay locked while the sheet is open; its callback unlocks them whichever button was
    // pressed, Cancel included.
    if (segment_) segment_->setEnabled(false);
    std::vector<std::string> buttons{foundation::localizedString("Choose Existing")};
    // The camera button is added second, so index 1 stands for the camera and index 0 for an
    // existing picture when the sheet reports back.
    if (ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera))
        buttons.push_back(foundation::localizedString("Take a photo"));
    addSheet_ = std::make_shared<ui::ActionSheet>(std::string(), this, foundation::localizedString("Cancel"),
                                                  std::nullopt, buttons);
    addSheet_->setTag(kAddSheetTag);
    addSheet_->showInView(view());
}

void ZELStampStyleController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() != kAddSheetTag) return;
    if (segment_) segment_->setEnabled(true);
    addSheet_.reset();
    if (index == sheet.cancelButtonIndex() || (index != 0 && index != 1)) return;
    chooseAnImageByTakePhoto(index == 1);
}

// The controller does not fetch the picture itself: it passes the chosen source and the popup
// position to the delegate. On the phone this screen is closed first, without animation.
void ZELStampStyleController::chooseAnImageByTakePhoto(bool camera) {
    if (!isPad()) dismissViewControllerAnimated(false);
    if (delegate_) delegate_->createCustomStampAnnotationWithImageByTakePhoto(camera, popupPosition_, true);
}

void ZELStampStyleController::doDeleteImage() {
    if (!grid_) return;
    grid_->setEditing(!grid_->isEditing());
    if (editButton_) {
        editButton_->setTitle(foundation::localizedString(grid_->isEditing() ? "Done" : "Edit"));
        editButton_->setStyle(grid_->isEditing() ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
    }
}

void ZELStampStyleController::askToDeleteItem(int index) {
    // The alert reports a button and not an item, so the position is remembered here for its
    // callback.
    lastDeleteItemIndexAsked_ = index;
    deleteAlert_ = std::make_shared<ui::AlertView>(
        foundation::localizedString("Lumora Pro"), foundation::localizedString("Are you sure you want to delete this item?"),
        this, foundation::localizedString("Cancel"), std::vector<std::string>{foundation::localizedString("Delete")});
    deleteAlert_->setDestructiveButtonIndex(1);
    deleteAlert_->show();
}

void ZELStampStyleController::alertViewClickedButtonAtIndex(ui::AlertView&, int index) {
    deleteAlert_.reset();
    const int item = lastDeleteItemIndexAsked_;
    if (index != 1 || item < 0 || item >= int(currentImageData_.size())) return;
    foundation::removeItemAtPath(currentImageData_[size_t(item)].imagePath);  // a failure leaves it for the next visit
    // Erased after the file is removed, since the path is read from this very entry.
    currentImageData_.erase(currentImageData_.begin() + item);
    if (grid_) grid_->reloadData();
}

void ZELStampStyleController::didTapItem(int index) {
    // The delegate closes the popover that owns this picker; the name or picture it is handed
    // lives here, so the picker stays alive until the call returns.
    auto keep = weak_from_this().lock();
    // In edit mode a tap on the picture does nothing, so that a near miss of the delete button
    // does not place a stamp.
    if (grid_ && grid_->isEditing()) return;
    if (auto* content = grid_ ? grid_->cellContent(index) : nullptr)
        content->setBackgroundColor(graphics::Color::rgb(0, 0.5f, 1, 0.3f));
    if (!isPad()) dismissViewControllerAnimated(true);
    if (!delegate_) return;
    if (stamGroup_ == 1) {
        // The delegate gets the full picture, not the small preview; until decoding is done there
        // is nothing to hand over.
        if (index >= 0 && index < int(currentImageData_.size()) && currentImageData_[size_t(index)].image)
            delegate_->createCustomStampAnnotationWithImage(currentImageData_[size_t(index)].image);
        return;
    }
    if (index < 0) return;
    // Turns the grid position back into a list and an index, with limits 14 and 17. Item 15 is
    // signHereArr_[1], "InitialHere"; item 18 is dynamicArr_[1], passed on as "#DReviewed".
    const int standard = int(arrData_.size()), signHere = standard + int(signHereArr_.size());
    if (index < standard) delegate_->createStampAnnotationWithName(arrData_[size_t(index)]);
    else if (index < signHere) delegate_->createStampAnnotationWithName(signHereArr_[size_t(index - standard)]);
    else if (index < kNamedStampCount) delegate_->createStampAnnotationWithName("#D" + dynamicArr_[size_t(index - signHere)]);
}
