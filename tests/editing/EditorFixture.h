#pragma once
// The screen around an editor test: a headless window holding the first page of a two-page
// document (the second rotated) in a logging page view, and the stand-in document controller.
#include <gtest/gtest.h>

#include <memory>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "EditorStandIns.h"

namespace editortest {

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        window->addSubview(pageView.view_);
        controller.pageViews = {&pageView};
    }
    void TearDown() override {
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        host.reset();
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
    }

    testsupport::ManualClock clock;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    documenttest::Package package{testpdf::build({testpdf::Page{}, testpdf::Page{.rotate = 90}})};
    std::shared_ptr<ZELPDFDocument> document = package.open();
    std::shared_ptr<ZELPDFPage> page = document->loadPage(0);
    LoggingPageView pageView{page};
    Controller controller;
};

}  // namespace editortest
