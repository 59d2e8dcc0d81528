#pragma once
// The export and transfer screens show the library's progress panel.

// Installs the maker of ZELExportPanels' progress panel; called once at launch.
void installLibraryProgressPanel();
// "Use internal browser" for a document's web links: the in-app browser, downloading off.
void installDocumentLinkBrowser();

class ZELHomeVC;

// The home screen's e-mail and Open-In commands through one export controller, made on first
// use and kept for the home screen's life.
void installHomeExport(ZELHomeVC& home);
