// small_print.cpp - small print binarized at a larger scale.
//
// A line whose glyphs are only 10 to 20 pixels high loses its strokes'
// shape when it is thresholded at its own size: the grey between strokes
// decides whether two strokes touch or a thin one breaks.  Such a line is
// enlarged first (bilinear over the grey), so the threshold falls between
// the samples, and its glyphs are found at the larger scale.
#include <algorithm>
#include <cmath>

#include "scan.h"

namespace {

constexpr int kWantedHeight = 40;  // line height the enlargement aims at
constexpr int kLargestScale = 4;

}  // namespace

ImagePtr upsample_grey(Image* grey, int factor) {
    if (grey == nullptr || factor < 1) return nullptr;
    const int rows = grey->info->rows, cols = grey->info->cols;
    if (!image_size_allowed(rows * factor, cols * factor) ||
        static_cast<long long>(rows) * cols * factor * factor > SCAN_MAX_PIXELS)
        return nullptr;
    ImagePtr out(try_newimage(rows * factor, cols * factor));
    if (!out) return nullptr;
    out->info->origin_row = grey->info->origin_row * factor;
    out->info->origin_col = grey->info->origin_col * factor;
    // Sample (r, c) of the output lies at ((r + 0.5) / factor - 0.5) of the input.
    std::vector<int> c0(static_cast<std::size_t>(cols) * factor), c1(c0.size());
    std::vector<float> cw(c0.size());
    for (int c = 0; c < cols * factor; ++c) {
        const float x = std::clamp((c + 0.5f) / factor - 0.5f, 0.0f, static_cast<float>(cols - 1));
        c0[c] = static_cast<int>(x);
        c1[c] = std::min(cols - 1, c0[c] + 1);
        cw[c] = x - c0[c];
    }
    for (int r = 0; r < rows * factor; ++r) {
        const float y = std::clamp((r + 0.5f) / factor - 0.5f, 0.0f, static_cast<float>(rows - 1));
        const int r0 = static_cast<int>(y), r1 = std::min(rows - 1, r0 + 1);
        const float rw = y - r0;
        const unsigned char *a = grey->data[r0], *b = grey->data[r1];
        unsigned char* o = out->data[r];
        for (int c = 0; c < cols * factor; ++c) {
            const float top = a[c0[c]] + (a[c1[c]] - a[c0[c]]) * cw[c];
            const float bottom = b[c0[c]] + (b[c1[c]] - b[c0[c]]) * cw[c];
            o[c] = static_cast<unsigned char>(std::lround(top + (bottom - top) * rw));
        }
    }
    return out;
}

LineInk binarize_line(Image* grey, ThresholdMethod method) {
    LineInk line;
    line.ink = binarize_scan(grey, method, &line.info);
    if (!line.ink) return line;
    const int height = find_glyphs(line.ink.get()).line_height;
    if (height <= 0 || height >= SCAN_SMALL_LINE) return line;
    const int scale = std::clamp((kWantedHeight + height - 1) / height, 2, kLargestScale);
    ImagePtr large = upsample_grey(grey, scale);
    if (!large) return line;
    Binarization info;
    ImagePtr ink = binarize_scan(large.get(), method, &info);
    if (!ink) return line;
    line.ink = std::move(ink);
    line.info = info;
    line.scale = scale;
    return line;
}
