// deficiency.cpp - recognition by convex deficiencies.
//
//   measure_deficiencies   hull, lakes, bays and the feature vector
//   classify_deficiencies  vote of the nearest training glyphs
//   load/save_deficiency_model, print_deficiency_report, side_name
//
// The hull is the convex hull of the glyph's pixel centres, built from the
// two extreme pixels of each row; a pixel lies in the hull when its centre
// lies in that polygon.  The lakes and bays are found on the framed crop as
// hole_metrics finds holes: a fill from the frame marks what the glyph
// leaves open, so the rest of the background is enclosed (lakes); open
// background inside the hull is bays, labelled by 4-connected fills.  A bay
// opens where it borders the outside of the hull, and it opens to the side
// (top, bottom, left, right) on which most of its pixels' outside neighbours
// lie.  The feature vector holds the glyph's aspect and solidity, the number
// of lakes, and the deficiency areas over a 3 x 3 zoning of the glyph box:
// one set of zones for the lakes and one for the bays of each side.
#include "deficiency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "glyph.h"
#include "modelfile.h"
#include "pixels.h"
#include "shape.h"

namespace {

constexpr char kMagic[8] = {'Z', 'D', 'E', 'F', 'C', '0', '0', '3'};
constexpr unsigned char kOutside = PIXEL_OUTSIDE;
constexpr unsigned char kGlyph = 1;
constexpr unsigned char kOpen = 0;
constexpr int kFirstLabel = 2;
constexpr int kLastLabel = PIXEL_LAST_LABEL;
constexpr int kZones = 3;
constexpr int kSides = 4;
// Aspect, solidity, lake count, lake zones, bay zones of each side.
constexpr int kDims = 3 + kZones * kZones * (1 + kSides);
// Bays smaller than this share of the hull are left out of the report.
constexpr float kReportedBay = 0.01f;

struct Pt {
    double x, y;
};

double cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Convex hull (counter-clockwise in x right, y down coordinates is irrelevant
// here: only the row spans are used).
std::vector<Pt> hull_of(std::vector<Pt> pts) {
    std::sort(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3) return pts;
    std::vector<Pt> h(2 * pts.size());
    std::size_t k = 0;
    for (const Pt& p : pts) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p) <= 0) --k;
        h[k++] = p;
    }
    for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

Side side_of(double dx, double dy) {
    if (std::fabs(dx) >= std::fabs(dy)) return dx >= 0 ? Side::right : Side::left;
    return dy >= 0 ? Side::bottom : Side::top;
}

const char* place_name(float row, float col) {
    static const char* const names[3][3] = {{"upper left", "upper middle", "upper right"},
                                            {"middle left", "centre", "middle right"},
                                            {"lower left", "lower middle", "lower right"}};
    const int r = std::clamp(static_cast<int>(row * 3), 0, 2), c = std::clamp(static_cast<int>(col * 3), 0, 2);
    return names[r][c];
}

}  // namespace

const char* side_name(Side side) {
    switch (side) {
        case Side::top: return "top";
        case Side::right: return "right";
        case Side::bottom: return "bottom";
        case Side::left: return "left";
        case Side::none: break;
    }
    return "none";
}

bool measure_deficiencies(Image* glyph, DeficiencyReport* report) {
    if (glyph == nullptr || glyph->info->rows <= 0 || glyph->info->cols <= 0) return false;
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    report->rows = rows;
    report->cols = cols;
    report->lakes.clear();
    report->bays.clear();
    report->glyph_area = area(glyph, 0);
    if (report->glyph_area == 0) return false;
    float hole_perimeter = 0.0f;
    hole_metrics(glyph, 0, &report->holes, &hole_perimeter, &report->hole_area);

    // Hull of the pixel centres, and its span in every row.
    std::vector<Pt> pts;
    for (int r = 0; r < rows; ++r) {
        int first = -1, last = -1;
        for (int c = 0; c < cols; ++c)
            if (glyph->data[r][c] == 0) {
                if (first < 0) first = c;
                last = c;
            }
        if (first >= 0) {
            pts.push_back({static_cast<double>(first), static_cast<double>(r)});
            if (last != first) pts.push_back({static_cast<double>(last), static_cast<double>(r)});
        }
    }
    const std::vector<Pt> hull = hull_of(pts);
    std::vector<int> lo(static_cast<std::size_t>(rows), cols), hi(static_cast<std::size_t>(rows), -1);
    for (int r = 0; r < rows; ++r) {
        double xl = 1e30, xr = -1e30;
        const std::size_t n = hull.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Pt& a = hull[i];
            const Pt& b = hull[(i + 1) % n];
            if (n == 1 || (a.y == r && b.y == r)) {
                if (a.y == r) xl = std::min({xl, a.x, b.x}), xr = std::max({xr, a.x, b.x});
                continue;
            }
            if ((a.y - r) * (b.y - r) > 0) continue;
            if (a.y == b.y) continue;
            const double x = a.x + (r - a.y) * (b.x - a.x) / (b.y - a.y);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
        if (xl <= xr) {
            lo[static_cast<std::size_t>(r)] = static_cast<int>(std::ceil(xl - 1e-6));
            hi[static_cast<std::size_t>(r)] = static_cast<int>(std::floor(xr + 1e-6));
        }
    }
    auto in_hull = [&](int r, int c) {
        return r >= 0 && r < rows && c >= lo[static_cast<std::size_t>(r)] && c <= hi[static_cast<std::size_t>(r)];
    };
    int hull_area = 0;
    for (int r = 0; r < rows; ++r) hull_area += std::max(0, hi[static_cast<std::size_t>(r)] - lo[static_cast<std::size_t>(r)] + 1);
    report->hull_area = std::max(hull_area, report->glyph_area);

    // The framed crop: glyph 0, background 255; fill the open background.
    int first_row = 0, first_col = 0;
    const ImagePtr work(framed_crop(glyph, PIXEL_INK, &first_row, &first_col));
    if (!work) return false;
    Image* w = work.get();
    mark4(w, kOutside, 0, 0);
    remark(w, PIXEL_INK, kGlyph);
    // Lakes: what the fill didn't reach.
    remark(w, PIXEL_DISCARDED, kOpen);
    int label = kFirstLabel;
    // Labels the 4-connected regions of open pixels in raster order of their
    // first pixel, one scan in all; past the last label the rest stay open
    // and are left out.
    auto label_regions = [&](std::vector<int>* labels) {
        for (int r = 1; r <= rows && label <= kLastLabel; ++r)
            for (int c = 1; c <= cols && label <= kLastLabel; ++c)
                if (w->data[r][c] == kOpen) {
                    mark4(w, label, r, c);
                    labels->push_back(label++);
                }
    };
    std::vector<int> lake_labels;
    label_regions(&lake_labels);
    // Bays: open background inside the hull.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (w->data[r + 1][c + 1] == kOutside && in_hull(r, c)) w->data[r + 1][c + 1] = kOpen;
    std::vector<int> bay_labels;
    label_regions(&bay_labels);

    // Measure every labelled region in one scan.
    struct Acc {
        int n = 0;
        double sr = 0, sc = 0;
        int out[kSides] = {};  // neighbours outside the hull above, right, below, left
    };
    std::vector<Acc> acc(kLastLabel + 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int v = w->data[r + 1][c + 1];
            if (v < kFirstLabel || v > kLastLabel) continue;
            Acc& a = acc[static_cast<std::size_t>(v)];
            ++a.n;
            a.sr += r;
            a.sc += c;
            a.out[0] += !in_hull(r - 1, c);
            a.out[1] += !in_hull(r, c + 1);
            a.out[2] += !in_hull(r + 1, c);
            a.out[3] += !in_hull(r, c - 1);
        }
    const double hr = rows > 1 ? rows - 1 : 1, hc = cols > 1 ? cols - 1 : 1;
    double crow = 0, ccol = 0;
    for (const Pt& p : pts) crow += p.y, ccol += p.x;
    crow /= static_cast<double>(pts.size());
    ccol /= static_cast<double>(pts.size());
    for (int l : lake_labels) {
        const Acc& a = acc[static_cast<std::size_t>(l)];
        if (a.n == 0) continue;
        report->lakes.push_back({DeficiencyKind::lake, Side::none, a.n, static_cast<float>(a.sr / a.n / hr),
                                 static_cast<float>(a.sc / a.n / hc)});
    }
    std::vector<Side> bay_side(kLastLabel + 1, Side::none);
    static constexpr Side kSideOf[kSides] = {Side::top, Side::right, Side::bottom, Side::left};
    for (int l : bay_labels) {
        const Acc& a = acc[static_cast<std::size_t>(l)];
        if (a.n == 0) continue;
        const double br = a.sr / a.n, bc = a.sc / a.n;
        // The bay opens where its pixels border the outside of the hull: the
        // side with most such borders, the first of top, right, bottom, left
        // on a tie.
        int most = 0;
        for (int s = 1; s < kSides; ++s)
            if (a.out[s] > a.out[most]) most = s;
        Side side = kSideOf[most];
        // No border at all (a bay cut off by the hull's rounding): the
        // direction from the glyph's centre.
        if (a.out[most] == 0) side = side_of((bc - ccol) / hc, (br - crow) / hr);
        bay_side[static_cast<std::size_t>(l)] = side;
        report->bays.push_back({DeficiencyKind::bay, side, a.n, static_cast<float>(br / hr), static_cast<float>(bc / hc)});
    }
    std::stable_sort(report->bays.begin(), report->bays.end(),
                     [](const Deficiency& a, const Deficiency& b) { return a.area > b.area; });

    // Features: deficiency area per zone, as a share of the hull.
    std::vector<float>& f = report->features;
    f.assign(kDims, 0.0f);
    f[0] = static_cast<float>(std::log(static_cast<double>(cols) / rows));
    f[1] = static_cast<float>(report->glyph_area) / static_cast<float>(report->hull_area);
    f[2] = static_cast<float>(std::min<std::size_t>(report->lakes.size(), 2));
    const float unit = 1.0f / static_cast<float>(report->hull_area);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int v = w->data[r + 1][c + 1];
            if (v < kFirstLabel || v > kLastLabel) continue;
            const int zone = std::min(r * kZones / rows, kZones - 1) * kZones + std::min(c * kZones / cols, kZones - 1);
            const Side s = bay_side[static_cast<std::size_t>(v)];
            const int group = s == Side::none ? 0 : static_cast<int>(s);
            f[static_cast<std::size_t>(3 + group * kZones * kZones + zone)] += unit;
        }
    return true;
}

std::int8_t quantize_deficiency(float standardized) {
    const float q = std::round(standardized * DEFICIENCY_STEPS);
    return static_cast<std::int8_t>(std::clamp(q, -127.0f, 127.0f));
}

DeficiencyModel make_deficiency_model(int dims, int k, std::vector<float> mean, std::vector<float> scale,
                                      std::vector<std::int8_t> vectors, std::vector<unsigned char> digits) {
    struct Arrays {
        std::vector<float> mean, scale;
        std::vector<std::int8_t> vectors;
        std::vector<unsigned char> digits;
    };
    auto arrays = std::make_shared<Arrays>(Arrays{std::move(mean), std::move(scale), std::move(vectors), std::move(digits)});
    DeficiencyModel m;
    m.dims = dims;
    m.k = k;
    m.mean = arrays->mean;
    m.scale = arrays->scale;
    m.vectors = arrays->vectors;
    m.digits = arrays->digits;
    m.storage = std::move(arrays);
    return m;
}

// The file: magic, dims, k, count, then mean and scale as floats (aligned:
// 20 bytes precede them), the vectors as bytes and the digits.
bool load_deficiency_model(const char* path, DeficiencyModel* model, std::string* error) {
    modelfile::Reader in;
    if (!in.load(path)) {
        *error = std::string("can't read the deficiency model '") + path + "'";
        return false;
    }
    char magic[8];
    std::int32_t dims = 0, k = 0, count = 0;
    const std::size_t d = kDims;
    DeficiencyModel m;
    if (!in.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.i32(&dims) ||
        !in.i32(&k) || !in.i32(&count) || dims != kDims || k < 1 || count < k || !in.view(&m.mean, d) ||
        !in.view(&m.scale, d) || !in.view(&m.vectors, static_cast<std::size_t>(count) * d) ||
        !in.view(&m.digits, static_cast<std::size_t>(count)) || in.remaining() != 0 ||
        std::any_of(m.digits.begin(), m.digits.end(), [](unsigned char v) { return v > 9; })) {
        *error = std::string("'") + path + "' is not a deficiency model of this program";
        return false;
    }
    m.dims = dims;
    m.k = k;
    m.storage = in.storage();
    *model = std::move(m);
    return true;
}

bool save_deficiency_model(const char* path, const DeficiencyModel& model) {
    modelfile::Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.i32(model.dims);
    out.i32(model.k);
    out.i32(static_cast<std::int32_t>(model.digits.size()));
    out.raw(model.mean.data(), model.mean.size_bytes());
    out.raw(model.scale.data(), model.scale.size_bytes());
    out.raw(model.vectors.data(), model.vectors.size_bytes());
    out.raw(model.digits.data(), model.digits.size());
    return out.save(path);
}

int classify_deficiencies(const DeficiencyModel& model, Image* glyph, DeficiencyReport* report) {
    report->digit = -1;
    report->neighbours.clear();
    std::fill(std::begin(report->votes), std::end(report->votes), 0.0f);
    if (!measure_deficiencies(glyph, report) || model.k < 1 || static_cast<int>(report->features.size()) != model.dims)
        return -1;
    const std::size_t dims = static_cast<std::size_t>(model.dims);
    // The query in the steps of the stored vectors, rounded as they are.
    std::vector<std::int32_t> q(dims);
    for (std::size_t i = 0; i < dims; ++i)
        q[i] = quantize_deficiency((report->features[i] - model.mean[i]) * model.scale[i]);
    const std::size_t keep = static_cast<std::size_t>(model.k);
    std::vector<std::pair<std::int32_t, std::size_t>> best;
    for (std::size_t t = 0; t < model.digits.size(); ++t) {
        const std::int8_t* v = model.vectors.data() + t * dims;
        std::int32_t d = 0;
        for (std::size_t i = 0; i < dims; ++i) d += (q[i] - v[i]) * (q[i] - v[i]);
        if (best.size() == keep && d >= best.back().first) continue;
        best.insert(std::upper_bound(best.begin(), best.end(), std::make_pair(d, t)), {d, t});
        if (best.size() > keep) best.pop_back();
    }
    float* votes = report->votes;
    for (const auto& [d, t] : best) {
        report->neighbours.push_back(model.digits[t]);
        votes[model.digits[t]] += 1.0f / (1.0f + std::sqrt(static_cast<float>(d)) / DEFICIENCY_STEPS);
    }
    float top = 0;
    for (int d = 0; d < 10; ++d)
        if (votes[d] > top) {
            top = votes[d];
            report->digit = d;
        }
    return report->digit;
}

MethodAnswer deficiency_answer(const DeficiencyReport& report) {
    std::array<float, 10> votes{};
    std::copy(std::begin(report.votes), std::end(report.votes), votes.begin());
    return answer_of_scores(votes);
}

void print_deficiency_report(std::FILE* out, const DeficiencyReport& report) {
    // Lines short enough for the front end's method panel.
    std::fprintf(out, "Glyph %d x %d: %d pixels, convex hull %d\n", report.cols, report.rows, report.glyph_area,
                 report.hull_area);
    std::fprintf(out, "Deficiencies: %d pixels\n", report.hull_area - report.glyph_area);
    std::fprintf(out, "Lakes: %d, total area %.0f\n", report.holes, static_cast<double>(report.hole_area));
    for (std::size_t i = 0; i < report.lakes.size(); ++i) {
        const Deficiency& d = report.lakes[i];
        std::fprintf(out, "  lake %zu: area %d, %s\n", i + 1, d.area, place_name(d.row, d.col));
    }
    int small = 0, small_area = 0;
    const int least = static_cast<int>(std::ceil(kReportedBay * static_cast<float>(report.hull_area)));
    std::size_t shown = 0;
    for (const Deficiency& d : report.bays)
        if (d.area >= least) ++shown;
    std::fprintf(out, "Bays: %zu\n", shown);
    std::size_t n = 0;
    for (const Deficiency& d : report.bays) {
        if (d.area < least) {
            ++small;
            small_area += d.area;
            continue;
        }
        std::fprintf(out, "  bay %zu: area %d, opens %s, %s\n", ++n, d.area, side_name(d.opens_to),
                     place_name(d.row, d.col));
    }
    if (small > 0) std::fprintf(out, "  and %d smaller, %d pixels in all\n", small, small_area);
    if (!report.neighbours.empty()) {
        std::fprintf(out, "Nearest training glyphs:");
        for (int d : report.neighbours) std::fprintf(out, " %d", d);
        std::fprintf(out, "\n");
    }
}
