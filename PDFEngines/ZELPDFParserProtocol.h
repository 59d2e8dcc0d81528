#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class ZELIndirectObject;

// What an engine reads from a PDF file. Pages are 0-based positions in the file.
class ZELPDFParserProtocol {
public:
    virtual ~ZELPDFParserProtocol() = default;

    virtual int pageCount() = 0;
    // The page's text, lines joined by `lineSeparator`. When `coorOut` is given it is
    // filled with one rectangle in page space per UTF-16 unit of the text (the zero
    // rectangle for separators). `cutShort`, when given, tells whether the page's text took too
    // long to read whole and holds only what was read by then.
    virtual std::string extractTextFromPage(int page, const std::string& lineSeparator,
                                            std::vector<graphics::Rect>* coorOut, bool* cutShort = nullptr) = 0;
    // The annotations of a page as stored in the file.
    virtual std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(int page) = 0;
};
