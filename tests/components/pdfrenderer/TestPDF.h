#pragma once
// Small PDF files written by hand for the renderer and engine tests.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PDFObjects.h"

namespace testpdf {

struct Page {
    std::string mediaBox = "0 0 612 792";
    std::string cropBox;  // none when empty
    int rotate = 0;
    std::string content;
    std::vector<std::string> annots;  // annotation dictionaries; widgets join the form
};

// Fonts: /F1 Helvetica; /F2 Helvetica whose ToUnicode reads "f" as "fi" and "x" as U+1F600.
// Object 6 is a 100 x 30 blue box usable as an appearance: "/AP << /N 6 0 R >>".
inline std::string build(const std::vector<Page>& pages) {
    std::vector<std::string> objects(6);
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <66> <00660069> <78> <D83DDE00> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string box = "0 0 1 rg 0 0 100 30 re f";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >>";
    objects[4] = "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream";
    objects[5] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 30] /Length " + std::to_string(box.size()) +
                 " >>\nstream\n" + box + "\nendstream";
    std::string kids, fields;
    for (const auto& page : pages) {
        const int pageNumber = int(objects.size()) + 1;
        objects.emplace_back();
        objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content +
                          "\nendstream");
        std::string annots;
        for (const auto& annot : page.annots) {
            const int n = int(objects.size()) + 1;
            objects.push_back(annot.substr(0, annot.size() - 2) + " /P " + std::to_string(pageNumber) + " 0 R >>");
            annots += std::to_string(n) + " 0 R ";
            if (annot.find("/Widget") != std::string::npos) fields += std::to_string(n) + " 0 R ";
        }
        std::string dict = "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox + "]";
        if (!page.cropBox.empty()) dict += " /CropBox [" + page.cropBox + "]";
        if (page.rotate) dict += " /Rotate " + std::to_string(page.rotate);
        dict += " /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " + std::to_string(pageNumber + 1) +
                " 0 R";
        if (!annots.empty()) dict += " /Annots [" + annots + "]";
        objects[pageNumber - 1] = dict + " >>";
        kids += std::to_string(pageNumber) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R" +
                 (fields.empty() ? std::string() : " /AcroForm << /Fields [" + fields + "] >>") + " >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

    return pdfobjects::assemble(objects);
}

inline bool write(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    return bool(file);
}

// Blanks the object the first /Contents names, every offset kept: the file still parses but lacks
// an object its page needs. False when there is no such object.
inline bool blankFirstContents(std::string& bytes) {
    const auto contents = bytes.find("/Contents ");
    if (contents == std::string::npos) return false;
    const std::string header = "\n" + std::to_string(std::atoi(bytes.c_str() + contents + 10)) + " 0 obj";
    const auto start = bytes.find(header), end = bytes.find("endobj", start);
    if (start == std::string::npos || end == std::string::npos) return false;
    bytes.replace(start + 1, end + 6 - start - 1, end + 6 - start - 1, ' ');
    return true;
}

// A line of 24 pt Helvetica at (x, y).
inline std::string textAt(float x, float y, const std::string& text, const std::string& font = "F1") {
    std::ostringstream s;
    s << "BT /" << font << " 24 Tf " << x << " " << y << " Td (" << text << ") Tj ET";
    return s.str();
}

// The lines of a paper's first page in 10 pt Helvetica, 13 pt apart: a title and two lines of
// abstract across the page, then two columns of six lines, from (72, 620) and (320, 620). Every
// word but "the" and "a" is found once.
inline const std::vector<std::string> kPaperAbstract = {
    "Abstract. We describe a method for turning declarative specifications into",
    "efficient code generators, and we measure it on three benchmark suites."};
inline const std::vector<std::string> kPaperLeft = {
    "Compilers for small languages often", "need traditional passes that emit", "generic code for every target, and",
    "each front end identifies syntax",    "while a back end generates cheap",  "procedural output for the web"};
inline const std::vector<std::string> kPaperRight = {
    "logic rewriting offers another", "route where rules drive results", "directly from typed clauses",
    "without hand written emitters",  "so the machine does the work",    "of matching patterns quickly"};
inline std::string twoColumnPaper() {
    std::ostringstream s;
    s << textAt(150, 720, "Rewriting Programs");
    const auto lines = [&](float x, float y, const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            s << " BT /F1 10 Tf " << x << " " << y - 13 * float(i) << " Td (" << texts[i] << ") Tj ET";
    };
    lines(72, 680, kPaperAbstract);
    lines(72, 620, kPaperLeft);
    lines(320, 620, kPaperRight);
    return s.str();
}

// A page of one string of `count` letters in 1 pt type spaced out with Tc, each letter a word of
// its own on one line: read in one operator, and laid out by poppler in a time that grows with
// the square of the letters (12,000 take seconds).
inline Page spacedLetters(int count) {
    std::string letters;
    for (int i = 0; i < count; ++i) letters += char('a' + i % 26);
    return {.mediaBox = "0 0 " + std::to_string(2 * count + 20) + " 100",
            .content = "BT /F1 1 Tf 0.8 Tc 10 50 Td (" + letters + ") Tj ET"};
}

// Pseudo-words of 2 to 7 lowercase letters, the same each run.
inline std::string pseudoWord(unsigned& seed) {
    std::string word;
    seed = seed * 1103515245u + 12345u;
    for (unsigned n = 2 + (seed >> 16) % 6; n > 0; --n) {
        seed = seed * 1103515245u + 12345u;
        word += char('a' + (seed >> 16) % 26);
    }
    return word;
}

// A page of 4 pt words in two columns of lines, each word with its space a string of its own
// drawn where the one before ended, as generators write text: `strings` strings in all, 17 to a
// line. At each string number of `splits` (from 1) "Methods" is written as two strings, "Met" and
// "hods ". A `yDown` scale first turns the page's y axis down at that many points a unit
// (`yDown 0 0 -yDown 0 792 cm`), as most generators write pages; 0 leaves it up.
inline Page manyStrings(int strings, const std::vector<int>& splits, float yDown, int rotate = 0) {
    std::ostringstream s;
    const float unit = yDown > 0 ? yDown : 1;
    if (yDown > 0) s << yDown << " 0 0 " << -yDown << " 0 792 cm ";
    s << "BT /F1 " << 4 / unit << " Tf";
    unsigned seed = 7;
    for (int i = 1; i <= strings; ++i) {
        if ((i - 1) % 17 == 0) {
            const int line = (i - 1) / 17, column = line / 150;
            const float x = column == 0 ? 40 : 320, fromTop = 40 + 4.8f * float(line % 150);
            s << (yDown > 0 ? " 1 0 0 -1 " : " 1 0 0 1 ") << x / unit << " "
              << (yDown > 0 ? fromTop / unit : 792 - fromTop) << " Tm";
        }
        const bool first = std::find(splits.begin(), splits.end(), i) != splits.end();
        const bool second = std::find(splits.begin(), splits.end(), i - 1) != splits.end();
        s << " (" << (first ? "Met" : second ? "hods " : pseudoWord(seed) + " ") << ") Tj";
    }
    s << " ET";
    return {.rotate = rotate, .content = s.str()};
}

// A page of one column of `lines` lines of 80 characters in 5 pt type, 6 pt apart, as dense as
// prose gets: line n begins "Line n ". The lines are written from the last up, so the text read
// in the order written begins with the last line, and laid out with the first.
inline Page denseColumn(int lines) {
    std::ostringstream s;
    s << "BT /F1 5 Tf";
    unsigned seed = 3;
    for (int i = lines - 1; i >= 0; --i) {
        std::string line = "Line " + std::to_string(i + 1);
        while (line.size() < 80) line += " " + pseudoWord(seed);
        s << " 1 0 0 1 40 " << 780 - 6 * i << " Tm (" << line.substr(0, 80) << ") Tj";
    }
    s << " ET";
    return {.content = s.str()};
}

// A page of `strings` words in 3 pt type, each a string of its own at a place of its own.
inline Page scatteredWords(int strings) {
    std::ostringstream s;
    s << "BT /F1 3 Tf";
    unsigned seed = 11;
    for (int i = 0; i < strings; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned x = 20 + (seed >> 16) % 560;
        seed = seed * 1103515245u + 12345u;
        const unsigned y = 20 + (seed >> 16) % 750;
        s << " 1 0 0 1 " << x << " " << y << " Tm (" << pseudoWord(seed) << ") Tj";
    }
    s << " ET";
    return {.content = s.str()};
}

// A document of `count` pages, each saying "Page N" near its top.
inline std::string numberedPages(int count) {
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i) pages.push_back({.content = textAt(72, 700, "Page " + std::to_string(i + 1))});
    return build(pages);
}

// Appends forms X1 to X`levels` (X1 the next object): each in a box [0 0 1 1] draws the next
// twice at half its size side by side, the last fills a small box (2^(levels-1) fills).
inline void addEndlessForms(std::vector<std::string>& objects, int levels, const std::string& fill = "") {
    for (int level = 1; level <= levels; ++level) {
        const std::string dict = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]";
        if (level == levels) {
            objects.push_back(pdfobjects::stream(dict, fill + "0.1 0.1 0.8 0.8 re f"));
        } else {
            const std::string next = std::to_string(objects.size() + 2) + " 0 R";
            objects.push_back(pdfobjects::stream(dict + " /Resources << /XObject << /X " + next + " >> >>",
                                                 "q 0.5 0 0 0.5 0 0.25 cm /X Do Q q 0.5 0 0 0.5 0.5 0.25 cm /X Do Q"));
        }
    }
}

// One page with an annotation (object 4) of `subtype` whose appearance takes minutes to draw: its
// form is the first of 24 endless forms, which fill red. As an ink, a blue stroke 6 wide from
// (100, 400) to (500, 400).
inline std::string endlessAppearance(const std::string& subtype = "Ink") {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /" + subtype + " /Rect [90 380 510 420] /C [0 0 1] /BS << /W 6 >> "
        "/InkList [[100 400 300 400 500 400]] /AP << /N 5 0 R >> >>"};
    addEndlessForms(objects, 24, "1 0 0 rg ");
    return pdfobjects::assemble(objects);
}

// One page with `inks` ink annotations (objects 4 on), one above the other, each a blue stroke
// 6 wide, whose appearances take minutes to draw: with `shared` all have one appearance, the
// first of 24 endless forms; else each its own, which draws that form.
inline std::string slowAppearances(int inks, bool shared) {
    const int firstForm = 4 + inks + (shared ? 0 : inks);
    std::string annots;
    for (int i = 0; i < inks; ++i) annots += std::to_string(4 + i) + " 0 R ";
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>"};
    for (int i = 0; i < inks; ++i) {
        const int y = 740 - 60 * i;
        const int appearance = shared ? firstForm : 4 + inks + i;
        objects.push_back("<< /Type /Annot /Subtype /Ink /Rect [90 " + std::to_string(y - 20) + " 510 " +
                          std::to_string(y + 20) + "] /C [0 0 1] /BS << /W 6 >> /InkList [[100 " + std::to_string(y) +
                          " 500 " + std::to_string(y) + "]] /AP << /N " + std::to_string(appearance) + " 0 R >> >>");
    }
    if (!shared)
        for (int i = 0; i < inks; ++i)
            objects.push_back(pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X " +
                                                     std::to_string(firstForm) + " 0 R >> >>",
                                                 "/X Do"));
    addEndlessForms(objects, 24, "1 0 0 rg ");
    return pdfobjects::assemble(objects);
}

// One page with an ink annotation (object 4) whose appearance is `fills` see-through red squares
// in rows over its /Rect [90 380 510 420].
inline std::string seeThroughFills(int fills) {
    std::string content = "/G gs 1 0 0 rg";
    for (int i = 0; i < fills; ++i)
        content += " " + std::to_string(i % 100 * 4) + " " + std::to_string(i / 100 % 10 * 4) + " 4 4 re f";
    return pdfobjects::assemble(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Ink /Rect [90 380 510 420] /C [0 0 1] /BS << /W 6 >> "
         "/InkList [[100 400 300 400 500 400]] /AP << /N 5 0 R >> >>",
         pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 400 40] "
                            "/Resources << /ExtGState << /G << /ca 0.4 >> >> >>",
                            content)});
}

// One page that takes minutes to draw in a few KB: it draws form X1, which draws X2 twice at half
// its size side by side, and so on for `levels` forms, the last filling a small box (2^(levels-1)
// fills; 16.7 million for 24 levels). `last` is drawn once the forms are done (a mark that shows
// the page whole). `slowPages` such pages come first, then `pagesAfter` pages, each saying
// "Page N" in Helvetica.
inline std::string endlessDrawing(int levels = 24, const std::string& last = "", int pagesAfter = 0,
                                  int slowPages = 1) {
    const int first = 6 + levels;  // the object number of the first page after it
    std::string kids = "3 0 R";
    for (int i = 1; i < slowPages; ++i) kids += " " + std::to_string(first + 2 * pagesAfter + i - 1) + " 0 R";
    for (int i = 0; i < pagesAfter; ++i) kids += " " + std::to_string(first + 2 * i) + " 0 R";
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pagesAfter + slowPages) + " >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                     "/Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R >>",
                                     pdfobjects::stream("", "0 0 0.6 rg q 500 0 0 500 56 146 cm /X Do Q " + last)};
    addEndlessForms(objects, levels);
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pagesAfter; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                          std::to_string(first - 1) + " 0 R >> >> /Contents " + std::to_string(first + 2 * i + 1) +
                          " 0 R >>");
        objects.push_back(pdfobjects::stream("", textAt(72, 700, "Page " + std::to_string(i + slowPages + 1))));
    }
    // The other slow pages share the first one's forms and contents.
    for (int i = 1; i < slowPages; ++i) objects.push_back(objects[2]);
    return pdfobjects::assemble(objects);
}

// One page with a line of text in each of `names`, embedded TrueType fonts whose programs are no
// fonts at all (tagged as subsets, "ABCDEF+" and the name), and a line in Helvetica.
inline std::string brokenFonts(const std::vector<std::string>& names) {
    const std::string program = "this is not a font program";
    std::string content, fonts;
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string number = std::to_string(objects.size() + 1), tag = "/ABCDEF+" + names[i];
        fonts += " /F" + std::to_string(i + 1) + " " + number + " 0 R";
        content += "BT /F" + std::to_string(i + 1) + " 24 Tf 72 " + std::to_string(700 - 40 * int(i)) + " Td (" +
                   names[i] + ") Tj ET ";
        objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont " + tag +
                          " /FirstChar 32 /LastChar 126 /FontDescriptor " + std::to_string(objects.size() + 2) + " 0 R >>");
        objects.push_back("<< /Type /FontDescriptor /FontName " + tag +
                          " /Flags 32 /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 "
                          "/CapHeight 700 /StemV 80 /FontFile2 " + std::to_string(objects.size() + 2) + " 0 R >>");
        objects.push_back(pdfobjects::stream("", program));
    }
    content += "BT /Plain 24 Tf 72 100 Td (Plain) Tj ET";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font <<" + fonts +
                 " /Plain 5 0 R >> >> /Contents 4 0 R >>";
    objects[3] = pdfobjects::stream("", content);
    return pdfobjects::assemble(objects);
}

}  // namespace testpdf
