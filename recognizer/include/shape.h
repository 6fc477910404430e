// shape.h - bounding box, framed crop and the hole, area and perimeter measures.
#ifndef ZELK_SHAPE_H
#define ZELK_SHAPE_H

#include "image.h"

// Bounding box of the pixels equal to value as four corners (row, col):
// 0 top left, 1 bottom left, 2 bottom right, 3 top right.  Writes nothing
// when no pixel has the value.
void box(Image* image, int value, float corner_rows[4], float corner_cols[4]);

// *out receives the framed crop of value (owned by the caller): the bounding
// box plus a frame one pixel wide, value where the source has value and 255
// elsewhere; *first_row and *first_col receive the box's top left corner.
// Without any pixel of the value, *out receives a null pointer and both
// corners -1.  When the crop can't be made, two lines go to standard output
// and *out is left as it was.
void extract(Image* image, Image** out, int value, int* first_row, int* first_col);

// The framed crop of extract, silently: null with both corners -1 when no
// pixel has the value, null with the corners set when storage runs out.
// Never ends the process.  The caller owns the result.
Image* framed_crop(Image* image, int value, int* first_row, int* first_col);

// Holes of the glyph made of the pixels equal to value (< 254): background
// 4-connected regions of the framed crop that don't reach the frame.  Writes
// their number and the sums of their perimeters and areas.
void hole_metrics(Image* image, int value, int* holes, float* perimeter_sum, float* area_sum);

// Number of pixels equal to value.
int area(Image* image, int value);

// Weighted boundary length of the pixels equal to value.
float perimeter(Image* image, int value);

// Fills the 4-connected region of equal pixels around (row, col) with value.
void mark4(Image* image, int value, int row, int col);

// Fills the 4-connected region of 0s around the first 0 in raster order.
void region_4(Image* image, int value);

// 0 when pixel (row, col) isn't value, else how many of its four neighbours lie
// inside the image and equal value.
int nay4(Image* image, int row, int col, int value);

#endif
