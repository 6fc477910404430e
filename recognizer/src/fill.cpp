// fill.cpp - scanline flood fill.
//
// A span is filled whole, left and right as far as the target value runs; the
// rows above and below are then scanned over the span (widened by one pixel
// each side for 8-connectivity) and the start of every run of the target value
// found there goes on the work list.  Runs only change as a whole, so a
// popped start that no longer holds the target was filled by another span.
#include "fill.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
struct Seed {
    int row;
    int col;
};
}  // namespace

std::size_t fill_region(Image* image, int row, int col, unsigned char target, unsigned char value,
                        Connectivity connectivity) {
    if (target == value || range(image, row, col) == 0 || image->data[row][col] != target) return 0;
    const int rows = image->info->rows, cols = image->info->cols;
    const int widen = connectivity == Connectivity::eight ? 1 : 0;
    std::size_t filled = 0;
    thread_local std::vector<Seed> work;
    work.clear();
    work.push_back({row, col});
    while (!work.empty()) {
        const Seed s = work.back();
        work.pop_back();
        unsigned char* line = image->data[s.row];
        if (line[s.col] != target) continue;
        int left = s.col, right = s.col;
        while (left > 0 && line[left - 1] == target) --left;
        while (right + 1 < cols && line[right + 1] == target) ++right;
        std::memset(line + left, value, static_cast<std::size_t>(right - left + 1));
        filled += static_cast<std::size_t>(right - left + 1);
        const int from = std::max(left - widen, 0), to = std::min(right + widen, cols - 1);
        for (int r = s.row - 1; r <= s.row + 1; r += 2) {
            if (r < 0 || r >= rows) continue;
            const unsigned char* next = image->data[r];
            for (int c = from; c <= to; ++c) {
                if (next[c] == target && (c == from || next[c - 1] != target)) work.push_back({r, c});
            }
        }
    }
    return filled;
}
