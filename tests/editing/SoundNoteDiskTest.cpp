// Sound notes through SDL audio's disk driver, which captures SDL_DISKAUDIOFILEIN exactly and
// plays into SDL_DISKAUDIOFILE, in real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/ZELPDFPage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "pageview/soundui/ZELRecordingAudioController.h"
#include "pageview/soundui/ZELSoundPlayerController.h"
#include "platform/foundation/Paths.h"
#include "platform/media/AudioBackend.h"
#include "platform/media/AudioSession.h"
#include "platform/media/G711.h"
#include "platform/media/MediaTestSupport.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/ui/AlertView.h"
#include "store/ZELEntityAnnotation.h"
#include "store/ZELEntityStream.h"
#include "support/TestSupport.h"
#include "SoundNoteStubs.h"

using namespace mediatest;
using documenttest::Package;
using documenttest::PostCounter;
using exportcheck::json;

using namespace soundtest;

namespace {

// Runs sound notes through file-backed audio instead of real devices, once with a working driver
// and once with one that cannot open. A test writes its samples to in.raw, calls use() to choose
// the driver, records through startRecording(), then compares the saved note, the export and
// out.raw with what went in. use() has to run before any recording or playback. The temporary
// directory holds the raw audio and the export, while the package holds the document that is
// reopened later.
class SoundNoteDisk : public ::testing::Test {
protected:
    // The last argument of setenv overwrites values left by an earlier test. The variables are set
    // before the current backend is dropped, so a backend made afterwards sees them.
    void use(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
        media::AudioBackend::setCurrent(nullptr);
    }
    // Player, backend and session are shared by the whole process, so they are reset here to keep
    // one test's state out of the next.
    void TearDown() override {
        ZELSoundPlayerController::shareInstance().stop();
        dismissAlerts();
        media::AudioBackend::setCurrent(nullptr);
        media::AudioSession::sharedInstance().setCategory(media::AudioSession::Category::SoloAmbient);
        unsetenv("SDL_AUDIODRIVER");
    }
    // Places a note on the first page and starts recording into it.
    bool startRecording(ZELRecordingAudioController& recorder, TestPageView& pageView) {
        auto annotation = ZELAnnotationBuilder::soundAnnotationWithRect({}, graphics::Color::black(), "Speaker");
        auto editor = ZELEditorFactory::editorForAnnot(annotation, pageView.pageView().bounds(), &pageView, true);
        editor->presentEditorInDocument(&controller);
        editor->onTap({200, 200});
        // The annotation comes from the controller, so the editor must be presented to it and
        // tapped before this line.
        recorder.setSoundAnnotation(controller.asked);
        recorder.setSoundPage(page);
        recorder.view();
        return recorder.start();
    }

    std::string dir = testsupport::makeTempDirectory("disk");
    // Members are built in declaration order: the package must exist before the document opens,
    // and the document before its page loads.
    Package package{testpdf::build(std::vector<testpdf::Page>(1))};
    std::shared_ptr<ZELPDFDocument> document = package.open();
    std::shared_ptr<ZELPDFPage> page = document->loadPage(0);
    TestController controller;
};

}  // namespace

TEST_F(SoundNoteDisk, RecordSaveExportAndPlayAsSoxDecodesIt) {
    const auto input = sine(440, 8000, 2400, 20000);
    writeSamples(dir + "/in.raw", input);
    use("disk");
    TestPageView pageView(page);
    ZELRecordingAudioController recorder;
    ASSERT_TRUE(startRecording(recorder, pageView));
    // The tone's 2400 samples at 8000 a second last 0.3 s, so waiting for 0.4 s captures all of it
    // with some to spare.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder.recorder()->currentTime() >= 0.4; }, 10));
    recorder.stopRecoding();
    ASSERT_TRUE(recorder.ZELRecordingAudioControllerDidSaveSoundAnnotation());

    // The export holds the codes bare under the sound dictionary.
    const std::string target = dir + "/export.pdf";
    ASSERT_TRUE(document->saveAs(target, false));
    json file = exportcheck::qpdfJSON(target);
    json annots = exportcheck::object(file, file["pages"][0]["object"])["/Annots"];
    // /Annots may be a direct array or a reference; qpdf's JSON gives a reference as a string,
    // which needs one more lookup.
    if (annots.is_string()) annots = exportcheck::object(file, annots);
    ASSERT_EQ(annots.size(), 1u);
    json note = exportcheck::object(file, annots[0]);
    const std::string soundRef = note["/Sound"];
    json dict = exportcheck::object(file, soundRef);
    EXPECT_EQ(dict["/Type"], "/Sound");
    EXPECT_EQ(dict["/E"], "/ALaw");
    EXPECT_EQ(dict["/R"], 8000);
    EXPECT_EQ(dict["/C"], 1);
    EXPECT_EQ(dict["/B"], 8);
    EXPECT_FALSE(dict.contains("/Filter"));
    // atoi stops at the first space, so a reference such as "12 0 R" gives object number 12.
    const std::string codes = exportcheck::streamData(target, std::atoi(soundRef.c_str()));
    EXPECT_EQ(dict["/Length"], int(codes.size()));
    ASSERT_GE(codes.size(), input.size());
    writeBytes(dir + "/codes.al", codes.data(), codes.size());
    ASSERT_EQ(run("sox -t raw -e a-law -b 8 -c 1 -r 8000 " + dir + "/codes.al -t raw -e signed -b 16 -L " + dir +
                  "/decoded.raw"),
              0);
    const auto decoded = readSamples(dir + "/decoded.raw");
    // A-law is lossy, so each sample may be off by no more than its own round trip through the
    // codec. In standard A-law 20000 decodes to 19968, which allows an error of 32.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_LE(std::abs(decoded[i] - input[i]), std::abs(input[i] - media::alawDecode(media::alawEncode(input[i])))) << i;

    // Reopened, the note plays what sox decodes, and ends once.
    page.reset();
    // The fixture's page and document are released first, so that the note checked next is loaded
    // from the package.
    document.reset();
    auto reopened = package.open();
    auto again = reopened->loadPage(0);
    ASSERT_EQ(again->annotations().size(), 1u);
    TestPageView reopenedView(again);
    auto editor = std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(ZELEditorFactory::editorForAnnot(
        again->annotations()[0], reopenedView.pageView().bounds(), &reopenedView, false));
    editor->presentEditorInDocument(&controller);
    // The counter must exist before playback starts, or an early notification would be missed.
    PostCounter finished(kFinishPlaySoundNotification, &ZELSoundPlayerController::shareInstance());
    editor->doPlaySound();
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.count > 0; }, 10));
    std::vector<int16_t> played;
    // The output file is polled because samples may still be arriving after the finish
    // notification.
    testsupport::spinMainRunLoopUntil([&] {
        played = withoutLeadingSilence(readSamples(dir + "/out.raw"));
        return played.size() >= decoded.size();
    }, 5);
    ASSERT_GE(played.size(), decoded.size());
    // Samples captured after the note's end are cut off, so that the comparison covers just the
    // note and is exact.
    played.resize(decoded.size());
    EXPECT_EQ(played, decoded);
    // The condition is never true, so the loop runs the full 0.2 s and a second notification would
    // have time to show up.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(finished.count, 1);
}

TEST_F(SoundNoteDisk, AnUnknownDriverRecordsNothing) {
    use("nonesuch");
    TestPageView pageView(page);
    ZELRecordingAudioController recorder;
    EXPECT_FALSE(startRecording(recorder, pageView));
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), kNoMicrophoneMessage);
    EXPECT_TRUE(page->annotations().empty());
    EXPECT_TRUE(package.rowsInFile<ZELEntityAnnotation>().empty());
    EXPECT_TRUE(package.rowsInFile<ZELEntityStream>().empty());
    // A temporary directory that was never created counts the same as an empty one: no partial
    // recording is left.
    EXPECT_TRUE(!std::filesystem::exists(foundation::temporaryDirectory()) ||
                std::filesystem::is_empty(foundation::temporaryDirectory()));
    // Dismissed so that the single alert expected below can only be the one from playback.
    ui::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(0, false);

    // Nor does anything play.
    const auto codes = media::alawEncode(sine(440, 8000, 800));
    std::filesystem::create_directories(document->resourcePath());
    // The file holds bare codes without a header; length, encoding and rate come from the
    // dictionary passed with the note.
    writeBytes(document->resourcePath() + "/a.au", codes.data(), codes.size());
    auto note = addSoundNote(*page, document->resourcePath() + "/a.au",
                             ZELPDFPage::soundDictionaryWithLength(int(codes.size()), "ALaw", 8000));
    ASSERT_TRUE(note);
    auto editor = std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(
        ZELEditorFactory::editorForAnnot(note, pageView.pageView().bounds(), &pageView, false));
    editor->presentEditorInDocument(&controller);
    editor->doPlaySound();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), kNoSoundOutputMessage);
    EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
}
