// The document's outline, bookmarks, scripts, link targets and search.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "BridgeTestPDF.h"
#include "DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/graphics/Image.h"
#include "store/ZELEntityAnnotation.h"
#include "components/pdfrenderer/TestPDF.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/Base64.h"
#include "viewer/outline/ZELOutline.h"

namespace {

using documenttest::Package;
using Range = ZELTextItem::Range;

// Four pages (objects 6 to 9), an outline of two items, a named destination "chapter" to the
// second page, and document scripts: a text, a stream, a link that is no script, and a stream
// that is not UTF-8. `names` is the catalog's /Names value.
std::string servicesFile(const std::string& names = "4 0 R") {
    // build numbers the objects by their place in this list, starting at 1, and the references are
    // written by hand to match. An entry added in the middle shifts each later one: the script
    // stream is object 15 only because fourteen entries precede it. Note that the name "chapter"
    // leads to object 7 while the outline item "Chapter" leads to object 8, so a test can tell the
    // two routes apart.
    return bridgepdf::build({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Names " + names + " /Dests << /chapter [7 0 R /Fit] >> >>",
        "<< /Type /Pages /Kids [6 0 R 7 0 R 8 0 R 9 0 R] /Count 4 >>",
        "<< /Type /Outlines /First 10 0 R /Last 11 0 R /Count 2 >>",
        "<< /JavaScript 5 0 R >>",
        "<< /Names [(a) 12 0 R (b) 13 0 R (c) 14 0 R (d) 16 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Title (Intro) /Parent 3 0 R /Next 11 0 R /Dest [6 0 R /Fit] >>",
        "<< /Title (Chapter) /Parent 3 0 R /Prev 10 0 R /Dest [8 0 R /Fit] >>",
        "<< /S /JavaScript /JS (var a = 1;) >>",
        "<< /S /JavaScript /JS 15 0 R >>",
        "<< /S /URI /URI (http://example.com/) >>",
        bridgepdf::stream("", "var b = \"\xC3\xA9\";"),
        "<< /S /JavaScript /JS 17 0 R >>",
        bridgepdf::stream("", "\xFF\xFE\xFD"),
    });
}

// Each item points at object 7, whatever its title, so tests compare such outlines by title alone.
std::shared_ptr<ZELOutline> outlineOf(const std::vector<std::string>& titles) {
    ZELOutlineItem::Items items;
    for (const auto& title : titles) {
        auto item = std::make_shared<ZELOutlineItem>();
        item->setTitle(title);
        auto action = std::make_shared<ZELLinkActionGoTo>();
        auto dest = std::make_shared<ZELLinkDest>();
        dest->setPageRef(ZELIndirectObject::make(7, 0, nullptr));
        action->setLinkDest(dest);
        item->setAction(action);
        items.push_back(item);
    }
    return std::make_shared<ZELOutline>(items);
}

// A null outline gives an empty list, and an item without a title gives "?", so a comparison fails
// with readable output instead of crashing.
std::vector<std::string> titlesOf(const std::shared_ptr<ZELOutline>& outline) {
    std::vector<std::string> titles;
    if (outline)
        for (const auto& item : outline->items()) titles.push_back(item->title().value_or("?"));
    return titles;
}

// The stored text's lines: 64 characters each but the last, CR LF between, none after.
void expectBase64Lines(const std::string& text) {
    // An ASSERT leaves only this helper, not the calling test. It has to come first, because
    // back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", start);
        // For 100 stored characters the first pass finds the break at 64 and start moves to 66.
        // The second pass finds none, so substr takes the remaining 36 as the last line.
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The split is made at CR LF only, so a line feed without its carriage return would still
        // be inside a line and is caught here.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        if (end == std::string::npos) {
            // The last line may be full at 64 but not empty; an empty one would mean that the text
            // ended in a line break.
            EXPECT_LE(line.size(), 64u);
            EXPECT_GT(line.size(), 0u);
            break;
        }
        EXPECT_EQ(line.size(), 64u);
        start = end + 2;
    }
}

// Follows one outline row through its life: made on opening, read back by a second document,
// replaced by an edit, kept over a reopening and finally spoiled. The row is checked through
// attributesInFile, whose own context sees only what has reached the database file.
TEST(DocumentOutline, TheFilesOutlineIsStoredOnceAtUnlockAndThenReadFromTheRow) {
    Package package(servicesFile());
    // Opening alone stores it.
    ASSERT_TRUE(package.open());
    auto rows = package.attributesInFile("Outline");
    ASSERT_EQ(rows.size(), 1u);
    expectBase64Lines(rows[0]->value()->value());
    // Both dates are the reference date itself, at interval zero, and not the time of writing.
    EXPECT_EQ(rows[0]->createdDate()->timeIntervalSinceReferenceDate(), 0);
    EXPECT_EQ(rows[0]->updatedDate()->timeIntervalSinceReferenceDate(), 0);

    auto document = package.open();
    // The stored tree keeps its destinations.
    auto outline = document->loadOutline();
    // This has to be an ASSERT, since items()[1] is read next.
    ASSERT_EQ(titlesOf(outline), (std::vector<std::string>{"Intro", "Chapter"}));
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(outline->items()[1]->action());
    ASSERT_TRUE(goTo && goTo->linkDest() && goTo->linkDest()->pageRef());
    // Object 8 is the target of the second outline item, so the page reference has survived being
    // archived to text and read back.
    EXPECT_EQ(goTo->linkDest()->pageRef()->num(), 8);

    // An edited outline replaces the row; the file's outline is not written again.
    ASSERT_TRUE(document->updateOutline(outlineOf({"Only"})));
    EXPECT_EQ(titlesOf(document->loadOutline()), std::vector<std::string>{"Only"});
    // Letting the document go first means the next read comes from a new one and cannot be
    // answered from a tree still held in memory.
    document.reset();
    document = package.open();
    // If opening wrote the file's outline again, the titles would be "Intro" and "Chapter" here.
    EXPECT_EQ(titlesOf(document->loadOutline()), std::vector<std::string>{"Only"});
    rows = package.attributesInFile("Outline");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->updatedDate()->timeIntervalSinceReferenceDate(), 0);

    // A row that does not decode leaves the tree read before.
    document->databaseAccessor()->fileAttributeWithName("Outline")->setValue("bm90IGFuIGFyY2hpdmU=");
    // The outline falls back on the tree already read, unlike loadBookmark, which returns null for
    // a value it cannot decode.
    EXPECT_EQ(titlesOf(document->loadOutline()), std::vector<std::string>{"Only"});
}

TEST(DocumentOutline, ALockedFileStoresItsOutlineWhenUnlocked) {
    Package plain(servicesFile());
    // The empty string only creates the folder and a placeholder Document.pdf, which qpdf then
    // overwrites with the encrypted copy of the plain package's file.
    Package package("");
    // Needs the qpdf tool on the path. The arguments are the user password, the owner password and
    // the key length in bits. Since the tool's output is discarded, the exit status is the only
    // sign of failure.
    ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- " + plain.pdfPath() + " " + package.pdfPath() +
                           " >/dev/null 2>&1").c_str()),
              0);
    auto document = package.open();
    // A locked file still yields a document, not null; callers have to ask isLocked before they
    // rely on its contents.
    ASSERT_TRUE(document && document->isLocked());
    // Saving first pushes any pending row into the file, so the empty result shows that none was
    // made while locked, not merely that none was saved.
    document->databaseAccessor()->saveContext();
    EXPECT_TRUE(package.attributesInFile("Outline").empty());
    ASSERT_TRUE(document->tryUnlockWithPassword("user"));
    document->databaseAccessor()->saveContext();
    EXPECT_EQ(package.attributesInFile("Outline").size(), 1u);
    EXPECT_EQ(titlesOf(document->loadOutline()), (std::vector<std::string>{"Intro", "Chapter"}));
    // One script is a string and the other a stream, so this covers decryption of both kinds.
    EXPECT_EQ(document->namedJavaScript(), "var a = 1; \nvar b = \"\xC3\xA9\"; \n");
}

TEST(DocumentOutline, AFileWithoutOutlineHasNoneAndWritesNoRow) {
    Package package(testpdf::build({{}}));
    {
        // The document is gone at the end of this block, before the file is read, so a row written
        // as late as its destruction would be seen too.
        auto document = package.open();
        EXPECT_FALSE(document->loadOutline());
        // Asked twice, because finding no outline the first time must not change the answer the
        // second time.
        EXPECT_FALSE(document->loadOutline());
    }
    EXPECT_TRUE(package.attributesInFile("Outline").empty());
}

TEST(DocumentOutline, BookmarksAreMadeThenReplaced) {
    Package package(servicesFile());
    auto document = package.open();
    // With no bookmark row yet the result is null, not an empty outline.
    EXPECT_FALSE(document->loadBookmark());

    ASSERT_TRUE(document->updateBookmark(outlineOf({"p1"})));
    auto rows = package.attributesInFile("Bookmark");
    ASSERT_EQ(rows.size(), 1u);
    // Kept so that the next update can be shown to change the stored text in the one existing row.
    const std::string first = rows[0]->value()->value();
    EXPECT_EQ(rows[0]->createdDate()->timeIntervalSinceReferenceDate(), 0);
    EXPECT_EQ(titlesOf(document->loadBookmark()), std::vector<std::string>{"p1"});

    ASSERT_TRUE(document->updateBookmark(outlineOf({"p1", "p2", "p3", "p4"})));
    rows = package.attributesInFile("Bookmark");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]->value()->value(), first);
    expectBase64Lines(rows[0]->value()->value());
    EXPECT_EQ(rows[0]->updatedDate()->timeIntervalSinceReferenceDate(), 0);
    EXPECT_EQ(titlesOf(document->loadBookmark()), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
    // Bookmarks and outline are separate rows.
    EXPECT_EQ(titlesOf(document->loadOutline()), (std::vector<std::string>{"Intro", "Chapter"}));

    // A null outline is refused with false.
    EXPECT_FALSE(document->updateBookmark(nullptr));
    // The percent sign is not in the Base64 alphabet, so this value fails to decode.
    document->databaseAccessor()->fileAttributeWithName("Bookmark")->setValue("%%%");
    EXPECT_FALSE(document->loadBookmark());
}

TEST(DocumentScripts, TheRootsTextAndStreamScriptsComeInTreeOrder) {
    // Each script is followed by a space and a line feed. Of the four names, (a) gives the string
    // and (b) the stream; (c) is skipped because its action is a URI, and (d) because its bytes
    // are not UTF-8.
    const std::string expected = "var a = 1; \nvar b = \"\xC3\xA9\"; \n";
    // /Names as a reference and written in the catalog.
    for (const std::string names : {"4 0 R", "<< /JavaScript 5 0 R >>"}) {
        SCOPED_TRACE(names);
        Package package(servicesFile(names));
        EXPECT_EQ(package.open()->namedJavaScript(), expected);
    }
    // Without scripts, and with a tree whose scripts lie only in kids.
    for (const std::string names : {"<< >>", "<< /JavaScript << /Kids [5 0 R] >> >>", "null"}) {
        SCOPED_TRACE(names);
        Package package(servicesFile(names));
        // Missing scripts give an empty string and no error. The /Kids case shows that only names
        // held directly in the root of the tree are read: object 5 has scripts, but here it is a
        // kid.
        EXPECT_EQ(package.open()->namedJavaScript(), "");
    }

    Package package(servicesFile());
    auto document = package.open();
    auto stream = foundation::cast<foundation::Dictionary>(document->fetchObjectWithNum(13, 0, true));
    ASSERT_TRUE(stream);
    // Fetched with true as the third argument, object 13 keeps its /JS entry as the reference 15 0
    // R instead of the stream it names.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZELIndirectObject>(stream->objectForKey("JS")));
    auto plain = foundation::cast<foundation::Dictionary>(document->fetchObjectWithNum(5, 0));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->objectForKeyAs<foundation::Array>("Names"));
}

// The page list changes as the test goes on, and each expected index depends on the edits before
// it. By object number it starts as 6, 7, 8, 9; after the move it is 9, 6, 7, 8; after the
// deletion 9, 6, 8; after the insertion 9, new, 6, 8.
TEST(DocumentLinks, DestinationsLeadToTheirPagesWhereverTheListHoldsThem) {
    Package package(servicesFile());
    auto document = package.open();
    ASSERT_EQ(document->pageCount(), 4);

    auto toPage = [](int num) {
        auto action = std::make_shared<ZELLinkActionGoTo>();
        auto dest = std::make_shared<ZELLinkDest>();
        dest->setPageRef(ZELIndirectObject::make(num, 0, nullptr));
        action->setLinkDest(dest);
        return action;
    };
    // Only the name is set, so the page has to be found through the catalog's /Dests entry.
    auto named = [](const std::string& name) {
        auto action = std::make_shared<ZELLinkActionGoTo>();
        action->setNamedDest(name);
        return action;
    };

    EXPECT_EQ(document->lookupPageNoFromLinkAction(toPage(9)), 3);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(named("chapter")), 1);
    // File page 3 moved to the front is found there.
    document->pushPagesFrom(3, 0);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(toPage(9)), 0);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(named("chapter")), 2);
    // Position 2 now holds object 7, the target of "chapter". The name still resolves afterwards,
    // as the last check shows, but its page is no longer in the list.
    document->deletePage(2);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(named("chapter")), ZELPDFDocument::kNotFound);
    // Object 3 exists in the file but is the outline dictionary, not a page.
    EXPECT_EQ(document->lookupPageNumberFromPageRef(ZELIndirectObject::make(3, 0, nullptr)), ZELPDFDocument::kNotFound);

    // An inserted page is found by its own id.
    auto inserted = document->insertNewPageAfter(0);
    // This number matches none of the file's pages, objects 6 to 9, so the page has to be
    // recognised by the object ID set next.
    auto insertedRef = ZELIndirectObject::make(document->xrefLength(), 0, nullptr);
    insertedRef->setObjectID(inserted->pageID());
    EXPECT_EQ(document->lookupPageNumberFromPageRef(insertedRef), 1);

    // Destinations by number are taken as they are; no destination leads nowhere.
    auto byNumber = std::make_shared<ZELLinkDest>();
    byNumber->setPageNo(2);
    EXPECT_EQ(document->lookupPageByLinkDes(byNumber), 2);
    EXPECT_EQ(document->lookupPageByLinkDes(nullptr), -1);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(named("nowhere")), -1);
    EXPECT_EQ(document->lookupPageNoFromLinkAction(std::make_shared<ZELLinkActionGoTo>()), -1);
    // An unknown name, an action with neither name nor destination, and a null action all give -1,
    // so the result must be checked before it is used as an index.
    EXPECT_EQ(document->lookupPageNoFromLinkAction(nullptr), -1);
    ASSERT_TRUE(document->lookupDestName("chapter"));
    EXPECT_EQ(document->lookupDestName("chapter")->pageRef()->num(), 7);
}

TEST(DocumentSearch, WordsAreFoundInOrderIgnoringCaseInUTF16Units) {
    // Ranges are a start and a length. An empty optional means no match; a match gives one range
    // for each word.
    struct Case {
        const char* terms;
        std::string text;
        Range range;
        std::optional<std::vector<Range>> found;
    };
    const std::string fox = "The quick brown fox jumps over the quick fox.";
    // Words must follow in order but need not be adjacent: "quick" at 4 pairs with "fox" at 16. It
    // is all or nothing, so one missing word fails the whole search. A leading, trailing or
    // doubled space leaves an empty word, which matches nothing. The range {0, 18} ends one unit
    // short of the "x" at 18. Folding can change lengths, so the seven letters of "STRASSE" match
    // six units of text.
    const Case cases[] = {
        {"quick fox", fox, {0, 45}, std::vector<Range>{{4, 5}, {16, 3}}},
        {"quick fox", fox, {20, 25}, std::vector<Range>{{35, 5}, {41, 3}}},
        {"QUICK\tFOX", fox, {0, 45}, std::vector<Range>{{4, 5}, {16, 3}}},
        {"fox quick", "quick fox", {0, 9}, std::nullopt},
        {"fox", fox, {0, 18}, std::nullopt},
        {"fox", "fox", {0, 3}, std::vector<Range>{{0, 3}}},
        {" fox", "fox", {0, 3}, std::nullopt},
        {"fox ", "fox", {0, 3}, std::nullopt},
        {"quick  fox", fox, {0, 45}, std::nullopt},
        {"", fox, {0, 45}, std::nullopt},
        {"fox", "fox", {1, 5}, std::nullopt},  // a range past the text
        // Units, not bytes: the emoji is two units, "é" one.
        {"fox", "\xF0\x9F\x98\x80 \xC3\xA9 fox", {0, 8}, std::vector<Range>{{5, 3}}},
        // Case folding: full folds, matched on whole characters.
        {"STRASSE", "Die Stra\xC3\x9F" "e", {0, 10}, std::vector<Range>{{4, 6}}},
        {"stra\xC3\x9F" "e", "DIE STRASSE", {0, 11}, std::vector<Range>{{4, 7}}},
        {"s", "Stra\xC3\x9F" "e", {1, 4}, std::nullopt},  // half of a folded character
        {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86 ", {0, 4}, std::vector<Range>{{0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.terms) + " in " + c.text);
        EXPECT_EQ(ZELPDFDocument::rangesOfString(c.terms, c.range, c.text), c.found);
    }
}

class DocumentSearchTest : public ::testing::Test {
protected:
    // Page 0: the fox sentence; page 1: just "fox"; page 2: a word at unit 100 in small type.
    void SetUp() override {
        // 99 letters and a space make exactly 100 units, so the word that follows starts at unit
        // 100.
        filler = std::string(99, 'x') + " ";
        const std::string small = "BT /F1 6 Tf 20 700 Td (" + filler + "target end) Tj ET";
        package = std::make_unique<Package>(testpdf::build(
            {{.content = testpdf::textAt(20, 700, kFox)}, {.content = testpdf::textAt(72, 700, "fox")}, {.content = small}}));
        document = package->open();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use document
        // without checking it again.
        ASSERT_TRUE(document);
    }

    static constexpr const char* kFox = "The quick brown fox jumps over the quick fox.";
    std::string filler;
    // Declared before document, so it is destroyed after it.
    std::unique_ptr<Package> package;
    std::shared_ptr<ZELPDFDocument> document;
};

TEST_F(DocumentSearchTest, HitsHaveSnippetsRangesAndTheWordsRectangles) {
    std::vector<graphics::Rect> rects;
    // rects runs parallel to the text, one rectangle per unit, so offsets in the sentence serve as
    // indexes into it below.
    ASSERT_EQ(document->engine()->extractTextFromPage(0, " ", &rects), kFox);

    // On the shared operation queue, as the viewer runs it.
    std::vector<std::shared_ptr<ZELTextItem>> hits;
    // hits is a plain vector filled on another thread. Setting this flag after the assignment, and
    // reading hits only once the flag is seen, is what makes the hand-over free of a data race.
    std::atomic<bool> done = false;
    ZELOperationQueue::queueNormalPriorityBlock([&] {
        hits = document->searchResultOnPage(0, "quick fox");
        done = true;
    });
    // Spinning the run loop, rather than blocking, leaves the main thread able to serve work sent
    // to it in the meantime.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done.load(); }));
    ASSERT_EQ(hits.size(), 2u);

    EXPECT_EQ(hits[0]->text(), std::string(kFox).substr(0, 40));
    // The range spans from the start of the first word to the end of the last, 4 to 19, and so
    // includes " brown " between them. The highlight leaves that part out.
    EXPECT_EQ(hits[0]->searchTermRange(), (Range{4, 15}));
    EXPECT_EQ(hits[0]->page(), 0u);
    // Only the letters of the two words: q-u-i-c-k and f-o-x.
    ZELTextItem::HighlightPath expected(rects.begin() + 4, rects.begin() + 9);
    expected.insert(expected.end(), rects.begin() + 16, rects.begin() + 19);
    EXPECT_EQ(hits[0]->highlightPath(), expected);

    // The second is the last two words; its snippet stops 25 units after the hit's start.
    EXPECT_EQ(hits[1]->text(), std::string(kFox).substr(10, 34));
    // The range is relative to the snippet, not the page: the hit starts at unit 35 and the
    // snippet at 10, which gives 25. Its length is 44 - 35 = 9, and the full stop at unit 44 is
    // left out.
    EXPECT_EQ(hits[1]->searchTermRange(), (Range{25, 9}));
    EXPECT_EQ(hits[1]->highlightPath().size(), 8u);

    auto single = document->searchResultOnPage(1, "FOX");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]->text(), "fox");
    EXPECT_EQ(single[0]->searchTermRange(), (Range{0, 3}));
    EXPECT_EQ(single[0]->page(), 1u);

    EXPECT_TRUE(document->searchResultOnPage(0, " fox").empty());
    EXPECT_TRUE(document->searchResultOnPage(0, "cat").empty());
    // The file has pages 0 to 2; a position past the end gives no hits rather than an error.
    EXPECT_TRUE(document->searchResultOnPage(3, "fox").empty());
}

// On a page of 2,540 strings a word written in two strings, the 2,000th and the 2,001st, is
// found whole, and the page's text is read whole.
TEST(DocumentSearch, AWordInTwoStringsOfALongPageIsFound) {
    Package package(testpdf::build({testpdf::manyStrings(2540, {2000}, 0.75f)}));
    auto document = package.open();
    ASSERT_TRUE(document);
    // Starts as true so that the check passes only if the call itself writes false.
    bool cutShort = true;
    const std::string text = document->engine()->extractTextFromPage(0, " ", nullptr, &cutShort);
    EXPECT_FALSE(cutShort);
    const auto hits = document->searchResultOnPage(0, "methods");
    ASSERT_EQ(hits.size(), 1u) << text.substr(0, 200);
    // One rectangle for each letter of "methods", across the break between the two strings.
    EXPECT_EQ(hits[0]->highlightPath().size(), 7u);
}

TEST_F(DocumentSearchTest, AFarHitsSnippetEndsWithItAndMovedOrInsertedPagesAreHandled) {
    const std::string text = document->engine()->extractTextFromPage(2, " ", nullptr);
    ASSERT_EQ(text, filler + "target end");
    auto hits = document->searchResultOnPage(2, "target");
    ASSERT_EQ(hits.size(), 1u);
    // The hit starts at unit 100 and the snippet 25 units before it, at 75. It is 25 + 6 = 31
    // units long, so " end" is dropped.
    EXPECT_EQ(hits[0]->text(), text.substr(75, 31));
    EXPECT_EQ(hits[0]->searchTermRange(), (Range{25, 6}));

    // Positions follow the list: the page is searched where it now is, an inserted page has no text.
    document->pushPagesFrom(1, 0);
    // The list is now the "fox" page, the new page, the sentence page and the small type page.
    document->insertNewPageAfter(0);
    EXPECT_TRUE(document->searchResultOnPage(1, "fox").empty());
    auto moved = document->searchResultOnPage(0, "fox");
    ASSERT_EQ(moved.size(), 1u);
    // The hit carries the page's present position; the same page reported 1 before it was moved.
    EXPECT_EQ(moved[0]->page(), 0u);
    EXPECT_EQ(document->searchResultOnPage(2, "fox").size(), 2u);
}

// Pages read on several threads at once come out as a walk of one page at a time gives them.
TEST(DocumentSearchInParallel, PagesComeInOrderWithTheSingleWalksHitsAndAStopEndsEveryThread) {
    // Page i holds "fox" i % 4 times, in lines of different lengths, so pages take unequal time.
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 24; ++i) {
        std::string content = testpdf::textAt(20, 750, "Page " + std::to_string(i));
        // Remainders 0 to 3 occur six times each over 24 pages, which makes 36 hits, with some
        // pages having none.
        for (int k = 0; k < i % 4; ++k)
            content += "\n" + testpdf::textAt(20, 700 - 20 * k, std::string(std::size_t(10 * k), 'x') + " a fox ran");
        pages.push_back({.content = content});
    }
    Package package(testpdf::build(pages));
    auto document = package.open();
    ASSERT_TRUE(document);
    // The new page takes position 6 and makes the count 25.
    document->insertNewPageAfter(5);  // an inserted page has no text but keeps its place
    const int count = document->pageCount();

    // Compares by content, because the two searches produce separate objects.
    auto same = [](const std::shared_ptr<ZELTextItem>& a, const std::shared_ptr<ZELTextItem>& b) {
        return a->text() == b->text() && a->searchTermRange() == b->searchTermRange() &&
               a->highlightPath() == b->highlightPath() && a->page() == b->page();
    };
    // Starts once at the beginning and once in the middle, just past the inserted page at 6; the
    // second walk has to deliver 25 - 7 = 18 pages.
    for (const int first : {0, 7}) {
        SCOPED_TRACE(first);
        std::vector<int> order;
        std::vector<std::vector<std::shared_ptr<ZELTextItem>>> delivered;
        const bool all = document->searchPagesInOrder(first, "FOX", 4, [] { return true; },
                                                      [&](int page, std::vector<std::shared_ptr<ZELTextItem>> hits, bool) {
                                                          // These vectors have no lock, so the test relies on
                                                          // deliveries never overlapping, whichever thread
                                                          // read the page.
                                                          order.push_back(page);
                                                          delivered.push_back(std::move(hits));
                                                      });
        EXPECT_TRUE(all);
        ASSERT_EQ(int(order.size()), count - first);
        std::size_t total = 0;
        for (std::size_t k = 0; k < order.size(); ++k) {
            EXPECT_EQ(order[k], first + int(k));
            const auto single = document->searchResultOnPage(order[k], "FOX");
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // same h.
            ASSERT_EQ(delivered[k].size(), single.size()) << "page " << order[k];
            for (std::size_t h = 0; h < single.size(); ++h) EXPECT_TRUE(same(delivered[k][h], single[h]));
            total += single.size();
        }
        // Without this, the comparison would also pass if both searches found nothing at all.
        EXPECT_GT(total, 0u);
    }

    // A stop after three pages: exactly those are delivered, and once the call returns no
    // thread asks again or delivers.
    std::atomic<int> asked = 0, delivered = 0;
    // Both callbacks refer to local variables of this test, so a call made after
    // searchPagesInOrder returns would be an error in itself, not just a wrong count.
    const bool all = document->searchPagesInOrder(0, "fox", 4,
                                                  [&] {
                                                      ++asked;
                                                      return delivered.load() < 3;
                                                  },
                                                  [&](int page, std::vector<std::shared_ptr<ZELTextItem>>, bool) {
                                                      // The walk starts at 0, so the number of pages
                                                      // delivered so far is also the next page expected.
                                                      EXPECT_EQ(page, delivered.load());
                                                      ++delivered;
                                                  });
    // False tells a stopped walk from a completed one.
    EXPECT_FALSE(all);
    EXPECT_EQ(delivered.load(), 3);
    const int askedAtReturn = asked.load();
    // Gives a thread that was still running time to show itself in the counters.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(asked.load(), askedAtReturn);
    EXPECT_EQ(delivered.load(), 3);
}

TEST(DocumentThumbnails, AWholePageWithItsAnnotationsFittedToTheWidth) {
    // A landscape page whose content is white and whose square annotation is red all over.
    Package package(testpdf::build({{.mediaBox = "0 0 400 200",
                                     .annots = {"<< /Type /Annot /Subtype /Square /Rect [0 0 400 200] "
                                                "/C [1 0 0] /IC [1 0 0] >>"}}}));
    auto document = package.open();
    ASSERT_EQ(document->pageCount(), 1);
    // The width decides: 100 / 400 is a scale of 0.25, and 200 * 0.25 gives a height of 50, well
    // inside the 300 allowed.
    auto thumbnail = document->newImageForThumbnailOfPageNumber(0, {100, 300});
    ASSERT_TRUE(thumbnail && thumbnail->image());
    EXPECT_EQ(thumbnail->size(), (graphics::Size{100, 50}));
    // The middle is taken from the pixel dimensions, not from size(), so it holds even if the
    // image has more than one pixel per unit.
    const auto middle = thumbnail->image()->pixel(thumbnail->image()->pixelWidth() / 2, thumbnail->image()->pixelHeight() / 2);
    EXPECT_EQ(middle, (graphics::RGBA{1, 0, 0, 1}));
    // Nothing is stored for the page by drawing it.
    EXPECT_TRUE(package.rowsInFile<ZELEntityAnnotation>().empty());
    // With a single page, 1 is the first position past the end; it and a negative one both give
    // null.
    EXPECT_EQ(document->newImageForThumbnailOfPageNumber(1, {100, 300}), nullptr);
    EXPECT_EQ(document->newImageForThumbnailOfPageNumber(-1, {100, 300}), nullptr);
}

// Ink of another tool is drawn in a thumbnail (and a library cover) by its own appearance, here a
// box over its /Rect, not by its strokes.
TEST(DocumentThumbnails, InkOfAnotherToolShowsItsOwnAppearance) {
    Package package(testpdf::build({{.annots = {"<< /Type /Annot /Subtype /Ink /Rect [96 196 304 404] /C [1 0 0] "
                                                "/InkList [[100 400 300 400 300 200]] /AP << /N 6 0 R >> >>"}}}));
    auto document = package.open();
    // Half of 612 by 792, so the page keeps its proportions.
    auto thumbnail = document->newImageForThumbnailOfPageNumber(0, {306, 396});
    ASSERT_TRUE(thumbnail && thumbnail->image());
    const auto& image = *thumbnail->image();
    // Takes page coordinates, whose origin is at the bottom left, and flips y for the image, whose
    // rows start at the top. In a 306 by 396 pixel image, the point (150, 250) falls on column 75
    // and row 271.
    const auto at = [&](float x, float y) {
        return image.pixel(int(x / 612 * float(image.pixelWidth())), int((792 - y) / 792 * float(image.pixelHeight())));
    };
    // The strokes run along y = 400 and down x = 300, so drawing them would leave this point
    // uncoloured; only the appearance fills it.
    EXPECT_EQ(at(150, 250), (graphics::RGBA{0, 0, 1, 1})) << "inside the box, away from the strokes";
    // Lies left of the box, which begins at x = 96, so the white page must show there.
    EXPECT_EQ(at(50, 250), (graphics::RGBA{1, 1, 1, 1}));
}

}  // namespace
