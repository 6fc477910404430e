// bench_images.h - the images the benchmarks run on, made the same way every
// time, and their files.
//
// Pixels follow the loaded-file convention: 0 background, 1 ink.
#ifndef ZELK_BENCH_IMAGES_H
#define ZELK_BENCH_IMAGES_H

#include <string>

#include "image.h"

namespace bench_images {

constexpr int kPageSize = 4000;
constexpr int kSpecks = 100000;

// A handwriting-sized "7", 80 by 80 pixels.
Image* typical_digit();

// A 4000 by 4000 page with one large "7" and kSpecks specks of dirt of one
// to four pixels each, none touching another or the digit.
Image* specked_page();

// A 4000 by 4000 page that is ink everywhere.
Image* ink_page();

// Writes the image as a file of the given class: 1 and 4 bit maps (ink a set
// bit), 2 and 5 grey maps (ink 255 of 255).  Returns false when the file
// can't be written.
bool write_file(Image* image, const std::string& path, int pbm_class);

}  // namespace bench_images

#endif
