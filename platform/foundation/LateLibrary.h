#pragma once
// A shared library loaded on first use instead of with the program, for features most launches
// never reach; its functions are looked up by name. Thread-safe.
#include <dlfcn.h>

namespace foundation {

class LateLibrary {
public:
    // `soname` e.g. "libcurl.so.4"; `purpose` names the feature in the message printed once
    // when the library cannot be loaded.
    constexpr LateLibrary(const char* soname, const char* purpose) : soname_(soname), purpose_(purpose) {}

    // The library's own definition of `name` with the type `Function`; null when the library
    // or the name cannot be had.
    template <typename Function>
    Function* function(const char* name) {
        void* library = handle();
        return library ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
    }

    // True once the library is loaded; never loads it.
    bool loaded() const;

private:
    void* handle();

    const char* soname_;
    const char* purpose_;
    bool tried_ = false;
    void* handle_ = nullptr;
};

}  // namespace foundation

// Inside a stand-in definition of a library function `name`: `real` is the library's own
// definition, looked up once.
#define LATE_LIBRARY_FUNCTION(library, name) static auto* const real = (library).function<decltype(::name)>(#name)

// A stand-in definition of the library function `name` that forwards to the library's own and
// answers `fallback` without the library.
#define LATE_LIBRARY_FORWARD(library, result, name, parameters, arguments, fallback) \
    result name parameters {                                                        \
        LATE_LIBRARY_FUNCTION(library, name);                                        \
        return real ? real arguments : fallback;                                     \
    }
#define LATE_LIBRARY_FORWARD_VOID(library, name, parameters, arguments) \
    void name parameters {                                               \
        LATE_LIBRARY_FUNCTION(library, name);                             \
        if (real) real arguments;                                         \
    }
