#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/soundui/ZELRecordingAudioController.h"
#include "pageview/soundui/ZELRecordingOptionController.h"
#include "pageview/soundui/ZELSoundPlayerController.h"
#include "platform/foundation/Paths.h"
#include "platform/icloud/Ubiquity.h"
#include "platform/media/AudioSession.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/G711.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "store/ZELEntityAnnotation.h"
#include "store/ZELEntityStream.h"
#include "support/TestSupport.h"
#include "SoundNoteStubs.h"

using namespace mediatest;
using documenttest::Package;
using documenttest::PostCounter;

using namespace soundtest;

namespace {

const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// Largest distance between a sample and its A-law code's value.
int alawStep(int16_t sample) { return std::abs(sample - media::alawDecode(media::alawEncode(sample))); }

class SoundNote : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kResources;
        document = package.open();
        page = document->loadPage(0);
    }
    void TearDown() override {
        ZELSoundPlayerController::shareInstance().stop();
        dismissAlerts();
        media::AudioBackend::setCurrent(nullptr);
        media::AudioSession::sharedInstance().setCategory(media::AudioSession::Category::SoloAmbient);
    }
    void installFake(bool input, bool output) {
        media::FileAudioBackend::Options options;
        if (input) options.inputPath = dir + "/in.raw";
        if (output) options.outputPath = dir + "/out.raw";
        media::AudioBackend::setCurrent(std::make_shared<media::FileAudioBackend>(options));
    }
    // A new sound note placed by a tap at (100, 100) on the page view.
    std::shared_ptr<ZELAnnotationEditor> placeNote(TestPageView& pageView) {
        auto annotation = ZELAnnotationBuilder::soundAnnotationWithRect({0, 0, 0, 0}, graphics::Color::black(), "Speaker");
        auto editor = ZELEditorFactory::editorForAnnot(annotation, pageView.pageView().bounds(), &pageView, true);
        editor->presentEditorInDocument(&controller);
        editor->onTap({100, 100});
        return editor;
    }
    // A sound annotation on the page whose stream is the file's bytes with the dictionary.
    ZELPDFAnnotationPtr storedSound(const std::vector<uint8_t>& bytes, std::shared_ptr<foundation::Dictionary> dict) {
        const std::string path = document->resourcePath() + "/" + std::to_string(++stored) + ".au";
        std::filesystem::create_directories(document->resourcePath());
        writeBytes(path, bytes.data(), bytes.size());
        return addSoundNote(*page, path, dict);
    }
    static std::shared_ptr<foundation::Dictionary> soundDict(const char* encoding, foundation::ObjectPtr rate, int channels,
                                                             int bits) {
        auto dict = foundation::Dictionary::make({{"Type", ZELNameObject::make("Sound")},
                                                  {"E", ZELNameObject::make(encoding)},
                                                  {"C", foundation::integer(channels)},
                                                  {"B", foundation::integer(bits)}});
        if (rate) dict->setObject(rate, "R");
        return dict;
    }
    std::shared_ptr<ZELSoundAnnotationEditor> editorOn(const ZELPDFAnnotationPtr& annotation, TestPageView& pageView) {
        auto editor = std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(annotation, pageView.pageView().bounds(), &pageView, false));
        editor->presentEditorInDocument(&controller);
        editor->setAnnotPropertiesToolbar(&controller);
        return editor;
    }

    testsupport::ManualClock clock;
    std::string dir = testsupport::makeTempDirectory("sound");
    Package package{testpdf::build(std::vector<testpdf::Page>(1))};
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELPDFPage> page;
    TestController controller;
    int stored = 0;
};

}  // namespace

TEST_F(SoundNote, PlacingMovingAndTappingTheIcon) {
    TestPageView pageView(page);
    auto editor = placeNote(pageView);
    // The icon's box is the "Speaker" picture centred on the tap, in page space (y up).
    const auto speaker = ZELBundleImage("Speaker");
    ASSERT_TRUE(speaker);
    const auto rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(controller.asked->objectForKey("Rect")));
    EXPECT_NEAR(rect.midX(), 100, 0.01);
    EXPECT_NEAR(rect.midY(), 792 - 100, 0.01);
    EXPECT_NEAR(rect.width(), speaker->size().width, 0.01);
    // Committed on its page once, then the editor left.
    EXPECT_EQ(controller.commits, std::vector<bool>{true});
    EXPECT_EQ(controller.ended, 1);
    EXPECT_EQ(page->annotations().size(), 1u);
    EXPECT_EQ(editor->editorState(), 1);

    // An existing icon: a pan moves it from the centre of its box on screen; a lock stops that.
    auto moving = std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(
        ZELEditorFactory::editorForAnnot(controller.asked, pageView.pageView().bounds(), &pageView, false));
    ASSERT_TRUE(moving);
    moving->presentEditorInDocument(&controller);
    using State = ui::GestureRecognizerState;
    moving->dragging(State::Began, {0, 0}, {0, 0});
    EXPECT_TRUE(pageView.borderShown);
    EXPECT_NEAR(moving->startPoint().x, 100, 0.01);
    moving->dragging(State::Changed, {0, 0}, {30, -40});
    moving->dragging(State::Ended, {0, 0}, {30, -40});
    EXPECT_FALSE(pageView.borderShown);
    auto moved = ZELRectFromPDFArray(foundation::cast<foundation::Array>(controller.asked->objectForKey("Rect")));
    EXPECT_NEAR(moved.midX(), 130, 0.01);
    EXPECT_NEAR(moved.midY(), 792 - 60, 0.01);
    moving->doLockAnnotation();
    EXPECT_TRUE(moving->isLocked());
    moving->dragging(State::Began, {0, 0}, {0, 0});
    moving->dragging(State::Changed, {0, 0}, {100, 100});
    moved = ZELRectFromPDFArray(foundation::cast<foundation::Array>(controller.asked->objectForKey("Rect")));
    EXPECT_NEAR(moved.midX(), 130, 0.01);
    // A tap in editing state finishes: the change is written once, and no second dialogue starts.
    controller.asked.reset();
    moving->onTap({5, 5});
    EXPECT_FALSE(controller.asked);
    EXPECT_EQ(controller.commits, (std::vector<bool>{true, false}));
    EXPECT_EQ(controller.ended, 2);
}

TEST_F(SoundNote, RecordSaveReopenAndPlayWithinTheALawStep) {
    const auto input = sine(440, 8000, 2400, 20000);
    writeSamples(dir + "/in.raw", input);
    installFake(true, true);
    TestPageView pageView(page);
    placeNote(pageView);
    ASSERT_TRUE(controller.asked);

    ZELRecordingAudioController recorder;
    recorder.setSoundAnnotation(controller.asked);
    recorder.setSoundPage(controller.askedPage);
    recorder.setTopPading(44);
    recorder.showRecodingIndicatorInView(&controller.view());
    EXPECT_EQ(recorder.view()->frame(), (graphics::Rect{30, 64, 50, 50}));
    ASSERT_TRUE(recorder.start());
    clock.advance(0.3);
    recorder.stopRecoding();
    ASSERT_TRUE(recorder.ZELRecordingAudioControllerDidSaveSoundAnnotation());
    recorder.hideRecodingIndicator();
    EXPECT_TRUE(filesIn(foundation::temporaryDirectory()).empty());
    const auto resources = filesIn(document->resourcePath());
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(std::filesystem::path(resources[0]).extension(), ".au");
    // Bare A-law codes of what was captured, described by the dictionary.
    const auto codes = readBytes(document->resourcePath() + "/" + resources[0]);
    EXPECT_EQ(codes, media::alawEncode(input));

    // Reopened from the store: plays each sample within its A-law step, and ends once.
    document.reset();
    page.reset();
    auto reopened = package.open();
    auto again = reopened->loadPage(0);
    ASSERT_EQ(again->annotations().size(), 1u);
    const auto note = again->annotations()[0];
    const auto stream = again->extractStreamObject(foundation::cast<ZELIndirectObject>(note->objectForKey("Sound")));
    ASSERT_TRUE(stream);
    const auto dict = foundation::cast<foundation::Dictionary>(stream->objectData());
    EXPECT_EQ(foundation::cast<ZELNameObject>(dict->objectForKey("E"))->content(), "ALaw");
    EXPECT_EQ(foundation::cast<foundation::Number>(dict->objectForKey("R"))->intValue(), 8000);
    EXPECT_EQ(foundation::cast<foundation::Number>(dict->objectForKey("Length"))->intValue(), int(input.size()));

    TestPageView reopenedView(again);
    auto editor = editorOn(note, reopenedView);
    PostCounter finished(kFinishPlaySoundNotification, &ZELSoundPlayerController::shareInstance());
    editor->doPlaySound();
    ASSERT_TRUE(ZELSoundPlayerController::shareInstance().stopButton());
    EXPECT_EQ(ZELSoundPlayerController::shareInstance().position(), (graphics::Point{55, 65}));
    clock.advance(0.5);
    EXPECT_EQ(finished.count, 1);
    clock.advance(1.0);
    EXPECT_EQ(finished.count, 1);
    EXPECT_FALSE(ZELSoundPlayerController::shareInstance().stopButton());
    ASSERT_FALSE(controller.playTimes.empty());
    EXPECT_EQ(controller.playTimes.back(), 0);
    const auto played = withoutLeadingSilence(readSamples(dir + "/out.raw"));
    ASSERT_GE(played.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(played[i], media::alawDecode(codes[i])) << i;
        ASSERT_LE(std::abs(played[i] - input[i]), alawStep(input[i])) << i;
    }
}

TEST_F(SoundNote, HandWrittenSoundsPlayAndTheStopButtonEndsOnce) {
    installFake(false, true);
    TestPageView pageView(page);
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        media::SampleFormat format;
        const char* encoding;
    };
    const Case cases[] = {
        {"signed 16-bit stereo 22050 Hz", sine(500, 22050, 2205, 9000, 2), {media::SampleEncoding::Signed, 16, 2, 22050}, "Signed"},
        {"mu-law mono 8000 Hz", media::mulawDecode(media::mulawEncode(sine(300, 8000, 800))),
         {media::SampleEncoding::MuLaw, 8, 1, 8000}, "muLaw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = media::encodeSamples(c.samples, c.format);
        auto note = storedSound(bytes, soundDict(c.encoding, foundation::integer(int(c.format.sampleRate)),
                                                 c.format.channels, c.format.bitsPerSample));
        auto editor = editorOn(note, pageView);
        PostCounter finished(kFinishPlaySoundNotification, &ZELSoundPlayerController::shareInstance());
        editor->doPlaySound();
        clock.advance(0.3);
        EXPECT_EQ(finished.count, 1);
        EXPECT_TRUE(alertMessages().empty());
        // Exactly the samples, then the silence of the device's last period.
        const auto expected = withoutLeadingSilence(c.samples);
        auto played = withoutLeadingSilence(readSamples(dir + "/out.raw"));
        ASSERT_GE(played.size(), expected.size());
        EXPECT_TRUE(std::all_of(played.begin() + ptrdiff_t(expected.size()), played.end(), [](int16_t s) { return s == 0; }));
        played.resize(expected.size());
        EXPECT_EQ(played, expected);
    }

    // A second sound replaces the first without a post; the stop button ends it with one.
    auto longer = storedSound(media::alawEncode(sine(440, 8000, 16000)), soundDict("ALaw", foundation::integer(8000), 1, 8));
    auto editor = editorOn(longer, pageView);
    PostCounter finished(kFinishPlaySoundNotification, &ZELSoundPlayerController::shareInstance());
    editor->doPlaySound();
    clock.advance(0.2);
    editor->doPlaySound();
    EXPECT_EQ(finished.count, 0);
    auto* button = ZELSoundPlayerController::shareInstance().stopButton();
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(finished.count, 1);
    EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
    editor->doStopSound();
    clock.advance(3);
    EXPECT_EQ(finished.count, 1);
    EXPECT_EQ(ZELSoundPlayerController::shareInstance().remainingTime(), 0);
}

TEST_F(SoundNote, BadSoundsGiveTheLoadingError) {
    installFake(false, true);
    TestPageView pageView(page);
    const auto samples = media::alawEncode(sine(440, 8000, 800));
    // An AIFF header whose sound data ends long before its chunk sizes say.
    std::vector<uint8_t> truncated = {'F', 'O', 'R', 'M', 0, 0, 0x10, 0, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M',
                                      0, 0, 0, 18, 0, 1, 0, 0, 0x03, 0x20, 0, 16, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0,
                                      0, 'S', 'S', 'N', 'D', 0, 0, 0x10, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::shared_ptr<foundation::Dictionary> dict;
    };
    const Case cases[] = {
        {"no channels", samples, soundDict("ALaw", foundation::integer(8000), 0, 8)},
        {"no bits", samples, soundDict("ALaw", foundation::integer(8000), 1, 0)},
        {"rate 0", samples, soundDict("ALaw", foundation::integer(0), 1, 8)},
        {"rate 1e9", samples, soundDict("ALaw", foundation::real(1e9), 1, 8)},
        {"no rate", samples, soundDict("ALaw", nullptr, 1, 8)},
        {"truncated AIFF", truncated, soundDict("Signed", foundation::integer(8000), 1, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = editorOn(storedSound(c.bytes, c.dict), pageView);
        PostCounter finished(kFinishPlaySoundNotification, &ZELSoundPlayerController::shareInstance());
        editor->doPlaySound();
        EXPECT_EQ(alertMessages(), std::vector<std::string>{kSoundLoadErrorMessage});
        EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
        EXPECT_FALSE(ZELSoundPlayerController::shareInstance().stopButton());
        clock.advance(1);
        EXPECT_EQ(finished.count, 0);
        dismissAlerts();
    }
}

TEST_F(SoundNote, NoDeviceLeavesNoAnnotationRowOrFile) {
    installFake(false, false);
    TestPageView pageView(page);
    placeNote(pageView);
    ASSERT_EQ(page->annotations().size(), 1u);
    ZELRecordingAudioController recorder;
    recorder.setSoundAnnotation(controller.asked);
    recorder.setSoundPage(controller.askedPage);
    recorder.view();
    EXPECT_FALSE(recorder.start());
    EXPECT_EQ(alertMessages(), std::vector<std::string>{kNoMicrophoneMessage});
    EXPECT_TRUE(page->annotations().empty());
    EXPECT_TRUE(package.rowsInFile<ZELEntityAnnotation>().empty());
    EXPECT_TRUE(package.rowsInFile<ZELEntityStream>().empty());
    EXPECT_TRUE(filesIn(foundation::temporaryDirectory()).empty());
    EXPECT_TRUE(filesIn(document->resourcePath()).empty());
    dismissAlerts();

    // No output: the message, and nothing plays.
    auto note = storedSound(media::alawEncode(sine(440, 8000, 800)), soundDict("ALaw", foundation::integer(8000), 1, 8));
    auto editor = editorOn(note, pageView);
    editor->doPlaySound();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{kNoSoundOutputMessage});
    EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
    EXPECT_FALSE(ZELSoundPlayerController::shareInstance().stopButton());
}

TEST_F(SoundNote, SourcePopoverHandsOnItsNoteAndTheFactoryMakesOnlySoundEditors) {
    struct Choice : ZELRecordingOptionControllerDelegate {
        void ZELRecordingOptionControllerDidStartRecord(const ZELPDFAnnotationPtr& a, const std::shared_ptr<ZELPDFPage>& p,
                                                        int n) override {
            picked.push_back({"record", a, p, n});
        }
        void ZELRecordingOptionControllerDidShowMusicLibrary(const ZELPDFAnnotationPtr& a,
                                                             const std::shared_ptr<ZELPDFPage>& p, int n) override {
            picked.push_back({"library", a, p, n});
        }
        struct Pick {
            std::string what;
            ZELPDFAnnotationPtr annotation;
            std::shared_ptr<ZELPDFPage> page;
            int number;
        };
        std::vector<Pick> picked;
    } choice;
    auto note = ZELAnnotationBuilder::soundAnnotationWithRect({10, 10, 20, 20}, graphics::Color::black(), "Speaker");
    ZELRecordingOptionController popover;
    popover.setSoundAnnotation(note);
    popover.setSoundPage(page);
    popover.setSoundPageNumber(3);
    popover.setDelegate(&choice);
    const auto& buttons = popover.view()->subviews();
    EXPECT_EQ(popover.contentSizeForViewInPopover(), (graphics::Size{95, 50}));
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->frame(), (graphics::Rect{5, 5, 40, 40}));
    EXPECT_EQ(buttons[1]->frame(), (graphics::Rect{50, 5, 40, 40}));
    for (const auto& button : buttons)
        std::static_pointer_cast<ui::Button>(button)->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(choice.picked.size(), 2u);
    EXPECT_EQ(choice.picked[0].what, "record");
    EXPECT_EQ(choice.picked[1].what, "library");
    for (const auto& pick : choice.picked) {
        EXPECT_EQ(pick.annotation, note);
        EXPECT_EQ(pick.page, page);
        EXPECT_EQ(pick.number, 3);
    }
    EXPECT_TRUE(popover.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    EXPECT_FALSE(popover.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));

    TestPageView pageView(page);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(
        ZELEditorFactory::editorForAnnot(note, pageView.pageView().bounds(), &pageView, true)));
    EXPECT_FALSE(ZELEditorFactory::editorForAnnot(ZELPDFAnnotation::makeWithSubtype("Caret"), {}, &pageView, true));
    EXPECT_FALSE(ZELEditorFactory::editorForAnnot(nullptr, {}, &pageView, true));
}

TEST_F(SoundNote, AGivenFileBecomesThePlacedNotesSound) {
    installFake(false, true);
    TestPageView pageView(page);
    auto editor = std::dynamic_pointer_cast<ZELSoundAnnotationEditor>(placeNote(pageView));
    ASSERT_TRUE(editor);
    // A piece from elsewhere, already converted to signed samples at 11025 Hz.
    const auto samples = sine(600, 11025, 1100, 8000);
    const auto bytes = media::encodeSamples(samples, {media::SampleEncoding::Signed, 8, 1, 11025});
    std::filesystem::create_directories(document->resourcePath());
    const std::string path = document->resourcePath() + "/piece.au";
    writeBytes(path, bytes.data(), bytes.size());
    editor->editorSaveRecordAudioWithData(path, ZELPDFPage::soundDictionaryWithLength(int(bytes.size()), "Signed", 11025));
    ASSERT_TRUE(controller.asked->objectForKey("Sound"));
    EXPECT_FALSE(controller.asked->hasChange());  // written to its row
    ASSERT_EQ(package.rowsInFile<ZELEntityStream>().size(), 1u);

    editor->setAnnotPropertiesToolbar(&controller);
    editor->doPlaySound();
    EXPECT_TRUE(ZELSoundPlayerController::shareInstance().isPlaying());
    clock.advance(0.5);
    EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(SoundNote, ASaveThatCannotWriteCancelsTheNote) {
    writeSamples(dir + "/in.raw", sine(440, 8000, 800));
    installFake(true, true);
    TestPageView pageView(page);
    placeNote(pageView);
    ZELRecordingAudioController recorder;
    recorder.setSoundAnnotation(controller.asked);
    recorder.setSoundPage(controller.askedPage);
    recorder.view();
    ASSERT_TRUE(recorder.start());
    clock.advance(0.1);
    recorder.stopRecoding();
    // A file where the resource folder should be.
    const std::string folder = document->resourcePath();
    std::filesystem::remove_all(folder);
    writeBytes(folder, "x", 1);
    EXPECT_FALSE(recorder.ZELRecordingAudioControllerDidSaveSoundAnnotation());
    EXPECT_EQ(alertMessages(), std::vector<std::string>{kRecordingNotSavedMessage});
    EXPECT_TRUE(page->annotations().empty());
    EXPECT_TRUE(package.rowsInFile<ZELEntityAnnotation>().empty());
    EXPECT_TRUE(package.rowsInFile<ZELEntityStream>().empty());
    EXPECT_TRUE(filesIn(foundation::temporaryDirectory()).empty());
    std::filesystem::remove(folder);
}

TEST_F(SoundNote, EditorFramesAndMenuRectangle) {
    struct CanvasController : TestController {
        ui::View* canvas() override { return canvas_.get(); }
        std::shared_ptr<ui::View> canvas_ = std::make_shared<ui::View>(graphics::Rect{0, 0, 700, 900});
    } onCanvas;
    TestPageView pageView(page);
    auto note = ZELAnnotationBuilder::soundAnnotationWithRect({100, 600, 20, 30}, graphics::Color::black(), "Speaker");
    auto editor = ZELEditorFactory::editorForAnnot(note, {}, &pageView, false);
    editor->presentEditorInDocument(&onCanvas);
    EXPECT_EQ(editor->superview(), onCanvas.canvas_.get());
    EXPECT_EQ(editor->frame(), onCanvas.canvas_->bounds());
    onCanvas.canvas_->setFrame({0, 0, 800, 1000});
    editor->updateFrame();
    EXPECT_EQ(editor->frame(), (graphics::Rect{0, 0, 800, 1000}));
    // The Rect grown by 3 on every side, on screen (y down from the page's top).
    const auto menu = editor->menuRect();
    EXPECT_NEAR(menu.minX(), 97, 0.01);
    EXPECT_NEAR(menu.minY(), 792 - 633, 0.01);
    EXPECT_NEAR(menu.width(), 26, 0.01);
    EXPECT_NEAR(menu.height(), 36, 0.01);
    const auto back = editor->convertToPagePoint({menu.midX(), menu.midY()});
    EXPECT_NEAR(back.x, 110, 0.01);
    EXPECT_NEAR(back.y, 615, 0.01);

    // Without a page view: the editor sits nowhere and converts to zero.
    auto loose = ZELEditorFactory::editorForAnnot(note, {}, nullptr, true);
    EXPECT_EQ(loose->convertToPagePoint({10, 10}), (graphics::Point{0, 0}));
    EXPECT_EQ(loose->menuRect(), graphics::Rect::zero());
}

// A note whose sound is still in the cloud: the loading indicator, the download, then playing;
// a download that fails gives its own alert and plays nothing.
TEST_F(SoundNote, ASoundStillInTheCloudIsDownloadedBeforePlaying) {
    installFake(false, true);
    const std::string cloud = dir + "/cloud";
    std::filesystem::create_directories(cloud + "/res");
    ASSERT_EQ(setenv("LUMORA_CLOUD", cloud.c_str(), 1), 0);
    document->setAlternativeResourcePath(cloud + "/res");
    TestPageView pageView(page);
    const auto bytes = media::alawEncode(sine(440, 8000, 800));
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "arrives" : "never arrives");
        icloud::setCoordinatedReadTimeout(arrives ? 30 : 0.3);
        auto note = storedSound(bytes, soundDict("ALaw", foundation::integer(8000), 1, 8));
        const std::string path = cloud + "/res/" + std::to_string(stored) + ".au";
        ASSERT_TRUE(std::filesystem::exists(path));
        std::filesystem::remove(path);
        ASSERT_TRUE(icloud::makePlaceholder(path));
        auto editor = editorOn(note, pageView);
        PostCounter finished(kFinishPlaySoundNotification, &ZELSoundPlayerController::shareInstance());
        editor->doPlaySound();
        ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), kSoundDownloadingTitle);
        EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
        if (arrives) {
            writeBytes(path, bytes.data(), bytes.size());  // another device's copy lands
            EXPECT_TRUE(testsupport::spinMainRunLoopUntil(
                [] { return ZELSoundPlayerController::shareInstance().isPlaying(); }));
            clock.advance(1);  // the indicator's fade, and the short sound to its end
            EXPECT_TRUE(alertMessages().empty());
            EXPECT_EQ(finished.count, 1);
        } else {
            EXPECT_TRUE(testsupport::spinMainRunLoopUntil([] {
                const auto messages = alertMessages();
                return std::find(messages.begin(), messages.end(), kSoundDownloadErrorMessage) != messages.end();
            }));
            clock.advance(1);
            EXPECT_EQ(alertMessages(), std::vector<std::string>{kSoundDownloadErrorMessage});
            EXPECT_FALSE(ZELSoundPlayerController::shareInstance().isPlaying());
            EXPECT_EQ(finished.count, 0);
            dismissAlerts();
        }
    }
    icloud::setCoordinatedReadTimeout(30);
    unsetenv("LUMORA_CLOUD");
}
