// codecs.cpp - PNG, JPEG, TIFF and BMP into grey through Debian's libraries.
//
// Each decoder asks the library for the image size first and refuses images
// beyond the limits before the raster is allocated.  libpng and libjpeg
// report fatal errors through longjmp, which is why the C++ objects of those
// decoders live outside the jumped-over frames.
//
// libpng (with zlib), libjpeg and libtiff (with the compression libraries it
// pulls in) are opened when the first file of their format is read, not when
// the program starts: linking them costs every run of a console program that
// reads a bit map more than its whole recognition.  Each library is a table
// of the functions used here, filled once.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "scan_internal.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS SCAN_MAX_SIDE
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// A library opened at run time, for as long as the process lives.  Its own
// calls into the libraries below it are bound when first made: binding all of
// them at once took about 0.1 ms of a run on a PNG file.
class Library {
public:
    explicit Library(const char* soname) : handle_(dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {}
    // Sets *fn to the function of that name; false when there is none.
    template <typename F>
    bool get(F** fn, const char* name) const {
        *fn = handle_ == nullptr ? nullptr : reinterpret_cast<F*>(dlsym(handle_, name));
        return *fn != nullptr;
    }

private:
    void* handle_;
};

// The members of a table of library functions, each named and typed as the
// library's header declares it, and the filling of the table from the
// library so; ok says whether all of them are there.
#define DECLARE_FUNCTION(f) decltype(&::f) f = nullptr;
#define LOAD_FUNCTION(f) ok = so.get(&f, #f) && ok;

// The grey of each opaque grey pixel (v, v, v, 255), as scan_grey gives it.
std::array<unsigned char, 256> opaque_grey_table() {
    std::array<unsigned char, 256> opaque_grey;
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned g[4] = {v, v, v, 255};
        opaque_grey[v] = scan_grey(g, 4, 255, true);
    }
    return opaque_grey;
}

// Grey image from rows of 8-bit grey without alpha, as the same pixels in RGBA give it.
ImagePtr grey_of_grey(const unsigned char* pixels, int rows, int cols) {
    ImagePtr grey(try_newimage(rows, cols));
    if (!grey) return grey;
    const std::array<unsigned char, 256> opaque_grey = opaque_grey_table();
    for (int r = 0; r < rows; ++r) {
        const unsigned char* p = pixels + static_cast<std::size_t>(r) * cols;
        unsigned char* out = grey->data[r];
        for (int c = 0; c < cols; ++c) out[c] = opaque_grey[p[c]];
    }
    return grey;
}

// Grey image from rows of 8-bit RGBA.
ImagePtr grey_of_rgba(const unsigned char* rgba, int rows, int cols) {
    ImagePtr grey(try_newimage(rows, cols));
    if (!grey) return grey;
    unsigned s[4];
    // Most pixels of a scan are opaque grey: their values, as scan_grey gives them, once.
    const std::array<unsigned char, 256> opaque_grey = opaque_grey_table();
    for (int r = 0; r < rows; ++r) {
        const unsigned char* p = rgba + static_cast<std::size_t>(r) * cols * 4;
        for (int c = 0; c < cols; ++c, p += 4) {
            if (p[3] == 255 && p[0] == p[1] && p[1] == p[2]) {
                grey->data[r][c] = opaque_grey[p[0]];
                continue;
            }
            for (int k = 0; k < 4; ++k) s[k] = p[k];
            grey->data[r][c] = scan_grey(s, 4, 255, true);
        }
    }
    return grey;
}

// ---- PNG ------------------------------------------------------------------------

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library opened below is libpng16.so.16");
constexpr const char* kPngLibrary = "libpng16.so.16";

// clang-format off
#define PNG_FUNCTIONS(F)                                                                        \
    F(png_create_read_struct) F(png_create_info_struct) F(png_destroy_read_struct)              \
    F(png_set_read_fn) F(png_set_user_limits) F(png_get_io_ptr) F(png_error) F(png_longjmp)     \
    F(png_set_longjmp_fn) F(png_read_info) F(png_get_image_width) F(png_get_image_height)       \
    F(png_set_expand) F(png_set_scale_16) F(png_set_gray_to_rgb) F(png_set_add_alpha)           \
    F(png_set_interlace_handling) F(png_read_update_info) F(png_get_rowbytes) F(png_read_image) \
    F(png_get_color_type) F(png_get_valid) F(png_set_read_status_fn) F(png_get_bit_depth) F(png_get_channels)   \
    F(png_get_interlace_type)
// clang-format on

struct Png {
    explicit Png(const Library& so) { PNG_FUNCTIONS(LOAD_FUNCTION) }
    bool ok = true;
    PNG_FUNCTIONS(DECLARE_FUNCTION)
};

const Png& png_library() {
    static const Png table{Library(kPngLibrary)};
    return table;
}

struct PngSource {
    const unsigned char* bytes;
    std::size_t size, at;
    bool short_read = false;
    bool costly = false;
    char message[200] = "";
};

// After each row: a file whose time is spent is given up.
void png_on_row(png_structp png, png_uint_32, int) {
    if (!scan_out_of_time()) return;
    static_cast<PngSource*>(png_library().png_get_io_ptr(png))->costly = true;
    png_library().png_error(png, "too costly");
}

// The chunks of a PNG file: whether they run whole up to the end chunk, and
// how many bytes of image data (IDAT) they hold.  The walk stands for the
// library's reading of what follows the image.
struct PngChunks {
    bool complete = false;
    std::uint64_t image_data = 0;
};

PngChunks png_chunks(const unsigned char* bytes, std::size_t size) {
    PngChunks c;
    std::size_t at = 8;
    while (size - at >= 12) {
        const std::size_t length = static_cast<std::size_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                                   bytes[at + 2] << 8 | bytes[at + 3];
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) {
            c.complete = true;
            break;
        }
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) c.image_data += length;
        if (length > size - at - 12) break;
        at += 12 + length;
    }
    return c;
}

// Most bytes of image data a PNG of this header can need: its filtered rows
// (twice over for the passes of an interlaced one), and what deflate adds to
// data it can't compress.  The library inflates all image data once the last
// row is read; more than this is data no row needs, which could inflate to
// gigabytes from a small file.
std::uint64_t png_image_data_bound(std::uint64_t width, std::uint64_t height, unsigned channels, unsigned depth,
                                   bool interlaced) {
    const std::uint64_t rows = ((width * channels * depth + 7) / 8 + 1) * height * (interlaced ? 2 : 1);
    return rows + rows / 256 + 65536;
}

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_library().png_get_io_ptr(png));
    if (src->size - src->at < n) {
        src->short_read = true;
        png_library().png_error(png, "truncated");
    }
    std::memcpy(out, src->bytes + src->at, n);
    src->at += n;
}

void png_on_error(png_structp png, png_const_charp msg) {
    const Png& lib = png_library();
    auto* src = static_cast<PngSource*>(lib.png_get_io_ptr(png));
    if (src != nullptr && src->message[0] == '\0') std::snprintf(src->message, sizeof src->message, "%s", msg);
    lib.png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

// The part that libpng may jump out of: plain data only.  Grey without
// transparency comes as one 8-bit sample a pixel (*grey), all else as RGBA.
bool png_decode(const Png& lib, png_structp png, png_infop info, std::uint64_t image_data, std::vector<unsigned char>* rgba,
                std::vector<png_bytep>* rows, png_uint_32* width, png_uint_32* height, bool* grey, ScanFile* out) {
    // What png_jmpbuf does, through the table.
    if (setjmp(*lib.png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) return false;
    lib.png_read_info(png, info);
    *width = lib.png_get_image_width(png, info);
    *height = lib.png_get_image_height(png, info);
    if (!scan_size_ok(*width, *height, out)) return true;
    if (image_data > png_image_data_bound(*width, *height, lib.png_get_channels(png, info),
                                          lib.png_get_bit_depth(png, info),
                                          lib.png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)) {
        scan_fail(out, ScanStatus::damaged, "damaged PNG data (more image data than the image can hold)");
        return true;
    }
    *grey =
        lib.png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY && lib.png_get_valid(png, info, PNG_INFO_tRNS) == 0;
    lib.png_set_expand(png);
    lib.png_set_scale_16(png);
    if (!*grey) {
        lib.png_set_gray_to_rgb(png);
        lib.png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    }
    lib.png_set_interlace_handling(png);
    lib.png_read_update_info(png, info);
    const std::size_t samples = *grey ? 1 : 4;
    if (lib.png_get_rowbytes(png, info) != static_cast<std::size_t>(*width) * samples) {
        lib.png_error(png, "unexpected row layout");
    }
    rgba->resize(static_cast<std::size_t>(*width) * *height * samples);
    rows->resize(*height);
    for (png_uint_32 r = 0; r < *height; ++r)
        (*rows)[r] = rgba->data() + static_cast<std::size_t>(r) * *width * samples;
    lib.png_set_read_status_fn(png, png_on_row);
    lib.png_read_image(png, rows->data());
    return true;
}

}  // namespace

ScanFile decode_png(const unsigned char* bytes, std::size_t size) {
    ScanFile out;
    out.format = "PNG";
    const Png& lib = png_library();
    if (!lib.ok) {
        scan_fail(&out, ScanStatus::unsupported,
                  std::string("PNG files need libpng (") + kPngLibrary + "), which can't be loaded");
        return out;
    }
    PngSource src{bytes, size, 0};
    png_structp png = lib.png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_on_error, png_on_warning);
    png_infop info = png ? lib.png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        lib.png_destroy_read_struct(&png, nullptr, nullptr);
        scan_fail(&out, ScanStatus::no_storage, "no storage for the PNG reader");
        return out;
    }
    lib.png_set_read_fn(png, &src, png_read_bytes);
    // The library's own limit on the sides would call a large image damaged:
    // scan_size_ok says it is too large.
    lib.png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    std::vector<unsigned char> rgba;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    bool grey = false;
    const PngChunks chunks = png_chunks(bytes, size);
    bool done = false;
    try {
        done = png_decode(lib, png, info, chunks.image_data, &rgba, &rows, &width, &height, &grey, &out);
    } catch (const std::bad_alloc&) {
        lib.png_destroy_read_struct(&png, &info, nullptr);
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
    lib.png_destroy_read_struct(&png, &info, nullptr);
    if (!done) {
        if (src.short_read) scan_fail(&out, ScanStatus::truncated, "truncated file");
        else if (src.costly) scan_fail(&out, ScanStatus::too_costly, scan_too_costly_message());
        else if (std::strstr(src.message, "memory") != nullptr)
            scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        else scan_fail(&out, ScanStatus::damaged, std::string("damaged PNG data (") + src.message + ")");
        return out;
    }
    if (!out.error.empty()) return out;
    if (!chunks.complete) {
        scan_fail(&out, ScanStatus::truncated, "truncated file");
        return out;
    }
    const auto of_pixels = grey ? grey_of_grey : grey_of_rgba;
    return scan_done(std::move(out), of_pixels(rgba.data(), static_cast<int>(height), static_cast<int>(width)));
}

// ---- JPEG -----------------------------------------------------------------------

namespace {

static_assert(JPEG_LIB_VERSION == 62, "the library opened below is libjpeg.so.62");
constexpr const char* kJpegLibrary = "libjpeg.so.62";

// clang-format off
#define JPEG_FUNCTIONS(F)                                                                                \
    F(jpeg_std_error) F(jpeg_CreateDecompress) F(jpeg_mem_src) F(jpeg_read_header)                       \
    F(jpeg_start_decompress) F(jpeg_read_scanlines) F(jpeg_finish_decompress) F(jpeg_destroy_decompress)
// clang-format on

struct Jpeg {
    explicit Jpeg(const Library& so) { JPEG_FUNCTIONS(LOAD_FUNCTION) }
    bool ok = true;
    JPEG_FUNCTIONS(DECLARE_FUNCTION)
};

const Jpeg& jpeg_library() {
    static const Jpeg table{Library(kJpegLibrary)};
    return table;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated = false;
    bool corrupt = false;    // a warning that the data is corrupt
    bool too_many_scans = false;
    bool costly = false;
    char message[JMSG_LENGTH_MAX] = "";
    char warning[JMSG_LENGTH_MAX] = "";  // the first corrupt-data warning
};

void jpeg_on_error(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void jpeg_on_message(j_common_ptr info, int level) {
    // Warnings (level -1): data ending early, or corrupt data the library
    // steps over (the image it gives is not the file's).
    if (level >= 0) return;
    auto* e = reinterpret_cast<JpegError*>(info->err);
    switch (info->err->msg_code) {
        case JWRN_JPEG_EOF: e->truncated = true; break;
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            if (!e->corrupt) (*info->err->format_message)(info, e->warning);
            e->corrupt = true;
            break;
        default: break;
    }
}

// Called as the library works through the file: too many scans, or a file
// whose time is spent, end the decoding.
void jpeg_on_progress(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > SCAN_MAX_JPEG_SCANS) e->too_many_scans = true;
    else if (scan_out_of_time()) e->costly = true;
    else return;
    std::longjmp(e->jump, 1);
}

bool jpeg_decode(const Jpeg& lib, jpeg_decompress_struct* d, const unsigned char* bytes, std::size_t size,
                 std::vector<unsigned char>* pixels, int* rows, int* cols, int* channels, ScanFile* out) {
    auto* e = reinterpret_cast<JpegError*>(d->err);
    jpeg_progress_mgr* progress = d->progress;  // cleared by the creation below
    if (setjmp(e->jump)) return false;
    // What jpeg_create_decompress does, through the table.
    lib.jpeg_CreateDecompress(d, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    d->progress = progress;
    lib.jpeg_mem_src(d, bytes, static_cast<unsigned long>(size));
    lib.jpeg_read_header(d, TRUE);
    if (!scan_size_ok(d->image_width, d->image_height, out)) return true;
    // CMYK can't be made grey by the library; the rest can.
    const bool cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
    d->out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    lib.jpeg_start_decompress(d);
    *rows = static_cast<int>(d->output_height);
    *cols = static_cast<int>(d->output_width);
    *channels = d->output_components;
    pixels->resize(static_cast<std::size_t>(*rows) * *cols * *channels);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = pixels->data() + static_cast<std::size_t>(d->output_scanline) * *cols * *channels;
        lib.jpeg_read_scanlines(d, &row, 1);
    }
    lib.jpeg_finish_decompress(d);
    return true;
}

}  // namespace

ScanFile decode_jpeg(const unsigned char* bytes, std::size_t size) {
    ScanFile out;
    out.format = "JPEG";
    const Jpeg& lib = jpeg_library();
    if (!lib.ok) {
        scan_fail(&out, ScanStatus::unsupported,
                  std::string("JPEG files need libjpeg (") + kJpegLibrary + "), which can't be loaded");
        return out;
    }
    jpeg_decompress_struct d{};
    JpegError e;
    d.err = lib.jpeg_std_error(&e.mgr);
    e.mgr.error_exit = jpeg_on_error;
    e.mgr.emit_message = jpeg_on_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpeg_on_progress;
    d.progress = &progress;
    std::vector<unsigned char> pixels;
    int rows = 0, cols = 0, channels = 1;
    bool done = false;
    try {
        done = jpeg_decode(lib, &d, bytes, size, &pixels, &rows, &cols, &channels, &out);
    } catch (const std::bad_alloc&) {
        lib.jpeg_destroy_decompress(&d);
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
    lib.jpeg_destroy_decompress(&d);
    if (!done) {
        if (e.too_many_scans)
            scan_fail(&out, ScanStatus::too_costly,
                      "too costly to decode (more than " + std::to_string(SCAN_MAX_JPEG_SCANS) + " scans)");
        else if (e.costly) scan_fail(&out, ScanStatus::too_costly, scan_too_costly_message());
        else if (e.mgr.msg_code == JERR_OUT_OF_MEMORY)
            scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        else scan_fail(&out, ScanStatus::damaged, std::string("damaged JPEG data (") + e.message + ")");
        return out;
    }
    if (!out.error.empty()) return out;
    if (e.truncated) {
        scan_fail(&out, ScanStatus::truncated, "truncated file");
        return out;
    }
    if (e.corrupt) {
        scan_fail(&out, ScanStatus::damaged, std::string("damaged JPEG data (") + e.warning + ")");
        return out;
    }
    ImagePtr grey(try_newimage(rows, cols));
    if (!grey) {
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
    for (int r = 0; r < rows; ++r) {
        const unsigned char* p = pixels.data() + static_cast<std::size_t>(r) * cols * channels;
        for (int c = 0; c < cols; ++c) {
            if (channels == 1) {
                grey->data[r][c] = p[c];
            } else {
                // Adobe's CMYK JPEGs store the inks inverted: 255 is no ink.
                const unsigned char* k = p + static_cast<std::size_t>(c) * 4;
                const unsigned rgb[3] = {k[0] * k[3] / 255u, k[1] * k[3] / 255u, k[2] * k[3] / 255u};
                grey->data[r][c] = scan_grey(rgb, 3, 255, false);
            }
        }
    }
    out.grey = std::move(grey);
    out.status = ScanStatus::ok;
    return out;
}

// ---- BMP ------------------------------------------------------------------------

ScanFile decode_bmp(const unsigned char* bytes, std::size_t size) {
    ScanFile out;
    out.format = "BMP";
    // Run-length compressed rasters (compression 1 and 2 of the header) are
    // beyond the decoder.
    if (size >= 34 && (bytes[30] == 1 || bytes[30] == 2) && bytes[31] == 0 && bytes[32] == 0 && bytes[33] == 0 &&
        bytes[14] >= 40) {
        scan_fail(&out, ScanStatus::unsupported, "unsupported format (run-length compressed BMP)");
        return out;
    }
    // The decoder fills a raster cut short without a word: measure it first.
    if (size >= 30) {
        auto u32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                   static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
        };
        auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
        const std::uint32_t header = u32(14), offset = u32(10);
        std::uint64_t width = 0, height = 0, bits = 0;
        if (header == 12) {
            width = u16(18);
            height = u16(20);
            bits = u16(24);
        } else if (header >= 40 && size >= 34 && (u32(30) == 0 || u32(30) == 3)) {
            width = static_cast<std::int32_t>(u32(18)) < 0 ? 0 : u32(18);
            const std::int32_t h = static_cast<std::int32_t>(u32(22));
            height = h < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(h)) : static_cast<std::uint64_t>(h);
            bits = u16(28);
        }
        const std::uint64_t stride = (width * bits + 31) / 32 * 4;
        const bool sized = bits != 0 && width <= static_cast<std::uint64_t>(SCAN_MAX_SIDE) &&
                           height <= static_cast<std::uint64_t>(SCAN_MAX_SIDE);
        if (sized && offset + stride * height > size) {
            scan_fail(&out, ScanStatus::truncated, "truncated file");
            return out;
        }
        // The decoder takes a colour index past the palette from memory it
        // never filled: such a pixel makes the file damaged.
        if (sized && (bits == 1 || bits == 4 || bits == 8) && (header == 12 || header >= 40)) {
            const std::int64_t room = static_cast<std::int64_t>(offset) - 14 - (header == 12 ? 24 : header);
            const std::int64_t colours = header == 12 ? room / 3 : room / 4;
            if (colours > 0 && colours < (std::int64_t{1} << bits)) {
                for (std::uint64_t r = 0; r < height; ++r) {
                    const unsigned char* row = bytes + offset + stride * r;
                    for (std::uint64_t c = 0; c < width; ++c) {
                        const unsigned shift = static_cast<unsigned>(8 - bits - (c * bits) % 8);
                        const unsigned index = (row[c * bits / 8] >> shift) & ((1u << bits) - 1);
                        if (index >= colours) {
                            scan_fail(&out, ScanStatus::damaged,
                                      "damaged BMP data (a colour index past the palette of " +
                                          std::to_string(colours) + ")");
                            return out;
                        }
                    }
                }
            }
        }
    }
    int width = 0, height = 0, comp = 0;
    const int length = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    if (!stbi_info_from_memory(bytes, length, &width, &height, &comp)) {
        scan_fail(&out, ScanStatus::damaged,
                  std::string("damaged or unsupported BMP data (") + stbi_failure_reason() + ")");
        return out;
    }
    if (!scan_size_ok(width, height, &out)) return out;
    std::unique_ptr<unsigned char, void (*)(void*)> rgba(
        stbi_load_from_memory(bytes, length, &width, &height, &comp, 4), stbi_image_free);
    if (!rgba) {
        const std::string why = stbi_failure_reason();
        // stb says "bad file" or "file too short" when the raster is cut off.
        if (why.find("short") != std::string::npos || why.find("bad file") != std::string::npos)
            scan_fail(&out, ScanStatus::truncated, "truncated file");
        else if (why == "outofmem") scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        else scan_fail(&out, ScanStatus::damaged, "damaged or unsupported BMP data (" + why + ")");
        return out;
    }
    return scan_done(std::move(out), grey_of_rgba(rgba.get(), height, width));
}

// ---- TIFF -----------------------------------------------------------------------

namespace {

constexpr const char* kTiffLibrary = "libtiff.so.6";

// clang-format off
#define TIFF_FUNCTIONS(F)                                                        \
    F(TIFFClientOpen) F(TIFFClose) F(TIFFGetField) F(TIFFNumberOfDirectories)    \
    F(TIFFReadRGBAImageOriented) F(TIFFSetErrorHandler) F(TIFFSetWarningHandler) \
    F(TIFFSetDirectory)
// clang-format on

struct Tiff {
    explicit Tiff(const Library& so) { TIFF_FUNCTIONS(LOAD_FUNCTION) }
    bool ok = true;
    TIFF_FUNCTIONS(DECLARE_FUNCTION)
};

thread_local std::string tiff_message;

void tiff_on_error(const char*, const char* fmt, va_list ap) {
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    if (tiff_message.empty()) tiff_message = buffer;
}

const Tiff& tiff_library() {
    static const Tiff table = [] {
        Tiff lib{Library(kTiffLibrary)};
        if (lib.ok) {
            lib.TIFFSetErrorHandler(tiff_on_error);
            lib.TIFFSetWarningHandler(nullptr);
        }
        return lib;
    }();
    return table;
}

// The bytes of the file, as the library's client procedures read them: the
// file is never opened again, nor mapped.
struct TiffSource {
    const unsigned char* bytes;
    toff_t size, at = 0;
    bool costly = false;
};

tmsize_t tiff_read(thandle_t handle, void* buffer, tmsize_t n) {
    auto* src = static_cast<TiffSource*>(handle);
    if (scan_out_of_time()) {
        src->costly = true;
        return -1;
    }
    if (n < 0 || src->at >= src->size) return 0;
    const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), src->size - src->at);
    std::memcpy(buffer, src->bytes + src->at, count);
    src->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* src = static_cast<TiffSource*>(handle);
    const toff_t base = whence == SEEK_CUR ? src->at : whence == SEEK_END ? src->size : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
    src->at = base + offset;  // past the end reads nothing
    return src->at;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

}  // namespace

ScanFile decode_tiff(const unsigned char* bytes, std::size_t size) {
    ScanFile out;
    out.format = "TIFF";
    // The first directory lies where the header says; a file cut before it
    // is truncated, whatever the library makes of it.
    if (size >= 8 && bytes[2] != '+' && bytes[3] != '+') {
        const bool little = bytes[0] == 'I';
        std::uint32_t at = 0;
        for (int i = 0; i < 4; ++i) at |= static_cast<std::uint32_t>(bytes[little ? 4 + i : 7 - i]) << (8 * i);
        if (at + 2ull > size) {
            scan_fail(&out, ScanStatus::truncated, "truncated file");
            return out;
        }
    }
    const Tiff& lib = tiff_library();
    if (!lib.ok) {
        scan_fail(&out, ScanStatus::unsupported,
                  std::string("TIFF files need libtiff (") + kTiffLibrary + "), which can't be loaded");
        return out;
    }
    tiff_message.clear();
    TiffSource src{bytes, size};
    auto out_of_memory = [] { return tiff_message.find("memory") != std::string::npos; };
    // "m": no mapping, every byte comes through tiff_read.
    const std::unique_ptr<TIFF, decltype(lib.TIFFClose)> tif(
        lib.TIFFClientOpen("TIFF file", "rm", &src, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                           tiff_unmap),
        lib.TIFFClose);
    if (!tif) {
        const bool cut = tiff_message.find("end of file") != std::string::npos ||
                         tiff_message.find("Cannot read") != std::string::npos;
        if (src.costly) scan_fail(&out, ScanStatus::too_costly, scan_too_costly_message());
        else if (out_of_memory()) scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        else
            scan_fail(&out, cut ? ScanStatus::truncated : ScanStatus::damaged,
                      cut ? "truncated file" : "damaged TIFF data (" + tiff_message + ")");
        return out;
    }
    out.pages = lib.TIFFNumberOfDirectories(tif.get());
    if (scan_context.page > 1) {
        if (scan_context.page > out.pages || !lib.TIFFSetDirectory(tif.get(), static_cast<tdir_t>(scan_context.page - 1))) {
            scan_fail(&out, ScanStatus::damaged,
                      "no page " + std::to_string(scan_context.page) + " in a file of " + std::to_string(out.pages) +
                          (out.pages == 1 ? " page" : " pages"));
            return out;
        }
        out.page = scan_context.page;
    }
    std::uint32_t width = 0, height = 0;
    lib.TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    lib.TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) {
        scan_fail(&out, ScanStatus::damaged, "the TIFF image has no pixels");
        return out;
    }
    if (!scan_size_ok(width, height, &out)) return out;
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    const int read = lib.TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1);
    if (read == 0) {
        const bool cut = tiff_message.find("Read error") != std::string::npos ||
                         tiff_message.find("end of file") != std::string::npos ||
                         tiff_message.find("short") != std::string::npos;
        if (src.costly) scan_fail(&out, ScanStatus::too_costly, scan_too_costly_message());
        else if (out_of_memory()) scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        else
            scan_fail(&out, cut ? ScanStatus::truncated : ScanStatus::damaged,
                      cut ? "truncated file" : "damaged or unsupported TIFF data (" + tiff_message + ")");
        return out;
    }
    ImagePtr grey(try_newimage(static_cast<int>(height), static_cast<int>(width)));
    if (!grey) {
        scan_fail(&out, ScanStatus::no_storage, "no storage for the image");
        return out;
    }
    unsigned s[4];
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint32_t p = raster[static_cast<std::size_t>(r) * width + c];
            s[0] = TIFFGetR(p);
            s[1] = TIFFGetG(p);
            s[2] = TIFFGetB(p);
            s[3] = TIFFGetA(p);
            grey->data[r][c] = scan_grey(s, 4, 255, true);
        }
    out.grey = std::move(grey);
    out.status = ScanStatus::ok;
    return out;
}
