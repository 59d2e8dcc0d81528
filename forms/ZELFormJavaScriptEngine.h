#pragma once
// One form's script engine: a global script context in its own context group, the six
// natives through which scripts reach the form, and the eight script libraries.
//
// Threading: main thread only. Every run is bounded by the time limit, one budget for all the
// script machine does until the run returns, checked by a watchdog every few milliseconds; a
// run that is stopped ends like a throwing script, and the engine then runs no script until
// the form is reopened (the user is told once). Nothing can queue work past the run: promises,
// shared memory, atomics and compiled code are removed from the global object, and script text
// that names async functions or await is refused (eval and the function constructors included).
// Built-ins that flatten or copy a string or array, and every native, check lengths first, so a
// string built cheaply as a rope fails at once rather than after gigabytes. Alerts are capped
// per unit of work (beginUnit()).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

typedef const struct OpaqueJSContextGroup* JSContextGroupRef;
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
    // Strings built-ins may build, flatten or copy, in UTF-16 units; values JSON may visit.
    static constexpr size_t kMaxBuiltText = 1u << 24;
    static constexpr size_t kMaxBuiltItems = 1u << 20;
    // How often, in seconds of the script's time, the watchdog checks the run's deadline.
    static constexpr double kWatchdogSlice = 0.01;

    // `form` may be null: the natives then find no form.
    explicit ZELFormJavaScriptEngine(ZELForm* form);
    ~ZELFormJavaScriptEngine();
    ZELFormJavaScriptEngine(const ZELFormJavaScriptEngine&) = delete;
    ZELFormJavaScriptEngine& operator=(const ZELFormJavaScriptEngine&) = delete;

    ZELForm* form() const { return form_; }
    // Made and prepared on first use (what steps prepareFor left, at once).
    JSGlobalContextRef JSContext();
    // Prepares the context a step at a time (the context, its caps, then each library) until
    // `seconds` have passed; true once it is prepared. Main thread.
    bool prepareFor(double seconds);
    // Prepares the whole context on a thread of its own that ends before this returns. The
    // machine stops every thread that has entered it at each of its collections, for as long as
    // the thread lives; a building thread kept in that list would make each of the main
    // thread's collections wait for it. Not the main thread.
    void prepareOnThreadOfItsOwn();
    // The completion value as text; nullopt for no script, a throwing or stopped script, or
    // when the engine's scripts were stopped before.
    std::optional<std::string> runJS(const std::string& script);
    // Runs the script for its effects only (no completion value is made); false as runJS's nullopt.
    bool run(const std::string& script);
    void loadJSLibrary(const std::string& name);
    // The global object's property of that name as an object; null when it is none.
    JSObjectRef getJSObjectWithName(const std::string& name);
    // Collects the objects made since the last collection, now, on this thread (main thread).
    void collectYoungObjects();
    int youngCollections() const { return youngCollections_; }
    // Starts a unit of work (key stroke, commit, button, calculation pass, opening).
    void beginUnit() { alertsInUnit_ = 0; }
    // Starts one that shows no alert (work for display only).
    void beginSilentUnit() { alertsInUnit_ = kMaxAlertsPerUnit; }
    bool scriptsStopped() const { return stopped_; }

    // Where alerts go; the default shows the standard alert. Main thread.
    using AlertHandler = std::function<void(const std::string& message)>;
    static void setAlertHandler(AlertHandler handler);
    // The time limit of one run in seconds (1 unless changed).
    static void setTimeLimit(double seconds);
    static double timeLimit();
    // The time all runs of one engine may take together, in seconds (unlimited unless changed);
    // once spent, the engine's scripts are stopped as by the time limit.
    static void setTotalTimeLimit(double seconds);

    // Used by the natives.
    void showAlert(const std::string& message);
    JSValueRef wrapperForField(JSContextRef ctx, ZELFormField* field);
    static ZELFormJavaScriptEngine* engineOfContext(JSContextRef ctx);
    // The value as a string no longer than kMaxNativeText, not yet flattened; null with a script
    // error when it is longer or its conversion throws.
    JSValueRef checkedText(JSContextRef ctx, JSValueRef value, JSValueRef* exception);

private:
    static bool shouldTerminate(JSContextRef ctx, void* info);
    void armWatchdog(JSContextGroupRef group);
    // The script's completion value, null when it threw, was stopped or did not run.
    JSValueRef evaluateInRun(const std::string& script);
    void beginRun();
    void endRun();
    // The next step of preparing; false when none is left.
    bool prepareNextStep();
    void prepareContext();
    void prepareCaps();

    ZELForm* form_ = nullptr;
    JSGlobalContextRef context_ = nullptr;
    JSObjectRef wrapperFactory_ = nullptr;
    JSObjectRef textChecker_ = nullptr;
    std::chrono::steady_clock::time_point runDeadline_{};
    std::chrono::steady_clock::time_point runStart_{};
    std::chrono::steady_clock::duration spent_{};
    int alertsInUnit_ = 0;
    int youngCollections_ = 0;
    bool stopped_ = false;
    bool stopNoticeShown_ = false;
    int prepareStep_ = 0;  // steps of preparing done
};
