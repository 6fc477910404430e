// pipeline.h - the recognition of one loaded image.
#ifndef ZELK_PIPELINE_H
#define ZELK_PIPELINE_H

#include <cstddef>

#include "image.h"

// Turns a loaded image into the ink convention in place: 0 becomes 1 (background),
// anything else 0 (ink).
void invert_image(Image* image);

// Isolates and crops the glyph of an inverted image: the bounding box of its
// largest 8-connected ink region, glyph 0 and everything else 255.  Null when
// the image holds no ink (*no_ink set to 1) or storage runs out.  image is
// not changed.  Prints nothing and never ends the process.  The caller owns
// the result and releases it with freeimage.
Image* crop_glyph(Image* image, int* no_ink);

// As crop_glyph, but isolates the glyph in image itself, which is left as
// isolate_glyph leaves it; spares the copy when the image isn't needed again.
// other, when given, receives the area of the largest ink region left out.
Image* cut_glyph(Image* image, int* no_ink, std::size_t* other = nullptr);

// Recognizes the inverted image: glyph isolation, cropping, classification;
// prints the result line and returns the digit, -1 when none was decided.
int recnum(Image* image);

#endif
