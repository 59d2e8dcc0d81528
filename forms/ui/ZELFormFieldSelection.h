#pragma once
// The fields a reset-form or submit-form action names in its /Fields array: entries given as
// references or field dictionaries match those fields, text entries match fully qualified
// names. With `exclude` the selection is every root field's tree except the named fields;
// with no array (or an empty one) it is every root field.

#include <vector>

#include "platform/foundation/Array.h"

class ZELForm;
class ZELFormField;

struct ZELFormFieldSelection {
    // The selected fields, each once, in the form's order; a selected field stands for its
    // descendants too.
    static std::vector<ZELFormField*> select(const ZELForm& form, const foundation::ArrayPtr& fields, bool exclude);
};
