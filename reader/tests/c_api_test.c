/* c_api_test.c - libzelk's C interface, compiled as C: a file, its bytes and
 * its pixels read, the numbers of a result, and the errors' kinds and
 * messages.  The argument is the source folder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelk/zelk.h"

/* Runs one chain of checks in main with no test framework: a failed CHECK is printed and counted,
   the run goes on, and the exit status gives the verdict. A templates reader serves the file, byte
   and pixel readings and the error cases, then is freed before its variable is used for a reader
   that must fail. A call hands back either a result or NULL with an error object, and the caller
   frees whichever it got. */
static int passed, failed;

/* The do-while makes the macro a single statement, so it takes a semicolon like a call. A failure
   doesn't stop the run, so code that can't go on without the checked value has to test it again
   itself. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (cond) {                                                  \
            ++passed;                                                \
        } else {                                                     \
            ++failed;                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                            \
    } while (0)

/* Returns the bytes in memory the caller frees, or NULL when the file can't be opened or is read
   short. size is left alone when the opening fails. */
static char* slurp(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    char* data = NULL;
    long n;
    if (f == NULL) return NULL;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* The extra byte keeps the request above zero for an empty file. It is never set, so the data
       is no C string and must travel with its size. */
    data = malloc((size_t)n + 1);
    if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = (size_t)n;
    return data;
}

/* The error of reading path: its kind, or -1 when it was read. */
static int error_of_file(const zelk_reader* reader, const char* path, char* message, size_t size) {
    zelk_error* error = NULL;
    zelk_result* result = zelk_read_file(reader, path, NULL, &error);
    /* Stays -1 when there is neither a result nor an error; message is written only when an error
       object came back. */
    int kind = -1;
    if (result != NULL) {
        zelk_result_free(result);
        return -1;
    }
    if (error != NULL) {
        kind = (int)zelk_error_get_kind(error);
        /* Copied into the caller's buffer because the error is freed next; a text longer than size
           - 1 bytes is cut. */
        snprintf(message, size, "%s", zelk_error_message(error));
        zelk_error_free(error);
    }
    return kind;
}

int main(int argc, char** argv) {
    char path[4096], message[512];
    const char* source = argc > 1 ? argv[1] : ".";
    zelk_error* error = NULL;
    zelk_reader* reader = zelk_reader_new(ZELK_METHOD_TEMPLATES, NULL, NULL, &error);
    zelk_result* result;
    zelk_options options;
    zelk_box box;
    char* bytes;
    size_t size = 0;
    unsigned char* pixels;
    int r, c;

    CHECK(reader != NULL && error == NULL);
    /* CHECK has only counted the failure, and everything below needs a reader, so the run ends
       here. */
    if (reader == NULL) {
        fprintf(stderr, "no reader: %s\n", zelk_error_message(error));
        return 1;
    }

    /* A file of three digits: one number with its box. */
    snprintf(path, sizeof path, "%s/reader/tests/fixtures/number.png", source);
    result = zelk_read_file(reader, path, NULL, &error);
    CHECK(result != NULL && error == NULL);
    if (result != NULL) {
        CHECK(strcmp(zelk_result_text(result), "357") == 0);
        CHECK(zelk_result_number_count(result) == 1);
        CHECK(strcmp(zelk_result_number_digits(result, 0), "357") == 0);
        CHECK(strcmp(zelk_result_number_text(result, 0), "357") == 0);
        box = zelk_result_number_box(result, 0);
        /* The three digits stand in 46-pixel cells, the last one starting at x = 107, so it ends
           at 153, inside the limit of 158. */
        CHECK(box.width > 0 && box.height > 0 && box.x >= 0 && box.x + box.width <= 158);
        CHECK(zelk_result_number_confidence(result, 0) > 0.0f);
        /* Index 1 is just past the only number: the call must answer NULL for it. */
        CHECK(zelk_result_number_text(result, 1) == NULL);
        CHECK(strstr(zelk_result_json(result), "\"text\": \"357\"") != NULL);
        zelk_result_free(result);
    }

    /* The same file from memory, with the options of a single line. */
    bytes = slurp(path, &size);
    CHECK(bytes != NULL);
    /* options is an uninitialized local, so it is filled first and the layout changed afterwards;
       the other way round the layout would be overwritten. */
    zelk_options_init(&options);
    options.layout = ZELK_LAYOUT_LINE;
    result = zelk_read_bytes(reader, bytes, size, &options, &error);
    CHECK(result != NULL && strcmp(zelk_result_text(result), "357") == 0);
    zelk_result_free(result);
    free(bytes);

    /* Grey pixels of a grey map, each row 5 bytes longer than its pixels. */
    snprintf(path, sizeof path, "%s/scan/tests/fixtures/grey.pgm", source);
    bytes = slurp(path, &size);
    /* The header "P5\n46 46\n255\n" takes 3 + 6 + 4 = 13 bytes and the pixels 46 * 46 = 2116, so
       the offsets below hold only for a file of 2129 bytes. */
    CHECK(bytes != NULL && size == 13 + 46 * 46);
    if (bytes != NULL && size == 13 + 46 * 46) {
        pixels = calloc(51 * 46, 1);
        /* Row r starts at 13 + r * 46 in the file and at r * 51 in the buffer: row 1 is copied
           from byte 59 to byte 51. The 5 bytes after each row keep calloc's zeros. */
        for (r = 0; r < 46; ++r)
            for (c = 0; c < 46; ++c) pixels[r * 51 + c] = (unsigned char)bytes[13 + r * 46 + c];
        result = zelk_read_pixels(reader, pixels, 46, 46, 51, 1, NULL, &error);
        CHECK(result != NULL && strcmp(zelk_result_text(result), "7") == 0);
        zelk_result_free(result);
        result = zelk_read_pixels(reader, pixels, 46, 46, 51, 2, NULL, &error);
        CHECK(result == NULL && error != NULL && zelk_error_get_kind(error) == ZELK_ERROR_USAGE);
        zelk_error_free(error);
        free(pixels);
    }
    free(bytes);

    /* Errors: their kinds and zelk-read's messages. */
    CHECK(error_of_file(reader, "/nonexistent/seven.png", message, sizeof message) == ZELK_ERROR_UNREADABLE);
    CHECK(strcmp(message, "can't open: No such file or directory") == 0);
    /* A folder has the same kind as a missing file; the message is what tells them apart. */
    CHECK(error_of_file(reader, "/", message, sizeof message) == ZELK_ERROR_UNREADABLE);
    CHECK(strcmp(message, "is a folder, not a file") == 0);
    snprintf(path, sizeof path, "%s/scan/tests/fixtures/tiny.gif", source);
    CHECK(error_of_file(reader, path, message, sizeof message) == ZELK_ERROR_UNSUPPORTED);
    CHECK(strcmp(message, "unsupported format (GIF)") == 0);
    {
        /* Broken files in memory, with the kind and the word of each. */
        static const struct {
            const char* bytes;
            /* Given beside the bytes because some cases hold NUL characters, where strlen would
               stop early. The PNG case counts 8 bytes of signature, 4 of length, 4 of chunk type
               and 4 of the data, which is 20. */
            size_t size;
            zelk_error_kind kind;
            const char* name;
        } broken[] = {
            {"", 0, ZELK_ERROR_NOT_IMAGE, "not_image"},
            {"hello, world\n", 13, ZELK_ERROR_NOT_IMAGE, "not_image"},
            {"GIF89a\1\0\1\0", 10, ZELK_ERROR_UNSUPPORTED, "unsupported"},
            {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20, ZELK_ERROR_TRUNCATED, "truncated"},
            {"P5\n0 10\n255\n", 12, ZELK_ERROR_DAMAGED, "damaged"},
            {"P5\n40000 40000\n255\n", 19, ZELK_ERROR_TOO_LARGE, "too_large"},
        };
        size_t i;
        for (i = 0; i < sizeof broken / sizeof broken[0]; ++i) {
            /* Still holds the pointer freed earlier; without the reset the check for an error
               object could pass on that old value. */
            error = NULL;
            result = zelk_read_bytes(reader, broken[i].bytes, broken[i].size, NULL, &error);
            CHECK(result == NULL && error != NULL);
            /* The checks below look into the error, so a case without one is left here and the
               next case still runs. */
            if (error == NULL) continue;
            /* CHECK prints its condition but not the case, so the index and the kind received are
               printed here. */
            if (zelk_error_get_kind(error) != broken[i].kind)
                fprintf(stderr, "case %u: kind %s (%s)\n", (unsigned)i,
                        zelk_error_kind_name(zelk_error_get_kind(error)), zelk_error_message(error));
            CHECK(zelk_error_get_kind(error) == broken[i].kind);
            CHECK(strcmp(zelk_error_kind_name(zelk_error_get_kind(error)), broken[i].name) == 0);
            CHECK(zelk_error_message(error)[0] != '\0');
            zelk_error_free(error);
        }
    }
    result = zelk_read_bytes(reader, "", 0, NULL, NULL); /* no error object asked for */
    CHECK(result == NULL);
    zelk_reader_free(reader);

    /* The missing models must be reported when the reader is made, not at its first reading. */
    reader = zelk_reader_new(ZELK_METHOD_DEFICIENCIES, "/nonexistent", NULL, &error);
    CHECK(reader == NULL && error != NULL && zelk_error_get_kind(error) == ZELK_ERROR_MODELS);
    zelk_error_free(error);
    CHECK(strcmp(zelk_version(), "") != 0);

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
