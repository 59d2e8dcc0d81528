#pragma once
// The export and transfer screens show the library's progress panel.

// Installs the maker of ZELExportPanels' progress panel; called once at launch.
void installLibraryProgressPanel();
