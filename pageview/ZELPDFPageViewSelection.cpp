// Text selection, its handles and the loupe of the page view.

#include "pageview/ZELPDFPageView.h"

void ZELPDFPageView::onLongPress(ui::GestureRecognizer&) {}

void ZELPDFPageView::textSelectionChange(const foundation::Notification&) {}

void ZELPDFPageView::updateTextThumbAtSelectionArea(bool) {}
