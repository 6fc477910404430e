// gradient_features.cpp - the normalized ink grid of a glyph and its
// gradient-orientation features.
//
// normal_grid: the glyph is sheared upright by its second moments (a slanted
// hand is the largest variation a fixed grid can't absorb), then its box is
// scaled so that the longer side fills the grid, centred, keeping the
// aspect; each cell takes the ink fraction of 4 x 4 sample points, which
// keeps the thin strokes of large glyphs.
//
// gradient_features: Sobel gradients of the lightly smoothed grid; each
// gradient adds its magnitude to the two nearest of `directions` orientation
// bins and, spread bilinearly, to the four nearest cell centres of a
// cells x cells pooling, and again of a coarse x coarse one, which sees
// the strokes' layout with more tolerance for their place.  The maps are
// divided by the glyph's whole gradient magnitude, so that stroke width and
// size matter little, and raised to a power below 1, which makes Euclidean
// distances compare the shapes of the histograms rather than their largest
// bins.  The pooled ink grid follows.
#include "gradient_features.h"
#include "pixels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kSubsamples = 4;

float at(const std::vector<float>& g, int n, int r, int c) {
    return r < 0 || r >= n || c < 0 || c >= n ? 0.0f : g[static_cast<std::size_t>(r) * n + c];
}

// std::lround of a value known finite and far within the range of int:
// halves away from zero.  v - trunc(v) is exact, so is the comparison; no
// branches, so that a loop of them becomes vector code.
int round_half_away(double v) {
    const int t = static_cast<int>(v);
    const double rest = v - t;
    return t + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

// The columns of a row of sample points, round_half_away(across + shift -
// 0.5): compiled also for wider vector units, chosen at start, the same
// operations in the same order.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void sample_columns(const double* across, double shift, std::size_t n, int* column) {
    for (std::size_t i = 0; i < n; ++i) column[i] = round_half_away(across[i] + shift - 0.5);
}

}  // namespace

bool normal_grid(Image* glyph, int n, bool deskew, std::vector<float>* grid) {
    if (glyph == nullptr || glyph->info->rows <= 0 || glyph->info->cols <= 0 || n <= 0) return false;
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    // Whole numbers, so their sums are exact in any order; and each row's
    // first and last ink.
    long long count = 0, sx = 0, sy = 0;
    std::vector<int> first(static_cast<std::size_t>(rows), -1), last(static_cast<std::size_t>(rows), -1);
    for (int r = 0; r < rows; ++r) {
        const unsigned char* row = glyph->data[r];
        int from = 0, to = cols - 1;
        while (from < cols && row[from] != PIXEL_INK) ++from;
        if (from == cols) continue;
        while (row[to] != PIXEL_INK) --to;
        first[static_cast<std::size_t>(r)] = from;
        last[static_cast<std::size_t>(r)] = to;
        long long n = 0, columns = 0;
        for (int c = from; c <= to; ++c) {
            const bool ink = row[c] == PIXEL_INK;
            n += ink ? 1 : 0;
            columns += ink ? c : 0;
        }
        count += n;
        sx += columns;
        sy += n * r;
    }
    if (count == 0) return false;
    const double cx = static_cast<double>(sx) / static_cast<double>(count);
    const double cy = static_cast<double>(sy) / static_cast<double>(count);
    double mu11 = 0, mu02 = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = first[static_cast<std::size_t>(r)]; c >= 0 && c <= last[static_cast<std::size_t>(r)]; ++c)
            if (glyph->data[r][c] == PIXEL_INK) {
                mu11 += (c - cx) * (r - cy);
                mu02 += (r - cy) * (r - cy);
            }
    // Shear x' = x - s (y - cy); limited so a blob can't be sheared flat.
    double s = deskew && mu02 > 0 ? mu11 / mu02 : 0.0;
    s = std::clamp(s, -1.0, 1.0);
    // x' grows with the column, so a row's extremes are at its first and last ink.
    double xmin = 1e30, xmax = -1e30;
    for (int r = 0; r < rows; ++r)
        if (first[static_cast<std::size_t>(r)] >= 0) {
            xmin = std::min(xmin, first[static_cast<std::size_t>(r)] - s * (r - cy) - 0.5);
            xmax = std::max(xmax, last[static_cast<std::size_t>(r)] - s * (r - cy) + 0.5);
        }
    const double width = xmax - xmin, height = rows;
    const double scale = n / std::max(width, height);
    const double offx = (n - width * scale) / 2, offy = (n - height * scale) / 2;
    // Sample point (gx, gy) of the grid reads pixel (lround(y), lround(x)) with
    //   y = (gy - offy) / scale - 0.5,  x = xmin + (gx - offx) / scale + s (y - cy) - 0.5,
    // the terms of one row of points and one column of points computed once.
    const int points = n * kSubsamples;
    std::vector<double> across(static_cast<std::size_t>(points));  // xmin + (gx - offx) / scale
    for (int u = 0; u < n; ++u)
        for (int b = 0; b < kSubsamples; ++b) {
            const double gx = u + (b + 0.5) / kSubsamples;
            across[static_cast<std::size_t>(u) * kSubsamples + b] = xmin + (gx - offx) / scale;
        }
    std::vector<int> hits(static_cast<std::size_t>(n)), column(static_cast<std::size_t>(points));
    grid->assign(static_cast<std::size_t>(n) * n, 0.0f);
    for (int v = 0; v < n; ++v) {
        std::fill(hits.begin(), hits.end(), 0);
        for (int a = 0; a < kSubsamples; ++a) {
            const double gy = v + (a + 0.5) / kSubsamples;
            const double y = (gy - offy) / scale - 0.5;
            const int r = round_half_away(y);
            if (r < 0 || r >= rows) continue;
            const double shift = s * (y - cy);
            sample_columns(across.data(), shift, column.size(), column.data());
            // The columns grow with i: those within the glyph are one run of them.
            std::size_t i = 0, end = column.size();
            while (i < end && column[i] < 0) ++i;
            while (end > i && column[end - 1] >= cols) --end;
            const unsigned char* row = glyph->data[r];
            for (; i < end; ++i)
                if (row[column[i]] == PIXEL_INK) ++hits[i / kSubsamples];
        }
        for (int u = 0; u < n; ++u)
            (*grid)[static_cast<std::size_t>(v) * n + u] =
                static_cast<float>(hits[static_cast<std::size_t>(u)]) / (kSubsamples * kSubsamples);
    }
    return true;
}

void blur_grid(std::vector<float>* g, int n) {
    std::vector<float> t(g->size());
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            t[static_cast<std::size_t>(r) * n + c] =
                (at(*g, n, r, c - 1) + 2 * at(*g, n, r, c) + at(*g, n, r, c + 1)) / 4;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            (*g)[static_cast<std::size_t>(r) * n + c] =
                (at(t, n, r - 1, c) + 2 * at(t, n, r, c) + at(t, n, r + 1, c)) / 4;
}

int gradient_dims(const GradientParams& p) {
    return p.directions * (p.cells * p.cells + p.coarse * p.coarse) + p.grey_cells * p.grey_cells;
}

namespace {

// A gradient of the grid: magnitude, place, its two nearest orientation
// bins and the share of the second.
struct Gradient {
    float m, fa;
    int r, c, d0, d1;
};

// The gradients' magnitudes spread over the two nearest orientations and,
// bilinearly, over the four nearest of cells x cells centres.
std::vector<float> pooled(const std::vector<Gradient>& grads, int n, int cells, int dirs) {
    std::vector<float> maps(static_cast<std::size_t>(dirs) * cells * cells, 0.0f);
    for (const Gradient& g : grads) {
        const float y = (static_cast<float>(g.r) + 0.5f) * static_cast<float>(cells) / static_cast<float>(n) - 0.5f;
        const float x = (static_cast<float>(g.c) + 0.5f) * static_cast<float>(cells) / static_cast<float>(n) - 0.5f;
        const int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
        const float fy = y - static_cast<float>(y0), fx = x - static_cast<float>(x0);
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int cy = y0 + dy, cx = x0 + dx;
                if (cy < 0 || cy >= cells || cx < 0 || cx >= cells) continue;
                const float w = g.m * (dy ? fy : 1 - fy) * (dx ? fx : 1 - fx);
                const std::size_t cell = static_cast<std::size_t>(cy) * cells + cx;
                maps[static_cast<std::size_t>(g.d0) * cells * cells + cell] += w * (1 - g.fa);
                maps[static_cast<std::size_t>(g.d1) * cells * cells + cell] += w * g.fa;
            }
    }
    return maps;
}

}  // namespace

bool gradient_features(Image* glyph, const GradientParams& p, std::vector<float>* features) {
    std::vector<float> grid;
    if (!normal_grid(glyph, p.grid, p.deskew, &grid)) return false;
    const int n = p.grid, dirs = p.directions;
    std::vector<float> smooth = grid;
    blur_grid(&smooth, n);
    // The grid framed by zeros, as `at` reads it: no bounds tests below.
    const int framed = n + 2;
    std::vector<float> pad(static_cast<std::size_t>(framed) * framed, 0.0f);
    for (int r = 0; r < n; ++r)
        std::copy_n(smooth.begin() + static_cast<std::ptrdiff_t>(r) * n, n,
                    pad.begin() + static_cast<std::ptrdiff_t>(r + 1) * framed + 1);
    auto px = [&](int r, int c) { return pad[static_cast<std::size_t>(r + 1) * framed + (c + 1)]; };
    double total = 0;
    std::vector<Gradient> grads;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float gx = (px(r - 1, c + 1) + 2 * px(r, c + 1) + px(r + 1, c + 1)) -
                             (px(r - 1, c - 1) + 2 * px(r, c - 1) + px(r + 1, c - 1));
            const float gy = (px(r + 1, c - 1) + 2 * px(r + 1, c) + px(r + 1, c + 1)) -
                             (px(r - 1, c - 1) + 2 * px(r - 1, c) + px(r - 1, c + 1));
            const float m = std::sqrt(gx * gx + gy * gy);
            if (!(m > 1e-6f)) continue;
            total += m;
            float a = std::atan2(gy, gx) / (2 * std::numbers::pi_v<float>)*static_cast<float>(dirs);
            if (a < 0) a += static_cast<float>(dirs);
            const int d0 = static_cast<int>(a) % dirs, d1 = (d0 + 1) % dirs;
            grads.push_back({m, a - std::floor(a), r, c, d0, d1});
        }
    if (!(total > 0)) return false;
    features->clear();
    features->reserve(static_cast<std::size_t>(gradient_dims(p)));
    for (int cells : {p.cells, p.coarse}) {
        if (cells <= 0) continue;
        // A cell's share of the whole gradient, at most 1; scaled so a typical cell nears the middle.
        const float unit = static_cast<float>(cells * cells) / static_cast<float>(total) / 4.0f;
        for (float v : pooled(grads, n, cells, dirs)) features->push_back(std::min(1.0f, std::pow(v * unit, p.power)));
    }
    const int g = p.grey_cells;
    for (int gr = 0; gr < g; ++gr)
        for (int gc = 0; gc < g; ++gc) {
            const int r0 = gr * n / g, r1 = (gr + 1) * n / g, c0 = gc * n / g, c1 = (gc + 1) * n / g;
            float sum = 0;
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) sum += grid[static_cast<std::size_t>(r) * n + c];
            const int area = std::max(1, (r1 - r0) * (c1 - c0));
            features->push_back(sum / static_cast<float>(area));
        }
    return true;
}
