#pragma once
// A row of the annotation list: a white card holding a coloured column with the kind's icon,
// the kind's name, the marked-up text (three lines at most) and, under a separator, the
// comment lines as plain text. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class ZELAnnotationCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cell";
    ZELAnnotationCell();

    ui::View& imageContentView() const { return *imageContentView_; }
    ui::ImageView& annotationImage() const { return *annotationImage_; }
    ui::Label& annotationName() const { return *annotationName_; }
    ui::Label& markupContent() const { return *markupContent_; }
    ui::ImageView& separateImage() const { return *separateImage_; }
    ui::Label& commentView() const { return *commentView_; }

    void layoutSubviews() override;

    // The height of the marked-up text label for a card of width `cardWidth`.
    // The separator image's height (1 without the image).
    static float separatorHeight();
    static float markupHeight(const std::string& text, float cardWidth);

private:
    std::shared_ptr<ui::ImageView> card_;
    std::shared_ptr<ui::View> imageContentView_;
    std::shared_ptr<ui::ImageView> annotationImage_;
    std::shared_ptr<ui::Label> annotationName_;
    std::shared_ptr<ui::Label> markupContent_;
    std::shared_ptr<ui::ImageView> separateImage_;
    std::shared_ptr<ui::Label> commentView_;
};
