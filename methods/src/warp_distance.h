// warp_distance.h - a distance between two glyph shapes that forgives small
// local displacements: each pixel of one shape is matched to the best pixel
// within a small window of the other, comparing the 3 x 3 context of their
// horizontal and vertical gradients.
#ifndef ZELK_METHODS_WARP_DISTANCE_H
#define ZELK_METHODS_WARP_DISTANCE_H

#include <array>
#include <cstdint>
#include <vector>

#include "image.h"

// The shapes are the glyph's normal grid (gradient_features.h) of this size,
// lightly smoothed, in 16 levels.
inline constexpr int kShapeGrid = 16;
inline constexpr int kShapeCells = kShapeGrid * kShapeGrid;
// Bytes of a shape packed two values a byte.
inline constexpr int kShapeBytes = kShapeCells / 2;
// The widest window a distance may search: up to so many cells either way.
inline constexpr int kMaxWarp = 3;

// The shape of a cropped glyph: kShapeCells values 0..15, row first.  false
// for an empty glyph.
bool glyph_shape(Image* glyph, std::vector<std::uint8_t>* shape);

// Sobel gradients of a shape, with a zero margin of kMaxWarp + 1 cells
// around it, so a window or a context that reaches outside reads nothing,
// and a few zeros after the last row, so that whole rows can be read at any
// displacement of the window.
struct ShapeGradients {
    static constexpr int kMargin = kMaxWarp + 1;
    static constexpr int kSide = kShapeGrid + 2 * kMargin;
    static constexpr int kSize = kSide * kSide + 2 * kMaxWarp;
    std::array<std::int32_t, kSize> gx{}, gy{};
};

// The gradients of a shape of kShapeCells values, or of one packed two a
// byte (low half first).
ShapeGradients shape_gradients(const std::uint8_t* shape);
ShapeGradients packed_shape_gradients(const std::uint8_t* packed);

// The sum over the pixels of `query` of the least squared difference of its
// gradient context to that of a pixel of `prototype` displaced by at most
// `window` cells either way (0 to kMaxWarp; 0 is the plain distance of the
// contexts).  Not symmetric.
std::int32_t warp_distance(const ShapeGradients& query, const ShapeGradients& prototype, int window);

#endif
