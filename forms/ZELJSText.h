#pragma once
// The eight form-scripting libraries stored in the program, by name: "App", "Doc", "Field",
// "sprintf", "Util", "Event", "EScriptString", "AForm".

#include <optional>
#include <string>

class ZELJSText {
public:
    ZELJSText() = delete;
    // nullopt for a name without a library.
    static std::optional<std::string> javascriptForLibraryName(const std::string& name);
    static std::string AFormJS() { return javascriptForLibraryName("AForm").value_or(""); }
    static std::string AppJS() { return javascriptForLibraryName("App").value_or(""); }
    static std::string DocJS() { return javascriptForLibraryName("Doc").value_or(""); }
    static std::string EScriptStringJS() { return javascriptForLibraryName("EScriptString").value_or(""); }
    static std::string EventJS() { return javascriptForLibraryName("Event").value_or(""); }
    static std::string FieldJS() { return javascriptForLibraryName("Field").value_or(""); }
    static std::string sprintfJS() { return javascriptForLibraryName("sprintf").value_or(""); }
    static std::string UtilJS() { return javascriptForLibraryName("Util").value_or(""); }
};
