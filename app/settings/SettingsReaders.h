#pragma once
// Readers of settings that substitute a value of their own for a missing key.
// Callable from any thread.
#include <string>

namespace settings {

// Whether link areas are highlighted: the stored boolean value, YES when the key is missing.
bool highlightLinks();

// Whether form widgets are highlighted: the stored boolean value, YES when the key is missing.
bool highlightFormFields();

// The service clients' account values: the stored text, or the application's own value when the
// key is missing or empty.
std::string analyticsKey();
std::string pushApplicationID();
std::string pushClientKey();
// The application's identifier in the application store, handed to the tell-a-friend mailer:
// the stored text, or a placeholder when the key is missing or empty.
std::string appStoreIdentifier();

}  // namespace settings
