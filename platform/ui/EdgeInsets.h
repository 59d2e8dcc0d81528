/*
 * Holds four edge distances, zero by default and compared field by field.
 */
#pragma once

namespace ui {

struct EdgeInsets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;

    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

}  // namespace ui
