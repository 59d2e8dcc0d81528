/*
 * Runs a file chooser as a stack of folder lists, with folder reads and picture decoding on a
 * background queue. The picker starts with one list for the picture or music folder; tapping a row
 * calls back into the picker, which pushes another list for a folder or hands a file on. Results
 * come back to the main queue through weak pointers, so one that arrives after its list or picker
 * has gone is dropped. The delegate hears of a pick or a cancel. The two folder overrides are
 * shared by all pickers.
 */
#include "platform/ui/ImagePickerController.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"

namespace {

// The orientation a JPEG's EXIF block records (a camera's photo held sideways); Up for anything else.
graphics::ImageOrientation exifOrientation(const std::vector<std::uint8_t>& bytes) {
    using graphics::ImageOrientation;
    const std::size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return ImageOrientation::Up;
    // The walk goes from one marker segment to the next, with at on the segment's 0xFF byte. The
    // loop's test covers the four bytes of marker and length read below.
    std::size_t at = 2;
    while (at + 4 <= n && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the scan or the end: no EXIF before it
        // The length is big-endian and counts its own two bytes but not the marker. For a segment
        // at 2 with length bytes 00 10, that is 16: the payload runs from 6 up to 20, where the
        // next marker is expected.
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        // A length below 2 would put the end before the payload, and one past the data would let
        // the reads below run out of it.
        if (length < 2 || at + 2 + length > n) break;
        const std::size_t start = at + 4, end = at + 2 + length;
        static const char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        // Fourteen bytes are the six of the Exif mark and the eight of the TIFF header, so the
        // header can be read without leaving the segment. Other 0xE1 segments are stepped over.
        if (marker == 0xE1 && end - start >= 14 && std::equal(kExif, kExif + 6, bytes.begin() + long(start))) {
            const std::size_t tiff = start + 6;
            // The TIFF header opens with II for little-endian numbers or MM for big-endian ones;
            // one letter is enough to tell.
            const bool little = bytes[tiff] == 'I';
            if (!little && bytes[tiff] != 'M') break;
            // These readers do not check their range, so the code calling them must have done so.
            // Big-endian 01 12 and little-endian 12 01 both read as 0x0112.
            auto u16 = [&](std::size_t p) -> std::uint32_t {
                return little ? bytes[p] | bytes[p + 1] << 8 : bytes[p] << 8 | bytes[p + 1];
            };
            auto u32 = [&](std::size_t p) -> std::uint32_t {
                return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
            };
            const std::uint32_t ifd = u32(tiff + 4);
            // The offset counts from the TIFF header and comes from the file. Comparing by
            // subtraction keeps a huge value from overflowing, and two bytes must remain for the
            // entry count.
            if (ifd > end - tiff || end - tiff - ifd < 2) break;
            const std::size_t entries = tiff + ifd;
            const std::uint32_t count = u16(entries);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Entries of 12 bytes follow the two-byte count: tag, type, number of values, then
                // the value at offset 8. The second one (i = 1) starts 14 bytes into the table.
                const std::size_t entry = entries + 2 + 12 * std::size_t(i);
                // The count is the file's claim too, so a table that promises more entries than
                // the segment holds ends here.
                if (entry + 12 > end) break;
                // 0x0112 is the orientation tag, and type 3 a 16-bit number.
                if (u16(entry) != 0x0112 || u16(entry + 2) != 3) continue;
                // EXIF values 1 to 8 in the order of the platform's orientations.
                static const ImageOrientation kByValue[] = {
                    ImageOrientation::Up,           ImageOrientation::UpMirrored,    ImageOrientation::Down,
                    ImageOrientation::DownMirrored, ImageOrientation::LeftMirrored,  ImageOrientation::Right,
                    ImageOrientation::RightMirrored, ImageOrientation::Left};
                // A 16-bit value fills the first two bytes of its field in either byte order. 6
                // gives kByValue[5], Right; 0 or 9 falls back to Up.
                const std::uint32_t value = u16(entry + 8);
                return value >= 1 && value <= 8 ? kByValue[value - 1] : ImageOrientation::Up;
            }
            // The first Exif block settles the matter, even without an orientation entry.
            break;
        }
        at = end;
    }
    return ImageOrientation::Up;
}

}  // namespace

namespace ui {

namespace {

// Empty means not set, so setting an empty path brings the default folder back.
std::string& libraryOverride() {
    static std::string path;
    return path;
}

std::string& musicOverride() {
    static std::string path;
    return path;
}

// Only what follows the last dot counts, in any case: Trip.1.JPG is taken as jpg, while a name
// without a dot is not listed.
bool isListedName(const std::string& name, ImagePickerMediaKind kind) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    // The parameter is unsigned because tolower is undefined for negative values, which bytes of
    // non-ASCII names can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (kind == ImagePickerMediaKind::Audio)
        return ext == "wav" || ext == "aif" || ext == "aiff" || ext == "flac" || ext == "ogg" || ext == "oga" ||
               ext == "mp3";
    return ext == "png" || ext == "jpg" || ext == "jpeg";
}

}  // namespace

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

// One folder: its entries as rows, read on a background queue.
class ImagePickerController::FolderList : public ViewController, TableViewDataSource, TableViewDelegate {
public:
    FolderList(ImagePickerController& picker, std::string path, std::string title)
        : picker_(&picker), path_(std::move(path)) {
        setTitle(std::move(title));
        auto cancel = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, this, "cancel:");
        setAction("cancel:", [this](Responder*) {
            if (picker_) picker_->cancel();
        });
        navigationItem().setRightBarButtonItem(cancel);
    }

    void loadView() override {
        auto table = std::make_shared<TableView>();
        table->setDataSource(this);
        table->setDelegate(this);
        table_ = table;
        setView(table);
        // The worker gets copies and a weak pointer that it never locks, so it neither touches the
        // list nor can be the one to destroy it. The list is locked, filled and reloaded on the
        // main queue; until then it shows no rows.
        std::weak_ptr<ViewController> weak = weak_from_this();
        std::string path = path_;
        const ImagePickerMediaKind kind = picker_ ? picker_->mediaKind() : ImagePickerMediaKind::Image;
        foundation::dispatchAsync(foundation::globalQueue(), [weak, path, kind] {
            auto entries = ImagePickerController::entriesOfFolder(path, kind);
            foundation::dispatchAsync(foundation::mainQueue(), [weak, entries = std::move(entries)]() mutable {
                auto self = std::static_pointer_cast<FolderList>(weak.lock());
                if (!self) return;
                self->entries_ = std::move(entries);
                if (self->table_) self->table_->reloadData();
            });
        });
    }

    void forget() { picker_ = nullptr; }

    int numberOfRowsInSection(TableView&, int) override { return static_cast<int>(entries_.size()); }

    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath indexPath) override {
        static const std::string kIdentifier = "entry";
        auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kIdentifier);
        const Entry& entry = entries_.at(static_cast<size_t>(indexPath.row));
        // Text and accessory are both set each time, as a reused cell still carries those of its
        // earlier row.
        cell->textLabel().setText(entry.name);
        cell->setAccessoryType(entry.isFolder ? TableViewCellAccessoryType::DisclosureIndicator
                                              : TableViewCellAccessoryType::None);
        return cell;
    }

    void didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) override {
        table.deselectRowAtIndexPath(indexPath, true);
        if (!picker_ || indexPath.row < 0 || indexPath.row >= static_cast<int>(entries_.size())) return;
        const Entry& entry = entries_[static_cast<size_t>(indexPath.row)];
        // Entries hold bare names, so the full path is joined here from this list's own folder.
        std::string path = (std::filesystem::path(path_) / entry.name).string();
        if (entry.isFolder) picker_->pushFolder(path, entry.name);
        else picker_->pick(path);
    }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    // Not owned; null once the picker's destructor has called forget, so it is checked before each
    // use.
    ImagePickerController* picker_;
    std::string path_;
    std::vector<Entry> entries_;
    std::shared_ptr<TableView> table_;
};

// The first list is made before the picker's own members are, so the folder and title are chosen
// from the argument, not from kind_. The list's constructor only stores the picker's address.
ImagePickerController::ImagePickerController(ImagePickerMediaKind kind)
    : NavigationController(std::make_shared<FolderList>(
          *this, kind == ImagePickerMediaKind::Audio ? musicLibraryDirectory() : photoLibraryDirectory(),
          foundation::localizedString(kind == ImagePickerMediaKind::Audio ? "Music" : "Photos"))),
      kind_(kind) {}

// A list can outlive the picker when something else holds it; forgetting the picker turns its
// later taps and Cancel into no-ops.
ImagePickerController::~ImagePickerController() {
    for (auto& c : viewControllers())
        if (auto list = std::dynamic_pointer_cast<FolderList>(c)) list->forget();
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
    return type != ImagePickerControllerSourceType::Camera;
}

std::string ImagePickerController::photoLibraryDirectory() {
    if (!libraryOverride().empty()) return libraryOverride();
    // Without a HOME, or with an empty one, the folder is taken relative to the working directory.
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / "Pictures").string();
}

void ImagePickerController::setPhotoLibraryDirectory(std::string path) { libraryOverride() = std::move(path); }

std::string ImagePickerController::musicLibraryDirectory() {
    if (!musicOverride().empty()) return musicOverride();
    const char* home = std::getenv("HOME");
    return (std::filesystem::path(home && *home ? home : ".") / "Music").string();
}

void ImagePickerController::setMusicLibraryDirectory(std::string path) { musicOverride() = std::move(path); }

void ImagePickerController::setSourceType(ImagePickerControllerSourceType type) {
    if (isSourceTypeAvailable(type)) sourceType_ = type;
}

std::vector<ImagePickerController::Entry> ImagePickerController::entriesOfFolder(const std::string& path,
                                                                                ImagePickerMediaKind kind) {
    std::vector<Entry> out;
    std::error_code ec;
    // The error_code forms make an unreadable folder an empty list instead of an exception; an
    // error midway ends the walk with the entries found so far.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        // Both tests follow symbolic links, so a link to a folder is listed as a folder. An entry
        // whose type cannot be read fails both and is left out.
        if (it->is_directory(typeError)) out.push_back({name, true});
        else if (it->is_regular_file(typeError) && isListedName(name, kind)) out.push_back({name, false});
    }
    // Names compare byte by byte, so capitals precede small letters: folder z, A.jpg and b.png
    // come in that order.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        return a.name < b.name;
    });
    return out;
}

void ImagePickerController::pushFolder(const std::string& path, const std::string& title) {
    pushViewController(std::make_shared<FolderList>(*this, path, title), true);
}

void ImagePickerController::pick(const std::string& path) {
    // The last file chosen wins.
    const unsigned pick = ++picks_;
    // The worker carries its pick number along. If pick 1 finishes decoding after pick 2 was made,
    // it finds picks_ at 2 on the main queue and is dropped.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const bool audio = kind_ == ImagePickerMediaKind::Audio;
    foundation::dispatchAsync(foundation::globalQueue(), [weak, path, pick, audio] {
        // Sound files go to the delegate as they are; pictures are decoded first, with the
        // orientation a camera recorded.
        graphics::ImagePtr image;
        if (!audio) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            image = graphics::Image::fromData(bytes);
            if (image) image = image->withOrientation(exifOrientation(bytes));
        }
        foundation::dispatchAsync(foundation::mainQueue(), [weak, path, image, pick, audio] {
            auto self = std::static_pointer_cast<ImagePickerController>(weak.lock());
            // The delegate is read only now, so one set or cleared during decoding counts. The
            // locked self keeps the picker alive through the call, even if the delegate lets go of
            // it.
            if (!self || pick != self->picks_ || (!image && !audio) || !self->pickerDelegate_) return;
            self->pickerDelegate_->imagePickerController(
                *self, {audio ? ImagePickerMediaTypeAudio : ImagePickerMediaTypeImage, image, path});
        });
    });
}

void ImagePickerController::cancel() {
    // The delegate may drop the last outside reference to the picker while handling this; keep
    // holds it until the call returns. The picker must therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (pickerDelegate_) pickerDelegate_->imagePickerControllerDidCancel(*this);
    else dismissViewControllerAnimated(true);
}

}  // namespace ui
