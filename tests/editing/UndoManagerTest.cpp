/*
 * Runs the undo manager against a real document package and checks where annotations and sound
 * streams end up after undo and redo. A test changes the page itself and tells the manager about
 * it; undo and redo then change the page and ask the document controller for a redraw. Results are
 * read from the page in memory, from the package's stored rows and from the calls the fake
 * controller has recorded. An add, an edit and a merge are recorded after the page has changed, a
 * removal before the annotation leaves the page.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFPage.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELUndoManager.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/soundui/ZELSoundStream.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/UserDefaults.h"
#include "store/ZELEntityAnnotation.h"
#include "store/ZELEntityStream.h"
#include "support/TestSupport.h"
#include "SoundNoteStubs.h"

using documenttest::Package;

namespace {

// Records what the undo manager asks of its document controller and draws nothing, so a test can
// check the count, page and annotation of the requests.
struct Controller : ZELUndoDocumentController {
    void updateRedoUndoButtonState() override { ++buttonUpdates; }
    void removeRecordingControllerIfNeed() override { ++recordingStops; }
    void documentDidRedrawAnnotationOfPage(int pageNumber, const ZELPDFAnnotationPtr& annotation,
                                           bool markupText) override {
        redraws.push_back({pageNumber, annotation, markupText});
    }
    struct Redraw {
        int page;
        ZELPDFAnnotationPtr annotation;
        // True for a step made through undoMarkupText(true), false for a plain undo or redo.
        bool markupText;
    };
    int buttonUpdates = 0, recordingStops = 0;
    std::vector<Redraw> redraws;
};

// Copies by length, so zero bytes survive and two dictionaries can be compared with ==. Null data
// reads as an empty string.
std::string bytesOf(const foundation::DataPtr& data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes().data()), data->bytes().size()) : "";
}

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        // The defaults are shared between tests, and others here leave a depth of 3 in them, so
        // each test stores its own.
        foundation::UserDefaults::standardUserDefaults().setInteger(10, settings::kZELMaxUndoSteps);
        document = package.open();
        page = document->loadPage(1);
        undo.setDocumentController(&controller);
    }
    // Only builds the annotation; neither the page nor the history knows it yet.
    ZELPDFAnnotationPtr square(float x) {
        return ZELAnnotationBuilder::shapeAnnotationWithRect({x, 100, 50, 40}, graphics::Color::rgb(1, 0, 0, 1), 2,
                                                             "Square");
    }
    ZELPDFAnnotationPtr added(float x) {
        auto annotation = square(x);
        page->addAnnotation(annotation);
        undo.registerUndoWithObject(annotation, page, ZELUndoActionAdded, false);
        return annotation;
    }
    bool onPage(const ZELPDFAnnotationPtr& annotation) {
        // Compares pointers, so an undo that put an equal copy on the page would not count as
        // bringing the annotation back.
        const auto all = page->annotations();
        return std::find(all.begin(), all.end(), annotation) != all.end();
    }
    // The dictionary as the store holds it, read by a fresh open of the package.
    std::string storedDictionary(const ZELPDFAnnotationPtr& annotation) {
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();  // an added row's save
        Package again = package;
        auto reopened = again.open();
        // The reopened document has objects of its own, so the match goes by objectID. An
        // annotation that the store does not hold gives an empty string.
        for (const auto& stored : reopened->loadPage(1)->annotations())
            if (stored->objectID() == annotation->objectID()) return bytesOf(stored->saveAnnotation());
        return "";
    }

    Package package{testpdf::build(std::vector<testpdf::Page>(3))};
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELPDFPage> page;
    Controller controller;
    // Declared after the controller and so destroyed before it, which keeps the manager's pointer
    // valid for its whole life.
    ZELUndoManager undo;
};

}  // namespace

TEST(UndoDepth, ComesFromTheDefaultsAndAMissingOrNonPositiveDepthIsWrittenBackAsTen) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    struct Case {
        const char* name;
        std::optional<int> stored;
        int depth;
    };
    for (const Case& c : {Case{"absent", std::nullopt, 10}, Case{"zero", 0, 10}, Case{"negative", -4, 10},
                          Case{"three", 3, 3}}) {
        SCOPED_TRACE(c.name);
        // Each case overwrites or removes what the one before left in the shared defaults.
        if (c.stored) defaults.setInteger(*c.stored, settings::kZELMaxUndoSteps);
        else defaults.removeObjectForKey(settings::kZELMaxUndoSteps);
        ZELUndoManager manager;
        EXPECT_EQ(manager.maxUndoSteps(), c.depth);
        // The defaults end up holding the depth in use: 3 stays 3, while absent, 0 and -4 all
        // become 10.
        EXPECT_EQ(defaults.integerForKey(settings::kZELMaxUndoSteps), c.stored && *c.stored > 0 ? *c.stored : 10);
    }
}

TEST_F(Undo, AFullHistoryLosesItsOldestRecord) {
    foundation::UserDefaults::standardUserDefaults().setInteger(3, settings::kZELMaxUndoSteps);
    // Created after the depth of 3 is stored. It gets no document controller, so undo has to work
    // without one.
    ZELUndoManager shallow;
    std::vector<ZELPDFAnnotationPtr> annotations;
    for (int i = 0; i < 4; ++i) {
        annotations.push_back(square(20 + 60 * i));
        page->addAnnotation(annotations.back());
        shallow.registerUndoWithObject(annotations.back(), page, ZELUndoActionAdded, false);
    }
    ASSERT_EQ(shallow.undoStack().size(), 3u);
    // Four adds went into room for three, so the record of annotations[0] was dropped and
    // annotations[1] is now the oldest.
    EXPECT_EQ(shallow.undoStack().front()->target, annotations[1]);
    // Two calls more than there are records; the extra ones must do nothing. annotations[0] stays
    // on the page because no record of its add is left.
    for (int i = 0; i < 5; ++i) shallow.undo();
    EXPECT_TRUE(onPage(annotations[0]));
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(onPage(annotations[i]));
}

// Each step of a table: what is done, then where every annotation is and what can be undone.
TEST_F(Undo, AddEditDeleteAndTheirUndoAndRedoRestoreEachStepExactly) {
    const auto first = added(20);
    ASSERT_TRUE(onPage(first));
    const std::string original = storedDictionary(first);
    ASSERT_FALSE(original.empty());

    // An edit as an editor's commit reports it: the page stores the change, then the record.
    const auto backup = first->saveAnnotation();
    // The backup has to be taken before these changes; taken later it would equal the new state
    // and leave the undo nothing to return to.
    first->applyBorderColor(graphics::Color::rgb(0, 0, 1, 1));
    first->applyBorderThickness(6);
    page->updateAnnotation(first);
    const std::string edited = storedDictionary(first);
    // Guards the table below: if the edit changed nothing, its undo and redo could not be told
    // apart.
    ASSERT_NE(edited, original);
    undo.registerEditorCommit(first, page, false, backup);
    ASSERT_EQ(undo.undoStack().size(), 2u);
    EXPECT_EQ(undo.undoStack().back()->action, ZELUndoActionEdited);

    struct Step {
        const char* name;
        void (ZELUndoManager::*apply)();
        bool onPage;
        // The state expected both in memory and in the store; null means that the store must not
        // hold the annotation.
        const std::string* dictionary;
        bool canUndo, canRedo;
    };
    // The table walks the add and the edit back and forth. Redoing the add brings the original
    // dictionary, not the edited one, because the edit was undone before the add; only the next
    // redo applies it again.
    const Step steps[] = {
        {"undo edit", &ZELUndoManager::undo, true, &original, true, true},
        {"redo edit", &ZELUndoManager::redo, true, &edited, true, false},
        {"undo edit again", &ZELUndoManager::undo, true, &original, true, true},
        {"undo add", &ZELUndoManager::undo, false, nullptr, false, true},
        {"undo with nothing left", &ZELUndoManager::undo, false, nullptr, false, true},
        {"redo add", &ZELUndoManager::redo, true, &original, true, true},
        {"redo edit", &ZELUndoManager::redo, true, &edited, true, false},
        {"redo with nothing left", &ZELUndoManager::redo, true, &edited, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (undo.*step.apply)();
        EXPECT_EQ(onPage(first), step.onPage);
        if (step.dictionary) {
            // Memory and store are checked apart, since an undo could restore one and miss the
            // other.
            EXPECT_EQ(bytesOf(first->saveAnnotation()), *step.dictionary);
            EXPECT_EQ(storedDictionary(first), *step.dictionary);
        } else {
            EXPECT_EQ(storedDictionary(first), "");
        }
        EXPECT_EQ(undo.canUndo(), step.canUndo);
        EXPECT_EQ(undo.canRedo(), step.canRedo);
    }
    // Every applied step asked for a redraw of that annotation on its page.
    ASSERT_EQ(controller.redraws.size(), 6u);
    // Eight steps less the two that had nothing to do leave six redraws; registering a record
    // asked for none.
    for (const auto& redraw : controller.redraws) {
        EXPECT_EQ(redraw.page, 1);
        EXPECT_EQ(redraw.annotation, first);
        EXPECT_FALSE(redraw.markupText);
    }
}

TEST_F(Undo, AnAddKeepsTheRedoHistoryAnEditClearsIt) {
    const auto first = added(20);
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    // A new add after an undo, and the undone add of `first` can still be redone.
    added(100);
    EXPECT_TRUE(undo.canRedo());
    const auto backup = first->saveAnnotation();
    // The argument added(200) first records a plain add, which was just shown to keep the redo
    // history, so the clearing comes from the commit. The backup belongs to another annotation and
    // so differs from the target's state.
    undo.registerEditorCommit(added(200), page, false, backup);
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(Undo, DeletingThroughAnEditorDropsOnlyARecordOfTheSameAnnotation) {
    // Delete right after another add: the unrelated add stays undoable.
    const auto other = added(20);
    const auto existing = square(200);
    // Put on the page without a record, like an annotation that was there before the editing
    // began.
    page->addAnnotation(existing);
    // With the last argument true a removal may drop an add record. Here the newest record is
    // about `other`, so both records stay.
    undo.registerUndoWithObject(existing, page, ZELUndoActionRemoved, true);
    page->removeAnnotation(existing);
    ASSERT_EQ(undo.undoStack().size(), 2u);
    undo.undo();
    EXPECT_TRUE(onPage(existing));
    undo.undo();
    EXPECT_FALSE(onPage(other));

    // Delete right after adding the same annotation: the deletion replaces the add.
    ZELUndoManager fresh;
    const auto made = square(300);
    page->addAnnotation(made);
    fresh.registerUndoWithObject(made, page, ZELUndoActionAdded, false);
    // The newest record has the same target, so the removal takes the place of the add, and a
    // single undo brings the annotation back.
    fresh.registerUndoWithObject(made, page, ZELUndoActionRemoved, true);
    page->removeAnnotation(made);
    ASSERT_EQ(fresh.undoStack().size(), 1u);
    EXPECT_EQ(fresh.undoStack().back()->action, ZELUndoActionRemoved);
    fresh.undo();
    EXPECT_TRUE(onPage(made));
}

TEST_F(Undo, AMergeIsUndoneWithTheRepliesItMadeAndRedoneWithThem) {
    auto left = ZELAnnotationBuilder::textMarkupAnnotation(ZELPDFArrayFromRect({100, 100, 40, 10}), "Highlight", nullptr, nullptr, 0);
    // `left` covers x 100 to 140 and `right` 130 to 170, so the joined markup runs from 100 to 170
    // and is 70 wide.
    auto right = ZELAnnotationBuilder::textMarkupAnnotation(ZELPDFArrayFromRect({130, 100, 40, 10}), "Highlight", nullptr, nullptr, 0);
    page->addAnnotation(left);
    page->addAnnotation(right);
    // The reply is tied to `right` by its reference, so the merge cannot just keep it: `moved` is
    // a copy tied to `joined`.
    auto reply = ZELAnnotationBuilder::noteAnnotationWithRect(graphics::Rect::zero(), "on the right", right->annotRef());
    page->addAnnotation(reply);
    // What Extend does: the two leave with the reply, one takes their place, a copy of the reply
    // joins it.
    page->removeAnnotation(left);
    page->removeAnnotation(right);
    page->removeAnnotation(reply);
    auto joined = ZELAnnotationBuilder::textMarkupAnnotation(ZELPDFArrayFromRect({100, 100, 70, 10}), "Highlight", nullptr, nullptr, 0);
    page->addAnnotation(joined);
    auto moved = ZELAnnotationBuilder::noteAnnotationWithRect(graphics::Rect::zero(), "on the right", joined->annotRef());
    page->addAnnotation(moved);
    // One record holds both sides of the merge: the three that left, and `joined` with `moved` in
    // their place. Without `moved` in the list the record would not tell undo to take the copied
    // reply away too.
    undo.registerUndoWithObject(foundation::Array::make({left, right, reply}), joined, page, ZELUndoActionMerged, false,
                                {moved});

    // One digit for each annotation in the order of the list: 11100 means that the three originals
    // are on the page and both results of the merge are gone.
    const auto state = [&] {
        std::string s;
        for (const auto& a : {left, right, reply, joined, moved}) s += onPage(a) ? '1' : '0';
        return s;
    };
    ASSERT_EQ(state(), "00011");
    undo.undo();
    EXPECT_EQ(state(), "11100");
    // Being on the page is not enough: the reply must also be found as a comment of `right` again.
    EXPECT_EQ(page->loadCommentForAnnotation(right).size(), 1u);
    undo.redo();
    EXPECT_EQ(state(), "00011");
    EXPECT_EQ(page->loadCommentForAnnotation(joined).size(), 1u);
    // Redo must bring back the same two annotations and make no further copies.
    EXPECT_EQ(page->annotations().size(), 2u);
}

TEST_F(Undo, ADeletedSoundNoteKeepsItsStreamWhileARecordCanBringItBack) {
    std::filesystem::create_directories(document->resourcePath());
    const std::string path = document->resourcePath() + "/note.raw";
    const std::string samples(800, '\x55');
    testpdf::write(path, samples);
    const auto dict = ZELPDFPage::soundDictionaryWithLength(int(samples.size()), "ALaw", 8000);

    struct Case {
        const char* name;
        bool undoFirst;  // the deletion undone before the history goes
        size_t streamsAfter;
    };
    for (const Case& c : {Case{"history dropped while deleted", false, 0}, Case{"undone, then dropped", true, 1}}) {
        SCOPED_TRACE(c.name);
        // The cases share one package, so the annotations and stream rows of the previous case go
        // first; otherwise the row counts below would include them.
        for (const auto& a : page->annotations()) page->removeAnnotation(a);
        for (const auto& row : package.rowsInFile<ZELEntityStream>()) {
            auto stream = ZELStreamObject::make(0, 0, nullptr);
            // The stream object is empty but for its ID, which is what names the row to delete.
            stream->setObjectID(row->streamID() ? row->streamID()->value() : "");
            page->deleteStreamObject(stream);
        }
        ZELUndoManager manager;
        const auto note = soundtest::addSoundNote(*page, path, dict);
        ASSERT_TRUE(note);
        // Recorded before the page drops the note, so that a record which may need the stream
        // exists when the note goes. The row count after the removal is therefore still 1.
        manager.registerUndoWithObject(note, page, ZELUndoActionRemoved, true);
        page->removeAnnotation(note);
        ASSERT_EQ(package.rowsInFile<ZELEntityStream>().size(), 1u);
        if (c.undoFirst) {
            manager.undo();
            ASSERT_TRUE(onPage(note));
            // The note must come back with its sound, so the path has to lead to an existing file.
            const ZELSoundSource source = ZELSoundSourceOfAnnotation(*page, *note);
            EXPECT_TRUE(!source.path.empty() && std::filesystem::exists(source.path));
        }
        // Dropping the history settles what becomes of the stream: with the note deleted nothing
        // can bring it back and the row goes, with the note on the page the row stays.
        manager.removeAllActions();
        EXPECT_EQ(package.rowsInFile<ZELEntityStream>().size(), c.streamsAfter);
    }

    // Undoing an added sound note from the tool bar stops a recording; from the markup editor not.
    const auto note = soundtest::addSoundNote(*page, path, dict);
    // Uses the fixture's manager, which has a controller. The managers in the loop had none, so
    // the count of recording stops is still 0.
    undo.registerUndoWithObject(note, page, ZELUndoActionAdded, false);
    undo.undoMarkupText(true);
    EXPECT_EQ(controller.recordingStops, 0);
    EXPECT_TRUE(controller.redraws.back().markupText);
    // The redo puts the note back so that the plain undo can take it away again. A count of 1
    // after both calls shows that the redo stops no recording.
    undo.redo();
    undo.undo();
    EXPECT_EQ(controller.recordingStops, 1);
}
