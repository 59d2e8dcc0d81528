// Addresses resolved as written and pages reduced to title, paragraphs and links.
#include <gtest/gtest.h>

#include "components/webview/WebPage.h"
#include "components/webview/WebURL.h"

namespace {

using webview::WebBlock;

TEST(WebURL, ReferencesResolveAgainstTheBaseKeepingEscapes) {
    // A reference replaces the part after the last slash, so "g" takes the place of "d;p?q" and
    // not of "q" alone.
    const std::string base = "http://a.test/b/c/d;p?q";
    // For "../../g" the last segment goes first, leaving /b/c/, and two steps up lead to the root;
    // further steps up stay there. Escapes are not decoded, so "..%2F..%2F" remains a single odd
    // name and climbs nowhere. Outer spaces and inner line breaks are removed, and a bare host
    // gets a slash.
    struct Case {
        const char* reference;
        const char* expected;
    } cases[] = {
        {"g", "http://a.test/b/c/g"},
        {"./g", "http://a.test/b/c/g"},
        {"/g", "http://a.test/g"},
        {"//other.test/x", "http://other.test/x"},
        {"?y", "http://a.test/b/c/d;p?y"},
        {"#s", "http://a.test/b/c/d;p?q#s"},
        {"", "http://a.test/b/c/d;p?q"},
        {"../../g", "http://a.test/g"},
        {"../../../../g", "http://a.test/g"},
        {"g/../h", "http://a.test/b/c/h"},
        {"..%2F..%2Fevil.pdf", "http://a.test/b/c/..%2F..%2Fevil.pdf"},
        {"%2e%2e%2fx.pdf", "http://a.test/b/c/%2e%2e%2fx.pdf"},
        {"a%00b.pdf", "http://a.test/b/c/a%00b.pdf"},
        {"  /spaced\n.pdf ", "http://a.test/spaced.pdf"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"HTTPS://x.test", "HTTPS://x.test/"},
    };
    // An absolute reference comes back with its own scheme, file: included. Resolving refuses
    // nothing; whether an address belongs to the web is for isWebAddress to say.
    for (const auto& c : cases) EXPECT_EQ(webview::resolveURL(base, c.reference), c.expected) << c.reference;
    // A base without a path counts as the root, so a slash is put between host and name.
    EXPECT_EQ(webview::resolveURL("http://a.test", "g"), "http://a.test/g");
}

TEST(WebURL, SchemesAndPathParts) {
    EXPECT_TRUE(webview::isWebAddress("http://127.0.0.1:8/x"));
    EXPECT_TRUE(webview::isWebAddress("HTTPS://h"));
    // Refused for another scheme, for a missing host after a single slash, or for having no scheme
    // at all.
    for (const char* refused : {"file:///etc/passwd", "ftp://h/x.pdf", "javascript:alert(1)", "http:/nohost", "h/x"})
        EXPECT_FALSE(webview::isWebAddress(refused)) << refused;
    EXPECT_EQ(webview::pathExtension("http://h/a/File.PDF"), "PDF");
    // The query is not cut off, so a caller comparing with "pdf" has to deal with the rest itself.
    // Letter case is kept as well, as the line above shows.
    EXPECT_EQ(webview::pathExtension("http://h/a/file.pdf?x=1"), "pdf?x=1");
    EXPECT_EQ(webview::pathExtension("http://h/a.pdf/"), "pdf");
    // A name that only begins with a dot has no extension.
    EXPECT_EQ(webview::pathExtension("http://h/.pdf"), "");
    // Only a real slash separates components; the escaped one stays inside the name.
    EXPECT_EQ(webview::lastPathComponent("http://h/a/..%2Fb.pdf"), "..%2Fb.pdf");
}

TEST(WebPage, HTMLBecomesTitleParagraphsAndResolvedLinks) {
    const auto page = webview::WebPage::fromHTML(R"(<html><head><title> The  Page </title>
        <style>p { color: red }</style><script>var hidden = 1;</script></head>
        <body><h1>Heading</h1><p>First   paragraph
        with <b>bold</b> text.</p><div>Before <a href="docs/a.pdf">the <i>A</i> file</a> after</div>
        <ul><li><a href="/root.html"></a></li><li><a href="x.html" title="Titled"><img src="i.png"></a></li></ul>
        <a name="anchor-only">not a link</a><p>unclosed<p>second
        <script>document.write('no')</script></body></html>)",
                                                 "http://h.test/dir/index.html");
    EXPECT_EQ(page.title, "The Page");
    // A link cuts its paragraph in three: text before, link, text after. A link without text shows
    // its title attribute or, lacking that, its resolved address. An anchor without href is
    // ordinary text, and a new <p> ends an unclosed one.
    const std::vector<WebBlock> expected = {
        {WebBlock::Kind::Text, "Heading", ""},
        {WebBlock::Kind::Text, "First paragraph with bold text.", ""},
        {WebBlock::Kind::Text, "Before", ""},
        {WebBlock::Kind::Link, "the A file", "http://h.test/dir/docs/a.pdf"},
        {WebBlock::Kind::Text, "after", ""},
        {WebBlock::Kind::Link, "http://h.test/root.html", "http://h.test/root.html"},
        {WebBlock::Kind::Link, "Titled", "http://h.test/dir/x.html"},
        {WebBlock::Kind::Text, "not a link", ""},
        {WebBlock::Kind::Text, "unclosed", ""},
        {WebBlock::Kind::Text, "second", ""},
    };
    // Compares the whole list, so a stray block from the style, the scripts or blank space between
    // tags would fail too.
    EXPECT_EQ(page.blocks, expected);
}

TEST(WebPage, BaseHrefTextBodiesAndBrokenInput) {
    // The base element wins over the page's own address, so "b.pdf" resolves under cdn.test and
    // not h.test.
    auto page = webview::WebPage::fromHTML(R"(<head><base href="http://cdn.test/files/"></head><a href="b.pdf">b</a>)",
                                           "http://h.test/");
    ASSERT_EQ(page.links().size(), 1u);
    EXPECT_EQ(page.links()[0].href, "http://cdn.test/files/b.pdf");

    // A single line break joins its lines with a space, and a run of empty lines starts one new
    // block, not several. The charset after the type doesn't stop it from being read as plain
    // text.
    page = webview::WebPage::fromBody("line one\nline two\n\n\nnext", "text/plain; charset=utf-8", "http://h.test/t");
    ASSERT_EQ(page.blocks.size(), 2u);
    EXPECT_EQ(page.blocks[0].text, "line one line two");

    // A type that can't be shown as text gives one block with the type and the size, here the 8
    // bytes of "%PDF-1.4". The title is the last path component, this time without the query.
    page = webview::WebPage::fromBody("%PDF-1.4", "application/pdf", "http://h.test/d/f.pdf?x=1");
    EXPECT_EQ(page.title, "f.pdf");
    ASSERT_EQ(page.blocks.size(), 1u);
    EXPECT_EQ(page.blocks[0].text, "application/pdf, 8 bytes");

    // Broken markup and stray bytes are recovered from, never fatal.
    static const char broken[] = "<p>a<b>b</i>\0\xff<a href=x>x";
    // The length is passed because the text holds a zero byte at which a plain C string would end;
    // minus 1 leaves out the closing terminator.
    page = webview::WebPage::fromHTML(std::string(broken, sizeof broken - 1), "http://h.test/");
    EXPECT_FALSE(page.blocks.empty());
    EXPECT_TRUE(webview::WebPage::fromHTML("", "http://h.test/").blocks.empty());
}

}  // namespace
