// distort.h - distorted copies of a cropped glyph, to teach the learned
// decisions what small changes of hand, pen and scan look like.
#ifndef ZELK_METHODS_DISTORT_H
#define ZELK_METHODS_DISTORT_H

#include "image.h"

#include <cstdint>

struct Distortion {
    double turn = 0;     // degrees, counter-clockwise
    double shear = 0;    // x += shear * (y - centre)
    double stretch = 1;  // width factor
    int thicken = 0;     // > 0: strokes grown by so many pixels, < 0: thinned
    double scale = 1;    // size factor; below 1 a reduction as a scanner at a lower resolution makes it
    // A smooth random displacement of the glyph's pixels, as a hand's strokes
    // waver: uniform noise at each pixel smoothed by a Gaussian of `smooth`
    // times the glyph's longer side, scaled so that the largest offset is
    // `elastic` times that side; none when 0.  The noise comes from `seed`.
    double elastic = 0;
    double smooth = 0.15;
    std::uint64_t seed = 0;
};

// The cropped glyph (ink 0, the rest non-zero) distorted and cropped again,
// ink 0 and background 255; null when no ink is left.  The caller owns it.
Image* distorted(Image* glyph, const Distortion& d);

#endif
