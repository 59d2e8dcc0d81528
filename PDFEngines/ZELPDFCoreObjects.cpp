/*
 * Reads an open document through Poppler and turns what it finds into the viewer's own objects,
 * files and pictures. Most functions fetch an object by number, check its type and convert it,
 * giving null or an empty result when the type does not fit. Form reading goes through the
 * engine's fetch methods instead, and stamp drawing enters the document only through an access
 * callback. Extracted streams and stamp pictures are kept as files in a private temporary folder,
 * named by engine and object number; new ones are added to the caller's list `made`.
 */
#include "PDFEngines/ZELPDFCoreObjects.h"

#include <Object.h>  // before Array.h, Dict.h and Stream.h
#include <Annot.h>
#include <Catalog.h>
#include <Gfx.h>
#include <Link.h>
#include <Outline.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Sound.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <XRef.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/FileAppearances.h"
#include "components/pdfrenderer/GraphicsStates.h"
#include "components/pdfrenderer/Lexical.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Screen.h"
#include "viewer/outline/ZELOutline.h"

namespace ZELPDFCoreObjects {
namespace {

// The application's tmp folder, made private to the user; empty when it is not a folder we own.
std::string privateTemporaryDirectory() {
    const std::string folder = foundation::temporaryDirectory();
    struct stat info {};
    // lstat() does not follow a link, so a link put in place of the folder fails the directory
    // test.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return {};
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
}

// The decoded bytes of a stream, read in 4096-byte chunks.
foundation::DataPtr readStream(Stream* stream) {
    auto data = foundation::Data::make();
    stream->reset();
    unsigned char chunk[4096];
    for (int n; (n = stream->doGetChars(sizeof chunk, chunk)) > 0;)
        data->mutableBytes().insert(data->mutableBytes().end(), chunk, chunk + n);
    stream->close();
    return data;
}

// Fetches object `num` into `object` and converts it; nullptr unless it is a stream.
std::shared_ptr<ZELStreamObject> streamWithNum(PDFDoc& doc, int num, int gen, Object& object) {
    // The caller passes `object` in because it holds the stream: it has to live for as long as the
    // stream is read.
    object = doc.getXRef()->fetch(num, gen);
    auto stream = std::dynamic_pointer_cast<ZELStreamObject>(ObjectToNSObject(object, true, num, gen));
    return stream && object.isStream() ? stream : nullptr;
}

// Poppler counts references to annotations, so the smart pointer gives up its count instead of
// deleting the object.
struct AnnotRelease {
    void operator()(Annot* annot) const { annot->decRefCnt(); }
};
using StampPtr = std::unique_ptr<AnnotStamp, AnnotRelease>;

// The stamp annotation object (num, gen) of the document; null when it is no stamp.
StampPtr stampObject(PDFDoc& doc, int num, int gen) {
    Object object = doc.getXRef()->fetch(num, gen);
    // The number comes from outside and may name any object, so the type is proved before an
    // AnnotStamp is built on it.
    if (!object.isDict() || !object.dictLookup("Subtype").isName("Stamp")) return nullptr;
    const Object ref(Ref{num, gen});
    // This is a separate annotation built from a copy of the dictionary, not the one in the page's
    // list; the returned pointer holds its count.
    return StampPtr(new AnnotStamp(&doc, object.copy(), &ref));
}

// The stamp drawn alone (page content left out) into an RGB bitmap at 144 dpi, sliced to
// `slice` in device pixels; `rotate` is added to the page's rotation; within `seconds`. Null, and
// `timedOut` set when its time ran out, for a drawing that was given up.
graphics::ImagePtr drawStamp(PDFDoc& doc, Page* page, AnnotStamp* stamp, graphics::Rect slice, int rotate,
                             double seconds, bool& timedOut) {
    // The rectangle comes from the file: no bitmap for values that are not finite, wider or
    // higher than an image can be (cairo's limit), or above 64 megapixels.
    constexpr float kMaxSide = 32767;
    // The side limit alone would allow 32767 x 32767, over a thousand million pixels, so the
    // product is limited too. An A4 page at 144 dpi needs about two million.
    constexpr float kMaxPixels = 1 << 26;
    // The edges are cast to int further down, and casting a float that is not finite or too large
    // for int is undefined, so this test has to come first.
    for (float v : {slice.minX(), slice.minY(), slice.maxX(), slice.maxY()})
        if (!std::isfinite(v) || std::fabs(v) > 1e7f) return nullptr;
    const float width = slice.width(), height = slice.height();
    // A side below 1 would be cut to 0 pixels by the casts to int.
    if (!page || !(width >= 1 && height >= 1) || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return nullptr;
    SplashColor white = {0xFF, 0xFF, 0xFF, 0xFF};
    // RGB8 is the one mode SplashBitmapToUIImage() accepts. The last argument stores the top row
    // first, the order in which that function copies rows.
    SplashOutputDev device(splashModeRGB8, 3, false, white, true);
    device.setFontAntialias(true);
    device.setVectorAntialias(true);
    device.startDoc(&doc);
    // Bounded as every drawing of a file's appearance is, and stopped with the drawing around it.
    const pdfrenderer::DrawingBound bound(seconds);
    // 144 dpi makes two pixels per point. Poppler polls drawingShouldStop() while it draws, so
    // `bound` has to be alive from before this call until the drawing ends.
    std::unique_ptr<Gfx> gfx(page->createGfx(&device, 144, 144, rotate, false, true, int(slice.minX()),
                                             int(slice.minY()), int(slice.width()), int(slice.height()), false,
                                             &pdfrenderer::drawingShouldStop, nullptr));
    if (!gfx) return nullptr;
    // Only the stamp is drawn on the new Gfx; the page's display is never called, which is what
    // leaves its content out.
    stamp->draw(gfx.get(), false);
    // Destroying the Gfx ends the page on the device, so this has to happen before the bitmap is
    // read.
    gfx.reset();
    timedOut = bound.timedOut();
    // An abandoned drawing may be half done, so its bitmap is not handed out.
    return bound.abandoned() ? nullptr : SplashBitmapToUIImage(device.getBitmap());
}

// Each object is read once, so a cycle of references ends; a chain ends at a depth no real
// form reaches, before it could exhaust the stack.
void fetchUntilWidget(ZELPDFEngine& engine, const foundation::ObjectPtr& value, std::set<std::pair<int, int>>& visited,
                      int depth) {
    constexpr int kMaxDepth = 256;
    if (depth > kMaxDepth) return;
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(value)) {
        // The pair is entered before the fetch, so a reference met again further down returns here
        // at once.
        if (!visited.insert({ref->num(), ref->gen()}).second) return;
        // One level is fetched at a time and stored in the reference itself, so the caller's tree
        // is filled in place and the walk decides how far to go.
        ref->setObjectData(engine.fetchObjectWithNum(ref->num(), ref->gen(), false));
        fetchUntilWidget(engine, ref->objectData(), visited, depth + 1);
    } else if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        for (const auto& element : *array)
            if (std::dynamic_pointer_cast<ZELIndirectObject>(element)) fetchUntilWidget(engine, element, visited, depth + 1);
    } else if (auto dict = std::dynamic_pointer_cast<foundation::Dictionary>(value)) {
        const std::string* subtype = dict->textForKey("Subtype");
        // A widget ends its branch: it has been read by now, but its own entries, such as its
        // appearances, are not followed.
        if (subtype && *subtype == "Widget") return;
        // Both keys lead back up, to the parent field and to the page; following them would pull
        // in far more than the form.
        for (const auto& [key, item] : *dict)
            if (key != "Parent" && key != "P") fetchUntilWidget(engine, item, visited, depth + 1);
    }
}

}  // namespace

std::string objectIDFor(int num) { return "OBJ-" + std::to_string(num); }

// One written directly in /Annots has no reference: it is numbered by its place among those
// of the page.
std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(PDFDoc& doc, int page) {
    std::vector<std::shared_ptr<ZELIndirectObject>> result;
    if (page < 0 || page >= doc.getNumPages()) return result;
    // `page` counts from 0, Poppler from 1.
    Page* libraryPage = doc.getPage(page + 1);
    Annots* annots = libraryPage ? libraryPage->getAnnots() : nullptr;
    if (!annots) return result;
    int direct = 0;
    for (Annot* annot : annots->getAnnots()) {
        const Object& dict = annot->getAnnotObj();
        // Entries skipped here do not advance `direct`, so the numbering covers only annotations
        // that are returned.
        if (!dict.isDict()) continue;
        std::shared_ptr<ZELIndirectObject> object;
        if (annot->getHasRef()) {
            const Ref ref = annot->getRef();
            object = ZELIndirectObject::make(ref.num, ref.gen, ObjectToNSObject(dict, true, ref.num, ref.gen));
            object->setObjectID(objectIDFor(ref.num));
        } else {
            object = ZELIndirectObject::make(-1, -1, ObjectToNSObject(dict, true));
            // The second direct annotation of the page whose object number is 7 becomes
            // "ANNOT-7-1". The reference stays -1, -1, as there is no object to fetch.
            object->setObjectID("ANNOT-" + std::to_string(libraryPage->getRef().num) + "-" + std::to_string(direct++));
        }
        result.push_back(object);
    }
    return result;
}

namespace {

// The next token of a content stream from `i`: a number, an operator, or (for strings, names,
// arrays and dictionaries, which no operator here takes) an empty token standing for an operand.
struct ContentToken {
    // This is a view into the content, so a token is valid only while that text lives.
    std::string_view text;
    bool isNumber = false;
    bool isOperand = false;
};

// `i` is left behind the token, ready for the next call; nullopt means that the content has ended.
std::optional<ContentToken> nextToken(std::string_view s, std::size_t& i) {
    pdfrenderer::lexical::skipWhiteAndComments(s, i);
    if (i >= s.size()) return std::nullopt;
    const std::size_t start = i;
    const char c = s[i];
    if (c == '(') {
        // Parentheses may nest in a string: "(a(b)c)" takes the depth through 1, 2, 1 and 0, and
        // only the last one ends it.
        int depth = 0;
        for (; i < s.size(); ++i) {
            // The character after a backslash is skipped, so an escaped parenthesis does not
            // change the depth.
            if (s[i] == '\\') ++i;
            else if (s[i] == '(') ++depth;
            else if (s[i] == ')' && --depth == 0) break;
        }
        ++i;
        return ContentToken{s.substr(start, 0), false, true};
    }
    if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}') {
        // Hex strings skip to their end; the brackets of arrays and dictionaries are dropped.
        if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            while (i < s.size() && s[i] != '>') ++i;
        } else if ((c == '<' || c == '>') && i + 1 < s.size() && s[i + 1] == c) {
            ++i;
        }
        ++i;
        return ContentToken{s.substr(start, 0), false, true};
    }
    ++i;  // a name's '/' or the token's first character
    while (i < s.size() && pdfrenderer::lexical::isRegular(s[i])) ++i;
    const std::string_view text = s.substr(start, i - start);
    if (c == '/') return ContentToken{text, false, true};
    // The first character alone decides; an operator of a content stream does not begin with a
    // digit, sign or point.
    const bool number = c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
    return ContentToken{text, number, false};
}

}  // namespace

// Walks the operators with a small graphics state and takes the first fill colour and first stroke
// width used on a path made only of rectangles that nearly cover `bbox`. With a box of 100 x 20,
// "1 0 0 rg 0 0 100 20 re f" gives a red fill and leaves the border width at its default.
ZELFileBoxStyle boxStyleOfContent(std::string_view content, graphics::Rect bbox) {
    struct State {
        // A content stream starts with black and a line width of 1. An empty `fill` means a colour
        // that could not be worked out.
        std::optional<graphics::Color> fill = graphics::Color::black();
        float width = 1;
    };
    ZELFileBoxStyle style;
    // Fill and stroke are settled separately, so a box filled by one operator and outlined by a
    // later one yields both.
    bool filled = false, stroked = false;
    std::vector<State> saved;
    State state;
    std::vector<float> operands;
    bool pathIsBox = false, pathOther = false;
    int textDepth = 0;
    // Without an area no rectangle can count as the box, and the style keeps its defaults.
    const float boxArea = std::fabs(bbox.width() * bbox.height());
    std::size_t i = 0;
    while (auto token = nextToken(content, i)) {
        if (token->isNumber) {
            operands.push_back(std::strtof(std::string(token->text).c_str(), nullptr));
            continue;
        }
        if (token->isOperand) {
            // NAN keeps the operand's place in the count and makes last() refuse it: "/P1 scn" has
            // one operand but no colour.
            operands.push_back(NAN);
            continue;
        }
        const std::string_view op = token->text;
        // Gives the last `n` operands, or an empty vector when there are fewer or one is not
        // finite, so callers test for empty before indexing.
        const auto last = [&](std::size_t n) {
            std::vector<float> v;
            if (operands.size() < n) return v;
            v.assign(operands.end() - std::ptrdiff_t(n), operands.end());
            for (float x : v)
                if (!std::isfinite(x)) return std::vector<float>{};
            return v;
        };
        const auto colour = [&](std::size_t n) -> std::optional<graphics::Color> {
            const auto v = last(n);
            if (v.empty()) return std::nullopt;
            if (n == 1) return graphics::Color::rgb(v[0], v[0], v[0], 1);
            if (n == 3) return graphics::Color::rgb(v[0], v[1], v[2], 1);
            // Four values are CMYK: 0 1 1 0 gives (1, 0, 0), red, and a black of 1 gives black
            // whatever the rest.
            return graphics::Color::rgb((1 - v[0]) * (1 - v[3]), (1 - v[1]) * (1 - v[3]), (1 - v[2]) * (1 - v[3]), 1);
        };
        if (op == "BT") {
            // Inside a text object the empty branch below swallows the other operators, so colours
            // set for glyphs are not taken for the box's.
            ++textDepth;
        } else if (op == "ET") {
            // An ET without its BT must not take the depth below zero, or the next text object
            // would not be recognised.
            textDepth = std::max(0, textDepth - 1);
        } else if (op == "BI") {
            break;  // an inline image: its data cannot be read as tokens
        } else if (textDepth > 0) {
        } else if (op == "q") {
            saved.push_back(state);
        } else if (op == "Q") {
            // A Q without a matching q leaves the state as it is.
            if (!saved.empty()) state = saved.back(), saved.pop_back();
        } else if (op == "g" || op == "rg" || op == "k") {
            // Operands that cannot be read empty the colour instead of keeping the previous one,
            // which would be reported wrongly.
            state.fill = colour(op == "g" ? 1 : op == "rg" ? 3 : 4);
        } else if (op == "sc" || op == "scn") {
            const std::size_t n = operands.size();
            // The operand count picks the reading: 1 is grey, 3 RGB, 4 CMYK. Another count, such
            // as a tint followed by a pattern name, gives no colour.
            state.fill = n == 1 || n == 3 || n == 4 ? colour(n) : std::nullopt;
        } else if (op == "w") {
            if (const auto v = last(1); !v.empty()) state.width = std::fabs(v[0]);
        } else if (op == "re") {
            const auto v = last(4);
            // The absolute value is needed because width and height may be negative. For a box of
            // 100 x 20 the limit is 1600: 98 x 18 covers 1764 and counts, 90 x 10 covers 900 and
            // does not.
            if (!v.empty() && boxArea > 0 && std::fabs(v[2] * v[3]) >= 0.8f * boxArea) pathIsBox = true;
            else pathOther = true;
        } else if (op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h") {
            // One line or curve is enough to rule the path out, even when it also holds a fitting
            // rectangle.
            pathOther = true;
        } else if (op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" ||
                   op == "b" || op == "b*" || op == "n") {
            // The first letter is enough for the closing and filling variants, since only painting
            // operators reach this branch.
            const bool fills = op != "S" && op != "s" && op != "n", strokes = op == "S" || op == "s" || op[0] == 'B' || op[0] == 'b';
            if (pathIsBox && !pathOther) {
                if (fills && !filled) filled = true, style.fill = state.fill;
                if (strokes && !stroked) stroked = true, style.borderWidth = state.width;
            }
            // Painting ends the path, and so does "n"; a rectangle used only for clipping is
            // therefore forgotten here.
            pathIsBox = pathOther = false;
        }
        // Operands belong to the operator that follows them, so they are dropped even after one
        // that is not handled.
        operands.clear();
    }
    return style;
}

std::optional<ZELFileBoxStyle> fileBoxStyle(PDFDoc& doc, int num, int gen) {
    XRef* xref = doc.getXRef();
    // The number is checked against the table before anything is fetched.
    if (!xref || num < 0 || num >= xref->getNumObjects()) return std::nullopt;
    const Object annot = xref->fetch(num, gen);
    if (!annot.isDict()) return std::nullopt;
    const Object appearances = annot.dictLookup("AP");
    if (!appearances.isDict()) return std::nullopt;
    Object normal = appearances.dictLookup("N");
    // Only a single appearance stream is read; a dictionary of several states gives no style.
    if (!normal.isStream()) return std::nullopt;
    const Object box = normal.streamGetDict()->lookup("BBox");
    double n[4] = {0, 0, 0, 0};
    // A missing or short BBox leaves zeros, which boxStyleOfContent() takes as a box without area.
    for (int k = 0; k < 4 && box.isArray() && box.arrayGetLength() >= 4; ++k) {
        const Object v = box.arrayGet(k);
        if (v.isNum()) n[k] = v.getNum();
    }
    // A box is painted first: the start of a long content is enough.
    constexpr std::size_t kMaxContent = 1 << 20;
    std::string content;
    Stream* stream = normal.getStream();
    stream->reset();
    char chunk[4096];
    // The size is tested before each chunk, so the content can pass the limit by less than one
    // chunk.
    for (int got; content.size() < kMaxContent && (got = stream->doGetChars(sizeof chunk, reinterpret_cast<unsigned char*>(chunk))) > 0;)
        content.append(chunk, std::size_t(got));
    stream->close();
    // Corners may be stored in any order: [100 20 0 0] becomes origin (0, 0) and size 100 x 20.
    return boxStyleOfContent(content, graphics::Rect(float(std::min(n[0], n[2])), float(std::min(n[1], n[3])),
                                                     float(std::fabs(n[2] - n[0])), float(std::fabs(n[3] - n[1]))));
}

namespace {

// A blend mode is a name or an array of names. One name other than the two plain ones is enough,
// even if a viewer would choose another from the array.
bool blendsIn(const Object& blend) {
    if (blend.isName()) return !blend.isName("Normal") && !blend.isName("Compatible");
    for (int i = 0; blend.isArray() && i < blend.arrayGetLength(); ++i)
        if (blendsIn(blend.arrayGet(i))) return true;
    return false;
}

}  // namespace

bool appearanceBlends(PDFDoc& doc, int num, int gen) {
    XRef* xref = doc.getXRef();
    if (!xref || num < 0 || num >= xref->getNumObjects()) return false;
    const Object annot = xref->fetch(num, gen);
    if (!annot.isDict()) return false;
    const Object appearances = annot.dictLookup("AP");
    if (!appearances.isDict()) return false;
    Object normal = appearances.dictLookup("N");
    // With several states the normal appearance is a dictionary, and the annotation's AS entry
    // names the current one. Without that name the null object fails the stream test below.
    if (normal.isDict()) {
        const Object state = annot.dictLookup("AS");
        normal = state.isName() ? normal.dictLookup(state.getName()) : Object(objNull);
    }
    if (!normal.isStream()) return false;
    return pdfrenderer::anyGraphicsState(normal.streamGetDict()->lookup("Resources"),
                                         [](const Object& state, bool) { return blendsIn(state.dictLookup("BM")); });
}

std::shared_ptr<foundation::Dictionary> catalog(PDFDoc& doc) {
    XRef* xref = doc.getXRef();
    Object root = xref->fetch(xref->getRootNum(), xref->getRootGen());
    // A root that is not a dictionary makes the cast give null.
    return std::dynamic_pointer_cast<foundation::Dictionary>(
        ObjectToNSObject(root, false, xref->getRootNum(), xref->getRootGen()));
}

foundation::ObjectPtr fetchObject(PDFDoc& doc, int num, int gen, bool recursion) {
    Object object = doc.getXRef()->fetch(num, gen);
    // An object freed by the newest update reads as none (StructureGuard.h).
    if (object.isNone()) return foundation::Null::null();
    return ObjectToNSObject(object, recursion, num, gen);
}

std::shared_ptr<ZELIndirectObject> pageRef(PDFDoc& doc, int page) {
    if (page < 0 || page >= doc.getNumPages()) return nullptr;
    Ref* ref = doc.getCatalog()->getPageRef(page + 1);
    if (!ref) return nullptr;
    // The reference itself is converted, not the page behind it, so the page is not read.
    return std::dynamic_pointer_cast<ZELIndirectObject>(ObjectToNSObject(Object(*ref), false));
}

std::shared_ptr<ZELLinkDest> destNamed(PDFDoc& doc, const std::string& name) {
    auto libraryName = NSStringToGooString(name);
    std::unique_ptr<LinkDest> dest = doc.findDest(libraryName.get());
    // `dest` is freed on return, so the viewer gets a converted copy; a destination that Poppler
    // could not parse counts as not found.
    return dest && dest->isOk() ? LinkDestToZELLinkAction(dest.get()) : nullptr;
}

std::shared_ptr<ZELOutline> outline(PDFDoc& doc) {
    Outline* outline = doc.getOutline();
    // A document without outline entries gives null, so callers need not tell an empty outline
    // from a missing one.
    if (!outline || !outline->getItems()) return nullptr;
    return OutlineToZELOutline(outline);
}

std::shared_ptr<ZELStreamObject> loadStream(PDFDoc& doc, int num, int gen) {
    Object object;
    auto stream = streamWithNum(doc, num, gen, object);
    // `object` is still in scope here and keeps the stream alive while its bytes are read.
    if (stream) stream->setStreamData(readStream(object.getStream()));
    return stream;
}

std::string temporaryPath(const std::string& engineID, int num, const char* suffix) {
    const std::string folder = privateTemporaryDirectory();
    // An empty path means that no private folder is available; callers then do without a file.
    if (folder.empty()) return {};
    // Engine "E1", object 12 and ".png" give "E1_12.png" in that folder.
    return folder + "/" + engineID + "_" + std::to_string(num) + suffix;
}

std::shared_ptr<ZELStreamObject> extractStream(PDFDoc& doc, int num, int gen, const std::string& engineID,
                                               std::vector<std::string>& made) {
    Object object;
    auto stream = streamWithNum(doc, num, gen, object);
    if (!stream) return nullptr;

    // Each file is written once per engine; a failed write leaves no path.
    const auto writeOnce = [&](const char* suffix, const std::function<bool(const char*)>& write) {
        std::string path = temporaryPath(engineID, num, suffix);
        // A file already there is used again but not added to `made`, which lists only what this
        // call wrote. The empty path leaves by the same exit.
        if (path.empty() || foundation::fileExistsAtPath(path)) return path;
        if (!write(path.c_str())) return std::string();
        made.push_back(path);
        return path;
    };
    std::string path;
    // parseSound() gives null for a stream that is not a sound, and that one is written as plain
    // decoded bytes.
    if (auto sound = Sound::parseSound(&object))
        path = writeOnce(".au", [&](const char* p) { return SoundStreamToAUFile(sound.get(), p) != 0; });
    else
        path = writeOnce(".stream", [&](const char* p) { return DumpStreamToFile(object.getStream(), p) != 0; });
    if (!path.empty()) {
        // temporaryPath() puts a slash before the name, so one is found here. The model stores
        // name and folder separately.
        const auto slash = path.rfind('/');
        stream->setStreamFileName(path.substr(slash + 1));
        stream->setStreamRelativePath(path.substr(0, slash));
    }
    return stream;
}

graphics::ImagePtr stampPicture(ZELPDFEngine& engine, const DocumentAccess& access, int xrefLength,
                                const std::shared_ptr<ZELIndirectObject>& annot, int page,
                                std::vector<std::string>& made, pdfrenderer::FileAppearances* appearances) {
    if (!annot || annot->num() < 0 || annot->num() >= xrefLength) return nullptr;
    // The null rectangle doubles as the sign that no stamp was found; it stays when there is no
    // document or the object is of another kind.
    graphics::Rect pageRect = graphics::Rect::null();
    pdfrenderer::FileAppearances::Key key;
    access([&](PDFDoc* doc) {
        if (!doc) return;
        // The stamp lives only inside this access; its rectangle and key are copied out for use
        // after the lock is released.
        if (auto stamp = stampObject(*doc, annot->num(), annot->gen())) {
            pageRect = PDFRectangleToCGRect(&stamp->getRect());
            key = pdfrenderer::FileAppearances::keyOf(*stamp);
        }
    });
    if (pageRect.isNull()) return nullptr;

    const std::string path = temporaryPath(engine.engineID(), annot->num(), ".png");
    // A picture stored earlier is returned before the given-up check, so it is used whatever is
    // known of the appearance.
    if (!path.empty() && foundation::fileExistsAtPath(path)) return graphics::Image::fromFile(path, graphics::Screen::scale());
    // An appearance given up once (its drawing ran past its bound), here or drawn alone by any
    // document of the file, is not drawn again.
    if (appearances && appearances->known(key) == pdfrenderer::FileAppearances::Known::GivenUp) return nullptr;

    // Page boxes come from the engine outside the document's lock.
    graphics::Rect view = engine.transfromRect(pageRect, page, 1, 0);
    // The rectangle was worked out at scale 1, while drawStamp() uses two pixels per point: 50 x
    // 20 becomes 100 x 40.
    view = graphics::Rect(view.minX() * 2, view.minY() * 2, view.width() * 2, view.height() * 2);
    graphics::ImagePtr image;
    bool timedOut = false;
    // A glance (a cover drawn while someone waits) may pass it over, for a later drawing.
    pdfrenderer::AppearanceGlance::Learning learning(pdfrenderer::kDrawingBoundSeconds);
    if (learning.seconds() <= 0) return nullptr;
    access([&](PDFDoc* doc) {
        if (!doc || page < 0 || page >= doc->getNumPages()) return;
        // The stamp is built anew, since the first one ended with its own access. The page is
        // checked again here because the document is entered a second time.
        if (auto stamp = stampObject(*doc, annot->num(), annot->gen()))
            image = drawStamp(*doc, doc->getPage(page + 1), stamp.get(), view, 0, learning.seconds(), timedOut);
    });
    // This comes before the appearance is recorded as given up, so a drawing merely passed over
    // can be tried again later.
    if (learning.passedOver(timedOut)) return nullptr;
    if (timedOut && appearances) appearances->learnt(key, pdfrenderer::FileAppearances::Known::GivenUp);
    if (!image) return nullptr;
    const auto png = image->pngData();
    // The picture is returned even when storing it fails; it is then drawn again next time. The
    // path is recorded through `access`, under the document's lock.
    if (!path.empty() && !png.empty() && foundation::writeFileAtomically(path, png))
        access([&](PDFDoc*) { made.push_back(path); });
    return image;
}

std::shared_ptr<foundation::Dictionary> acroForm(ZELPDFEngine& engine, bool directForm) {
    auto catalog = engine.getCatalog();
    foundation::ObjectPtr form = catalog ? catalog->objectForKey("AcroForm") : nullptr;
    // A form written directly in the catalog is accepted only with `directForm`; a referenced one
    // is fetched either way.
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(form))
        form = engine.fetchObjectWithNum(ref->num(), ref->gen(), false);
    else if (!directForm)
        return nullptr;
    auto acroForm = std::dynamic_pointer_cast<foundation::Dictionary>(form);
    if (!acroForm) return nullptr;

    // The fetched object is stored in the reference that the form already holds, so the returned
    // dictionary carries the loaded fields.
    auto readIn = [&engine](const std::shared_ptr<ZELIndirectObject>& ref) {
        ref->setObjectData(engine.fetchObjectWithNum(ref->num(), ref->gen(), true));
    };
    const foundation::ObjectPtr fields = acroForm->objectForKey("Fields");
    // The field list may itself be a reference; it is then loaded as a whole, not element by
    // element.
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(fields)) {
        readIn(ref);
    } else if (auto array = std::dynamic_pointer_cast<foundation::Array>(fields)) {
        for (const auto& element : *array)
            if (auto field = std::dynamic_pointer_cast<ZELIndirectObject>(element)) readIn(field);
    }
    if (auto xfa = std::dynamic_pointer_cast<foundation::Array>(acroForm->objectForKey("XFA"))) {
        // An XFA array alternates part names with streams, and the cast passes over the names.
        for (const auto& element : *xfa)
            if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(element)) readIn(ref);
    }
    return acroForm;
}

void fetchUntilWidget(ZELPDFEngine& engine, const foundation::ObjectPtr& value) {
    // The set lasts for one call, so a later call reads the objects afresh.
    std::set<std::pair<int, int>> visited;
    fetchUntilWidget(engine, value, visited, 0);
}

}  // namespace ZELPDFCoreObjects
