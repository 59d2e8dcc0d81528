// The CUPS client library is loaded on the first print or listing of printers rather than with
// the program (it brings Kerberos, Avahi and GnuTLS along). These definitions stand for the
// functions Printing.cpp calls and forward to the library's own; without the library no
// destination is listed and a job fails with its message.
#include <cups/cups.h>

#include "platform/foundation/LateLibrary.h"

namespace {

foundation::LateLibrary cupsLibrary("libcups.so.2", "Printing");

}  // namespace

extern "C" {

int cupsGetDests2(http_t* http, cups_dest_t** dests) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsGetDests2);
    if (real) return real(http, dests);
    *dests = nullptr;
    return 0;
}

cups_dest_t* cupsGetDest(const char* name, const char* instance, int count, cups_dest_t* dests) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsGetDest);
    return real ? real(name, instance, count, dests) : nullptr;
}

void cupsFreeDests(int count, cups_dest_t* dests) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsFreeDests);
    if (real) real(count, dests);
}

int cupsAddOption(const char* name, const char* value, int count, cups_option_t** options) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsAddOption);
    return real ? real(name, value, count, options) : count;
}

void cupsFreeOptions(int count, cups_option_t* options) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsFreeOptions);
    if (real) real(count, options);
}

int cupsPrintFile2(http_t* http, const char* name, const char* filename, const char* title, int count,
                   cups_option_t* options) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsPrintFile2);
    return real ? real(http, name, filename, title, count, options) : 0;
}

const char* cupsLastErrorString(void) {
    LATE_LIBRARY_FUNCTION(cupsLibrary, cupsLastErrorString);
    return real ? real() : "the printing library could not be loaded";
}

}  // extern "C"
