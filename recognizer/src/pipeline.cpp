// pipeline.cpp - the recognition of one loaded image.
//
//   invert_image           loaded samples into the ink convention
//   crop_glyph, cut_glyph  glyph isolation and cropping, without messages
//   recnum                 the pipeline with its result line
//
// recnum goes through ext_glyph and extract, which report exhausted storage
// as the library does (a fatal report, or the crop's two lines); crop_glyph
// and cut_glyph give a null glyph instead, for callers that go on.
#include "pipeline.h"

#include <cstdio>

#include "feature_code.h"
#include "glyph.h"
#include "pixels.h"
#include "shape.h"

void invert_image(Image* image) {
    const int rows = image->info->rows, cols = image->info->cols;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = image->data[i];
        for (int j = 0; j < cols; ++j) row[j] = row[j] == 0 ? PIXEL_BACKGROUND : PIXEL_INK;
    }
}

Image* cut_glyph(Image* image, int* no_ink, std::size_t* other) {
    *no_ink = 0;
    isolate_glyph(image, other);
    int first_row = 0, first_col = 0;
    Image* crop = framed_crop(image, PIXEL_INK, &first_row, &first_col);
    if (crop == nullptr) {
        *no_ink = first_row < 0 ? 1 : 0;
        return nullptr;
    }
    remove_frame(crop);
    return crop;
}

Image* crop_glyph(Image* image, int* no_ink) {
    *no_ink = 0;
    const ImagePtr work(try_copy(image));
    return work ? cut_glyph(work.get(), no_ink) : nullptr;
}

int recnum(Image* image) {
    int digit = -1;
    Image* glyph = nullptr;
    ext_glyph(image, &glyph);
    Image* work = nullptr;
    int first_row = 0, first_col = 0;
    extract(glyph, &work, PIXEL_INK, &first_row, &first_col);
    // The glyph image is not needed once cropped, nor when there is no crop.
    freeimage(glyph);
    if (work != nullptr) {
        remove_frame(work);
        numeral(work, &digit);
        freeimage(work);
    } else if (first_row < 0) {
        std::printf("The image holds no ink: no digit to recognize.\n");
    }
    std::printf("THE NUMBER WAS %d  (method 1) \n\n\n", digit);
    return digit;
}
