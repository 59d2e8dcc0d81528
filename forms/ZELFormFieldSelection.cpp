/*
 * Works out which form fields a /Fields list selects by walking the field tree down from the
 * form's roots. Each field is compared with the list entries by name, object number or dictionary,
 * and a match carries down to its descendants.
 */
#include "forms/ZELFormFieldSelection.h"

#include "PDFEngines/model/ZELIndirectObject.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "platform/foundation/Dictionary.h"

bool ZELFieldListEntryMatches(const foundation::ObjectPtr& entry, const ZELFormField& field) {
    if (!entry) return false;
    if (const std::string* name = foundation::textOf(entry))
        return ZELForm::withoutByteOrderMark(*name) == field.fullName();
    const auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(entry);
    const auto own = std::dynamic_pointer_cast<ZELIndirectObject>(field.objectDict());
    // When both sides have usable object numbers these settle the match. An entry numbered 0 falls
    // through to the dictionary comparison.
    if (reference && own && reference->num() > 0)
        return reference->num() == own->num() && reference->gen() == own->gen();
    const auto dict = foundation::cast<foundation::Dictionary>(entry);
    return dict && dict == field.dictionary();
}

namespace {

struct Walk {
    const foundation::Array& names;
    bool exclude;
    std::vector<std::shared_ptr<ZELFormField>>& out;

    bool listed(const ZELFormField& field) const {
        for (const auto& entry : names)
            if (ZELFieldListEntryMatches(entry, field)) return true;
        return false;
    }
    void visit(const std::shared_ptr<ZELFormField>& field, bool inherited) {
        const bool in = inherited || listed(*field);
        // With A listed out of A, its kid A.x and B, a plain walk keeps A and A.x; with exclude it
        // keeps B.
        if (in != exclude) out.push_back(field);
        // Kids are visited even under a field that was left out, since a kid can be listed without
        // its parent.
        for (const auto& child : field->children()) visit(child, in);
    }
};

void collectAll(const std::shared_ptr<ZELFormField>& field, std::vector<std::shared_ptr<ZELFormField>>& out) {
    out.push_back(field);
    for (const auto& child : field->children()) collectAll(child, out);
}

}  // namespace

std::vector<std::shared_ptr<ZELFormField>> ZELCollectFormFields(const ZELForm& form, const foundation::ArrayPtr& names,
                                                                 bool exclude) {
    std::vector<std::shared_ptr<ZELFormField>> out;
    // This comes before exclude is looked at, so an empty list selects every field either way.
    if (!names || names->count() == 0) {
        for (const auto& root : form.rootFields()) collectAll(root, out);
        return out;
    }
    Walk walk{*names, exclude, out};
    for (const auto& root : form.rootFields()) walk.visit(root, false);
    return out;
}
