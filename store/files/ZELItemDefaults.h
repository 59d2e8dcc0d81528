#pragma once
// The user defaults that name library items by their paths: the recent lists of the device and
// of the cloud container, the open tabs (lists of {"Path": ...} entries), each document's last
// page (a key that is the document's path) and the folder the browser imports into. A move or
// rename rewrites what names the item, and for a folder what names anything below it; a delete
// removes it. Any thread.
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/UserDefaults.h"

namespace ZELItemDefaults {

// Each move: an item's path before and after.
using Moves = std::vector<std::pair<std::string, std::string>>;

// Whether `path` is the item's own or lies below it.
bool names(const std::string& path, const std::string& item);
// In a list of {"Path": ...} entries, those naming a moved item follow it (their other values
// kept) or, for a removed item, go. True when an entry changed.
bool followMoves(foundation::Array& list, const Moves& moves);
bool dropItem(foundation::Array& list, const std::string& item);

void itemsMoved(foundation::UserDefaults& defaults, const Moves& moves);
void itemRemoved(foundation::UserDefaults& defaults, const std::string& item);

}  // namespace ZELItemDefaults
