// runs.h - the 8-connected pieces of a set of pixels, found by runs.
#ifndef ZELK_SCAN_RUNS_H
#define ZELK_SCAN_RUNS_H

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image.h"

// Columns from..to of one row, all in the set.
struct PixelRun {
    int row, from, to;
};

// The first column from c on whose pixel is at most level (inside) or above
// it (!inside); cols when there is none.  Sixteen pixels at a time where
// the processor has SSE2.
inline int next_column(const unsigned char* row, int c, int cols, unsigned char level, bool inside) {
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi8(static_cast<char>(level));
    for (; c + 16 <= cols; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        const int at_most = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, t), v));
        const int found = inside ? at_most : ~at_most & 0xffff;
        if (found != 0) return c + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    for (; c < cols; ++c)
        if ((row[c] <= level) == inside) return c;
    return cols;
}

// The runs of the pixels whose value is at most level, in raster order, and
// for each the index of the first run of its piece (*first_run): each
// row's runs are joined to the runs of the row above that touch them
// (columns within one) by union-find, the earlier run the root.  A piece's
// first run holds its first pixel in raster order, so the pieces in the order
// of their first runs are those a raster scan that floods each new piece
// meets.
inline void connected_runs(Image* image, unsigned char level, std::vector<PixelRun>* runs,
                           std::vector<int>* first_run) {
    const int rows = image->info->rows, cols = image->info->cols;
    std::vector<PixelRun>& run = *runs;
    std::vector<int>& parent = *first_run;
    run.clear();
    parent.clear();
    auto root = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            const int up = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
            parent[static_cast<std::size_t>(i)] = up;
            i = up;
        }
        return i;
    };
    std::size_t above = 0;  // the first run of the row above
    for (int r = 0; r < rows; ++r) {
        const unsigned char* row = image->data[r];
        const std::size_t first = run.size();
        for (int c = next_column(row, 0, cols, level, true); c < cols; c = next_column(row, c, cols, level, true)) {
            const int from = c;
            c = next_column(row, c, cols, level, false);
            run.push_back({r, from, c - 1});
            parent.push_back(static_cast<int>(run.size()) - 1);
        }
        if (r > 0)
            for (std::size_t i = first, a = above; i < run.size(); ++i) {
                while (a < first && run[a].to < run[i].from - 1) ++a;
                for (std::size_t b = a; b < first && run[b].from <= run[i].to + 1; ++b) {
                    const int x = root(static_cast<int>(i)), y = root(static_cast<int>(b));
                    if (x != y) parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
                }
            }
        above = first;
    }
    for (std::size_t i = 0; i < run.size(); ++i) parent[i] = root(static_cast<int>(i));
}

#endif
