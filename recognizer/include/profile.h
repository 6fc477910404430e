// profile.h - side profiles of a cropped glyph, the 48-flag feature code and
// the digit decision.
//
// The cropped glyph is exactly the bounding box of one glyph: glyph pixels 0,
// all others non-zero.  Profiles are single precision and measured in pixels.
#ifndef ZELK_PROFILE_H
#define ZELK_PROFILE_H

#include "image.h"

constexpr int PROFILE_FLAGS = 48;
constexpr int PROFILE_SAMPLES = 50;

// Classifies the cropped glyph: computes its feature code, asks the loaded
// database, prints the flag line and "Found a '%d'" and writes the digit (or
// -1 when undecided) through digit.
void numeral(Image* glyph, int* digit);

// The feature code of the cropped glyph: flag p (1 to 48) at code[p - 1], each
// 0 or 1.  This is the measuring part of numeral, with nothing printed.
// Returns 0, or -1 when the profile arrays can't be had (code untouched).
int profile_code(Image* glyph, int code[PROFILE_FLAGS]);

// Prints the feature code as the flag line (nine groups, line end included).
void print_flags(std::FILE* out, const int code[PROFILE_FLAGS]);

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
