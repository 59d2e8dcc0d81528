#pragma once
// Line endings and cloudy sides shared by the line, polyline, square and free text drawers.
#include <memory>
#include <optional>
#include <string_view>

#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Path.h"

// Angle in radians of the direction from p to q.
float ZELLineAngle(graphics::Point p, graphics::Point q);

// An arrow head with its tip at `tip` and its arms along `angle`, 2w + 8 long and spreading
// that length / 1.7 to each side; closed when asked.
std::shared_ptr<graphics::Path> ZELCreateArrowPath(graphics::Point tip, bool closed, float angle, float width);

// The path of a PDF line ending at `point`, the line running away from it along `angle`:
// OpenArrow and ClosedArrow as arrow heads, ROpenArrow and RClosedArrow reversed, Square,
// Circle and Diamond (6 w, at least 6, across) on the line with their outer edge at the point,
// Butt across the line and Slash 30 degrees clockwise from that, as poppler draws them.
// Null for None and unknown names. `closed` is set for the endings that are filled.
std::shared_ptr<graphics::Path> ZELCreateLineEndingPath(std::string_view name, graphics::Point point, float angle,
                                                        float width, bool* closed);

// Paints a line ending: closed ones filled with `fill` (when there is one) and every one stroked
// in the context's stroke colour.
void ZELDrawLineEnding(std::string_view name, graphics::Context& context, graphics::Point point, float angle,
                       float width, const std::optional<graphics::Color>& fill);

// Appends one scalloped side of a cloudy rectangle to the path: "under" moves to its start, the
// others continue from the current point, so sides go under, right, above, left; every bulge
// points outwards. At least three arcs per side, about 12 units each.
void ZELAppendCloudSide(graphics::Path& path, graphics::Point from, graphics::Point to, std::string_view side);

// The closed cloudy outline of a rectangle: its sides scalloped in that order.
graphics::Path ZELCloudRectPath(const graphics::Rect& r);
