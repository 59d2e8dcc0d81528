// The peer of a first open as a small program of its own: poppler-glib opening `PDF` and loading
// every page; exits 0 when it opened.
#include <poppler.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!doc) return 1;
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) g_object_unref(poppler_document_get_page(doc, i));
    g_object_unref(doc);
    return 0;
}
