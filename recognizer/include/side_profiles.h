// side_profiles.h - the side profiles of a cropped glyph and their
// resampling to 50 samples.
//
// The cropped glyph is exactly the bounding box of one glyph: glyph pixels 0,
// all others non-zero.  Profiles are single precision and measured in pixels.
#ifndef ZELK_SIDE_PROFILES_H
#define ZELK_SIDE_PROFILES_H

#include <vector>

#include "image.h"

constexpr int PROFILE_SAMPLES = 50;

// Five profiles read 1-based after measuring (samples 1 to 50), and the
// aspect ratio: rows over the greatest width.
struct Profiles {
    std::vector<float> left, right, dLeft, dRight, width;
    float aspect = 0.0f;
};

// Measures and resamples the profiles of a cropped glyph; false when the
// arrays can't be had.
bool measure_profiles(Image* glyph, Profiles& p);

// Replaces profile[0..49] by 50 samples of profile[0..count-1].
void rescale(float* profile, int count);

// Spread of the truncated values over from..to (both included), seeded with
// low 100 and high -100.
float lrpeak(float* profile, int from, int to);

// Index of the first greatest value over from..to (both included).
int lrmax(float* profile, int from, int to);

// Index of the first least value over from..to-1 (to itself excluded).
int lrmin(float* profile, int from, int to);

#endif
