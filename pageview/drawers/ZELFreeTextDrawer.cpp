#include "pageview/drawers/ZELFreeTextDrawer.h"

#include <algorithm>
#include <cmath>

#include "app/util/Util.h"
#include "editing/values/ZELPDFColorValues.h"
#include "editing/values/ZELPDFFontValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELLineEnding.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"

using namespace drawer_detail;

namespace {
constexpr float kAutomaticFontSize = 10;
}  // namespace
using graphics::Path;
using graphics::Point;

ZELFreeTextDrawer::ZELFreeTextDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    if (value("IC")) ic_ = colorOf(value("IC"));
    be_ = foundation::cast<foundation::Dictionary>(value("BE"));
    if (auto rd = foundation::cast<foundation::Array>(value("RD")); rd && rd->count() >= 4) {
        std::vector<float> n = numbersOf(rd);
        if (isUsableCoordinate(n[0]) && isUsableCoordinate(n[1]) && isUsableCoordinate(n[2]) && isUsableCoordinate(n[3]))
            rd_ = std::array<float, 4>{n[0], n[1], n[2], n[3]};
    }
    const std::string da = textValue(value("DA"));
    textColor_ = ZELColorFromDAString(da);
    textFont_ = ZELFontFromDAString(da);
    q_ = intOf(value("Q"), 0);
    if (auto rc = value("RC"); rc && (foundation::cast<foundation::String>(rc))) rc_ = textValue(rc);
    // Six numbers: spot, knee, box; four: spot and box.
    if (auto cl = foundation::cast<foundation::Array>(value("CL")); cl && cl->count() >= 4) {
        std::vector<float> n = numbersOf(cl);
        const std::size_t count = n.size() >= 6 ? 6 : 4;
        bool usable = true;
        for (std::size_t i = 0; i < count; ++i) usable = usable && isUsableCoordinate(n[i]);
        if (usable)
            for (std::size_t i = 0; i < count; i += 2) cl_.push_back({n[i], n[i + 1]});
    }
    auto le = value("LE");
    if (auto names = foundation::cast<foundation::Array>(le))
        le = names->empty() ? nullptr : names->objectAtIndex(0);
    le_ = textValue(le);
    const auto& a = this->annotation();
    if (const auto& style = a ? a->fileBoxStyle() : std::nullopt; style && a->isInPDFFile()) {
        fileLabel_ = true;
        boxFill_ = value("C") ? C() : value("IC") ? ic_ : style->fill;
        if (!value("BS") && !value("Border")) setLineWidth(style->borderWidth);
    }
}

bool ZELFreeTextDrawer::isCloudy() const { return be_ && textValue(be_->objectForKey("S")) == "C"; }

graphics::Rect ZELFreeTextDrawer::rectInsideRD() const {
    graphics::Rect r = Rect();
    if (rd_) {
        auto [left, bottom, right, top] = *rd_;
        r = {r.minX() + left, r.minY() + bottom, r.width() - left - right, r.height() - bottom - top};
    }
    return r;
}

graphics::Rect ZELFreeTextDrawer::textDrawRect() const {
    graphics::Rect r = rectInsideRD();
    const float h = lineWidth() / 2;
    r = {r.origin.x + h, r.origin.y + h, r.size.width - 2 * h, r.size.height - 2 * h};
    return r.standardized();
}

graphics::Rect ZELFreeTextDrawer::annotRectFromTextRect(const graphics::Rect& t) const {
    const float h = lineWidth() / 2;
    graphics::Rect r{t.origin.x - h, t.origin.y - h, t.size.width + 2 * h, t.size.height + 2 * h};
    if (rd_) {
        auto [left, bottom, right, top] = *rd_;
        r = {r.minX() - left, r.minY() - bottom, r.width() + left + right, r.height() + bottom + top};
    }
    return r;
}

Path ZELFreeTextDrawer::calloutPath() const {
    Path path;
    if (cl_.size() < 2) return path;
    path.moveToPoint(cl_.back().x, cl_.back().y);
    for (auto it = cl_.rbegin() + 1; it != cl_.rend(); ++it) path.addLineToPoint(it->x, it->y);
    return path;
}

bool ZELFreeTextDrawer::drawFileAppearance(graphics::Context& g) {
    // The annotation keeps the file's /AP only while the file's appearance still shows it.
    const auto& a = annotation();
    return a && !skipDrawTextContents_ && a->hasAppearance() && a->drawInContext(g);
}

void ZELFreeTextDrawer::drawContent(graphics::Context& g) {
    if (drawFileAppearance(g)) return;
    g.saveGState();
    g.setStrokeColor(textColor_);
    if (cl_.size() >= 2) {
        g.beginPath();
        g.addPath(calloutPath());
        g.strokePath();
        // The ending at the spot, its arms towards the knee; closed ones filled with IC, else C.
        const float angle = ZELLineAngle(cl_[1], cl_[0]) + float(M_PI);
        ZELDrawLineEnding(le_, g, cl_[0], angle, lineWidth(), value("IC") ? ic_ : C());
    }
    const graphics::Rect t = textDrawRect();
    if (t.isEmpty()) {
        g.restoreGState();
        return;
    }
    // Cloudy on the box itself, without a further inset.
    Path box = isCloudy() ? ZELCloudRectPath(t) : Path();
    if (!isCloudy()) box.addRect(t);
    g.beginPath();
    g.addPath(box);
    if (fileLabel_) g.setFillColor(boxFill_.value_or(graphics::Color::clear()));
    g.fillPath();
    if (lineWidth() > 0) {
        g.addPath(box);
        g.strokePath();
    }
    g.setLineDash(0, {});
    float inset = kTextInsetX;
    auto mode = graphics::LineBreakMode::WordWrap;
    if (fileLabel_ && !rc_ && rotation() == 0) {
        // A line the box holds without the margins keeps to one line; a box one line high held
        // its text on one line in the file.
        const std::string contents = textValue(value("Contents"));
        const graphics::Font font = shownFont();
        if (contents.find_first_of("\r\n") == std::string::npos && font.pointSize() > 0) {
            const float width = font.sizeOfString(contents).width;
            if (width > t.width() - 2 * inset) inset = std::max(0.0f, (t.width() - width) / 2 - 0.1f);
            if (t.height() < 2 * font.lineHeight()) mode = graphics::LineBreakMode::Clip;
        }
    }
    drawText(g, {t.minX() + inset, t.minY(), t.width() - 2 * inset, t.height()}, mode);
    g.restoreGState();
}

graphics::Font ZELFreeTextDrawer::shownFont() const {
    // Size 0 is the automatic size: 10 points, as poppler draws it.
    return textFont_.pointSize() == 0 ? textFont_.withSize(kAutomaticFontSize) : textFont_;
}

void ZELFreeTextDrawer::drawText(graphics::Context& g, const graphics::Rect& rect, graphics::LineBreakMode mode) {
    g.setFillColor(textColor_);
    g.saveGState();
    // Text runs downwards from the box's top: a flipped space, turned back by "Rotate".
    g.scaleCTM(1, -1);
    graphics::Rect r{rect.minX(), -rect.maxY(), rect.width(), rect.height()};
    if (int degrees = rotation(); degrees != 0) {
        auto turn = graphics::AffineTransform::makeRotation(ZELDegreesToRadians(float(degrees)));
        g.concatCTM(turn.invert());
        r = turn.apply(r);
    }
    // The lines start kTextInsetTop down, unless that would leave out a line the box holds.
    auto below = [&r](float textHeight) {
        const float top = std::clamp(r.size.height - textHeight, 0.0f, kTextInsetTop);
        return graphics::Rect{r.minX(), r.minY() + top, r.size.width, r.size.height - top};
    };
    if (rc_) {
        // Read once, on first drawing.
        if (!richText_)
            richText_ = htmltext::AttributedText::fromHTML(Util::flattenHTML(*rc_).value_or("<body></body>"));
        richText_->drawInRect(g, below(richText_->sizeForWidth(r.size.width).height), CA());
    } else if (!skipDrawTextContents_) {
        const std::string contents = textValue(value("Contents"));
        // Another size that is not usable draws nothing.
        const graphics::Font font = shownFont();
        const float size = font.pointSize();
        if (!contents.empty() && size > 0 && size <= kMaxWidth) {
            const auto alignment = q_ == 1   ? graphics::TextAlignment::Center
                                   : q_ == 2 ? graphics::TextAlignment::Right
                                             : graphics::TextAlignment::Left;
            const std::string_view text = textForLayout(contents, size, r.size);
            g.drawString(text, below(font.sizeOfString(text, r.size.width, mode).height), font, alignment, mode);
        }
    }
    g.restoreGState();
}

std::shared_ptr<Path> ZELFreeTextDrawer::newDrawBorderPathRef() const {
    auto path = std::make_shared<Path>();
    if (cl_.size() >= 2)
        path->addPath(calloutPath().copyByStrokingPath(lineWidth() + 2, graphics::LineCap::Square,
                                                       graphics::LineJoin::Miter, 0));
    path->addRect(rectInsideRD());
    return path;
}

std::shared_ptr<Path> ZELFreeTextDrawer::newHitPathRef() const { return ZELAnnotationDrawer::newDrawBorderPathRef(); }

void ZELFreeTextDrawer::translateAnnotationByDelta(Point delta) {
    ZELAnnotationDrawer::translateAnnotationByDelta(delta);
    auto cl = foundation::cast<foundation::Array>(value("CL"));
    if (!cl || !annotation()) return;
    auto moved = foundation::Array::make();
    std::vector<float> n = numbersOf(cl);
    for (std::size_t i = 0; i < n.size(); ++i)
        moved->addObject(foundation::Number::numberWithFloat(n[i] + (i % 2 == 0 ? delta.x : delta.y)));
    annotation()->setObject(moved, "CL");
    for (Point& p : cl_) p = {p.x + delta.x, p.y + delta.y};
}
