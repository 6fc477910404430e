// runs.h - the 8-connected pieces of a set of pixels, found by runs.
#ifndef ZELK_SCAN_RUNS_H
#define ZELK_SCAN_RUNS_H

#include <algorithm>
#include <vector>

#include "image.h"

// Columns from..to of one row, all in the set.
struct PixelRun {
    int row, from, to;
};

// The runs of the pixels whose value passes `inside`, in raster order, and
// for each the index of the first run of its piece (*first_run): each
// row's runs are joined to the runs of the row above that touch them
// (columns within one) by union-find, the earlier run the root.  A piece's
// first run holds its first pixel in raster order, so the pieces in the order
// of their first runs are those a raster scan that floods each new piece
// meets.
template <class Inside>
void connected_runs(Image* image, Inside inside, std::vector<PixelRun>* runs, std::vector<int>* first_run) {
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
        for (int c = 0; c < cols;) {
            if (!inside(row[c])) {
                ++c;
                continue;
            }
            const int from = c;
            while (c < cols && inside(row[c])) ++c;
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
