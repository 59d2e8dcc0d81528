/*
 * Declares the panel and the delegate interface that carries out the choice. The owner sets the
 * annotation, page, page number and delegate before the user presses a button, since the values
 * are read at the press and not when the view loads.
 */
#pragma once
// The popover in which the user picks where a sound note's sound comes from: record now, or a
// piece from the music library. Main thread only.

#include <memory>

#include "platform/ui/ViewController.h"

class ZELPDFAnnotation;
class ZELPDFPage;

// Receives the choice. The annotation and page come from weak pointers, so either argument can be
// null and needs a check before use.
class ZELRecordingOptionControllerDelegate {
public:
    virtual ~ZELRecordingOptionControllerDelegate() = default;
    virtual void ZELRecordingOptionControllerDidStartRecord(const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                                            const std::shared_ptr<ZELPDFPage>& page, int pageNumber) = 0;
    virtual void ZELRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                                                 const std::shared_ptr<ZELPDFPage>& page,
                                                                 int pageNumber) = 0;
};

class ZELRecordingOptionController : public ui::ViewController {
public:
    void loadView() override;
    void doRecord();
    void doSelectAudio();

    // Stored, not owned.
    void setSoundAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) { soundAnnotation_ = annotation; }
    void setSoundPage(const std::shared_ptr<ZELPDFPage>& page) { soundPage_ = page; }
    void setSoundPageNumber(int pageNumber) { soundPageNumber_ = pageNumber; }
    void setDelegate(ZELRecordingOptionControllerDelegate* delegate) { delegate_ = delegate; }

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

private:
    // Held as a raw pointer, so the delegate must outlive this controller or be reset to null;
    // with null, a press does nothing.
    ZELRecordingOptionControllerDelegate* delegate_ = nullptr;
    std::weak_ptr<ZELPDFAnnotation> soundAnnotation_;
    std::weak_ptr<ZELPDFPage> soundPage_;
    int soundPageNumber_ = 0;
};
