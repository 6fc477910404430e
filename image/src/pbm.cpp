// pbm.cpp - reader and writer of the portable bitmap family.
//
//   Input_PBM    reads bit maps and grey maps (P1, P2, P4, P5), refuses P3/P6
//   read_pbm     the same reading with every outcome a status
//   fopen_regular  opens a regular file, never blocking on a FIFO
//   Output_PBM   writes an ASCII grey map (P2) with an "#origin" comment
//   pbm_getln    next header line that is neither empty nor a comment
//   get_num_pbm  next header number
//   pbm_param    interprets a comment line ("#origin col row")
//
// The header is read line by line into a buffer of 256 bytes; anything that
// would not fit, or a header that breaks off, is refused as not a PBM file
// rather than read past the buffer.  Raster values are not scaled by the
// maximum value, except two-byte samples of a raw grey map, which have to be
// brought into a byte.  When a pixel can't be read, it and every later pixel
// repeat the last value read.
#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

int PBM_SE_ORIGIN_ROW = 0;
int PBM_SE_ORIGIN_COL = 0;

namespace {

constexpr int kMaxLineChars = PBM_LINE_SIZE - 2;  // before the line end
constexpr int kMaxDigits = 79;

// Whitespace as the C library's number scanning skips it.
bool scan_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// "%d" over a string: skips white space, takes an optional sign and at least
// one digit.  On success stores the value and advances p.
bool scan_int(const char*& p, int& out) {
    const char* s = p;
    while (scan_space(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        if (v < INT_MAX) v = v * 10 + (*s - '0');  // saturates: no overflow
        ++s;
    }
    if (v > INT_MAX) v = INT_MAX;
    out = static_cast<int>(negative ? -v : v);
    p = s;
    return true;
}

// "%d" over a stream, keeping the low 8 bits of the value.  Unsigned
// arithmetic wraps, so the low byte is that of the true value.
bool scan_pixel(std::FILE* f, unsigned char& out) {
    int c = getc_unlocked(f);
    while (scan_space(c)) c = getc_unlocked(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = (c == '-');
        c = getc_unlocked(f);
    }
    if (c < '0' || c > '9') {
        if (c != EOF) ungetc(c, f);
        return false;
    }
    unsigned v = 0;
    do {
        v = v * 10u + static_cast<unsigned>(c - '0');
        c = getc_unlocked(f);
    } while (c >= '0' && c <= '9');
    if (c != EOF) ungetc(c, f);
    out = static_cast<unsigned char>(negative ? 0u - v : v);
    return true;
}

// Eight pixels (1 for a set bit, most significant first) for every byte.
constexpr std::array<std::array<unsigned char, 8>, 256> kBitPixels = [] {
    std::array<std::array<unsigned char, 8>, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k) t[b][k] = static_cast<unsigned char>((b >> (7 - k)) & 1);
    return t;
}();

void read_ascii_raster(std::FILE* f, Image* im) {
    unsigned char last = 0;
    bool ended = false;
    const int rows = im->info->rows, cols = im->info->cols;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = im->data[i];
        int j = 0;
        for (; j < cols && !ended; ++j) {
            if (scan_pixel(f, last)) {
                row[j] = last;
            } else {
                ended = true;
                break;
            }
        }
        if (j < cols) std::memset(row + j, last, static_cast<std::size_t>(cols - j));
    }
}

void read_bitmap_raster(std::FILE* f, Image* im) {
    const int rows = im->info->rows, cols = im->info->cols;
    const std::size_t row_bytes = (static_cast<std::size_t>(cols) + 7) / 8;
    std::vector<unsigned char> packed(row_bytes);
    unsigned char last = 0;
    bool ended = false;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = im->data[i];
        std::size_t got = ended ? 0 : std::fread(packed.data(), 1, row_bytes, f);
        if (got < row_bytes) ended = true;
        // Pixels covered by the bytes that arrived.
        const std::size_t have = got * 8 < static_cast<std::size_t>(cols) ? got * 8 : static_cast<std::size_t>(cols);
        std::size_t j = 0;
        for (; j + 8 <= have; j += 8) std::memcpy(row + j, kBitPixels[packed[j / 8]].data(), 8);
        for (; j < have; ++j) row[j] = kBitPixels[packed[j / 8]][j % 8];
        if (have > 0) last = row[have - 1];
        if (have < static_cast<std::size_t>(cols)) std::memset(row + have, last, static_cast<std::size_t>(cols) - have);
    }
}

// A two-byte sample in a byte: scaled by the maximum value and rounded up,
// so that a sample counts as ink (non-zero) exactly when it was non-zero.
unsigned char narrow_sample(unsigned sample, unsigned maxval) {
    if (sample >= maxval) return 255;
    return static_cast<unsigned char>((sample * 255u + maxval - 1) / maxval);
}

void read_greymap_raster(std::FILE* f, Image* im, int maxval) {
    const int rows = im->info->rows;
    const auto cols = static_cast<std::size_t>(im->info->cols);
    const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
    std::vector<unsigned char> wide(sample_bytes == 2 ? cols * 2 : 0);
    unsigned char last = 0;
    bool ended = false;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = im->data[i];
        std::size_t got = 0;
        if (!ended && sample_bytes == 1) got = std::fread(row, 1, cols, f);
        if (!ended && sample_bytes == 2) {
            got = std::fread(wide.data(), 1, cols * 2, f) / 2;
            for (std::size_t j = 0; j < got; ++j)
                row[j] = narrow_sample(static_cast<unsigned>(wide[2 * j]) << 8 | wide[2 * j + 1],
                                       static_cast<unsigned>(maxval));
        }
        if (got < cols) ended = true;
        if (got > 0) last = row[got - 1];
        if (got < cols) std::memset(row + got, last, cols - got);
    }
}

// Closes the file when the reader leaves.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The magic and the numbers of the header; false when they don't read.
bool read_header(std::FILE* f, PbmHeader* h) {
    char buf[PBM_LINE_SIZE];
    if (pbm_getln(f, buf) != 0 || buf[0] != 'P' || buf[1] < '1' || buf[1] > '6') return false;
    const int pbm_class = buf[1] - '0';
    int bp = 2, width = 0, height = 0, maxval = 1;
    bool ok = get_num_pbm(f, buf, &bp, &width) == 0 && get_num_pbm(f, buf, &bp, &height) == 0;
    if (ok && pbm_class != 1 && pbm_class != 4) ok = get_num_pbm(f, buf, &bp, &maxval) == 0;
    if (!ok) return false;
    *h = PbmHeader{pbm_class, width, height, maxval};
    return true;
}

void report_header(const PbmHeader& h) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nPBM file class %d size %d columns X %d rows Max=%d\n", h.pbm_class, h.width, h.height,
                 h.maxval);
}

// Moves the origin of the header's comments into the image.
void take_origin(Image* im) {
    im->info->origin_row = PBM_SE_ORIGIN_ROW;
    im->info->origin_col = PBM_SE_ORIGIN_COL;
    PBM_SE_ORIGIN_ROW = 0;
    PBM_SE_ORIGIN_COL = 0;
}

void read_raster(std::FILE* f, Image* im, const PbmHeader& h) {
    switch (h.pbm_class) {
        case 1:
        case 2: read_ascii_raster(f, im); break;
        case 4: read_bitmap_raster(f, im); break;
        default: read_greymap_raster(f, im, h.maxval); break;
    }
}

// Opens a regular file for reading; null for anything else (a folder, a
// FIFO, which would block the open, a device).  *folder tells a folder.
std::FILE* open_regular(const char* fn, bool* folder) {
    *folder = false;
    const int fd = ::open(fn, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    *folder = stated && S_ISDIR(st.st_mode);
    if (!stated || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return f;
}

// The header comments write the program-wide origin variables.
std::mutex reader_mutex;

}  // namespace

void pbm_param(const char* s) {
    if (s[0] != '#') return;
    const char* key = s + 1;
    std::size_t len = 0;
    while (key[len] != '\0' && key[len] != ' ' && key[len] != '\n') ++len;
    static constexpr char kOrigin[] = "origin";
    if (len != sizeof kOrigin - 1) return;
    for (std::size_t k = 0; k < len; ++k) {
        char c = key[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kOrigin[k]) return;
    }
    const char* p = key + len;
    int col = 0, row = 0;
    if (!scan_int(p, col)) return;
    PBM_SE_ORIGIN_COL = col;
    if (!scan_int(p, row)) return;
    PBM_SE_ORIGIN_ROW = row;
}

int pbm_getln(std::FILE* f, char* buf) {
    for (;;) {
        int len = 0;
        for (;;) {
            int c = getc_unlocked(f);
            if (c == EOF) return -1;
            if (c == '\n') break;
            if (len > kMaxLineChars) return -1;  // room for one CR past the limit
            buf[len++] = static_cast<char>(c);
        }
        if (len > 0 && buf[len - 1] == '\r') --len;
        if (len > kMaxLineChars) return -1;
        buf[len] = '\n';
        buf[len + 1] = '\0';
        if (buf[0] == '#') {
            pbm_param(buf);
            continue;
        }
        if (buf[0] == '\n') continue;
        return 0;
    }
}

int get_num_pbm(std::FILE* f, char* buf, int* bp, int* val) {
    while (buf[*bp] == ' ' || buf[*bp] == '\t' || buf[*bp] == '\n') {
        if (buf[*bp] == '\n') {
            if (pbm_getln(f, buf) != 0) return -1;
            *bp = 0;
        } else {
            ++*bp;
        }
    }
    long long v = 0;
    int digits = 0;
    while (buf[*bp] >= '0' && buf[*bp] <= '9') {
        if (++digits > kMaxDigits) return -1;
        if (v <= INT_MAX) v = v * 10 + (buf[*bp] - '0');
        ++*bp;
    }
    if (digits == 0 || v > INT_MAX) return -1;
    *val = static_cast<int>(v);
    return 0;
}

Image* Input_PBM(const char* fn) {
    FilePtr file(std::fopen(fn, "r"));
    if (!file) {
        std::printf("Can't open the PBM file named '%s'\n", fn);
        return nullptr;
    }
    PbmHeader h;
    if (!read_header(file.get(), &h)) {
        std::printf("Not a PBM/PGM/PPM file.\n");
        return nullptr;
    }
    report_header(h);

    if (h.pbm_class >= 4) {
        // The raster begins right after the header's last line; read it again
        // in binary mode from there.
        long offset = std::ftell(file.get());
        file.reset(offset < 0 ? nullptr : std::fopen(fn, "rb"));
        if (!file || std::fseek(file.get(), offset, SEEK_SET) != 0) {
            std::printf("Input_PBM: Sync error, file '%s'. Use ASCII PGM.\n", fn);
            std::exit(3);
        }
    }
    if (h.pbm_class == 3 || h.pbm_class == 6) sys_abort(0, "Colour image.");

    Image* im = newimage(h.height, h.width);
    if (im == nullptr) return nullptr;
    take_origin(im);
    read_raster(file.get(), im, h);
    return im;
}

std::FILE* fopen_regular(const char* fn) {
    bool folder = false;
    return open_regular(fn, &folder);
}

PbmRead read_pbm(const char* fn, bool messages) {
    PbmRead r;
    bool folder = false;
    FilePtr file(open_regular(fn, &folder));
    if (folder) {
        // Input_PBM opens a folder and finds no header in it.
        if (messages) std::printf("Not a PBM/PGM/PPM file.\n");
        r.status = PbmStatus::not_pbm;
        return r;
    }
    if (!file) {
        if (messages) std::printf("Can't open the PBM file named '%s'\n", fn);
        r.status = PbmStatus::unopenable;
        return r;
    }
    {
        std::lock_guard<std::mutex> lock(reader_mutex);
        r.status = PbmStatus::not_pbm;
        if (read_header(file.get(), &r.header)) {
            if (messages) report_header(r.header);
            const bool colour = r.header.pbm_class == 3 || r.header.pbm_class == 6;
            if (!colour) r.image.reset(try_newimage(r.header.height, r.header.width));
            r.status = colour ? PbmStatus::colour : r.image ? PbmStatus::ok : PbmStatus::too_large;
        }
        if (messages && r.status == PbmStatus::not_pbm) std::printf("Not a PBM/PGM/PPM file.\n");
        if (messages && r.status == PbmStatus::too_large) std::printf("Out of storage in NEWIMAGE.\n");
        // A refused file leaves no origin behind for the next one.
        if (r.image) take_origin(r.image.get());
        PBM_SE_ORIGIN_ROW = 0;
        PBM_SE_ORIGIN_COL = 0;
        if (r.status != PbmStatus::ok) return r;
    }
    read_raster(file.get(), r.image.get(), r.header);
    return r;
}

Image* Output_PBM(Image* image, const char* filename) {
    const int rows = image->info->rows, cols = image->info->cols;
    const int limit = cols > 20 ? 20 : cols - 1;
    FilePtr file(std::fopen(filename, "w"));
    if (!file) sys_abort(0, "Can't open output file.");
    std::FILE* f = file.get();
    std::fprintf(f, "P2\n#origin %d %d\n", image->info->origin_col, image->info->origin_row);
    std::fprintf(f, "%d %d %d\n", cols, rows, 255);
    int count = 0;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            std::fprintf(f, "%d ", image->data[i][j]);
            if (++count > limit) {
                std::fputc('\n', f);
                count = 0;
            }
        }
    }
    std::fputc('\n', f);
    return image;
}
