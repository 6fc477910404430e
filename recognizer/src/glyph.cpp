// glyph.cpp - region labelling and glyph isolation.
//
//   ext_glyph   keeps the largest 8-connected ink region of an image
//   isolate_glyph   the same, in place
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
#include <cstring>

#include "fill.h"

namespace {
// Work label of the regions met by the scan.
constexpr unsigned char kLabel = 9;
}  // namespace

int area_loc(Image* image, int value) {
    if (!in_pixel_range(value)) return 0;
    const auto v = static_cast<unsigned char>(value);
    const int rows = image->info->rows, cols = image->info->cols;
    int n = 0;
    for (int i = 0; i < rows; ++i) {
        const unsigned char* row = image->data[i];
        for (int j = 0; j < cols; ++j) n += row[j] == v;
    }
    return n;
}

void mark8(Image* image, int value, int row, int col) {
    fill_region(image, row, col, PIXEL_INK, static_cast<unsigned char>(value), Connectivity::eight);
}

int region_8(Image* image, int value) {
    const int rows = image->info->rows;
    const auto cols = static_cast<std::size_t>(image->info->cols);
    for (int i = 0; i < rows; ++i) {
        const void* hit = cols > 0 ? std::memchr(image->data[i], PIXEL_INK, cols) : nullptr;
        if (hit != nullptr) {
            mark8(image, value, i, static_cast<int>(static_cast<const unsigned char*>(hit) - image->data[i]));
            return 0;
        }
    }
    return 1;
}

void remark(Image* image, int from, int to) {
    if (!in_pixel_range(from)) return;
    const auto f = static_cast<unsigned char>(from), t = static_cast<unsigned char>(to);
    const int rows = image->info->rows, cols = image->info->cols;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = image->data[i];
        for (int j = 0; j < cols; ++j) row[j] = row[j] == f ? t : row[j];
    }
}

void delete_value(Image* image, int value) { remark(image, value, PIXEL_DISCARDED); }

void ext_glyph(Image* image, Image** glyph) {
    Image* g = nullptr;
    copy(&g, image);
    isolate_glyph(g);
    *glyph = g;
}

void isolate_glyph(Image* g, std::size_t* other) {
    std::size_t largest = 0, second = 0, regions = 0;
    int best_row = -1, best_col = -1;
    const int rows = g->info->rows;
    const auto cols = static_cast<std::size_t>(g->info->cols);
    for (int i = 0; i < rows; ++i) {
        const unsigned char* row = g->data[i];
        std::size_t j = 0;
        while (j < cols) {
            const void* hit = std::memchr(row + j, PIXEL_INK, cols - j);
            if (hit == nullptr) break;
            j = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - row);
            const std::size_t n = fill_region(g, i, static_cast<int>(j), PIXEL_INK, kLabel, Connectivity::eight);
            ++regions;
            if (n > largest) {
                second = largest;
                largest = n;
                best_row = i;
                best_col = static_cast<int>(j);
            } else if (n > second) {
                second = n;
            }
        }
    }
    if (other != nullptr) *other = second;
    if (regions == 1) {
        remark(g, kLabel, PIXEL_INK);
    } else if (regions > 1) {
        fill_region(g, best_row, best_col, kLabel, PIXEL_INK, Connectivity::eight);
        remark(g, kLabel, PIXEL_DISCARDED);
    }
}
