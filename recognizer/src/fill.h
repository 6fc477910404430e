// fill.h - region filling with a work list of spans instead of recursion, so
// the depth of a fill never depends on the size of the region.
#ifndef ZELK_FILL_H
#define ZELK_FILL_H

#include <cstddef>

#include "image.h"

enum class Connectivity { four, eight };

// Turns every pixel of value `target` that is connected to (row, col) through
// pixels of value `target` into `value`, and returns how many were turned.
// Nothing happens when (row, col) lies outside, doesn't hold `target`, or
// `target` equals `value`.
std::size_t fill_region(Image* image, int row, int col, unsigned char target, unsigned char value,
                        Connectivity connectivity);

// Whether an int value can be a pixel at all (0 to 255).  The tools compare
// pixels with an int as the numbers 0 to 255, so a value outside that range
// matches no pixel.
inline bool in_pixel_range(int value) { return value >= 0 && value <= 255; }

#endif
