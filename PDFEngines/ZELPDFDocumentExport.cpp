// Export with every stored change: a second engine replays the database's changes onto the
// file and writes its bytes followed by one incremental update.
#include <unistd.h>

#include <cmath>
#include <map>
#include <unordered_map>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFEngineManager.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELPageObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/ReadBack.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"
#include "store/ZELDatabaseAccessor.h"
#include "viewer/outline/ZELOutline.h"

namespace {

constexpr int32_t kAnnotRemoved = 1;
constexpr int32_t kAnnotChanged = 2;

// Every row of one kind, in the given order, grouped by page id.
template <class Row>
std::unordered_map<std::string, std::vector<std::shared_ptr<Row>>> rowsByPage(data::Context& context,
                                                                               const char* sortKey) {
    std::unordered_map<std::string, std::vector<std::shared_ptr<Row>>> byPage;
    const auto found = context.executeFetchRequest({Row::kEntityName, {}, {{sortKey, true}}});
    if (!found) return byPage;
    for (const auto& object : *found)
        if (auto row = std::dynamic_pointer_cast<Row>(object); row && row->pageID())
            byPage[row->pageID()->value()].push_back(row);
    return byPage;
}

std::shared_ptr<ZELStreamObject> unarchiveStream(const foundation::DataPtr& data) {
    if (!data) return nullptr;
    ZELBaseObject::registerArchivedClasses();
    return foundation::cast<ZELStreamObject>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
}

// The widget's normal appearances are a dictionary by state (a button's, chosen by its /AS): the
// looks the file gave its states, kept whatever its state. A dictionary named by reference is
// read from `engine`.
bool hasStateAppearances(const foundation::Dictionary& widget, ZELPDFEngine& engine) {
    const auto appearances = foundation::cast<foundation::Dictionary>(widget.objectForKey("AP"));
    foundation::ObjectPtr normal = appearances ? appearances->objectForKey("N") : nullptr;
    if (auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(normal); reference && !reference->objectData())
        normal = engine.fetchObjectWithNum(reference->num(), reference->gen());
    return !std::dynamic_pointer_cast<ZELStreamObject>(normal) && foundation::cast<foundation::Dictionary>(normal);
}

// The two trees hold the same items: titles, destinations and kids.
bool sameOutline(const std::shared_ptr<ZELOutline>& a, const std::shared_ptr<ZELOutline>& b) {
    if (!a || !b) return !a && !b;
    const auto x = foundation::KeyedArchiver::archivedDataWithRootObject(a);
    const auto y = foundation::KeyedArchiver::archivedDataWithRootObject(b);
    return x && y && x->bytes() == y->bytes();
}

}  // namespace

bool ZELPDFDocument::saveAs(const std::string& target, bool usesBookmark, const ExportProgress& progress,
                            std::string* failure) {
    const auto report = [&](double fraction) {
        if (progress) progress(target, float(fraction));
    };
    std::vector<std::shared_ptr<ZELEntityPage>> rows;
    {
        std::lock_guard lock(pagesMutex_);
        const auto mapping = prepagePageMapping();
        for (const auto& pageID : pageArray_) {
            const auto found = mapping.find(pageID);
            rows.push_back(found == mapping.end() ? nullptr : found->second);
        }
    }
    const int n = int(rows.size());

    const auto engine = ZELPDFEngineManager::engineWithPath(filePath_, engine_.get());
    if (!engine || !engine->isValidPDFFile() || !engine->tryToUnlockWithPassword(unlockedPassword_)) return false;

    // The appearance of each annotation the engine writes, drawn by its drawer; a widget's by
    // the form, with the page whose row has the widget's page of the file.
    std::map<int, int> positionOfFilePage;
    for (int k = 0; k < n; ++k)
        if (rows[std::size_t(k)])
            if (const int p = rows[std::size_t(k)]->intForKey("pageNoInFile", -1); p >= 0)
                positionOfFilePage.emplace(p, k);
    std::map<int, std::shared_ptr<ZELPDFPage>> widgetPages;
    const auto self = shared_from_this();
    const int documentXRef = xrefLength();
    const int fileObjects = engine->documentXRefEntryLength();
    ZELPDFEngine* second = engine.get();
    engine->setGenerateAPBlock([&](int pageNo, const std::shared_ptr<ZELIndirectObject>& object) {
        auto annotation = ZELPDFAnnotation::makeWithAnnot(object);
        auto data = foundation::cast<foundation::Dictionary>(object->objectData());
        if (!annotation || !data) return;
        annotation->setPageNo(pageNo);
        annotation->setDocument(self);
        annotation->setInPDFFile(object->num() >= 1 && object->num() < documentXRef);
        // A free text of the file drawn anew keeps the box of the file's appearance.
        if (annotation->type() == ZELPDFAnnotationTypeFreeText && annotation->isInPDFFile() && engine_)
            annotation->setFileBoxStyle(engine_->fileBoxStyle(object));
        graphics::Rect rect = ZELRectFromPDFArray(data->objectForKeyAs<foundation::Array>("Rect"));
        std::shared_ptr<ZELStreamObject> stream;
        if (annotation->isWidget()) {
            // A button keeps the appearances the file gave its states: only what the program
            // draws itself is drawn anew.
            if (hasStateAppearances(*data, *second)) return;
            // A widget of a deleted page keeps its own appearance.
            const auto position = positionOfFilePage.find(pageNo);
            if (position == positionOfFilePage.end()) return;
            auto& page = widgetPages[position->second];
            if (!page) page = newPage(position->second);
            const auto widget = page ? page->getPageWidgetByWidgetObject(object) : nullptr;
            if (!widget) return;
            stream = second->createAppearanceStreamForRect(
                rect, [&](graphics::Context& context) { widget->drawInContext(context, false, true); });
        } else {
            // A new copy of an annotation of the file keeps the appearance it holds of that one
            // (drawn so in the window); one naming an object of another file gets its own.
            const auto named = annotation->namedAppearanceStream();
            if (named && object->num() >= fileObjects && engine_ && engine_->isAnnotationAppearance(*named)) return;
            const auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
            if (!drawer) return;
            drawer->setRenderAnnotationInsideBounds(true);
            // Readers cut an appearance at Rect: the written Rect holds all the drawer paints.
            if (const graphics::Rect painted = drawer->drawBoundingBox();
                !painted.isEmpty() && std::isfinite(painted.minX()) && std::isfinite(painted.maxX()) &&
                std::isfinite(painted.minY()) && std::isfinite(painted.maxY()) && !rect.contains(painted)) {
                rect = rect.unionWith(painted);
                data->setObject(ZELPDFArrayFromRect(rect), "Rect");
            }
            stream = second->createAppearanceStreamForRect(
                rect, [&](graphics::Context& context) { drawer->drawInContext(context); });
        }
        // An appearance that cannot be made is left out: readers then draw their own.
        if (stream) data->setObject(foundation::Dictionary::make({{"N", stream}}), "AP");
        else data->removeObjectForKey("AP");
    });

    auto& context = *databaseAccessor_->context();
    auto annotationRows = rowsByPage<ZELEntityAnnotation>(context, "createdDate");
    auto streamRows = rowsByPage<ZELEntityStream>(context, "num");

    // Streams first, so that annotations referring to them find their numbers. A stream kept in
    // a file names it by a plain name in the resource folder; any other name counts as missing.
    const auto addStreams = [&](const std::string& pageID) {
        for (const auto& row : streamRows[pageID]) {
            const auto stream = unarchiveStream(row->data());
            if (!stream) continue;
            if (!stream->streamData()) {
                if (foundation::isPlainFileName(stream->streamFileName())) {
                    stream->setStreamRelativePath(resourcePath());
                    downloadStreamFileIfNeeded(stream->streamFullPath());
                } else {
                    stream->setStreamFileName({});
                }
            }
            engine->addStream(stream);
        }
    };
    // The annotation changes of every page shown: on a page of the file the removed, the new and
    // the changed ones; on an inserted page every one that is not removed counts as new.
    struct PageAnnots {
        std::vector<std::shared_ptr<ZELIndirectObject>> removed, added, changed;
    };
    std::unordered_map<std::string, PageAnnots> pageAnnots;
    std::vector<std::shared_ptr<ZELIndirectObject>> allAdded;
    for (const auto& row : rows) {
        if (!row) continue;
        const bool inserted = row->intForKey("pageNoInFile", -1) < 0;
        const std::string pageID = row->pageID() ? row->pageID()->value() : std::string();
        auto& annots = pageAnnots[pageID];
        for (const auto& annotation : annotationRows[pageID]) {
            const int status = annotation->intForKey("status");
            auto object = annotation->indirectObject();
            if (!object || (inserted && status == kAnnotRemoved)) continue;
            if (status == kAnnotRemoved)
                annots.removed.push_back(std::move(object));
            else if (inserted || annotation->intForKey("num") >= fileObjects)
                annots.added.push_back(std::move(object));
            else if (status == kAnnotChanged)
                annots.changed.push_back(std::move(object));
        }
        allAdded.insert(allAdded.end(), annots.added.begin(), annots.added.end());
    }
    // Numbered before any is written, so that a reply written before its note names it; a reply
    // whose note is written nowhere loses its /IRT rather than naming some other object.
    engine->reserveAnnots(allAdded);
    const auto mapping = engine->relationMapping();
    for (const auto& [pageID, annots] : pageAnnots)
        for (const auto* list : {&annots.added, &annots.changed})
            for (const auto& object : *list) {
                const auto data = foundation::cast<foundation::Dictionary>(object->objectData());
                const auto irt = data ? foundation::cast<ZELIndirectObject>(data->objectForKey("IRT")) : nullptr;
                if (irt && irt->num() >= fileObjects && !(mapping && mapping->objectForKey(irt->objectID())))
                    data->removeObjectForKey("IRT");
            }

    // The page order, its pages' objects made before any annotation names one. An inserted
    // page's number is its place in the new tree.
    std::vector<std::shared_ptr<ZELPageObject>> descriptors;
    std::vector<std::shared_ptr<ZELEntityPage>> inserted;
    for (int k = 0; k < n; ++k) {
        const auto& row = rows[std::size_t(k)];
        if (!row) continue;
        auto descriptor = ZELPageObject::make(row->intForKey("num"), row->intForKey("gen"), nullptr);
        descriptor->setObjectID(row->pageID() ? row->pageID()->value() : std::string());
        descriptor->setPageNo(row->intForKey("pageNoInFile", -1));
        if (const auto box = row->mediaBox()) descriptor->setMediaBox(graphics::rectFromString(box->value()));
        if (const auto rotation = row->rotation()) descriptor->setRotate(int32_t(rotation->doubleValue()));
        if (descriptor->pageNo() < 0) {
            row->setTransientPageNo(int32_t(descriptors.size()));
            inserted.push_back(row);
            const auto metadata = row->metadata()
                                      ? foundation::cast<foundation::Dictionary>(
                                            foundation::jsonObjectFromString(row->metadata()->value()))
                                      : nullptr;
            if (const std::string* name = metadata ? metadata->textForKey(kBackgroundPagePathKey) : nullptr)
                descriptor->setBackgroundImagePath(backgroundResourcePath(*name));
        }
        descriptors.push_back(std::move(descriptor));
    }
    engine->reservePages(descriptors);

    // Pass 1: pages of the file.
    for (int k = 0; k < n; ++k) {
        if (const auto& row = rows[std::size_t(k)]) {
            const int p = row->intForKey("pageNoInFile", -1);
            if (p < 0) continue;
            const std::string pageID = row->pageID() ? row->pageID()->value() : std::string();
            addStreams(pageID);
            const auto& annots = pageAnnots[pageID];
            if (!annots.removed.empty()) engine->removeAnnotInPage(p, annots.removed);
            if (!annots.added.empty()) engine->addAnnot(p, annots.added);
            for (const auto& object : annots.changed) engine->updateChange(p, object);
        }
        report(double(k + 1) * 0.4 / n);
    }

    // The form, with the datasets of an XFA form where they changed; an untouched field is
    // written only where it shows other than its value.
    if (const auto form = getAcroForm()) {
        engine->setShowsOtherBlock([form](const std::shared_ptr<ZELIndirectObject>& object) {
            const auto widget = form->findWidgetByIndirectObject(object->num(), object->gen());
            return widget && widget->showsOtherThanValue();
        });
        if (const auto dictionary = form->acroFormObject()) engine->updateChangeToAcroForm(dictionary);
        const auto datasets = form->isXFAForm() ? form->xfaDatasetsIndirect() : nullptr;
        if (datasets && form->xfaDatasets() && form->xfaDatasetsChanged()) {
            auto stream = ZELStreamObject::make(datasets->num(), datasets->gen(), foundation::Dictionary::make());
            stream->setStreamData(form->xfaDatasets());
            engine->updateStream(stream);
        }
    }

    // Pass 2: the page tree.
    for (int k = 0; k < n; ++k)
        if (rows[std::size_t(k)]) report(double(k + 1) * 0.4 / n + 0.4);
    engine->updatePagesArray(descriptors);

    // The outline wins over the bookmarks; an outline without items writes none. The file's own
    // outline over the file's own pages stays as the file has it.
    auto outline = loadOutline();
    if ((!outline || outline->items().empty()) && usesBookmark)
        if (auto bookmarks = loadBookmark(); bookmarks && !bookmarks->items().empty()) outline = bookmarks;
    bool ownPages = n == engine->pageCount();
    for (int k = 0; k < n && ownPages; ++k)
        ownPages = rows[std::size_t(k)] && rows[std::size_t(k)]->intForKey("pageNoInFile", -1) == k;
    if (outline && !(ownPages && sameOutline(outline, engine->loadOutline()))) engine->updateOutline(outline);

    // Pass 3: annotations of inserted pages, on their pages of the new tree.
    const int m = int(inserted.size());
    for (int i = 0; i < m; ++i) {
        const auto& row = inserted[std::size_t(i)];
        const std::string pageID = row->pageID() ? row->pageID()->value() : std::string();
        addStreams(pageID);
        if (const auto& added = pageAnnots[pageID].added; !added.empty()) engine->addAnnot(row->transientPageNo(), added);
        report(double(i + 1) * 0.1 / m + 0.8);
    }

    // Written beside the target and read back before it takes the target's place.
    const std::string part = foundation::makePrivatePart(target);
    if (part.empty()) return false;
    if (!engine->writePDFFile(part)) {
        if (failure) *failure = engine->writeFailure();
        ::unlink(part.c_str());
        return false;
    }
    const auto written = engine->pagesToWrite();
    std::optional<std::string> problem;
    if (!written)
        problem = "the pages written are not known";
    else if (written->pages.size() != descriptors.size())
        problem = "the written file would have " + std::to_string(written->pages.size()) + " pages, not " +
                  std::to_string(descriptors.size());
    else
        problem = pdfrenderer::pageTreeProblem(part, unlockedPassword_, written->pages, written->treeWritten);
    if (problem) {
        if (failure) *failure = *problem;
        ::unlink(part.c_str());
        return false;
    }
    if (!foundation::placePrivatePart(part, target)) return false;
    report(1.0);
    return true;
}
