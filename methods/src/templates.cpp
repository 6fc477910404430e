// templates.cpp - recognition by vector templates.
//
//   template_features     normalized grid and gradient-direction maps
//   classify_templates    vote of the nearest templates
//   load/save_template_model, print_template_report
//
// Normalization: the glyph is sheared upright by its second moments (a
// slanted hand is the largest variation a template can't absorb), then its
// box is scaled so that the longer side fills the grid, centred, keeping the
// aspect; each cell takes the ink fraction of 4 x 4 sample points, which
// keeps thin strokes of large glyphs.  A light blur makes small shifts cost
// little.  The vector is the blurred grid followed by eight maps of stroke
// edge direction pooled into coarse cells, quantized to bytes so that the
// model loads in one read and distances are integer sums.
#include "templates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "modelfile.h"
#include "template_features.h"

namespace {

constexpr char kMagic[8] = {'Z', 'T', 'M', 'P', 'L', '0', '0', '1'};
constexpr int kDirections = 8;
constexpr int kSubsamples = 4;
constexpr unsigned char kInk = 0;
// Features summed between two checks of a distance against the farthest kept template.
constexpr std::size_t kChunk = 64;

std::uint8_t quantize(float v) {
    const float q = std::round(v * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(q, 0.0f, 255.0f));
}

// The glyph as a grid x grid ink-fraction map, deskewed and centred.
bool normal_grid(Image* glyph, const TemplateParams& p, std::vector<float>* grid) {
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    double n = 0, sx = 0, sy = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (glyph->data[r][c] == kInk) {
                n += 1;
                sx += c;
                sy += r;
            }
    if (n == 0) return false;
    const double cx = sx / n, cy = sy / n;
    double mu11 = 0, mu02 = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (glyph->data[r][c] == kInk) {
                mu11 += (c - cx) * (r - cy);
                mu02 += (r - cy) * (r - cy);
            }
    // Shear x' = x - s (y - cy); limited so a blob can't be sheared flat.
    double s = p.deskew && mu02 > 0 ? mu11 / mu02 : 0.0;
    s = std::clamp(s, -1.0, 1.0);
    double xmin = 1e30, xmax = -1e30;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (glyph->data[r][c] == kInk) {
                const double x = c - s * (r - cy);
                xmin = std::min(xmin, x - 0.5);
                xmax = std::max(xmax, x + 0.5);
            }
    const double width = xmax - xmin, height = rows;
    const double scale = p.grid / std::max(width, height);
    const double offx = (p.grid - width * scale) / 2, offy = (p.grid - height * scale) / 2;
    grid->assign(static_cast<std::size_t>(p.grid) * p.grid, 0.0f);
    for (int v = 0; v < p.grid; ++v)
        for (int u = 0; u < p.grid; ++u) {
            int hits = 0;
            for (int a = 0; a < kSubsamples; ++a)
                for (int b = 0; b < kSubsamples; ++b) {
                    const double gy = v + (a + 0.5) / kSubsamples, gx = u + (b + 0.5) / kSubsamples;
                    const double y = (gy - offy) / scale - 0.5;
                    const double x = xmin + (gx - offx) / scale + s * (y - cy) - 0.5;
                    const int r = static_cast<int>(std::lround(y)), c = static_cast<int>(std::lround(x));
                    if (r >= 0 && r < rows && c >= 0 && c < cols && glyph->data[r][c] == kInk) ++hits;
                }
            (*grid)[static_cast<std::size_t>(v) * p.grid + u] = static_cast<float>(hits) / (kSubsamples * kSubsamples);
        }
    return true;
}

void blur3(std::vector<float>* g, int n) {
    std::vector<float> t(g->size());
    auto at = [&](const std::vector<float>& a, int r, int c) {
        return r < 0 || r >= n || c < 0 || c >= n ? 0.0f : a[static_cast<std::size_t>(r) * n + c];
    };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            t[static_cast<std::size_t>(r) * n + c] = (at(*g, r, c - 1) + 2 * at(*g, r, c) + at(*g, r, c + 1)) / 4;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            (*g)[static_cast<std::size_t>(r) * n + c] = (at(t, r - 1, c) + 2 * at(t, r, c) + at(t, r + 1, c)) / 4;
}

}  // namespace

int template_dims(const TemplateParams& p) {
    return p.grid * p.grid + kDirections * p.grad_cells * p.grad_cells;
}

bool template_features_with(Image* glyph, const TemplateParams& p, std::vector<std::uint8_t>* features) {
    if (glyph == nullptr || glyph->info->rows <= 0 || glyph->info->cols <= 0) return false;
    std::vector<float> grid;
    if (!normal_grid(glyph, p, &grid)) return false;
    const int n = p.grid;
    // Edge directions from the sharp grid, before the blur.
    std::vector<float> dirs(static_cast<std::size_t>(kDirections) * p.grad_cells * p.grad_cells, 0.0f);
    auto at = [&](int r, int c) {
        return r < 0 || r >= n || c < 0 || c >= n ? 0.0f : grid[static_cast<std::size_t>(r) * n + c];
    };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const float gx = (at(r - 1, c + 1) + 2 * at(r, c + 1) + at(r + 1, c + 1)) -
                             (at(r - 1, c - 1) + 2 * at(r, c - 1) + at(r + 1, c - 1));
            const float gy = (at(r + 1, c - 1) + 2 * at(r + 1, c) + at(r + 1, c + 1)) -
                             (at(r - 1, c - 1) + 2 * at(r - 1, c) + at(r - 1, c + 1));
            const float m = std::sqrt(gx * gx + gy * gy);
            if (m <= 0) continue;
            float a = std::atan2(gy, gx) / (2 * std::numbers::pi_v<float>) * kDirections;
            if (a < 0) a += kDirections;
            const int d0 = static_cast<int>(a) % kDirections, d1 = (d0 + 1) % kDirections;
            const float f = a - std::floor(a);
            const int cell = (r * p.grad_cells / n) * p.grad_cells + c * p.grad_cells / n;
            dirs[static_cast<std::size_t>(d0) * p.grad_cells * p.grad_cells + cell] += m * (1 - f);
            dirs[static_cast<std::size_t>(d1) * p.grad_cells * p.grad_cells + cell] += m * f;
        }
    for (int i = 0; i < p.blur; ++i) blur3(&grid, n);
    features->clear();
    features->reserve(static_cast<std::size_t>(template_dims(p)));
    for (float v : grid) features->push_back(quantize(v * p.grey_weight));
    // A cell of a full-size stroke edge gathers about 4 per grid row it spans.
    const float cell_span = static_cast<float>(n) / p.grad_cells;
    for (float v : dirs) features->push_back(quantize(v * p.grad_weight / (4.0f * cell_span)));
    return true;
}

bool template_features(Image* glyph, std::vector<std::uint8_t>* features) {
    return template_features_with(glyph, TemplateParams{}, features);
}

TemplateModel make_template_model(int dims, int k, std::vector<std::uint8_t> vectors,
                                  std::vector<unsigned char> digits) {
    struct Arrays {
        std::vector<std::uint8_t> vectors;
        std::vector<unsigned char> digits;
    };
    auto arrays = std::make_shared<Arrays>(Arrays{std::move(vectors), std::move(digits)});
    TemplateModel m;
    m.dims = dims;
    m.k = k;
    m.vectors = arrays->vectors;
    m.digits = arrays->digits;
    m.storage = std::move(arrays);
    return m;
}

bool load_template_model(const char* path, TemplateModel* model, std::string* error) {
    modelfile::Reader in;
    if (!in.load(path)) {
        *error = std::string("can't read the template model '") + path + "'";
        return false;
    }
    char magic[8];
    std::int32_t dims = 0, k = 0, count = 0;
    TemplateModel m;
    if (!in.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.i32(&dims) ||
        !in.i32(&k) || !in.i32(&count) || dims != template_dims(TemplateParams{}) || k < 1 || count < k ||
        !in.view(&m.digits, static_cast<std::size_t>(count)) ||
        !in.view(&m.vectors, static_cast<std::size_t>(count) * static_cast<std::size_t>(dims)) ||
        in.remaining() != 0 || std::any_of(m.digits.begin(), m.digits.end(), [](unsigned char d) { return d > 9; })) {
        *error = std::string("'") + path + "' is not a template model of this program";
        return false;
    }
    m.dims = dims;
    m.k = k;
    m.storage = in.storage();
    *model = std::move(m);
    return true;
}

bool save_template_model(const char* path, const TemplateModel& model) {
    modelfile::Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.i32(model.dims);
    out.i32(model.k);
    out.i32(model.count());
    out.raw(model.digits.data(), model.digits.size());
    out.raw(model.vectors.data(), model.vectors.size());
    return out.save(path);
}

int classify_templates(const TemplateModel& model, Image* glyph, TemplateResult* result) {
    *result = TemplateResult{};
    std::vector<std::uint8_t> f;
    if (!template_features(glyph, &f) || static_cast<int>(f.size()) != model.dims) return -1;
    const int count = model.count();
    const std::size_t dims = static_cast<std::size_t>(model.dims);
    const int keep = std::max(model.k, TEMPLATE_REPORTED);
    // The nearest `keep` templates, kept sorted; ties go to the earlier one.
    std::vector<std::pair<std::int32_t, int>> best;
    best.reserve(static_cast<std::size_t>(keep) + 1);
    for (int t = 0; t < count; ++t) {
        const std::uint8_t* v = model.vectors.data() + static_cast<std::size_t>(t) * dims;
        // Partial sums, given up as soon as they pass the farthest kept template.
        const std::int32_t bound =
            static_cast<int>(best.size()) == keep ? best.back().first : std::numeric_limits<std::int32_t>::max();
        std::int32_t d = 0;
        for (std::size_t start = 0; start < dims && d < bound; start += kChunk) {
            const std::size_t end = std::min(dims, start + kChunk);
            std::int32_t part = 0;
            for (std::size_t i = start; i < end; ++i) {
                const std::int32_t e = static_cast<std::int32_t>(f[i]) - v[i];
                part += e * e;
            }
            d += part;
        }
        if (d >= bound) continue;
        auto at = std::upper_bound(best.begin(), best.end(), std::make_pair(d, t));
        best.insert(at, {d, t});
        if (static_cast<int>(best.size()) > keep) best.pop_back();
    }
    for (std::size_t i = 0; i < best.size(); ++i) {
        const float dist = std::sqrt(static_cast<float>(best[i].first));
        if (i < static_cast<std::size_t>(TEMPLATE_REPORTED))
            result->nearest.push_back({model.digits[static_cast<std::size_t>(best[i].second)], best[i].second, dist});
        // Votes weighted by nearness, so that a close template outweighs far ones.
        if (i < static_cast<std::size_t>(model.k))
            result->votes[model.digits[static_cast<std::size_t>(best[i].second)]] += 1.0f / (1.0f + dist / 64.0f);
    }
    int digit = -1;
    float top = 0.0f;
    for (int d = 0; d < 10; ++d)
        if (result->votes[d] > top) {
            top = result->votes[d];
            digit = d;
        }
    result->digit = digit;
    return digit;
}

MethodAnswer template_answer(const TemplateResult& result) {
    std::array<float, 10> votes{};
    std::copy(std::begin(result.votes), std::end(result.votes), votes.begin());
    return answer_of_scores(votes);
}

void print_template_report(std::FILE* out, const TemplateResult& result) {
    std::fprintf(out, "Nearest templates:\n");
    for (std::size_t i = 0; i < result.nearest.size(); ++i)
        std::fprintf(out, "  %zu. digit %d  template %5d  distance %8.1f\n", i + 1, result.nearest[i].digit,
                     result.nearest[i].index, static_cast<double>(result.nearest[i].distance));
    std::fprintf(out, "Votes:");
    for (int d = 0; d < 10; ++d)
        if (result.votes[d] > 0) std::fprintf(out, "  %d: %.2f", d, static_cast<double>(result.votes[d]));
    std::fprintf(out, "\n");
}
