#pragma once
// The fields a submit-form or reset-form action names through its /Fields list. Entries are
// references or field dictionaries (matching the field whose dictionary they are) or texts
// (matching the fully qualified name). A listed field brings its descendants with it.
// Main thread (reads the field tree).
#include <memory>
#include <vector>

#include "platform/foundation/Array.h"

class ZELForm;
class ZELFormField;

// Every field of the tree, depth first and each before its children, that the list selects:
// with no list (null or empty) all of them; otherwise the listed ones and their descendants,
// or with `exclude` all the others.
std::vector<std::shared_ptr<ZELFormField>> ZELCollectFormFields(const ZELForm& form, const foundation::ArrayPtr& names,
                                                                 bool exclude);

// Whether the list entry stands for the field.
bool ZELFieldListEntryMatches(const foundation::ObjectPtr& entry, const ZELFormField& field);
