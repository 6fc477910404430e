// glyph.cpp - region labelling and glyph isolation.
//
//   ext_glyph   keeps the largest 8-connected ink region of an image
//   area_loc    counts the pixels of one value
//   region_8    labels the first remaining ink region
//   mark8       fills the 8-connected ink region around a pixel
//   delete_value, remark   relabel pixels of one value
//
// ext_glyph works in one pass instead of relabelling the whole image once
// per region: every ink region is filled with a work label as the raster scan
// meets its first pixel, and its area is counted by that same fill.  The first
// strictly largest region is filled back to ink at the end, and all remaining
// labelled pixels become discarded ink.  The outcome is that of handling the
// regions one by one in the raster order of their first pixels.
#include "glyph.h"

#include <cstddef>

#include "fill.h"

namespace {
constexpr unsigned char kInk = 0;
constexpr unsigned char kLabel = 9;
}  // namespace

int area_loc(Image* image, int value) {
    if (!pixel_matches(value)) return 0;
    const auto v = static_cast<unsigned char>(value);
    int n = 0;
    for (int i = 0; i < image->info->rows; ++i) {
        const unsigned char* row = image->data[i];
        for (int j = 0; j < image->info->cols; ++j) n += row[j] == v;
    }
    return n;
}

void mark8(Image* image, int value, int row, int col) {
    fill_region(image, row, col, kInk, static_cast<unsigned char>(value), Connectivity::eight);
}

int region_8(Image* image, int value) {
    for (int i = 0; i < image->info->rows; ++i) {
        const unsigned char* row = image->data[i];
        for (int j = 0; j < image->info->cols; ++j) {
            if (row[j] == kInk) {
                mark8(image, value, i, j);
                return 0;
            }
        }
    }
    return 1;
}

void remark(Image* image, int from, int to) {
    if (!pixel_matches(from)) return;
    const auto f = static_cast<unsigned char>(from), t = static_cast<unsigned char>(to);
    for (int i = 0; i < image->info->rows; ++i) {
        unsigned char* row = image->data[i];
        for (int j = 0; j < image->info->cols; ++j)
            if (row[j] == f) row[j] = t;
    }
}

void delete_value(Image* image, int value) { remark(image, value, DISCARDED_INK); }

void ext_glyph(Image* image, Image** glyph) {
    Image* g = nullptr;
    copy(&g, image);
    std::size_t largest = 0;
    int best_row = -1, best_col = -1;
    const int rows = g->info->rows, cols = g->info->cols;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            if (g->data[i][j] != kInk) continue;
            const std::size_t n = fill_region(g, i, j, kInk, kLabel, Connectivity::eight);
            if (n > largest) {
                largest = n;
                best_row = i;
                best_col = j;
            }
        }
    }
    if (best_row >= 0) {
        fill_region(g, best_row, best_col, kLabel, kInk, Connectivity::eight);
        remark(g, kLabel, DISCARDED_INK);
    }
    *glyph = g;
}
