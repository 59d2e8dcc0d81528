#include "store/export/ZELFileManagerExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

#include <cairo.h>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFPage.h"
#include "components/pdfrenderer/Document.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Context.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"

namespace ZELFileManagerExport {

namespace {

void close(const std::shared_ptr<ZELManagedDocument>& document) {
    document->closePDFFile();
    document->synchronousClose();
}

// A fresh name beside `path`, reserved by creating the file; empty when the folder takes no file.
std::string reserveTemporaryBeside(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return {};
    ::fchmod(fd, 0644);
    ::close(fd);
    return temp;
}

// The annotated export with the outline choice and the progress handed in.
int exportAnnotated(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                    const std::optional<std::string>& password, bool usesBookmark,
                    const ZELPDFDocument::ExportProgress& report, std::shared_ptr<ZELManagedDocument>* outDocument) {
    auto item = manager.fileWithPath(itemPath);
    if (!item || item->isDirectory()) return kNoItem;
    auto document = manager.newDocumentForReading(item->path());
    if (!document->synchronousOpen()) {
        close(document);
        return kNotOpened;
    }
    std::optional<icloud::Error> error;
    document->downloadPDFFile(&error);
    auto pdf = error ? nullptr : document->openPDFFile();
    if (!pdf) {
        close(document);
        return kNotOpened;
    }
    if (pdf->isLocked() && (!password || password->empty() || !pdf->tryUnlockWithPassword(*password))) {
        close(document);
        return kLocked;
    }
    const std::string temporary = reserveTemporaryBeside(toPath);
    const bool written = !temporary.empty() && pdf->saveAs(temporary, usesBookmark, report) &&
                         std::rename(temporary.c_str(), toPath.c_str()) == 0;
    if (!written) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        close(document);
        return kNotWritten;
    }
    if (outDocument)
        *outDocument = document;
    else
        close(document);
    return kWritten;
}

// Reports (path, fraction × share) to `progress` on the main queue; empty without one.
ZELPDFDocument::ExportProgress onMainQueue(const Progress& progress, const std::string& path, float share) {
    if (!progress) return {};
    return [progress, path, share](const std::string&, float fraction) {
        foundation::DispatchQueue::mainQueue()->async(
            [progress, path, fraction, share] { progress(path, fraction * share); });
    };
}

bool usesBookmarkOption() {
    return foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELOutlineExportOption);
}

}  // namespace

int exportPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                        const std::optional<std::string>& password, const Progress& progress,
                        std::shared_ptr<ZELManagedDocument>* outDocument) {
    return exportAnnotated(manager, itemPath, toPath, password, usesBookmarkOption(),
                           onMainQueue(progress, toPath, 1), outDocument);
}

namespace {

// Removes the files it holds unless released.
struct Leftovers {
    std::vector<std::string> paths;
    ~Leftovers() {
        for (const auto& path : paths)
            if (!path.empty()) ::unlink(path.c_str());
    }
};

// Maps the page's user space onto its flattened page (y up) as the displayed page shows it.
void mapUserSpace(graphics::Context& context, const pdfrenderer::PageInfo& info) {
    context.concatCTM(info.pageRotationTransform.invert());
}

bool isNote(const ZELPDFAnnotation& annotation) {
    if (annotation.type() == ZELPDFAnnotationTypeText) return !annotation.isIRTAnnotation();
    const auto contents = foundation::cast<foundation::String>(annotation.objectForKey("Contents"));
    return contents && !contents->value().empty();
}

// Draws the annotations of page `index` and then, when it has widgets, its form widgets.
void drawAnnotations(graphics::Context& context, ZELPDFDocument& pdf, int index,
                     const std::function<void(const std::shared_ptr<ZELPDFAnnotation>&)>& drawn) {
    auto page = pdf.loadPage(index);
    if (!page) return;
    int widgets = 0;
    for (const auto& annotation : page->annotations()) {
        if (!annotation) continue;
        if (annotation->isWidget()) {
            ++widgets;
            continue;
        }
        auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
        if (!drawer) continue;
        context.saveGState();
        drawer->drawInContext(context);
        context.restoreGState();
        if (drawn) drawn(annotation);
    }
    if (widgets == 0) return;
    if (auto list = page->getPageWidget())
        for (const auto& widget : *list) {
            if (!widget) continue;
            context.saveGState();
            widget->drawInContext(context, false, true);
            context.restoreGState();
        }
}

}  // namespace

int exportFlatenPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                              const std::optional<std::string>& password, const Progress& progress) {
    [[maybe_unused]] const bool option = usesBookmarkOption();
    Leftovers leftovers;
    const std::string annotatedPath = reserveTemporaryBeside(toPath);
    if (annotatedPath.empty()) return kNotWritten;
    leftovers.paths.push_back(annotatedPath);
    std::shared_ptr<ZELManagedDocument> document;
    const int status = exportAnnotated(manager, itemPath, annotatedPath, password, false,
                                       onMainQueue(progress, toPath, 0.5f), &document);
    if (status != kWritten) return status;
    struct Closer {
        std::shared_ptr<ZELManagedDocument> document;
        ~Closer() { close(document); }
    } closer{document};
    auto pdf = document->openPDFFile();
    if (!pdf) return kNotWritten;

    auto file = pdfrenderer::Document::open(annotatedPath);
    if (password && !password->empty())
        file->unlockWithPassword(*password);
    else if (file->isLocked())
        file->unlockWithPassword("");
    if (!file->isValid() || file->isLocked()) return kNotWritten;
    if (!file->permitsPrinting()) return kPrintingDenied;

    const std::string outPath = reserveTemporaryBeside(toPath);
    if (outPath.empty()) return kNotWritten;
    leftovers.paths.push_back(outPath);
    auto context = graphics::Context::makePDF(outPath, graphics::Rect{0, 0, 612, 792});
    if (!context) return kNotWritten;
    const int count = file->pageCount();
    for (int i = 0; i < count; ++i) {
        const auto info = file->pageInfo(i);
        if (!info) return kNotWritten;
        const graphics::Size size = info->rotatedPageRect.size;
        context->beginPage(graphics::Rect{{0, 0}, size});
        cairo_t* cr = context->cairoContext();
        cairo_save(cr);
        cairo_translate(cr, 0, size.height);
        cairo_scale(cr, 1, -1);
        const bool drawnPage = file->drawPage(i, cr);
        cairo_restore(cr);
        if (!drawnPage) return kNotWritten;
        context->saveGState();
        mapUserSpace(*context, *info);
        drawAnnotations(*context, *pdf, i, nullptr);
        context->restoreGState();
        if (progress) progress(toPath, 0.5f + 0.5f * float(i + 1) / float(count));
    }
    file.reset();
    if (!context->close()) return kNotWritten;
    if (std::rename(outPath.c_str(), toPath.c_str()) != 0) return kNotWritten;
    leftovers.paths.pop_back();
    return kWritten;
}

}  // namespace ZELFileManagerExport
