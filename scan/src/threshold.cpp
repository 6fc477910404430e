// threshold.cpp - grey to ink and paper.
//
//   scan_is_negative   polarity: is the paper the dark side?
//   binarize_scan      the ink image by one of three methods
//
// Polarity: Otsu's level splits the image into a dark and a light side; the
// paper is the side that holds most of the border, so a negative is an
// image whose border is mostly dark and whose dark side is the larger.  A
// grey image is judged with the plane that fits it taken out, so that light
// falling across the page doesn't make half the paper the dark side.  A
// negative is turned over before thresholding, so every method only ever
// looks for dark ink.
//
// Methods (docs/reading.md has the measurements that chose the default):
// - otsu: the level that best separates the histogram into two classes
//   (largest between-class variance).
// - sauvola: a level per pixel from the mean m and deviation s of a window
//   around it, m (1 + k (s / 128 - 1)); integral images make it linear.
// - flattened: the paper's brightness is estimated on a coarse grid (a high
//   percentile of each block, the brightest of the blocks around, bilinear
//   in between) and divided out, which takes away gradients of light and
//   shadows; then one Otsu level.
// An image whose two sides differ by less than kMinContrast grey levels is
// blank paper: noise would otherwise become ink.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "pixels.h"
#include "runs.h"
#include "scan.h"

// The per-pixel passes of floating point below are compiled also for the
// wider vector units of newer processors, chosen when the program starts:
// the same operations in the same order, so the same results.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZELK_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ZELK_WIDE_VECTORS
#endif

namespace {

constexpr int kMinContrast = 40;

using Histogram = std::array<double, 256>;

// Counts of grey levels, in four interleaved tables, so that a run of like
// pixels doesn't wait on one counter.
class LevelCounts {
public:
    void add(const unsigned char* row, int n) {
        int c = 0;
        for (; c + 4 <= n; c += 4) {
            ++counts_[0][row[c]];
            ++counts_[1][row[c + 1]];
            ++counts_[2][row[c + 2]];
            ++counts_[3][row[c + 3]];
        }
        for (; c < n; ++c) ++counts_[0][row[c]];
    }
    Histogram histogram() const {
        Histogram h{};
        for (int v = 0; v < 256; ++v)
            h[v] = static_cast<double>(counts_[0][v]) + counts_[1][v] + counts_[2][v] + counts_[3][v];
        return h;
    }

private:
    std::array<std::array<std::uint32_t, 256>, 4> counts_{};
};

Histogram histogram(Image* g) {
    LevelCounts counts;
    for (int r = 0; r < g->info->rows; ++r) counts.add(g->data[r], g->info->cols);
    return counts.histogram();
}

struct Split {
    int level = -1;  // ink is <= level
    double dark_mean = 0, light_mean = 0;
};

Split otsu(const Histogram& h) {
    double total = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += h[v];
        sum += v * h[v];
    }
    Split best;
    double w0 = 0, s0 = 0, best_var = -1;
    for (int t = 0; t < 255; ++t) {
        w0 += h[t];
        s0 += t * h[t];
        const double w1 = total - w0;
        if (w0 == 0 || w1 == 0) continue;
        const double m0 = s0 / w0, m1 = (sum - s0) / w1;
        const double var = w0 * w1 * (m0 - m1) * (m0 - m1);
        if (var > best_var) {
            best_var = var;
            best = {t, m0, m1};
        }
    }
    return best;
}

// Otsu's level favours classes of like size: on noisy paper with little ink
// it may fall within the paper's own spread, cutting the paper in two (the
// two sides' means then lie closer than kSplitPaper times their spread), and
// make its noise ink.  Then the paper's spread is read from the upper
// quartiles (the median and the third quartile are paper, the ink being
// little), and a level nearer the paper than kPaperSpread deviations is
// moved down to there; what lies below it is ink only if it joins up.
constexpr double kPaperSpread = 3.0;
constexpr double kSplitPaper = 4.0;

// Do most of the pixels at or below level have such a pixel beside them?
bool mostly_joined(Image* g, int level) {
    const int rows = g->info->rows, cols = g->info->cols;
    long dark = 0, joined = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (g->data[r][c] > level) continue;
            ++dark;
            bool beside = false;
            for (int dr = -1; dr <= 1 && !beside; ++dr)
                for (int dc = -1; dc <= 1 && !beside; ++dc) {
                    const int nr = r + dr, nc = c + dc;
                    beside = (dr != 0 || dc != 0) && nr >= 0 && nr < rows && nc >= 0 && nc < cols &&
                             g->data[nr][nc] <= level;
                }
            joined += beside;
        }
    return joined * 2 > dark;
}

Split above_paper_noise(Image* g, const Histogram& h, Split s) {
    double total = 0, n0 = 0, n1 = 0, v0 = 0, v1 = 0;
    for (int v = 0; v < 256; ++v) {
        total += h[v];
        if (v <= s.level) {
            n0 += h[v];
            v0 += h[v] * (v - s.dark_mean) * (v - s.dark_mean);
        } else {
            n1 += h[v];
            v1 += h[v] * (v - s.light_mean) * (v - s.light_mean);
        }
    }
    const double sides = (std::sqrt(v0 / std::max(1.0, n0)) + std::sqrt(v1 / std::max(1.0, n1))) / 2;
    if (s.light_mean - s.dark_mean >= kSplitPaper * sides) return s;
    auto percentile = [&](double q) {
        double seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += h[v];
            if (seen >= q * total) return v;
        }
        return 255;
    };
    const int median = percentile(0.5), upper = percentile(0.75);
    const double spread = std::max(1.0, (upper - median) / 0.6745);
    const int level = static_cast<int>(std::floor(median - kPaperSpread * spread));
    if (level < 0 || s.level <= level) return s;
    double w0 = 0, s0 = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        sum += v * h[v];
        if (v <= level) {
            w0 += h[v];
            s0 += v * h[v];
        }
    }
    if (w0 == 0 || w0 == total) return {level, 0, 255};
    s.level = level;
    s.dark_mean = s0 / w0;
    s.light_mean = (sum - s0) / (total - w0);
    // Ink that is a few stray pixels of noise is none, and so is a dark side
    // of pixels that stand alone: the paper's own tail, where ink makes strokes.
    if (w0 < 0.005 * total || !mostly_joined(g, level)) s.light_mean = s.dark_mean;
    return s;
}

ImagePtr blank_like(Image* g, unsigned char v) {
    ImagePtr ink(try_newimage(g->info->rows, g->info->cols));
    if (!ink) return ink;
    for (int r = 0; r < g->info->rows; ++r) std::fill_n(ink->data[r], g->info->cols, v);
    return ink;
}

ImagePtr by_level(Image* g, int level) {
    const int rows = g->info->rows, cols = g->info->cols;
    ImagePtr ink(try_newimage(rows, cols));
    if (!ink) return ink;
    for (int r = 0; r < rows; ++r) {
        const unsigned char* in = g->data[r];
        unsigned char* out = ink->data[r];
        for (int c = 0; c < cols; ++c) out[c] = in[c] <= level ? PIXEL_INK : PIXEL_BACKGROUND;
    }
    return ink;
}

// Ink by the level, and the faint strokes of light glyphs beside dark ones:
// each region of pixels a little lighter than the level (kFaintReach of the
// way to the paper) that is mostly ink already is taken at a level of its
// own, the global one moved by as much as its own ink (the darkest tenth of
// it) is lighter than the ink's mean, but no further than the region
// reaches.  A dark glyph keeps the global level; a light glyph's is nearer
// the paper, so the thin places of its strokes are kept.
constexpr double kFaintReach = 1.0 / 3;

ImagePtr with_faint_strokes(Image* g, const Split& s) {
    ImagePtr ink = by_level(g, s.level);
    if (!ink) return ink;
    const int weak = static_cast<int>(s.level + kFaintReach * (s.light_mean - s.level));
    // The regions of pixels at or below weak; each region's figures are
    // kept at its first run.
    // Kept from image to image: their storage grows once, not for every image.
    thread_local std::vector<PixelRun> runs;
    thread_local std::vector<int> first_run;
    connected_runs(g, static_cast<unsigned char>(weak), &runs, &first_run);
    auto pixels = [&](std::size_t i) {
        const PixelRun& run = runs[i];
        const unsigned char* row = g->data[run.row];
        return std::make_pair(row + run.from, row + run.to + 1);
    };
    std::vector<std::size_t> size(runs.size(), 0), strong(runs.size(), 0);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [from, to] = pixels(i);
        const std::size_t at = static_cast<std::size_t>(first_run[i]);
        size[at] += static_cast<std::size_t>(to - from);
        strong[at] += static_cast<std::size_t>(std::count_if(from, to, [&](unsigned char v) { return v <= s.level; }));
    }
    // Mostly ink already: a few dark pixels of noise grow no blot.  The
    // histograms of those regions.
    std::vector<int> slot(runs.size(), -1);
    std::vector<std::array<int, 256>> h;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(first_run[i]);
        if (strong[at] * 4 < size[at]) continue;
        if (slot[at] < 0) {
            slot[at] = static_cast<int>(h.size());
            h.emplace_back();
            h.back().fill(0);
        }
        std::array<int, 256>& counts = h[static_cast<std::size_t>(slot[at])];
        const auto [from, to] = pixels(i);
        for (const unsigned char* p = from; p < to; ++p) ++counts[*p];
    }
    // Each region's own level, and its pixels at or below it made ink.
    std::vector<int> own(h.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (static_cast<std::size_t>(first_run[i]) != i || slot[i] < 0) continue;
        const std::array<int, 256>& counts = h[static_cast<std::size_t>(slot[i])];
        int dark = 0;
        for (std::size_t n = 0; dark < 255; ++dark) {
            n += static_cast<std::size_t>(counts[dark]);
            if (n * 10 >= size[i]) break;
        }
        own[static_cast<std::size_t>(slot[i])] = std::min(weak, static_cast<int>(s.level + (dark - s.dark_mean)));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int region = slot[static_cast<std::size_t>(first_run[i])];
        if (region < 0 || own[static_cast<std::size_t>(region)] <= s.level) continue;
        const int level = own[static_cast<std::size_t>(region)];
        const PixelRun& run = runs[i];
        const unsigned char* row = g->data[run.row];
        unsigned char* out = ink->data[run.row];
        for (int c = run.from; c <= run.to; ++c)
            if (row[c] <= level) out[c] = PIXEL_INK;
    }
    return ink;
}

ImagePtr sauvola(Image* g, const Split& global) {
    const int rows = g->info->rows, cols = g->info->cols;
    const int half = std::max(7, std::min(rows, cols) / 8);
    constexpr double k = 0.3, R = 128;
    const std::size_t w = static_cast<std::size_t>(cols) + 1;
    std::vector<double> s1(w * (rows + 1), 0), s2(w * (rows + 1), 0);
    for (int r = 0; r < rows; ++r) {
        double a = 0, b = 0;
        for (int c = 0; c < cols; ++c) {
            const double v = g->data[r][c];
            a += v;
            b += v * v;
            s1[(r + 1) * w + c + 1] = s1[r * w + c + 1] + a;
            s2[(r + 1) * w + c + 1] = s2[r * w + c + 1] + b;
        }
    }
    ImagePtr ink = blank_like(g, PIXEL_BACKGROUND);
    if (!ink) return ink;
    for (int r = 0; r < rows; ++r) {
        const int r0 = std::max(0, r - half), r1 = std::min(rows, r + half + 1);
        for (int c = 0; c < cols; ++c) {
            const int c0 = std::max(0, c - half), c1 = std::min(cols, c + half + 1);
            const double n = static_cast<double>(r1 - r0) * (c1 - c0);
            auto box = [&](const std::vector<double>& s) {
                return s[r1 * w + c1] - s[r0 * w + c1] - s[r1 * w + c0] + s[r0 * w + c0];
            };
            const double m = box(s1) / n;
            const double var = std::max(0.0, box(s2) / n - m * m);
            const double t = m * (1 + k * (std::sqrt(var) / R - 1));
            // Far lighter than the global ink side is never ink: keeps paper noise out.
            if (g->data[r][c] <= t && g->data[r][c] <= global.level) ink->data[r][c] = PIXEL_INK;
        }
    }
    return ink;
}

// One row of the flattened image: the paper between its upper and lower
// block rows (paper), then the pixels divided by it.
ZELK_WIDE_VECTORS
void divide_out_paper(const unsigned char* in, const double* upper, const double* lower, double fy, int cols,
                      double* paper, unsigned char* out) {
    for (int c = 0; c < cols; ++c) paper[c] = upper[c] * (1 - fy) + lower[c] * fy;
    for (int c = 0; c < cols; ++c) out[c] = static_cast<unsigned char>(std::min(255.0, 255.0 * in[c] / paper[c] + 0.5));
}

// The image with the paper's brightness divided out: paper near 255.
ImagePtr flattened(Image* g) {
    const int rows = g->info->rows, cols = g->info->cols;
    const int block = std::clamp(std::min(rows, cols) / 8, 8, 32);
    const int br = (rows + block - 1) / block, bc = (cols + block - 1) / block;
    std::vector<double> level(static_cast<std::size_t>(br) * bc);
    for (int i = 0; i < br; ++i)
        for (int j = 0; j < bc; ++j) {
            // Counted in two interleaved tables, so that a run of like pixels
            // doesn't wait on one counter (a block has at most 32 x 32 pixels).
            std::array<std::array<std::uint16_t, 256>, 2> h{};
            const int c0 = j * block, c1 = std::min(cols, (j + 1) * block);
            int n = 0;
            for (int r = i * block; r < std::min(rows, (i + 1) * block); ++r) {
                const unsigned char* row = g->data[r];
                int c = c0;
                for (; c + 2 <= c1; c += 2) {
                    ++h[0][row[c]];
                    ++h[1][row[c + 1]];
                }
                if (c < c1) ++h[0][row[c]];
                n += c1 - c0;
            }
            // A high percentile rather than the maximum: single noisy pixels don't count.
            int seen = 0, v = 255;
            for (; v > 0; --v) {
                seen += h[0][v] + h[1][v];
                if (seen * 10 >= n) break;
            }
            level[static_cast<std::size_t>(i) * bc + j] = v;
        }
    // The brightest block around each: a block inside a thick stroke sees paper nearby.
    std::vector<double> paper(level.size());
    for (int i = 0; i < br; ++i)
        for (int j = 0; j < bc; ++j) {
            double m = 0;
            for (int a = std::max(0, i - 2); a <= std::min(br - 1, i + 2); ++a)
                for (int b = std::max(0, j - 2); b <= std::min(bc - 1, j + 2); ++b)
                    m = std::max(m, level[static_cast<std::size_t>(a) * bc + b]);
            paper[static_cast<std::size_t>(i) * bc + j] = std::max(m, 1.0);
        }
    ImagePtr out(try_newimage(rows, cols));
    if (!out) return out;
    // Each column's blocks and weight, and per row the paper of its upper and
    // lower block rows along the columns, then the paper between them.
    std::vector<int> j0(static_cast<std::size_t>(cols)), j1(j0.size());
    std::vector<double> fx(j0.size()), upper(j0.size()), lower(j0.size()), p(j0.size());
    for (int c = 0; c < cols; ++c) {
        const double x = std::clamp((c + 0.5) / block - 0.5, 0.0, bc - 1.0);
        j0[c] = static_cast<int>(x);
        j1[c] = std::min(bc - 1, j0[c] + 1);
        fx[c] = x - j0[c];
    }
    auto at = [&](int i, int j) { return paper[static_cast<std::size_t>(i) * bc + j]; };
    int upper_row = -1;  // the block row that upper and lower were computed for
    for (int r = 0; r < rows; ++r) {
        const double y = std::clamp((r + 0.5) / block - 0.5, 0.0, br - 1.0);
        const int i0 = static_cast<int>(y), i1 = std::min(br - 1, i0 + 1);
        const double fy = y - i0;
        if (i0 != upper_row) {
            upper_row = i0;
            for (int c = 0; c < cols; ++c) {
                upper[c] = at(i0, j0[c]) * (1 - fx[c]) + at(i0, j1[c]) * fx[c];
                lower[c] = at(i1, j0[c]) * (1 - fx[c]) + at(i1, j1[c]) * fx[c];
            }
        }
        divide_out_paper(g->data[r], upper.data(), lower.data(), fy, cols, p.data(), out->data[r]);
    }
    return out;
}

}  // namespace

namespace {

// The plane that best fits a grey image (least squares), to be taken out
// with its mean kept: a gradient of light no longer splits the paper into a
// dark and a light side.  None when the image has two grey levels or fewer.
struct Plane {
    double down_slope = 0, across_slope = 0, centre_row = 0, centre_col = 0;
};

std::optional<Plane> fitted_plane(Image* g) {
    const int rows = g->info->rows, cols = g->info->cols;
    Plane p;
    p.centre_row = (rows - 1) / 2.0;
    p.centre_col = (cols - 1) / 2.0;
    double srr = 0, scc = 0;
    // The moments in halves, whole numbers: exact, as the sums of the
    // products (r - cr) v and (c - cc) v are (far below 2^52 halves); the
    // latter from the column sums (at most IMAGE_MAX_SIDE x 255 each).
    long long sr2 = 0, sc2 = 0;
    std::vector<std::int32_t> column(static_cast<std::size_t>(cols), 0);
    std::array<bool, 256> seen{};
    int levels = 0;  // counted until there are three
    for (int r = 0; r < rows; ++r) {
        const unsigned char* row = g->data[r];
        std::int32_t* sum = column.data();
        long long row_sum = 0;
        for (int c = 0; c < cols; ++c) {
            row_sum += row[c];
            sum[c] += row[c];
        }
        for (int c = 0; c < cols && levels <= 2; ++c)
            if (!seen[row[c]]) {
                seen[row[c]] = true;
                ++levels;
            }
        sr2 += (2LL * r - (rows - 1)) * row_sum;
    }
    for (int c = 0; c < cols; ++c) sc2 += static_cast<long long>(2 * c - (cols - 1)) * column[c];
    const double sr = static_cast<double>(sr2) / 2, sc = static_cast<double>(sc2) / 2;
    if (levels <= 2) return std::nullopt;
    for (int r = 0; r < rows; ++r) srr += (r - p.centre_row) * (r - p.centre_row) * cols;
    for (int c = 0; c < cols; ++c) scc += (c - p.centre_col) * (c - p.centre_col) * rows;
    // The centred coordinates are orthogonal on a full grid: each slope on its own.
    p.down_slope = srr > 0 ? sr / srr : 0;
    p.across_slope = scc > 0 ? sc / scc : 0;
    return p;
}

// A grey level v with the plane's value (down + across) taken out, rounded
// to the nearest, halves up, within 0..255: std::lround of the value
// clamped to 0..255, as whole numbers that vector code can make (x - trunc(x)
// is exact; what lies below 0 or above 255 rounds to there).
inline unsigned char levelled(unsigned char v, double down, double across) {
    const double x = v - down - across;
    const int t = static_cast<int>(x);
    const int r = t + (x - t >= 0.5 ? 1 : 0);
    return static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
}

ZELK_WIDE_VECTORS
void levelled_row(const unsigned char* row, double down, const double* across, int cols, unsigned char* out) {
    for (int c = 0; c < cols; ++c) out[c] = levelled(row[c], down, across[c]);
}

// The grey levels of an image with the plane taken out, row by row, without
// making the image: level(r, c) after start_row(r), or the whole row.
class Levelled {
public:
    Levelled(Image* g, const std::optional<Plane>& plane) : g_(g), plane_(plane) {
        if (!plane_) return;
        across_.resize(static_cast<std::size_t>(g->info->cols));
        for (int c = 0; c < g->info->cols; ++c) across_[c] = plane_->across_slope * (c - plane_->centre_col);
        levels_.resize(across_.size());
    }
    void start_row(int r) {
        row_ = g_->data[r];
        if (plane_) down_ = plane_->down_slope * (r - plane_->centre_row);
    }
    int level(int c) const { return plane_ ? levelled(row_[c], down_, across_[c]) : row_[c]; }
    // The levels of the row started.
    const unsigned char* row() {
        if (!plane_) return row_;
        levelled_row(row_, down_, across_.data(), g_->info->cols, levels_.data());
        return levels_.data();
    }

private:
    Image* g_;
    const std::optional<Plane>& plane_;
    std::vector<double> across_;
    std::vector<unsigned char> levels_;
    const unsigned char* row_ = nullptr;
    double down_ = 0;
};

}  // namespace

bool scan_is_negative(Image* image) {
    const int rows = image->info->rows, cols = image->info->cols;
    if (rows == 0 || cols == 0) return false;
    const std::optional<Plane> plane = fitted_plane(image);
    Levelled grey(image, plane);
    LevelCounts counts;
    for (int r = 0; r < rows; ++r) {
        grey.start_row(r);
        counts.add(grey.row(), cols);
    }
    const Histogram h = counts.histogram();
    const Split s = otsu(h);
    if (s.level < 0) return false;
    double dark = 0, total = 0;
    for (int v = 0; v <= s.level; ++v) dark += h[v];
    for (double n : h) total += n;
    double border_dark = 0, border = 0;
    auto count = [&](int r, int c) {
        grey.start_row(r);
        border += 1;
        if (grey.level(c) <= s.level) border_dark += 1;
    };
    for (int c = 0; c < cols; ++c) {
        count(0, c);
        if (rows > 1) count(rows - 1, c);
    }
    for (int r = 1; r + 1 < rows; ++r) {
        count(r, 0);
        if (cols > 1) count(r, cols - 1);
    }
    return border_dark > 0.6 * border && dark > 0.5 * total;
}

ImagePtr binarize_scan(Image* grey, ThresholdMethod method, Binarization* info) {
    Binarization local;
    Binarization& b = info != nullptr ? *info : local;
    b = Binarization{};
    b.method = method;
    if (grey == nullptr) return nullptr;
    const int rows = grey->info->rows, cols = grey->info->cols;
    // Work on a positive: dark ink on light paper.
    ImagePtr turned;
    Image* g = grey;
    if (scan_is_negative(grey)) {
        b.negative = true;
        turned.reset(try_newimage(rows, cols));
        if (!turned) return nullptr;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) turned->data[r][c] = static_cast<unsigned char>(255 - grey->data[r][c]);
        g = turned.get();
    }
    Histogram h = histogram(g);
    int levels = 0, darkest = -1;
    for (int v = 0; v < 256; ++v)
        if (h[v] > 0) {
            ++levels;
            if (darkest < 0) darkest = v;
        }
    if (levels <= 2) {
        // A bit map: the darker level is ink, if there are two.
        b.level = levels == 2 ? darkest : -1;
        return by_level(g, b.level);
    }
    ImagePtr flat;
    if (method == ThresholdMethod::flattened) {
        flat = flattened(g);
        if (!flat) return nullptr;
        g = flat.get();
        h = histogram(g);
    }
    Split s = otsu(h);
    if (method == ThresholdMethod::flattened && s.level >= 0) s = above_paper_noise(g, h, s);
    if (s.level < 0 || s.light_mean - s.dark_mean < kMinContrast) return blank_like(g, PIXEL_BACKGROUND);
    if (method == ThresholdMethod::sauvola) return sauvola(g, s);
    b.level = s.level;
    if (method == ThresholdMethod::flattened) return with_faint_strokes(g, s);
    return by_level(g, s.level);
}
