#pragma once
// Picks a picture. There is no camera: only the photo library, which is a chooser of the PNG
// and JPEG files of a folder (the user's "Pictures" unless set), with its subfolders pushed as
// lists of their own. The picker is a navigation controller the caller presents (modally, or
// in a popover on a pad); folders are read and the chosen file decoded off the main thread.
// A file that does not decode is not picked; of files chosen in quick succession the last
// one is. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/NavigationController.h"

namespace ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

inline constexpr const char* ImagePickerMediaTypeImage = "public.image";
inline constexpr const char* ImagePickerMediaTypeAudio = "public.audio";

// What the chooser lists: pictures (PNG, JPEG) under the picture folder, or sound files (WAV,
// AIFF, FLAC, Ogg, MP3) under the music folder, which stands in for a music library.
enum class ImagePickerMediaKind { Image = 0, Audio = 1 };

// What was picked.
struct ImagePickerInfo {
    std::string mediaType;  // ImagePickerMediaTypeImage
    graphics::ImagePtr originalImage;  // null for sound files
    std::string path;  // the file it came from
};

// Not owned by the picker.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerController(ImagePickerController& picker, const ImagePickerInfo& info) = 0;
    // By default the picker dismisses itself.
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker);
};

class ImagePickerController : public NavigationController {
public:
    explicit ImagePickerController(ImagePickerMediaKind kind = ImagePickerMediaKind::Image);
    ~ImagePickerController() override;

    // The photo library and the saved photos album are this machine's picture folder; there
    // is no camera.
    static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
    // The folder the library shows: set, else $HOME/Pictures.
    static std::string photoLibraryDirectory();
    static void setPhotoLibraryDirectory(std::string path);
    // The folder the sound chooser shows: set, else $HOME/Music.
    static std::string musicLibraryDirectory();
    static void setMusicLibraryDirectory(std::string path);
    ImagePickerMediaKind mediaKind() const { return kind_; }

    ImagePickerControllerSourceType sourceType() const { return sourceType_; }
    // Unavailable sources are refused (the setting stays as it was).
    void setSourceType(ImagePickerControllerSourceType type);
    ImagePickerControllerDelegate* pickerDelegate() const { return pickerDelegate_; }
    void setPickerDelegate(ImagePickerControllerDelegate* delegate) { pickerDelegate_ = delegate; }

    // The picture files and subfolders a folder list shows: folders first, then files, each
    // by name; hidden entries are left out.
    struct Entry {
        std::string name;
        bool isFolder = false;
    };
    static std::vector<Entry> entriesOfFolder(const std::string& path,
                                              ImagePickerMediaKind kind = ImagePickerMediaKind::Image);

    // Used by the folder lists.
    void pick(const std::string& path);
    void cancel();
    void pushFolder(const std::string& path, const std::string& title);

private:
    class FolderList;
    ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
    ImagePickerControllerDelegate* pickerDelegate_ = nullptr;
    unsigned picks_ = 0;
    ImagePickerMediaKind kind_ = ImagePickerMediaKind::Image;
};

}  // namespace ui
