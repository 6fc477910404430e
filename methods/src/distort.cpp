// distort.cpp - distorted copies of a cropped glyph.
//
// The affine part (turn, shear, stretch and scale about the glyph's centre)
// maps each output pixel back into the glyph, nearest neighbour, where the
// elastic part moves it by the displacement field at that point; thickening and
// thinning are repeated 4-neighbour dilations and erosions, which keep a
// one-pixel stroke from vanishing: a thinning step is skipped when it would
// take away more than half of the ink.
#include "distort.h"
#include "pixels.h"
#include "rng.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct Grid {
    int rows, cols;
    std::vector<unsigned char> v;
    unsigned char& at(int r, int c) { return v[static_cast<std::size_t>(r) * cols + c]; }
    bool ink(int r, int c) const {
        return r >= 0 && r < rows && c >= 0 && c < cols && v[static_cast<std::size_t>(r) * cols + c] == PIXEL_INK;
    }
    int count() const { return static_cast<int>(std::count(v.begin(), v.end(), PIXEL_INK)); }
};

Grid morph(const Grid& g, bool grow) {
    Grid out = g;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            const int n = g.ink(r - 1, c) + g.ink(r + 1, c) + g.ink(r, c - 1) + g.ink(r, c + 1);
            if (grow && !g.ink(r, c) && n > 0) out.at(r, c) = PIXEL_INK;
            if (!grow && g.ink(r, c) && n < 4) out.at(r, c) = PIXEL_DISCARDED;
        }
    return out;
}

// Offsets of every pixel of a rows x cols glyph, x and y: uniform noise in
// [-1, 1], smoothed by a Gaussian of `sigma` pixels in each direction (the
// edges repeated), scaled so that the longest offset is `largest` pixels.
struct Field {
    int rows = 0, cols = 0;
    std::vector<double> dx, dy;
    // The offsets at the pixel nearest to (x, y), within the glyph.
    std::pair<double, double> at(double x, double y) const {
        const int r = std::clamp(static_cast<int>(std::lround(y)), 0, rows - 1),
                  c = std::clamp(static_cast<int>(std::lround(x)), 0, cols - 1);
        const std::size_t i = static_cast<std::size_t>(r) * cols + c;
        return {dx[i], dy[i]};
    }
};

Field random_field(int rows, int cols, double sigma, double largest, std::uint64_t seed) {
    const std::size_t n = static_cast<std::size_t>(rows) * cols;
    zelk_tools::Rng rng(seed);
    Field f{rows, cols, std::vector<double>(n), std::vector<double>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        f.dx[i] = rng.uniform(-1, 1);
        f.dy[i] = rng.uniform(-1, 1);
    }
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(2 * static_cast<std::size_t>(radius) + 1);
    for (int k = -radius; k <= radius; ++k)
        kernel[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * k * k / (sigma * sigma));
    const auto smooth = [&](std::vector<double>& v) {
        std::vector<double> t(n);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += kernel[static_cast<std::size_t>(k + radius)] *
                           v[static_cast<std::size_t>(r) * cols + std::clamp(c + k, 0, cols - 1)];
                t[static_cast<std::size_t>(r) * cols + c] = sum;
            }
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += kernel[static_cast<std::size_t>(k + radius)] *
                           t[static_cast<std::size_t>(std::clamp(r + k, 0, rows - 1)) * cols + c];
                v[static_cast<std::size_t>(r) * cols + c] = sum;
            }
    };
    smooth(f.dx);
    smooth(f.dy);
    double longest = 0;
    for (std::size_t i = 0; i < n; ++i) longest = std::max(longest, std::hypot(f.dx[i], f.dy[i]));
    const double k = longest > 0 ? largest / longest : 0;
    for (std::size_t i = 0; i < n; ++i) f.dx[i] *= k, f.dy[i] *= k;
    return f;
}

}  // namespace

Image* distorted(Image* glyph, const Distortion& d) {
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    const double a = d.turn * std::numbers::pi / 180.0, ca = std::cos(a), sa = std::sin(a);
    const double cy = (rows - 1) / 2.0, cx = (cols - 1) / 2.0;
    // Forward map of a glyph point (x, y) about the centre: stretch, shear, turn.
    auto forward = [&](double x, double y, double* ox, double* oy) {
        x = (x - cx) * d.stretch;
        y -= cy;
        x += d.shear * y;
        *ox = (ca * x + sa * y) * d.scale;
        *oy = (-sa * x + ca * y) * d.scale;
    };
    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    for (const auto& [x, y] :
         {std::pair{-0.5, -0.5}, {cols - 0.5, -0.5}, {-0.5, rows - 0.5}, {cols - 0.5, rows - 0.5}}) {
        double ox, oy;
        forward(x, y, &ox, &oy);
        x0 = std::min(x0, ox), x1 = std::max(x1, ox), y0 = std::min(y0, oy), y1 = std::max(y1, oy);
    }
    const int side = std::max(rows, cols);
    const double largest = d.elastic * side;
    Field field;
    if (largest > 0) field = random_field(rows, cols, std::max(0.5, d.smooth * side), largest, d.seed);
    // Room for the strokes grown and moved.
    const int pad = std::abs(d.thicken) + 1 +
                    static_cast<int>(std::ceil(2 * largest * std::max(1.0, d.scale) * std::max(1.0, d.stretch)));
    Grid g{static_cast<int>(std::ceil(y1 - y0)) + 2 * pad, static_cast<int>(std::ceil(x1 - x0)) + 2 * pad, {}};
    g.v.assign(static_cast<std::size_t>(g.rows) * g.cols, PIXEL_DISCARDED);
    // A smaller copy samples each of its pixels at n x n points and takes
    // ink where at least half of them are, as a smoothing reduction and a
    // threshold at the middle grey would.
    const int n = d.scale < 1 ? static_cast<int>(std::ceil(1 / d.scale)) : 1;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c) {
            int hits = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Inverse map: unscale, turn back, unshear, unstretch.
                    const double ox = (c - pad + x0 + (j + 0.5) / n) / d.scale,
                                 oy = (r - pad + y0 + (i + 0.5) / n) / d.scale;
                    double x = ca * ox - sa * oy, y = sa * ox + ca * oy;
                    x -= d.shear * y;
                    x = x / d.stretch + cx;
                    y += cy;
                    if (largest > 0) {
                        const auto [mx, my] = field.at(x, y);
                        x += mx;
                        y += my;
                    }
                    const int sr = static_cast<int>(std::lround(y)), sc = static_cast<int>(std::lround(x));
                    hits += sr >= 0 && sr < rows && sc >= 0 && sc < cols && glyph->data[sr][sc] == PIXEL_INK;
                }
            if (2 * hits >= n * n) g.at(r, c) = PIXEL_INK;
        }
    for (int i = 0; i < d.thicken; ++i) g = morph(g, true);
    for (int i = 0; i < -d.thicken; ++i) {
        Grid thinner = morph(g, false);
        if (thinner.count() * 2 < g.count()) break;
        g = std::move(thinner);
    }
    int r0 = g.rows, r1 = -1, c0 = g.cols, c1 = -1;
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < g.cols; ++c)
            if (g.ink(r, c)) r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
    if (r1 < 0) return nullptr;
    Image* out = newimage(r1 - r0 + 1, c1 - c0 + 1);
    if (out == nullptr) return nullptr;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) out->data[r - r0][c - c0] = g.at(r, c);
    return out;
}
