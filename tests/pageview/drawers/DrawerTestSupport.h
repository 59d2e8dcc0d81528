#pragma once
// Annotations for drawer tests written in PDF syntax, and a page-sized bitmap to draw them in.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"

namespace drawertest {

// Parses one PDF value: dictionaries, arrays, names, numbers (also "nan", "inf", "-inf"),
// literal strings without nesting, true and false.
class PDFValueReader {
public:
    explicit PDFValueReader(std::string_view text) : s_(text) {}

    foundation::ObjectPtr read() {
        skip();
        if (at("<<")) {
            i_ += 2;
            auto d = foundation::Dictionary::make();
            for (skip(); !at(">>") && i_ < s_.size(); skip()) {
                auto key = std::dynamic_pointer_cast<ZELNameObject>(read());
                auto value = read();
                if (key && value) d->setObject(value, key->content());
            }
            i_ += 2;
            return d;
        }
        if (at("[")) {
            ++i_;
            auto a = foundation::Array::make();
            for (skip(); !at("]") && i_ < s_.size(); skip()) a->addObject(read());
            ++i_;
            return a;
        }
        if (at("/")) {
            ++i_;
            return ZELNameObject::make(token());
        }
        if (at("(")) {
            std::string text;
            for (++i_; i_ < s_.size() && s_[i_] != ')'; ++i_) {
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
                text += s_[i_];
            }
            ++i_;
            return foundation::String::make(text);
        }
        std::string t = token();
        if (t == "true" || t == "false") return foundation::Number::numberWithBool(t == "true");
        if (t == "nan") return foundation::Number::numberWithDouble(NAN);
        if (t == "inf" || t == "-inf") return foundation::Number::numberWithDouble(t[0] == '-' ? -INFINITY : INFINITY);
        if (t.find_first_of(".eE") == std::string::npos && t.size() < 10) return foundation::Number::numberWithInt(std::atoi(t.c_str()));
        return foundation::Number::numberWithDouble(std::strtod(t.c_str(), nullptr));
    }

private:
    bool at(std::string_view p) const { return s_.substr(i_, p.size()) == p; }
    void skip() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    std::string token() {
        std::size_t start = i_;
        while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) &&
               std::string_view("[]<>/()").find(s_[i_]) == std::string_view::npos)
            ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

inline foundation::ObjectPtr pdfValue(std::string_view text) { return PDFValueReader(text).read(); }

// An annotation read from a file (object 12) with the dictionary written in PDF syntax.
inline ZELPDFAnnotationPtr annot(std::string_view dictionary) {
    auto d = foundation::cast<foundation::Dictionary>(pdfValue(dictionary));
    if (!d) d = foundation::Dictionary::make();
    d->setObject(ZELNameObject::make("Annot"), "Type");
    auto object = ZELIndirectObject::make(12, 0, d);
    object->setObjectID("OBJ-12");
    return ZELPDFAnnotation::makeWithAnnot(object);
}

// A white bitmap of the page size at the zoom, whose user space is page space (y up).
inline std::unique_ptr<graphics::Context> page(float width = 200, float height = 200, float zoom = 1) {
    auto g = graphics::Context::makeBitmap({width, height}, zoom);
    g->setFillColor(graphics::Color::white());
    g->fillRect({0, 0, width, height});
    return g;
}

// The pixel under a page point (pixel centres), at the context's scale.
inline graphics::RGBA at(const graphics::Context& g, float x, float y) {
    return g.pixel(int(std::floor(x * g.scale())), int(std::floor(g.pixelHeight() - y * g.scale())));
}

inline bool isWhite(const graphics::RGBA& c) { return c.red > 0.97f && c.green > 0.97f && c.blue > 0.97f; }

}  // namespace drawertest
