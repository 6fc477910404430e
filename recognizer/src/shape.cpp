// shape.cpp - bounding box, framed crop, holes, area and perimeter.
//
//   box, extract      bounding box of one value and its crop with a frame
//   framed_crop       the same crop, without messages
//   hole_metrics      number of holes and the sums of their areas and perimeters
//   area, perimeter   pixel count and weighted boundary length
//   mark4, region_4   4-connected filling and labelling
//   nay4              4-neighbour count
//
// The crop carries a frame one pixel wide so that everything outside the glyph
// is one 4-connected region that a single fill from the corner reaches,
// whether or not the glyph touched the border of its source image.
#include "shape.h"

#include <climits>
#include <cstring>

#include "fill.h"
#include "glyph.h"
#include "pixels.h"

namespace {

// The frame of a crop holds the value that the crop gives every non-glyph pixel.
constexpr unsigned char kFrame = PIXEL_DISCARDED;

struct Box {
    int rmin = INT_MAX, rmax = -1, cmin = INT_MAX, cmax = -1;
    bool empty() const { return cmax < 0; }
};

Box find_box(Image* image, int value) {
    Box b;
    if (!in_pixel_range(value)) return b;
    const auto v = static_cast<unsigned char>(value);
    for (int i = 0; i < image->info->rows; ++i) {
        const unsigned char* row = image->data[i];
        const int cols = image->info->cols;
        int first = -1, last = -1;
        for (int j = 0; j < cols; ++j) {
            if (row[j] == v) {
                first = j;
                break;
            }
        }
        if (first < 0) continue;
        for (int j = cols - 1; j >= first; --j) {
            if (row[j] == v) {
                last = j;
                break;
            }
        }
        if (b.rmin == INT_MAX) b.rmin = i;
        b.rmax = i;
        if (first < b.cmin) b.cmin = first;
        if (last > b.cmax) b.cmax = last;
    }
    return b;
}

}  // namespace

void box(Image* image, int value, float corner_rows[4], float corner_cols[4]) {
    const Box b = find_box(image, value);
    if (b.empty()) return;
    const float rmin = static_cast<float>(b.rmin), rmax = static_cast<float>(b.rmax);
    const float cmin = static_cast<float>(b.cmin), cmax = static_cast<float>(b.cmax);
    corner_rows[0] = rmin, corner_cols[0] = cmin;
    corner_rows[1] = rmax, corner_cols[1] = cmin;
    corner_rows[2] = rmax, corner_cols[2] = cmax;
    corner_rows[3] = rmin, corner_cols[3] = cmax;
}

namespace {

// Fills the framed crop of the box: the frame and every pixel that isn't
// value become 255.
void fill_crop(Image* crop, Image* image, const Box& b, int value) {
    const auto v = static_cast<unsigned char>(value);
    const int rows = crop->info->rows, cols = crop->info->cols;
    std::memset(crop->data[0], kFrame, static_cast<std::size_t>(cols));
    std::memset(crop->data[rows - 1], kFrame, static_cast<std::size_t>(cols));
    for (int i = 1; i < rows - 1; ++i) {
        unsigned char* dst = crop->data[i];
        const unsigned char* src = image->data[i + b.rmin - 1] + (b.cmin - 1);
        dst[0] = kFrame;
        dst[cols - 1] = kFrame;
        for (int j = 1; j < cols - 1; ++j) dst[j] = src[j] == v ? v : kFrame;
    }
}

// The box of value with its corners written out; false when it is empty.
bool box_corners(Image* image, int value, int* first_row, int* first_col, Box* b) {
    // The box in whole numbers: float corners would lose rows past 2^24.
    *b = find_box(image, value);
    *first_row = b->empty() ? -1 : b->rmin;
    *first_col = b->empty() ? -1 : b->cmin;
    return !b->empty();
}

// Rows and columns of the framed crop; beyond int when the box is.
long long crop_rows(const Box& b) { return static_cast<long long>(b.rmax) - b.rmin + 3; }
long long crop_cols(const Box& b) { return static_cast<long long>(b.cmax) - b.cmin + 3; }
bool crop_fits_int(const Box& b) { return crop_rows(b) <= INT_MAX && crop_cols(b) <= INT_MAX; }

}  // namespace

void extract(Image* image, Image** out, int value, int* first_row, int* first_col) {
    Box b;
    if (!box_corners(image, value, first_row, first_col, &b)) {
        *out = nullptr;
        return;
    }
    Image* crop = crop_fits_int(b) ? newimage(static_cast<int>(crop_rows(b)), static_cast<int>(crop_cols(b))) : nullptr;
    if (crop == nullptr) {
        std::printf("EXTRACT: Can't create %lld by %lld image.\n", crop_rows(b), crop_cols(b));
        std::printf("RMAX=%d Rmin=%d Cmax = %d Cmin=%d\n", b.rmax, b.rmin, b.cmax, b.cmin);
        return;
    }
    fill_crop(crop, image, b, value);
    *out = crop;
}

Image* framed_crop(Image* image, int value, int* first_row, int* first_col) {
    Box b;
    if (!box_corners(image, value, first_row, first_col, &b) || !crop_fits_int(b)) return nullptr;
    Image* crop = try_newimage(static_cast<int>(crop_rows(b)), static_cast<int>(crop_cols(b)));
    if (crop != nullptr) fill_crop(crop, image, b, value);
    return crop;
}

int area(Image* image, int value) { return area_loc(image, value); }

int nay4(Image* image, int row, int col, int value) {
    if (!in_pixel_range(value) || image->data[row][col] != value) return 0;
    int n = 0;
    const int steps[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {1, 0}};
    for (const auto& s : steps) {
        const int r = row + s[0], c = col + s[1];
        if (range(image, r, c) != 0 && image->data[r][c] == value) ++n;
    }
    return n;
}

float perimeter(Image* image, int value) {
    Image* edge = nullptr;
    copy(&edge, image);
    const int rows = image->info->rows, cols = image->info->cols;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const bool boundary = in_pixel_range(value) && image->data[i][j] == value && nay4(image, i, j, value) <= 3;
            edge->data[i][j] = boundary ? 0 : 255;
        }
    float total = 0.0f;
    for (int i = 1; i < rows - 1; ++i) {
        for (int j = 1; j < cols - 1; ++j) {
            if (edge->data[i][j] != 0) continue;
            auto on = [&](int r, int c) { return edge->data[r][c] == 0 ? 1 : 0; };
            const int code = on(i - 1, j - 1) * 1 + on(i - 1, j) * 2 + on(i - 1, j + 1) * 4 + on(i, j - 1) * 8 +
                             on(i, j + 1) * 16 + on(i + 1, j - 1) * 32 + on(i + 1, j) * 64 + on(i + 1, j + 1) * 128;
            double weight = 1.207;
            switch (code) {
                case 129:
                case 36:
                case 33:
                case 132:
                case 160:
                case 5: weight = 1.414; break;
                case 24:
                case 66:
                case 80:
                case 10:
                case 18: weight = 1.0; break;
                default: break;  // 1.207, the diagonal-and-straight pairs among them
            }
            total = static_cast<float>(total + weight);
        }
    }
    freeimage(edge);
    return total;
}

void mark4(Image* image, int value, int row, int col) {
    if (range(image, row, col) == 0) return;
    fill_region(image, row, col, image->data[row][col], static_cast<unsigned char>(value), Connectivity::four);
}

void region_4(Image* image, int value) {
    for (int i = 0; i < image->info->rows; ++i)
        for (int j = 0; j < image->info->cols; ++j)
            if (image->data[i][j] == 0) {
                mark4(image, value, i, j);
                return;
            }
}

void hole_metrics(Image* image, int value, int* holes, float* perimeter_sum, float* area_sum) {
    *holes = 0;
    *perimeter_sum = 0.0f;
    *area_sum = 0.0f;
    Image* work = nullptr;
    int first_row = 0, first_col = 0;
    extract(image, &work, value, &first_row, &first_col);
    if (work == nullptr) return;
    mark4(work, PIXEL_OUTSIDE, 0, 0);
    int glyph = value;
    if (value == 0) {
        remark(work, 0, 1);
        glyph = 1;
    }
    remark(work, kFrame, 0);  // what is left of the frame value lies in holes
    for (int k = 1; k <= PIXEL_LAST_LABEL; ++k) {
        if (k == glyph) continue;
        if (area(work, 0) == 0) break;  // every later label would stay empty
        region_4(work, k);
        const int a = area(work, k);
        if (a > 0) ++*holes;
        *area_sum = static_cast<float>(*area_sum + a);
        *perimeter_sum = static_cast<float>(*perimeter_sum + perimeter(work, k));
    }
    freeimage(work);
}
