// scan_test.cpp - the loader (every format into the ink of the bit map),
// its refusals, thresholds and polarity, the glyphs of a line, and the
// maker of the test scans as a process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "pipeline.h"
#include "pixels.h"
#include "scan.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::image_from;
using testing_support::read_file;
using testing_support::rows_of;
using testing_support::run;
using testing_support::TempDir;

namespace {

// The fixtures are read and never written here: a test that needs a changed file builds its bytes
// in memory and writes them into a TempDir.
const fs::path kFixtures = ZELK_SCAN_FIXTURES;

// Loads a fixture and thresholds it with the default method. A failed load is recorded as a test
// failure and gives null, so callers must check the result before they use it.
ImagePtr ink_of_file(const fs::path& path, ScanFile* file = nullptr) {
    ScanFile f = load_scan(path.c_str());
    EXPECT_EQ(f.status, ScanStatus::ok) << path << ": " << f.error;
    if (f.status != ScanStatus::ok) return nullptr;
    ImagePtr ink = binarize_scan(f.grey.get());
    // The file moves out last because binarize_scan still reads f.grey above. The caller then owns
    // the raster and can look at the format and the page count.
    if (file != nullptr) *file = std::move(f);
    return ink;
}

// Counts the pixels that differ, or gives -1 when the sizes do. A caller with a tolerance must
// therefore check the lower bound too: -1 would pass a test for "at most 40".
int differing(Image* a, Image* b) {
    if (a->info->rows != b->info->rows || a->info->cols != b->info->cols) return -1;
    int n = 0;
    for (int r = 0; r < a->info->rows; ++r)
        for (int c = 0; c < a->info->cols; ++c) n += a->data[r][c] != b->data[r][c];
    return n;
}

// ---- every format and depth: the ink of the bit map -----------------------------

struct FormatCase {
    const char* file;
    // Compared as text with the format the loader reports, so the spelling and the capitals count.
    const char* format;
    int tolerance;  // pixels that may differ (lossy formats)
    // Defaults to one page; pages.tif is the case that sets it, to 2.
    int pages = 1;
};

// Holds nothing of its own: it ties FormatCase to the TEST_P below, which runs once for each case
// of the suite.
class Formats : public testing::TestWithParam<FormatCase> {};

// Thresholds both the case's file and seven.pbm and compares the ink, so the grey values may
// differ between formats as long as the same pixels end up as ink.
TEST_P(Formats, ReadIntoTheInkOfTheBitMap) {
    const FormatCase& c = GetParam();
    ImagePtr truth = ink_of_file(kFixtures / "seven.pbm");
    ASSERT_TRUE(truth);
    ScanFile file;
    ImagePtr ink = ink_of_file(kFixtures / c.file, &file);
    ASSERT_TRUE(ink);
    EXPECT_STREQ(file.format, c.format);
    EXPECT_EQ(file.pages, c.pages);
    const int d = differing(ink.get(), truth.get());
    // Catches the -1 of differing(), which the upper bound in the next check would let through.
    EXPECT_GE(d, 0) << "size differs";
    EXPECT_LE(d, c.tolerance);
}

// The lossless formats must match exactly. The two JPEGs may differ in 40 pixels, about 2 % of a
// raster of 46 x 46 = 2116.
INSTANTIATE_TEST_SUITE_P(EveryFormat, Formats,
                         testing::Values(FormatCase{"seven.pbm", "PBM", 0}, FormatCase{"seven-plain.pbm", "PBM", 0},
                                         FormatCase{"seven-runs.pbm", "PBM", 0}, FormatCase{"grey.pgm", "PGM", 0},
                                         FormatCase{"grey-plain.pgm", "PGM", 0}, FormatCase{"grey16.pgm", "PGM", 0},
                                         FormatCase{"grey16-plain.pgm", "PGM", 0}, FormatCase{"colour.ppm", "PPM", 0},
                                         FormatCase{"colour-plain.ppm", "PPM", 0}, FormatCase{"colour16.ppm", "PPM", 0},
                                         FormatCase{"seven-bw.pam", "PAM", 0}, FormatCase{"grey.pam", "PAM", 0},
                                         FormatCase{"bits.png", "PNG", 0}, FormatCase{"grey.png", "PNG", 0},
                                         FormatCase{"grey16.png", "PNG", 0}, FormatCase{"colour.png", "PNG", 0},
                                         FormatCase{"interlaced.png", "PNG", 0}, FormatCase{"palette.png", "PNG", 0},
                                         FormatCase{"alpha.png", "PNG", 0}, FormatCase{"grey.jpg", "JPEG", 40},
                                         FormatCase{"colour.jpg", "JPEG", 40}, FormatCase{"g4.tif", "TIFF", 0},
                                         FormatCase{"fax.tif", "TIFF", 0}, FormatCase{"grey.tif", "TIFF", 0},
                                         FormatCase{"grey16.tif", "TIFF", 0}, FormatCase{"pages.tif", "TIFF", 0, 2},
                                         FormatCase{"bits.bmp", "BMP", 0}, FormatCase{"palette.bmp", "BMP", 0},
                                         FormatCase{"colour.bmp", "BMP", 0}, FormatCase{"colour32.bmp", "BMP", 0}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             // Test names may hold letters, digits and underscores, so
                             // seven-plain.pbm becomes seven_plain_pbm. The extension stays in the
                             // name because it keeps grey.pgm, grey.png and grey.tif apart; two
                             // equal names would be refused.
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Grey PNGs, read without going through colour, give the grey of the netpbm
// map they were made from, sample for sample.
TEST(Loader, GreyPngsOfEveryDepthReadIntoTheGreyOfTheirSource) {
    // These pairs compare the grey rasters before any threshold, so an error of one grey level
    // that the ink would hide shows up here. grey16.png is held against the same map as grey.png,
    // so its samples must come down to the same values.
    const std::pair<const char*, const char*> cases[] = {
        {"grey.png", "grey.pgm"}, {"grey16.png", "grey.pgm"}, {"bits.png", "seven.pbm"}};
    for (const auto& [png, source] : cases) {
        ScanFile a = load_scan((kFixtures / png).c_str()), b = load_scan((kFixtures / source).c_str());
        ASSERT_EQ(a.status, ScanStatus::ok) << png << ": " << a.error;
        ASSERT_EQ(b.status, ScanStatus::ok) << source << ": " << b.error;
        EXPECT_EQ(differing(a.grey.get(), b.grey.get()), 0) << png;
    }
}

// ---- refusals: a status and a reason, never a crash ---------------------------------

struct BadCase {
    // Serves both as the name of the file written to the temporary folder and as the trace shown
    // on a failure.
    const char* name;
    // The length belongs to the string, so the bytes may include zeros. A literal that has zeros
    // in it must be given with its length, as in std::string("\x28\0\0\0", 4), or it ends at the
    // first one.
    std::string bytes;
    ScanStatus status;
    const char* reason;  // part of the error text
};

// The first part of a fixture. The cut is rounded down: half of 1001 bytes is 500, and a share of
// 1.0 gives the whole file.
std::string head(const char* fixture, double share) {
    const std::string b = read_file(kFixtures / fixture);
    return b.substr(0, static_cast<std::size_t>(b.size() * share));
}

// The fixture with n bytes from share of its length on set to v.
std::string overwritten(const char* fixture, double share, std::size_t n, char v) {
    std::string b = read_file(kFixtures / fixture);
    // The n bytes are replaced by n copies of v, so the length stays the same as long as n bytes
    // follow that place. The damage is then in the content and not in the size.
    return b.replace(static_cast<std::size_t>(b.size() * share), n, n, v);
}

// The CRC-32 that PNG uses, one bit at a time: it starts from all ones, shifts right through the
// reflected polynomial and is inverted at the end. PNG takes it over a chunk's type and data,
// without the length.
std::uint32_t crc32_of(const std::string& bytes) {
    std::uint32_t c = 0xffffffffu;
    for (const unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xedb88320u : c >> 1;
    }
    return ~c;
}

// Most significant byte first, as PNG stores its numbers: 40000 is 0x9c40 and gives 00 00 9c 40.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// grey.png with the width its header gives set to `width`, its sum mended.
std::string png_of_width(std::uint32_t width) {
    std::string b = read_file(kFixtures / "grey.png");
    // The width follows the signature (8 bytes), the chunk's length (4) and its type (4), so it
    // starts at byte 16.
    b.replace(16, 4, be32(width));
    // The sum covers the type and the 13 bytes of header data, 17 bytes from byte 12, and is
    // stored right after them at byte 29. With a stale sum the file would be refused as damaged
    // before its width counted.
    return b.replace(29, 4, be32(crc32_of(b.substr(12, 17))));
}

// A 1 x 1 grey PNG whose image data runs on for `extra` zeros past its one
// row, in stored deflate blocks: the library inflates all of it.
std::string png_with_extra_data(std::size_t extra) {
    // One row of a 1 x 1 image with 8-bit samples is two bytes, the filter type and the sample.
    // Whatever follows them is more than the image can hold.
    std::string raw(2 + extra, '\0');
    // The two header bytes of a zlib stream, which wraps the deflate blocks in a PNG.
    std::string z = "\x78\x01";
    for (std::size_t at = 0; at < raw.size();) {
        // A stored block gives its length in 16 bits, so it holds at most 65535 bytes. With extra
        // = 70000 the 70002 bytes go into blocks of 65535 and 4467; with extra = 100 one block of
        // 102 is enough.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The lowest bit marks the last block and the next two, both zero, say "stored". raw has
        // at least two bytes, so the loop runs and the last block gets its mark.
        z += static_cast<char>(at + n == raw.size() ? 1 : 0);
        // The length with its low byte first, then its complement as a check: 102 gives 66 00 99
        // ff.
        z += {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(~n), static_cast<char>(~n >> 8)};
        z += raw.substr(at, n);
        at += n;
    }
    // Adler-32 over the uncompressed bytes, which closes a zlib stream. With zeros alone a stays 1
    // and b counts the bytes modulo 65521: 102 for the small file, 70002 - 65521 = 4481 for the
    // large one.
    std::uint32_t a = 1, b = 0;
    for (const unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    z += be32(b << 16 | a);
    // A chunk's length counts the data alone, while its sum covers the type as well. An empty
    // chunk such as IEND is therefore 12 bytes long.
    auto chunk = [](const std::string& kind, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + kind + data + be32(crc32_of(kind + data));
    };
    // After the width and the height come the depth 8, the colour type 0 (grey) and zeros for
    // compression, filter and interlacing. The 5 keeps the zeros of the literal in the string.
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be32(1) + be32(1) + std::string("\x08\0\0\0\0", 5)) + chunk("IDAT", z) +
           chunk("IEND", "");
}

// An uncompressed BMP of 8-bit colour indices with a palette of `colours`
// entries (grey levels) and the pixels given, one row.
std::string palette_bmp(int colours, const std::vector<unsigned char>& pixels) {
    // BMP stores its numbers with the least significant byte first, the opposite of be32.
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // Each BMP row is padded to a multiple of four bytes: 4 pixels take 4 bytes, 5 pixels take 8.
    const std::uint32_t width = static_cast<std::uint32_t>(pixels.size()), stride = (width + 3) / 4 * 4;
    // The pixels start after the file header (14), the info header (40) and four bytes for each
    // palette entry: byte 62 for two colours.
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(colours);
    std::string b = "BM" + le32(offset + stride) + le32(0) + le32(offset);
    // The four bytes of the literal are two 16-bit numbers, one plane and 8 bits per pixel. The
    // zero after them means no compression. With a single row it makes no difference whether rows
    // run from the top or from the bottom.
    b += le32(40) + le32(width) + le32(1) + std::string("\x01\0\x08\0", 4) + le32(0) + le32(stride) + le32(2835) +
         le32(2835) + le32(static_cast<std::uint32_t>(colours)) + le32(0);
    for (int i = 0; i < colours; ++i) {
        // Spreads the entries evenly from black to white: two colours give 0 and 255. The max
        // avoids a division by zero for a palette of one entry.
        const char v = static_cast<char>(i * 255 / std::max(1, colours - 1));
        b += std::string{v, v, v, '\0'};
    }
    std::string row(pixels.begin(), pixels.end());
    row.resize(stride, '\0');
    return b + row;
}

// Writes each case to disk and loads it as a user's file would be. The status and a part of the
// reason are checked together, because one status covers several causes: "damaged" alone would not
// tell a bad maximum value from a missing pixel size.
TEST(Loader, RefusesBadFilesWithTheirReason) {
    // Several cases fix the order of the loader's checks. The huge files are a header without data
    // and must be too large, not truncated. rle.bmp has zeros for its width and height, yet its
    // compression (byte 30) must be the reason. no-end.png loses its last 12 bytes, exactly the
    // IEND chunk, so every row is there and it still counts as truncated.
    const BadCase cases[] = {
        {"hello.png", "hello\n", ScanStatus::not_image, "not an image file"},
        {"empty.pbm", "", ScanStatus::not_image, "empty file"},
        {"tiny.gif", read_file(kFixtures / "tiny.gif"), ScanStatus::unsupported, "GIF"},
        {"half.png", head("grey.png", 0.5), ScanStatus::truncated, "truncated"},
        {"half.jpg", head("grey.jpg", 0.5), ScanStatus::truncated, "truncated"},
        {"half.tif", head("grey16.tif", 0.5), ScanStatus::truncated, "truncated"},
        {"half.bmp", head("colour.bmp", 0.5), ScanStatus::truncated, "truncated"},
        {"half.pgm", head("grey.pgm", 0.5), ScanStatus::truncated, "truncated"},
        {"half-plain.pgm", head("grey-plain.pgm", 0.5), ScanStatus::truncated, "truncated"},
        {"header.pbm", "P4\n46", ScanStatus::truncated, "header"},
        {"huge.pbm", "P4\n40000 40000\n", ScanStatus::too_large, "too large"},
        {"huge.pam", "P7\nWIDTH 100000\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n", ScanStatus::too_large, "too large"},
        {"above.pgm", "P2\n2 1\n15\n3 16\n", ScanStatus::damaged, "maximum value"},
        {"maxval.pgm", "P5\n1 1\n70000\n\x01\x01", ScanStatus::damaged, "maximum value"},
        {"zero.pbm", "P1\n0 0\n", ScanStatus::damaged, "no pixels"},
        {"no-rows.bmp", read_file(kFixtures / "palette.bmp").replace(22, 4, std::string(4, '\0')), ScanStatus::damaged,
         "no pixels"},
        {"letters.pbm", "P1\n2 1\n0x\n", ScanStatus::damaged, "neither 0 nor 1"},
        {"depth.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 7\nMAXVAL 255\nENDHDR\n1234567", ScanStatus::unsupported, "depth"},
        {"rle.bmp",
         read_file(kFixtures / "palette.bmp").substr(0, 14) + std::string("\x28\0\0\0", 4) + std::string(12, '\0') +
             std::string("\x01\0\0\0", 4) + std::string(64, '\0'),
         ScanStatus::unsupported, "run-length"},
        // The library steps over corrupt data with a warning; the image it gives is not the file's.
        {"cut-with-end.jpg", head("grey.jpg", 0.4) + "\xff\xd9", ScanStatus::damaged, "Corrupt JPEG data"},
        {"zeroed.jpg", overwritten("grey.jpg", 0.5, 200, '\0'), ScanStatus::damaged, "Corrupt JPEG data"},
        {"wide.png", png_of_width(40000), ScanStatus::too_large, "image too large (40000 x 46"},
        {"no-end.png", head("grey.png", 1.0).substr(0, read_file(kFixtures / "grey.png").size() - 12),
         ScanStatus::truncated, "truncated"},
        {"past-palette.bmp", palette_bmp(2, {0, 1, 7, 1}), ScanStatus::damaged, "past the palette of 2"},
        {"extra-data.png", png_with_extra_data(70000), ScanStatus::damaged, "more image data than the image can hold"},
    };
    TempDir dir;
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanFile f = load_scan(dir.write(c.name, c.bytes).c_str());
        EXPECT_EQ(f.status, c.status) << f.error;
        // find gives npos when the text is absent. The reason is matched in part, so the rest of
        // the message may change without breaking the test.
        EXPECT_NE(f.error.find(c.reason), std::string::npos) << f.error;
        // A reason must stay on one line, also where it passes on a library's own message such as
        // the one about corrupt JPEG data.
        EXPECT_EQ(f.error.find('\n'), std::string::npos);
        // A refused file must not hand out the rows read before the fault was met.
        EXPECT_FALSE(f.grey);
    }
    const ScanFile missing = load_scan((dir.path() / "missing.png").c_str());
    EXPECT_EQ(missing.status, ScanStatus::unreadable);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos);
    // The folder exists, so this refusal must come with its own reason and not the one for a
    // missing file.
    const ScanFile folder = load_scan(dir.path().c_str());
    EXPECT_EQ(folder.status, ScanStatus::unreadable);
    EXPECT_NE(folder.error.find("folder"), std::string::npos);
}

// ---- bounded work and memory -----------------------------------------------------------

// A progressive grey JPEG of 4 scans of the DC and 4 of each AC coefficient
// (256 in all): a legal file, beyond the loader's limit of scans.
std::string jpeg_of_many_scans() {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on an error, which is acceptable for a
    // file built from constants.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself and lets it grow. It
    // reports the final address and length through these two variables, and the buffer is then
    // ours to free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on the colour space, so in_color_space must be set first.
    jpeg_set_defaults(&c);
    std::vector<jpeg_scan_info> scans;
    // Each entry is one scan of component 0: the first and last coefficient (both k), then the
    // previous and the present bit position. The first scan of a coefficient has 0 and 3, the
    // refinements 3 and 2, 2 and 1, 1 and 0. The DC coefficient, k = 0, has to come first, as a
    // progressive file needs it before any AC scan.
    for (int k = 0; k < 64; ++k)
        for (int al = 3; al >= 0; --al) scans.push_back({1, {0}, k, k, al == 3 ? 0 : al + 1, al});
    // The library keeps this pointer and reads the script while it compresses, so the vector must
    // not grow or go away before jpeg_finish_compress.
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(16);
    for (unsigned r = 0; r < 16; ++r) {
        // The values run from 0 to 255 over the 16 x 16 pixels, each used once, so the scans have
        // real content to code.
        for (unsigned i = 0; i < 16; ++i) row[i] = static_cast<unsigned char>((r * 16 + i) & 0xff);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    // The buffer's address and length are final only after this call, so the copy into the string
    // has to come later.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    // jpeg_destroy_compress releases the library's own memory but not the output buffer, which
    // came from malloc.
    std::free(out);
    return bytes;
}

// grey.jpg with the size its frame header gives set to rows x cols: its
// data runs out long before, but its raster is asked for first.
std::string jpeg_of_size(unsigned rows, unsigned cols) {
    std::string b = read_file(kFixtures / "grey.jpg");
    // Starts after the two bytes that open every JPEG. The bound i + 9 keeps the last byte written
    // below, at i + 8, inside the string.
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (static_cast<unsigned char>(b[i]) == 0xff && (b[i + 1] == '\xc0' || b[i + 1] == '\xc2')) {
            // The marker (2 bytes), the segment length (2) and the sample depth (1) come before
            // the height, so it sits at i + 5 and the width at i + 7, high byte first: 7000 is 1b
            // 58. Each has 16 bits.
            b[i + 5] = static_cast<char>(rows >> 8);
            b[i + 6] = static_cast<char>(rows);
            b[i + 7] = static_cast<char>(cols >> 8);
            b[i + 8] = static_cast<char>(cols);
            return b;
        }
    // The function returns a string, so it can't use ASSERT, which needs a void function. It
    // records the failure and gives back the unchanged file.
    ADD_FAILURE() << "grey.jpg has no frame header";
    return b;
}

// Two limits are tested: a fixed number of scans, and the time given by scan_time_budget. The 256
// scans are for an image of just 16 x 16 pixels, so no limit on size would catch that file.
TEST(Loader, WorkPerFileIsBounded) {
    TempDir dir;
    const ScanFile scans = load_scan(dir.write("scans.jpg", jpeg_of_many_scans()).c_str());
    EXPECT_EQ(scans.status, ScanStatus::too_costly) << scans.error;
    EXPECT_NE(scans.error.find("more than 200 scans"), std::string::npos) << scans.error;
    // The same PNG with a little data past its row is read: the damage above is the length.
    const ScanFile little = load_scan(dir.write("little-extra.png", png_with_extra_data(100)).c_str());
    EXPECT_EQ(little.status, ScanStatus::ok) << little.error;

    // With no time at all, every decoder that can stop gives up.
    const double budget = scan_time_budget;
    // This is a global that every load in the process reads, hence the saved value. The loop below
    // uses EXPECT and not ASSERT, so a failure can't leave the test before the value is put back.
    scan_time_budget = 0;
    for (const char* name : {"grey.png", "interlaced.png", "grey.jpg", "colour.jpg", "grey.tif", "g4.tif"}) {
        const ScanFile f = load_scan((kFixtures / name).c_str());
        EXPECT_EQ(f.status, ScanStatus::too_costly) << name << ": " << f.error;
        EXPECT_NE(f.error.find("too costly"), std::string::npos) << name << ": " << f.error;
        EXPECT_FALSE(f.grey) << name;
    }
    scan_time_budget = budget;
    // The file refused a moment ago loads again, which shows that the refusal came from the budget
    // and left nothing behind.
    EXPECT_EQ(load_scan((kFixtures / "grey.png").c_str()).status, ScanStatus::ok);
}

// Under an address-space limit a legal image too large for the memory left
// is "no storage", in a child process that must end normally.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature. The question stands in an #if of its own because a compiler
// without that macro can't parse the call, even behind a defined() on the same line.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The child exits with 0 for the expected refusal, 10 when the limit could not be set up and 11
// for any other outcome of the load. The parent tells these from an end by signal, such as an
// abort after a failed allocation.
TEST(Loader, StorageThatRunsOutIsAStatusOfTheFile) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for an address-space limit";
    TempDir dir;
    // 7000 x 7000 is 49 million pixels, about 47 MiB at one byte each, which is more than the 32
    // MiB the child will have left.
    const fs::path big_jpeg = dir.write("big.jpg", jpeg_of_size(7000, 7000));
    // A mere 1000 bytes of pixels follow the header. The raster must be asked for before the data
    // is found to be short, or the status would be "truncated".
    const fs::path big_pgm = dir.write("big.pgm", "P5\n7000 7000\n255\n" + std::string(1000, 'x'));
    for (const fs::path& path : {big_jpeg, big_pgm}) {
        SCOPED_TRACE(path.filename().string());
        // The libraries are loaded before the limit is set.
        ASSERT_EQ(load_scan((kFixtures / "grey.jpg").c_str()).status, ScanStatus::ok);
        // The limit applies to the whole process and, with its hard part lowered too, can't be
        // raised again without privilege. It is therefore set in a child, and the test program
        // keeps its memory.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            // The first number in statm is the size of the address space in pages, the quantity
            // RLIMIT_AS limits. If it can't be read, pages stays 0 and the child ends with 10.
            if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            // What is mapped now plus 32 MiB. A fixed limit would depend on how much the test
            // program and its libraries already take up.
            const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (32u << 20);
            const struct rlimit lim = {limit, limit};
            // _exit skips the exit handlers and the flushing of buffers inherited from the parent,
            // which would otherwise print the parent's pending output twice.
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(10);
            const ScanFile f = load_scan(path.c_str());
            ::_exit(f.status == ScanStatus::no_storage && f.error.find("no storage") != std::string::npos ? 0 : 11);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // The exit status has a meaning only for a process that ended by itself; after a signal
        // the check above has already failed.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

// Covers the budget by itself first, then through load_scan: the wait must not count as decoding
// time, and loads in several threads must take turns.
TEST(Loader, TheBudgetHoldsBackAFileUntilItsShareIsFree) {
    ScanBudget budget(100);
    // A second share of 60 would make 120 of 100, so the thread below has to wait until this one
    // is given back.
    ScanReservation first = budget.reserve(60);
    std::atomic<bool> granted{false};
    std::thread second([&] {
        // The reservation lives to the end of the lambda, so 60 are in use while it is checked,
        // and they are returned before join() comes back.
        ScanReservation r = budget.reserve(60);
        granted = true;
        EXPECT_EQ(budget.in_use(), 60);
    });
    // Gives the thread time to reach the budget. A slow machine can't make the test fail here,
    // because granted can't become true before first.release().
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted);
    first.release();
    second.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(budget.in_use(), 0);
    // The two shares of 60 were held one after the other; held together they would have left a
    // peak of 120.
    EXPECT_EQ(budget.peak(), 60);
    // Alone, a file gets more than the whole budget.
    EXPECT_EQ(budget.reserve(1000).bytes(), 1000);

    // The time spent waiting for the budget is not the file's time to decode.
    const double seconds = scan_time_budget;
    scan_time_budget = 0.5;
    // Takes the whole budget, so the load below can't start before held.release().
    ScanReservation held = budget.reserve(100);
    std::thread waiting([&] {
        const ScanFile f = load_scan((kFixtures / "grey.png").c_str(), &budget);
        EXPECT_EQ(f.status, ScanStatus::ok) << f.error;
    });
    // 0.8 s of waiting is longer than the 0.5 s allowed. If the clock ran from the call of
    // load_scan, the file would be refused as too costly.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    held.release();
    waiting.join();
    // Put back after the join, as the other thread reads this global while it loads.
    scan_time_budget = seconds;

    // Files read at once on a budget of one byte are held one at a time;
    // each holds its estimate as long as its ScanFile lives.
    ScanBudget tight(1);
    std::vector<std::thread> readers;
    std::atomic<int> read_ok{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (const char* name : {"grey.png", "grey.jpg", "grey.tif", "colour.bmp", "grey.pgm"}) {
                const ScanFile f = load_scan((kFixtures / name).c_str(), &tight);
                // The estimate must cover at least the 46 x 46 pixels of the fixtures. f dies at
                // the end of each round, so a thread has returned its share before it asks for the
                // next; if it kept one while waiting, the readers could block each other.
                if (f.status == ScanStatus::ok && f.memory.bytes() >= 46LL * 46 * SCAN_BYTES_PER_PIXEL) ++read_ok;
            }
        });
    for (std::thread& t : readers) t.join();
    // Four threads with five files each.
    EXPECT_EQ(read_ok, 20);
    EXPECT_EQ(tight.in_use(), 0);
    // The peak may reach the estimate for one 46 x 46 raster with up to 64 KiB on top.
    EXPECT_LE(tight.peak(), 46LL * 46 * SCAN_BYTES_PER_PIXEL + 64 * 1024);
}

// ---- ink and paper ---------------------------------------------------------------------

// A ring of ink (radius 10..14) on paper, at the size given.
std::vector<std::vector<bool>> ring(int rows, int cols, int cy, int cx) {
    std::vector<std::vector<bool>> m(static_cast<std::size_t>(rows), std::vector<bool>(static_cast<std::size_t>(cols)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Both radii belong to the ring: with the centre in column 20 a row through it has ink
            // in columns 6 to 10 and 30 to 34. A centre nearer than 14 to an edge would cut the
            // ring off.
            const double d = std::hypot(r - cy, c - cx);
            m[r][c] = d >= 10 && d <= 14;
        }
    return m;
}

// Paints a grey image by asking level(row, column, is ink) for each pixel, then clamps and rounds
// the answer. The calls come once per pixel in raster order, and the tests with running noise rely
// on that to get the same image each time. The map must have at least one row.
ImagePtr grey_of(const std::vector<std::vector<bool>>& ink, auto&& level) {
    const int rows = static_cast<int>(ink.size()), cols = static_cast<int>(ink[0].size());
    ImagePtr g(newimage(rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            g->data[r][c] = static_cast<unsigned char>(std::lround(std::clamp(level(r, c, ink[r][c]), 0.0, 255.0)));
    return g;
}

// Counts missed ink and false ink alike; a pixel of value 0 is ink. The truth must be at least as
// large as the image, since it is indexed without a check.
int errors(Image* ink, const std::vector<std::vector<bool>>& truth) {
    int n = 0;
    for (int r = 0; r < ink->info->rows; ++r)
        for (int c = 0; c < ink->info->cols; ++c) n += (ink->data[r][c] == 0) != truth[r][c];
    return n;
}

TEST(Threshold, FlattenedPaperCopesWithAGradientOfLightThatDefeatsOneLevel) {
    // Three rings along a page whose light falls from 250 to 100; the ink is
    // 40 % of the paper's brightness, so the dark end's paper is darker than
    // the light end's ink.
    const auto truth = [] {
        auto m = ring(40, 150, 20, 20);
        // The rings have their centres at columns 20, 75 and 130 and cover columns 6 to 34, 61 to
        // 89 and 116 to 144, so they don't touch.
        for (int cx : {75, 130}) {
            const auto other = ring(40, 150, 20, cx);
            for (int r = 0; r < 40; ++r)
                for (int c = 0; c < 150; ++c) m[r][c] = m[r][c] || other[r][c];
        }
        return m;
    }();
    // At column 0 paper is 250 and ink 100; at column 75 they are about 174 and 70; at column 149
    // they are 100 and 40. The ratio stays the same while the levels fall.
    ImagePtr grey = grey_of(truth, [](int, int c, bool ink) {
        const double paper = 250 - 150.0 * c / 149;
        return ink ? 0.4 * paper : paper;
    });
    ImagePtr flat = binarize_scan(grey.get(), ThresholdMethod::flattened);
    ImagePtr global = binarize_scan(grey.get(), ThresholdMethod::otsu);
    ImagePtr local = binarize_scan(grey.get(), ThresholdMethod::sauvola);
    EXPECT_EQ(errors(flat.get(), truth), 0);
    // Asks for a bad result on purpose: if one level for the whole page did well here, the exact
    // result of the flattened method would prove nothing.
    EXPECT_GT(errors(global.get(), truth), 200);
    EXPECT_LT(errors(local.get(), truth), 60);
}

TEST(Threshold, NegativesAreTurnedAndBlankPaperHasNoInk) {
    const auto truth = ring(40, 40, 20, 20);
    struct Case {
        const char* name;
        // The noise is the largest distance from the level: paper 220 with noise 4 runs from 216
        // to 224.
        double paper, ink, noise;
        bool negative;
        bool has_ink;
    };
    const Case cases[] = {
        {"dark ink on light paper", 220, 50, 4, false, true},
        {"light ink on dark paper", 30, 200, 4, true, true},
        {"faint grey ink", 200, 150, 2, false, true},
        {"blank noisy paper", 210, 210, 8, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Starts anew for each case, so a case gets the same noise whichever cases run before it.
        unsigned seed = 7;
        ImagePtr grey = grey_of(truth, [&](int, int, bool ink) {
            seed = seed * 1103515245u + 12345u;
            // Takes the upper bits, since the low bits of such a generator repeat after a short
            // period. n lies between -0.5 and 0.5, and doubling it below makes the noise span its
            // full width on both sides.
            const double n = ((seed >> 16) % 1000) / 1000.0 - 0.5;
            return (ink ? k.ink : k.paper) + 2 * k.noise * n;
        });
        // The polarity is asked for directly here and read from the report of binarize_scan below;
        // the two must agree.
        EXPECT_EQ(scan_is_negative(grey.get()), k.negative);
        Binarization info;
        ImagePtr ink = binarize_scan(grey.get(), ThresholdMethod::flattened, &info);
        EXPECT_EQ(info.negative, k.negative);
        if (k.has_ink) {
            EXPECT_EQ(errors(ink.get(), truth), 0);
        } else {
            // The ring has the same level as its paper in this case, so the expected ink is an
            // empty map. Any speck made out of the noise counts as an error.
            EXPECT_EQ(errors(ink.get(), std::vector<std::vector<bool>>(40, std::vector<bool>(40))), 0);
        }
    }
}

TEST(Threshold, PolarityHoldsUnderLightFallingAcrossThePage) {
    // A ring on paper lit from 100 % at the left to 40 % at the right, as a
    // print and as its negative: half the paper is darker than the other half.
    const auto truth = ring(40, 160, 20, 80);
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative" : "print");
        ImagePtr grey = grey_of(truth, [&](int, int c, bool ink) {
            // The print's paper falls from 210 to 84 and its ink from 30 to 12. The negative is
            // the mirror image, paper from 45 up to 171, so the mean brightness of a part of the
            // page says little about polarity.
            const double v = (ink ? 30.0 : 210.0) * (1 - 0.6 * c / 159);
            return negative ? 255 - v : v;
        });
        EXPECT_EQ(scan_is_negative(grey.get()), negative);
        Binarization info;
        ImagePtr ink = binarize_scan(grey.get(), ThresholdMethod::flattened, &info);
        EXPECT_EQ(info.negative, negative);
        EXPECT_EQ(errors(ink.get(), truth), 0);
    }
}

TEST(Threshold, FaintInkOnNoisyPaperIsFoundAndNoisyPaperAloneIsBlank) {
    // Little ink (a ring on a wide page) 55 levels below paper whose noise
    // has a deviation of 12: Otsu's level alone falls within the paper's
    // noise and makes a fifth of the paper ink.  Noisy paper alone, even or
    // lit unevenly, has no ink.
    struct Case {
        const char* name;
        bool has_ink;
        double paper, fall, noise;  // paper at the left, its fall to the right
    };
    const Case cases[] = {
        {"faint ring", true, 150, 0, 12},
        {"noise alone", false, 150, 0, 12},
        {"noise on paper lit unevenly", false, 250, 150, 10},
    };
    const auto truth = ring(100, 300, 50, 150);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        unsigned seed = 11;
        // Gives values from 1/65536 to 65535/65536. Zero must not occur, because its logarithm is
        // taken below.
        auto uniform = [&] {
            seed = seed * 1103515245u + 12345u;
            return ((seed >> 8) % 65535 + 1) / 65536.0;
        };
        ImagePtr grey = grey_of(truth, [&](int, int c, bool ink) {
            // The Box-Muller formula turns two even random numbers into a normal one of deviation
            // 1, which k.noise then scales. Unlike the even noise of the earlier test it has rare
            // large values, which make lone dark pixels on blank paper.
            const double n = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
            const double paper = k.paper - k.fall * c / 299;
            // On paper 150 the ink is at 95, about 4.6 deviations of 12 below it.
            return (ink && k.has_ink ? paper - 55 : paper) + k.noise * n;
        });
        ImagePtr ink = binarize_scan(grey.get(), ThresholdMethod::flattened);
        if (k.has_ink) {
            // Some pixels at the edge of such faint ink may go wrong: fewer than 60 of 30000. The
            // blank pages below get no such allowance.
            EXPECT_LT(errors(ink.get(), truth), 60);
        } else {
            EXPECT_EQ(errors(ink.get(), std::vector<std::vector<bool>>(100, std::vector<bool>(300))), 0);
        }
    }
}

TEST(Threshold, ALightThinGlyphBesideADarkOneKeepsItsFaintPlaces) {
    // A black bar and a grey ring on paper 230; the ring's right side is
    // lighter still (the thin place of a light face), lighter than the
    // level the black ink sets.  Both must come out exactly.
    std::vector<std::vector<bool>> bar(40, std::vector<bool>(100));
    for (int r = 8; r < 33; ++r)
        for (int c = 10; c < 41; ++c) bar[r][c] = true;
    // The ring covers columns 61 to 89 and the bar ends at column 40, so the two stay separate
    // pieces.
    const auto light = ring(40, 100, 20, 75);
    std::vector<std::vector<bool>> truth = bar;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 100; ++c) truth[r][c] = bar[r][c] || light[r][c];
    // Lays down plain paper of 230 everywhere; the two inks are written over it below, because
    // grey_of tells its callback just ink or paper and not which ink.
    ImagePtr grey = grey_of(truth, [](int, int, bool) { return 230.0; });
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 100; ++c) {
            if (bar[r][c]) grey->data[r][c] = 20;
            // Columns 85 to 89, the right side of the ring, get 135 and the rest of it 90.
            if (light[r][c]) grey->data[r][c] = c > 84 ? 135 : 90;
        }
    Binarization info;
    ImagePtr ink = binarize_scan(grey.get(), ThresholdMethod::flattened, &info);
    // The level is on a scale where paper is 255, so 135 on paper 230 becomes 149. A level below
    // that would lose the thin place if it were used alone, which gives the exact match in the
    // next check its meaning.
    EXPECT_LT(info.level, 135 * 255 / 230) << "the thin place lies above the global level";
    EXPECT_EQ(errors(ink.get(), truth), 0);
}

// ---- glyphs ------------------------------------------------------------------------------

TEST(Glyphs, PiecesOfOneDigitAreMergedSpecksAndRulesDropped) {
    // A five cut by a white line below its bar, a speck, a one and a ruled
    // line under both.
    ImagePtr ink(image_from({
        "..............................",
        "..######..........#...........",
        "..#...............#...........",
        "..#...............#...........",
        "..............#...#...........",
        "..#####...........#...........",
        "......#...........#...........",
        "......#...........#...........",
        "..#####.......................",
        "..............................",
        "##############################",
    }));
    // The five is 8 rows high once its pieces of 3 and 4 rows are merged over the white row. The
    // line height of 7 is that of the one, the tallest single piece apart from nothing but its own
    // rows 1 to 7.
    const GlyphMap map = find_glyphs(ink.get());
    EXPECT_EQ(map.line_height, 7);
    // Two glyphs means that the speck in column 14 and the rule are gone. ASSERT is needed because
    // the checks below index both.
    ASSERT_EQ(map.glyphs.size(), 2u);
    EXPECT_EQ(map.glyphs[0].pieces.size(), 2u);  // bar and stem, bowl
    // Box edges are inclusive: 2 to 7 is six columns.
    EXPECT_EQ(map.glyphs[0].box.left, 2);
    EXPECT_EQ(map.glyphs[0].box.right, 7);
    EXPECT_EQ(map.glyphs[1].box.left, 18);
    // Of the two glyphs the left one is cropped, with both its pieces and the white row between
    // them. The one beside it leaves no trace in the crop.
    ImagePtr five = scan_glyph(ink.get());
    EXPECT_EQ(rows_of(five.get()), (std::vector<std::string>{
                                       "######",
                                       "#xxxxx",
                                       "#xxxxx",
                                       "xxxxxx",
                                       "#####x",
                                       "xxxx#x",
                                       "xxxx#x",
                                       "#####x",
                                   }));
}

TEST(Glyphs, PiecesAreTheEightConnectedRegionsNumberedByTheirFirstPixel) {
    // Letters are the pieces expected, a the first in raster order: a U whose
    // arms meet only at the bottom, diagonal strokes, pieces just apart.
    const std::vector<std::string> expected = {
        "a.a..b..c", "a.a.b..c.", "aaa.b.c..", "....b...d", "e.......d", ".e..ff..d", "..e..f.dd",
    };
    // find_glyphs sees plain ink; the letters stay behind as the answer to compare with.
    std::vector<std::string> rows = expected;
    for (std::string& row : rows)
        for (char& ch : row) ch = ch == '.' ? '.' : '#';
    ImagePtr ink(image_from(rows));
    const GlyphMap map = find_glyphs(ink.get());
    // The arms of the U, in columns 0 and 2, look like two pieces until row 2 joins them. They
    // must end as one, and the numbers after it must close up: six pieces, no gap left by the
    // second arm.
    ASSERT_EQ(map.piece_box.size(), 6u);
    std::vector<int> area(6, 0);
    // Starts as an empty box, with its top and left beyond the 7 x 9 picture and its bottom and
    // right before it, so the first pixel of a piece sets all four edges.
    std::vector<GlyphBox> box(6, GlyphBox{100, 100, -1, -1});
    for (int r = 0; r < static_cast<int>(expected.size()); ++r)
        for (int c = 0; c < static_cast<int>(expected[r].size()); ++c) {
            const char ch = expected[r][c];
            // Paper is 0 and the letters count from 1, so piece i of the arrays has the label i +
            // 1.
            const int label = ch == '.' ? 0 : ch - 'a' + 1;
            // The labels lie row after row in one array, map.cols to a row.
            EXPECT_EQ(map.label[static_cast<std::size_t>(r) * map.cols + c], label) << "row " << r << ", column " << c;
            if (label == 0) continue;
            ++area[label - 1];
            GlyphBox& b = box[label - 1];
            b = {std::min(b.top, r), std::min(b.left, c), std::max(b.bottom, r), std::max(b.right, c)};
        }
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(map.piece_area[i], area[i]) << "piece " << i;
        EXPECT_EQ(std::make_tuple(map.piece_box[i].top, map.piece_box[i].left, map.piece_box[i].bottom,
                                  map.piece_box[i].right),
                  std::make_tuple(box[i].top, box[i].left, box[i].bottom, box[i].right))
            << "piece " << i;
    }
}

TEST(Glyphs, PiecesGoWithTheNearestGlyphAndLoneDotsAreDropped) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<std::pair<int, int>> columns;  // first and last of each glyph
    };
    // In the first case the short piece covers columns 7 and 8. It overlaps the right digit,
    // columns 8 to 11, and lies one white column from the left one, so the right box grows to 7 to
    // 11. In the last case the dot in columns 18 to 20 gives no glyph and widens none.
    const Case cases[] = {
        {"a short piece between two digits goes with the nearer one, not the first",
         {"..............", "..####..####..", "..#..#.....#..", "..####.##..#..", ".....#.#...#..", ".....#.##..#..",
          ".....#.....#..", ".....#.....#..", ".....#.....#..", ".....#.....#..", ".....#.....#..", ".............."},
         {{2, 5}, {7, 11}}},
        {"the two terminals of a thin 3 broken off both join its arcs",
         {"...........", ".....####..", "..##....#..", "..##....#..", "........#..", "........#..",
          "........#..", "........#..", "........#..", "........#..", "........#..", ".....####..",
          "........#..", "........#..", "........#..", "........#..", "........#..", ".###....#..",
          ".###....#..", ".###....#..", ".....####..", "..........."},
         {{1, 8}}},
        {"a dot of dirt beside a thin 1 is dropped, the 1 stays",
         {"......................", "..########....#........", "..########....#........", "..########....#........",
          "..########....#........", "..########....#........", "..########....#........", "..########....#...###..",
          "..########....#...###..", "..########....#...###..", "..########....#........", "..########....#........",
          "..########....#........", "..########....#........", "..########....#........", "..########....#........",
          "..########....#........", "......................"},
         {{2, 9}, {14, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr ink(image_from(c.rows));
        const GlyphMap map = find_glyphs(ink.get());
        std::vector<std::pair<int, int>> columns;
        for (const Glyph& g : map.glyphs) columns.emplace_back(g.box.left, g.box.right);
        EXPECT_EQ(columns, c.columns);
    }
}

// The picture has a lone pixel in column 7 apart from the main region, so the two croppings must
// also agree on how to treat a speck.
TEST(Glyphs, OneRegionIsCroppedAsZelkCropsIt) {
    const std::vector<std::string> rows = {
        "..........", "..###.....", "..#.#..#..", "..###.....", "....#.....", "..........",
    };
    ImagePtr ink(image_from(rows));
    ImagePtr mine = scan_glyph(ink.get());
    // crop_glyph gets a fresh image, so nothing scan_glyph may have done to the first one can
    // reach it.
    ImagePtr again(image_from(rows));
    int no_ink = 0;
    ImagePtr zelks(crop_glyph(again.get(), &no_ink));
    ASSERT_TRUE(mine && zelks);
    EXPECT_EQ(rows_of(mine.get()), rows_of(zelks.get()));
}

// A recognizer that likes glyphs of one shape: sure of a glyph 4 to 7 wide
// (a "digit"), unsure of anything else.
DigitGuess shape_recognizer(Image* glyph) {
    DigitGuess g;
    const int w = glyph->info->cols;
    g.digit = 8;
    // Width alone decides. A join or a cut pays off exactly when it gives a glyph 4 to 7 columns
    // wide, so the tests steer read_line by the widths they draw.
    g.confidence = w >= 4 && w <= 7 ? 0.95f : 0.3f;
    return g;
}

// A recognizer equally sure of any glyph: only the height of a piece and
// the width of a union decide.
DigitGuess sure_recognizer(Image*) {
    DigitGuess g;
    g.digit = 5;
    g.confidence = 0.9f;
    return g;
}

// A recognizer that reads every glyph as a 0, surer of the narrow ones: the
// arcs of a wide 0 of a bold face look like the 0 of a narrow one.
DigitGuess zero_recognizer(Image* glyph) {
    DigitGuess g;
    g.digit = 0;
    // Narrow means less than half as wide as high. The wide 0 of the test is 12 columns by 9 rows
    // and gets 0.7, while an arc of 4 columns gets 0.9, which tempts the reader to cut.
    g.confidence = glyph->info->cols * 2 < glyph->info->rows ? 0.9f : 0.7f;
    return g;
}

// A recognizer sure of a glyph whose first and last columns hold ink in
// most rows (a ring), surer when it is as narrow as a digit, unsure of an
// open one.
DigitGuess ring_recognizer(Image* glyph) {
    DigitGuess g;
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    int sides = 0;
    for (int r = 0; r < rows; ++r) sides += glyph->data[r][0] == PIXEL_INK && glyph->data[r][cols - 1] == PIXEL_INK;
    g.digit = 0;
    // Two rings merged to 15 columns by 12 rows have ink on both sides in 10 rows but are wider
    // than 0.8 x 12 = 9.6, so they get 0.8. A cut along the seam gives rings 7 and 8 wide with
    // 0.95; a cut through the hollow leaves an open side and 0.3.
    g.confidence = 2 * sides < rows ? 0.3f : cols <= 0.8 * rows ? 0.95f : 0.8f;
    return g;
}

// Rows of a glyph 18 high, from column 2: its top and bottom rows `ends`,
// the rows between `middle`.
std::vector<std::string> tall_pair(const std::string& ends, const std::string& middle) {
    // One blank row above and below and two blank columns at each side, so the glyph's left edge
    // is column 2. ends and middle must have the same length.
    std::vector<std::string> rows(1, std::string(ends.size() + 4, '.'));
    for (int r = 0; r < 18; ++r) rows.push_back(".." + (r == 0 || r == 17 ? ends : middle) + "..");
    rows.push_back(rows.front());
    return rows;
}

// Each case draws a line of digits and names the left edge of every digit that should be read,
// which shows both how many there are and where the cuts fell.
TEST(Lines, TouchingDigitsAreCutAtTheirThinPlaceAndBrokenOnesJoined) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::vector<int> lefts;  // of the digits read
        // Cases that name no recognizer get the one that judges by width.
        GlyphRecognizer recognize = shape_recognizer;
    };
    // In the first case the whole is 11 columns wide and unsure; cut at column 6 it gives widths
    // of 4 and 7, both sure. The two tall_pair cases have the same gap, 3 columns for a height of
    // 18: joined, the arcs make a glyph 7 wide, but the two digits would make one 13 wide, so they
    // stay apart.
    const Case cases[] = {
        {"two blocks joined by a thin bridge",
         {"...............", "..####..#####..", "..####..#####..", "..###########..", "..####..#####..",
          "..####..#####..", "..............."},
         {2, 6}},
        {"two rings pushed together until their sides merge are cut along the seam, not through the thinner arcs",
         {"...................", "...######.######...", "..###############..", "..##....###....##..",
          "..##....###....##..", "..##....###....##..", "..##....###....##..", "..##....###....##..",
          "..##....###....##..", "..##....###....##..", "..##....###....##..", "..###############..",
          "...######.######...", "..................."},
         {2, 9},
         ring_recognizer},
        {"a ring with a lower one grown on its side is one digit: the second does not reach the top",
         {"..................", "...#####..........", "..#######.........", "..##...##.........", "..##...##.........",
          "..##...##.#####...", "..##...#########..", "..##...####...##..", "..##...####...##..", "..##...####...##..",
          "..##...####...##..", "..##...####...##..", "..##############..", "...#####...####...", ".................."},
         {2},
         ring_recognizer},
        {"a block whose ink is thick throughout stays whole",
         {"..........", "..#####...", "..#####...", "..#####...", "..#####...", "..#####...", ".........."},
         {2}},
        {"the two arcs of a broken digit",
         {"............", "..##.##.....", "..#...#.....", "..#...#.....", "..#...#.....", "..##.##.....",
          "............"},
         {2}},
        {"a flat stroke far from the digits, which no join takes in, is no digit",
         {"..................", "..#####...........", "..#...#...........", "..#...#...........", "..#...#...........",
          "..#####...........", "..#...#...........", "..#...#...........", "..#...#...........", "..#...#...........",
          "..#...#...........", "..#...#.....######", "..#####.....######", ".................."},
         {2},
         sure_recognizer},
        {"the arcs of a thin 0 broken a sixth of its height apart are joined", tall_pair("##...##", "#.....#"), {2}},
        {"two digits as near stay two", tall_pair("#####...#####", "#...#...#...#"), {2, 10}},
        {"a bar written apart above a digit as tall as the line is joined though the union is wider",
         {"............", "........####", "..#####.....", "..#.........", "..#####.....", "......#.....",
          "..#####.....", "............"},
         {2},
         sure_recognizer},
        {"the stem and the bowl of a faint 5 a little apart are one digit, not the stem and its neighbour",
         {".......................", ".#####.................", ".#...#.................", ".#...#....##...........",
          ".#...#....##...........", ".#...#....##...........", ".#...#....##...........", ".#...#....##...........",
          ".#...#....##...........", ".#...#.........#####...", ".#...#..............#..", ".#...#..............#..",
          ".#...#..............#..", ".#...#..............#..", ".#...#..............#..", ".#...#..............#..",
          ".#####.........#####...", "......................."},
         {1, 10},
         sure_recognizer},
        {"a wide 0 is not cut into its arcs, however sure the recognizer is of them",
         {"..............", "...########...", "..##......##..", ".##........##.", ".##........##.", ".##........##.",
          ".##........##.", ".##........##.", "..##......##..", "...########...", ".............."},
         {1},
         zero_recognizer},
        {"two digits as tall as the line stay two",
         {"..............", "..####..####..", "..#..#..#..#..", "..#..#..#..#..", "..####..####..", ".............."},
         {2, 8},
         sure_recognizer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr ink(image_from(c.rows));
        const GlyphMap map = find_glyphs(ink.get());
        const std::vector<ReadDigit> read = read_line(map, c.recognize);
        std::vector<int> lefts;
        for (const ReadDigit& d : read) lefts.push_back(d.box.left);
        EXPECT_EQ(lefts, c.lefts);
    }
}

TEST(Lines, TwoArcsAreJoinedWhenTheUnionReadsNearlyAsWellAsTheArcs) {
    // The arcs of a broken 0, each read as a 1 with 0.8; the union as a 0
    // with `whole`.
    for (const auto& [whole, lefts] :
         {std::pair{0.78f, std::vector<int>{2}}, std::pair{0.7f, std::vector<int>{2, 9}}}) {
        SCOPED_TRACE(whole);
        // whole is copied under its own name because C++17 doesn't let a lambda capture a
        // structured binding directly.
        const GlyphRecognizer arcs_or_zero = [whole = whole](Image* glyph) {
            DigitGuess g;
            // The arcs are 4 columns wide and their union 11, so the limit of 5 tells them apart.
            // At 0.78 the union is a little less sure than the arcs' 0.8 and still wins; at 0.7 it
            // loses.
            g.digit = glyph->info->cols <= 5 ? 1 : 0;
            g.confidence = g.digit == 1 ? 0.8f : whole;
            return g;
        };
        ImagePtr ink(image_from(tall_pair("####...####", "#.........#")));
        std::vector<int> read;
        for (const ReadDigit& d : read_line(find_glyphs(ink.get()), arcs_or_zero)) read.push_back(d.box.left);
        EXPECT_EQ(read, lefts);
    }
}

// Cutting tries many places and pairs of places, and each try costs a call of the recognizer. The
// same limit holds for widths of 160 and 400, so the work may not grow with the glyph.
TEST(Lines, AGlyphOfRandomInkAsksTheRecognizerABoundedNumberOfTimes) {
    // One region of random ink (a solid row keeps it together), 4 and 10
    // times as wide as it is high: cut paths everywhere, none of them better.
    for (const int aspect : {4, 10}) {
        SCOPED_TRACE(aspect);
        const int h = 40, w = aspect * h;
        std::vector<std::string> rows(h + 2, std::string(w + 2, '.'));
        std::uint32_t state = 12345;
        for (int r = 1; r <= h; ++r)
            for (int c = 1; c <= w; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top byte is below 150 in about 59 % of the cases. The full row in the middle
                // ties the scattered ink together, and the blank margin keeps it off the image's
                // edge.
                if (r == h / 2 || (state >> 24) < 150) rows[r][c] = '#';
            }
        ImagePtr ink(image_from(rows));
        const GlyphMap map = find_glyphs(ink.get());
        ASSERT_EQ(map.glyphs.size(), 1u);
        int calls = 0;
        const GlyphRecognizer counting = [&](Image* glyph) {
            ++calls;
            return sure_recognizer(glyph);
        };
        // Staying within the limit must not mean giving up: a digit has to come back.
        EXPECT_FALSE(read_line(map, counting).empty());
        EXPECT_LE(calls, 64);
    }
}

// ---- test scans ------------------------------------------------------------------------

// The truth and the face of each number in a manifest of zelk-make-scans.
std::vector<std::pair<std::string, std::string>> number_truths(const fs::path& manifest) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(read_file(manifest));
    std::string line;
    // The first line holds the column names.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::vector<std::string> field;
        for (std::string x; std::getline(f, x, '\t');) field.push_back(x);
        // Keeps rows of seven fields and leaves out those with 1 in the fourth. The second field
        // is the truth and the last the face. An empty last field would not be split off, so such
        // a row has six fields and is left out.
        if (field.size() == 7 && field[3] != "1") out.emplace_back(field[1], field[6]);
    }
    return out;
}

TEST(TestScans, APrintedNumberIsSetInOneFaceAndTheMixedSetMixesThem) {
    // Two faces as the renderer names its images, <face>-<nn>.pbm: Alpha
    // draws only 1 and 2, Beta-Bold only 7 and 8, so the digits of a number
    // tell its faces.
    TempDir dir;
    // Every digit gets the same picture, because the test reads the manifest's truth and not the
    // images.
    const std::string glyph = "P1\n4 6\n0110\n1001\n1001\n1001\n1001\n0110\n";
    for (const auto& [face, digits] : {std::pair{"Alpha", "12"}, std::pair{"Beta-Bold", "78"}})
        for (const char* d = digits; *d != 0; ++d)
            for (const char* v : {"00", "01"}) {
                fs::create_directories(dir.path() / "digits" / std::string(1, *d));
                dir.write("digits/" + std::string(1, *d) + "/" + face + "-" + v + ".pbm", glyph);
            }
    const std::string source = (dir.path() / "digits").string();
    // Runs the maker with a fixed seed, 45 numbers and no single digits. The lambda returns a
    // value and so can't use ASSERT; a failed run is recorded here and shows again in the size
    // checks that follow.
    auto make = [&](const std::string& out, const std::string& kind) {
        const auto r = run(MAKE_SCANS_BIN,
                           {"make", "--out", (dir.path() / out).string(), "--seed", "5", "--part", "all", "--numbers",
                            "45", "--singles", "0", kind + ":" + source},
                           dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return number_truths(dir.path() / out / "manifest.tsv");
    };
    // Digits up to 2 come from Alpha, the others (7 and 8) from Beta-Bold, so the size of the set
    // is the number of faces in a number.
    auto faces_of = [](const std::string& truth) {
        std::set<char> faces;
        for (char c : truth) faces.insert(c <= '2' ? 'A' : 'B');
        return faces;
    };
    const auto printed = make("printed", "printed");
    ASSERT_EQ(printed.size(), 45u);
    std::set<char> seen;
    for (const auto& [t, face] : printed) {
        // ASSERT, because the next lines read the first element of the set, which an empty truth
        // would not have.
        ASSERT_EQ(faces_of(t).size(), 1u) << t;
        seen.insert(*faces_of(t).begin());
        EXPECT_EQ(face, *faces_of(t).begin() == 'A' ? "Alpha" : "Beta-Bold") << t;
    }
    EXPECT_EQ(seen.size(), 2u) << "both faces are used";
    const auto mixed = make("mixed", "printed-mixed");
    ASSERT_EQ(mixed.size(), 45u);
    int of_two = 0;
    for (const auto& [t, face] : mixed) {
        of_two += faces_of(t).size() == 2;
        // A number of the mixed set names no face, also when its digits happen to come from one.
        EXPECT_EQ(face, "-");
    }
    // A lower bound and not 45, since a random choice may take every digit of a number from the
    // same face.
    EXPECT_GT(of_two, 30);
    // The same arguments make the same bytes.
    EXPECT_EQ(make("again", "printed"), printed);
    // The manifest holds the paths of the output folder, which differ between the two runs. They
    // are rewritten first, so that everything else can be compared byte by byte.
    std::string again = read_file(dir.path() / "again" / "manifest.tsv");
    const std::string from = (dir.path() / "again").string(), to = (dir.path() / "printed").string();
    // The search goes on behind the inserted path, so text just put in is not searched again.
    for (std::size_t at = again.find(from); at != std::string::npos; at = again.find(from, at + to.size()))
        again.replace(at, from.size(), to);
    EXPECT_EQ(again, read_file(dir.path() / "printed" / "manifest.tsv"));
    for (const auto& e : fs::directory_iterator(dir.path() / "printed" / "numbers"))
        EXPECT_EQ(read_file(e.path()), read_file(dir.path() / "again" / "numbers" / e.path().filename()))
            << e.path().filename();
}

TEST(TestScans, TheAspectTableTakesTheTrainingImagesAndTheWidestRangeOfTheKinds) {
    // Every digit as five bit maps 10 high of the widths given; the fifth of
    // each folder is a validation image and doesn't count.
    TempDir dir;
    auto set = [&](const std::string& name, std::vector<int> widths) {
        for (int d = 0; d < 10; ++d) {
            fs::create_directories(dir.path() / name / std::to_string(d));
            for (std::size_t i = 0; i < widths.size(); ++i) {
                // The image is two columns wider than the ink, for a white column at each side.
                // The aspect must come from the ink: a width of 2 in 10 rows counts as 0.20, not
                // 0.40.
                std::string pbm = "P1\n" + std::to_string(widths[i] + 2) + " 10\n";
                for (int r = 0; r < 10; ++r)
                    pbm += "0 " + std::string(static_cast<std::size_t>(widths[i]), '1') + "0\n";
                dir.write(name + "/" + std::to_string(d) + "/" + std::to_string(i) + ".pbm", pbm);
            }
        }
        return (dir.path() / name).string();
    };
    // Without the fifth images the handwritten widths run from 2 to 5 and the printed ones from 4
    // to 6, so the range over both kinds is 0.20 to 0.60. The widths 9 and 1 lie outside it and
    // would show if they were counted.
    const std::string handwritten = set("handwritten", {2, 3, 4, 5, 9}), printed = set("printed", {4, 6, 6, 6, 1});
    const auto r = run(MAKE_SCANS_BIN, {"aspects", "handwritten:" + handwritten, "printed:" + printed}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string table = "constexpr Aspects kAspects[10] = {";
    for (int d = 0; d < 10; ++d) table += std::string(d == 0 ? "" : ", ") + "{0.20, 0.60}";
    EXPECT_NE(r.out.find(table + "};\n"), std::string::npos) << r.out;
    // The row of one kind and digit: digit 3, four images counted, and the range of the
    // handwritten kind alone, 0.20 to 0.50.
    EXPECT_NE(r.out.find("handwritten        3      4      0.20   0.50"), std::string::npos) << r.out;
    // The validation images alone.
    const auto v = run(MAKE_SCANS_BIN, {"aspects", "--part", "validation", "printed:" + printed}, dir.path());
    ASSERT_EQ(v.status, 0) << v.err;
    // The one validation image of each printed digit is 1 wide and 10 high, so both ends of the
    // range are 0.10.
    EXPECT_NE(v.out.find("{0.10, 0.10}, {0.10, 0.10}"), std::string::npos) << v.out;
    // A part the maker doesn't know must end in an error and not in a table made from no images.
    EXPECT_NE(run(MAKE_SCANS_BIN, {"aspects", "--part", "none", "printed:" + printed}, dir.path()).status, 0);
}

}  // namespace
