// fuzz_input_pbm.cpp - Input_PBM on arbitrary bytes, every class, ASCII and raw.
//
// The bytes become a file, since the reader takes a file name.  Only inputs
// whose header asks for more than kMaxPixels are skipped.  Beyond the
// sanitizers, the harness checks the reader's answers:
//   - a header that doesn't read gives a null pointer; one that does gives
//     an image of its size (bit and grey maps) or the colour report;
//   - an image that is made takes the origin and leaves the variables at 0;
//   - every stored pixel is initialised (the sum below reads them all);
//   - a small image written by Output_PBM reads back the same;
//   - read_pbm, the reader with statuses, gives the same image, the colour
//     status where Input_PBM ends the process, and never ends it itself.
// The reader's other ends of the process (a raw file that can't be
// repositioned, a row that can't be allocated) can't happen for a regular
// file of bounded size; if one did, libFuzzer would report the exit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "image.h"

namespace {

// Keeps the pixel reads from being optimised away.
volatile unsigned pixel_sum;

constexpr int kRoundTripPixels = 4096;

bool same_image(const Image* a, const Image* b) {
    if (a->info->rows != b->info->rows || a->info->cols != b->info->cols ||
        a->info->origin_row != b->info->origin_row || a->info->origin_col != b->info->origin_col)
        return false;
    for (int i = 0; i < a->info->rows; ++i)
        if (std::memcmp(a->data[i], b->data[i], static_cast<std::size_t>(a->info->cols)) != 0) return false;
    return true;
}

// read_pbm on the input file agrees with Input_PBM's answer (image, or null).
void check_read_pbm(const Image* image, const std::uint8_t* data, std::size_t size) {
    reset_reader_state();
    const PbmRead r = read_pbm(scratch_file(".pbm").c_str());
    if (image != nullptr) {
        if (r.status != PbmStatus::ok || !same_image(image, r.image.get())) std::abort();
        return;
    }
    const int pbm_class = scan_header(data, size).pbm_class;
    const bool colour = pbm_class == 3 || pbm_class == 6;
    if (r.image || (r.status == PbmStatus::colour) != colour) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool skipped = false;
    Image* image = read_input(data, size, &skipped);
    if (skipped) return -1;
    check_read_pbm(image, data, size);
    if (image == nullptr) return 0;
    if (image->info->rows < 0 || image->info->cols < 0) std::abort();
    if (PBM_SE_ORIGIN_ROW != 0 || PBM_SE_ORIGIN_COL != 0) std::abort();

    unsigned sum = 0;
    for (int i = 0; i < image->info->rows; ++i)
        for (int j = 0; j < image->info->cols; ++j) sum += image->data[i][j];
    pixel_sum = sum;

    if (static_cast<long long>(image->info->rows) * image->info->cols <= kRoundTripPixels) {
        const std::string& copy_name = scratch_file(".pgm");
        Output_PBM(image, copy_name.c_str());
        Image* back = Input_PBM(copy_name.c_str());
        if (back == nullptr || !same_image(image, back)) std::abort();
        freeimage(back);
    }
    freeimage(image);
    return 0;
}
