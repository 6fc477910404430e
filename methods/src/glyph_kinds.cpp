// glyph_kinds.cpp - the line's geometry, the kind features of a glyph and
// the small network that weighs them.
//
// line_geometry: the baseline is the median bottom of the glyphs of some
// height (a fifth of the line's tall glyphs and more, so that dots, commas
// and specks don't pull it); the cap height is the median height above it of
// the tall glyphs, the x-height that of the glyphs well below the cap height
// that sit on the baseline, when there are two of them at least.
//
// kind_features: first the geometry (sizes and places over the cap height
// and x-height, width over the tall glyphs' width, aspect, ink density,
// pieces and holes), then the gradient
// orientations of the glyph's shape, not sheared upright: a slash and a 1
// differ by their slant.
//
// The network is evaluated in plain loops; at about 200 features and 64
// hidden units that is some 13,000 multiply-adds a glyph, the first layer's
// weights stored feature by feature so that they run in vector code.
#include "glyph_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "gradient_features.h"
#include "modelfile.h"
#include "pixels.h"

namespace {

constexpr char kMagic[8] = {'Z', 'K', 'I', 'N', 'D', '0', '0', '1'};
constexpr int kMaxHidden = 1024;
constexpr int kGeometryDims = 15;
// Longest side, in cells, on which pieces, holes and the shape are measured.
constexpr int kCountSide = 64;

// The shape part of the features.
const GradientParams& shape_params() {
    static const GradientParams p{.grid = 12, .cells = 4, .coarse = 0, .directions = 8, .grey_cells = 6,
                                  .power = 0.5f, .deskew = false};
    return p;
}

float median(std::vector<float> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2 == 1) return *mid;
    const float upper = *mid;
    return (*std::max_element(v.begin(), mid) + upper) / 2;
}

float quantile(std::vector<float> v, double q) {
    if (v.empty()) return 0;
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size() - 1, static_cast<std::size_t>(q * v.size())));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// Runs of one row: [from, to] inclusive.
struct Run {
    int from, to, root;
};

int find_root(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        i = parent[static_cast<std::size_t>(i)];
    }
    return i;
}

// Connected regions of the pixels for which want(r, c) holds over rows
// 0..rows-1 and columns 0..cols-1, by runs: 8-connected when diagonal, else
// 4-connected.  *touching (may be null) receives the number of regions that
// touch the frame.
template <typename Want>
int regions(int rows, int cols, bool diagonal, Want want, int* touching) {
    std::vector<int> parent;
    std::vector<char> border;
    std::vector<Run> prev, cur;
    const int reach = diagonal ? 1 : 0;
    for (int r = 0; r < rows; ++r) {
        cur.clear();
        for (int c = 0; c < cols;) {
            if (!want(r, c)) {
                ++c;
                continue;
            }
            const int from = c;
            while (c < cols && want(r, c)) ++c;
            const int id = static_cast<int>(parent.size());
            parent.push_back(id);
            border.push_back(r == 0 || r == rows - 1 || from == 0 || c == cols);
            cur.push_back({from, c - 1, id});
        }
        // Join with the runs above that overlap (or touch diagonally).
        std::size_t j = 0;
        for (Run& run : cur) {
            while (j < prev.size() && prev[j].to + reach < run.from) ++j;
            for (std::size_t k = j; k < prev.size() && prev[k].from <= run.to + reach; ++k) {
                const int a = find_root(parent, run.root), b = find_root(parent, prev[k].root);
                if (a != b) {
                    parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
                    border[static_cast<std::size_t>(std::min(a, b))] |= border[static_cast<std::size_t>(std::max(a, b))];
                }
            }
        }
        std::swap(prev, cur);
    }
    int count = 0, framed = 0;
    for (int i = 0; i < static_cast<int>(parent.size()); ++i)
        if (find_root(parent, i) == i) {
            ++count;
            framed += border[static_cast<std::size_t>(i)] ? 1 : 0;
        }
    if (touching) *touching = framed;
    return count;
}

}  // namespace

LineGeometry line_geometry(const std::vector<GlyphBox>& boxes) {
    LineGeometry g;
    std::vector<float> heights;
    for (const GlyphBox& b : boxes)
        if (b.bottom >= b.top && b.right >= b.left) heights.push_back(static_cast<float>(b.height()));
    g.glyphs = static_cast<int>(heights.size());
    if (heights.empty()) return g;
    // The tall glyphs' height, robust to a few higher ones (brackets, strokes).
    const float tall = quantile(heights, 0.8);
    std::vector<float> bottoms;
    for (const GlyphBox& b : boxes)
        if (b.bottom >= b.top && b.height() >= 0.4f * tall) bottoms.push_back(static_cast<float>(b.bottom));
    g.baseline = median(bottoms);
    std::vector<float> caps, smalls, widths;
    for (const GlyphBox& b : boxes) {
        if (b.bottom < b.top || b.height() < 0.4f * tall) continue;
        const float above = g.baseline - static_cast<float>(b.top) + 1;
        if (above >= 0.8f * tall) caps.push_back(above), widths.push_back(static_cast<float>(b.width()));
    }
    g.width = median(widths);
    g.cap_height = caps.empty() ? tall : median(caps);
    for (const GlyphBox& b : boxes) {
        if (b.bottom < b.top) continue;
        const float above = g.baseline - static_cast<float>(b.top) + 1;
        const bool on_line = std::abs(static_cast<float>(b.bottom) - g.baseline) <= 0.12f * g.cap_height + 1;
        if (on_line && above >= 0.45f * g.cap_height && above <= 0.8f * g.cap_height) smalls.push_back(above);
    }
    g.x_seen = smalls.size() >= 2;
    g.x_height = g.x_seen ? median(smalls) : 0.66f * g.cap_height;
    return g;
}

std::vector<Glyph> glyphs_and_marks(const GlyphMap& map) {
    std::vector<Glyph> out = map.glyphs;
    std::vector<char> used(map.piece_box.size(), 0);
    for (const Glyph& g : out)
        for (const int p : g.pieces) used[static_cast<std::size_t>(p)] = 1;
    std::vector<Glyph> marks;
    for (std::size_t i = 0; i < map.piece_box.size(); ++i)
        if (!used[i]) {
            const GlyphBox& b = map.piece_box[i];
            marks.push_back(Glyph{b, {static_cast<int>(i)}, b.left, b.right, {}, {}});
        }
    std::stable_sort(marks.begin(), marks.end(), [](const Glyph& a, const Glyph& b) { return a.box.left < b.box.left; });
    for (std::size_t i = 0; i < marks.size(); ++i) {
        Glyph g = marks[i];
        // Joined while the next one overlaps half the narrower's columns and
        // lies within a line height above or below.
        while (i + 1 < marks.size()) {
            const GlyphBox& a = g.box;
            const GlyphBox& b = marks[i + 1].box;
            const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
            const int gap = std::max(a.top, b.top) - std::min(a.bottom, b.bottom);
            if (overlap * 2 < std::min(a.width(), b.width()) || gap > map.line_height) break;
            g.box = {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
                     std::max(a.right, b.right)};
            g.pieces.push_back(marks[i + 1].pieces[0]);
            g.first_col = g.box.left, g.last_col = g.box.right;
            ++i;
        }
        // A mark right above or below a glyph, within half a line height, is
        // part of it: the dot of an i, a ; or a !.
        Glyph* host = nullptr;
        int host_overlap = 0;
        for (std::size_t k = 0; k < map.glyphs.size(); ++k) {
            Glyph& h = out[k];
            const int overlap = std::min(h.box.right, g.box.right) - std::max(h.box.left, g.box.left) + 1;
            const int gap = std::max(h.box.top, g.box.top) - std::min(h.box.bottom, g.box.bottom);
            if (h.row_from.empty() && overlap * 2 >= g.box.width() && gap > 0 && gap * 2 <= map.line_height &&
                overlap > host_overlap)
                host = &h, host_overlap = overlap;
        }
        if (host == nullptr) {
            out.push_back(std::move(g));
            continue;
        }
        host->box = {std::min(host->box.top, g.box.top), std::min(host->box.left, g.box.left),
                     std::max(host->box.bottom, g.box.bottom), std::max(host->box.right, g.box.right)};
        host->pieces.insert(host->pieces.end(), g.pieces.begin(), g.pieces.end());
        host->first_col = std::min(host->first_col, g.box.left);
        host->last_col = std::max(host->last_col, g.box.right);
    }
    std::stable_sort(out.begin(), out.end(), [](const Glyph& a, const Glyph& b) { return a.box.left < b.box.left; });
    return out;
}

const char* glyph_kind_name(GlyphKind kind) {
    static const char* const names[GLYPH_KINDS] = {"digit", "dot", "comma", "slash", "hyphen", "colon", "other"};
    const int k = static_cast<int>(kind);
    return k >= 0 && k < GLYPH_KINDS ? names[k] : "other";
}

int kind_feature_dims() { return kGeometryDims + gradient_dims(shape_params()); }

bool kind_features(Image* glyph, const GlyphBox& box, const LineGeometry& line, std::vector<float>* features) {
    if (glyph == nullptr || glyph->info->rows <= 0 || glyph->info->cols <= 0) return false;
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    // Pieces, holes and the shape are measured on cells of several pixels
    // when the glyph is large (a cell with any ink is ink): the same counts
    // but for gaps of a pixel or two, in a time that hardly grows with the
    // glyph.
    const int f = std::max(1, (std::max(rows, cols) + kCountSide - 1) / kCountSide);
    const int pr = (rows + f - 1) / f, pc = (cols + f - 1) / f;
    std::vector<unsigned char> cells(static_cast<std::size_t>(pr) * pc, 0);
    long long ink = 0;
    for (int r = 0; r < rows; ++r) {
        const unsigned char* row = glyph->data[r];
        unsigned char* cell = cells.data() + static_cast<std::size_t>(r / f) * pc;
        for (int cc = 0, c = 0; cc < pc; ++cc) {
            int n = 0;
            for (const int end = std::min(cols, c + f); c < end; ++c) n += row[c] == PIXEL_INK ? 1 : 0;
            ink += n;
            cell[cc] |= n > 0 ? 1 : 0;
        }
    }
    if (ink == 0) return false;
    // The shape too is measured on the cells: the 12 x 12 grid sees no more
    // of a larger glyph, and scaling it there costs in proportion to its pixels.
    ImagePtr small;
    if (f > 1) {
        small.reset(try_newimage(pr, pc));
        if (!small) return false;
        for (int r = 0; r < pr; ++r)
            for (int c = 0; c < pc; ++c)
                small->data[r][c] = cells[static_cast<std::size_t>(r) * pc + c] ? PIXEL_INK : PIXEL_DISCARDED;
    }
    std::vector<float> shape;
    if (!gradient_features(small ? small.get() : glyph, shape_params(), &shape)) return false;
    auto inked = [&](int r, int c) { return cells[static_cast<std::size_t>(r) * pc + c] != 0; };
    const int pieces = regions(pr, pc, true, inked, nullptr);

    const float h = static_cast<float>(std::max(1, box.height())), w = static_cast<float>(std::max(1, box.width()));
    const bool known = line.glyphs > 0 && line.cap_height > 0;
    const float cap = known ? line.cap_height : h;
    const float xh = known && line.x_height > 0 ? line.x_height : 0.66f * cap;
    const float base = known ? line.baseline : static_cast<float>(box.bottom);
    const float top_above = base - static_cast<float>(box.top) + 1, bottom_above = base - static_cast<float>(box.bottom);
    // Paper within a frame one cell wide around the cells, 4-connected: every
    // region but the one around the glyph is a hole.
    int outside = 0;
    const int paper = regions(
        pr + 2, pc + 2, false,
        [&](int r, int c) { return r == 0 || c == 0 || r == pr + 1 || c == pc + 1 || !inked(r - 1, c - 1); },
        &outside);
    const int holes = paper - outside;
    auto clip = [](float v, float lim) { return std::clamp(v, -lim, lim); };

    features->clear();
    features->reserve(static_cast<std::size_t>(kind_feature_dims()));
    features->push_back(clip(h / cap, 4));
    features->push_back(clip(w / cap, 8));
    features->push_back(clip(bottom_above / cap, 3));
    features->push_back(clip(top_above / cap, 4));
    features->push_back(clip((top_above - xh) / cap, 3));
    features->push_back(clip((top_above + bottom_above) / 2 / xh, 5));
    features->push_back(clip(h / xh, 6));
    features->push_back(clip(std::log(w / h), 4));
    features->push_back(static_cast<float>(ink) / (h * w));
    features->push_back(static_cast<float>(std::min(pieces, 4)) / 4);
    features->push_back(static_cast<float>(std::min(holes, 3)) / 3);
    features->push_back(known && line.x_seen ? 1.0f : 0.0f);
    features->push_back(known ? 1.0f : 0.0f);
    // Beside the line's tall glyphs: an O is wider than most, a 0 as wide as its fellow digits.
    features->push_back(known && line.width > 0 ? clip(w / line.width, 8) : 1.0f);
    // Glyphs of a few pixels are shapes the grid can't see.
    features->push_back(clip(std::log(std::max(h, w)) / 5, 2));
    features->insert(features->end(), shape.begin(), shape.end());
    return true;
}

bool load_kind_model(const char* path, KindModel* model, std::string* error) {
    modelfile::Reader in;
    if (const modelfile::LoadStatus s = in.load(path); s != modelfile::LoadStatus::ok) {
        *error = modelfile::load_error(s, "kind", path);
        return false;
    }
    char magic[8];
    std::int32_t dims = 0, hidden = 0, kinds = 0;
    KindModel m;
    const bool read = in.raw(magic, sizeof magic) && std::memcmp(magic, kMagic, sizeof magic) == 0 &&
                      in.i32(&dims) && in.i32(&hidden) && in.i32(&kinds) && in.f32(&m.temperature) &&
                      dims == kind_feature_dims() && kinds == GLYPH_KINDS && hidden >= 1 && hidden <= kMaxHidden;
    const auto d = static_cast<std::size_t>(dims), hd = static_cast<std::size_t>(hidden);
    const bool arrays = read && in.array(&m.mean, d) && in.array(&m.scale, d) && in.array(&m.w1, hd * d) &&
                        in.array(&m.b1, hd) && in.array(&m.w2, GLYPH_KINDS * hd) && in.array(&m.b2, GLYPH_KINDS) &&
                        in.remaining() == 0;
    auto finite = [](std::span<const float> v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
    };
    if (!arrays || !std::isfinite(m.temperature) || m.temperature <= 0 || !finite(m.mean) || !finite(m.scale) ||
        !finite(m.w1) || !finite(m.b1) || !finite(m.w2) || !finite(m.b2)) {
        *error = std::string("'") + path + "' is not a kind model of this program";
        return false;
    }
    m.dims = dims;
    m.hidden = hidden;
    m.storage = in.storage();
    *model = std::move(m);
    return true;
}

bool save_kind_model(const char* path, const KindModel& m) {
    const auto d = static_cast<std::size_t>(m.dims), hd = static_cast<std::size_t>(m.hidden);
    if (m.dims != kind_feature_dims() || m.hidden < 1 || m.hidden > kMaxHidden || m.mean.size() != d ||
        m.scale.size() != d || m.w1.size() != hd * d || m.b1.size() != hd || m.w2.size() != GLYPH_KINDS * hd ||
        m.b2.size() != GLYPH_KINDS || !(m.temperature > 0))
        return false;
    modelfile::Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.i32(m.dims);
    out.i32(m.hidden);
    out.i32(GLYPH_KINDS);
    out.f32(m.temperature);
    out.array(m.mean);
    out.array(m.scale);
    out.array(m.w1);
    out.array(m.b1);
    out.array(m.w2);
    out.array(m.b2);
    return out.save(path);
}

KindGuess classify_kind_features(const KindModel& m, std::span<const float> f) {
    KindGuess g;
    if (static_cast<int>(f.size()) != m.dims || m.hidden < 1) {
        g.p[static_cast<int>(GlyphKind::other)] = 1;
        return g;
    }
    const auto d = static_cast<std::size_t>(m.dims);
    std::vector<float> x(d);
    for (std::size_t i = 0; i < d; ++i) x[i] = (f[i] - m.mean[i]) * m.scale[i];
    // Feature by feature over all hidden units at once: each unit's sum
    // still adds in the features' order, and the loop runs in vector code.
    const auto h = static_cast<std::size_t>(m.hidden);
    std::vector<float> a(m.b1.begin(), m.b1.end());
    for (std::size_t i = 0; i < d; ++i) {
        const float* w = m.w1.data() + i * h;
        const float xi = x[i];
        for (std::size_t j = 0; j < h; ++j) a[j] += w[j] * xi;
    }
    for (float& v : a) v = std::max(0.0f, v);
    float z[GLYPH_KINDS];
    for (int k = 0; k < GLYPH_KINDS; ++k) {
        const float* w = m.w2.data() + static_cast<std::size_t>(k) * a.size();
        float s = m.b2[static_cast<std::size_t>(k)];
        for (std::size_t j = 0; j < a.size(); ++j) s += w[j] * a[j];
        z[k] = s / m.temperature;
    }
    const float top = *std::max_element(z, z + GLYPH_KINDS);
    float sum = 0;
    for (int k = 0; k < GLYPH_KINDS; ++k) sum += g.p[k] = std::exp(z[k] - top);
    int best = 0;
    for (int k = 0; k < GLYPH_KINDS; ++k) {
        g.p[k] /= sum;
        if (g.p[k] > g.p[best]) best = k;
    }
    g.kind = static_cast<GlyphKind>(best);
    return g;
}

KindGuess classify_kind(const KindModel& model, Image* glyph, const GlyphBox& box, const LineGeometry& line) {
    std::vector<float> f;
    if (!kind_features(glyph, box, line, &f)) {
        KindGuess g;
        g.p[static_cast<int>(GlyphKind::other)] = 1;
        return g;
    }
    return classify_kind_features(model, f);
}
