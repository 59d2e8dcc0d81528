#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PDFEngines/annotation/ZELAnnotationAppearanceSource.h"
#include "PDFEngines/annotation/ZELPDFAnnotationType.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

class ZELIndirectObject;
class ZELPDFAnnotationPage;
class ZELPDFDocument;
namespace foundation {
class Dictionary;
}
namespace graphics {
class Context;
class Image;
}  // namespace graphics

// One PDF annotation of any kind: its indirect object (number, generation, objectID and the
// annotation dictionary as data), its kind, the capabilities of that kind, its style values
// read from and written into the dictionary, a change flag, snapshots and deep copies.
//
// Every write through this class marks the annotation changed; the page clears the flag once
// it has stored the annotation. Dictionary look-ups use plain string keys, which find the name
// keys of dictionaries read from a file. Malformed entries read as the defaults.
//
// Not thread-safe: one thread at a time. Drawers on background queues work on copies.
class ZELPDFAnnotation : public foundation::Object {
public:
    // A new annotation {Type: /Annot, Subtype: /subtype} in a new object 0 0 without objectID;
    // new, not changed.
    static std::shared_ptr<ZELPDFAnnotation> makeWithSubtype(std::string_view subtype);
    // Wraps (and keeps) an existing object; not new, not changed. nullptr for a null object.
    static std::shared_ptr<ZELPDFAnnotation> makeWithAnnot(std::shared_ptr<ZELIndirectObject> annot);
    explicit ZELPDFAnnotation(std::shared_ptr<ZELIndirectObject> annot);  // annot is not null
    ~ZELPDFAnnotation() override;

    // The type code of a Subtype text or name (case-sensitive); 0 when unknown or missing.
    static ZELPDFAnnotationType annotTypeFromSubtype(std::string_view subtype);
    static ZELPDFAnnotationType annotTypeFromSubtype(const foundation::ObjectPtr& subtype);
    // The Subtype of a type code; nullopt for 0 and unknown codes.
    static std::optional<std::string> subtypeFromAnnotType(int32_t type);

    // Identity: the wrapped object's fields.
    const std::string& objectID() const;
    void setObjectID(std::string objectID);
    int32_t num() const;
    void setNum(int32_t num);
    int32_t gen() const;
    void setGen(int32_t gen);
    const std::shared_ptr<ZELIndirectObject>& annotRef() const { return annot_; }

    // The type code fixed at creation; setSubtype does not change it.
    ZELPDFAnnotationType type() const { return type_; }
    const std::string& subtype() const { return subtype_; }
    void setSubtype(std::string subtype) { subtype_ = std::move(subtype); }

    bool hasChange() const { return hasChange_; }
    void setHasChange(bool hasChange) { hasChange_ = hasChange; }
    bool isNew() const { return isNew_; }
    void setIsNew(bool isNew) { isNew_ = isNew; }
    bool isEmpty() const { return isEmpty_; }
    void setIsEmpty(bool isEmpty) { isEmpty_ = isEmpty; }
    bool isInPDFFile() const { return inPDFFile_; }
    void setInPDFFile(bool inPDFFile) { inPDFFile_ = inPDFFile; }
    // The file's own annotation as the file has it, which its page stores as unchanged.
    bool isAsInFile() const { return asInFile_ && !hasChange_; }
    void setAsInFile(bool asInFile) { asInFile_ = asInFile; }
    // The box of the file's appearance of this free text of the file, read by its page; nullopt
    // for other annotations and free texts the file gives no appearance. It stays when the
    // appearance goes stale, so that the free text drawn anew keeps the file's fill and border.
    const std::optional<ZELFileBoxStyle>& fileBoxStyle() const { return fileBoxStyle_; }
    void setFileBoxStyle(std::optional<ZELFileBoxStyle> style) { fileBoxStyle_ = std::move(style); }
    // The file's own appearance of this annotation of the file draws with a blend mode, read by its
    // page. It stays when the annotation changes.
    bool fileAppearanceBlends() const { return fileAppearanceBlends_; }
    void setFileAppearanceBlends(bool blends) { fileAppearanceBlends_ = blends; }
    // It keeps that appearance (its /AP): it is drawn over the page's own pixels, so that the
    // appearance blends with them.
    bool blendsWithPage() const;

    // Links, none of them owned.
    std::shared_ptr<ZELPDFAnnotationPage> page() const { return page_.lock(); }
    void setPage(const std::shared_ptr<ZELPDFAnnotationPage>& page) { page_ = page; }
    int32_t pageNo() const { return pageNo_; }
    void setPageNo(int32_t pageNo) { pageNo_ = pageNo; }
    std::shared_ptr<ZELPDFDocument> document() const { return document_.lock(); }
    void setDocument(const std::shared_ptr<ZELPDFDocument>& document) { document_ = document; }
    ZELAnnotationAppearanceSource* engine() const { return engine_; }
    void setEngine(ZELAnnotationAppearanceSource* engine) { engine_ = engine; }

    // The dictionary's value for the key; nullptr when missing.
    foundation::ObjectPtr objectForKey(std::string_view key) const;
    // Set (a nullptr value removes) or remove one entry; both mark the annotation changed. A free
    // text keeps its /AP (the file's appearance) only while it is moved: a change of any entry
    // but its position and the entries of who and when removes it. A square or a circle keeps it
    // moved or resized (its appearance is fitted into the new Rect) until a change of its style
    // (C, IC, CA, BS, Border, BE, RD) removes it.
    void setObject(foundation::ObjectPtr value, std::string_view forKey);
    void removeObjectForKey(std::string_view key);
    // The entries differ from `from` (the file's dictionary, say) only where setObject keeps the
    // /AP: a free text's by a move and the entries of who and when, a square's or a circle's in
    // anything but its style.
    bool keepsFileAppearanceOf(const foundation::Dictionary& from) const;

    // Kinds and capabilities.
    bool isMarkupAnnotation() const;
    bool isInkHighlighterAnnotation() const;
    bool isWidget() const { return type_ == ZELPDFAnnotationTypeWidget; }
    bool isLink() const { return type_ == ZELPDFAnnotationTypeLink; }
    bool isIRTAnnotation() const;
    // Not a reply itself, and one of its page's replies answers this annotation.
    bool hasComment() const;
    bool hasBorder() const;
    bool allowZeroBorder() const;
    bool hasLineEndingStyle() const;
    bool hasFillColor() const;
    bool hasOpacity() const;
    // An /AP with a normal appearance (/N).
    bool hasAppearance() const;
    // The number of the stream its /AP /N names without holding it (an object of a file);
    // nullopt when it names none.
    std::optional<int> namedAppearanceStream() const;
    // Not the file's own, but its normal appearance is that of an annotation of its engine's file
    // (it is a copy of one): it is drawn as that one.
    bool sharesFileAppearance() const;

    // Style values with their defaults: width 1, opacity 1, clear colours, index 0.
    float borderWidth() const;
    float opacity() const;
    // FreeText: the colour of its DA; others: C. Clear when missing or malformed.
    graphics::Color borderColor() const;
    // FreeText: C; others: IC. Clear when missing or malformed.
    graphics::Color fillColor() const;
    foundation::DatePtr creationDate() const;
    foundation::DatePtr lastModifiedDate() const;
    // 0 solid, 1 to 3 the dash patterns, 4 cloudy.
    int lineStyleIndex() const;
    void applyBorderStyle(int index);
    // 0 [None None], 1 [None OpenArrow], 2 [None ClosedArrow], 3 [OpenArrow OpenArrow].
    int endingStyleIndex() const;
    void applyLineEndingStyle(int index);
    void applyBorderThickness(float width);
    void applyOpacity(float percentage);  // 0 to 100
    // Colours are written as their components without alpha (one for grey, three for RGB, four
    // for CMYK); a colour with alpha 0 as the empty array. A FreeText's border colour is the
    // text colour of its DA, which keeps its font and size.
    void applyBorderColor(const graphics::Color& color);
    void applyFillColor(const graphics::Color& color);

    // Keyed archive of the whole wrapped object (what the database and the pasteboard hold);
    // nullptr when a value in it cannot be archived.
    foundation::DataPtr cloneAnnotData() const;
    // Keyed archive of the dictionary alone, the snapshot an editor keeps to cancel an edit.
    foundation::DataPtr saveAnnotation() const;
    // Puts a saveAnnotation snapshot back; the change flag stays as it is. False, with nothing
    // changed, when the data does not hold a dictionary.
    bool restoreAnnotation(const foundation::Data& snapshot);
    // Shares the other annotation's object and marks this one changed; type and subtype stay.
    void mergeAnnotData(const ZELPDFAnnotation& other);
    // An independent copy of the object and every value in it, with the same type code; page,
    // document, engine and flags are not copied. nullptr when the object cannot be archived.
    std::shared_ptr<ZELPDFAnnotation> copyAnnotation() const;

    // The appearance stream as an image: through the page, or without one through the engine.
    std::shared_ptr<graphics::Image> appearanceStreamImageAtZoom(float zoom) const;
    // Draws the file's own appearance (a stamp's, a free text's, an ink's, a square's or a circle's)
    // through the page, as the file gives it (FileAnnotation.h); false unless in the file with a page.
    bool drawInContext(graphics::Context& context) const;

    const char* className() const override { return "ZELPDFAnnotation"; }
    std::string description() const override;
    foundation::ObjectPtr copy() const override { return copyAnnotation(); }

private:
    std::shared_ptr<foundation::Dictionary> dictionary() const;
    bool isFreeText() const { return subtype_ == "FreeText"; }
    // Setting `key` from `was` to `value` leaves the /AP as the file's appearance of it.
    bool keepsFileAppearance(std::string_view key, const foundation::ObjectPtr& was,
                             const foundation::ObjectPtr& value) const;
    void applyColor(const graphics::Color& color, std::string_view key);
    void applyTextColor(const graphics::Color& color);

    std::shared_ptr<ZELIndirectObject> annot_;
    bool hasChange_ = false;
    bool isNew_ = false;
    std::weak_ptr<ZELPDFAnnotationPage> page_;
    ZELAnnotationAppearanceSource* engine_ = nullptr;
    int32_t pageNo_ = 0;
    bool isEmpty_ = false;
    ZELPDFAnnotationType type_ = ZELPDFAnnotationTypeUnknown;
    std::string subtype_;
    bool inPDFFile_ = false;
    bool asInFile_ = false;
    std::optional<ZELFileBoxStyle> fileBoxStyle_;
    bool fileAppearanceBlends_ = false;
    std::weak_ptr<ZELPDFDocument> document_;
};

using ZELPDFAnnotationPtr = std::shared_ptr<ZELPDFAnnotation>;
