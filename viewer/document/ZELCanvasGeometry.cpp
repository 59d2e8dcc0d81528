#include "viewer/document/ZELCanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace canvasgeometry {

graphics::Size gapsForType(int type) {
    if (type == kVerticalPaging || type == kContinuous) return {0, 2};
    return {2, 0};
}

int typeFromSetting(int setting) { return setting == 0 ? kContinuous : setting; }

std::vector<graphics::Rect> frameTable(const std::vector<graphics::Size>& sizes) {
    std::vector<graphics::Rect> table(sizes.size());
    double y = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        double w = sizes[i].width, h = sizes[i].height;
        if (w == 0) w = 1;
        const float height = static_cast<float>(h * 1000 / w);
        table[i] = graphics::Rect(0, static_cast<float>(y), 1000, height);
        y += height;
    }
    return table;
}

graphics::Rect pageFrame(const Layout& l, int n) {
    const float w = static_cast<float>(l.width), h = static_cast<float>(l.height);
    if (l.type == kVerticalPaging) return graphics::Rect(0, n * h, w - l.horizontalGap, h - l.verticalGap);
    if (l.type == kContinuous && n >= 0 && n < static_cast<int>(l.table.size())) {
        const float s = w / 1000.0f;
        const graphics::Rect& e = l.table[n];
        return graphics::Rect(0, std::ceil(e.origin.y * s + l.verticalGap * (n + 1)), std::ceil(1000 * s),
                              std::ceil(e.size.height * s));
    }
    return graphics::Rect(n * w, 0, w - l.horizontalGap, h - l.verticalGap);
}

graphics::Size contentSize(const Layout& l, int count, graphics::Size canvas) {
    const float w = static_cast<float>(l.width), h = static_cast<float>(l.height);
    if (l.type == kContinuous) {
        if (count <= 0) return {w, static_cast<float>(l.verticalGap)};
        const graphics::Rect last = pageFrame(l, count - 1);
        return {w, last.origin.y + last.size.height + l.verticalGap};
    }
    if (l.type == kVerticalPaging) return {w, std::trunc(count * std::max(h, canvas.height))};
    return {std::trunc(count * std::max(w, canvas.width)), h};
}

graphics::Point offsetOfPage(const Layout& l, int n) {
    if (l.type == kVerticalPaging) return {0, static_cast<float>(n) * l.height};
    if (l.type == kContinuous) return {0, (pageFrame(l, n).origin.y - l.verticalGap) * l.zoom};
    return {static_cast<float>(n) * l.width, 0};
}

int clampPage(int page, int count) { return std::clamp(page, 0, std::max(0, count - 1)); }

int pageAtOffset(const Layout& l, graphics::Point offset, int current, int count) {
    if (count <= 0) return 0;
    if (l.type == kVerticalPaging || l.type != kContinuous) {
        const bool vertical = l.type == kVerticalPaging;
        const float size = static_cast<float>(vertical ? l.height : l.width);
        if (size <= 0) return clampPage(current, count);
        const float along = vertical ? offset.y : offset.x;
        return clampPage(static_cast<int>(std::floor((along + size * 0.5f) / size)), count);
    }
    if (l.table.empty()) {
        const float size = static_cast<float>(l.width);
        if (size <= 0) return clampPage(current, count);
        return clampPage(static_cast<int>(std::floor((offset.x + size * 0.5f) / size)), count);
    }
    // Page i's band is [top of frame i - gap, bottom of frame i); the bands follow each other
    // down the canvas, so one search finds the page whichever way the offset moved.
    const float y = offset.y / (l.zoom > 0 ? l.zoom : 1) + l.verticalGap;
    const int n = std::min(count, static_cast<int>(l.table.size()));
    int lo = 0, hi = n - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const graphics::Rect f = pageFrame(l, mid);
        if (y < f.origin.y - l.verticalGap) hi = mid - 1;
        else if (y >= f.origin.y + f.size.height) lo = mid + 1;
        else { found = mid; break; }
    }
    if (found >= 0) return found;
    return current < 0 ? 0 : clampPage(current, count);
}

}  // namespace canvasgeometry
