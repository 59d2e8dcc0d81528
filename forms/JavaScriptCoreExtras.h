#pragma once
// Functions JavaScriptCore exports but no installed header declares.

#include <JavaScriptCore/JavaScript.h>

extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
// A full collection, now.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
// A collection of the objects made since the last one, now.
JS_EXPORT void JSSynchronousEdenCollectForDebugging(JSContextRef ctx);
// Sets a numeric option of the machine by name (true when it took); only before the first
// context group is made.
JS_EXPORT int jsc_options_set_uint(const char* option, unsigned value);
}
