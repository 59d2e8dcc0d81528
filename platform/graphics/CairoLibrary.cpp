// cairo is loaded with the first drawing rather than with the program: a process that only
// opens documents (reads their pages, writes their store) never draws, and cairo with its image
// and X11 libraries is a large part of such a start's loading. These definitions stand for the
// cairo functions the project calls; each forwards to the library's own. Without the library,
// objects come back null, statuses as CAIRO_STATUS_NO_MEMORY and drawing does nothing.
#include <cairo-pdf.h>
#include <cairo.h>

#include "platform/foundation/LateLibrary.h"

namespace {

// The single loader that the forwarders below share; being in an unnamed namespace, no other
// source can reach it, so cairo calls must go through the definitions here. The name is the
// runtime one, with the library's binary interface number 2, which is present on machines without
// the development package; a plain libcairo.so usually is not. It has to be declared ahead of the
// extern "C" block because each expansion of the two macros names it.
foundation::LateLibrary cairoLibrary("libcairo.so.2", "Drawing");

}  // namespace

// Defines one forwarder that returns a value. parameters and arguments carry their own
// parentheses, so the commas inside them do not split the macro call: for
// cairo_format_stride_for_width they are (cairo_format_t format, int width) and (format, width).
// arguments must name the parameters in the same order, or the library receives them swapped
// without a compile error where the types agree, as with two neighbouring doubles. fallback is the
// answer when cairo cannot be loaded, and must be one that callers already take for a failure or
// for nothing.
#define FORWARD(result, name, parameters, arguments, fallback) \
    LATE_LIBRARY_FORWARD(cairoLibrary, result, name, parameters, arguments, fallback)
// The same for functions without a result, so there is no fallback to give. Functions that answer
// through pointers, such as cairo_get_matrix or cairo_clip_extents, also belong here, and nothing
// in their entry supplies a value for those outputs. A caller that needs to know whether drawing
// works therefore asks cairo_status or cairo_surface_status, or tests a created object for null,
// before it relies on such outputs.
#define FORWARD_VOID(name, parameters, arguments) LATE_LIBRARY_FORWARD_VOID(cairoLibrary, name, parameters, arguments)

extern "C" {

// C linkage gives these definitions the very symbols that code compiled against cairo.h refers to,
// so callers need no change. Each signature must match the header's declaration, since the
// compiler rejects a conflicting one. A cairo function newly used in the project needs an entry
// here. Choose its fallback with care: a zero cairo_status_t means CAIRO_STATUS_SUCCESS, so
// statuses fall back to CAIRO_STATUS_NO_MEMORY, which makes Context::makeBitmapOf give up and
// return null; the stride falls back to -1, cairo's own answer for an invalid format or width.
FORWARD_VOID(cairo_append_path, (cairo_t* cr, const cairo_path_t* path), (cr, path))
FORWARD_VOID(cairo_arc, (cairo_t* cr, double xc, double yc, double radius, double angle1, double angle2),
             (cr, xc, yc, radius, angle1, angle2))
FORWARD_VOID(cairo_arc_negative, (cairo_t* cr, double xc, double yc, double radius, double angle1, double angle2),
             (cr, xc, yc, radius, angle1, angle2))
FORWARD_VOID(cairo_clip, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_clip_extents, (cairo_t* cr, double* x1, double* y1, double* x2, double* y2), (cr, x1, y1, x2, y2))
FORWARD_VOID(cairo_close_path, (cairo_t* cr), (cr))
FORWARD(cairo_rectangle_list_t*, cairo_copy_clip_rectangle_list, (cairo_t* cr), (cr), nullptr)
FORWARD(cairo_path_t*, cairo_copy_path, (cairo_t* cr), (cr), nullptr)
FORWARD(cairo_t*, cairo_create, (cairo_surface_t* target), (target), nullptr)
FORWARD_VOID(cairo_curve_to, (cairo_t* cr, double x1, double y1, double x2, double y2, double x3, double y3),
             (cr, x1, y1, x2, y2, x3, y3))
FORWARD_VOID(cairo_destroy, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_fill, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_fill_extents, (cairo_t* cr, double* x1, double* y1, double* x2, double* y2), (cr, x1, y1, x2, y2))
FORWARD_VOID(cairo_fill_preserve, (cairo_t* cr), (cr))
FORWARD(cairo_font_options_t*, cairo_font_options_create, (void), (), nullptr)
FORWARD_VOID(cairo_font_options_destroy, (cairo_font_options_t* options), (options))
FORWARD_VOID(cairo_font_options_set_hint_metrics, (cairo_font_options_t* options, cairo_hint_metrics_t hint_metrics),
             (options, hint_metrics))
FORWARD_VOID(cairo_font_options_set_hint_style, (cairo_font_options_t* options, cairo_hint_style_t hint_style),
             (options, hint_style))
FORWARD(int, cairo_format_stride_for_width, (cairo_format_t format, int width), (format, width), -1)
FORWARD(cairo_antialias_t, cairo_get_antialias, (cairo_t* cr), (cr), cairo_antialias_t())
FORWARD_VOID(cairo_get_current_point, (cairo_t* cr, double* x, double* y), (cr, x, y))
FORWARD(cairo_fill_rule_t, cairo_get_fill_rule, (cairo_t* cr), (cr), cairo_fill_rule_t())
FORWARD(cairo_surface_t*, cairo_get_group_target, (cairo_t* cr), (cr), nullptr)
FORWARD_VOID(cairo_get_matrix, (cairo_t* cr, cairo_matrix_t* matrix), (cr, matrix))
FORWARD(cairo_operator_t, cairo_get_operator, (cairo_t* cr), (cr), cairo_operator_t())
FORWARD(cairo_pattern_t*, cairo_get_source, (cairo_t* cr), (cr), nullptr)
FORWARD(cairo_surface_t*, cairo_get_target, (cairo_t* cr), (cr), nullptr)
FORWARD(double, cairo_get_tolerance, (cairo_t* cr), (cr), 0)
FORWARD(cairo_bool_t, cairo_has_current_point, (cairo_t* cr), (cr), 0)
FORWARD_VOID(cairo_identity_matrix, (cairo_t* cr), (cr))
FORWARD(cairo_surface_t*, cairo_image_surface_create, (cairo_format_t format, int width, int height),
        (format, width, height), nullptr)
FORWARD(cairo_surface_t*, cairo_image_surface_create_for_data,
        (unsigned char* data, cairo_format_t format, int width, int height, int stride),
        (data, format, width, height, stride), nullptr)
FORWARD(cairo_surface_t*, cairo_image_surface_create_from_png_stream, (cairo_read_func_t read_func, void* closure),
        (read_func, closure), nullptr)
FORWARD(unsigned char*, cairo_image_surface_get_data, (cairo_surface_t* surface), (surface), nullptr)
FORWARD(cairo_format_t, cairo_image_surface_get_format, (cairo_surface_t* surface), (surface), CAIRO_FORMAT_INVALID)
FORWARD(int, cairo_image_surface_get_height, (cairo_surface_t* surface), (surface), 0)
FORWARD(int, cairo_image_surface_get_stride, (cairo_surface_t* surface), (surface), 0)
FORWARD(int, cairo_image_surface_get_width, (cairo_surface_t* surface), (surface), 0)
FORWARD_VOID(cairo_line_to, (cairo_t* cr, double x, double y), (cr, x, y))
FORWARD_VOID(cairo_mask, (cairo_t* cr, cairo_pattern_t* pattern), (cr, pattern))
FORWARD_VOID(cairo_mask_surface, (cairo_t* cr, cairo_surface_t* surface, double surface_x, double surface_y),
             (cr, surface, surface_x, surface_y))
FORWARD_VOID(cairo_matrix_init,
             (cairo_matrix_t* matrix, double xx, double yx, double xy, double yy, double x0, double y0),
             (matrix, xx, yx, xy, yy, x0, y0))
FORWARD_VOID(cairo_matrix_init_identity, (cairo_matrix_t* matrix), (matrix))
FORWARD_VOID(cairo_matrix_init_translate, (cairo_matrix_t* matrix, double tx, double ty), (matrix, tx, ty))
FORWARD(cairo_status_t, cairo_matrix_invert, (cairo_matrix_t* matrix), (matrix), CAIRO_STATUS_NO_MEMORY)
FORWARD_VOID(cairo_matrix_multiply, (cairo_matrix_t* result, const cairo_matrix_t* a, const cairo_matrix_t* b),
             (result, a, b))
FORWARD_VOID(cairo_move_to, (cairo_t* cr, double x, double y), (cr, x, y))
FORWARD_VOID(cairo_new_path, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_new_sub_path, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_paint, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_paint_with_alpha, (cairo_t* cr, double alpha), (cr, alpha))
FORWARD_VOID(cairo_path_destroy, (cairo_path_t* path), (path))
FORWARD_VOID(cairo_path_extents, (cairo_t* cr, double* x1, double* y1, double* x2, double* y2), (cr, x1, y1, x2, y2))
FORWARD_VOID(cairo_pattern_add_color_stop_rgba,
             (cairo_pattern_t* pattern, double offset, double red, double green, double blue, double alpha),
             (pattern, offset, red, green, blue, alpha))
FORWARD(cairo_pattern_t*, cairo_pattern_create_for_surface, (cairo_surface_t* surface), (surface), nullptr)
FORWARD(cairo_pattern_t*, cairo_pattern_create_linear, (double x0, double y0, double x1, double y1), (x0, y0, x1, y1),
        nullptr)
FORWARD_VOID(cairo_pattern_destroy, (cairo_pattern_t* pattern), (pattern))
FORWARD_VOID(cairo_pattern_set_extend, (cairo_pattern_t* pattern, cairo_extend_t extend), (pattern, extend))
FORWARD_VOID(cairo_pattern_set_filter, (cairo_pattern_t* pattern, cairo_filter_t filter), (pattern, filter))
FORWARD_VOID(cairo_pattern_set_matrix, (cairo_pattern_t* pattern, const cairo_matrix_t* matrix), (pattern, matrix))
FORWARD(cairo_surface_t*, cairo_pdf_surface_create,
        (const char* filename, double width_in_points, double height_in_points),
        (filename, width_in_points, height_in_points), nullptr)
FORWARD(cairo_surface_t*, cairo_pdf_surface_create_for_stream,
        (cairo_write_func_t write_func, void* closure, double width_in_points, double height_in_points),
        (write_func, closure, width_in_points, height_in_points), nullptr)
FORWARD_VOID(cairo_pdf_surface_set_size, (cairo_surface_t* surface, double width_in_points, double height_in_points),
             (surface, width_in_points, height_in_points))
FORWARD(cairo_pattern_t*, cairo_pop_group, (cairo_t* cr), (cr), nullptr)
FORWARD_VOID(cairo_pop_group_to_source, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_push_group, (cairo_t* cr), (cr))
FORWARD(cairo_surface_t*, cairo_recording_surface_create, (cairo_content_t content, const cairo_rectangle_t* extents),
        (content, extents), nullptr)
FORWARD_VOID(cairo_recording_surface_ink_extents,
             (cairo_surface_t* surface, double* x0, double* y0, double* width, double* height),
             (surface, x0, y0, width, height))
FORWARD_VOID(cairo_rectangle, (cairo_t* cr, double x, double y, double width, double height),
             (cr, x, y, width, height))
FORWARD_VOID(cairo_rectangle_list_destroy, (cairo_rectangle_list_t* rectangle_list), (rectangle_list))
FORWARD(cairo_t*, cairo_reference, (cairo_t* cr), (cr), nullptr)
FORWARD_VOID(cairo_restore, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_save, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_scale, (cairo_t* cr, double sx, double sy), (cr, sx, sy))
FORWARD_VOID(cairo_set_antialias, (cairo_t* cr, cairo_antialias_t antialias), (cr, antialias))
FORWARD_VOID(cairo_set_dash, (cairo_t* cr, const double* dashes, int num_dashes, double offset),
             (cr, dashes, num_dashes, offset))
FORWARD_VOID(cairo_set_fill_rule, (cairo_t* cr, cairo_fill_rule_t fill_rule), (cr, fill_rule))
FORWARD_VOID(cairo_set_line_cap, (cairo_t* cr, cairo_line_cap_t line_cap), (cr, line_cap))
FORWARD_VOID(cairo_set_line_join, (cairo_t* cr, cairo_line_join_t line_join), (cr, line_join))
FORWARD_VOID(cairo_set_line_width, (cairo_t* cr, double width), (cr, width))
FORWARD_VOID(cairo_set_matrix, (cairo_t* cr, const cairo_matrix_t* matrix), (cr, matrix))
FORWARD_VOID(cairo_set_miter_limit, (cairo_t* cr, double limit), (cr, limit))
FORWARD_VOID(cairo_set_operator, (cairo_t* cr, cairo_operator_t op), (cr, op))
FORWARD_VOID(cairo_set_source, (cairo_t* cr, cairo_pattern_t* source), (cr, source))
FORWARD_VOID(cairo_set_source_rgb, (cairo_t* cr, double red, double green, double blue), (cr, red, green, blue))
FORWARD_VOID(cairo_set_source_rgba, (cairo_t* cr, double red, double green, double blue, double alpha),
             (cr, red, green, blue, alpha))
FORWARD_VOID(cairo_set_source_surface, (cairo_t* cr, cairo_surface_t* surface, double x, double y),
             (cr, surface, x, y))
FORWARD_VOID(cairo_set_tolerance, (cairo_t* cr, double tolerance), (cr, tolerance))
FORWARD_VOID(cairo_show_page, (cairo_t* cr), (cr))
FORWARD(cairo_status_t, cairo_status, (cairo_t* cr), (cr), CAIRO_STATUS_NO_MEMORY)
FORWARD_VOID(cairo_stroke_preserve, (cairo_t* cr), (cr))
FORWARD_VOID(cairo_surface_destroy, (cairo_surface_t* surface), (surface))
FORWARD_VOID(cairo_surface_finish, (cairo_surface_t* surface), (surface))
FORWARD_VOID(cairo_surface_flush, (cairo_surface_t* surface), (surface))
FORWARD_VOID(cairo_surface_get_device_offset, (cairo_surface_t* surface, double* x_offset, double* y_offset),
             (surface, x_offset, y_offset))
FORWARD_VOID(cairo_surface_get_device_scale, (cairo_surface_t* surface, double* x_scale, double* y_scale),
             (surface, x_scale, y_scale))
FORWARD(cairo_surface_type_t, cairo_surface_get_type, (cairo_surface_t* surface), (surface), cairo_surface_type_t())
FORWARD(void*, cairo_surface_get_user_data, (cairo_surface_t* surface, const cairo_user_data_key_t* key),
        (surface, key), nullptr)
FORWARD_VOID(cairo_surface_mark_dirty, (cairo_surface_t* surface), (surface))
FORWARD_VOID(cairo_surface_mark_dirty_rectangle, (cairo_surface_t* surface, int x, int y, int width, int height),
             (surface, x, y, width, height))
FORWARD(cairo_surface_t*, cairo_surface_reference, (cairo_surface_t* surface), (surface), nullptr)
FORWARD_VOID(cairo_surface_set_device_offset, (cairo_surface_t* surface, double x_offset, double y_offset),
             (surface, x_offset, y_offset))
FORWARD(cairo_status_t, cairo_surface_set_user_data,
        (cairo_surface_t* surface, const cairo_user_data_key_t* key, void* user_data, cairo_destroy_func_t destroy),
        (surface, key, user_data, destroy), CAIRO_STATUS_NO_MEMORY)
FORWARD(cairo_status_t, cairo_surface_status, (cairo_surface_t* surface), (surface), CAIRO_STATUS_NO_MEMORY)
FORWARD(cairo_status_t, cairo_surface_write_to_png_stream,
        (cairo_surface_t* surface, cairo_write_func_t write_func, void* closure), (surface, write_func, closure),
        CAIRO_STATUS_NO_MEMORY)
FORWARD_VOID(cairo_transform, (cairo_t* cr, const cairo_matrix_t* matrix), (cr, matrix))
FORWARD_VOID(cairo_translate, (cairo_t* cr, double tx, double ty), (cr, tx, ty))

}  // extern "C"
