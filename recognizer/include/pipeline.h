// pipeline.h - the recognition of one loaded image.
#ifndef ZELK_PIPELINE_H
#define ZELK_PIPELINE_H

#include "image.h"

// Turns a loaded image into the ink convention in place: 0 becomes 1 (background),
// anything else 0 (ink).
void invert_image(Image* image);

// Isolates and crops the glyph of an inverted image: the bounding box of its
// largest 8-connected ink region, glyph 0 and everything else 255.  Null when
// the image holds no ink (*no_ink set to 1) or the crop can't be made.  The
// caller owns the result and releases it with freeimage.
Image* crop_glyph(Image* image, int* no_ink);

// Recognizes the inverted image: glyph isolation, cropping, classification;
// prints the result line and returns the digit, -1 when none was decided.
int recnum(Image* image);

#endif
