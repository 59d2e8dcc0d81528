#include "tools/zoomin/ZELFocusBoxNavigation.h"

#include <cmath>

namespace focusnav {
namespace {

// The origin on whole points; the size is kept, so repeated moves never grow the box.
graphics::Rect integral(graphics::Rect r) {
    return graphics::Rect(std::floor(r.minX()), std::floor(r.minY()), r.width(), r.height());
}

}  // namespace

Step back(const Line& line, float inkOffset) {
    const graphics::Rect b = line.box;
    const float w = b.size.width;
    // Nothing written (a negative offset): a whole width back.
    float step = inkOffset < 0 ? w : w - inkOffset;
    if (step <= 0 || step > w) step = 0.9f * w;
    graphics::Rect r = integral(graphics::Rect(b.minX() - step, b.minY(), w, b.size.height));
    if (r.midX() <= 0) return {line.rtl ? Move::LineDown : Move::LineUp, {}};
    if (r.origin.x < 0) r.origin.x = 0;
    return {Move::SetBox, r};
}

Step forward(const Line& line, float inkStep) {
    const graphics::Rect b = line.box;
    const float w = b.size.width;
    float step = inkStep;
    if (step <= 0 || step > w) step = 0.9f * w;
    graphics::Rect r = integral(graphics::Rect(b.minX() + step, b.minY(), w, b.size.height));
    if (b.maxX() >= line.page.width) return {line.rtl ? Move::LineUp : Move::LineDown, {}};
    if (r.maxX() > line.page.width) r.origin.x = line.page.width - w;
    return {Move::SetBox, r};
}

Step lineDown(const Line& line) {
    const graphics::Rect b = line.box;
    const float start = line.rtl ? line.page.width - b.size.width : 0;
    graphics::Rect r = integral(graphics::Rect(start, b.maxY(), b.size.width, b.size.height));
    if (r.maxY() > line.page.height) {
        if (b.maxY() > line.page.height - 10) return {Move::NextPage, {}};
        r.origin.y = line.page.height - b.size.height;
    }
    if (r == b) return {Move::NextPage, {}};
    return {Move::SetBoxScroll, r};
}

Step lineUp(const Line& line) {
    const graphics::Rect b = line.box;
    const float end = line.rtl ? 0 : line.page.width - b.size.width;
    graphics::Rect r = integral(graphics::Rect(end, b.minY() - b.size.height, b.size.width, b.size.height));
    if (r.minY() < 0) {
        if (b.minY() < 10) return {Move::PreviousPage, {}};
        r.origin.y = 0;
    }
    return {Move::SetBoxScroll, r};
}

Step autoAdvance(const Line& line, graphics::Point written) {
    const graphics::Rect b = line.box;
    const float w = b.size.width;
    const float x = line.rtl ? written.x + 15 - w : written.x - 15;
    if (line.rtl ? x < 0 : x + w > line.page.width) return {Move::LineDown, {}};
    return {Move::SetBox, graphics::Rect(x, b.minY(), w, b.size.height)};
}

}  // namespace focusnav
