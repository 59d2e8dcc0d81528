#include "PDFEngines/ZELPDFBridge.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Link.h>
#include <Sound.h>
#include <Stream.h>
#include <XRef.h>
#include <gtest/gtest.h>
#include <splash/SplashBitmap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "BridgeTestPDF.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "components/pdfrenderer/Document.h"
#include "forms/links/ZELLinkDest.h"
#include "pageview/sound/aiff.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Screen.h"
#include "viewer/outline/ZELOutline.h"
#include "viewer/outline/ZELOutlineItem.h"
#include "support/TestSupport.h"

using foundation::cast;

namespace {

std::string bytesOf(const Object& object) {
    return object.isString() ? object.getString()->toStr() : std::string("<not a string>");
}

using testsupport::readFile;

// Page 3 holds annotation 4 (and its popup 5); 6 is a form stream; 7 and 8 name each other.
std::string annotationFile() {
    return bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>",
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /P 3 0 R /Popup 5 0 R /AP << /N 6 0 R >> "
        "/IRT 4 0 R /C [1 0 0.5] /Contents (caf\\351) /Next 4 0 R /Parent << /A 1 >> "
        "/Arr [3 0 R 6 0 R 7 0 R] /S 6 0 R /Shared 7 0 R /Again 7 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [30 30 90 90] >>",
        bridgepdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 0 0 20 20 re f"),
        "<< /X 8 0 R >>",
        "<< /Y 7 0 R >>",
    });
}

TEST(Bridge, ValuesReadAndWrittenBackKeepKindAndBytes) {
    struct StringCase {
        std::string bytes, text, written;
    };
    const StringCase strings[] = {
        {std::string("\xFE\xFF\x00\x41", 4), "\xEF\xBB\xBF" "A", std::string("\xFE\xFF\x00\x41", 4)},
        {"H\xC3\xA9", "H\xC3\xA9", std::string("\xFE\xFF\x00H\x00\xE9", 6)},
        {"\xE9", "\xC3\xA9", std::string("\xFE\xFF\x00\xE9", 4)},       // PDFDocEncoding
        {"\x8D\x93", "\xE2\x80\x9C\xEF\xAC\x81", std::string("\xFE\xFF\x20\x1C\xFB\x01", 6)},
        {"abc", "abc", "abc"},
        {std::string("\xFE\xFF\x00", 3), "", ""},  // odd UTF-16 reads as the empty text
    };
    for (const auto& c : strings) {
        SCOPED_TRACE(c.text);
        auto value = ObjectToNSObject(Object(new GooString(c.bytes)), false);
        auto string = std::dynamic_pointer_cast<foundation::String>(value);
        ASSERT_TRUE(string);
        EXPECT_EQ(string->value(), c.text);
        EXPECT_EQ(bytesOf(NSObjectToObject(value, nullptr, nullptr)), c.written);
    }

    auto number = [](const Object& o) { return std::dynamic_pointer_cast<foundation::Number>(ObjectToNSObject(o, false)); };
    auto three = number(Object(3));
    ASSERT_TRUE(three && three->isInt());
    Object written = NSObjectToObject(three, nullptr, nullptr);
    EXPECT_TRUE(written.isInt() && written.getInt() == 3);
    auto half = number(Object(0.5));
    ASSERT_TRUE(half && half->isFloat());
    written = NSObjectToObject(half, nullptr, nullptr);
    EXPECT_TRUE(written.isReal() && written.getReal() == 0.5);
    auto yes = number(Object(true));
    ASSERT_TRUE(yes && yes->isBool());
    written = NSObjectToObject(yes, nullptr, nullptr);
    EXPECT_TRUE(written.isBool() && written.getBool());

    auto name = std::dynamic_pointer_cast<ZELNameObject>(ObjectToNSObject(Object(objName, "Annot"), false));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->content(), "Annot");
    EXPECT_TRUE(NSObjectToObject(name, nullptr, nullptr).isName("Annot"));
    EXPECT_TRUE(foundation::isNull(ObjectToNSObject(Object(objNull), false)));
    EXPECT_TRUE(foundation::isNull(ObjectToNSObject(Object(objCmd, "q"), false)));
    EXPECT_EQ(ObjectToNSObject(Object(), false), nullptr);
    EXPECT_TRUE(NSObjectToObject(foundation::Date::now(), nullptr, nullptr).isNone());
}

TEST(Bridge, UnicodeCodePointsAreCutToSixteenBits) {
    const unsigned int codes[] = {0x48, 0x100E9, 0xD83D, 0xDE00, 0xDC00};
    EXPECT_EQ(UnicodeToNSString(codes, 4), "H\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(UnicodeToNSString(codes + 4, 1), "\xEF\xBF\xBD");
    EXPECT_EQ(UnicodeToNSString(codes, 0), "");
    const GooString notUTF8("\xE9");
    EXPECT_FALSE(GooTextToNSString(&notUTF8));
    EXPECT_EQ(GooTextToNSString(NSStringToGooString("H\xC3\xA9").get()), "H\xC3\xA9");
}

TEST(Bridge, UTF8KeysKeepTheirTextAndBytes) {
    // Two UTF-8 keys that once both read as the empty key, and two single-byte keys that still do.
    auto doc = bridgepdf::open(bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /caf#C3#A9 1 /na#C3#AFve 2 /#E9t#E9 3 /#E0 4 >>",
    })));
    ASSERT_TRUE(doc->isOk());
    auto dict = cast<foundation::Dictionary>(ObjectToNSObject(doc->getXRef()->fetch(3, 0), false));
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->allKeys(), (std::vector<std::string>{"caf\xC3\xA9", "na\xC3\xAFve", ""}));
    EXPECT_EQ(dict->objectForKeyAs<foundation::Number>("caf\xC3\xA9")->intValue(), 1);
    EXPECT_EQ(dict->objectForKeyAs<foundation::Number>("na\xC3\xAFve")->intValue(), 2);

    Object written = NSObjectToObject(dict, doc->getXRef(), nullptr);
    ASSERT_TRUE(written.isDict());
    EXPECT_STREQ(written.getDict()->getKey(0), "caf\xC3\xA9");
    EXPECT_STREQ(written.getDict()->getKey(1), "na\xC3\xAFve");
    EXPECT_EQ(written.dictLookup("na\xC3\xAFve").getInt(), 2);
}

TEST(Bridge, AnnotationReadWithResolve) {
    auto doc = bridgepdf::open(bridgepdf::write(annotationFile()));
    ASSERT_TRUE(doc->isOk());
    Object fetched = doc->getXRef()->fetch(4, 0);
    auto annot = cast<foundation::Dictionary>(ObjectToNSObject(fetched, true, 4, 0));
    ASSERT_TRUE(annot);

    // Never followed, also with resolve; a direct value there is dropped.
    for (const char* key : {"P", "Popup", "Next"}) {
        auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(annot->objectForKey(key));
        ASSERT_TRUE(ref) << key;
        EXPECT_EQ(ref->objectData(), nullptr) << key;
    }
    EXPECT_EQ(annot->objectForKey("Parent"), nullptr);
    // /AP is converted without resolving what it names.
    auto normal = std::dynamic_pointer_cast<ZELIndirectObject>(annot->objectForKeyAs<foundation::Dictionary>("AP")->objectForKey("N"));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->num(), 6);
    EXPECT_EQ(normal->objectData(), nullptr);
    // A reply naming itself ends at the reference.
    auto irt = std::dynamic_pointer_cast<ZELIndirectObject>(annot->objectForKey("IRT"));
    ASSERT_TRUE(irt);
    EXPECT_EQ(irt->objectID(), "OBJ-4");
    EXPECT_EQ(irt->objectData(), nullptr);

    auto color = annot->objectForKeyAs<foundation::Array>("C");
    ASSERT_TRUE(color);
    EXPECT_TRUE(color->objectAtIndexAs<foundation::Number>(0)->isInt());
    EXPECT_FLOAT_EQ(color->objectAtIndexAs<foundation::Number>(2)->floatValue(), 0.5f);
    EXPECT_EQ(*annot->textForKey("Contents"), "caf\xC3\xA9");

    auto arr = annot->objectForKeyAs<foundation::Array>("Arr");
    ASSERT_TRUE(arr && arr->count() == 3);
    // A page reached through a reference reads as an empty dictionary.
    auto page = std::dynamic_pointer_cast<ZELIndirectObject>(arr->objectAtIndex(0));
    ASSERT_TRUE(page && cast<foundation::Dictionary>(page->objectData()));
    EXPECT_TRUE(cast<foundation::Dictionary>(page->objectData())->empty());
    // A stream in an array: a reference whose data is the numbered stream.
    auto inArray = std::dynamic_pointer_cast<ZELIndirectObject>(arr->objectAtIndex(1));
    auto stream = std::dynamic_pointer_cast<ZELStreamObject>(inArray->objectData());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->num(), 6);
    EXPECT_EQ(stream->objectID(), "OBJ-6");
    EXPECT_EQ(*cast<foundation::Dictionary>(stream->objectData())->textForKey("Subtype"), "Form");
    // The same stream as a dictionary value is stored itself.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZELStreamObject>(annot->objectForKey("S")));
    // A cycle through other keys ends where it closes; a shared object is read once.
    auto seven = std::dynamic_pointer_cast<ZELIndirectObject>(arr->objectAtIndex(2));
    auto eight = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(seven->objectData())->objectForKey("X"));
    ASSERT_TRUE(eight && eight->num() == 8);
    auto back = std::dynamic_pointer_cast<ZELIndirectObject>(cast<foundation::Dictionary>(eight->objectData())->objectForKey("Y"));
    ASSERT_TRUE(back && back->num() == 7);
    EXPECT_EQ(back->objectData(), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ZELIndirectObject>(annot->objectForKey("Shared"))->objectData(),
              std::dynamic_pointer_cast<ZELIndirectObject>(annot->objectForKey("Again"))->objectData());

    // Without resolve references stay empty; a page dictionary is never converted.
    auto flat = cast<foundation::Dictionary>(ObjectToNSObject(fetched, false));
    EXPECT_EQ(std::dynamic_pointer_cast<ZELIndirectObject>(flat->objectForKey("IRT"))->objectData(), nullptr);
    EXPECT_TRUE(cast<foundation::Dictionary>(ObjectToNSObject(doc->getXRef()->fetch(3, 0), true))->empty());
}

// poppler gives a new object a freed entry with the generation above the freed one's.
TEST(Bridge, NewObjectInAReusedEntryIsReferredToWithItsGeneration) {
    auto doc = bridgepdf::open(bridgepdf::write(annotationFile()));
    XRef* xref = doc->getXRef();
    xref->removeIndirectObject(Ref{2, 0});
    const Ref reused = xref->addIndirectObject(Object(objNull));
    ASSERT_GT(reused.gen, 0);
    auto mapping = foundation::Dictionary::make({{"new", foundation::integer(reused.num)}});
    auto object = ZELIndirectObject::make(INT32_MAX, 0, nullptr);
    object->setObjectID("new");
    EXPECT_EQ(NSObjectToObject(object, xref, mapping.get()).getRef(), reused);
}

TEST(Bridge, WritingMapsReferencesAndAddsNewStreamsOnce) {
    auto doc = bridgepdf::open(bridgepdf::write(annotationFile()));
    XRef* xref = doc->getXRef();
    auto mapping = foundation::Dictionary::make({{"new-annot", foundation::integer(57)}});

    auto mapped = ZELIndirectObject::make(12, 3, foundation::Dictionary::make());
    mapped->setObjectID("new-annot");
    Object ref = NSObjectToObject(mapped, xref, mapping.get());
    ASSERT_TRUE(ref.isRef());
    EXPECT_EQ(ref.getRef(), (Ref{57, 3}));
    auto plain = ZELIndirectObject::make(9, 0, nullptr);
    plain->setObjectID("OBJ-9");
    EXPECT_EQ(NSObjectToObject(plain, xref, mapping.get()).getRef(), (Ref{9, 0}));

    const int before = xref->getNumObjects();
    auto stream = ZELStreamObject::make(INT32_MAX, 0, foundation::Dictionary::make({{"Type", ZELNameObject::make("XObject")}}));
    stream->setObjectID("new-stream");
    stream->setStreamData(foundation::Data::fromString("0123456789"));
    Object first = NSObjectToObject(stream, xref, mapping.get());
    ASSERT_TRUE(first.isRef());
    EXPECT_EQ(xref->getNumObjects(), before + 1);
    EXPECT_EQ(mapping->objectForKeyAs<foundation::Number>("new-stream")->intValue(), first.getRef().num);
    EXPECT_EQ(NSObjectToObject(stream, xref, mapping.get()).getRef(), first.getRef());
    EXPECT_EQ(xref->getNumObjects(), before + 1);

    Object added = xref->fetch(first.getRef());
    ASSERT_TRUE(added.isStream());
    EXPECT_TRUE(added.streamGetDict()->lookup("Type").isName("XObject"));
    EXPECT_EQ(added.getStream()->getDict()->lookup("Length").getInt(), 10);
    added.streamReset();
    unsigned char buffer[32] = {};
    EXPECT_EQ(added.getStream()->doGetChars(sizeof buffer, buffer), 10);
    EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);

    // A file at the stream's path wins over its bytes; no bytes at all adds nothing.
    const std::string folder = testsupport::makeTempDirectory("streamfile");
    std::ofstream(folder + "/s.bin", std::ios::binary) << "from file";
    auto fromFile = ZELStreamObject::make(INT32_MAX, 0, foundation::Dictionary::make());
    fromFile->setObjectID("file-stream");
    fromFile->setStreamRelativePath(folder);
    fromFile->setStreamFileName("s.bin");
    fromFile->setStreamData(foundation::Data::fromString("ignored"));
    Object fileRef = NSObjectToObject(fromFile, xref, mapping.get());
    EXPECT_EQ(xref->fetch(fileRef.getRef()).getStream()->getDict()->lookup("Length").getInt(), 9);
    auto empty = ZELStreamObject::make(INT32_MAX, 0, foundation::Dictionary::make());
    empty->setObjectID("empty-stream");
    EXPECT_EQ(NSObjectToObject(empty, xref, mapping.get()).getRef().num, INT32_MAX);
    EXPECT_EQ(mapping->objectForKey("empty-stream"), nullptr);
}

TEST(Bridge, ModelToLibraryToModelKeepsKindsAndEncodings) {
    auto dict = foundation::Dictionary::make({
        {"Int", foundation::integer(-7)},
        {"Long", foundation::Number::numberWithLongLong(5000000000LL)},
        {"Real", foundation::real(2.25f)},
        {"Bool", foundation::boolean(false)},
        {"Ascii", foundation::str("plain")},
        {"Unicode", foundation::str("\xEF\xBB\xBF" "caf\xC3\xA9 \xF0\x9F\x98\x80")},
        {"Name", ZELNameObject::make("Square")},
        {"Null", foundation::Null::null()},
        {"Nested", foundation::Array::make({foundation::integer(1), foundation::Array::make({foundation::real(0.5f)})})},
    });
    Object written = NSObjectToObject(dict, nullptr, nullptr);
    ASSERT_TRUE(written.isDict());
    EXPECT_EQ(bytesOf(written.dictLookup("Unicode")).substr(0, 4), std::string("\xFE\xFF\x00\x63", 4));
    auto back = cast<foundation::Dictionary>(ObjectToNSObject(written, true));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*dict));
    EXPECT_EQ(back->allKeys(), dict->allKeys());
    for (const char* key : {"Int", "Long", "Real", "Bool"})
        EXPECT_EQ(back->objectForKeyAs<foundation::Number>(key)->kind(), dict->objectForKeyAs<foundation::Number>(key)->kind()) << key;
    EXPECT_TRUE(std::dynamic_pointer_cast<ZELNameObject>(back->objectForKey("Name")));
}

TEST(Bridge, DeepCopyBringsStreamsSharedObjectsAndCyclesOver) {
    auto source = bridgepdf::open(bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /XObject << /Im1 4 0 R /Im2 4 0 R >> /Loop 5 0 R /Gone null /Missing 9 0 R /Font [7 0 R] /Form 8 0 R >>",
        bridgepdf::stream("/Subtype /Form /Filter /ASCIIHexDecode", "48656C6C6F>"),
        "<< /X 6 0 R >>",
        "<< /Y 5 0 R >>",
        "<< /Type /Font /Name (F) >>",
        bridgepdf::stream("/Subtype /Form /Resources << /XObject << /Self 8 0 R >> >>", "q Q"),
    })));
    auto destination = bridgepdf::open(bridgepdf::write(annotationFile()));
    XRef* xref = destination->getXRef();

    Object copy = DeepCopyObject(source->getXRef()->fetch(3, 0), xref);
    ASSERT_TRUE(copy.isDict());
    EXPECT_FALSE(copy.getDict()->hasKey("Gone"));
    EXPECT_FALSE(copy.getDict()->hasKey("Missing"));

    Object xobjects = copy.dictLookup("XObject");
    const Ref im1 = xobjects.dictLookupNF("Im1").getRef();
    EXPECT_EQ(im1, xobjects.dictLookupNF("Im2").getRef());
    Object image = xref->fetch(im1);
    ASSERT_TRUE(image.isStream());
    EXPECT_TRUE(image.streamGetDict()->lookup("Subtype").isName("Form"));
    EXPECT_FALSE(image.streamGetDict()->hasKey("Filter"));
    image.streamReset();
    unsigned char bytes[16] = {};
    EXPECT_EQ(image.getStream()->doGetChars(sizeof bytes, bytes), 5);
    EXPECT_EQ(std::memcmp(bytes, "Hello", 5), 0);

    const Ref loop = copy.dictLookupNF("Loop").getRef();
    Object five = xref->fetch(loop);
    Object six = xref->fetch(five.dictLookupNF("X").getRef());
    EXPECT_EQ(six.dictLookupNF("Y").getRef(), loop);
    EXPECT_EQ(bytesOf(copy.dictLookup("Font").arrayGet(0).dictLookup("Name")), "F");

    // A form that draws itself is copied once and names its copy.
    const Ref form = copy.dictLookupNF("Form").getRef();
    Object formCopy = xref->fetch(form);
    ASSERT_TRUE(formCopy.isStream());
    Object resources = formCopy.streamGetDict()->lookup("Resources");
    EXPECT_EQ(resources.dictLookup("XObject").dictLookupNF("Self").getRef(), form);
}

TEST(Bridge, LongChainsOfObjectsEndBeforeTheStackDoes) {
    constexpr int kLength = 50000;
    auto doc = bridgepdf::open(bridgepdf::write(bridgepdf::chainFile(kLength)));
    ASSERT_TRUE(doc->isOk());
    Object head = doc->getXRef()->fetch(4, 0);

    int read = 0;
    for (auto dict = cast<foundation::Dictionary>(ObjectToNSObject(head, true, 4, 0)); dict; ++read) {
        auto next = std::dynamic_pointer_cast<ZELIndirectObject>(dict->objectForKey("N"));
        dict = next ? cast<foundation::Dictionary>(next->objectData()) : nullptr;
    }
    EXPECT_GT(read, 100);
    EXPECT_LT(read, kLength);

    auto destination = bridgepdf::open(bridgepdf::write(annotationFile()));
    XRef* xref = destination->getXRef();
    int copied = 0;
    for (Object dict = DeepCopyObject(head, xref); dict.isDict(); ++copied) {
        const Object& next = dict.dictLookupNF("N");
        dict = next.isRef() ? xref->fetch(next.getRef()) : Object();
    }
    EXPECT_GT(copied, 100);
    EXPECT_LT(copied, kLength);

    auto outline = OutlineToZELOutline(doc->getOutline());
    ASSERT_TRUE(outline);
    int nested = 0;
    for (auto items = outline->items(); !items.empty(); ++nested) items = ZELOutlineItem::Items(items[0]->kids());
    EXPECT_GT(nested, 100);
    EXPECT_LT(nested, kLength);
}

TEST(Bridge, DestinationsAndEmptyOutlines) {
    EXPECT_EQ(OutlineToZELOutline(nullptr), nullptr);
    EXPECT_EQ(LinkDestToZELLinkAction(nullptr), nullptr);

    Array byNumber(nullptr);
    byNumber.add(Object(0));  // the library counts this as page 1
    byNumber.add(Object(objName, "XYZ"));
    byNumber.add(Object(10.0));
    byNumber.add(Object(20.0));
    byNumber.add(Object(2.0));
    LinkDest xyz(&byNumber);
    auto dest = LinkDestToZELLinkAction(&xyz);
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->pageNo(), 0);
    EXPECT_FALSE(dest->isPageRef());
    EXPECT_EQ(dest->destKind(), ZELLinkDestKindXYZ);
    EXPECT_EQ(dest->edgeInsets(), (ZELLinkDest::EdgeInsets{20, 10, 0, 0}));
    EXPECT_FLOAT_EQ(dest->zoom(), 2);
    EXPECT_TRUE(dest->changeLeft() && dest->changeTop() && dest->changeZoom());

    Array byRef(nullptr);
    byRef.add(Object(Ref{3, 1}));
    byRef.add(Object(objName, "FitR"));
    for (double v : {1.0, 2.0, 3.0, 4.0}) byRef.add(Object(v));
    LinkDest fitR(&byRef);
    dest = LinkDestToZELLinkAction(&fitR);
    ASSERT_TRUE(dest && dest->pageRef());
    EXPECT_EQ(dest->pageRef()->num(), 3);
    EXPECT_EQ(dest->pageRef()->gen(), 1);
    EXPECT_EQ(dest->destKind(), ZELLinkDestKindFitR);
    EXPECT_EQ(dest->edgeInsets(), (ZELLinkDest::EdgeInsets{4, 1, 2, 3}));
}

TEST(Bridge, SignedSoundsBecomeAIFFOtherEncodingsStayRaw) {
    const std::string samples("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    auto doc = bridgepdf::open(bridgepdf::write(bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        bridgepdf::stream("/Type /Sound /R 22050 /C 2 /B 16 /E /Signed", samples),
        bridgepdf::stream("/Type /Sound /R 8000 /E /muLaw", samples),
        bridgepdf::stream("/Type /Sound /R 8000 /C 0 /E /Signed", samples),
    })));
    const std::string folder = testsupport::makeTempDirectory("sound");
    // A sound whose samples cannot be wrapped leaves no file behind.
    Object noChannels = doc->getXRef()->fetch(5, 0);
    auto unwrappable = Sound::parseSound(&noChannels);
    ASSERT_TRUE(unwrappable);
    EXPECT_EQ(SoundStreamToAUFile(unwrappable.get(), (folder + "/5.au").c_str()), 0);

    Object signedObject = doc->getXRef()->fetch(3, 0);
    auto signedSound = Sound::parseSound(&signedObject);
    ASSERT_TRUE(signedSound);
    const std::string aiffPath = folder + "/3.au";
    ASSERT_EQ(SoundStreamToAUFile(signedSound.get(), aiffPath.c_str()), 1);
    auto aiff = aiff_open(aiffPath.c_str(), AIFF_READ);
    ASSERT_TRUE(aiff);
    EXPECT_EQ(aiff->channels, 2);
    EXPECT_EQ(aiff->sample_rate, 22050);
    EXPECT_EQ(aiff->bits_per_sample, 16);
    EXPECT_EQ(aiff->sample_frames, 2u);
    aiff_close(std::move(aiff));
    const std::string file = readFile(aiffPath);
    EXPECT_EQ(file.substr(file.size() - 8), samples);

    Object muLawObject = doc->getXRef()->fetch(4, 0);
    auto muLaw = Sound::parseSound(&muLawObject);
    const std::string rawPath = folder + "/4.au";
    ASSERT_EQ(SoundStreamToAUFile(muLaw.get(), rawPath.c_str()), 1);
    EXPECT_EQ(readFile(rawPath), samples);
    EXPECT_EQ(foundation::contentsOfDirectoryAtPath(folder)->size(), 2u);  // no temporary file left
}

TEST(Bridge, StreamDumpNeverWritesThroughALinkOrOverAFile) {
    auto doc = bridgepdf::open(bridgepdf::write(annotationFile()));
    Object stream = doc->getXRef()->fetch(6, 0);
    const std::string folder = testsupport::makeTempDirectory("dump");
    const std::string path = folder + "/6.stream";
    ASSERT_EQ(DumpStreamToFile(stream.getStream(), path.c_str()), 1);
    EXPECT_EQ(readFile(path), "0 0 1 rg 0 0 20 20 re f");
    EXPECT_EQ(DumpStreamToFile(stream.getStream(), path.c_str()), 0);

    const std::string victim = folder + "/victim";
    std::ofstream(victim) << "keep";
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/link.stream").c_str()), 0);
    EXPECT_EQ(DumpStreamToFile(stream.getStream(), (folder + "/link.stream").c_str()), 0);
    EXPECT_EQ(readFile(victim), "keep");
}

TEST(Bridge, BitmapBecomesAnImageAtScreenScale) {
    SplashBitmap bitmap(2, 2, 3, splashModeRGB8, false, true);
    const unsigned char rgb[2][6] = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 10, 20, 30}};
    for (int y = 0; y < 2; ++y) std::memcpy(bitmap.getDataPtr() + y * bitmap.getRowSize(), rgb[y], 6);
    auto image = SplashBitmapToUIImage(&bitmap);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 2);
    EXPECT_EQ(image->scale(), graphics::Screen::scale());
    EXPECT_EQ(image->pixel(0, 0), (graphics::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(image->pixel(1, 0), (graphics::RGBA{0, 1, 0, 1}));
    EXPECT_EQ(image->pixel(1, 1), (graphics::RGBA{10 / 255.f, 20 / 255.f, 30 / 255.f, 1}));
}

TEST(Bridge, RendererDocumentOpensWithItsPasswordOnly) {
    const std::string plain = bridgepdf::write(annotationFile());
    const std::string locked = testsupport::makeTempDirectory("locked") + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- " + plain + " " + locked).c_str()), 0);

    EXPECT_TRUE(OpenCGPDFDocumentWithPassword(plain, std::nullopt));
    EXPECT_EQ(OpenCGPDFDocumentWithPassword(locked, std::nullopt), nullptr);
    EXPECT_EQ(OpenCGPDFDocumentWithPassword(locked, "wrong"), nullptr);
    auto document = OpenCGPDFDocumentWithPassword(locked, "secret");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 1);
    EXPECT_EQ(OpenCGPDFDocumentWithPassword(plain + ".missing", "secret"), nullptr);
}

}  // namespace
