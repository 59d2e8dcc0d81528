/*
 * Wraps one indirect object whose dictionary is a PDF annotation, and reads and edits its look
 * through that dictionary. The getters decode entries afresh at each call, with defaults for
 * missing ones, while the type is worked out once, at construction. The style setters build a new
 * value and pass it to setObject, which drops an /AP the change makes stale and marks the
 * annotation changed. Snapshots, copies and merges work on the wrapped object directly and skip
 * that step. Drawing is left to the page that holds the annotation or, for an appearance image
 * without a page, to the engine.
 */
#include "PDFEngines/annotation/ZELPDFAnnotation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "PDFEngines/annotation/ZELAnnotationAppearanceSource.h"
#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "app/util/Util.h"
#include "editing/values/ZELAnnotConstants.h"
#include "editing/values/ZELPDFColorValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"

using foundation::Array;
using foundation::ArrayPtr;
using foundation::Dictionary;
using foundation::DictionaryPtr;
using foundation::Number;
using foundation::ObjectPtr;
using graphics::Color;

namespace {

// Subtype names by type code - 1.
constexpr std::array<std::string_view, 27> kSubtypes = {
    "Text", "Link", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine", "Highlight",
    "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink", "Popup", "FileAttachment", "Sound",
    "Movie", "Widget", "Screen", "PrinterMark", "TrapNet", "Watermark", "3D", "EraseInk", "LassoInk"};

// Put in front by daWithoutColor when the string sets no font, so a rewritten DA still has a Tf
// operator.
constexpr std::string_view kDefaultFont = "/Helv 12 Tf";

ObjectPtr name(std::string_view text) { return ZELNameObject::make(std::string(text)); }

// False for null and for a value that is not text, so callers can pass a missing entry straight
// in.
bool textIs(const ObjectPtr& value, std::string_view text) {
    const std::string* t = foundation::textOf(value);
    return t && *t == text;
}

// A new dictionary with the entries of the value when it is one, else an empty one.
DictionaryPtr mutableCopy(const ObjectPtr& value) {
    // Callers edit the copy and hand it to setObject. Editing the annotation's own nested
    // dictionary instead would make the old and new values the same object, and a stale /AP would
    // stay.
    if (auto dictionary = foundation::cast<Dictionary>(value))
        return std::static_pointer_cast<Dictionary>(dictionary->copy());
    return Dictionary::make();
}


// True when every number of the array, cut to an integer, equals the expected values in order.
bool integersAre(const Array& array, std::initializer_list<int> expected) {
    // Comparing the counts first keeps the index inside the array and stops [6 2] from matching 6,
    // 2, 0.
    if (array.count() != expected.size()) return false;
    std::size_t i = 0;
    for (int want : expected) {
        auto number = array.objectAtIndexAs<Number>(i++);
        if (!number || number->intValue() != want) return false;
    }
    return true;
}

// The colour's components without alpha; empty for a colour with alpha 0.
ArrayPtr componentArray(const Color& color) {
    auto array = Array::make();
    // An empty array is PDF's way to say no colour. Other alpha values are not stored here;
    // opacity has its own entry, /CA.
    if (color.alpha() == 0) return array;
    for (float c : color.components()) array->addObject(Number::numberWithFloat(c));
    return array;
}

// A missing entry, one that is not an array and one that gives no colour all come back as clear,
// so the colour getters need no null check.
Color colorFromArray(const ObjectPtr& value) {
    auto array = foundation::cast<Array>(value);
    if (!array) return Color::clear();
    return ZELUIColorFromPDFColorArray(array).value_or(Color::clear());
}

bool isNumberToken(std::string_view token) {
    // from_chars does not accept a leading plus, which PDF numbers may have.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    if (token.empty()) return false;
    double value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be used up: "-.5" is a number, "12pt" is not.
    return ec == std::errc() && end == token.data() + token.size();
}

// The tokens are views into the text, which must outlive them.
std::vector<std::string_view> whitespaceTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

// The DA without its fill colour operators (g, rg, k and their operands); the default font
// goes first when no font is set.
std::string daWithoutColor(std::string_view da) {
    // Works as a stack: operands are kept until their operator shows what they were. In "0.2 0.4
    // 0.6 rg /Helv 12 Tf" the three numbers are pushed, rg pops them and is itself dropped, and
    // "/Helv 12 Tf" is left.
    std::vector<std::string_view> kept;
    for (std::string_view token : whitespaceTokens(da)) {
        // The number of operands each fill operator takes; 0 marks a token to keep. The loop below
        // stops early at a token that is not a number, so an rg straight after "/Helv 12 Tf"
        // removes just itself and leaves the font alone.
        std::size_t operands = token == "g" ? 1 : token == "rg" ? 3 : token == "k" ? 4 : 0;
        if (operands == 0) {
            kept.push_back(token);
            continue;
        }
        while (operands-- > 0 && !kept.empty() && isNumberToken(kept.back())) kept.pop_back();
    }
    std::string rest;
    if (std::find(kept.begin(), kept.end(), "Tf") == kept.end()) rest = kDefaultFont;
    for (std::string_view token : kept) {
        if (!rest.empty()) rest += ' ';
        rest += token;
    }
    return rest;
}

// "%f": six decimals, whatever the locale.
std::string sixDecimals(float value) {
    // The longest finite float needs 39 digits before the point; with sign, point and six decimals
    // that is 47 characters, so the conversion cannot run out of room and its error code need not
    // be looked at.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Starts with number and generation 0, as the object has no place in a file yet, and with no
// entries but Type and Subtype. The caller adds Rect and the rest.
std::shared_ptr<ZELPDFAnnotation> ZELPDFAnnotation::makeWithSubtype(std::string_view subtype) {
    auto dictionary = Dictionary::make({{"Type", name("Annot")}, {"Subtype", name(subtype)}});
    auto annotation = std::make_shared<ZELPDFAnnotation>(ZELIndirectObject::make(0, 0, dictionary));
    annotation->isNew_ = true;
    return annotation;
}

std::shared_ptr<ZELPDFAnnotation> ZELPDFAnnotation::makeWithAnnot(std::shared_ptr<ZELIndirectObject> annot) {
    // The constructor reads the object at once, so null has to be turned away here.
    if (!annot) return nullptr;
    return std::make_shared<ZELPDFAnnotation>(std::move(annot));
}

// subtype_ and type_ are read here once. Setting /Subtype later through setObject does not update
// them.
ZELPDFAnnotation::ZELPDFAnnotation(std::shared_ptr<ZELIndirectObject> annot) : annot_(std::move(annot)) {
    const std::string* subtype = foundation::textOf(annot_->objectForKey("Subtype"));
    subtype_ = subtype ? *subtype : std::string();
    type_ = annotTypeFromSubtype(subtype_);
}

ZELPDFAnnotation::~ZELPDFAnnotation() = default;

// The code is the position in kSubtypes plus one: "Text" gives 1 and "FreeText" gives 3. The
// table's order must therefore follow the enum's values. The comparison is case-sensitive.
ZELPDFAnnotationType ZELPDFAnnotation::annotTypeFromSubtype(std::string_view subtype) {
    for (std::size_t i = 0; i < kSubtypes.size(); ++i)
        if (kSubtypes[i] == subtype) return static_cast<ZELPDFAnnotationType>(i + 1);
    return ZELPDFAnnotationTypeUnknown;
}

ZELPDFAnnotationType ZELPDFAnnotation::annotTypeFromSubtype(const ObjectPtr& subtype) {
    const std::string* text = foundation::textOf(subtype);
    return text ? annotTypeFromSubtype(*text) : ZELPDFAnnotationTypeUnknown;
}

// The inverse of annotTypeFromSubtype: 1 gives "Text", 27 gives "LassoInk", and 0 or 28 gives
// nothing.
std::optional<std::string> ZELPDFAnnotation::subtypeFromAnnotType(int32_t type) {
    if (type < 1 || type > static_cast<int32_t>(kSubtypes.size())) return std::nullopt;
    return std::string(kSubtypes[type - 1]);
}

const std::string& ZELPDFAnnotation::objectID() const { return annot_->objectID(); }
void ZELPDFAnnotation::setObjectID(std::string objectID) { annot_->setObjectID(std::move(objectID)); }
int32_t ZELPDFAnnotation::num() const { return annot_->num(); }
void ZELPDFAnnotation::setNum(int32_t num) { annot_->setNum(num); }
int32_t ZELPDFAnnotation::gen() const { return annot_->gen(); }
void ZELPDFAnnotation::setGen(int32_t gen) { annot_->setGen(gen); }

// The live dictionary, or null when the object holds something else. Edits made directly on it
// skip the /AP check and the change mark of setObject.
DictionaryPtr ZELPDFAnnotation::dictionary() const { return foundation::cast<Dictionary>(annot_->objectData()); }

ObjectPtr ZELPDFAnnotation::objectForKey(std::string_view key) const { return annot_->objectForKey(key); }

namespace {

// Entries that do not change how a free text looks.
bool leavesLookAlone(std::string_view key) {
    // AP is on the list so that replacing or removing the appearance itself does not count as a
    // change of look.
    return key == "AP" || key == "M" || key == "T" || key == "NM" || key == "P" || key == "Popup" ||
           key == "CreationDate" || key == "Subj";
}

// Entries a square's or circle's own drawing takes its look from; its Rect is where the look goes.
bool isShapeStyle(std::string_view key) {
    return key == "C" || key == "IC" || key == "CA" || key == "BS" || key == "Border" || key == "BE" || key == "RD";
}

// Every point of the callout moved by one same vector (or no callout either way).
bool isTranslatedCallout(const ObjectPtr& was, const ObjectPtr& now) {
    const auto a = foundation::cast<Array>(was), b = foundation::cast<Array>(now);
    // Gaining or losing a callout is a change of look; having none before and after is not.
    if (!a || !b) return !a && !b;
    // The array is a run of x, y pairs, so an odd count cannot be a callout.
    if (a->count() != b->count() || a->count() % 2 != 0) return false;
    std::optional<float> dx, dy;
    for (std::size_t i = 0; i < a->count(); ++i) {
        const auto p = a->objectAtIndexAs<Number>(i), q = b->objectAtIndexAs<Number>(i);
        if (!p || !q) return false;
        // Even positions are x, odd ones y. The first pair sets the shift and later pairs must
        // agree within 0.01: [10 10 50 50] to [15 7 55 47] shifts both points by 5 and -3, so it
        // passes.
        auto& delta = i % 2 == 0 ? dx : dy;
        const float d = q->floatValue() - p->floatValue();
        if (!delta) delta = d;
        else if (std::fabs(*delta - d) > 0.01f) return false;
    }
    return true;
}

// Setting `key` from `was` to `value` leaves a free text looking as it does, but for its position.
bool keepsLook(std::string_view key, const ObjectPtr& was, const ObjectPtr& value) {
    if (leavesLookAlone(key)) return true;
    if (foundation::isEqual(was, value)) return true;
    if (key == "Rect") {
        const graphics::Rect a = ZELRectFromPDFArray(foundation::cast<Array>(was));
        const graphics::Rect b = ZELRectFromPDFArray(foundation::cast<Array>(value));
        // Just the size matters: [10 10 110 60] moved to [30 40 130 90] is still 100 by 50 and
        // keeps the look. Small float errors from moving are tolerated.
        return std::fabs(a.width() - b.width()) < 0.01f && std::fabs(a.height() - b.height()) < 0.01f;
    }
    return key == "CL" && isTranslatedCallout(was, value);
}

}  // namespace

// Free texts are judged strictly: a differing entry counts against the appearance unless keepsLook
// knows it to be harmless. Squares and circles are judged loosely: nothing but a differing style
// entry counts, so resizing keeps the appearance. Other types keep it whatever is set.
bool ZELPDFAnnotation::keepsFileAppearance(std::string_view key, const ObjectPtr& was,
                                           const ObjectPtr& value) const {
    if (isFreeText()) return keepsLook(key, was, value);
    if (type_ == ZELPDFAnnotationTypeSquare || type_ == ZELPDFAnnotationTypeCircle)
        return !isShapeStyle(key) || foundation::isEqual(was, value);
    return true;
}

// Asks whether an appearance made for the entries in `from` still suits the present ones, applying
// the single-entry rule to each difference.
bool ZELPDFAnnotation::keepsFileAppearanceOf(const Dictionary& from) const {
    const auto dict = dictionary();
    if (!dict) return false;
    for (const auto& key : dict->allKeys())
        if (!keepsFileAppearance(key, from.objectForKey(key), dict->objectForKey(key))) return false;
    // The first loop covers entries that are new or changed; this one covers entries that have
    // since gone, with null as their new value.
    for (const auto& key : from.allKeys())
        if (!dict->objectForKey(key) && !keepsFileAppearance(key, from.objectForKey(key), nullptr)) return false;
    return true;
}

// The path the setters in this code take to the dictionary. Each call is judged alone, so moving a
// callout by setting Rect and then CL keeps the appearance as long as each step passes by itself.
void ZELPDFAnnotation::setObject(ObjectPtr value, std::string_view forKey) {
    auto dict = dictionary();
    // Without a dictionary nothing is stored and the annotation is not marked changed.
    if (!dict) return;
    // The file's appearance of a free text holds while it is only moved, and a square's or a
    // circle's until its style changes; a change that makes it stale drops it.
    if (dict->objectForKey("AP") && !keepsFileAppearance(forKey, dict->objectForKey(forKey), value))
        dict->removeObjectForKey("AP");
    // Has to come after the check above, which needs the old entry and the value before it is
    // moved away.
    dict->setObject(std::move(value), forKey);
    // Set even when the new value equals the old one.
    hasChange_ = true;
}

// Goes through setObject with null so that a removal, too, can drop a stale /AP and marks the
// change.
void ZELPDFAnnotation::removeObjectForKey(std::string_view key) { setObject(nullptr, key); }

bool ZELPDFAnnotation::isMarkupAnnotation() const {
    // Relies on the codes being consecutive: Highlight, Underline, Squiggly and StrikeOut are 9 to
    // 12.
    return type_ >= ZELPDFAnnotationTypeHighlight && type_ <= ZELPDFAnnotationTypeStrikeOut;
}

bool ZELPDFAnnotation::isInkHighlighterAnnotation() const {
    // The presence of the entry decides; its value is not looked at.
    return type_ == ZELPDFAnnotationTypeInk && objectForKey("InkHighlighter");
}

bool ZELPDFAnnotation::blendsWithPage() const {
    // The flag alone is not enough: setObject may have dropped the /AP it speaks of, and then
    // there is no file appearance left to blend.
    if (!fileAppearanceBlends_) return false;
    const auto appearances = foundation::cast<Dictionary>(objectForKey("AP"));
    return appearances && appearances->objectForKey("N");
}

bool ZELPDFAnnotation::isIRTAnnotation() const { return objectForKey("IRT") != nullptr; }

bool ZELPDFAnnotation::hasAppearance() const {
    const auto appearances = foundation::cast<Dictionary>(objectForKey("AP"));
    return appearances && appearances->objectForKey("N");
}

// The number of the file's stream that /N points to, for an annotation that merely names it. An /N
// that is a plain dictionary of states gives nothing.
std::optional<int> ZELPDFAnnotation::namedAppearanceStream() const {
    const auto appearances = foundation::cast<Dictionary>(objectForKey("AP"));
    const auto normal = appearances ? foundation::cast<ZELIndirectObject>(appearances->objectForKey("N")) : nullptr;
    // Numbers start at 1 in a file; a lower one belongs to an object that has not been given its
    // number.
    if (!normal || normal->num() < 1) return std::nullopt;
    // A stream the annotation holds (its bytes or a file of them) is its own.
    const auto stream = foundation::cast<ZELStreamObject>(normal);
    if (stream && (stream->streamData() || !stream->streamFileName().empty())) return std::nullopt;
    return normal->num();
}

// Meant for an annotation outside the file, such as a copy, whose /N still names a stream there.
// The engine confirms that the number belongs to an annotation's appearance.
bool ZELPDFAnnotation::sharesFileAppearance() const {
    if (inPDFFile_ || !engine_) return false;
    const auto named = namedAppearanceStream();
    return named && engine_->isAnnotationAppearance(*named);
}

// Looks through the page's comment annotations for one whose /IRT is this object. A reply does not
// count as having comments itself, and without a page the answer is false.
bool ZELPDFAnnotation::hasComment() const {
    if (isIRTAnnotation()) return false;
    auto holder = page();
    const std::string& id = objectID();
    // An empty id would match a reply target that has no id either.
    if (!holder || id.empty()) return false;
    for (const auto& reply : holder->commentAnnotations()) {
        if (!reply) continue;
        auto irt = std::dynamic_pointer_cast<ZELIndirectObject>(reply->objectForKey("IRT"));
        // Compared by id, not by number, because new annotations share the number 0.
        if (irt && irt->objectID() == id) return true;
    }
    return false;
}

// Works by exclusion, so a type not named here, an unknown one included, has a border.
bool ZELPDFAnnotation::hasBorder() const {
    if (type_ == ZELPDFAnnotationTypeEraseInk || type_ == ZELPDFAnnotationTypeLassoInk) return false;
    if (subtype_ == "Text" || subtype_ == "Sound" || subtype_ == "Stamp") return false;
    return !isMarkupAnnotation();
}

// A callout is the exception among free texts.
bool ZELPDFAnnotation::allowZeroBorder() const { return isFreeText() && !textIs(objectForKey("IT"), "FreeTextCallout"); }

bool ZELPDFAnnotation::hasLineEndingStyle() const { return subtype_ == "Line" || subtype_ == "PolyLine"; }

bool ZELPDFAnnotation::hasFillColor() const {
    return subtype_ == "Square" || subtype_ == "Circle" || subtype_ == "Polygon" || isFreeText();
}

bool ZELPDFAnnotation::hasOpacity() const {
    switch (type_) {
    case ZELPDFAnnotationTypeText:
    case ZELPDFAnnotationTypeLink:
    case ZELPDFAnnotationTypeStamp:
    case ZELPDFAnnotationTypeEraseInk:
    case ZELPDFAnnotationTypeLassoInk:
        return false;
    // Unknown types and those not listed count as having opacity.
    default:
        return true;
    }
}

float ZELPDFAnnotation::borderWidth() const {
    auto bs = foundation::cast<Dictionary>(objectForKey("BS"));
    auto width = bs ? bs->objectForKeyAs<Number>("W") : nullptr;
    // 1 is also the PDF default width. The older /Border entry is not consulted.
    return width ? width->floatValue() : 1.0f;
}

float ZELPDFAnnotation::opacity() const {
    auto ca = foundation::cast<Number>(objectForKey("CA"));
    return ca ? ca->floatValue() : 1.0f;
}

// For a free text this is the text colour from the DA string, matching applyBorderColor; /C is its
// background there.
Color ZELPDFAnnotation::borderColor() const {
    if (isFreeText()) {
        const std::string* da = foundation::textOf(objectForKey("DA"));
        return ZELColorFromDAString(da ? std::string_view(*da) : std::string_view());
    }
    return colorFromArray(objectForKey("C"));
}

// A free text keeps its fill in /C, where other types keep their border colour.
Color ZELPDFAnnotation::fillColor() const { return colorFromArray(objectForKey(isFreeText() ? "C" : "IC")); }

foundation::DatePtr ZELPDFAnnotation::creationDate() const {
    const std::string* text = foundation::textOf(objectForKey("CreationDate"));
    return text ? Util::dateFromPDFString(*text) : nullptr;
}

foundation::DatePtr ZELPDFAnnotation::lastModifiedDate() const {
    const std::string* text = foundation::textOf(objectForKey("M"));
    return text ? Util::dateFromPDFString(*text) : nullptr;
}

// Turns the stored entries back into the index applyBorderStyle takes: 0 solid, 1 to 3 dashed, 4
// cloudy.
int ZELPDFAnnotation::lineStyleIndex() const {
    auto be = foundation::cast<Dictionary>(objectForKey("BE"));
    // The cloud is tested first, so it wins over a dash that /BS may also hold.
    if (be && textIs(be->objectForKey("S"), "C")) return 4;
    auto bs = foundation::cast<Dictionary>(objectForKey("BS"));
    if (!bs || !textIs(bs->objectForKey("S"), "D")) return 0;
    auto dash = bs->objectForKeyAs<Array>("D");
    if (!dash) return 0;
    // The comparison uses integer parts, so [4.5 0] is also style 1. A dash matching none of the
    // three patterns reads as 0.
    if (integersAre(*dash, {4, 0})) return 1;
    if (integersAre(*dash, {6, 2, 0})) return 2;
    if (integersAre(*dash, {6, 10, 14})) return 3;
    return 0;
}

// Edits copies of both dictionaries, so other entries, such as the width /W, survive a change of
// style.
void ZELPDFAnnotation::applyBorderStyle(int index) {
    auto bs = mutableCopy(objectForKey("BS"));
    auto be = mutableCopy(objectForKey("BE"));
    // Both are reset to solid before the chosen style is laid on. Otherwise going from cloudy to
    // dashed would leave the cloud in /BE, and lineStyleIndex would still answer 4. An old /D
    // array may stay in /BS, but it is ignored once /S is no longer D.
    be->setObject(name("S"), "S");
    bs->setObject(name("S"), "S");
    switch (index) {
    case 1:
    case 2:
    case 3:
        bs->setObject(name("D"), "S");
        bs->setObject(index == 1 ? ZELAnnotConstants::dashPattern1()
                      : index == 2 ? ZELAnnotConstants::dashPattern2()
                                   : ZELAnnotConstants::dashPattern3(),
                      "D");
        break;
    case 4:
        be->setObject(name("C"), "S");
        // /I is the strength of the cloud effect.
        be->setObject(Number::numberWithInt(2), "I");
        break;
    default:
        break;
    }
    setObject(bs, "BS");
    setObject(be, "BE");
}

// The two names are the endings at the start and end of the line. A pair outside the three below,
// such as OpenArrow with None, reads as 0.
int ZELPDFAnnotation::endingStyleIndex() const {
    auto le = foundation::cast<Array>(objectForKey("LE"));
    if (!le || le->count() < 2) return 0;
    const std::string* first = foundation::textOf(le->objectAtIndex(0));
    const std::string* second = foundation::textOf(le->objectAtIndex(1));
    if (!first || !second) return 0;
    if (*first == "None" && *second == "OpenArrow") return 1;
    if (*first == "None" && *second == "ClosedArrow") return 2;
    if (*first == "OpenArrow" && *second == "OpenArrow") return 3;
    return 0;
}

void ZELPDFAnnotation::applyLineEndingStyle(int index) {
    // The row numbers must agree with the values endingStyleIndex returns.
    static constexpr std::array<std::array<std::string_view, 2>, 4> kEndings = {{
        {"None", "None"}, {"None", "OpenArrow"}, {"None", "ClosedArrow"}, {"OpenArrow", "OpenArrow"}}};
    // An index outside the table stores an empty array, which endingStyleIndex reads as 0.
    auto le = Array::make();
    if (index >= 0 && index < static_cast<int>(kEndings.size())) {
        le->addObject(name(kEndings[index][0]));
        le->addObject(name(kEndings[index][1]));
    }
    setObject(le, "LE");
}

void ZELPDFAnnotation::applyBorderThickness(float width) {
    // Starting from a copy keeps the line style and dash already in /BS.
    auto bs = mutableCopy(objectForKey("BS"));
    bs->setObject(Number::numberWithFloat(width), "W");
    setObject(bs, "BS");
}

// Takes a percentage and stores a fraction: 50 becomes 0.5. The value is not clamped, so the
// caller keeps it between 0 and 100.
void ZELPDFAnnotation::applyOpacity(float percentage) { setObject(Number::numberWithFloat(percentage / 100.0f), "CA"); }

void ZELPDFAnnotation::applyBorderColor(const Color& color) {
    if (isFreeText())
        applyTextColor(color);
    else
        applyColor(color, "C");
}

void ZELPDFAnnotation::applyFillColor(const Color& color) { applyColor(color, isFreeText() ? "C" : "IC"); }

void ZELPDFAnnotation::applyColor(const Color& color, std::string_view key) { setObject(componentArray(color), key); }

// Swaps the colour inside the DA string and leaves the font and other operators in place. A colour
// with alpha 0 removes the old colour and adds none.
void ZELPDFAnnotation::applyTextColor(const Color& color) {
    const std::string* current = foundation::textOf(objectForKey("DA"));
    std::string da = daWithoutColor(current ? std::string_view(*current) : std::string_view());
    if (color.alpha() != 0) {
        // The DA colour is RGB: grey repeats its level, CMYK is converted.
        const auto& c = color.components();
        graphics::RGBA rgb = color.colorSpace() == graphics::ColorSpace::Gray  ? graphics::RGBA{c[0], c[0], c[0], 1}
                             : color.colorSpace() == graphics::ColorSpace::RGB ? graphics::RGBA{c[0], c[1], c[2], 1}
                                                                                : color.toRGB();
        // The colour goes in front: red set on "0 g /Helv 12 Tf" gives "1.000000 0.000000 0.000000
        // rg /Helv 12 Tf".
        da = sixDecimals(rgb.red) + " " + sixDecimals(rgb.green) + " " + sixDecimals(rgb.blue) + " rg " + da;
    }
    setObject(foundation::String::make(std::move(da)), "DA");
}

// Archives the whole indirect object, the form copyAnnotation reads back; saveAnnotation archives
// just its data.
foundation::DataPtr ZELPDFAnnotation::cloneAnnotData() const {
    return foundation::KeyedArchiver::archivedDataWithRootObject(annot_);
}

foundation::DataPtr ZELPDFAnnotation::saveAnnotation() const {
    // The number, generation and id of the object stay out of this snapshot, so restoring it does
    // not touch them.
    return foundation::KeyedArchiver::archivedDataWithRootObject(annot_->objectData());
}

// Expects a snapshot from saveAnnotation. If it does not hold a dictionary, the annotation is left
// as it was.
bool ZELPDFAnnotation::restoreAnnotation(const foundation::Data& snapshot) {
    auto restored = foundation::cast<Dictionary>(foundation::KeyedUnarchiver::unarchiveObjectWithData(snapshot));
    if (!restored) return false;
    // Replaces the dictionary as a whole, so the snapshot's own /AP comes back with it. hasChange_
    // and the type are left alone.
    annot_->setObjectData(restored);
    return true;
}

void ZELPDFAnnotation::mergeAnnotData(const ZELPDFAnnotation& other) {
    // Shares the other annotation's object instead of copying it, so a later edit through either
    // one shows in both. type_ and subtype_ keep their values.
    annot_ = other.annot_;
    hasChange_ = true;
}

// Copies by archiving and unarchiving, so edits to the copy do not reach this annotation's object.
// Null when either step fails.
std::shared_ptr<ZELPDFAnnotation> ZELPDFAnnotation::copyAnnotation() const {
    foundation::DataPtr data = cloneAnnotData();
    if (!data) return nullptr;
    auto object = std::dynamic_pointer_cast<ZELIndirectObject>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
    if (!object) return nullptr;
    auto copy = std::make_shared<ZELPDFAnnotation>(std::move(object));
    // Overrides the type the constructor derived from /Subtype. Other state of this wrapper, such
    // as isNew_ and the engine link, is not carried over here.
    copy->type_ = type_;
    return copy;
}

// The page comes first; the engine is asked, with the stored page number, when the annotation has
// no page. Null when it has neither.
std::shared_ptr<graphics::Image> ZELPDFAnnotation::appearanceStreamImageAtZoom(float zoom) const {
    if (auto holder = page()) return holder->extractImageDataFromAppearanceStream(*this, zoom);
    if (engine_) return engine_->extractImageDataFromAppearanceStream(annot_, pageNo_, zoom);
    return nullptr;
}

// False tells the caller that nothing was drawn from the file. That holds for an annotation
// outside the file unless it shares a file appearance, and for one without a page.
bool ZELPDFAnnotation::drawInContext(graphics::Context& context) const {
    if (!inPDFFile_ && !sharesFileAppearance()) return false;
    auto holder = page();
    return holder && holder->drawFileAppearance(*this, context);
}

std::string ZELPDFAnnotation::description() const { return "ZELPDFAnnotation {\n" + annot_->description() + "\n}"; }
