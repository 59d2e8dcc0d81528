// poppler-glib, with GLib and GObject, is loaded with the first page drawn rather than with the
// program: a process that only opens documents and reads their pages and text uses poppler's
// core alone, and these libraries with cairo are a large part of such a start's loading. These
// definitions stand for the functions the project calls; each forwards to the library's own.
// Without the library no document is made, so no page is drawn.
#include <poppler.h>

#include "platform/foundation/LateLibrary.h"

namespace {

foundation::LateLibrary popplerGlibLibrary("libpoppler-glib.so.8", "Page drawing");
foundation::LateLibrary gobjectLibrary("libgobject-2.0.so.0", "Page drawing");
foundation::LateLibrary glibLibrary("libglib-2.0.so.0", "Page drawing");

}  // namespace

namespace pdfrenderer {

bool drawingLibraryLoaded() { return popplerGlibLibrary.loaded(); }

}  // namespace pdfrenderer

#define FORWARD(result, name, parameters, arguments, fallback) \
    LATE_LIBRARY_FORWARD(popplerGlibLibrary, result, name, parameters, arguments, fallback)
#define FORWARD_VOID(name, parameters, arguments) \
    LATE_LIBRARY_FORWARD_VOID(popplerGlibLibrary, name, parameters, arguments)

extern "C" {

FORWARD(PopplerDocument*, poppler_document_new_from_bytes, (GBytes* bytes, const char* password, GError** error),
        (bytes, password, error), nullptr)
FORWARD(PopplerDocument*, poppler_document_new_from_file, (const char* uri, const char* password, GError** error),
        (uri, password, error), nullptr)
FORWARD(int, poppler_document_get_n_pages, (PopplerDocument* document), (document), 0)
FORWARD(PopplerPage*, poppler_document_get_page, (PopplerDocument* document, int index), (document, index), nullptr)
FORWARD_VOID(poppler_page_get_crop_box, (PopplerPage* page, PopplerRectangle* rect), (page, rect))
FORWARD_VOID(poppler_page_render, (PopplerPage* page, cairo_t* cairo), (page, cairo))
FORWARD_VOID(poppler_page_render_for_printing, (PopplerPage* page, cairo_t* cairo), (page, cairo))

LATE_LIBRARY_FORWARD_VOID(gobjectLibrary, g_object_unref, (gpointer object), (object))

LATE_LIBRARY_FORWARD(glibLibrary, GBytes*, g_bytes_new_with_free_func,
                     (gconstpointer data, gsize size, GDestroyNotify free_func, gpointer user_data),
                     (data, size, free_func, user_data), nullptr)
LATE_LIBRARY_FORWARD_VOID(glibLibrary, g_bytes_unref, (GBytes* bytes), (bytes))
LATE_LIBRARY_FORWARD_VOID(glibLibrary, g_clear_error, (GError** err), (err))
LATE_LIBRARY_FORWARD(glibLibrary, gchar*, g_filename_to_uri,
                     (const gchar* filename, const gchar* hostname, GError** error), (filename, hostname, error),
                     nullptr)
LATE_LIBRARY_FORWARD_VOID(glibLibrary, g_free, (gpointer mem), (mem))

}  // extern "C"
