#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "components/htmltext/HTMLText.h"
#include "components/htmltext/ImageData.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Context.h"
#include "support/TestSupport.h"

using htmltext::AttributedText;
using htmltext::Run;

namespace {

struct Box {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    bool empty() const { return maxX < 0; }
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

// The pixels that are not white, or those near `color` when one is given.
Box ink(const graphics::Context& g, std::optional<graphics::RGBA> color = std::nullopt) {
    Box b;
    for (int y = 0; y < g.pixelHeight(); ++y)
        for (int x = 0; x < g.pixelWidth(); ++x) {
            graphics::RGBA p = g.pixel(x, y);
            bool hit = color ? std::fabs(p.red - color->red) < 0.2f && std::fabs(p.green - color->green) < 0.2f &&
                                   std::fabs(p.blue - color->blue) < 0.2f && p.alpha > 0.5f
                             : p.alpha > 0.1f && (p.red < 0.9f || p.green < 0.9f || p.blue < 0.9f);
            if (!hit) continue;
            b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
            b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
        }
    return b;
}

// Draws into a white y-down bitmap of the size.
std::unique_ptr<graphics::Context> draw(const AttributedText& text, graphics::Rect frame, graphics::Size size = {300, 200}) {
    auto g = graphics::Context::makeBitmap(size, 1, true);
    g->setFillColor(graphics::Color::white());
    g->fillRect({{0, 0}, size});
    text.drawInRect(*g, frame);
    return g;
}

std::vector<Run> runs(const AttributedText& t) {
    std::vector<Run> out;
    for (const auto& p : t.paragraphs()) out.insert(out.end(), p.runs.begin(), p.runs.end());
    return out;
}

std::string pngDataURL(int w, int h, graphics::RGBA color) {
    auto g = graphics::Context::makeBitmap({float(w), float(h)});
    g->setFillColor(graphics::Color::rgb(color.red, color.green, color.blue));
    g->fillRect({0, 0, float(w), float(h)});
    auto png = g->makeImage()->pngData();
    return "data:image/png;base64," + foundation::base64Encode(std::span<const uint8_t>(png));
}

bool near(float a, float b) { return std::fabs(a - b) < 0.01f; }

}  // namespace

TEST(HTMLText, RunsTakeTheirStylesFromElementsAndInheritTheBody) {
    auto t = AttributedText::fromHTML(
        "<body style=\"font-size:10pt;color:#0000FF;font-family:Times\"><p>plain <span style=\"color:#FF0000;"
        "font-size:20px\">red</span> <b>bold</b><i>it</i><u>under</u><font color=\"green\" size=\"5\" "
        "face=\"Courier\">font</font><span style=\"vertical-align:super;font-size:2em\">up</span><blink>odd</blink></p></body>");
    auto r = runs(t);
    ASSERT_EQ(t.string(), "plain red bolditunderfontupodd");
    auto find = [&](const std::string& text) {
        for (const auto& run : r)
            if (run.text == text) return run;
        ADD_FAILURE() << text;
        return htmltext::Run{};
    };
    EXPECT_EQ(find("plain ").style.fontFamily, "Times");
    EXPECT_EQ(find("plain ").style.fontSize, 10);
    EXPECT_EQ(find("plain ").style.color, (graphics::RGBA{0, 0, 1, 1}));
    EXPECT_EQ(find("red").style.color, (graphics::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(find("red").style.fontSize, 20);
    EXPECT_TRUE(find("bold").style.bold);
    EXPECT_TRUE(find("it").style.italic);
    EXPECT_TRUE(find("under").style.underline);
    auto font = find("font").style;
    EXPECT_EQ(font.fontFamily, "Courier");
    EXPECT_EQ(font.fontSize, 24);
    EXPECT_NEAR(font.color.green, 128 / 255.f, 0.001f);
    EXPECT_EQ(find("up").style.fontSize, 20);
    EXPECT_NEAR(find("up").style.rise, 20 / 3.f, 0.001f);
    // Unknown elements show their text in the surrounding style.
    EXPECT_EQ(find("odd").style, find("plain ").style);
}

TEST(HTMLText, StyleValuesTable) {
    struct Case {
        const char* style;
        float size;
        graphics::RGBA color;
        bool bold, italic, underline, strike;
    };
    const graphics::RGBA black{0, 0, 0, 1};
    const Case cases[] = {
        {"", 12, black, false, false, false, false},
        {"font-size:x-large", 24, black, false, false, false, false},
        {"font-size:xx-small", 9, black, false, false, false, false},
        {"font-size:medium", 16, black, false, false, false, false},
        {"font-size:150%", 18, black, false, false, false, false},
        {"font-size:larger", 14.4f, black, false, false, false, false},
        {"font-size:0.5in", 36, black, false, false, false, false},
        {"font-size:-4pt;font-size:nonsense", 12, black, false, false, false, false},
        {"font-size:1e30pt", 12, black, false, false, false, false},
        {"font-size:5000pt", 1000, black, false, false, false, false},
        {"font: italic bold 14pt 'Times New Roman', serif", 14, black, true, true, false, false},
        {"font-weight:700;font-style:oblique", 12, black, true, true, false, false},
        {"font-weight:300", 12, black, false, false, false, false},
        {"color:#f80", 12, {1, 0x88 / 255.f, 0, 1}, false, false, false, false},
        {"color:rgb(255, 0, 0)", 12, {1, 0, 0, 1}, false, false, false, false},
        {"color:rgb(0%, 100%, 0%)", 12, {0, 1, 0, 1}, false, false, false, false},
        {"color:#12345G;color:bogus", 12, black, false, false, false, false},
        {"COLOR : Navy !important", 12, {0, 0, 128 / 255.f, 1}, false, false, false, false},
        {"text-decoration:underline line-through", 12, black, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto r = runs(AttributedText::fromHTML(std::string("<body><span style=\"") + c.style + "\">x</span></body>"));
        ASSERT_EQ(r.size(), 1u);
        const auto& s = r[0].style;
        EXPECT_NEAR(s.fontSize, c.size, 0.01f);
        EXPECT_TRUE(near(s.color.red, c.color.red) && near(s.color.green, c.color.green) && near(s.color.blue, c.color.blue));
        EXPECT_EQ(s.bold, c.bold);
        EXPECT_EQ(s.italic, c.italic);
        EXPECT_EQ(s.underline, c.underline);
        EXPECT_EQ(s.lineThrough, c.strike);
    }
    // Unstyled text is Helvetica 12 black.
    auto plain = runs(AttributedText::fromHTML("just text"));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].style, htmltext::Style{});
    EXPECT_EQ(plain[0].style.fontFamily, "Helvetica");
}

TEST(HTMLText, ParagraphsLineBreaksAndWhiteSpace) {
    struct Case {
        const char* html;
        const char* text;
        std::size_t paragraphs;
    };
    const Case cases[] = {
        {"<p>  a \n  b  </p>", "a b", 1},
        {"<p>a</p><p>b</p>", "a\nb", 2},
        {"a<div>b</div><div><br></div><div>c<br></div>", "a\nb\n\nc", 4},
        {"<p>a<br><br></p>", "a\n", 2},
        {"<p></p><div> </div>", "", 0},
        {"<p>a&nbsp;&amp;&lt;&#233;</p>", "a\u00a0&<\u00e9", 1},
        {"<head><title>T</title><style>p{}</style></head><body>x<script>y</script></body>", "x", 1},
        {"<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\">x</body>", "x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        auto t = AttributedText::fromHTML(c.html);
        EXPECT_EQ(t.string(), c.text);
        EXPECT_EQ(t.paragraphs().size(), c.paragraphs);
    }
}

TEST(HTMLText, RichTextAsOtherToolsAndOurEditorWriteIt) {
    // The XHTML of PDF rich text: body styles inherited, spans per style, alignment on <p>.
    auto other = AttributedText::fromHTML(
        "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Writer:11.0.23\" xfa:spec=\"2.0.2\" "
        "style=\"font-size:12.0pt;text-align:left;color:#FF0000;font-weight:normal;font-style:normal;"
        "font-family:Helvetica,sans-serif;font-stretch:normal\"><p dir=\"ltr\" style=\"text-align:center\">"
        "<span style=\"font-family:Helvetica\">Hello </span><span style=\"font-weight:bold;"
        "text-decoration:word\">World</span></p><p dir=\"ltr\"><span style=\"font-size:9.0pt;vertical-align:-2pt\">"
        "small</span></p></body>");
    ASSERT_EQ(other.paragraphs().size(), 2u);
    EXPECT_EQ(other.paragraphs()[0].alignment, graphics::TextAlignment::Center);
    EXPECT_EQ(other.paragraphs()[1].alignment, graphics::TextAlignment::Left);
    auto r = runs(other);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].style.color, (graphics::RGBA{1, 0, 0, 1}));
    EXPECT_TRUE(r[1].style.bold);
    EXPECT_FALSE(r[1].style.underline);
    EXPECT_EQ(r[2].style.fontSize, 9);
    EXPECT_EQ(r[2].style.rise, -2);

    // What our editor writes: the default body tag, divs, font rewritten to spans with size
    // keywords, padding, a photo as a data: URL.
    const std::string photo = pngDataURL(40, 20, {0, 0, 1, 1});
    auto ours = AttributedText::fromHTML(
        "<?xml version=\"1.0\"?><body  xmlns=\"http://www.w3.org/1999/xhtml\" "
        "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Writer:10.0.0\" xfa:spec=\"2.0.2\"   "
        "style=\"font-size:12.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
        "font-family:Helvetica;font-stretch:normal\">First<div style=\"padding:4px 0 6px 10px\"><span style=\""
        "font-family:Georgia;color:#ff0000;font-size:xx-large;\">Big</span> <u>line</u></div><div><img src=\"" +
        photo + "\" width=\"20\"></div></body>");
    ASSERT_EQ(ours.paragraphs().size(), 3u);
    const auto& padded = ours.paragraphs()[1];
    EXPECT_EQ(padded.spaceBefore, 4);
    EXPECT_EQ(padded.indentLeft, 10);
    EXPECT_EQ(padded.runs[0].style.fontSize, 32);
    EXPECT_EQ(padded.runs[0].style.fontFamily, "Georgia");
    EXPECT_TRUE(padded.runs[2].style.underline);
    const auto& pictured = ours.paragraphs()[2];
    EXPECT_EQ(pictured.spaceBefore, 6);
    ASSERT_EQ(pictured.runs.size(), 1u);
    ASSERT_TRUE(pictured.runs[0].image);
    EXPECT_EQ(pictured.runs[0].imageSize.width, 20);
    EXPECT_EQ(pictured.runs[0].imageSize.height, 10);

    // The picture is drawn on its line, blue, at its size.
    const auto size = ours.sizeForWidth(280);
    auto g = draw(ours, {10, 10, 280, size.height});
    Box blue = ink(*g, graphics::RGBA{0, 0, 1, 1});
    ASSERT_FALSE(blue.empty());
    EXPECT_NEAR(blue.width(), 20, 1);
    EXPECT_NEAR(blue.height(), 10, 1);
    EXPECT_NEAR(blue.minX, 10, 1);
    EXPECT_LE(blue.maxY, 10 + size.height);
    EXPECT_FALSE(ink(*g, graphics::RGBA{1, 0, 0, 1}).empty());
}

TEST(HTMLText, WrappingAlignmentAndFittedHeight) {
    auto one = AttributedText::fromHTML("<p>Word</p>");
    const float line = one.sizeForWidth(200).height;
    EXPECT_GE(line, 12);
    EXPECT_LE(line, 16);
    auto many = AttributedText::fromHTML("<p>one two three four five six seven eight nine ten eleven twelve</p>");
    const auto unwrapped = many.sizeForWidth(0);
    EXPECT_NEAR(unwrapped.height, line, 1);
    const auto wrapped = many.sizeForWidth(80);
    EXPECT_LE(wrapped.width, 80);
    EXPECT_GE(wrapped.height, 4 * line - 2);
    // Padding and an empty line count in the fitted height.
    auto spaced = AttributedText::fromHTML("<div style=\"padding:5pt\">Word</div><div><br></div>");
    EXPECT_NEAR(spaced.sizeForWidth(200).height, 10 + 2 * line, 1);

    // Drawn lines stay in the width; the height drawn is the fitted one.
    auto g = draw(many, {20, 10, 80, 200});
    Box b = ink(*g);
    EXPECT_GE(b.minX, 20);
    EXPECT_LE(b.maxX, 100);
    EXPECT_GE(b.minY, 10);
    EXPECT_LE(b.maxY, 10 + wrapped.height);
    EXPECT_GT(b.height(), 3 * line);
    // Only the lines that fit are drawn, and always the first.
    Box clipped = ink(*draw(many, {20, 10, 80, line * 2 + 1}));
    EXPECT_LE(clipped.maxY, 10 + 2 * line + 1);
    EXPECT_FALSE(ink(*draw(many, {20, 10, 80, 2})).empty());

    // Alignment by text-align on the block.
    auto placed = [&](const char* align) {
        return ink(*draw(AttributedText::fromHTML(std::string("<p style=\"text-align:") + align + "\">Word</p>"),
                         {0, 0, 300, 50}));
    };
    Box left = placed("left"), centre = placed("center"), right = placed("right");
    EXPECT_LT(left.minX, 3);
    EXPECT_NEAR((centre.minX + centre.maxX) / 2.0, 150, 2);
    EXPECT_GT(right.maxX, 296);
    EXPECT_NEAR(right.width(), left.width(), 1);
}

TEST(HTMLText, RunsAreDrawnInTheirColourAndSize) {
    auto t = AttributedText::fromHTML(
        "<body><span style=\"color:#ff0000;font-size:20pt\">HHH</span> <span style=\"color:#00ff00;font-size:40pt\">HHH</span></body>");
    auto g = draw(t, {0, 0, 300, 100});
    Box red = ink(*g, graphics::RGBA{1, 0, 0, 1}), green = ink(*g, graphics::RGBA{0, 1, 0, 1});
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(green.empty());
    // Cap heights in proportion to the sizes, on one baseline.
    EXPECT_NEAR(double(green.height()) / red.height(), 2, 0.2);
    EXPECT_NEAR(green.maxY, red.maxY, 1);
    EXPECT_LT(red.maxX, green.minX);
    // Text is drawn at the opacity given.
    auto faded = graphics::Context::makeBitmap({300, 100}, 1, true);
    faded->setFillColor(graphics::Color::white());
    faded->fillRect({0, 0, 300, 100});
    t.drawInRect(*faded, {0, 0, 300, 100}, 0.5f);
    float darkest = 1;
    for (int x = green.minX; x <= green.maxX; ++x)
        for (int y = green.minY; y <= green.maxY; ++y) darkest = std::min(darkest, faded->pixel(x, y).red);
    EXPECT_NEAR(darkest, 0.5f, 0.05f);
}

TEST(HTMLText, BadInputIsBounded) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<span style=\"font-size:larger\">";
    deep += "deep";
    std::string huge = "<p>";
    while (huge.size() < (1 << 20)) huge += "<b>word</b> <i>x</i> <span style=\"color:red\">y</span><br>";
    std::string nested;
    while (nested.size() < (1 << 20)) nested += "<div><b>";
    const std::string cases[] = {
        "<p><b>unclosed <i>tags", "</span></div>stray ends", "<<<>>>&&&;;", "<p style=\"font-size:\">x</p>",
        "bad \xff\xfe bytes", std::string("nul\0inside", 10), deep, huge, nested,
        "<img src=\"data:image/png;base64,AAAA\"><img src=\"data:image/png;base64\"><img src=\"data:,x\">",
    };
    for (const std::string& html : cases) {
        SCOPED_TRACE(html.substr(0, 40));
        auto t = AttributedText::fromHTML(html);
        auto size = t.sizeForWidth(200);
        EXPECT_TRUE(std::isfinite(size.height));
        draw(t, {0, 0, 200, 100});
    }
    // Styles nest only so deep; the text still shows.
    auto d = AttributedText::fromHTML(deep);
    ASSERT_EQ(d.string(), "deep");
    EXPECT_EQ(runs(d)[0].style.fontSize, 1000);
}

TEST(HTMLText, OnlyDataImagesAreReadAndNothingIsFetched) {
    // A local server that must see no connection.
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
    fcntl(server, F_SETFL, O_NONBLOCK);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    const std::string folder = testsupport::makeTempDirectory("html");
    const std::string png = pngDataURL(10, 10, {1, 0, 0, 1});
    auto bytes = foundation::base64Decode(png.substr(png.find(',') + 1));
    ASSERT_TRUE(foundation::writeFileAtomically(folder + "/a.png", bytes));

    const std::string html = "<!DOCTYPE html SYSTEM \"" + url + "/dtd\"><!DOCTYPE x [<!ENTITY e SYSTEM \"" + url +
                             "/e\">]><html><head><link rel=\"stylesheet\" href=\"" + url + "/s.css\"><base href=\"" +
                             url + "/\"></head><body style=\"background:url(" + url + "/b.png)\">&e;<img src=\"" + url +
                             "/a.png\"><img src=\"file://" + folder + "/a.png\"><img src=\"" + folder +
                             "/a.png\"><img src=\"a.png\"><a href=\"" + url + "\">link</a></body></html>";
    auto t = AttributedText::fromHTML(html);
    for (const auto& run : runs(t)) EXPECT_FALSE(run.image);
    auto g = draw(t, {0, 0, 200, 100});
    EXPECT_TRUE(ink(*g, graphics::RGBA{1, 0, 0, 1}).empty());
    // Links draw as plain text.
    EXPECT_NE(t.string().find("link"), std::string::npos);
    EXPECT_TRUE(ink(*g, graphics::RGBA{0, 0, 1, 1}).empty());
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    EXPECT_LT(accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLen), 0);
    close(server);

    // The same picture as a data: URL is read.
    auto data = runs(AttributedText::fromHTML("<img src=\"" + png + "\">"));
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0].image);
}

TEST(HTMLText, PicturesTooLargeByTheirHeaderAreNotDecoded) {
    // A PNG header declaring 40000 x 10, and one of 10000 x 10000 (100 megapixels).
    auto header = [](unsigned w, unsigned h) {
        std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (unsigned v : {w, h})
            for (int shift : {24, 16, 8, 0}) b.push_back(std::uint8_t(v >> shift));
        b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
        return b;
    };
    EXPECT_EQ(htmltext::declaredPixelSize(header(40000, 10)), std::make_pair(40000, 10));
    for (auto [w, h] : {std::pair{40000u, 10u}, std::pair{10000u, 10000u}}) {
        auto b = header(w, h);
        EXPECT_FALSE(htmltext::imageFromDataURL("data:image/png;base64," + foundation::base64Encode(std::span<const uint8_t>(b))));
    }
    // A JPEG's size comes from its frame header.
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0x01, 0x02, 0x03, 0x04, 1, 0, 0, 0};
    EXPECT_EQ(htmltext::declaredPixelSize(jpeg), std::make_pair(0x0304, 0x0102));
    jpeg.resize(12);
    EXPECT_EQ(htmltext::declaredPixelSize(jpeg), std::nullopt);
}
