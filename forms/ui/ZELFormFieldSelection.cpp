/*
 * Reduces an action's field list to the tops of the chosen trees, so that no field is listed
 * beside its own ancestor. The entries are first resolved to a set of named fields by matches. The
 * form's fields are then walked once in order, and each is kept or dropped by where it stands to
 * the named ones: under, above or apart.
 */
#include "forms/ui/ZELFormFieldSelection.h"

#include <unordered_set>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Values.h"

namespace {

bool matches(const ZELFormField& field, const foundation::ObjectPtr& entry) {
    if (const std::string* name = foundation::textOf(entry)) return field.fullName() == ZELForm::withoutByteOrderMark(*name);
    // Two references are the same field when object and generation number agree. One without a
    // positive number falls through to the dictionary test.
    if (auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(entry); reference && reference->num() > 0) {
        auto own = std::dynamic_pointer_cast<ZELIndirectObject>(field.objectDict());
        return own && own->num() == reference->num() && own->gen() == reference->gen();
    }
    const auto dictionary = foundation::cast<foundation::Dictionary>(entry);
    // Identity is compared, not content: two equal dictionaries are still two fields.
    return dictionary && dictionary == field.dictionary();
}

}  // namespace

std::vector<ZELFormField*> ZELFormFieldSelection::select(const ZELForm& form, const foundation::ArrayPtr& fields,
                                                         bool exclude) {
    const auto all = form.allFields();
    std::vector<ZELFormField*> chosen;
    if (!fields || fields->count() == 0) {
        for (const auto& root : form.rootFields()) chosen.push_back(root.get());
        return chosen;
    }
    // Entries that match no field add nothing here: a plain selection then comes out empty, an
    // excluding one as every root.
    std::unordered_set<const ZELFormField*> named;
    for (std::size_t i = 0; i < fields->count(); ++i) {
        const foundation::ObjectPtr entry = fields->objectAtIndex(i);
        for (const auto& field : all)
            if (matches(*field, entry)) named.insert(field.get());
    }
    auto underNamed = [&](const ZELFormField* field) {
        for (; field; field = field->parent())
            if (named.count(field)) return true;
        return false;
    };
    for (const auto& field : all) {
        if (!exclude) {
            // A named field whose ancestor is named too is already covered.
            if (named.count(field.get()) && !underNamed(field->parent())) chosen.push_back(field.get());
            continue;
        }
        // Every field outside the named trees, without duplicates through its parent.
        if (underNamed(field.get())) continue;
        // An ancestor of an excluded field can't be chosen whole. If a has the kids b and c and b
        // is excluded, a is dropped here and c is chosen by itself.
        bool coversExcluded = false;
        for (const ZELFormField* n : named)
            for (const ZELFormField* p = n->parent(); p; p = p->parent())
                if (p == field.get()) coversExcluded = true;
        if (coversExcluded) continue;
        const ZELFormField* parent = field->parent();
        bool parentChosen = false;
        if (parent) {
            bool parentCovers = false;
            for (const ZELFormField* n : named)
                for (const ZELFormField* p = n->parent(); p; p = p->parent())
                    if (p == parent) parentCovers = true;
            // True when the parent's tree is taken whole, by itself or through an ancestor, so
            // this field is already covered.
            parentChosen = !parentCovers && !underNamed(parent);
        }
        if (!parentChosen) chosen.push_back(field.get());
    }
    return chosen;
}
