#pragma once
#include "pageview/drawers/ZELAnnotationDrawer.h"

// The rectangle of a screen-sized icon of `imageSize` points at `imageScale` centred on the
// drawer's Rect (or filling Rect less 1 on each side inside the bounds), with the turn its
// "Rotate" asks already concatenated into the context.
graphics::Rect ZELIconRect(graphics::Context& context, const ZELAnnotationDrawer& drawer, graphics::Size imageSize,
                           float imageScale, int rotation);
