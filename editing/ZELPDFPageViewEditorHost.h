#pragma once
// The page view as an editor sees it: an editor's page-view calls reach a live ZELPDFPageView
// and its editing layer. The viewer keeps one per page view it shows. Main thread only.

#include <memory>

#include "editing/ZELAnnotationEditorHosts.h"

class ZELPDFPageView;

class ZELPDFPageViewEditorHost : public ZELEditorPageView {
public:
    explicit ZELPDFPageViewEditorHost(const std::shared_ptr<ZELPDFPageView>& pageView);

    // Null once the page view is gone; every call is then a no-op.
    std::shared_ptr<ZELPDFPageView> target() const { return pageView_.lock(); }

    ui::View& pageView() override;
    ui::View& imageView() override;
    std::shared_ptr<ZELPDFPage> page() const override;
    float realZoom() const override;
    float virtualZoom() const override;
    void setEditingDrawer(std::shared_ptr<ZELAnnotationDrawer> drawer) override;
    void redrawAnnotation(const ZELPDFAnnotationPtr& annotation) override;
    void redrawEditingAnnotation() override;
    void redrawAnnotationInBackground(const ZELPDFAnnotationPtr& annotation) override;
    bool isDirty() const override;
    void setDirty(bool dirty) override;
    void showEditingBorderLayer(graphics::Color fill) override;
    void updateEditingBorderLayer(std::shared_ptr<ZELAnnotationDrawer> drawer) override;
    void hideEditingBorderLayer() override;
    void redrawGraphicAnnots() override;
    void prepareEditingLayer() override;
    void setEditingBorderDrawers(std::vector<std::shared_ptr<ZELAnnotationDrawer>> drawers,
                                 std::shared_ptr<ZELAnnotationDrawer> outline) override;

private:
    std::weak_ptr<ZELPDFPageView> pageView_;
    // Stand-ins answered once the page view is gone.
    std::shared_ptr<ui::View> detached_;
};
