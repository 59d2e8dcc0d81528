// JavaScriptCore is loaded when the first form's script engine is made rather than with the
// program: most launches and imports never run a form script, and the library is a large part
// of a start-up's loading. These definitions stand for the functions the engine calls; each
// forwards to the library's own. Without the library, contexts, objects and values come back
// null and calls do nothing: the form's scripts do not run.
#include <JavaScriptCore/JavaScript.h>

#include "forms/JavaScriptCoreExtras.h"
#include "platform/foundation/LateLibrary.h"

namespace {

// Internal linkage keeps this object private to the file, while the forwarders that use it have C
// linkage and are visible to the whole program. Both macros below name it directly, so it has to
// be declared before the first of them is expanded. The forwarders take their signatures from the
// installed JavaScriptCore header, so the library named here must have the same binary interface
// as that header. When one of the two changes, change the other with it.
foundation::LateLibrary scriptLibrary("libjavascriptcoregtk-4.1.so.0", "Form scripts");

}  // namespace

// A stand-in for `name` that answers `fallback` without the library.
#define FORWARD(result, name, parameters, arguments, fallback) \
    LATE_LIBRARY_FORWARD(scriptLibrary, result, name, parameters, arguments, fallback)
// Takes no fallback because there is no result to answer: without the library the call simply does
// nothing. The parameters and the arguments are each written in their own parentheses, so that the
// commas inside them do not split the macro's arguments. JSValueProtect, for example, passes
// (JSContextRef ctx, JSValueRef value) as one argument and (ctx, value) as the next. The second
// list must repeat the names of the first in the same order, since it is what is handed on to the
// library.
#define FORWARD_VOID(name, parameters, arguments) LATE_LIBRARY_FORWARD_VOID(scriptLibrary, name, parameters, arguments)

extern "C" {

// The library's own is all zeros too.
const JSClassDefinition kJSClassDefinitionEmpty = {};

// Each entry repeats the header's declaration of the function, and with C linkage a differing
// parameter list conflicts with it at compile time. The last argument is the answer without the
// library: nullptr for handles, false for tests, 0 for numbers and sizes. Callers must allow for
// these. JSStringGetUTF8CString answering 0 has written nothing to the buffer, so the buffer is
// not a terminated string. JSCheckScriptSyntax answering false need not come with an exception,
// and JSValueToNumber answering 0 looks like a real zero. A function the engine newly calls needs
// an entry here to be forwarded the same way.
FORWARD(JSContextGroupRef, JSContextGroupCreate, (void), (), nullptr)
FORWARD_VOID(JSContextGroupRelease, (JSContextGroupRef group), (group))
FORWARD_VOID(JSContextGroupSetExecutionTimeLimit,
             (JSContextGroupRef group, double limit, JSShouldTerminateCallback callback, void* context),
             (group, limit, callback, context))
FORWARD(JSGlobalContextRef, JSGlobalContextCreateInGroup, (JSContextGroupRef group, JSClassRef globalObjectClass),
        (group, globalObjectClass), nullptr)
FORWARD_VOID(JSGlobalContextRelease, (JSGlobalContextRef ctx), (ctx))
FORWARD(JSGlobalContextRef, JSContextGetGlobalContext, (JSContextRef ctx), (ctx), nullptr)
FORWARD(JSObjectRef, JSContextGetGlobalObject, (JSContextRef ctx), (ctx), nullptr)
FORWARD(JSContextGroupRef, JSContextGetGroup, (JSContextRef ctx), (ctx), nullptr)
FORWARD_VOID(JSSynchronousGarbageCollectForDebugging, (JSContextRef ctx), (ctx))
FORWARD_VOID(JSSynchronousEdenCollectForDebugging, (JSContextRef ctx), (ctx))
FORWARD(int, jsc_options_set_uint, (const char* option, unsigned value), (option, value), 0)

FORWARD(JSValueRef, JSEvaluateScript,
        (JSContextRef ctx, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL, int startingLineNumber,
         JSValueRef* exception),
        (ctx, script, thisObject, sourceURL, startingLineNumber, exception), nullptr)
FORWARD(bool, JSCheckScriptSyntax,
        (JSContextRef ctx, JSStringRef script, JSStringRef sourceURL, int startingLineNumber, JSValueRef* exception),
        (ctx, script, sourceURL, startingLineNumber, exception), false)

FORWARD(JSClassRef, JSClassCreate, (const JSClassDefinition* definition), (definition), nullptr)
FORWARD_VOID(JSClassRelease, (JSClassRef jsClass), (jsClass))

FORWARD(JSValueRef, JSObjectCallAsFunction,
        (JSContextRef ctx, JSObjectRef object, JSObjectRef thisObject, size_t argumentCount,
         const JSValueRef arguments[], JSValueRef* exception),
        (ctx, object, thisObject, argumentCount, arguments, exception), nullptr)
FORWARD(void*, JSObjectGetPrivate, (JSObjectRef object), (object), nullptr)
FORWARD(bool, JSObjectSetPrivate, (JSObjectRef object, void* data), (object, data), false)
FORWARD(JSValueRef, JSObjectGetProperty,
        (JSContextRef ctx, JSObjectRef object, JSStringRef propertyName, JSValueRef* exception),
        (ctx, object, propertyName, exception), nullptr)
FORWARD_VOID(JSObjectSetProperty,
             (JSContextRef ctx, JSObjectRef object, JSStringRef propertyName, JSValueRef value,
              JSPropertyAttributes attributes, JSValueRef* exception),
             (ctx, object, propertyName, value, attributes, exception))
FORWARD(JSObjectRef, JSObjectMakeArray,
        (JSContextRef ctx, size_t argumentCount, const JSValueRef arguments[], JSValueRef* exception),
        (ctx, argumentCount, arguments, exception), nullptr)
FORWARD(JSObjectRef, JSObjectMakeError,
        (JSContextRef ctx, size_t argumentCount, const JSValueRef arguments[], JSValueRef* exception),
        (ctx, argumentCount, arguments, exception), nullptr)
FORWARD(JSObjectRef, JSObjectMakeFunctionWithCallback,
        (JSContextRef ctx, JSStringRef name, JSObjectCallAsFunctionCallback callAsFunction),
        (ctx, name, callAsFunction), nullptr)

FORWARD(JSStringRef, JSStringCreateWithUTF8CString, (const char* string), (string), nullptr)
FORWARD(size_t, JSStringGetLength, (JSStringRef string), (string), 0)
FORWARD(size_t, JSStringGetMaximumUTF8CStringSize, (JSStringRef string), (string), 0)
FORWARD(size_t, JSStringGetUTF8CString, (JSStringRef string, char* buffer, size_t bufferSize),
        (string, buffer, bufferSize), 0)
FORWARD_VOID(JSStringRelease, (JSStringRef string), (string))

FORWARD(bool, JSValueIsObject, (JSContextRef ctx, JSValueRef value), (ctx, value), false)
FORWARD(JSValueRef, JSValueMakeBoolean, (JSContextRef ctx, bool boolean), (ctx, boolean), nullptr)
FORWARD(JSValueRef, JSValueMakeNull, (JSContextRef ctx), (ctx), nullptr)
FORWARD(JSValueRef, JSValueMakeNumber, (JSContextRef ctx, double number), (ctx, number), nullptr)
FORWARD(JSValueRef, JSValueMakeString, (JSContextRef ctx, JSStringRef string), (ctx, string), nullptr)
FORWARD(JSValueRef, JSValueMakeUndefined, (JSContextRef ctx), (ctx), nullptr)
FORWARD_VOID(JSValueProtect, (JSContextRef ctx, JSValueRef value), (ctx, value))
FORWARD_VOID(JSValueUnprotect, (JSContextRef ctx, JSValueRef value), (ctx, value))
FORWARD(bool, JSValueToBoolean, (JSContextRef ctx, JSValueRef value), (ctx, value), false)
FORWARD(double, JSValueToNumber, (JSContextRef ctx, JSValueRef value, JSValueRef* exception), (ctx, value, exception),
        0)
FORWARD(JSObjectRef, JSValueToObject, (JSContextRef ctx, JSValueRef value, JSValueRef* exception),
        (ctx, value, exception), nullptr)
FORWARD(JSStringRef, JSValueToStringCopy, (JSContextRef ctx, JSValueRef value, JSValueRef* exception),
        (ctx, value, exception), nullptr)

}  // extern "C"
