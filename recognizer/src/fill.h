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

// Pixel compare against an int as the number 0 to 255: outside that range
// nothing matches.
inline bool pixel_matches(int value) { return value >= 0 && value <= 255; }

#endif
