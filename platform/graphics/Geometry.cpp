#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace graphics {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
}  // namespace

Rect Rect::null() { return {kInf, kInf, 0, 0}; }

Rect Rect::infinite() { return {-kMax / 2, -kMax / 2, kMax, kMax}; }

Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

float Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
float Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
float Rect::midX() const { return origin.x + size.width / 2; }
float Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
float Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
float Rect::midY() const { return origin.y + size.height / 2; }
float Rect::width() const { return std::fabs(size.width); }
float Rect::height() const { return std::fabs(size.height); }

bool Rect::isNull() const { return origin.x == kInf || origin.y == kInf; }

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

bool Rect::isInfinite() const { return *this == infinite(); }

Rect Rect::integral() const {
    if (isNull()) return *this;
    Rect s = standardized();
    float x = std::floor(s.origin.x);
    float y = std::floor(s.origin.y);
    float w = std::ceil(s.origin.x + s.size.width) - x;
    float h = std::ceil(s.origin.y + s.size.height) - y;
    return {x, y, w, h};
}

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    if (isNull() || r.isNull()) return false;
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
    if (isNull() || r.isNull()) return null();
    float x1 = std::max(minX(), r.minX());
    float x2 = std::min(maxX(), r.maxX());
    float y1 = std::max(minY(), r.minY());
    float y2 = std::min(maxY(), r.maxY());
    if (x2 < x1 || y2 < y1) return null();
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::unionWith(const Rect& r) const {
    if (isNull()) return r.standardized();
    if (r.isNull()) return standardized();
    float x1 = std::min(minX(), r.minX());
    float x2 = std::max(maxX(), r.maxX());
    float y1 = std::min(minY(), r.minY());
    float y2 = std::max(maxY(), r.maxY());
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::inset(float dx, float dy) const {
    if (isNull()) return *this;
    Rect s = standardized();
    Rect r{s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy};
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offset(float dx, float dy) const {
    if (isNull()) return *this;
    Rect s = standardized();
    return {s.origin.x + dx, s.origin.y + dy, s.size.width, s.size.height};
}

bool operator==(const Rect& a, const Rect& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    Rect sa = a.standardized();
    Rect sb = b.standardized();
    return sa.origin == sb.origin && sa.size == sb.size;
}

AffineTransform AffineTransform::makeTranslation(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }

AffineTransform AffineTransform::makeScale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::makeRotation(float radians) {
    float c = std::cos(radians);
    float s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    return {a * t.a + b * t.c,       a * t.b + b * t.d,       c * t.a + d * t.c,
            c * t.b + d * t.d,       tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::translate(float x, float y) const {
    return makeTranslation(x, y).concat(*this);
}

AffineTransform AffineTransform::scale(float sx, float sy) const { return makeScale(sx, sy).concat(*this); }

AffineTransform AffineTransform::rotate(float radians) const { return makeRotation(radians).concat(*this); }

bool AffineTransform::isInvertible() const {
    float det = a * d - b * c;
    return det != 0 && std::isfinite(det);
}

AffineTransform AffineTransform::invert() const {
    if (!isInvertible()) return *this;
    // Computed in double: the determinant of a small float matrix loses precision quickly.
    double det = double(a) * d - double(b) * c;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    double itx = -(tx * ia + ty * ic);
    double ity = -(tx * ib + ty * id);
    return {float(ia), float(ib), float(ic), float(id), float(itx), float(ity)};
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Size AffineTransform::apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return r;
    Point corners[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    float x1 = corners[0].x, x2 = x1, y1 = corners[0].y, y2 = y1;
    for (const Point& p : corners) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

std::string formatNumber(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) value = 0;  // no "-0"
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

namespace {

// "{a, b}", appended piece by piece (a chain of temporaries draws a false -Wrestrict from GCC).
std::string pair(const std::string& a, const std::string& b) {
    std::string out;
    out.reserve(a.size() + b.size() + 4);
    out += '{';
    out += a;
    out += ", ";
    out += b;
    out += '}';
    return out;
}

}  // namespace

std::string toString(Point p) { return pair(formatNumber(p.x), formatNumber(p.y)); }

std::string toString(Size s) { return pair(formatNumber(s.width), formatNumber(s.height)); }

std::string toString(const Rect& r) { return pair(toString(r.origin), toString(r.size)); }

namespace {

// A small cursor over the text; each step returns false on a malformed input.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    void skipSpace() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }
    bool expect(char ch) {
        skipSpace();
        if (pos >= text.size() || text[pos] != ch) return false;
        ++pos;
        return true;
    }
    bool number(float& out) {
        skipSpace();
        if (pos < text.size() && text[pos] == '+') ++pos;
        const char* begin = text.data() + pos;
        const char* end = text.data() + text.size();
        auto res = std::from_chars(begin, end, out);
        if (res.ec != std::errc()) return false;
        pos += std::size_t(res.ptr - begin);
        return true;
    }
    bool pair(float& first, float& second) {
        return expect('{') && number(first) && expect(',') && number(second) && expect('}');
    }
};

}  // namespace

Point pointFromString(std::string_view text) {
    Scanner s{text};
    Point p;
    if (!s.pair(p.x, p.y)) return {};
    return p;
}

Size sizeFromString(std::string_view text) {
    Scanner s{text};
    Size size;
    if (!s.pair(size.width, size.height)) return {};
    return size;
}

Rect rectFromString(std::string_view text) {
    Scanner s{text};
    Rect r;
    if (!(s.expect('{') && s.pair(r.origin.x, r.origin.y) && s.expect(',') &&
          s.pair(r.size.width, r.size.height) && s.expect('}')))
        return {};
    return r;
}

}  // namespace graphics
