#include "forms/ZELFormJavaScriptEngine.h"

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/util/Util.h"
#include "forms/JavaScriptCoreExtras.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELJSEvent.h"
#include "forms/ZELJSText.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Values.h"


namespace {

// The time limit stops a runaway script. By default the library does it with signals sent from a
// thread of its own, and under load that thread sometimes aborted the process with the form's
// engine idle. Checks the script polls itself do the same without signals. Set while the process
// starts, before the library reads its options; a value set by the user is kept.
[[maybe_unused]] const bool pollingTraps = ::setenv("JSC_usePollingTraps", "true", 0) == 0;

ZELFormJavaScriptEngine::AlertHandler& alertHandler() {
    static ZELFormJavaScriptEngine::AlertHandler handler;
    return handler;
}

double& timeLimitStorage() {
    static double seconds = 1;
    return seconds;
}

double& totalTimeLimitStorage() {
    static double seconds = 1e9;
    return seconds;
}

// --- Conversions, every one checked.

JSValueRef makeString(JSContextRef ctx, const std::string& text) {
    JSStringRef string = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef value = JSValueMakeString(ctx, string);
    JSStringRelease(string);
    return value;
}

void throwError(JSContextRef ctx, JSValueRef* exception, const char* message) {
    if (!exception) return;
    JSValueRef argument = makeString(ctx, message);
    *exception = JSObjectMakeError(ctx, 1, &argument, nullptr);
}

std::string fromJSString(JSStringRef string) {
    const size_t size = JSStringGetMaximumUTF8CStringSize(string);
    std::vector<char> buffer(size ? size : 1);
    const size_t written = JSStringGetUTF8CString(string, buffer.data(), buffer.size());
    return std::string(buffer.data(), written ? written - 1 : 0);
}

// The value's text; false (with a script error) when conversion throws or the text is too long.
// The length is checked by the engine's checker before the text is flattened and copied.
bool toText(JSContextRef ctx, JSValueRef value, std::string& out, JSValueRef* exception) {
    JSValueRef thrown = nullptr;
    if (auto engine = ZELFormJavaScriptEngine::engineOfContext(ctx)) {
        value = engine->checkedText(ctx, value, &thrown);
        if (thrown || !value) {
            if (exception) *exception = thrown;
            return false;
        }
    }
    JSStringRef string = JSValueToStringCopy(ctx, value, &thrown);
    if (thrown || !string) {
        if (string) JSStringRelease(string);
        if (exception) *exception = thrown;
        return false;
    }
    if (JSStringGetLength(string) > ZELFormJavaScriptEngine::kMaxNativeText) {
        JSStringRelease(string);
        throwError(ctx, exception, "text too long");
        return false;
    }
    out = fromJSString(string);
    JSStringRelease(string);
    return true;
}

// Digits without sign or leading zero, an optional point with digits (".5" too, "." not).
bool looksNumeric(const std::string& text) {
    if (text.empty() || text == ".") return false;
    size_t i = 0;
    if (text[0] == '0') {
        i = 1;
    } else {
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    }
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    for (++i; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

JSValueRef textOrNumber(JSContextRef ctx, const std::string& text, bool numberField, JSValueRef* exception) {
    if (text.size() > 4 * ZELFormJavaScriptEngine::kMaxNativeText) {
        throwError(ctx, exception, "text too long");
        return JSValueMakeUndefined(ctx);
    }
    if (looksNumeric(text)) return JSValueMakeNumber(ctx, std::strtod(text.c_str(), nullptr));
    if (numberField) {
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        return JSValueMakeNumber(ctx, end && *end == '\0' && !text.empty() && std::isfinite(number) ? number : 0);
    }
    return makeString(ctx, text);
}

// A value for scripts: none is "", a list is an array of texts.
JSValueRef valueForScripts(JSContextRef ctx, const foundation::ObjectPtr& value, bool numberField, JSValueRef* exception) {
    if (auto array = foundation::cast<foundation::Array>(value)) {
        std::vector<JSValueRef> items;
        for (const auto& item : *array)
            if (const std::string* text = foundation::textOf(item)) items.push_back(makeString(ctx, *text));
        return JSObjectMakeArray(ctx, items.size(), items.data(), exception);
    }
    if (auto number = foundation::cast<foundation::Number>(value)) return JSValueMakeNumber(ctx, number->doubleValue());
    const std::string* text = foundation::textOf(value);
    return textOrNumber(ctx, text ? *text : std::string(), numberField, exception);
}

// A field's current value as the form holds it.
foundation::ObjectPtr valueOfField(ZELFormField* field) {
    if (auto text = dynamic_cast<ZELFormFieldText*>(field)) return foundation::str(text->content());
    if (auto choice = dynamic_cast<ZELFormFieldChoice*>(field)) {
        const auto values = choice->selectedValues();
        if (values.size() == 1) return foundation::str(values.front());
        if (values.empty()) return foundation::str("");
        auto array = foundation::Array::make();
        for (const auto& v : values) array->addObject(foundation::str(v));
        return array;
    }
    if (auto button = dynamic_cast<ZELFormFieldButton*>(field)) return foundation::str(button->getState().value_or("Off"));
    return field->fieldValue();
}

// --- The natives.

ZELForm* formOf(JSContextRef ctx) {
    ZELFormJavaScriptEngine* engine = ZELFormJavaScriptEngine::engineOfContext(ctx);
    return engine ? engine->form() : nullptr;
}

JSValueRef native_lookupField(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    if (argc < 1) return JSValueMakeUndefined(ctx);
    std::string name;
    if (!toText(ctx, argv[0], name, exception)) return JSValueMakeUndefined(ctx);
    ZELForm* form = formOf(ctx);
    auto field = form ? form->findFieldByName(name) : nullptr;
    if (!field) return JSValueMakeNull(ctx);
    return ZELFormJavaScriptEngine::engineOfContext(ctx)->wrapperForField(ctx, field.get());
}

JSValueRef native_fieldFuncCall(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    if (argc < 2) return JSValueMakeUndefined(ctx);
    std::string function, fieldID;
    if (!toText(ctx, argv[0], function, exception) || !toText(ctx, argv[1], fieldID, exception))
        return JSValueMakeUndefined(ctx);
    ZELForm* form = formOf(ctx);
    auto field = form ? form->fieldWithID(fieldID) : nullptr;
    if (function == "getValue") {
        if (!field) return makeString(ctx, "");
        std::lock_guard lock(form->lock());
        return valueForScripts(ctx, valueOfField(field.get()), field->isNumberField(), exception);
    }
    if (function == "setValue") {
        auto text = std::dynamic_pointer_cast<ZELFormFieldText>(field);
        if (!text || argc < 3) return JSValueMakeUndefined(ctx);
        std::string value;
        if (!toText(ctx, argv[2], value, exception)) return JSValueMakeUndefined(ctx);
        text->setContent(value);
        return JSValueMakeUndefined(ctx);
    }
    // The text colour travels as the default appearance's colour operator (Field.js).
    if (function == "getTextColor") return field ? makeString(ctx, field->textColorOperator()) : JSValueMakeNull(ctx);
    if (function == "setTextColor") {
        std::string op;
        if (field && argc >= 3 && toText(ctx, argv[2], op, exception)) field->setTextColorOperator(op);
        return JSValueMakeUndefined(ctx);
    }
    if (function == "getArray") {
        std::vector<JSValueRef> wrappers;
        if (field) {
            ZELFormJavaScriptEngine* engine = ZELFormJavaScriptEngine::engineOfContext(ctx);
            for (ZELFormField* item : field->getArray()) wrappers.push_back(engine->wrapperForField(ctx, item));
        }
        return JSObjectMakeArray(ctx, wrappers.size(), wrappers.data(), exception);
    }
    return JSValueMakeUndefined(ctx);
}

JSValueRef native_eventFuncCall(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    if (argc != 2) return JSValueMakeUndefined(ctx);
    std::string function;
    if (!toText(ctx, argv[0], function, exception)) return JSValueMakeUndefined(ctx);
    ZELJSEvent& event = ZELJSEvent::currentEvent();
    if (function == "getValue") return valueForScripts(ctx, event.value(), false, exception);
    if (function == "setValue") {
        std::string value;
        if (toText(ctx, argv[1], value, exception)) event.setValue(foundation::str(value));
        return JSValueMakeUndefined(ctx);
    }
    if (function == "getChange") return textOrNumber(ctx, event.change(), false, exception);
    if (function == "setChange") {
        std::string change;
        if (toText(ctx, argv[1], change, exception)) event.setChange(change);
        return JSValueMakeUndefined(ctx);
    }
    if (function == "getRC") return JSValueMakeBoolean(ctx, event.rc());
    if (function == "setRC") {
        event.setRc(JSValueToBoolean(ctx, argv[1]));
        return JSValueMakeUndefined(ctx);
    }
    if (function == "getTarget") {
        ZELFormJavaScriptEngine* engine = ZELFormJavaScriptEngine::engineOfContext(ctx);
        return engine && event.target() ? engine->wrapperForField(ctx, event.target()) : JSValueMakeNull(ctx);
    }
    if (function == "getSelStart") return JSValueMakeNumber(ctx, event.selStart());
    if (function == "getSelEnd") return JSValueMakeNumber(ctx, event.selEnd());
    if (function == "getWillCommit") return JSValueMakeBoolean(ctx, event.willCommit());
    if (function == "getSilenceErrors") return JSValueMakeBoolean(ctx, event.silenceErrors());
    return JSValueMakeUndefined(ctx);
}

JSValueRef native_showAlert(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    std::string message;
    if (argc >= 1 && !toText(ctx, argv[0], message, exception)) return JSValueMakeUndefined(ctx);
    if (auto engine = ZELFormJavaScriptEngine::engineOfContext(ctx)) engine->showAlert(message);
    return JSValueMakeUndefined(ctx);
}

JSValueRef native_consoleLog(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    std::string message;
    if (argc >= 1) toText(ctx, argv[0], message, exception);
    return JSValueMakeUndefined(ctx);
}

JSValueRef native_getEScriptString(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    std::string id;
    if (argc < 1) return makeString(ctx, "");
    if (!toText(ctx, argv[0], id, exception)) return JSValueMakeUndefined(ctx);
    return makeString(ctx, foundation::localizedString(id));
}

// What document scripts have no use for and could escape the run's budget with: shared memory
// and its waits, compiled code, and every source of queued jobs that needs no syntax (a
// promise's jobs run after the script, each restarting the engine's own time limit). Async
// functions, the other source, are refused as script text where they are code (see queuesJobs).
const char* kRemovedGlobals = R"((function (g) {
  ["WebAssembly", "Atomics", "SharedArrayBuffer", "Promise", "queueMicrotask"].forEach(function (name) {
    delete g[name];
  });
  delete Array.fromAsync;
})(this);)";

// Caps on the builtins that build, flatten or copy a long string or array in one step, where
// the time limit is not checked (a string doubled thirty times is a cheap rope until one of
// them reads it); installed before any other script runs, so later scripts cannot lift them.
// The same check guards new code handed to eval and the function constructors.
const char* kStringCaps = R"((function (g, cap, maxItems, refusesCode) {
  var S = String, proto = S.prototype, A = Array.prototype, F = Function;
  var apply = F.prototype.call.bind(F.prototype.apply);
  var define = Object.defineProperty, names = Object.getOwnPropertyNames, describe = Object.getOwnPropertyDescriptor;
  var isArray = Array.isArray, indexOf = A.indexOf;
  function limit(n) { if (!(n <= cap)) throw new RangeError("string too long"); }
  function limitStrings(args) {
    for (var i = 0; i < args.length; ++i) if (typeof args[i] === "string") limit(args[i].length);
  }
  function wrap(object, name, check) {
    var d = describe(object, name);
    if (!d || typeof d.value !== "function") return;
    var original = d.value;
    d.value = function () { check(this, arguments); return apply(original, this, arguments); };
    define(object, name, d);
  }
  var repeat = proto.repeat, padStart = proto.padStart, padEnd = proto.padEnd;
  proto.repeat = function (count) { limit(S(this).length * Number(count)); return apply(repeat, this, arguments); };
  proto.padStart = function (length) { limit(Number(length)); return apply(padStart, this, arguments); };
  proto.padEnd = function (length) { limit(Number(length)); return apply(padEnd, this, arguments); };
  names(proto).forEach(function (name) {
    // toString and valueOf give the text itself: checking them would call them again.
    if (name === "constructor" || name === "toString" || name === "valueOf" || name === "repeat" ||
        name === "padStart" || name === "padEnd") return;
    wrap(proto, name, function (self, args) { limit(S(self).length); limitStrings(args); });
  });
  ["exec", "test"].forEach(function (name) {
    wrap(RegExp.prototype, name, function (self, args) { limitStrings(args); });
  });
  ["escape", "unescape", "encodeURI", "encodeURIComponent", "decodeURI", "decodeURIComponent", "parseInt",
   "parseFloat"].forEach(function (name) { wrap(g, name, function (self, args) { limitStrings(args); }); });
  wrap(JSON, "parse", function (self, args) { limitStrings(args); });
  wrap(A, "join", function (self, args) {
    var n = self.length >>> 0, separator = args.length && args[0] !== undefined ? S(args[0]).length : 1;
    limit(n * Math.max(separator, 1));
    var total = n * separator;
    for (var i = 0; i < n; ++i) if (typeof self[i] === "string") { total += self[i].length; limit(total); }
  });
  // An array made with a length allocates it at once.
  var OriginalArray = Array;
  var CheckedArray = function Array(length) {
    if (arguments.length === 1 && typeof length === "number" && length > maxItems) throw new RangeError("array too long");
    return apply(OriginalArray, undefined, arguments);
  };
  names(OriginalArray).forEach(function (name) {
    if (name !== "prototype" && name !== "length" && name !== "name") define(CheckedArray, name, describe(OriginalArray, name));
  });
  CheckedArray.prototype = A;
  define(A, "constructor", { writable: true, configurable: true, value: CheckedArray });
  define(g, "Array", { writable: true, configurable: true, value: CheckedArray });
  var stringify = JSON.stringify;
  define(JSON, "stringify", { writable: true, configurable: true, value: function (value, replacer, space) {
    var visited = 0, total = 0, user = typeof replacer === "function" ? replacer : null;
    var allowed = isArray(replacer) ? replacer.map(S) : null;
    return stringify(value, function (key, item) {
      if (allowed && key !== "" && !isArray(this) && apply(indexOf, allowed, [key]) < 0) return undefined;
      if (user) item = apply(user, this, [key, item]);
      if (++visited > maxItems) throw new RangeError("value too large");
      if (typeof item === "string") { total += item.length; limit(total); }
      return item;
    }, space);
  }});
  function checkCode(args, wholeScript) {
    limitStrings(args);
    for (var i = 0; i < args.length; ++i) if (refusesCode(S(args[i]), wholeScript)) throw new SyntaxError("refused");
  }
  var evaluate = g.eval;
  define(g, "eval", { writable: true, configurable: true, value: function (code) {
    if (typeof code === "string") checkCode([code], true);
    return evaluate(code);
  }});
  [F, Object.getPrototypeOf(function* () {}).constructor].forEach(function (constructor) {
    var checked = function () { checkCode(arguments, false); return apply(constructor, this, arguments); };
    checked.prototype = constructor.prototype;
    define(constructor.prototype, "constructor", { writable: true, configurable: true, value: checked });
    if (constructor === F) define(g, "Function", { writable: true, configurable: true, value: checked });
  });
}))";

// Calls of the number helpers with values of their own, on the building thread before
// any form script runs: the helpers' code and their patterns are compiled then, not in the main
// thread's first formatting call. The format functions run on a scratch event with no target;
// no field is read.
const char* kWarmUp = R"((function () {
  try {
    for (var i = 0; i < 4; ++i) {
      __AFNumberFromField(i ? "1,234.5" : "-7", i);
      __formatMagnitude(-1234.5 * i, 2, i);
      AFMakeNumber(" 12.5 ");
      AFExtractNums("a1b22");
      sprintf("%,0.2f %d %s", 1234.5, 7, "x");
    }
    event.value = "1234.5";
    AFNumber_Format(2, 0, 0, 0, "$", true);
    event.value = "-1234.5";
    AFNumber_Format(1, 1, 2, 0, "", false);
    event.value = "0.25";
    AFPercent_Format(1, 0);
  } catch (e) {}
})())";

// The one function wrappers are made with: the name is an argument, never script text.
const char* kWrapperFactory = R"((function () {
  var F = Field, define = Object.defineProperty, create = Object.create;
  return function (name, id) {
    var field = new F(name), descriptor = create(null);
    descriptor.value = id; descriptor.enumerable = true;
    define(field, "ID", descriptor);
    return field;
  };
})())";

bool isIdentifierPart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The whole-word places of "async" and "await" in the text, as (offset, length).
std::vector<std::pair<std::size_t, std::size_t>> jobWords(const std::string& text) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const char* word : {"async", "await"}) {
        const std::size_t length = std::char_traits<char>::length(word);
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const bool before = at > 0 && isIdentifierPart(text[at - 1]);
            const bool after = at + length < text.size() && isIdentifierPart(text[at + length]);
            if (!before && !after) found.emplace_back(at, length);
        }
    }
    return found;
}

// True when the text may use async functions or await: their jobs run after the script,
// outside the run's budget (a keyword cannot be spelled with escapes). Without a context, any
// mention of the words counts. With one, the script's own parser tells: every mention is
// replaced by control characters, which are an error anywhere in code but allowed in strings,
// comments, template text and regular expressions; when the text still parses as a script, no
// mention was code. Text that does not parse either way is refused, and would not run.
bool queuesJobs(const std::string& text, JSContextRef ctx = nullptr) {
    const auto words = jobWords(text);
    if (words.empty()) return false;
    if (!ctx) return true;
    std::string masked = text;
    for (const auto& [at, length] : words) masked.replace(at, length, length, '\x01');
    JSStringRef script = JSStringCreateWithUTF8CString(masked.c_str());
    JSValueRef exception = nullptr;
    const bool parses = JSCheckScriptSyntax(ctx, script, nullptr, 1, &exception);
    JSStringRelease(script);
    return !parses;
}

// refusesCode(text, wholeScript): a whole script (eval's) is parsed; pieces of code given to
// the function constructors are joined by the engine in ways of its own, so any mention counts.
JSValueRef native_refusesCode(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception) {
    std::string code;
    if (argc < 1 || !toText(ctx, argv[0], code, exception)) return JSValueMakeBoolean(ctx, true);
    const bool wholeScript = argc >= 2 && JSValueToBoolean(ctx, argv[1]);
    return JSValueMakeBoolean(ctx, queuesJobs(code, wholeScript ? ctx : nullptr));
}

JSValueRef evaluate(JSContextRef ctx, const std::string& script, JSValueRef* exception) {
    JSStringRef text = JSStringCreateWithUTF8CString(script.c_str());
    JSValueRef result = JSEvaluateScript(ctx, text, nullptr, nullptr, 0, exception);
    JSStringRelease(text);
    return result;
}

}  // namespace

ZELFormJavaScriptEngine::ZELFormJavaScriptEngine(ZELForm* form) : form_(form) {}

ZELFormJavaScriptEngine::~ZELFormJavaScriptEngine() {
    if (!context_) return;
    JSObjectSetPrivate(JSContextGetGlobalObject(context_), nullptr);
    if (wrapperFactory_) JSValueUnprotect(context_, wrapperFactory_);
    if (textChecker_) JSValueUnprotect(context_, textChecker_);
    JSGlobalContextRelease(context_);
}

void ZELFormJavaScriptEngine::setAlertHandler(AlertHandler handler) { alertHandler() = std::move(handler); }
void ZELFormJavaScriptEngine::setTimeLimit(double seconds) { timeLimitStorage() = seconds; }
void ZELFormJavaScriptEngine::setTotalTimeLimit(double seconds) { totalTimeLimitStorage() = seconds; }
double ZELFormJavaScriptEngine::timeLimit() { return timeLimitStorage(); }

ZELFormJavaScriptEngine* ZELFormJavaScriptEngine::engineOfContext(JSContextRef ctx) {
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    return global ? static_cast<ZELFormJavaScriptEngine*>(JSObjectGetPrivate(global)) : nullptr;
}

// The engine's own limit restarts with every entry into the script machine and, once its
// callback declines, is never checked again unless set anew; so it is set to a short slice and
// set again on each check, and the run's deadline decides.
bool ZELFormJavaScriptEngine::shouldTerminate(JSContextRef ctx, void* info) {
    auto* engine = static_cast<ZELFormJavaScriptEngine*>(info);
    if (engine->stopped_ || std::chrono::steady_clock::now() >= engine->runDeadline_) {
        engine->stopped_ = true;
        return true;
    }
    engine->armWatchdog(JSContextGetGroup(JSContextGetGlobalContext(ctx)));
    return false;
}

void ZELFormJavaScriptEngine::armWatchdog(JSContextGroupRef group) {
    JSContextGroupSetExecutionTimeLimit(group, std::min(kWatchdogSlice, timeLimit()),
                                        &ZELFormJavaScriptEngine::shouldTerminate, this);
}

void ZELFormJavaScriptEngine::beginRun() {
    const double left = totalTimeLimitStorage() - std::chrono::duration<double>(spent_).count();
    const double seconds = std::clamp(std::min(timeLimit(), left), 0.0, 1e6);
    runStart_ = std::chrono::steady_clock::now();
    runDeadline_ = runStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
    if (context_) armWatchdog(JSContextGetGroup(context_));
}

void ZELFormJavaScriptEngine::endRun() { spent_ += std::chrono::steady_clock::now() - runStart_; }

JSValueRef ZELFormJavaScriptEngine::checkedText(JSContextRef ctx, JSValueRef value, JSValueRef* exception) {
    if (!textChecker_) return value;
    return JSObjectCallAsFunction(ctx, textChecker_, nullptr, 1, &value, exception);
}

void ZELFormJavaScriptEngine::collectYoungObjects() {
    if (!context_ || !foundation::isMainThread()) return;
    JSSynchronousEdenCollectForDebugging(context_);
    ++youngCollections_;
}

JSGlobalContextRef ZELFormJavaScriptEngine::JSContext() {
    while (prepareNextStep()) {}
    return context_;
}

namespace {

constexpr const char* kLibraries[] = {"App", "Doc", "Field", "sprintf", "Util", "Event", "EScriptString", "AForm"};
// The context with its natives, the caps, each library, then the wrapper factory.
constexpr int kPrepareSteps = 2 + int(std::size(kLibraries)) + 1;

}  // namespace

bool ZELFormJavaScriptEngine::prepareFor(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (prepareNextStep())
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) break;
    return prepareStep_ >= kPrepareSteps;
}

bool ZELFormJavaScriptEngine::prepareNextStep() {
    if (prepareStep_ >= kPrepareSteps) return false;
    const int step = prepareStep_++;
    if (step == 0) {
        prepareContext();
    } else if (step == 1) {
        prepareCaps();
    } else if (step <= int(std::size(kLibraries)) + 1) {
        if (auto text = ZELJSText::javascriptForLibraryName(kLibraries[step - 2])) {
            JSValueRef exception = nullptr;
            evaluate(context_, *text, &exception);
        }
    } else {
        JSValueRef exception = nullptr;
        JSValueRef factory = evaluate(context_, kWrapperFactory, &exception);
        if (!exception && factory && JSValueIsObject(context_, factory)) {
            wrapperFactory_ = JSValueToObject(context_, factory, nullptr);
            if (wrapperFactory_) JSValueProtect(context_, wrapperFactory_);
        }
        // The heap's first collection marks every library object and takes milliseconds. Made
        // here, on a building thread, it leaves the main thread's collections the scripts'
        // own young objects.
        if (!foundation::isMainThread()) {
            ZELJSEvent::beginEventWithTarget(nullptr);
            evaluate(context_, kWarmUp, &exception);
            ZELJSEvent::commitEvent();
            JSSynchronousGarbageCollectForDebugging(context_);
        }
    }
    return true;
}

void ZELFormJavaScriptEngine::prepareOnThreadOfItsOwn() {
    const double all = std::numeric_limits<double>::infinity();
    try {
        std::thread([this, all] {
            // The script machine gives a thread that makes a context group a run loop over the
            // thread's default main context, or over a new one (an event descriptor) when it has
            // none, and never lets go of it. A building thread takes a context that no other
            // thread holds (one thread at a time may own a context), from contexts made once and
            // never run, so forms opened one after another or together leave no descriptor.
            static std::mutex lock;
            static auto& idle = *new std::vector<GMainContext*>;
            GMainContext* context = nullptr;
            {
                std::lock_guard hold(lock);
                if (idle.empty()) {
                    context = g_main_context_new();
                } else {
                    context = idle.back();
                    idle.pop_back();
                }
            }
            g_main_context_push_thread_default(context);
            prepareFor(all);
            g_main_context_pop_thread_default(context);
            std::lock_guard hold(lock);
            idle.push_back(context);
        }).join();
    } catch (const std::system_error&) {
        prepareFor(all);  // no thread to be had
    }
}

void ZELFormJavaScriptEngine::prepareContext() {
    // A form's heap is small: marking it on helper threads saves nothing, and each collection
    // would wait for helpers that another process may hold off a processor. Options are taken
    // only before the machine's first context group.
    static std::once_flag options;
    std::call_once(options, [] { jsc_options_set_uint("numberOfGCMarkers", 1); });
    JSContextGroupRef group = JSContextGroupCreate();
    // The libraries are ours: their loading is bounded only against a fault of our own, and is
    // not counted in the time the form's own scripts may take.
    runDeadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    armWatchdog(group);
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "Global";
    JSClassRef globalClass = JSClassCreate(&definition);
    context_ = JSGlobalContextCreateInGroup(group, globalClass);
    JSClassRelease(globalClass);
    JSContextGroupRelease(group);
    JSObjectRef global = JSContextGetGlobalObject(context_);
    JSObjectSetPrivate(global, this);

    const std::pair<const char*, JSObjectCallAsFunctionCallback> natives[] = {
        {"lookupField", native_lookupField}, {"fieldFuncCall", native_fieldFuncCall}, {"eventFuncCall", native_eventFuncCall},
        {"showAlert", native_showAlert},     {"consoleLog", native_consoleLog},       {"getEScriptString", native_getEScriptString}};
    for (const auto& [name, callback] : natives) {
        JSStringRef string = JSStringCreateWithUTF8CString(name);
        JSObjectSetProperty(context_, global, string, JSObjectMakeFunctionWithCallback(context_, string, callback),
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(string);
    }
    JSValueRef exception = nullptr;
    evaluate(context_, kRemovedGlobals, &exception);
}

void ZELFormJavaScriptEngine::prepareCaps() {
    JSObjectRef global = JSContextGetGlobalObject(context_);
    JSValueRef exception = nullptr;
    JSValueRef caps = evaluate(context_, kStringCaps, &exception);
    if (!exception && caps && JSValueIsObject(context_, caps)) {
        JSStringRef name = JSStringCreateWithUTF8CString("refusesCode");
        JSValueRef arguments[] = {global, JSValueMakeNumber(context_, kMaxBuiltText),
                                  JSValueMakeNumber(context_, kMaxBuiltItems),
                                  JSObjectMakeFunctionWithCallback(context_, name, native_refusesCode)};
        JSStringRelease(name);
        JSObjectCallAsFunction(context_, JSValueToObject(context_, caps, nullptr), nullptr, 4, arguments, &exception);
    }
    exception = nullptr;
    const std::string checker = "(function (v) { var s = String(v); if (s.length > " + std::to_string(kMaxNativeText) +
                                ") throw new RangeError('text too long'); return s; })";
    JSValueRef checkerValue = evaluate(context_, checker, &exception);
    if (!exception && checkerValue && JSValueIsObject(context_, checkerValue)) {
        textChecker_ = JSValueToObject(context_, checkerValue, nullptr);
        if (textChecker_) JSValueProtect(context_, textChecker_);
    }
}

void ZELFormJavaScriptEngine::loadJSLibrary(const std::string& name) {
    if (auto text = ZELJSText::javascriptForLibraryName(name)) {
        JSValueRef exception = nullptr;
        evaluate(JSContext(), *text, &exception);
    }
}

JSObjectRef ZELFormJavaScriptEngine::getJSObjectWithName(const std::string& name) {
    JSGlobalContextRef ctx = JSContext();
    JSStringRef string = JSStringCreateWithUTF8CString(name.c_str());
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), string, &exception);
    JSStringRelease(string);
    if (exception || !value || !JSValueIsObject(ctx, value)) return nullptr;
    return JSValueToObject(ctx, value, nullptr);
}

JSValueRef ZELFormJavaScriptEngine::evaluateInRun(const std::string& script) {
    // Scripts run on the main thread only; drawing elsewhere runs none.
    if (script.empty() || stopped_ || !foundation::isMainThread()) return nullptr;
    if (queuesJobs(script, JSContext())) return nullptr;
    // A form built off the main thread has its document scripts run before any other.
    if (form_) form_->awaitDocumentScripts();
    JSGlobalContextRef ctx = JSContext();
    JSValueRef exception = nullptr;
    JSValueRef result = nullptr;
    if (!stopped_) {
        beginRun();
        if (runDeadline_ <= runStart_) stopped_ = true;  // the engine's total time is spent
        if (!stopped_) result = evaluate(ctx, script, &exception);
        endRun();
    }
    if (stopped_) {
        if (!stopNoticeShown_) {
            stopNoticeShown_ = true;
            const std::string notice = foundation::localizedString("This form's scripts were stopped because one ran too long.");
            if (alertHandler()) alertHandler()(notice);
            else Util::displayAlertWithMessage(notice, 0);
        }
        return nullptr;
    }
    return exception ? nullptr : result;
}

bool ZELFormJavaScriptEngine::run(const std::string& script) { return evaluateInRun(script) != nullptr; }

std::optional<std::string> ZELFormJavaScriptEngine::runJS(const std::string& script) {
    JSValueRef result = evaluateInRun(script);
    if (!result) return std::nullopt;
    // Each call into the script machine from outside it costs the machine's own watchdog a
    // timer check, so the value is made text only for callers that want it.
    std::string text;
    JSValueRef thrown = nullptr;
    if (!toText(context_, result, text, &thrown)) return std::nullopt;
    return text;
}

void ZELFormJavaScriptEngine::showAlert(const std::string& message) {
    if (alertsInUnit_ >= kMaxAlertsPerUnit) return;
    ++alertsInUnit_;
    if (alertHandler()) alertHandler()(message);
    else Util::displayAlertWithMessage(message, 0);
}

JSValueRef ZELFormJavaScriptEngine::wrapperForField(JSContextRef ctx, ZELFormField* field) {
    if (!field || !wrapperFactory_) return JSValueMakeNull(ctx);
    JSValueRef arguments[] = {makeString(ctx, field->fullName()), makeString(ctx, field->fieldID())};
    JSValueRef exception = nullptr;
    JSValueRef wrapper = JSObjectCallAsFunction(ctx, wrapperFactory_, nullptr, 2, arguments, &exception);
    return exception || !wrapper ? JSValueMakeNull(ctx) : wrapper;
}
