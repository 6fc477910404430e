// fuzz_recognize.cpp - the whole path of zelk on arbitrary bytes: Input_PBM,
// invert_image, get_database over a fixed small database, recnum; and the
// tools' path, glyph_of_file, on the same file.
//
// Only inputs whose header asks for more than kMaxPixels are skipped; a
// colour map ends in the library's fatal report, which the harness checks.
// Leak checking covers every input: recnum must release what it makes.
// Beyond the sanitizers, the harness checks that recnum answers -1 to 9 and
// leaves the image that it is given as it was, and that glyph_of_file never
// reaches the fatal report (the stand-in would throw through it) and gives
// the status and the glyph that zelk's own reading and cropping give.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "database.h"
#include "feature_code.h"
#include "fuzz_support.h"
#include "glyph_file.h"
#include "image.h"
#include "pipeline.h"

namespace {

std::uint64_t fingerprint(const Image* image) {
    std::uint64_t h = 1469598103934665603u;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211u; };
    mix(static_cast<std::uint32_t>(image->info->rows));
    mix(static_cast<std::uint32_t>(image->info->cols));
    for (int i = 0; i < image->info->rows; ++i)
        for (int j = 0; j < image->info->cols; ++j) mix(image->data[i][j]);
    return h;
}

bool same_pixels(const Image* a, const Image* b) {
    if (a->info->rows != b->info->rows || a->info->cols != b->info->cols) return false;
    for (int i = 0; i < a->info->rows; ++i)
        for (int j = 0; j < a->info->cols; ++j)
            if (a->data[i][j] != b->data[i][j]) return false;
    return true;
}

// glyph_of_file on the input file agrees with what zelk's path made of it
// (image: Input_PBM's image, inverted; null when the reader refused it).
void check_glyph_of_file(Image* image) {
    const GlyphFile file = glyph_of_file(scratch_file(".pbm").c_str());
    if (image == nullptr) {
        if (file.glyph || file.status == GlyphStatus::no_ink || file.status == GlyphStatus::no_crop) std::abort();
        return;
    }
    int no_ink = 0;
    const ImagePtr crop(crop_glyph(image, &no_ink));
    if (crop) {
        if (file.status != GlyphStatus::ok || !same_pixels(crop.get(), file.glyph.get())) std::abort();
    } else if (no_ink != 0 && file.status != GlyphStatus::no_ink) {
        std::abort();
    }
}

std::string db_dir;
int start_dir = -1;

// The first two entries of each digit in the shipped database.
constexpr char kDatabase[] =
    "0 11000000000101100 00111010000 011 00 000110 110 0111 0 0\n"
    "0 11000000000101100 00111010000 011 00 000110 100 1111 0 0\n"
    "1 11000000000101100 00111010000 111 00 000111 000 0100 1 1\n"
    "1 11000000000101100 00111010000 011 00 100000 011 1111 1 0\n"
    "2 01001101111001100 10100101111 001 00 000110 110 0000 0 1\n"
    "2 00111111111101100 10100101111 011 00 000111 101 1010 0 1\n"
    "3 00111111111010011 00111010000 111 00 000111 000 1010 0 1\n"
    "3 00111111110010011 00101010000 011 00 011011 010 1110 0 1\n"
    "4 00111111101010010 00111010000 111 00 000000 000 1011 0 0\n"
    "4 00111111100010011 00111010000 011 00 000000 011 1011 0 1\n"
    "5 00100111000000100 00101000000 111 00 000011 010 0000 0 1\n"
    "5 01000001101010011 00101000000 111 00 000111 010 0110 0 1\n"
    "6 11000000000101100 10000100000 111 00 000111 010 0000 0 1\n"
    "6 11000000000101100 10100101110 111 00 000111 011 0000 0 1\n"
    "7 00100111111101100 00111010000 111 00 000001 000 1011 0 1\n"
    "7 00111111111010010 10001000000 000 00 000110 000 1111 0 1\n"
    "8 00100111000101100 00111010000 111 00 000111 000 1000 0 1\n"
    "8 00100111100101100 00111010000 011 00 000111 000 1000 0 1\n"
    "9 01000001000000100 00101010000 100 00 100000 001 1011 0 1\n"
    "9 11000000000000000 00111010000 111 00 000001 000 1111 0 1\n";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // get_database reads "prof.db" in the working folder: the harness keeps
    // the fixed database in a folder of its own and works there only for that
    // call, so that libFuzzer's paths stay relative to where it started.
    start_dir = open(".", O_RDONLY | O_DIRECTORY);
    db_dir = scratch_dir() + "/zelk-fuzz-rec-XXXXXX";
    if (start_dir < 0 || mkdtemp(db_dir.data()) == nullptr) std::abort();
    write_file(db_dir + "/prof.db", reinterpret_cast<const std::uint8_t*>(kDatabase), sizeof kDatabase - 1);
    std::atexit([] {
        unlink((db_dir + "/prof.db").c_str());
        rmdir(db_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool skipped = false;
    Image* image = read_input(data, size, &skipped);
    if (skipped) return -1;
    if (image != nullptr) invert_image(image);
    check_glyph_of_file(image);
    if (image == nullptr) return 0;
    if (chdir(db_dir.c_str()) != 0) std::abort();
    get_database();
    if (fchdir(start_dir) != 0) std::abort();
    if (DBSIZE != 20) std::abort();
    const std::uint64_t before = fingerprint(image);
    const int digit = recnum(image);
    if (digit < -1 || digit > 9 || fingerprint(image) != before) std::abort();
    freeimage(image);
    return 0;
}
