#pragma once
// Export of a library document, named by its package path, into a standalone PDF file: the
// imported PDF followed by one incremental update with every change the document's database
// keeps. Blocking: run on a background thread, never the main one (the package is opened with
// the managed document's blocking open). The output is written beside its place under a
// temporary name and renamed over it, so it is whole or untouched.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZELFileManager;
class ZELManagedDocument;

namespace ZELFileManagerExport {

// ZELExportStatus.
enum Status : int {
    kWritten = 1,
    kLocked = 0,             // locked, and no, an empty or a wrong password
    kPrintingDenied = -1,    // flattened export of a file that does not permit printing
    kNoItem = -2,            // no library item at the path
    kNotOpened = -3,         // the package could not be opened or its PDF is not on the device
    kNotWritten = -4,        // the file could not be written; nothing is left at the output
};

// Called on the main queue with the output path and the fraction done.
using Progress = std::function<void(const std::string& path, float fraction)>;

// "ZELOutlineExportOption" makes the bookmarks the outline when the document has none. With
// `outDocument` the open managed document is handed to the caller (who closes it) once the
// file is written; otherwise it is closed here. The file made is read back first: one whose page
// tree does not show the document's pages is kNotWritten, with the reason in `failure` when given.
int exportPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                        const std::optional<std::string>& password, const Progress& progress,
                        std::shared_ptr<ZELManagedDocument>* outDocument = nullptr, std::string* failure = nullptr);

// A new PDF with every page drawn as it shows: page content, then the annotations and the form
// widgets as page content of their own, with numbered markers at the notes and pages listing
// them (not when "ZELNotesExportOption" is set, or while it is unset "ZELOutlineExportOption"), and the document's outline with /Fit pages
// (its bookmarks, with the option set, when it has none). `progress` is called with the output
// path: on the main queue for the first half, on this thread while pages are drawn. kWritten,
// or the annotated export's status, kPrintingDenied (no file made) or kNotWritten (nothing
// left); the output is replaced by a rename. The file made is read back first: one that does not
// open with every page whole (or an annotated file that does not read back) is kNotWritten, with
// the reason in `failure` when given. Once `stop` is set (from any thread) the page being drawn
// is abandoned at once and the export ends as kNotWritten, leaving nothing.
int exportFlatenPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                              const std::optional<std::string>& password, const Progress& progress,
                              std::string* failure = nullptr, const std::atomic<bool>* stop = nullptr);

// Called with the flattened file once made, before it is read back; null for none.
using MadeFileHook = std::function<void(const std::string& path)>;
void setFlattenedFileHookForTesting(MadeFileHook hook);

}  // namespace ZELFileManagerExport
