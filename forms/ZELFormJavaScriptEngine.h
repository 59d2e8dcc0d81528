#pragma once
// One form's script engine: a global script context in its own context group, the six
// natives through which scripts reach the form, and the eight script libraries.
//
// Threading: main thread only. Every run is bounded by the time limit; a run that is stopped
// ends like a throwing script, and the engine then runs no script until the form is reopened
// (the user is told once). Alerts are capped per unit of work (beginUnit()).

#include <functional>
#include <optional>
#include <string>

typedef const struct OpaqueJSContext* JSContextRef;
typedef struct OpaqueJSContext* JSGlobalContextRef;
typedef struct OpaqueJSValue* JSObjectRef;
typedef const struct OpaqueJSValue* JSValueRef;

class ZELForm;
class ZELFormField;

class ZELFormJavaScriptEngine {
public:
    static constexpr int kMaxAlertsPerUnit = 3;
    // Text handed across the natives is refused beyond this many UTF-16 units.
    static constexpr size_t kMaxNativeText = 1u << 20;

    // `form` may be null: the natives then find no form.
    explicit ZELFormJavaScriptEngine(ZELForm* form);
    ~ZELFormJavaScriptEngine();
    ZELFormJavaScriptEngine(const ZELFormJavaScriptEngine&) = delete;
    ZELFormJavaScriptEngine& operator=(const ZELFormJavaScriptEngine&) = delete;

    ZELForm* form() const { return form_; }
    // Made and prepared on first use.
    JSGlobalContextRef JSContext();
    // The completion value as text; nullopt for no script, a throwing or stopped script, or
    // when the engine's scripts were stopped before.
    std::optional<std::string> runJS(const std::string& script);
    void loadJSLibrary(const std::string& name);
    // The global object's property of that name as an object; null when it is none.
    JSObjectRef getJSObjectWithName(const std::string& name);
    // Starts a unit of work (key stroke, commit, button, calculation pass, opening).
    void beginUnit() { alertsInUnit_ = 0; }
    bool scriptsStopped() const { return stopped_; }

    // Where alerts go; the default shows the standard alert. Main thread.
    using AlertHandler = std::function<void(const std::string& message)>;
    static void setAlertHandler(AlertHandler handler);
    // The time limit of one run in seconds (1 unless changed).
    static void setTimeLimit(double seconds);
    static double timeLimit();

    // Used by the natives.
    void showAlert(const std::string& message);
    JSValueRef wrapperForField(JSContextRef ctx, ZELFormField* field);
    static ZELFormJavaScriptEngine* engineOfContext(JSContextRef ctx);

private:
    static bool shouldTerminate(JSContextRef ctx, void* info);
    void prepare();

    ZELForm* form_ = nullptr;
    JSGlobalContextRef context_ = nullptr;
    JSObjectRef wrapperFactory_ = nullptr;
    int alertsInUnit_ = 0;
    bool stopped_ = false;
    bool stopNoticeShown_ = false;
    bool preparing_ = false;
};
