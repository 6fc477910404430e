// bench_images.cpp - deterministic benchmark images and their files.
//
// The digit is drawn from two thick strokes; the specks are placed by the
// minimal standard generator (fully specified, so every platform makes the
// same page) where a box one pixel wider than the speck is still empty, which
// keeps every speck a region of its own.
#include "bench_images.h"

#include "bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace bench_images {

namespace {

constexpr unsigned char kInk = 1;
constexpr unsigned char kBackground = 0;

Image* blank(int rows, int cols, unsigned char value) {
    Image* im = newimage(rows, cols);
    if (im == nullptr) return nullptr;
    for (int i = 0; i < rows; ++i) std::memset(im->data[i], value, static_cast<std::size_t>(cols));
    return im;
}

// Ink on every pixel within half_width of the segment (r0, c0)-(r1, c1).
void stroke(Image* im, double r0, double c0, double r1, double c1, double half_width) {
    const int top = std::max(0, static_cast<int>(std::floor(std::min(r0, r1) - half_width)));
    const int bottom = std::min(im->info->rows - 1, static_cast<int>(std::ceil(std::max(r0, r1) + half_width)));
    const int left = std::max(0, static_cast<int>(std::floor(std::min(c0, c1) - half_width)));
    const int right = std::min(im->info->cols - 1, static_cast<int>(std::ceil(std::max(c0, c1) + half_width)));
    const double dr = r1 - r0, dc = c1 - c0, len2 = dr * dr + dc * dc;
    for (int i = top; i <= bottom; ++i) {
        for (int j = left; j <= right; ++j) {
            double t = len2 > 0 ? ((i - r0) * dr + (j - c0) * dc) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double er = i - (r0 + t * dr), ec = j - (c0 + t * dc);
            if (er * er + ec * ec <= half_width * half_width) im->data[i][j] = kInk;
        }
    }
}

// A "7" filling the box (top, left) of the given height and width.
void seven(Image* im, int top, int left, int height, int width, double half_width) {
    const auto r = [&](double f) { return top + f * height; };
    const auto c = [&](double f) { return left + f * width; };
    stroke(im, r(0.12), c(0.15), r(0.12), c(0.85), half_width);
    stroke(im, r(0.12), c(0.85), r(0.90), c(0.40), half_width);
}

// Speck shapes of one to four pixels, as (row, col) offsets.
struct Speck {
    int n;
    int cells[4][2];
};
constexpr Speck kShapes[] = {
    {1, {{0, 0}}},
    {2, {{0, 0}, {0, 1}}},
    {3, {{0, 0}, {1, 0}, {1, 1}}},
    {4, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
};

bool box_empty(Image* im, int row, int col) {
    for (int i = row - 1; i <= row + 2; ++i)
        for (int j = col - 1; j <= col + 2; ++j)
            if (im->data[i][j] != kBackground) return false;
    return true;
}

}  // namespace

Image* typical_digit() {
    Image* im = blank(80, 80, kBackground);
    if (im != nullptr) seven(im, 4, 8, 72, 64, 4.5);
    return im;
}

Image* specked_page() {
    Image* im = blank(kPageSize, kPageSize, kBackground);
    if (im == nullptr) return nullptr;
    seven(im, 400, 800, 3200, 2400, 140.0);
    std::minstd_rand gen(20240601u);
    int placed = 0;
    while (placed < kSpecks) {
        const int row = 1 + static_cast<int>(gen() % (kPageSize - 3));
        const int col = 1 + static_cast<int>(gen() % (kPageSize - 3));
        const Speck& s = kShapes[gen() % 4];
        if (!box_empty(im, row, col)) continue;
        for (int k = 0; k < s.n; ++k) im->data[row + s.cells[k][0]][col + s.cells[k][1]] = kInk;
        ++placed;
    }
    return im;
}

Image* ink_page() { return blank(kPageSize, kPageSize, kInk); }

bool write_file(Image* image, const std::string& path, int pbm_class) {
    zelk_tools::Bitmap b;
    b.rows = image->info->rows;
    b.cols = image->info->cols;
    b.ink.resize(static_cast<std::size_t>(b.rows) * static_cast<std::size_t>(b.cols));
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) b.at(r, c) = image->data[r][c] != kBackground ? 1 : 0;
    std::string error;
    return zelk_tools::write_netpbm(path, b, pbm_class, error);
}

}  // namespace bench_images
