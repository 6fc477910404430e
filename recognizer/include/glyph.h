// glyph.h - region labelling and glyph isolation.
//
// Ink is 0 and background 1 on input.  ext_glyph keeps the largest 8-connected
// ink region as 0 and turns every other ink pixel into PIXEL_DISCARDED.  Values
// are compared as the numbers 0 to 255 (a value outside never matches) and
// written as their low byte.
#ifndef ZELK_GLYPH_H
#define ZELK_GLYPH_H

#include <cstddef>

#include "image.h"
#include "pixels.h"

// *glyph receives a new image (owned by the caller): a copy of image where the
// largest 8-connected region of 0s stays 0 (ties go to the region whose first
// pixel comes first in raster order), all other 0s become 255.  image itself is
// not changed.  Linear in the number of pixels, however many regions there are.
void ext_glyph(Image* image, Image** glyph);

// What ext_glyph does to its copy, done to image itself: the largest region
// of 0s stays 0, every other 0 becomes PIXEL_DISCARDED.  When other is
// given, it receives the area of the largest region left out (0 for none).
void isolate_glyph(Image* image, std::size_t* other = nullptr);

// Number of pixels equal to value.
int area_loc(Image* image, int value);

// Fills the 8-connected region of 0s around the first 0 in raster order with
// value; returns 1 (changing nothing) when no 0 is left, else 0.
int region_8(Image* image, int value);

// Fills the 8-connected region of 0s around (row, col) with value; does nothing
// when that pixel isn't 0.  (row, col) must lie inside the image.
void mark8(Image* image, int value, int row, int col);

// Every pixel equal to value becomes 255.  ("delete" is reserved in C++.)
void delete_value(Image* image, int value);

// Every pixel equal to from becomes to.
void remark(Image* image, int from, int to);

#endif
