#pragma once
// Readers of settings that substitute a value of their own for a missing key.
// Callable from any thread.

namespace settings {

// Whether link areas are highlighted: the stored boolean value, YES when the key is missing.
bool highlightLinks();

// Whether form widgets are highlighted: the stored boolean value, YES when the key is missing.
bool highlightFormFields();

}  // namespace settings
