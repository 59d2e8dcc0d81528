// libcurl is loaded on first use rather than with the program: most launches make no request,
// and the library with its TLS, LDAP and SSH dependencies is a large part of a start-up's
// loading. These definitions stand for the functions HTTPClient calls; each forwards to the
// library's own. When the library cannot be loaded, handles come back null and calls fail
// with curl's error codes, which the client reports as network errors.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/foundation/LateLibrary.h"

namespace {

foundation::LateLibrary curlLibrary("libcurl.so.4", "HTTP");

}  // namespace

#define CURL_REAL(name) LATE_LIBRARY_FUNCTION(curlLibrary, name)

// The declarations fix the last named parameter as an enum; va_start after it is what libcurl
// itself does.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    CURL_REAL(curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    CURL_REAL(curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    CURL_REAL(curl_easy_cleanup);
    if (real) real(curl);
}

// The one argument after `option` is a long, a curl_off_t or a pointer, by the option's range.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    CURL_REAL(curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(args, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(args, curl_off_t));
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(args, void (*)()));
    } else {
        result = real(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every CURLINFO answer is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    CURL_REAL(curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return real(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    CURL_REAL(curl_easy_strerror);
    return real ? real(code) : "the HTTP library could not be loaded";
}

void curl_free(void* p) {
    CURL_REAL(curl_free);
    if (real) real(p);
}

curl_mime* curl_mime_init(CURL* easy) {
    CURL_REAL(curl_mime_init);
    return real ? real(easy) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    CURL_REAL(curl_mime_free);
    if (real) real(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    CURL_REAL(curl_mime_addpart);
    return real ? real(mime) : nullptr;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    CURL_REAL(curl_mime_data);
    return real ? real(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
    CURL_REAL(curl_mime_filedata);
    return real ? real(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
    CURL_REAL(curl_mime_filename);
    return real ? real(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    CURL_REAL(curl_mime_name);
    return real ? real(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    CURL_REAL(curl_mime_type);
    return real ? real(part, type) : CURLE_FAILED_INIT;
}

CURLM* curl_multi_init(void) {
    CURL_REAL(curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    CURL_REAL(curl_multi_cleanup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    CURL_REAL(curl_multi_add_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    CURL_REAL(curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    CURL_REAL(curl_multi_perform);
    return real ? real(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
    CURL_REAL(curl_multi_poll);
    return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    CURL_REAL(curl_multi_wakeup);
    return real ? real(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* remaining) {
    CURL_REAL(curl_multi_info_read);
    return real ? real(multi, remaining) : nullptr;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* data) {
    CURL_REAL(curl_slist_append);
    return real ? real(list, data) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    CURL_REAL(curl_slist_free_all);
    if (real) real(list);
}

CURLU* curl_url(void) {
    CURL_REAL(curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    CURL_REAL(curl_url_cleanup);
    if (real) real(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    CURL_REAL(curl_url_set);
    return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    CURL_REAL(curl_url_get);
    return real ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
