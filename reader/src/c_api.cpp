// c_api.cpp - the C interface over zelk::Reader: opaque handles, results
// flattened to their numbers, and no exception let out.
#include <new>
#include <optional>

#include "zelk/reader.h"
#include "zelk/zelk.h"

// Carries C callers' requests to a C++ reader and hands back heap objects that the caller owns. A
// read goes through guarded, which runs it with the options translated by options_of and leaves a
// zelk_result, or null and, if the caller wants one, a zelk_error. The result accessors find a
// number by its index through number_at and lend pointers into the result, which end when it is
// freed. Each kind of object has its own free function, and all three accept null.
struct zelk_reader {
    zelk::Reader reader;
};

struct zelk_result {
    zelk::Result result;
    // Point into result's own pages, so result must not be changed once they are taken.
    std::vector<const zelk::Number*> numbers;
    mutable std::optional<std::string> json;  // made when first asked
};

struct zelk_error {
    zelk::ErrorKind kind;
    std::string message;
};

namespace {

// The caller owns the object and frees it with zelk_error_free. If it can't be allocated, *error
// becomes null, so the null result, not a set error, is what tells of failure.
void set_error(zelk_error** error, zelk::ErrorKind kind, const char* message) {
    if (error == nullptr) return;
    *error = new (std::nothrow) zelk_error{kind, message};
}

zelk::ReadOptions options_of(const zelk_options* o) {
    // Null options keep the defaults of ReadOptions. A threshold or layout that matches neither
    // constant tested falls to flattened or page.
    zelk::ReadOptions r;
    if (o == nullptr) return r;
    r.threshold = o->threshold == ZELK_THRESHOLD_OTSU      ? zelk::Threshold::otsu
                  : o->threshold == ZELK_THRESHOLD_SAUVOLA ? zelk::Threshold::sauvola
                                                           : zelk::Threshold::flattened;
    r.layout = o->layout == ZELK_LAYOUT_LINE     ? zelk::Layout::line
               : o->layout == ZELK_LAYOUT_FIELDS ? zelk::Layout::fields
                                                 : zelk::Layout::page;
    for (std::size_t i = 0; o->fields != nullptr && i < o->field_count; ++i)
        r.fields.push_back({o->fields[i].x, o->fields[i].y, o->fields[i].width, o->fields[i].height});
    r.digits_only = o->digits_only != 0;
    r.min_confidence = o->min_confidence;
    r.page = o->page;
    return r;
}

// Runs a read, turning every failure into an error object.
template <typename Read>
zelk_result* guarded(zelk_error** error, Read&& read) {
    // Cleared first so that a success leaves null behind; an error still held from an earlier call
    // must be freed before its pointer is passed in again.
    if (error != nullptr) *error = nullptr;
    try {
        auto* out = new zelk_result{read(), {}, {}};
        // Taken only once the Result is in its place on the heap, as the pointers lead into that
        // object's pages.
        out->numbers = out->result.numbers();
        return out;
    } catch (const zelk::Error& e) {
        set_error(error, e.kind(), e.what());
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so it has to be caught before the general case, or
        // it would be told as an unreadable image.
        set_error(error, zelk::ErrorKind::no_storage, "no storage for the image");
    } catch (const std::exception& e) {
        set_error(error, zelk::ErrorKind::unreadable, e.what());
    }
    return nullptr;
}

const zelk::Number* number_at(const zelk_result* r, std::size_t i) {
    return r != nullptr && i < r->numbers.size() ? r->numbers[i] : nullptr;
}

}  // namespace

extern "C" {

void zelk_options_init(zelk_options* o) {
    if (o == nullptr) return;
    *o = zelk_options{};
    // Negative asks for the built-in limit of 0.5. A 0 would leave only numbers with a '?' among
    // their digits marked uncertain.
    o->min_confidence = -1;
}

zelk_reader* zelk_reader_new(zelk_method method, const char* models, const char* db, zelk_error** error) {
    if (error != nullptr) *error = nullptr;
    zelk::ReaderConfig config;
    config.method = method == ZELK_METHOD_DEFICIENCIES ? zelk::Method::deficiencies
                    : method == ZELK_METHOD_PROFILES   ? zelk::Method::profiles
                    : method == ZELK_METHOD_COMBINED   ? zelk::Method::combined
                                                       : zelk::Method::templates;
    if (models != nullptr) config.models = models;
    if (db != nullptr) config.db = db;
    try {
        return new zelk_reader{zelk::Reader(config)};
    } catch (const zelk::Error& e) {
        set_error(error, e.kind(), e.what());
    } catch (const std::exception& e) {
        set_error(error, zelk::ErrorKind::models, e.what());
    }
    return nullptr;
}

void zelk_reader_free(zelk_reader* reader) { delete reader; }

zelk_result* zelk_read_file(const zelk_reader* reader, const char* path, const zelk_options* options,
                            zelk_error** error) {
    return guarded(error, [&] {
        // Thrown inside the lambda so that guarded makes it an error object. options_of runs in
        // there too, since copying the fields can run out of storage.
        if (reader == nullptr || path == nullptr) throw zelk::Error(zelk::ErrorKind::usage, "no reader or no path");
        return reader->reader.read_file(path, options_of(options));
    });
}

zelk_result* zelk_read_bytes(const zelk_reader* reader, const void* data, size_t size, const zelk_options* options,
                             zelk_error** error) {
    return guarded(error, [&] {
        if (reader == nullptr) throw zelk::Error(zelk::ErrorKind::usage, "no reader");
        return reader->reader.read_bytes(data, size, options_of(options));
    });
}

zelk_result* zelk_read_pixels(const zelk_reader* reader, const unsigned char* pixels, int width, int height,
                              ptrdiff_t stride, int channels, const zelk_options* options, zelk_error** error) {
    return guarded(error, [&] {
        if (reader == nullptr) throw zelk::Error(zelk::ErrorKind::usage, "no reader");
        return reader->reader.read_pixels(pixels, width, height, stride, channels, options_of(options));
    });
}

const char* zelk_result_text(const zelk_result* r) { return r != nullptr ? r->result.text.c_str() : nullptr; }

const char* zelk_result_json(const zelk_result* r) {
    if (r == nullptr) return nullptr;
    // Made once and kept, so the pointer stays good across later calls until zelk_result_free.
    if (!r->json) r->json = r->result.to_json();
    return r->json->c_str();
}

size_t zelk_result_number_count(const zelk_result* r) { return r != nullptr ? r->numbers.size() : 0; }

const char* zelk_result_number_text(const zelk_result* r, size_t i) {
    const zelk::Number* n = number_at(r, i);
    return n != nullptr ? n->text.c_str() : nullptr;
}

const char* zelk_result_number_digits(const zelk_result* r, size_t i) {
    const zelk::Number* n = number_at(r, i);
    return n != nullptr ? n->digits.c_str() : nullptr;
}

zelk_box zelk_result_number_box(const zelk_result* r, size_t i) {
    const zelk::Number* n = number_at(r, i);
    // page_box makes sides of at least 1 pixel, so a width of 0 tells a missing number from a read
    // one.
    if (n == nullptr) return zelk_box{0, 0, 0, 0};
    return zelk_box{n->box.x, n->box.y, n->box.width, n->box.height};
}

float zelk_result_number_confidence(const zelk_result* r, size_t i) {
    const zelk::Number* n = number_at(r, i);
    return n != nullptr ? n->confidence : 0.0f;
}

int zelk_result_number_uncertain(const zelk_result* r, size_t i) {
    const zelk::Number* n = number_at(r, i);
    // A missing number also gives 0, the answer for a sure one, so i must be checked against the
    // count first.
    return n != nullptr && n->uncertain ? 1 : 0;
}

void zelk_result_free(zelk_result* r) { delete r; }

zelk_error_kind zelk_error_get_kind(const zelk_error* e) {
    // The plain cast needs ErrorKind and zelk_error_kind to number their kinds alike.
    return e != nullptr ? static_cast<zelk_error_kind>(e->kind) : ZELK_ERROR_USAGE;
}

const char* zelk_error_message(const zelk_error* e) { return e != nullptr ? e->message.c_str() : ""; }

const char* zelk_error_kind_name(zelk_error_kind kind) {
    // Needs UNREADABLE to stay the lowest kind and USAGE the highest; a number outside them never
    // reaches the cast.
    if (kind < ZELK_ERROR_UNREADABLE || kind > ZELK_ERROR_USAGE) return "?";
    return zelk::error_kind_name(static_cast<zelk::ErrorKind>(kind));
}

void zelk_error_free(zelk_error* e) { delete e; }

const char* zelk_version(void) { return zelk::version(); }

}  // extern "C"
