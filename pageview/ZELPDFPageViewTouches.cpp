// Touches, the edit menu and links of the page view.

#include "pageview/ZELPDFPageView.h"

void ZELPDFPageView::onTap(ui::GestureRecognizer&) {}

void ZELPDFPageView::onDoubleTap(ui::GestureRecognizer&) {}

void ZELPDFPageView::showActionMenuInSelectionArea() {}

void ZELPDFPageView::menuControllerDidHide(const foundation::Notification&) {}
