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

constexpr char kMagic[8] = {'Z', 'D', 'E', 'F', 'C', '0', '0', '4'};
constexpr unsigned char kOutside = PIXEL_OUTSIDE;
constexpr unsigned char kGlyph = 1;
constexpr unsigned char kOpen = 0;
constexpr int kFirstLabel = 2;
constexpr int kLastLabel = PIXEL_LAST_LABEL;
constexpr int kZones = 3;
constexpr int kSides = 4;
// Aspect, solidity, lake count, lake zones, bay zones of each side.
constexpr int kZoneDims = 3 + kZones * kZones * (1 + kSides);
// The two largest lakes (area, row, col), the largest bay towards each side
// (area, row, col, depth, mouth), the hull's and the glyph's share of the box.
constexpr int kLakeDims = 2 * 3, kBayDims = kSides * 5;
constexpr int kDims = kZoneDims + kLakeDims + kBayDims + 2;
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
    for (int r = 0; r < rows; ++r)
        hull_area += std::max(0, hi[static_cast<std::size_t>(r)] - lo[static_cast<std::size_t>(r)] + 1);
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
        int mouth = 0;         // pixels with a neighbour outside the hull, and their sums
        double mr = 0, mc = 0;
        double depth = 0;  // farthest pixel from the mouth's centre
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
            if (!in_hull(r - 1, c) || !in_hull(r, c + 1) || !in_hull(r + 1, c) || !in_hull(r, c - 1)) {
                ++a.mouth;
                a.mr += r;
                a.mc += c;
            }
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int v = w->data[r + 1][c + 1];
            if (v < kFirstLabel || v > kLastLabel) continue;
            Acc& a = acc[static_cast<std::size_t>(v)];
            if (a.mouth == 0) continue;
            a.depth = std::max(a.depth, std::hypot(r - a.mr / a.mouth, c - a.mc / a.mouth));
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
        report->bays.push_back(
            {DeficiencyKind::bay, side, a.n, static_cast<float>(br / hr), static_cast<float>(bc / hc)});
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
    // The two largest lakes, larger first.
    std::vector<const Deficiency*> lakes;
    for (const Deficiency& d : report->lakes) lakes.push_back(&d);
    std::stable_sort(lakes.begin(), lakes.end(),
                     [](const Deficiency* a, const Deficiency* b) { return a->area > b->area; });
    for (std::size_t i = 0; i < 2 && i < lakes.size(); ++i) {
        float* l = &f[static_cast<std::size_t>(kZoneDims) + 3 * i];
        l[0] = static_cast<float>(lakes[i]->area) * unit;
        l[1] = lakes[i]->row;
        l[2] = lakes[i]->col;
    }
    // The largest bay towards each side.
    const double size = std::max(rows, cols);
    std::vector<int> largest(kSides, -1);
    for (int l : bay_labels) {
        const Acc& a = acc[static_cast<std::size_t>(l)];
        if (a.n == 0) continue;
        const int s = static_cast<int>(bay_side[static_cast<std::size_t>(l)]) - 1;
        if (s < 0 || s >= kSides) continue;
        if (largest[static_cast<std::size_t>(s)] < 0 ||
            a.n > acc[static_cast<std::size_t>(largest[static_cast<std::size_t>(s)])].n)
            largest[static_cast<std::size_t>(s)] = l;
    }
    for (int s = 0; s < kSides; ++s) {
        const int l = largest[static_cast<std::size_t>(s)];
        if (l < 0) continue;
        const Acc& a = acc[static_cast<std::size_t>(l)];
        float* b = &f[static_cast<std::size_t>(kZoneDims + kLakeDims + 5 * s)];
        b[0] = static_cast<float>(a.n) * unit;
        b[1] = static_cast<float>(a.sr / a.n / hr);
        b[2] = static_cast<float>(a.sc / a.n / hc);
        b[3] = static_cast<float>(a.depth / size);
        b[4] = static_cast<float>(a.mouth) / static_cast<float>(a.n);
    }
    const float box = static_cast<float>(rows) * static_cast<float>(cols);
    f[static_cast<std::size_t>(kDims - 2)] = static_cast<float>(report->hull_area) / box;
    f[static_cast<std::size_t>(kDims - 1)] = static_cast<float>(report->glyph_area) / box;
    return true;
}

int deficiency_dims() { return kDims; }

std::uint8_t quantize_deficiency(float standardized) {
    const float q = std::round(standardized * DEFICIENCY_STEPS) + 128.0f;
    // NaN fails every comparison: it is taken as the mean.
    if (!(q == q)) return 128;
    return static_cast<std::uint8_t>(std::clamp(q, 0.0f, 255.0f));
}

std::vector<std::uint8_t> standardized_deficiencies(std::span<const float> features, std::span<const float> mean,
                                                    std::span<const float> scale) {
    std::vector<std::uint8_t> q(features.size());
    for (std::size_t i = 0; i < features.size() && i < mean.size() && i < scale.size(); ++i)
        q[i] = quantize_deficiency((features[i] - mean[i]) * scale[i]);
    return q;
}

// The file: magic, dims, count, gamma, then the means and scales, the
// digits, the vectors, the weights (count x 9) and the offsets (45), each
// aligned, and the checksum.
bool load_deficiency_model(const char* path, DeficiencyModel* model, std::string* error) {
    modelfile::Reader in;
    if (const modelfile::LoadStatus s = in.load(path); s != modelfile::LoadStatus::ok) {
        *error = modelfile::load_error(s, "deficiency", path);
        return false;
    }
    char magic[8];
    std::int32_t dims = 0, count = 0;
    const std::size_t d = kDims;
    DeficiencyModel m;
    KernelMachine& k = m.machine;
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!in.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.i32(&dims) ||
        !in.i32(&count) || !in.f32(&k.gamma) || dims != kDims || count < 1 || !in.array(&m.mean, d) ||
        !in.array(&m.scale, d) || !in.array(&k.digits, static_cast<std::size_t>(count)) ||
        !in.array(&k.vectors, static_cast<std::size_t>(count) * d) ||
        !in.array(&k.coef, static_cast<std::size_t>(count) * (kDigits - 1)) || !in.array(&k.rho, kPairs) ||
        in.remaining() != 0 || !std::all_of(m.mean.begin(), m.mean.end(), finite) ||
        !std::all_of(m.scale.begin(), m.scale.end(), finite) || (k.dims = dims, !kernel_machine_valid(k))) {
        *error = std::string("'") + path + "' is not a deficiency model of this program";
        return false;
    }
    m.storage = in.storage();
    *model = std::move(m);
    return true;
}

bool save_deficiency_model(const char* path, std::span<const float> mean, std::span<const float> scale,
                           const KernelMachine& k) {
    modelfile::Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.i32(k.dims);
    out.i32(k.count());
    out.f32(k.gamma);
    out.array(mean);
    out.array(scale);
    out.array(k.digits);
    out.array(k.vectors);
    out.array(k.coef);
    out.array(k.rho);
    return out.save(path);
}

int classify_deficiencies(const DeficiencyModel& model, Image* glyph, DeficiencyReport* report) {
    report->digit = -1;
    report->neighbours.clear();
    std::fill(std::begin(report->votes), std::end(report->votes), 0.0f);
    if (!measure_deficiencies(glyph, report) || model.machine.count() == 0 ||
        static_cast<int>(report->features.size()) != model.dims())
        return -1;
    const std::vector<std::uint8_t> q = standardized_deficiencies(report->features, model.mean, model.scale);
    const KernelDecision d = kernel_decide(model.machine, q.data(), DEFICIENCY_REPORTED);
    for (const auto& [dist, t] : d.nearest)
        report->neighbours.push_back(model.machine.digits[static_cast<std::size_t>(t)]);
    std::copy(d.scores.begin(), d.scores.end(), std::begin(report->votes));
    report->digit = deficiency_answer(*report).digit;
    return report->digit;
}

MethodAnswer deficiency_answer(const DeficiencyReport& report) { return answer_of_scores(std::to_array(report.votes)); }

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
