// feature_code.h - the 48-flag feature code of a cropped glyph and the digit
// decision.
#ifndef ZELK_FEATURE_CODE_H
#define ZELK_FEATURE_CODE_H

#include <cstdio>

#include "image.h"

// Flags of a feature code, and of a database entry.
constexpr int PROFILE_FLAGS = 48;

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

#endif
