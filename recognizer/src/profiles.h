// profiles.h - the profiles of one glyph, shared by the measuring and the
// feature code.
#ifndef ZELK_PROFILES_H
#define ZELK_PROFILES_H

#include <vector>

#include "image.h"

// Five profiles read 1-based after measuring (samples 1 to 50), and the
// aspect ratio: rows over the greatest width.
struct Profiles {
    std::vector<float> left, right, dLeft, dRight, width;
    float aspect = 0.0f;
};

// Measures and resamples the profiles of a cropped glyph; false when the
// arrays can't be had.
bool measure_profiles(Image* glyph, Profiles& p);

#endif
