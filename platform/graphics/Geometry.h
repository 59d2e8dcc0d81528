#pragma once
#include <string>
#include <string_view>

namespace graphics {

// Geometry in points with 32-bit float members, as on 32-bit devices.

struct Point {
    float x = 0;
    float y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle whose size may be negative; every query works on the standardised form
// (non-negative size, origin moved accordingly). The null rectangle (origin at infinity)
// stands for "no rectangle", e.g. the intersection of disjoint rectangles.
struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(float x, float y, float w, float h) : origin{x, y}, size{w, h} {}

    static Rect null();
    static Rect infinite();
    static Rect zero() { return {}; }

    Rect standardized() const;
    float minX() const;
    float midX() const;
    float maxX() const;
    float minY() const;
    float midY() const;
    float maxY() const;
    float width() const;   // never negative
    float height() const;  // never negative

    bool isNull() const;
    bool isEmpty() const;  // null, or zero width or height
    bool isInfinite() const;

    // Smallest rectangle with whole-number edges that contains this one.
    Rect integral() const;
    // Min edges inside, max edges outside; never true for a null or empty rectangle.
    bool contains(Point p) const;
    bool contains(const Rect& r) const;
    // True when the rectangles share a region of non-zero area.
    bool intersects(const Rect& r) const;
    // Null when disjoint; rectangles that only touch give a zero-width or zero-height result.
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
    // Shrinks by dx on each side horizontally and dy vertically; null when nothing is left.
    Rect inset(float dx, float dy) const;
    Rect offset(float dx, float dy) const;

    // Compares the standardised forms; null rectangles are equal to each other.
    friend bool operator==(const Rect& a, const Rect& b);
};

struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeTranslation(float tx, float ty);
    static AffineTransform makeScale(float sx, float sy);
    static AffineTransform makeRotation(float radians);

    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform followed by `t`.
    AffineTransform concat(const AffineTransform& t) const;
    // The translation/scale/rotation applied before this transform.
    AffineTransform translate(float x, float y) const;
    AffineTransform scale(float sx, float sy) const;
    AffineTransform rotate(float radians) const;
    // The inverse; a singular transform is returned unchanged.
    AffineTransform invert() const;
    bool isInvertible() const;

    Point apply(Point p) const;
    Size apply(Size s) const;
    // Bounding box of the transformed corners; null stays null.
    Rect apply(const Rect& r) const;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// "{x, y}", "{w, h}" and "{{x, y}, {w, h}}" with numbers in their shortest form ("612", "0.5").
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);
// Parsers of those forms; a malformed text gives zero.
Point pointFromString(std::string_view text);
Size sizeFromString(std::string_view text);
Rect rectFromString(std::string_view text);
// Shortest text that reads back as the same float.
std::string formatNumber(float value);

}  // namespace graphics
