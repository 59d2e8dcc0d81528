/*
 * Turns the dictionary of a submit action into plain members and carries these through a keyed
 * archive. The flag word is split up once, in the constructor, into four bools and an export
 * format, and is not kept. The archive therefore holds the split values, and decoding never looks
 * at flag bits again.
 */
#include "forms/links/ZELLinkActionSubmitForm.h"

#include "forms/links/LinkValueReading.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

namespace {

enum SubmitFlag : uint32_t {
    Exclude = 1,
    IncludeNoValueFields = 2,
    ExportFormat = 4,
    GetMethod = 8,
    SubmitPDF = 0x100,
    StandardDateFormat = 0x200,
};

// The address of a file specification: the /F of a dictionary, or the specification itself
// when it is given as a plain string.
std::optional<std::string> addressOf(const foundation::ObjectPtr& fileSpec) {
    // A dictionary without text under /F gives nullopt; it does not fall through to the plain
    // string case.
    if (auto dict = foundation::cast<foundation::Dictionary>(fileSpec)) {
        if (const std::string* f = linkvalues::stringText(dict->objectForKey("F"))) return *f;
        return std::nullopt;
    }
    if (const std::string* f = linkvalues::stringText(fileSpec)) return *f;
    return std::nullopt;
}

// The order of the tests decides when both bits are set: 0x104 gives HTML, 0x100 gives PDF, and 0
// gives Other.
ZELSubmitExportFormat exportFormatFromFlags(uint32_t flags) {
    if (flags & ExportFormat) return ZELSubmitExportFormat::HTML;
    if (flags & SubmitPDF) return ZELSubmitExportFormat::PDF;
    return ZELSubmitExportFormat::Other;
}

}  // namespace

ZELLinkActionSubmitForm::ZELLinkActionSubmitForm(const foundation::Dictionary& actionDict) {
    URL_ = addressOf(actionDict.objectForKey("F"));
    fields_ = actionDict.objectForKeyAs<foundation::Array>("Fields");
    uint32_t flags = linkvalues::flags(actionDict.objectForKey("Flags"));
    // Conversion to bool tests for non-zero, so a high bit such as 0x200 also becomes true.
    exclude_ = flags & Exclude;
    includeNoValueFields_ = flags & IncludeNoValueFields;
    useGetMethod_ = flags & GetMethod;
    useStandardDateFormat_ = flags & StandardDateFormat;
    exportFormat_ = exportFormatFromFlags(flags);
}

void ZELLinkActionSubmitForm::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELLinkAction::encodeWithCoder(coder);
    // The key is written only when there is an address, so a missing one comes back as nullopt and
    // not as an empty string.
    if (URL_) coder.encodeObject(foundation::String::make(*URL_), "URL");
    coder.encodeObject(fields_, "fields");
    coder.encodeBool(exclude_, "exclude");
    coder.encodeBool(includeNoValueFields_, "includeNoValueFields");
    coder.encodeBool(useGetMethod_, "useGetMethod");
    coder.encodeBool(useStandardDateFormat_, "useStandardDateFormat");
    coder.encodeInt32(static_cast<int32_t>(exportFormat_), "exportFormat");
}

foundation::ObjectPtr ZELLinkActionSubmitForm::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto action = std::make_shared<ZELLinkActionSubmitForm>();
    if (auto url = coder.decodeObjectOfClass<foundation::String>("URL")) action->URL_ = url->value();
    action->fields_ = coder.decodeObjectOfClass<foundation::Array>("fields");
    action->exclude_ = coder.decodeBoolForKey("exclude");
    action->includeNoValueFields_ = coder.decodeBoolForKey("includeNoValueFields");
    action->useGetMethod_ = coder.decodeBoolForKey("useGetMethod");
    action->useStandardDateFormat_ = coder.decodeBoolForKey("useStandardDateFormat");
    // The cases must match the numbers of ZELSubmitExportFormat, which encodeWithCoder writes. An
    // unknown number becomes Other, so the enum never holds a value outside its range.
    switch (coder.decodeInt32ForKey("exportFormat")) {
    case 0: action->exportFormat_ = ZELSubmitExportFormat::HTML; break;
    case 1: action->exportFormat_ = ZELSubmitExportFormat::PDF; break;
    default: action->exportFormat_ = ZELSubmitExportFormat::Other; break;
    }
    return action;
}
