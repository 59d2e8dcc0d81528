/*
 * Writes a stored document out as a PDF, either as an annotated copy or flattened into page
 * content. The flattened export makes the annotated copy first, redraws its pages through cairo
 * with the annotations of the still open document on top, and appends pages that list the notes.
 * The outline comes last, because its destinations need the page objects of the flattened file.
 * Work goes into private part files, and the target path is touched only by the final placing
 * step.
 */
#include "store/export/ZELFileManagerExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include <cairo.h>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFEngineManager.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/util/Util.h"
#include "components/htmltext/HTMLText.h"
#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/ReadBack.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "viewer/outline/ZELOutline.h"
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

// The annotated export with the outline choice and the progress handed in.
int exportAnnotated(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                    const std::optional<std::string>& password, bool usesBookmark,
                    const ZELPDFDocument::ExportProgress& report, std::shared_ptr<ZELManagedDocument>* outDocument,
                    std::string* failure) {
    auto item = manager.fileWithPath(itemPath);
    if (!item || item->isDirectory()) return kNoItem;
    auto document = manager.newDocumentForReading(item->path());
    if (!document->synchronousOpen()) {
        close(document);
        return kNotOpened;
    }
    std::optional<icloud::Error> error;
    document->downloadPDFFile(&error);
    // Both exports read the store and write nothing into it, nor run a script of the document.
    auto pdf = error ? nullptr : document->openPDFFileForReading();
    if (!pdf) {
        close(document);
        return kNotOpened;
    }
    // The password matters only for a locked file; one given for an unlocked file is ignored. A
    // locked file with no password, or an empty one, is answered kLocked without a try.
    if (pdf->isLocked() && (!password || password->empty() || !pdf->tryUnlockWithPassword(*password))) {
        close(document);
        return kLocked;
    }
    // Fields show what a window shows of them, also where no window stored the text it showed.
    if (auto form = std::dynamic_pointer_cast<ZELForm>(pdf->getAcroForm())) form->formatUnshownFields();
    const std::string temporary = foundation::makePrivatePart(toPath);
    // The steps run left to right and stop at the first failure, so toPath is touched only after
    // the part has been saved. If saving or placing fails, the part is removed below.
    const bool written = !temporary.empty() && pdf->saveAs(temporary, usesBookmark, report, failure) &&
                         foundation::placePrivatePart(temporary, toPath);
    if (!written) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        close(document);
        return kNotWritten;
    }
    // A caller that asks for the document gets it open and must close it; on any other status its
    // pointer is left untouched.
    if (outDocument)
        *outDocument = document;
    else
        close(document);
    return kWritten;
}

// Reports (path, fraction × share) to `progress` on the main queue; empty without one.
ZELPDFDocument::ExportProgress onMainQueue(const Progress& progress, const std::string& path, float share) {
    if (!progress) return {};
    // The path given here replaces the string the exporter passes. With a share of 0.5, a fraction
    // of 0.6 is reported as 0.3. Reports are queued, so one may arrive after the export has
    // returned; progress is held by value for that.
    return [progress, path, share](const std::string&, float fraction) {
        foundation::DispatchQueue::mainQueue()->async(
            [progress, path, fraction, share] { progress(path, fraction * share); });
    };
}

bool usesBookmarkOption() {
    return foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELOutlineExportOption);
}

// "ZELNotesExportOption", or the outline option while it is unset.
bool ignoresNotesOption() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // boolForKey alone cannot tell an option that was never set from one set to false, so the
    // value's presence is tested first. True leaves the notes out of the flattened file.
    if (defaults.objectForKey(settings::kZELNotesExportOption)) return defaults.boolForKey(settings::kZELNotesExportOption);
    return usesBookmarkOption();
}

}  // namespace

int exportPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                        const std::optional<std::string>& password, const Progress& progress,
                        std::shared_ptr<ZELManagedDocument>* outDocument, std::string* failure) {
    return exportAnnotated(manager, itemPath, toPath, password, usesBookmarkOption(),
                           onMainQueue(progress, toPath, 1), outDocument, failure);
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
    // A text annotation counts even when it is empty, unless it replies to another. Any other type
    // counts when its Contents hold text: a highlight with a comment is a note, a bare one is not.
    if (annotation.type() == ZELPDFAnnotationTypeText) return !annotation.isIRTAnnotation();
    const auto contents = foundation::cast<foundation::String>(annotation.objectForKey("Contents"));
    return contents && !contents->value().empty();
}

// The widget has a normal appearance for its state: a stream (or a reference read as one), or
// a dictionary of states that holds its state.
bool hasOwnAppearance(const ZELPDFAnnotation& widget) {
    const auto appearances = foundation::cast<foundation::Dictionary>(widget.objectForKey("AP"));
    const foundation::ObjectPtr normal = appearances ? appearances->objectForKey("N") : nullptr;
    if (!normal || std::dynamic_pointer_cast<foundation::Null>(normal)) return false;
    // A stream forwards to its dictionary: look for one along the chain first.
    for (auto current = normal; current; current = current->forwardingTarget())
        if (std::dynamic_pointer_cast<ZELStreamObject>(current)) return true;
    const auto states = foundation::cast<foundation::Dictionary>(normal);
    if (!states) return true;  // a reference that was not read
    // With states Off and Yes, an AS of Yes finds an appearance; a missing AS, or one that names
    // no entry, does not, and drawAnnotations then draws the widget itself.
    const std::string* state = foundation::textOf(widget.objectForKey("AS"));
    return state && states->objectForKey(*state);
}

// Draws the annotations of page `index` and then, when it has widgets, those of its form widgets
// that the written file's drawing does not show by an appearance: `byAppearance` holds the
// object numbers it does show (a changed field's appearance was written by the annotated export).
void drawAnnotations(graphics::Context& context, ZELPDFDocument& pdf, int index, const std::set<int>& byAppearance,
                     const std::function<void(ZELPDFPage&, const std::shared_ptr<ZELPDFAnnotation>&)>& drawn) {
    auto page = pdf.newPage(index);  // its own page: the export may run off the main thread
    if (!page) return;
    int widgets = 0;
    for (const auto& annotation : page->annotations()) {
        if (!annotation) continue;
        // Widgets are only counted in this pass. They are drawn afterwards from the page's widget
        // list, so they lie above the other annotations.
        if (annotation->isWidget()) {
            ++widgets;
            continue;
        }
        auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
        // An annotation without a drawer is skipped before the callback, so it gets no note
        // number, marker or list entry.
        if (!drawer) continue;
        context.saveGState();
        drawer->drawInContext(context);
        context.restoreGState();
        if (drawn) drawn(*page, annotation);
    }
    if (widgets == 0) return;
    if (auto list = page->getPageWidget())
        for (const auto& widget : *list) {
            const auto annot = widget ? widget->annot() : nullptr;
            // Skips a widget the copied page already shows, which would otherwise be drawn twice.
            // A number above 0 is looked up in byAppearance; without one, the widget's own
            // appearance entries decide. A widget with no annotation object is drawn.
            if (!widget || (annot && (annot->num() > 0 ? byAppearance.count(annot->num()) > 0 : hasOwnAppearance(*annot))))
                continue;
            context.saveGState();
            widget->drawInContext(context, false, true);
            context.restoreGState();
        }
}

// One entry of the notes list: a note with its number, or a reply (no number).
struct NoteEntry {
    std::shared_ptr<ZELPDFAnnotation> annotation;
    std::string number;
};

std::string stringValue(const ZELPDFAnnotation& annotation, std::string_view key) {
    const auto value = foundation::cast<foundation::String>(annotation.objectForKey(key));
    return value ? value->value() : std::string();
}

std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Goes character by character over the source, so an ampersand that starts an entity in the
    // user's text is escaped as well and the text shows as it was typed.
    for (const char c : text) switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    return out;
}

std::string noteParagraph(const NoteEntry& entry, const foundation::DateFormatter& formatter) {
    const ZELPDFAnnotation& note = *entry.annotation;
    const std::string author = escapeHTML(stringValue(note, "T"));
    const auto date = Util::dateFromPDFString(stringValue(note, "CreationDate"));
    const std::string when = date ? escapeHTML(formatter.stringFromDate(*date)) : std::string();
    const std::string contents = escapeHTML(stringValue(note, "Contents"));
    // An empty number marks a reply, which is indented and has a pencil sign in place of the
    // number. In both forms the closing non-breaking space keeps the contents block from being
    // empty.
    if (entry.number.empty())
        return "<p style=\"padding-left:17px;\"><span style=\"text-decoration: underline; font-size: x-small;\">\u270E " +
               author + " " + when + "</span><br /><span style=\"font-size: small;\">" + contents + "&nbsp;</span></p>";
    return "<p><span style=\"font-size: x-small;\">" + entry.number + " <span style=\"text-decoration: underline;\">" +
           author + " " + when +
           "</span></span><div style=\"font-size: small; padding-left:17px; padding-top:-10px;padding-bottom:10px;\">" +
           contents + "&nbsp;</div></p>";
}

// Lays out the HTML at the page's width less the margins.
htmltext::AttributedText notesText(const std::string& html) { return htmltext::AttributedText::fromHTML(html); }

// drawExtraPageWithPageSize:andHtmlText: (y up on the page; the text is drawn flipped).
void drawNotesPage(graphics::Context& context, graphics::Size size, const htmltext::AttributedText& text) {
    const float width = size.width - 100;
    const float fitted = text.sizeForWidth(width).height;
    // The 110 is 60 above the text and 50 below it. On a page 792 high, text up to 682 fits; a
    // text of 900 makes this page 1010 high instead of being cut.
    const float height = std::max(size.height, fitted + 110);
    context.beginPage(graphics::Rect{{0, 0}, {size.width, height}});
    context.saveGState();
    context.translateCTM(0, height);
    context.scaleCTM(1, -1);
    context.setStrokeColor(graphics::Color::black());
    context.setLineWidth(1);
    context.strokeLineSegments({{50, 50}, {size.width - 55, 50}});
    context.saveGState();
    // Keeps a long translation of the heading inside its box. The inner restore has to come before
    // the text is drawn: the text starts at 60, past the clip's edge at 55, and would vanish.
    context.clipToRect({{50, 30}, {100, 25}});
    context.setFillColor(graphics::Color::black());
    context.drawString(foundation::localizedString("Notes"), graphics::Rect{{50, 30}, {100, 25}},
                       graphics::Font::systemFont(15));
    context.restoreGState();
    text.drawInRect(context, graphics::Rect{{50, 60}, {width, fitted}});
    context.restoreGState();
}

// The notes pages of the list, a page broken before a paragraph that would overflow it; answers
// how many were drawn.
int drawNotesPages(graphics::Context& context, graphics::Size size, const std::vector<NoteEntry>& notes) {
    foundation::DateFormatter formatter("MMM dd, yyyy hh:mm a");
    std::string body = "<body>";
    bool hasParagraph = false;
    int drawn = 0;
    for (const auto& entry : notes) {
        const std::string paragraph = noteParagraph(entry, formatter);
        // Lays out the page so far together with the new paragraph. At a height of 792, a joint
        // text of 700 needs 810, so the page is drawn without the paragraph, which opens the next
        // one. The first paragraph skips the test: if it is too tall, an empty page would
        // otherwise come before it.
        if (hasParagraph &&
            notesText(body + paragraph + "</body>").sizeForWidth(size.width - 100).height + 110 > size.height) {
            drawNotesPage(context, size, notesText(body + "</body>"));
            ++drawn;
            body = "<body>";
        }
        body += paragraph;
        hasParagraph = true;
    }
    if (hasParagraph) {
        drawNotesPage(context, size, notesText(body + "</body>"));
        ++drawn;
    }
    return drawn;
}

// The grey numbered marker at the centre of the note's rectangle (page user space, y up).
void drawNoteMarker(graphics::Context& context, const ZELPDFAnnotation& note, const std::string& number) {
    const graphics::Rect rect =
        ZELRectFromPDFArray(foundation::cast<foundation::Array>(note.objectForKey("Rect"))).standardized();
    if (rect.isNull()) return;
    context.saveGState();
    context.translateCTM(rect.midX(), rect.midY());
    context.scaleCTM(1, -1);
    const auto rotate = foundation::cast<foundation::Number>(note.objectForKey("Rotate"));
    // Only a whole-number angle counts, and full turns are dropped: 450 becomes 90, while 720
    // needs no rotation.
    if (rotate && rotate->isInteger() && rotate->intValue() % 360 != 0)
        context.rotateCTM(-ZELDegreesToRadians(float(rotate->intValue() % 360)));
    // The marker is 30 by 30 whatever the note's size, and the clip cuts a number too wide for it.
    const graphics::Rect marker{{-15, -15}, {30, 30}};
    context.setFillColor(graphics::Color::gray(0.5f, 1));
    context.fillRect(marker);
    context.clipToRect(marker);
    context.setFillColor(graphics::Color::black());
    const graphics::Font font = graphics::Font::systemFont(10);
    const float line = font.sizeOfString(number).height;
    context.drawString(number, graphics::Rect{{-15, -line / 2}, {30, line}}, font, graphics::TextAlignment::Center);
    context.restoreGState();
}

// Destinations name the flattened file's page objects (`engine`'s), as a local go-to must.
ZELOutlineItem::Items flattenedItems(ZELPDFDocument& pdf, ZELPDFEngine& engine, const ZELOutlineItem::Items& source,
                                     const ZELOutlineItem::ItemPtr& parent) {
    ZELOutlineItem::Items items;
    for (const auto& original : source) {
        if (!original) continue;
        auto item = std::make_shared<ZELOutlineItem>();
        item->setTitle(original->title());
        auto dest = std::make_shared<ZELLinkDest>();
        dest->setDestKind(ZELLinkDestKindFit);
        const auto go = std::dynamic_pointer_cast<ZELLinkActionGoTo>(original->action());
        // An item whose action is not a go-to keeps its title but gets page -1 and no page
        // reference. Page numbers of the original also fit the flattened file, whose pages keep
        // their order with the notes pages after them.
        const int pageNo = go ? pdf.lookupPageNoFromLinkAction(go) : -1;
        dest->setPageNo(pageNo);
        if (pageNo >= 0 && pageNo < engine.pageCount()) dest->setPageRef(engine.lookupPageRef(pageNo));
        auto action = std::make_shared<ZELLinkActionGoTo>();
        action->setLinkDest(dest);
        item->setAction(action);
        if (parent) item->setParent(parent);
        item->setKids(flattenedItems(pdf, engine, original->kids(), item));
        items.push_back(item);
    }
    return items;
}

// The document's outline, or with `bookmarksWhenNone` its bookmarks when it has none; null when
// neither has an item.
std::shared_ptr<ZELOutline> outlineSource(ZELPDFDocument& pdf, bool bookmarksWhenNone) {
    auto source = pdf.loadOutline();
    if ((!source || source->items().empty()) && bookmarksWhenNone) source = pdf.loadBookmark();
    return source && !source->items().empty() ? source : nullptr;
}

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

MadeFileHook& madeFileHook() {
    static MadeFileHook hook;
    return hook;
}

}  // namespace

void setFlattenedFileHookForTesting(MadeFileHook hook) {
    std::lock_guard lock(hookMutex());
    madeFileHook() = std::move(hook);
}

int exportFlatenPDFFileWithID(ZELFileManager& manager, const std::string& itemPath, const std::string& toPath,
                              const std::optional<std::string>& password, const Progress& progress,
                              std::string* failure, const std::atomic<bool>* stop) {
    // Every page drawn below, on this thread, watches the stop.
    const pdfrenderer::DrawingBound stoppable(
        std::nullopt, stop ? std::make_shared<const pdfrenderer::DrawingStop>(stop) : nullptr);
    // Without a stop flag this is never true. A stopped export answers kNotWritten, like a failed
    // one.
    const auto stopped = [stop] { return stop && stop->load(); };
    const bool option = usesBookmarkOption();
    const bool ignoreNotes = ignoresNotesOption();
    // Declared ahead of the document closer, the renderer's file and the drawing context, so it is
    // destroyed after them and the parts are unlinked once those are done with them.
    Leftovers leftovers;
    const std::string annotatedPath = foundation::makePrivatePart(toPath);
    if (annotatedPath.empty()) return kNotWritten;
    leftovers.paths.push_back(annotatedPath);
    std::shared_ptr<ZELManagedDocument> document;
    // This copy gets no outline, since the flattened file receives its own at the end. The copying
    // takes the first half of the progress. The document comes back open because the annotations,
    // widgets and outline are still read from it.
    const int status = exportAnnotated(manager, itemPath, annotatedPath, password, false,
                                       onMainQueue(progress, toPath, 0.5f), &document, failure);
    if (status != kWritten) return status;
    if (stopped()) return kNotWritten;
    struct Closer {
        std::shared_ptr<ZELManagedDocument> document;
        ~Closer() { close(document); }
    } closer{document};
    auto pdf = document->openPDFFileForReading();
    if (!pdf) return kNotWritten;

    auto file = pdfrenderer::Document::open(annotatedPath);
    if (password && !password->empty())
        file->unlockWithPassword(*password);
    else if (file->isLocked())
        file->unlockWithPassword("");
    if (!file->isValid() || file->isLocked()) return kNotWritten;
    if (!file->permitsPrinting()) return kPrintingDenied;

    const std::string outPath = foundation::makePrivatePart(toPath);
    if (outPath.empty()) return kNotWritten;
    leftovers.paths.push_back(outPath);
    const int count = file->pageCount();
    // Made at the first page's size, which pages of that size keep whole (Context::beginPage).
    graphics::Size firstSize{612, 792};
    if (const auto first = count > 0 ? file->pageInfo(0) : std::nullopt) firstSize = first->rotatedPageRect.size;
    auto context = graphics::Context::makePDF(outPath, graphics::Rect{{0, 0}, firstSize});
    if (!context) return kNotWritten;
    std::vector<NoteEntry> notes;
    graphics::Size lastSize{612, 792};
    for (int i = 0; i < count; ++i) {
        const auto info = file->pageInfo(i);
        if (!info) return kNotWritten;
        const graphics::Size size = info->rotatedPageRect.size;
        context->beginPage(graphics::Rect{{0, 0}, size});
        cairo_t* cr = context->cairoContext();
        cairo_save(cr);
        // The context has y up while drawPage works from the top down, so the page is flipped for
        // this call alone; the annotations drawn after the restore need y up again.
        cairo_translate(cr, 0, size.height);
        cairo_scale(cr, 1, -1);
        const bool drawnPage = file->drawPage(i, cr, true);
        cairo_restore(cr);
        // The stop is tested after the drawing because it can cut the drawing short, and a partly
        // drawn page must not count as done.
        if (!drawnPage || stopped()) return kNotWritten;
        context->saveGState();
        mapUserSpace(*context, *info);
        int counter = 0;
        drawAnnotations(*context, *pdf, i, file->widgetsDrawnByAppearance(i), [&](ZELPDFPage& page, const std::shared_ptr<ZELPDFAnnotation>& annotation) {
            if (ignoreNotes || !isNote(*annotation)) return;
            // The second note of the third page is numbered 3 - 2. The counter starts over on each
            // page and moves only for notes, not for other annotations.
            const std::string number = std::to_string(i + 1) + " - " + std::to_string(++counter);
            notes.push_back({annotation, number});
            for (const auto& reply : page.loadCommentForAnnotation(annotation)) notes.push_back({reply, {}});
            drawNoteMarker(*context, *annotation, number);
        });
        context->restoreGState();
        lastSize = size;
        // Drawing fills the second half: with four pages the reports are 0.625, 0.75, 0.875 and 1.
        // The last comes before the notes pages, the outline and the final check, so 1 does not
        // mean that the file is in place.
        if (progress) progress(toPath, 0.5f + 0.5f * float(i + 1) / float(count));
    }
    const int notesPages = notes.empty() ? 0 : drawNotesPages(*context, lastSize, notes);
    file.reset();
    // The PDF is complete only once the context is closed, so the outline step and the read-back
    // have to come after it.
    if (!context->close()) return kNotWritten;

    std::string finished = outPath;
    if (auto source = outlineSource(*pdf, option)) {
        auto engine = ZELPDFEngineManager::engineWithPath(outPath);
        const std::string withOutline = foundation::makePrivatePart(toPath);
        if (withOutline.empty()) return kNotWritten;
        leftovers.paths.push_back(withOutline);
        if (!engine || !engine->isValidPDFFile()) return kNotWritten;
        engine->updateOutline(std::make_shared<ZELOutline>(flattenedItems(*pdf, *engine, source->items(), nullptr)));
        if (!engine->writePDFFile(withOutline)) return kNotWritten;
        finished = withOutline;
    }
    {
        // The hook runs before the read-back, so whatever it does to the file is checked. It is
        // called under the lock: a hook must not set another hook, as the mutex is not recursive.
        std::lock_guard lock(hookMutex());
        if (madeFileHook()) madeFileHook()(finished);
    }
    // The writer may have damaged a page: a file that does not read back whole is not written.
    if (auto problem = pdfrenderer::readBackProblem(finished, count + notesPages)) {
        if (failure) *failure = *problem;
        return kNotWritten;
    }
    if (!foundation::placePrivatePart(finished, toPath)) return kNotWritten;
    // The placed file is no longer a part to remove; the others still are. With or without an
    // outline, finished was put on the list above, which matters because erase may not be given
    // end().
    leftovers.paths.erase(std::find(leftovers.paths.begin(), leftovers.paths.end(), finished));
    return kWritten;
}

}  // namespace ZELFileManagerExport
