// template_features.h - the tunable form of the template features, for the
// trainer.  The shipped model uses the defaults.
#ifndef ZELK_METHODS_TEMPLATE_FEATURES_H
#define ZELK_METHODS_TEMPLATE_FEATURES_H

#include <cstdint>
#include <vector>

#include "image.h"

struct TemplateParams {
    int grid = 16;            // the glyph's longer side fills this many cells
    bool deskew = true;       // shear the glyph upright by its second moments
    int blur = 1;             // passes of a 3x3 binomial blur on the grid
    float grey_weight = 0.5f; // weight of the grey grid in the vector
    float grad_weight = 2.0f; // weight of the gradient-direction maps
    int grad_cells = 4;       // the direction maps are pooled into cells x cells
};

// Feature vector under the given parameters; false for an empty glyph.
bool template_features_with(Image* glyph, const TemplateParams& params, std::vector<std::uint8_t>* features);

// Number of features the parameters give.
int template_dims(const TemplateParams& params);

#endif
