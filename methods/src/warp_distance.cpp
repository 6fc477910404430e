// warp_distance.cpp - the displacement-tolerant distance of two shapes.
//
// For one displacement (di, dj) of the whole prototype, the cost of matching
// query pixel (i, j) to prototype pixel (i + di, j + dj) is the 3 x 3 box sum
// of the squared gradient differences of the two, so the distance is the
// sum over the pixels of the least of these box sums over the window's
// displacements, each computed for all pixels at once.  A pixel is matched
// only to pixels of the prototype's grid; the context around them may reach
// into the zero margin.
#include "warp_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gradient_features.h"

namespace {

constexpr int kN = kShapeGrid;
constexpr int kSide = ShapeGradients::kSide;
constexpr int kMargin = ShapeGradients::kMargin;

// Sobel gradients of a shape's values, kShapeCells row first, at its cells
// and at the ring of cells just outside it, which a stroke on the border
// reaches: the values are laid into a zero frame of two cells first.
ShapeGradients gradients_of(const std::uint8_t* values) {
    constexpr int kFrame = kN + 4;
    std::array<std::int32_t, kFrame * kFrame> v{};
    for (int r = 0; r < kN; ++r)
        for (int c = 0; c < kN; ++c) v[static_cast<std::size_t>(r + 2) * kFrame + (c + 2)] = values[r * kN + c];
    ShapeGradients g;
    for (int r = 1; r <= kN + 2; ++r) {
        const std::int32_t* up = v.data() + static_cast<std::size_t>(r - 1) * kFrame;
        const std::int32_t* mid = up + kFrame;
        const std::int32_t* down = mid + kFrame;
        const std::size_t at = static_cast<std::size_t>(r - 2 + kMargin) * kSide + (kMargin - 1);
        for (int c = 1; c <= kN + 2; ++c) {
            g.gx[at + static_cast<std::size_t>(c - 1)] =
                (up[c + 1] + 2 * mid[c + 1] + down[c + 1]) - (up[c - 1] + 2 * mid[c - 1] + down[c - 1]);
            g.gy[at + static_cast<std::size_t>(c - 1)] =
                (down[c - 1] + 2 * down[c] + down[c + 1]) - (up[c - 1] + 2 * up[c] + up[c + 1]);
        }
    }
    return g;
}

}  // namespace

bool glyph_shape(Image* glyph, std::vector<std::uint8_t>* shape) {
    std::vector<float> grid;
    if (!normal_grid(glyph, kN, true, &grid)) return false;
    blur_grid(&grid, kN);
    shape->resize(grid.size());
    std::transform(grid.begin(), grid.end(), shape->begin(),
                   [](float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 15.0f), 0.0f, 15.0f)); });
    return true;
}

ShapeGradients shape_gradients(const std::uint8_t* shape) { return gradients_of(shape); }

ShapeGradients packed_shape_gradients(const std::uint8_t* packed) {
    std::array<std::uint8_t, kShapeCells> values;
    for (int i = 0; i < kShapeBytes; ++i) {
        values[static_cast<std::size_t>(2 * i)] = packed[i] & 15;
        values[static_cast<std::size_t>(2 * i + 1)] = packed[i] >> 4;
    }
    return gradients_of(values.data());
}

// The distance's passes, one per displacement, over whole padded rows of
// fixed length, which compilers turn into wide vector code; compiled also
// for the wider vector units of newer processors, chosen when the program
// starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
std::int32_t
warp_distance(const ShapeGradients& query, const ShapeGradients& prototype, int window) {
    window = std::clamp(window, 0, kMaxWarp);
    constexpr int kRing = kN + 2;  // the rows of the pixels and of the ring of their contexts
    // The ring's first row and column in the padded arrays.
    constexpr std::size_t kFirst = static_cast<std::size_t>(kMargin - 1) * kSide + (kMargin - 1);
    alignas(32) std::array<std::int32_t, kShapeCells> best;
    best.fill(std::numeric_limits<std::int32_t>::max());
    // Squared differences and their sums of three across, kSide to a row; a
    // row's last columns are outside the ring and never read.
    alignas(32) std::array<std::int32_t, kRing * kSide> squares, across;
    const std::int32_t* qx = query.gx.data() + kFirst;
    const std::int32_t* qy = query.gy.data() + kFirst;
    for (int di = -window; di <= window; ++di)
        for (int dj = -window; dj <= window; ++dj) {
            const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(di) * kSide + dj;
            const std::int32_t* px = prototype.gx.data() + static_cast<std::ptrdiff_t>(kFirst) + shift;
            const std::int32_t* py = prototype.gy.data() + static_cast<std::ptrdiff_t>(kFirst) + shift;
            for (int i = 0; i < kRing * kSide; ++i) {
                const std::int32_t ex = qx[i] - px[i], ey = qy[i] - py[i];
                squares[static_cast<std::size_t>(i)] = ex * ex + ey * ey;
            }
            for (int i = 0; i < kRing * kSide - 2; ++i)
                across[static_cast<std::size_t>(i)] = squares[static_cast<std::size_t>(i)] +
                                                      squares[static_cast<std::size_t>(i) + 1] +
                                                      squares[static_cast<std::size_t>(i) + 2];
            // A pixel is matched only to pixels of the prototype's grid.
            const int i0 = std::max(0, -di), i1 = std::min(kN, kN - di);
            const int j0 = std::max(0, -dj), j1 = std::min(kN, kN - dj);
            for (int i = i0; i < i1; ++i) {
                const std::int32_t* a = across.data() + static_cast<std::size_t>(i) * kSide;
                std::int32_t* b = best.data() + static_cast<std::size_t>(i) * kN;
                for (int j = j0; j < j1; ++j) b[j] = std::min(b[j], a[j] + a[j + kSide] + a[j + 2 * kSide]);
            }
        }
    std::int32_t sum = 0;
    for (std::int32_t b : best) sum += b;
    return sum;
}
