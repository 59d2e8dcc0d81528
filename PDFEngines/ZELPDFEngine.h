#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PDFEngines/ZELPDFParserProtocol.h"
#include "PDFEngines/annotation/ZELAnnotationAppearanceSource.h"
#include "PDFEngines/ZELPDFRenderProtocol.h"
#include "platform/foundation/Dictionary.h"
#include "platform/graphics/Geometry.h"

class ZELIndirectObject;
class ZELStreamObject;
class ZELPageObject;
class ZELOutline;
class ZELLinkDest;
namespace graphics {
class Context;
}

// The abstract engine: one per open PDF file. It fixes every engine operation, keeps
// the state all engines share and computes the page transforms from a concrete
// engine's boxes and rotations. Operations a concrete engine does not provide answer
// false, zero, empty or null.
//
// Threading: operations run on the caller's thread and do not synchronise, except
// where an engine says so; keep one engine's object operations on one thread at a time.
class ZELPDFEngine : public ZELPDFParserProtocol, public ZELPDFRenderProtocol, public ZELAnnotationAppearanceSource {
public:
    using GenerateAPBlock = std::function<void(int page, const std::shared_ptr<ZELIndirectObject>& annot)>;
    using PageBlock = std::function<void(int index, const std::shared_ptr<ZELIndirectObject>& pageRef,
                                         graphics::Rect box, float rotation)>;
    using DrawingBlock = std::function<void(graphics::Context& context)>;

    explicit ZELPDFEngine(std::string path);
    ~ZELPDFEngine() override = default;
    ZELPDFEngine(const ZELPDFEngine&) = delete;
    ZELPDFEngine& operator=(const ZELPDFEngine&) = delete;

    // True when the file opens as a PDF; an encrypted file counts. Never asks for a password.
    static bool isValidPDFFile(const std::string& path);

    const std::string& filePath() const { return filePath_; }
    // Eight upper-case hexadecimal characters naming this engine's temporary files.
    const std::string& engineID() const { return engineID_; }
    // Object id -> object number given in the written file to objects made since opening.
    const std::shared_ptr<foundation::Dictionary>& relationMapping() const { return relationMapping_; }
    void setRelationMapping(std::shared_ptr<foundation::Dictionary> mapping) { relationMapping_ = std::move(mapping); }
    const GenerateAPBlock& generateAPBlock() const { return generateAPBlock_; }
    void setGenerateAPBlock(GenerateAPBlock block) { generateAPBlock_ = std::move(block); }
    // True for an untouched form widget without an appearance that is written anew all the same:
    // one that shows other than its value says. None: every untouched widget stays as it is.
    using ShowsOtherBlock = std::function<bool(const std::shared_ptr<ZELIndirectObject>& widget)>;
    const ShowsOtherBlock& showsOtherBlock() const { return showsOtherBlock_; }
    void setShowsOtherBlock(ShowsOtherBlock block) { showsOtherBlock_ = std::move(block); }

    virtual bool isValidPDFFile() { return true; }
    virtual bool isLocked() { return false; }
    virtual bool tryToUnlockWithPassword(const std::string&) { return false; }
    virtual void reloadDocument() {}
    // The name the user knows the document by, for the messages about it.
    virtual void setDisplayName(const std::string&) {}
    // True when the file with every change was written to the path.
    virtual bool writePDFFile(const std::string&) { return false; }

    int pageCount() override { return 0; }
    std::string extractTextFromPage(int page, const std::string& lineSeparator,
                                    std::vector<graphics::Rect>* coorOut, bool* cutShort = nullptr) override;
    std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(int) override { return {}; }

    graphics::Rect pageMediaBox(int) override { return graphics::Rect::zero(); }
    int pageRotate(int) override { return 0; }
    graphics::AffineTransform pageCTM(int page, float zoom, int rotate) override;
    graphics::Point transfromPoint(graphics::Point point, int page, float zoom, int rotate) override;
    graphics::Point transfromPoint(graphics::Point point, int page, float zoom, int rotate, bool inverse) override;
    graphics::Rect transfromRect(graphics::Rect rect, int page, float zoom, int rotate) override;
    graphics::Rect transfromRect(graphics::Rect rect, int page, float zoom, int rotate, bool inverse) override;
    std::shared_ptr<graphics::Image> newTileImageWithPageNo(int, graphics::Rect, float, int) override { return nullptr; }

    // New annotations get their object numbers ahead of addAnnot, so references between them
    // (on any page, in any order) name the object meant.
    virtual void reserveAnnots(const std::vector<std::shared_ptr<ZELIndirectObject>>&) {}
    virtual void addAnnot(int, const std::vector<std::shared_ptr<ZELIndirectObject>>&) {}
    // Draws a stamp or free text of the page by the file's appearance, into its current Rect.
    virtual bool renderFileAppearance(const std::shared_ptr<ZELIndirectObject>&, int, graphics::Context&) { return false; }
    virtual void updateChange(int, const std::shared_ptr<ZELIndirectObject>&) {}
    virtual void removeAnnotInPage(int, const std::vector<std::shared_ptr<ZELIndirectObject>>&) {}
    virtual int documentXRefEntryLength() { return 0; }
    virtual std::shared_ptr<ZELOutline> loadOutline() { return nullptr; }
    virtual void updateOutline(const std::shared_ptr<ZELOutline>&) {}
    virtual std::shared_ptr<ZELStreamObject> loadStreamDataWithNum(int, int) { return nullptr; }
    virtual std::shared_ptr<ZELStreamObject> extractStreamDataWithNum(int, int) { return nullptr; }
    virtual void addStream(const std::shared_ptr<ZELStreamObject>&) {}
    virtual void updateStream(const std::shared_ptr<ZELStreamObject>&) {}
    // The pages of the tree updatePagesArray will write get their objects ahead of the
    // annotations, so links to them (an inserted page, a page shown twice) name the page meant.
    virtual void reservePages(const std::vector<std::shared_ptr<ZELPageObject>>&) {}
    virtual void updatePagesArray(const std::vector<std::shared_ptr<ZELPageObject>>&) {}
    // The page objects (number, generation) the file writePDFFile writes shows, in order, once
    // updatePagesArray has run, and whether their tree is written anew (else the file's own tree
    // stays); none before, or from an engine that does not write.
    struct PagesToWrite {
        std::vector<std::pair<int, int>> pages;
        bool treeWritten = false;
    };
    virtual std::optional<PagesToWrite> pagesToWrite() { return std::nullopt; }
    // Why writePDFFile wrote nothing, for the user; empty when not known.
    virtual std::string writeFailure() { return {}; }
    // Why the file shows no page, for the user; empty when not known.
    virtual std::string noPageReason() { return {}; }
    virtual std::shared_ptr<ZELIndirectObject> lookupPageRef(int) { return nullptr; }
    virtual std::shared_ptr<ZELLinkDest> lookupDestName(const std::string&) { return nullptr; }
    // A size that exceeds a screen dimension by at most one point is cut back to it.
    virtual graphics::Size correctSizeToAvoidOutSizeScreen(graphics::Size size);
    foundation::ObjectPtr fetchObjectWithNum(int num, int gen) { return fetchObjectWithNum(num, gen, false); }
    virtual foundation::ObjectPtr fetchObjectWithNum(int, int, bool) { return nullptr; }
    virtual std::shared_ptr<foundation::Dictionary> getCatalog() { return nullptr; }
    virtual std::shared_ptr<foundation::Dictionary> getAcroFormDict() { return nullptr; }
    virtual void updateChangeToAcroForm(const std::shared_ptr<foundation::Dictionary>&) {}
    virtual graphics::Rect textBlockAtPoint(graphics::Point, int) { return graphics::Rect::zero(); }
    // Lets go of the extra text readers left idle after text was read on several threads at once.
    virtual void releaseSpareTextReaders() {}
    virtual std::shared_ptr<ZELStreamObject> createAppearanceStreamForRect(graphics::Rect, const DrawingBlock&) {
        return nullptr;
    }
    virtual void iterateAllPageWithBlock(const PageBlock&) {}

protected:
    // Taken only by the few operations that say so.
    std::mutex& locker() { return locker_; }

private:
    const std::string filePath_;
    const std::string engineID_;
    std::mutex locker_;
    std::shared_ptr<foundation::Dictionary> relationMapping_ = foundation::Dictionary::make();
    GenerateAPBlock generateAPBlock_;
    ShowsOtherBlock showsOtherBlock_;
};
