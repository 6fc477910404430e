// pixels.h - the pixel values of the recognizer's images.
//
// A loaded sample counts as ink when it is non-zero; after the inversion ink
// is 0 and background 1.  Glyph isolation turns the ink of every region but
// the largest into PIXEL_DISCARDED, the value the framed crop also gives its
// frame and every pixel that isn't glyph.  The hole measures fill what lies
// outside the glyph with PIXEL_OUTSIDE and label holes up to PIXEL_LAST_LABEL.
#ifndef ZELK_PIXELS_H
#define ZELK_PIXELS_H

constexpr unsigned char PIXEL_INK = 0;
constexpr unsigned char PIXEL_BACKGROUND = 1;
constexpr unsigned char PIXEL_DISCARDED = 255;
constexpr unsigned char PIXEL_OUTSIDE = 254;
constexpr unsigned char PIXEL_LAST_LABEL = 253;

#endif
