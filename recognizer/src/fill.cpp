// fill.cpp - scanline flood fill.
//
// A span is filled whole, left and right as far as the target value runs; the
// rows above and below are then scanned over the span (widened by one pixel
// each side for 8-connectivity) and the start of every run of the target value
// found there goes on the work list.  Runs only change as a whole, so a
// popped start that no longer holds the target was filled by another span.
// Runs are found with memchr and crossed eight bytes at a time: on solid ink
// the fill costs a few passes of plain memory traffic.
#include "fill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Seed {
    int row;
    int col;
};

inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// First column from c on (up to limit, excluded) that doesn't hold t.
inline int run_end(const unsigned char* line, int c, int limit, unsigned char t) {
    const std::uint64_t all = 0x0101010101010101ULL * t;
    while (c + 8 <= limit && load8(line + c) == all) c += 8;
    while (c < limit && line[c] == t) ++c;
    return c;
}

// First column from c down (to 0) whose left neighbour doesn't hold t.
inline int run_start(const unsigned char* line, int c, unsigned char t) {
    const std::uint64_t all = 0x0101010101010101ULL * t;
    while (c >= 8 && load8(line + c - 8) == all) c -= 8;
    while (c > 0 && line[c - 1] == t) --c;
    return c;
}

}  // namespace

std::size_t fill_region(Image* image, int row, int col, unsigned char target, unsigned char value,
                        Connectivity connectivity) {
    if (target == value || range(image, row, col) == 0 || image->data[row][col] != target) return 0;
    const int rows = image->info->rows, cols = image->info->cols;
    unsigned char* const* data = image->data;
    const int widen = connectivity == Connectivity::eight ? 1 : 0;
    std::size_t filled = 0;
    thread_local std::vector<Seed> work;
    work.clear();
    work.push_back({row, col});
    while (!work.empty()) {
        const Seed s = work.back();
        work.pop_back();
        unsigned char* line = data[s.row];
        if (line[s.col] != target) continue;
        const int left = run_start(line, s.col, target);
        const int right = run_end(line, s.col, cols, target) - 1;
        std::memset(line + left, value, static_cast<std::size_t>(right - left + 1));
        filled += static_cast<std::size_t>(right - left + 1);
        const int from = std::max(left - widen, 0), to = std::min(right + widen, cols - 1);
        for (int r = s.row - 1; r <= s.row + 1; r += 2) {
            if (r < 0 || r >= rows) continue;
            const unsigned char* next = data[r];
            int c = from;
            // A run that enters the range from its left starts at `from`.
            while (c <= to) {
                const void* hit = std::memchr(next + c, target, static_cast<std::size_t>(to - c + 1));
                if (hit == nullptr) break;
                c = static_cast<int>(static_cast<const unsigned char*>(hit) - next);
                work.push_back({r, c});
                c = run_end(next, c, to + 1, target);
            }
        }
    }
    return filled;
}
