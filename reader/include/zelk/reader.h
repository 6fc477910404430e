// reader.h - the numbers of a scan, read from a file, from bytes in memory
// or from a pixel buffer: the C++ interface of libzelk.
//
//   zelk::Reader       loads the models once; reads from many threads at once
//   zelk::Result       the text zelk-read prints, and pages, lines, numbers
//                      and glyphs with their boxes and confidences
//   zelk::Error        a file that can't be read, with zelk-read's message
//
// Boxes are in pixels of the image read, (x, y) its top left corner.
// Compiles as C++17 and includes nothing of the library's insides.
#ifndef ZELK_READER_H
#define ZELK_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zelk/export.h"

namespace zelk {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Glyph {
    Box box;
    char answer = 0;  // '0'..'9', one of ". , / - :", or 0 for not a digit
    float confidence = 0;
    char runner_up = 0;  // the second answer, 0 when there is none
    float runner_up_confidence = 0;
};

struct Number {
    std::string text;    // as written, "1,250.75"
    std::string digits;  // its digits alone, "125075"
    Box box;
    float confidence = 0;  // how often numbers read so surely are right, 0..1
    bool uncertain = false;
    std::vector<Glyph> glyphs;
};

struct Line {
    Box box;
    std::vector<Number> numbers;
    std::vector<Glyph> glyphs;  // every glyph of the line, digits or not
};

struct Page {
    int number = 1;  // 1 for the first page of the file
    int width = 0, height = 0;
    int rotation = 0;  // degrees clockwise the page was turned to be read
    std::vector<Line> lines;
};

struct ZELK_API Result {
    std::string text;         // exactly what zelk-read prints for the file, without the line end
    std::vector<Page> pages;  // the pages read
    int pages_in_file = 1;
    bool negative = false;  // light ink on dark paper was found
    std::string path;       // the file read; empty for bytes and pixels
    std::string format;     // "PNG", "TIFF", ...; "pixels" for a pixel buffer

    // Every number of every page and line, in reading order; the pointers
    // are into this result.
    std::vector<const Number*> numbers() const;
    // What zelk-read --json gives for this file: one JSON object.
    std::string to_json() const;
    // zelk-read's tab-separated rows for this file, each with its line end:
    // one a number (path, page, line, x, y, width, height, text, confidence,
    // status), or one with the status "no numbers".
    std::string to_tsv() const;
    // The hOCR elements of this file's pages (div ocr_page, its ocr_line and
    // ocrx_word spans), the pages given the ids page_<first_id>, ...; a whole
    // document is hocr_head(), the pages of each file, hocr_foot().
    std::string to_hocr_pages(int first_id = 1) const;
};

enum class ErrorKind {
    unreadable,   // can't be opened or read
    not_image,    // no image file, or an empty one
    unsupported,  // an image of a format not read
    truncated,
    damaged,
    too_large,   // beyond the size limits
    no_storage,  // memory ran out
    too_costly,  // the reading would take too long
    models,      // the models could not be loaded
    usage,       // options or arguments that make no sense
};

// The word of a kind: "unreadable", "not_image", ...
ZELK_API const char* error_kind_name(ErrorKind kind);

class ZELK_API Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message);
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// What zelk-read writes for a file it could not read: the tab-separated line
// (with its line end) and the JSON object.
ZELK_API std::string error_tsv(const std::string& path, const Error& error);
ZELK_API std::string error_json(const std::string& path, const Error& error);

enum class Method { templates, deficiencies, profiles, combined };
enum class Threshold { flattened, otsu, sauvola };
enum class Layout {
    page,   // every line of the page
    line,   // the image is one line
    fields  // only the fields given, each as one line
};

struct Field {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ReadOptions {
    Threshold threshold = Threshold::flattened;
    Layout layout = Layout::page;
    std::vector<Field> fields;  // for Layout::fields
    bool digits_only = false;   // numbers as their digits alone
    float min_confidence = -1;  // below it a number is uncertain; < 0: the default
    int page = 0;               // 0 every page, else that one (1 the first)
};

struct ReaderConfig {
    Method method = Method::templates;
    // Folder of the model files; empty: $ZELK_MODELS, else the installation's,
    // found from where the library itself lies.
    std::string models;
    // Profile database of the methods profiles and combined; empty: prof.db
    // of the working folder when there is one, else the models folder's.
    std::string db;
};

class ZELK_API Reader {
public:
    // Loads the models of the method; throws Error (kind models) when they
    // can't be loaded.
    explicit Reader(const ReaderConfig& config = {});

    // Each read throws Error when the input can't be read.  A Reader may be
    // used from many threads at once.
    Result read_file(const std::string& path, const ReadOptions& options = {}) const;
    // An encoded image file held in memory.
    Result read_bytes(const void* data, std::size_t size, const ReadOptions& options = {}) const;
    // Rows of `width` pixels of `channels` bytes (1 grey, 3 RGB, 4 RGBA), each
    // row `stride` bytes after the one before (negative: bottom-up).
    Result read_pixels(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride, int channels,
                       const ReadOptions& options = {}) const;

    const ReaderConfig& config() const;

private:
    std::shared_ptr<const struct ReaderState> state_;
};

// The start and the end of an hOCR document (see Result::to_hocr_pages).
ZELK_API std::string hocr_head();
ZELK_API std::string hocr_foot();

// A field as zelk-read writes paths and messages in its lines: backslash,
// tab, line ends and other control characters as \\, \t, \n, \r, \xHH, so a
// name stays one field and maps back to its bytes.
ZELK_API std::string escape_field(const std::string& s);

// The version of the library, "1.0".
ZELK_API const char* version();

}  // namespace zelk

#endif
