// pipeline.cpp - the recognition of one loaded image.
//
//   invert_image   loaded samples into the ink convention
//   crop_glyph     glyph isolation and cropping
//   recnum         the pipeline with its result line
#include "pipeline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glyph.h"
#include "profile.h"
#include "shape.h"

namespace {
constexpr unsigned char kInk = 0;
constexpr unsigned char kBackground = 1;
}  // namespace

void invert_image(Image* image) {
    const int rows = image->info->rows, cols = image->info->cols;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = image->data[i];
        for (int j = 0; j < cols; ++j) row[j] = row[j] == 0 ? kBackground : kInk;
    }
}

Image* crop_glyph(Image* image, int* no_ink) {
    *no_ink = 0;
    Image* glyph = nullptr;
    ext_glyph(image, &glyph);
    Image* work = nullptr;
    int first_row = 0, first_col = 0;
    extract(glyph, &work, kInk, &first_row, &first_col);
    // The glyph image is not needed once cropped, nor when there is no crop.
    freeimage(glyph);
    if (work == nullptr) {
        *no_ink = first_row < 0 ? 1 : 0;
        return nullptr;
    }
    // Remove the frame in place: the rows keep their buffers, only the first
    // rows - 2 rows and cols - 2 columns stay in use.  The last two rows'
    // buffers are released and their pointers cleared, so that freeimage of
    // the result releases everything (and one that counts the two rows again
    // finds nothing left to free).
    const int rows = work->info->rows, cols = work->info->cols;
    for (int i = 0; i + 1 < rows; ++i)
        std::memmove(work->data[i], work->data[i + 1] + 1, static_cast<std::size_t>(cols - 1));
    for (int i = rows - 2; i < rows; ++i) {
        std::free(work->data[i]);
        work->data[i] = nullptr;
    }
    work->info->cols -= 2;
    work->info->rows -= 2;
    return work;
}

int recnum(Image* image) {
    int digit = -1;
    int no_ink = 0;
    Image* cropped = crop_glyph(image, &no_ink);
    if (cropped != nullptr) {
        numeral(cropped, &digit);
        freeimage(cropped);
    } else if (no_ink != 0) {
        std::printf("The image holds no ink: no digit to recognize.\n");
    }
    std::printf("THE NUMBER WAS %d  (method 1) \n\n\n", digit);
    return digit;
}
