/*
 * Stands in for real drawables in layer tests: its public fields are the answers layers get, so a
 * test can change them between displays.
 */
#pragma once
// A drawable filling a page-space rectangle in one colour, with the questions layers ask.
#include <memory>

#include "pageview/drawable/ZELDrawable.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Path.h"

struct BoxDrawable : ZELDrawable {
    BoxDrawable(graphics::Rect box, graphics::Color color) : box(box), color(color) {}
    void drawInContext(graphics::Context& context) override {
        // Stays unchanged when a layer shows a cached picture or strokes only the border.
        ++draws;
        context.setFillColor(color);
        context.fillRect(box);
    }
    bool isDrawBorder() const override { return border; }
    bool isMarkupDrawer() const override { return markup; }
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override {
        // Built afresh from the current box, so the border follows a box the test has moved.
        auto path = std::make_shared<graphics::Path>();
        path->addRect(box);
        return path;
    }
    bool isNeedDisplayInRect() const override { return partial; }
    // With partial set, the whole current box counts as the newest part.
    graphics::Rect rectForNeedDisplayInRect() const override { return box; }

    graphics::Rect box;
    graphics::Color color;
    bool border = false;
    bool markup = false;
    bool partial = false;
    int draws = 0;
};
