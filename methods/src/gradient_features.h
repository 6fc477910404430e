// gradient_features.h - gradient-orientation features of a cropped glyph,
// the input of the learned decisions.
#ifndef ZELK_METHODS_GRADIENT_FEATURES_H
#define ZELK_METHODS_GRADIENT_FEATURES_H

#include <vector>

#include "image.h"

struct GradientParams {
    int grid = 24;       // the glyph's longer side fills this many cells, centred
    int cells = 6;       // orientation maps pooled softly into cells x cells
    int coarse = 0;      // and again into coarse x coarse (0: not)
    int directions = 8;  // orientation bins over the full turn
    int grey_cells = 8;  // the ink grid pooled into grey_cells^2 means
    float power = 0.5f;  // the pooled maps' shares of the whole gradient raised to it
    bool deskew = true;  // shear the glyph upright by its second moments
};

// The glyph as an n x n ink-fraction map (0..1, row first), sheared upright
// when deskew is set, scaled to fill the grid with its longer side, centred.
// false for an empty glyph.
bool normal_grid(Image* glyph, int n, bool deskew, std::vector<float>* grid);

// One pass of a 3 x 3 binomial blur over an n x n map, zero outside.
void blur_grid(std::vector<float>* grid, int n);

// Number of features the parameters give.
int gradient_dims(const GradientParams& params);

// Features of the cropped glyph (glyph pixels 0, all others non-zero): the
// orientation maps pooled into cells^2, then into coarse^2 cells, each a
// power of its share of the whole gradient, then the pooled ink grid, all
// within 0..1.  false for an empty glyph.
bool gradient_features(Image* glyph, const GradientParams& params, std::vector<float>* features);

#endif
