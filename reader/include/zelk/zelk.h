/* zelk.h - the C interface of libzelk: a reader that loads its models once,
 * reads a file, encoded bytes or a pixel buffer into a result, and the
 * result's text and numbers.
 *
 * Every object handed out is the caller's, to free with its _free function.
 * A read that fails returns NULL and, when error is not NULL, sets *error to
 * an error object (its kind and zelk-read's message).  A reader may be used
 * from many threads at once; a result or an error belongs to one. */
#ifndef ZELK_ZELK_H
#define ZELK_ZELK_H

#include <stddef.h>

#include "zelk/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zelk_reader zelk_reader;
typedef struct zelk_result zelk_result;
typedef struct zelk_error zelk_error;

typedef enum zelk_method {
    ZELK_METHOD_TEMPLATES = 0,
    ZELK_METHOD_DEFICIENCIES = 1,
    ZELK_METHOD_PROFILES = 2,
    ZELK_METHOD_COMBINED = 3
} zelk_method;

typedef enum zelk_threshold {
    ZELK_THRESHOLD_FLATTENED = 0,
    ZELK_THRESHOLD_OTSU = 1,
    ZELK_THRESHOLD_SAUVOLA = 2
} zelk_threshold;

typedef enum zelk_layout { ZELK_LAYOUT_PAGE = 0, ZELK_LAYOUT_LINE = 1, ZELK_LAYOUT_FIELDS = 2 } zelk_layout;

typedef enum zelk_error_kind {
    ZELK_ERROR_UNREADABLE = 0,
    ZELK_ERROR_NOT_IMAGE = 1,
    ZELK_ERROR_UNSUPPORTED = 2,
    ZELK_ERROR_TRUNCATED = 3,
    ZELK_ERROR_DAMAGED = 4,
    ZELK_ERROR_TOO_LARGE = 5,
    ZELK_ERROR_NO_STORAGE = 6,
    ZELK_ERROR_TOO_COSTLY = 7,
    ZELK_ERROR_MODELS = 8,
    ZELK_ERROR_USAGE = 9
} zelk_error_kind;

typedef struct zelk_box {
    int x, y, width, height;
} zelk_box;

/* Options of a read; NULL for the defaults, which zelk_options_init sets. */
typedef struct zelk_options {
    zelk_threshold threshold;
    zelk_layout layout;
    const zelk_box* fields; /* field_count boxes, for ZELK_LAYOUT_FIELDS */
    size_t field_count;
    int digits_only;      /* non-zero: numbers as their digits alone */
    float min_confidence; /* below it a number is uncertain; < 0 the default */
    int page;             /* 0 every page, else that one */
} zelk_options;

ZELK_API void zelk_options_init(zelk_options* options);

/* models and db may be NULL: the installation's models ($ZELK_MODELS first)
 * and the default profile database. */
ZELK_API zelk_reader* zelk_reader_new(zelk_method method, const char* models, const char* db, zelk_error** error);
ZELK_API void zelk_reader_free(zelk_reader* reader);

ZELK_API zelk_result* zelk_read_file(const zelk_reader* reader, const char* path, const zelk_options* options,
                                     zelk_error** error);
ZELK_API zelk_result* zelk_read_bytes(const zelk_reader* reader, const void* data, size_t size,
                                      const zelk_options* options, zelk_error** error);
/* Rows of width pixels of channels bytes (1 grey, 3 RGB, 4 RGBA), stride
 * bytes apart. */
ZELK_API zelk_result* zelk_read_pixels(const zelk_reader* reader, const unsigned char* pixels, int width, int height,
                                       ptrdiff_t stride, int channels, const zelk_options* options,
                                       zelk_error** error);

/* The text zelk-read prints for the file (without the line end), and its
 * JSON object; both live as long as the result. */
ZELK_API const char* zelk_result_text(const zelk_result* result);
ZELK_API const char* zelk_result_json(const zelk_result* result);
ZELK_API size_t zelk_result_number_count(const zelk_result* result);
/* Number i (0 .. count - 1) of the result: NULL, or a zero box and
 * confidence, for an index out of range. */
ZELK_API const char* zelk_result_number_text(const zelk_result* result, size_t i);
ZELK_API const char* zelk_result_number_digits(const zelk_result* result, size_t i);
ZELK_API zelk_box zelk_result_number_box(const zelk_result* result, size_t i);
ZELK_API float zelk_result_number_confidence(const zelk_result* result, size_t i);
ZELK_API int zelk_result_number_uncertain(const zelk_result* result, size_t i);
ZELK_API void zelk_result_free(zelk_result* result);

ZELK_API zelk_error_kind zelk_error_get_kind(const zelk_error* error);
ZELK_API const char* zelk_error_message(const zelk_error* error);
/* "unreadable", "not_image", ... */
ZELK_API const char* zelk_error_kind_name(zelk_error_kind kind);
ZELK_API void zelk_error_free(zelk_error* error);

ZELK_API const char* zelk_version(void);

#ifdef __cplusplus
}
#endif

#endif
