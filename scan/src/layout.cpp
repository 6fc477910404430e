// layout.cpp - the text lines of a page: found, ordered, turned upright.
//
//   find_text_lines  ink image of a page -> its text lines
//
// Every step works on the pieces of ink, found by runs, so a page costs in
// proportion to its ink: a blank row is crossed sixteen pixels at a time and
// nothing after that looks at paper.
//
// - The size of the text is the median size of the pieces weighted by their
//   ink: thousands of specks weigh less than a few glyphs.  Pieces too small
//   beside it, ruled lines and frames start no line.
// - The direction of the lines is the one in which glyphs have their nearest
//   neighbour of like size, since within a line glyphs stand closer than
//   lines do.  That tells 0 from 90 degrees and gives a first skew.
// - Each glyph is chained to its nearest neighbour ahead that overlaps it
//   across the line; the chains are lines, chained again along the skew
//   they give.  A line's own skew is fitted to the feet (or heads) of its
//   glyphs by the median slope; small pieces (dots, commas, hyphens) and the
//   frames round a line join the line they lie in.
// - Lines that are fragments of one (the segments of segment digits, the
//   rows of dot-matrix digits) are merged.
// - A page and the page turned 180 degrees have the same lines; the caller's
//   score of the longest lines read both ways decides.
// - Lines are ordered by cutting the page at gutters between columns first,
//   then at gaps between rows, recursively.
// - A line image is drawn by mapping each of its pixels back onto the page
//   and keeping those of the line's own pieces, so a neighbour's ascender
//   never enters it.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "runs.h"
#include "scan.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned char kInk = 0, kPaper = 1;
// A page whose pieces make one line skewed less than this is given whole.
constexpr double kWholePageSkew = 2.0;
// Pieces at most this small beside the text size never start a line, and a
// line of one piece needs at least kLonePiece of it.
constexpr double kSeedSize = 0.3, kLonePiece = 0.5;
// Degrees a line's fitted skew must differ from the page's to be its own.
constexpr double kOwnSkew = 1.0;
// Degrees between the first direction and the fitted one that chain the
// lines again.
constexpr double kRechain = 0.5;
// Degrees off the axes beyond which lines are not taken as skewed.
constexpr double kMaxSkew = 35;

struct Piece {
    GlyphBox box;
    int area = 0;
    int first = 0, count = 0;  // its runs in Pieces::runs
    int size() const { return std::max(box.width(), box.height()); }
    double cx() const { return (box.left + box.right) / 2.0; }
    double cy() const { return (box.top + box.bottom) / 2.0; }
};

struct Pieces {
    std::vector<PixelRun> runs;  // grouped by piece, raster order within each
    std::vector<Piece> list;
};

Pieces find_pieces(Image* ink) {
    std::vector<PixelRun> runs;
    std::vector<int> root;
    connected_runs(ink, kInk, &runs, &root);
    Pieces out;
    std::vector<int> piece(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const PixelRun& run = runs[i];
        if (root[i] == static_cast<int>(i)) {
            piece[i] = static_cast<int>(out.list.size());
            Piece p;
            p.box = {run.row, run.from, run.row, run.to};
            out.list.push_back(p);
        } else {
            piece[i] = piece[static_cast<std::size_t>(root[i])];
        }
        Piece& p = out.list[static_cast<std::size_t>(piece[i])];
        p.box.left = std::min(p.box.left, run.from);
        p.box.right = std::max(p.box.right, run.to);
        p.box.bottom = run.row;
        p.area += run.to - run.from + 1;
        ++p.count;
    }
    int at = 0;
    for (Piece& p : out.list) {
        p.first = at;
        at += p.count;
    }
    out.runs.resize(runs.size());
    std::vector<int> next(out.list.size());
    for (std::size_t i = 0; i < out.list.size(); ++i) next[i] = out.list[i].first;
    for (std::size_t i = 0; i < runs.size(); ++i)
        out.runs[static_cast<std::size_t>(next[static_cast<std::size_t>(piece[i])]++)] = runs[i];
    return out;
}

// u runs along a line (the reading direction), v across it (down); x is the
// page column, y the page row.
struct Frame {
    double c = 1, s = 0;
    double u(double x, double y) const { return x * c + y * s; }
    double v(double x, double y) const { return -x * s + y * c; }
};

Frame frame_of(double degrees) {
    const double turns = degrees / 90;
    if (turns == std::round(turns)) {  // exact for the right angles
        static const double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        const int q = ((static_cast<int>(turns) % 4) + 4) % 4;
        return {kCos[q], kSin[q]};
    }
    return {std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180)};
}

struct Extent {
    double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
    double width() const { return u1 - u0; }
    double height() const { return v1 - v0; }
    double uc() const { return (u0 + u1) / 2; }
    double vc() const { return (v0 + v1) / 2; }
    void add(const Extent& e) {
        u0 = std::min(u0, e.u0), u1 = std::max(u1, e.u1);
        v0 = std::min(v0, e.v0), v1 = std::max(v1, e.v1);
    }
};

// The extent of a piece's pixels (squares of side 1) in a frame: a run's
// extremes lie at its ends.
Extent extent_of(const Pieces& pieces, const Piece& p, const Frame& f) {
    Extent e;
    const double half = 0.5 * (std::abs(f.c) + std::abs(f.s));
    for (int i = p.first; i < p.first + p.count; ++i) {
        const PixelRun& run = pieces.runs[static_cast<std::size_t>(i)];
        for (const int x : {run.from, run.to}) {
            const double u = f.u(x, run.row), v = f.v(x, run.row);
            e.u0 = std::min(e.u0, u), e.u1 = std::max(e.u1, u);
            e.v0 = std::min(e.v0, v), e.v1 = std::max(e.v1, v);
        }
    }
    e.u0 -= half, e.u1 += half, e.v0 -= half, e.v1 += half;
    return e;
}

// Ruled lines (long and thin) and frames (mostly paper inside their box).
bool is_rule_or_frame(const Piece& p, double text_size) {
    const int w = p.box.width(), h = p.box.height();
    const double fill = static_cast<double>(p.area) / (static_cast<double>(w) * h);
    const int longer = std::max(w, h), shorter = std::min(w, h);
    if (longer >= 8 * shorter && longer >= 3 * text_size) return true;
    return fill < 0.08 && longer >= 2 * text_size;
}

bool spans_from_border(const Piece& p, int rows, int cols) {
    const bool touches = p.box.top == 0 || p.box.left == 0 || p.box.bottom == rows - 1 || p.box.right == cols - 1;
    return touches && (2 * p.box.width() > cols || 2 * p.box.height() > rows);
}

// The median piece size weighted by ink, without the pieces that reach in
// from the border over half the page when `without_border`.
double text_size(const Pieces& pieces, int rows, int cols, int min_glyph, bool without_border) {
    std::vector<std::pair<int, double>> sized;
    for (const Piece& p : pieces.list)
        if (p.size() >= min_glyph && !(without_border && spans_from_border(p, rows, cols)))
            sized.emplace_back(p.size(), p.area);
    std::sort(sized.begin(), sized.end());
    double total = 0, run = 0;
    for (const auto& s : sized) total += s.second;
    for (const auto& [size, weight] : sized)
        if ((run += weight) >= total / 2) return std::max<double>(min_glyph, size);
    return min_glyph;
}

// The pieces' centres in a grid of square cells, for neighbour queries.
class Grid {
public:
    Grid(const std::vector<double>& x, const std::vector<double>& y, const std::vector<int>& ids, double cell)
        : cell_(cell) {
        if (ids.empty()) return;
        x0_ = *std::min_element(x.begin(), x.end());
        y0_ = *std::min_element(y.begin(), y.end());
        double x1 = x0_, y1 = y0_;
        for (std::size_t i = 0; i < x.size(); ++i) x1 = std::max(x1, x[i]), y1 = std::max(y1, y[i]);
        // No more cells than a few for each member: a few specks strewn over
        // a page must not cost a grid of the page.
        const double span = (x1 - x0_ + 1) * (y1 - y0_ + 1);
        cell_ = std::max(cell_, std::sqrt(span / (4.0 * static_cast<double>(ids.size()))));
        nx_ = static_cast<int>((x1 - x0_) / cell_) + 1;
        ny_ = static_cast<int>((y1 - y0_) / cell_) + 1;
        start_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) + 1, 0);
        std::vector<std::size_t> at(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) ++start_[(at[i] = cell_index(x[i], y[i])) + 1];
        std::partial_sum(start_.begin(), start_.end(), start_.begin());
        std::vector<int> fill = start_;  // the next place in each cell
        members_.resize(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) members_[static_cast<std::size_t>(fill[at[i]]++)] = ids[i];
    }

    // Calls visit(id) for every member whose cell meets the rectangle.
    template <class Visit>
    void query(double xa, double xb, double ya, double yb, Visit visit) const {
        if (members_.empty()) return;
        const int ia = std::max(0, static_cast<int>(std::floor((xa - x0_) / cell_)));
        const int ib = std::min(nx_ - 1, static_cast<int>(std::floor((xb - x0_) / cell_)));
        const int ja = std::max(0, static_cast<int>(std::floor((ya - y0_) / cell_)));
        const int jb = std::min(ny_ - 1, static_cast<int>(std::floor((yb - y0_) / cell_)));
        for (int j = ja; j <= jb; ++j)
            for (int i = ia; i <= ib; ++i) {
                const std::size_t cell = static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_) + i;
                for (int k = start_[cell]; k < start_[cell + 1]; ++k) visit(members_[static_cast<std::size_t>(k)]);
            }
    }

private:
    std::size_t cell_index(double x, double y) const {
        const int i = std::min(nx_ - 1, static_cast<int>((x - x0_) / cell_));
        const int j = std::min(ny_ - 1, static_cast<int>((y - y0_) / cell_));
        return static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(i);
    }
    double cell_, x0_ = 0, y0_ = 0;
    int nx_ = 0, ny_ = 0;
    std::vector<int> start_, members_;
};

// The pieces of one glyph broken apart lie mostly inside each other's boxes:
// the boxes of the glyphs their pieces make, for measuring the direction of
// the lines (a glyph's pieces would make their own, across the line).
std::vector<GlyphBox> glyph_boxes(const Pieces& pieces, const std::vector<int>& seeds, double cell) {
    if (seeds.empty()) return {};
    std::vector<double> x, y;
    for (const int id : seeds) {
        x.push_back(pieces.list[static_cast<std::size_t>(id)].cx());
        y.push_back(pieces.list[static_cast<std::size_t>(id)].cy());
    }
    std::vector<int> index(seeds.size());
    std::iota(index.begin(), index.end(), 0);
    const Grid grid(x, y, index, cell);
    std::vector<int> parent(seeds.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int i) {
        while (parent[static_cast<std::size_t>(i)] != i)
            i = parent[static_cast<std::size_t>(i)] =
                parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        return i;
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const GlyphBox& a = pieces.list[static_cast<std::size_t>(seeds[i])].box;
        const double reach = std::max(a.width(), a.height());
        grid.query(x[i] - reach, x[i] + reach, y[i] - reach, y[i] + reach, [&](int j) {
            if (j <= static_cast<int>(i)) return;
            const GlyphBox& b = pieces.list[static_cast<std::size_t>(seeds[static_cast<std::size_t>(j)])].box;
            const double w = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
            const double h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
            if (w <= 0 || h <= 0) return;
            const double smaller =
                std::min(static_cast<double>(a.width()) * a.height(), static_cast<double>(b.width()) * b.height());
            if (w * h < 0.5 * smaller) return;
            const int ra = root(static_cast<int>(i)), rb = root(j);
            if (ra != rb) parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
        });
    }
    std::vector<GlyphBox> boxes;
    std::vector<int> box_of(seeds.size(), -1);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const int r = root(static_cast<int>(i));
        const GlyphBox& b = pieces.list[static_cast<std::size_t>(seeds[i])].box;
        int& k = box_of[static_cast<std::size_t>(r)];
        if (k < 0) {
            k = static_cast<int>(boxes.size());
            boxes.push_back(b);
            continue;
        }
        GlyphBox& g = boxes[static_cast<std::size_t>(k)];
        g = {std::min(g.top, b.top), std::min(g.left, b.left), std::max(g.bottom, b.bottom),
             std::max(g.right, b.right)};
    }
    return boxes;
}

// A stroke of a segment digit: a solid bar.
bool is_bar(const Piece& p) {
    const int w = p.box.width(), h = p.box.height();
    return p.area >= 0.5 * w * h && std::max(w, h) >= 2.5 * std::min(w, h);
}

// A dot of a dot-matrix digit: not much longer than wide and as solid as a
// disc (a heavy o or 9 has its counter; a dot of a few pixels is a cross).
bool is_dot(const Piece& p) {
    const int w = p.box.width(), h = p.box.height();
    const double solid = std::max(w, h) <= 4 ? 0.5 : 0.72;
    return p.area >= solid * w * h && std::max(w, h) <= 1.6 * std::min(w, h);
}

// The direction of the lines in degrees, -45 to 135: the peak of the
// directions from each glyph to its nearest neighbour of like size.  0 when
// no glyph has one.
double line_direction(const Pieces& pieces, const std::vector<int>& all_seeds) {
    // The centres of small and capital letters side by side lie up to about
    // 15 degrees off the line, either way: the peak is smoothed that wide and
    // the directions round it averaged.
    constexpr int kSmooth = 8;
    constexpr double kColumnsWin = 1.25;
    // The dots of dot-matrix digits have their neighbours across as near as
    // along: where they are nearly all the glyphs, they don't vote (a heavy
    // or blurred glyph may look like a dot too, among others).
    std::vector<int> seeds;
    for (const int id : all_seeds)
        if (!is_dot(pieces.list[static_cast<std::size_t>(id)])) seeds.push_back(id);
    if (5 * seeds.size() > all_seeds.size()) seeds = all_seeds;
    if (seeds.size() < 2) return 0;
    double cell = 0;
    for (const int id : seeds) cell += pieces.list[static_cast<std::size_t>(id)].size();
    cell /= static_cast<double>(seeds.size());
    const std::vector<GlyphBox> glyphs = glyph_boxes(pieces, seeds, cell);
    std::vector<double> x, y;
    std::vector<int> index(glyphs.size());
    std::iota(index.begin(), index.end(), 0);
    auto size = [](const GlyphBox& b) { return std::max(b.width(), b.height()); };
    for (const GlyphBox& b : glyphs) x.push_back((b.left + b.right) / 2.0), y.push_back((b.top + b.bottom) / 2.0);
    const Grid grid(x, y, index, cell);
    std::vector<double> hist(180, 0);
    std::vector<double> angle_of(glyphs.size(), -1);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const int sa = size(glyphs[i]);
        const double reach = 2.5 * sa;
        double best = reach * reach;
        int nearest = -1;
        grid.query(x[i] - reach, x[i] + reach, y[i] - reach, y[i] + reach, [&](int j) {
            if (j == static_cast<int>(i)) return;
            const int sb = size(glyphs[static_cast<std::size_t>(j)]);
            if (std::max(sa, sb) > 2 * std::min(sa, sb)) return;
            const double dx = x[static_cast<std::size_t>(j)] - x[i], dy = y[static_cast<std::size_t>(j)] - y[i];
            const double d = dx * dx + dy * dy;
            if (d < best) best = d, nearest = j;
        });
        if (nearest < 0) continue;
        double deg =
            std::atan2(y[static_cast<std::size_t>(nearest)] - y[i], x[static_cast<std::size_t>(nearest)] - x[i]) * 180 /
            kPi;
        deg = std::fmod(deg + 360, 180);
        angle_of[i] = deg;
        hist[static_cast<std::size_t>(std::min(179.0, std::floor(deg)))] += 1;
    }
    // The peaks of the rows' directions (within 45 degrees of 0) and of the
    // columns'; of equal peaks the one nearest to the axis (a lone pair is
    // level).  Columns win by a quarter: pages are mostly upright, and a grid
    // of dots has its neighbours both ways.
    int peak_of[2] = {-1, -1};
    double top_of[2] = {0, 0};
    for (int j = 0; j < 180; ++j) {
        const int i = (j + 135) % 180;
        double s = 0;
        for (int k = -kSmooth; k <= kSmooth; ++k)
            s += (kSmooth + 1 - std::abs(k)) * hist[static_cast<std::size_t>((i + k + 180) % 180)];
        const int side = i >= 45 && i < 135 ? 1 : 0;
        const double off = std::abs(i - (side == 1 ? 90 : (i >= 135 ? 180 : 0)));
        const double best_off =
            peak_of[side] < 0 ? 1e9 : std::abs(peak_of[side] - (side == 1 ? 90 : (peak_of[side] >= 135 ? 180 : 0)));
        if (s > top_of[side] + 1e-9 || (s > top_of[side] - 1e-9 && s > 0 && off < best_off))
            top_of[side] = s, peak_of[side] = i;
    }
    const int side = top_of[1] > kColumnsWin * top_of[0] ? 1 : 0;
    const int peak = peak_of[side];
    if (peak < 0) return 0;
    // The mean of the directions near the peak, measured from it.
    double sum = 0, n = 0;
    for (const double deg : angle_of) {
        if (deg < 0) continue;
        double d = deg - (peak + 0.5);
        d -= 180 * std::round(d / 180);
        if (std::abs(d) <= 2 * kSmooth) sum += d, n += 1;
    }
    double dir = peak + 0.5 + (n > 0 ? sum / n : 0);
    if (n == 0) dir = peak;
    dir -= 180 * std::floor((dir + 45) / 180);
    // A direction a hair off the axes is the axis (pixel centres of a level
    // line make 0.5 from the histogram's bins).
    if (std::abs(dir - std::round(dir / 90) * 90) < 0.05) dir = std::round(dir / 90) * 90;
    return dir;
}

int find_root(std::vector<int>& parent, int i) {
    while (parent[static_cast<std::size_t>(i)] != i) {
        parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
        i = parent[static_cast<std::size_t>(i)];
    }
    return i;
}

struct Line {
    std::vector<int> seeds, pieces;  // seeds: the glyphs that made it; pieces: all, seeds first
    double direction = 0;            // degrees
    Extent extent;                   // in the page's frame, for ordering
    bool fitted = false;
    bool merged = false;  // made of fragments (segments, rows of dots): no skew of its own
};

// Lines that are fragments of one: the segments of segment digits chain
// into lines lying inside one another's boxes, touching them or close to
// rows of bars; the rows of dot-matrix digits into thin lines of dots
// stacked close, and the digits so merged lie side by side.  Such lines are
// merged; true when any were.
bool merge_fragments(const Pieces& pieces, const std::vector<Extent>& ext, double word_gap, std::vector<Line>* lines) {
    const std::size_t n = lines->size();
    std::vector<Extent> box(n);
    std::vector<char> dots(n, 1), bar_line(n, 0), solid(n, 0);
    std::vector<double> dot_size(n, 0);  // of its first dot: rows of dots stack by their pitch
    for (std::size_t l = 0; l < n; ++l) {
        for (const int id : (*lines)[l].pieces) box[l].add(ext[static_cast<std::size_t>(id)]);
        std::size_t bars = 0, solids = 0;
        for (const int id : (*lines)[l].seeds) {
            const Piece& p = pieces.list[static_cast<std::size_t>(id)];
            if (!is_dot(p)) dots[l] = 0;
            bars += is_bar(p);
            solids += p.area >= 0.5 * p.box.width() * p.box.height();
        }
        solid[l] = 10 * solids >= 7 * (*lines)[l].seeds.size();
        dot_size[l] = pieces.list[static_cast<std::size_t>((*lines)[l].seeds[0])].size();
        bar_line[l] = 10 * bars >= 7 * (*lines)[l].seeds.size();
    }
    std::vector<int> order(n), parent(n);
    std::iota(order.begin(), order.end(), 0);
    std::iota(parent.begin(), parent.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return box[static_cast<std::size_t>(a)].v0 < box[static_cast<std::size_t>(b)].v0; });
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Extent& a = box[static_cast<std::size_t>(order[i])];
        for (std::size_t j = i + 1; j < n; ++j) {
            const Extent& b = box[static_cast<std::size_t>(order[j])];
            if (b.v0 > a.v1 + 1.5 * a.height()) break;
            const double du = std::min(a.u1, b.u1) - std::max(a.u0, b.u0);
            const double dv = std::min(a.v1, b.v1) - std::max(a.v0, b.v0);
            // Digits of dots side by side, each merged from its rows.
            const bool both_dots = dots[static_cast<std::size_t>(order[i])] && dots[static_cast<std::size_t>(order[j])];
            if (both_dots && dv >= 0.5 * std::min(a.height(), b.height()) &&
                -du <= word_gap * std::max(a.height(), b.height())) {
                const int x = find_root(parent, order[i]), y = find_root(parent, order[j]);
                if (x != y) parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y), any = true;
                continue;
            }
            if (du <= 0) continue;
            const bool inside = dv > 0 && du * dv >= 0.3 * std::min(a.width() * a.height(), b.width() * b.height());
            const bool stacked = both_dots && du >= 0.5 * std::min(a.width(), b.width()) &&
                                 -dv <= 1.5 * std::max(dot_size[static_cast<std::size_t>(order[i])],
                                                       dot_size[static_cast<std::size_t>(order[j])]);
            // Rows of the strokes of segment digits touch, or lie close when
            // one is a row of bars.
            const std::size_t li = static_cast<std::size_t>(order[i]), lj = static_cast<std::size_t>(order[j]);
            const bool touching = du >= 0.5 * std::min(a.width(), b.width()) &&
                                  ((solid[li] && solid[lj] && dv > -0.1 * std::min(a.height(), b.height())) ||
                                   ((bar_line[li] || bar_line[lj]) && -dv <= 0.5 * std::max(a.height(), b.height())));
            if (!inside && !stacked && !touching) continue;
            const int x = find_root(parent, order[i]), y = find_root(parent, order[j]);
            if (x != y) parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y), any = true;
        }
    }
    if (!any) return false;
    std::vector<Line> merged;
    std::vector<int> at(n, -1);
    for (std::size_t l = 0; l < n; ++l) {
        const int r = find_root(parent, static_cast<int>(l));
        Line& from = (*lines)[l];
        if (at[static_cast<std::size_t>(r)] < 0) {
            at[static_cast<std::size_t>(r)] = static_cast<int>(merged.size());
            merged.push_back(std::move(from));
            continue;
        }
        Line& into = merged[static_cast<std::size_t>(at[static_cast<std::size_t>(r)])];
        into.seeds.insert(into.seeds.end(), from.seeds.begin(), from.seeds.end());
        into.pieces.insert(into.pieces.end(), from.pieces.begin(), from.pieces.end());
        into.merged = true;
    }
    *lines = std::move(merged);
    return true;
}

// Chains each glyph to its nearest neighbour ahead that overlaps it across
// the line; the chains are the lines.
std::vector<Line> chain_lines(const std::vector<int>& seeds, const std::vector<Extent>& ext, double direction,
                              const LayoutOptions& options) {
    std::vector<double> u, v;
    double cell = 0;
    for (const int id : seeds) {
        const Extent& e = ext[static_cast<std::size_t>(id)];
        u.push_back(e.uc()), v.push_back(e.vc());
        cell = std::max(cell, e.height());
    }
    std::vector<int> parent(ext.size());
    std::iota(parent.begin(), parent.end(), 0);
    if (!seeds.empty()) {
        std::vector<double> heights;
        for (const int id : seeds) heights.push_back(ext[static_cast<std::size_t>(id)].height());
        std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
        cell = std::max(1.0, heights[heights.size() / 2]);
    }
    const Grid grid(u, v, seeds, cell);
    for (const int a : seeds) {
        const Extent& ea = ext[static_cast<std::size_t>(a)];
        const double reach = options.word_gap * std::max(ea.height(), cell);
        // The nearest, and the nearest about as tall: a comma or a dot ahead
        // must not end the chain of the glyphs beyond it.
        int best = -1, best_tall = -1;
        double best_gap = 0, best_tall_gap = 0;
        grid.query(ea.uc(), ea.u1 + reach + 3 * cell, ea.v0 - cell, ea.v1 + cell, [&](int b) {
            if (b == a) return;
            const Extent& eb = ext[static_cast<std::size_t>(b)];
            if (eb.uc() <= ea.uc() && !(eb.uc() == ea.uc() && b > a)) return;
            const double gap = eb.u0 - ea.u1;
            if (gap > options.word_gap * std::max(ea.height(), eb.height())) return;
            const double overlap = std::min(ea.v1, eb.v1) - std::max(ea.v0, eb.v0);
            if (overlap < 0.5 * std::min(ea.height(), eb.height())) return;
            if (!(eb.vc() >= ea.v0 && eb.vc() <= ea.v1) && !(ea.vc() >= eb.v0 && ea.vc() <= eb.v1)) return;
            if (best < 0 || gap < best_gap) best = b, best_gap = gap;
            if (eb.height() >= 0.6 * ea.height() && (best_tall < 0 || gap < best_tall_gap))
                best_tall = b, best_tall_gap = gap;
        });
        for (const int b : {best, best_tall}) {
            if (b < 0) continue;
            const int x = find_root(parent, a), y = find_root(parent, b);
            if (x != y) parent[static_cast<std::size_t>(std::max(x, y))] = std::min(x, y);
        }
    }
    std::vector<int> line_of(ext.size(), -1);
    std::vector<Line> lines;
    for (const int id : seeds) {
        const int r = find_root(parent, id);
        int& l = line_of[static_cast<std::size_t>(r)];
        if (l < 0) {
            l = static_cast<int>(lines.size());
            lines.emplace_back();
            lines.back().direction = direction;
        }
        lines[static_cast<std::size_t>(l)].seeds.push_back(id);
    }
    return lines;
}

// The slope of a line through points by the median of the slopes between
// pairs of them, and the median distance of the points from that line.
std::pair<double, double> median_slope(std::vector<std::pair<double, double>> points, double min_du) {
    std::sort(points.begin(), points.end());
    const std::size_t step = std::max<std::size_t>(1, points.size() / 32);  // a long line's pairs thinned
    std::vector<double> slopes;
    for (std::size_t i = 0; i < points.size(); i += step)
        for (std::size_t j = i + step; j < points.size(); j += step) {
            const double du = points[j].first - points[i].first;
            if (du >= min_du) slopes.push_back((points[j].second - points[i].second) / du);
        }
    if (slopes.empty()) return {0, 1e300};
    std::nth_element(slopes.begin(), slopes.begin() + static_cast<long>(slopes.size() / 2), slopes.end());
    const double slope = slopes[slopes.size() / 2];
    std::vector<double> rest;
    for (const auto& [u, v] : points) rest.push_back(v - slope * u);
    std::nth_element(rest.begin(), rest.begin() + static_cast<long>(rest.size() / 2), rest.end());
    const double mid = rest[rest.size() / 2];
    for (double& r : rest) r = std::abs(r - mid);
    std::nth_element(rest.begin(), rest.begin() + static_cast<long>(rest.size() / 2), rest.end());
    return {slope, rest[rest.size() / 2]};
}

// The direction of a line fitted to the feet of its glyphs, or to their
// heads when those lie straighter (a line upside down stands on its
// x-height and capitals), when it has three glyphs or more along two
// heights.  Medians, so that the tail of a g or a comma doesn't tilt it.
bool fit_direction(Line* line, const std::vector<Extent>& ext) {
    std::vector<double> heights;
    for (const int id : line->seeds) heights.push_back(ext[static_cast<std::size_t>(id)].height());
    std::sort(heights.begin(), heights.end());
    const double typical = heights[heights.size() / 2];
    std::vector<std::pair<double, double>> feet, heads;
    double u0 = 1e300, u1 = -1e300;
    for (const int id : line->seeds) {
        const Extent& e = ext[static_cast<std::size_t>(id)];
        if (e.height() < 0.6 * typical) continue;
        feet.emplace_back(e.uc(), e.v1);
        heads.emplace_back(e.uc(), e.v0);
        u0 = std::min(u0, e.uc()), u1 = std::max(u1, e.uc());
    }
    if (feet.size() < 3 || u1 - u0 < 2 * typical) return false;
    const auto by_feet = median_slope(feet, 0.5 * typical), by_heads = median_slope(heads, 0.5 * typical);
    const double slope = by_feet.second <= by_heads.second ? by_feet.first : by_heads.first;
    if (std::min(by_feet.second, by_heads.second) > 1e299) return false;
    line->direction += std::clamp(std::atan(slope) * 180 / kPi, -8.0, 8.0);
    line->fitted = true;
    return true;
}

// The runs of a piece by row, for asking whether a page pixel is the piece's.
class PieceRows {
public:
    PieceRows(const Pieces& pieces, const Piece& p) : runs_(&pieces.runs), p_(&p) {
        start_.assign(static_cast<std::size_t>(p.box.height()) + 1, p.first + p.count);
        for (int i = p.first + p.count - 1; i >= p.first; --i)
            start_[static_cast<std::size_t>((*runs_)[static_cast<std::size_t>(i)].row - p.box.top)] = i;
        for (int r = p.box.height() - 1; r >= 0; --r)
            start_[static_cast<std::size_t>(r)] =
                std::min(start_[static_cast<std::size_t>(r)], start_[static_cast<std::size_t>(r) + 1]);
    }
    bool holds(int row, int col) const {
        if (row < p_->box.top || row > p_->box.bottom || col < p_->box.left || col > p_->box.right) return false;
        const std::size_t r = static_cast<std::size_t>(row - p_->box.top);
        for (int i = start_[r]; i < start_[r + 1]; ++i) {
            const PixelRun& run = (*runs_)[static_cast<std::size_t>(i)];
            if (run.row != row) break;
            if (col >= run.from && col <= run.to) return true;
        }
        return false;
    }

private:
    const std::vector<PixelRun>* runs_;
    const Piece* p_;
    std::vector<int> start_;
};

void normalize(double direction, int* rotation, double* skew) {
    double d = std::fmod(direction, 360);
    if (d < 0) d += 360;
    int q = static_cast<int>(std::floor((d + 45) / 90)) % 4;
    *rotation = q * 90;
    *skew = d - q * 90;
    if (*skew > 180) *skew -= 360;
    *skew += 0.0;  // no -0
}

// The upright image of a line at the given direction: its pieces alone,
// drawn by mapping each pixel of their boxes back onto the page.
TextLine draw_line(const Pieces& pieces, const Line& line, double direction, const LayoutOptions& options) {
    TextLine out;
    normalize(direction, &out.rotation, &out.skew);
    const double drawn = std::abs(out.skew) < options.straight ? out.rotation : direction;
    const Frame f = frame_of(drawn);
    std::vector<Extent> ext;
    Extent all;
    out.page_box = {1 << 30, 1 << 30, -1, -1};
    for (const int id : line.pieces) {
        const Piece& p = pieces.list[static_cast<std::size_t>(id)];
        ext.push_back(extent_of(pieces, p, f));
        all.add(ext.back());
        out.page_box.top = std::min(out.page_box.top, p.box.top);
        out.page_box.left = std::min(out.page_box.left, p.box.left);
        out.page_box.bottom = std::max(out.page_box.bottom, p.box.bottom);
        out.page_box.right = std::max(out.page_box.right, p.box.right);
    }
    out.pieces = static_cast<int>(line.pieces.size());
    const int margin = options.margin >= 0 ? options.margin : std::max(4, static_cast<int>(all.height() / 4 + 0.5));
    const int u0 = static_cast<int>(std::floor(all.u0 + 0.5)) - margin;
    const int v0 = static_cast<int>(std::floor(all.v0 + 0.5)) - margin;
    const int cols = static_cast<int>(std::ceil(all.u1 - 0.5)) - u0 + margin + 1;
    const int rows = static_cast<int>(std::ceil(all.v1 - 0.5)) - v0 + margin + 1;
    const double t[6] = {f.c, -f.s, f.c * u0 - f.s * v0, f.s, f.c, f.s * u0 + f.c * v0};
    std::copy(t, t + 6, out.to_page);
    out.ink.reset(try_newimage(rows, cols));
    if (!out.ink) return out;
    for (int r = 0; r < rows; ++r) std::fill(out.ink->data[r], out.ink->data[r] + cols, kPaper);
    if (drawn == std::round(drawn / 90) * 90) {
        // A right angle maps pixels one to one: the runs are copied.
        for (const int id : line.pieces) {
            const Piece& p = pieces.list[static_cast<std::size_t>(id)];
            for (int i = p.first; i < p.first + p.count; ++i) {
                const PixelRun& run = pieces.runs[static_cast<std::size_t>(i)];
                for (int x = run.from; x <= run.to; ++x) {
                    const int lx = static_cast<int>(f.u(x, run.row)) - u0;  // whole numbers here
                    const int ly = static_cast<int>(f.v(x, run.row)) - v0;
                    out.ink->data[ly][lx] = kInk;
                }
            }
        }
        return out;
    }
    for (std::size_t k = 0; k < line.pieces.size(); ++k) {
        const Piece& p = pieces.list[static_cast<std::size_t>(line.pieces[k])];
        const PieceRows held(pieces, p);
        const Extent& e = ext[k];
        const int xa = std::max(0, static_cast<int>(std::floor(e.u0)) - u0);
        const int xb = std::min(cols - 1, static_cast<int>(std::ceil(e.u1)) - u0);
        const int ya = std::max(0, static_cast<int>(std::floor(e.v0)) - v0);
        const int yb = std::min(rows - 1, static_cast<int>(std::ceil(e.v1)) - v0);
        for (int y = ya; y <= yb; ++y) {
            // Half a pixel added once, so that the floor rounds.
            const double col0 = t[1] * y + t[2] + 0.5, row0 = t[4] * y + t[5] + 0.5;
            for (int x = xa; x <= xb; ++x) {
                const int row = static_cast<int>(std::floor(t[3] * x + row0));
                const int col = static_cast<int>(std::floor(t[0] * x + col0));
                if (held.holds(row, col)) out.ink->data[y][x] = kInk;
            }
        }
    }
    return out;
}

// The image turned 180 degrees, for scoring a line the other way up.
ImagePtr turned_over(Image* image) {
    const int rows = image->info->rows, cols = image->info->cols;
    ImagePtr out(try_newimage(rows, cols));
    if (!out) return out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) out->data[rows - 1 - r][cols - 1 - c] = image->data[r][c];
    return out;
}

// Splits lines into blocks by gaps of at least min_gap along u (columns) or
// v (rows); one block when there is none.
std::vector<std::vector<int>> split_blocks(std::vector<int> ids, const std::vector<Line>& lines, bool along_u,
                                           double min_gap) {
    auto lo = [&](int i) {
        return along_u ? lines[static_cast<std::size_t>(i)].extent.u0 : lines[static_cast<std::size_t>(i)].extent.v0;
    };
    auto hi = [&](int i) {
        return along_u ? lines[static_cast<std::size_t>(i)].extent.u1 : lines[static_cast<std::size_t>(i)].extent.v1;
    };
    std::sort(ids.begin(), ids.end(), [&](int a, int b) { return lo(a) < lo(b); });
    std::vector<std::vector<int>> blocks;
    double end = -1e300;
    for (const int id : ids) {
        if (blocks.empty() || lo(id) - end >= min_gap) blocks.emplace_back();
        blocks.back().push_back(id);
        end = std::max(end, hi(id));
    }
    return blocks;
}

// The columns of a block: parts with a gutter between them, when the
// parts stand side by side (a third of the lines, and two at least, have a
// neighbour across a gutter at the same height).  Fields left and right on
// rows of their own are no columns: they are read row by row.
std::vector<std::vector<int>> column_blocks(const std::vector<int>& ids, const std::vector<Line>& lines,
                                            double gutter) {
    auto blocks = split_blocks(ids, lines, true, gutter);
    if (blocks.size() < 2) return blocks;
    // A line has a neighbour at its height in another block when one that
    // starts before it ends below its top, or one that starts after it starts
    // above its foot: two sweeps, keeping the extremes of two blocks.
    struct Item {
        double v0, v1;
        std::size_t block;
    };
    std::vector<Item> items;
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (const int id : blocks[b]) {
            const Extent& e = lines[static_cast<std::size_t>(id)].extent;
            items.push_back({e.v0, e.v1, b});
        }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.v0 < b.v0; });
    std::vector<char> has(items.size(), 0);
    struct Best {
        double value;
        std::size_t block;
    };
    // The best two values of distinct blocks; `better` orders them.
    auto keep = [](Best* top, double value, std::size_t block, auto better) {
        if (block == top[0].block) {
            if (better(value, top[0].value)) top[0].value = value;
        } else if (better(value, top[0].value)) {
            top[1] = top[0];
            top[0] = {value, block};
        } else if (block == top[1].block) {
            if (better(value, top[1].value)) top[1].value = value;
        } else if (better(value, top[1].value)) {
            top[1] = {value, block};
        }
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    Best ends[2] = {{-1e300, kNone}, {-1e300, kNone}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const double other = ends[0].block != items[i].block ? ends[0].value : ends[1].value;
        if (other > items[i].v0) has[i] = 1;
        keep(ends, items[i].v1, items[i].block, [](double a, double b) { return a > b; });
    }
    Best starts[2] = {{1e300, kNone}, {1e300, kNone}};
    for (std::size_t i = items.size(); i-- > 0;) {
        const double other = starts[0].block != items[i].block ? starts[0].value : starts[1].value;
        if (other < items[i].v1) has[i] = 1;
        keep(starts, items[i].v0, items[i].block, [](double a, double b) { return a < b; });
    }
    const std::size_t beside = static_cast<std::size_t>(std::count(has.begin(), has.end(), 1));
    if (beside >= 2 && 3 * beside >= ids.size()) return blocks;
    return {ids};
}

// Reading order: columns left to right where a gutter parts them, rows top
// to bottom where a gap does, recursively; lines that no cut parts by their
// centres top to bottom.  Each line's column is its block's place among the
// columns it was last parted from.
void order_lines(const std::vector<int>& ids, const std::vector<Line>& lines, double gutter, int column,
                 std::vector<std::pair<int, int>>* out) {
    if (ids.size() == 1) {
        out->emplace_back(ids[0], column);
        return;
    }
    auto blocks = column_blocks(ids, lines, gutter);
    if (blocks.size() > 1) {
        for (std::size_t i = 0; i < blocks.size(); ++i) order_lines(blocks[i], lines, gutter, static_cast<int>(i), out);
        return;
    }
    blocks = split_blocks(ids, lines, false, 0);
    if (blocks.size() > 1) {
        // Rows that share a gutter are one block of columns (the rows of two
        // columns below a heading across both).
        std::vector<std::vector<int>> merged;
        for (auto& b : blocks) {
            if (!merged.empty()) {
                std::vector<int> both = merged.back();
                both.insert(both.end(), b.begin(), b.end());
                if (column_blocks(merged.back(), lines, gutter).size() > 1 &&
                    column_blocks(both, lines, gutter).size() > 1) {
                    merged.back() = std::move(both);
                    continue;
                }
            }
            merged.push_back(std::move(b));
        }
        if (merged.size() == 1) {  // one block of columns after all
            const auto columns = column_blocks(merged[0], lines, gutter);
            for (std::size_t i = 0; i < columns.size(); ++i)
                order_lines(columns[i], lines, gutter, static_cast<int>(i), out);
            return;
        }
        for (const auto& b : merged) order_lines(b, lines, gutter, column, out);
        return;
    }
    // Rows of lines that overlap by half across, each left to right.
    std::vector<int> rest = ids;
    auto extent = [&](int i) -> const Extent& { return lines[static_cast<std::size_t>(i)].extent; };
    std::sort(rest.begin(), rest.end(), [&](int a, int b) { return extent(a).vc() < extent(b).vc(); });
    for (std::size_t i = 0; i < rest.size();) {
        std::size_t j = i + 1;
        Extent row = extent(rest[i]);
        for (; j < rest.size(); ++j) {
            const Extent& e = extent(rest[j]);
            if (std::min(row.v1, e.v1) - std::max(row.v0, e.v0) < 0.5 * std::min(row.height(), e.height())) break;
            row.add(e);
        }
        std::sort(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(j),
                  [&](int a, int b) { return extent(a).u0 < extent(b).u0; });
        for (; i < j; ++i) out->emplace_back(rest[i], column);
    }
}

// Small pieces, and frames and rules round a line, join the line they lie
// in; what joins none is dropped.
std::vector<char> attach_small(const Pieces& pieces, const std::vector<int>& small, const std::vector<Extent>& ext,
                               std::vector<Line>* lines, double text) {
    std::vector<int> line_of_seed(ext.size(), -1);
    for (std::size_t l = 0; l < lines->size(); ++l)
        for (const int id : (*lines)[l].seeds) line_of_seed[static_cast<std::size_t>(id)] = static_cast<int>(l);
    std::vector<char> attached(small.size(), 0);
    std::vector<int> members;
    std::vector<double> u, v;
    for (std::size_t l = 0; l < lines->size(); ++l)
        for (const int id : (*lines)[l].seeds) {
            members.push_back(id);
            u.push_back(ext[static_cast<std::size_t>(id)].uc()), v.push_back(ext[static_cast<std::size_t>(id)].vc());
        }
    const Grid grid(u, v, members, std::max(1.0, text));
    std::vector<Extent> line_ext(lines->size());
    for (std::size_t l = 0; l < lines->size(); ++l)
        for (const int id : (*lines)[l].seeds) line_ext[l].add(ext[static_cast<std::size_t>(id)]);
    for (std::size_t k = 0; k < small.size(); ++k) {
        const int id = small[k];
        const Extent& e = ext[static_cast<std::size_t>(id)];
        const Piece& p = pieces.list[static_cast<std::size_t>(id)];
        int best = -1;
        double best_gap = 0;
        if (is_rule_or_frame(p, text)) {
            // A frame or rule round or under a line, no taller than a few of its heights.
            for (std::size_t l = 0; l < lines->size(); ++l) {
                const Extent& le = line_ext[l];
                const double h = le.height();
                if (e.height() > 3 * h) continue;
                if (e.u1 < le.u0 || e.u0 > le.u1 || e.v1 < le.v0 - h / 2 || e.v0 > le.v1 + h / 2) continue;
                if (e.vc() < le.v0 - h || e.vc() > le.v1 + h) continue;
                best = static_cast<int>(l);
                break;
            }
        } else {
            const double reach = 2 * text;
            grid.query(e.uc() - reach, e.uc() + reach, e.vc() - reach, e.vc() + reach, [&](int s) {
                const Extent& es = ext[static_cast<std::size_t>(s)];
                const double h = es.height();
                if (e.vc() < es.v0 - 0.25 * h || e.vc() > es.v1 + 0.25 * h) return;
                const double gap = std::max({0.0, e.u0 - es.u1, es.u0 - e.u1});
                if (gap > 0.8 * h) return;
                if (best < 0 || gap < best_gap) best = line_of_seed[static_cast<std::size_t>(s)], best_gap = gap;
            });
        }
        if (best >= 0) {
            (*lines)[static_cast<std::size_t>(best)].pieces.push_back(id);
            attached[k] = 1;
        }
    }
    return attached;
}

}  // namespace

namespace {

std::vector<Extent> extents_of(const Pieces& pieces, double direction) {
    const Frame frame = frame_of(direction);
    std::vector<Extent> ext(pieces.list.size());
    for (std::size_t i = 0; i < ext.size(); ++i) ext[i] = extent_of(pieces, pieces.list[i], frame);
    return ext;
}

// The lines of the seeds in the frame of `direction` (ext), with the small
// pieces they take in.  A lone piece (a glyph broken by a thin place, a
// digit by itself) joins a line it lies in; else it is a line when it has
// some size.  *page_direction: the median of the lines' fitted directions
// weighted by their glyphs; a line keeps a skew of its own only when that
// differs by more than a degree.
std::vector<Line> group_lines(const Pieces& pieces, const std::vector<int>& seeds, std::vector<int> small,
                              const std::vector<Extent>& ext, double direction, const LayoutOptions& options,
                              double text, bool* chained, double* page_direction) {
    *chained = false;
    *page_direction = direction;
    std::vector<Line> chains = chain_lines(seeds, ext, direction, options);
    std::vector<Line> lines;
    std::vector<int> lone;
    for (Line& l : chains) {
        if (l.seeds.size() == 1) {
            lone.push_back(l.seeds[0]);
        } else {
            lines.push_back(std::move(l));
            *chained = true;
        }
    }
    const std::vector<char> lone_joined = attach_small(pieces, lone, ext, &lines, text);
    for (std::size_t k = 0; k < lone.size(); ++k) {
        if (lone_joined[k]) continue;
        const Piece& p = pieces.list[static_cast<std::size_t>(lone[k])];
        if (p.size() < kLonePiece * text) {
            small.push_back(lone[k]);
            continue;
        }
        lines.emplace_back();
        lines.back().seeds.push_back(lone[k]);
        lines.back().direction = direction;
    }
    if (lines.empty()) return lines;
    attach_small(pieces, small, ext, &lines, text);
    for (Line& l : lines) l.pieces.insert(l.pieces.begin(), l.seeds.begin(), l.seeds.end());
    // A merged line may meet others it didn't before.
    for (int round = 0; round < 8 && merge_fragments(pieces, ext, options.word_gap, &lines); ++round) {
    }

    std::vector<std::pair<double, double>> fitted;
    for (Line& l : lines)
        if (!l.merged && fit_direction(&l, ext)) fitted.emplace_back(l.direction, static_cast<double>(l.seeds.size()));
    if (!fitted.empty()) {
        std::sort(fitted.begin(), fitted.end());
        double total = 0, run = 0;
        for (const auto& f : fitted) total += f.second;
        for (const auto& f : fitted)
            if ((run += f.second) >= total / 2) {
                *page_direction = f.first;
                break;
            }
    }
    for (Line& l : lines)
        if (!l.fitted || std::abs(l.direction - *page_direction) <= kOwnSkew) l.direction = *page_direction;
    return lines;
}

// The layout of the pieces; with `without_border`, pieces reaching in from
// the border over half the page are no part of it (shadows, the edge of a
// sheet).  *chained: a line of two glyphs or more was found.
PageLayout lay_out(Image* ink, const Pieces& pieces, const LayoutOptions& options, bool without_border, bool* chained,
                   bool* mostly_merged = nullptr) {
    PageLayout page;
    *chained = false;
    const int rows = ink->info->rows, cols = ink->info->cols;
    const std::size_t n = pieces.list.size();
    const int min_glyph = std::max(1, options.min_glyph);
    const double text = text_size(pieces, rows, cols, min_glyph, without_border);

    std::vector<int> seeds, small;
    for (std::size_t i = 0; i < n; ++i) {
        const Piece& p = pieces.list[i];
        if (without_border && spans_from_border(p, rows, cols)) continue;
        if (p.size() >= std::max<double>(min_glyph, kSeedSize * text) && !is_rule_or_frame(p, text))
            seeds.push_back(static_cast<int>(i));
        else small.push_back(static_cast<int>(i));
    }
    if (seeds.empty()) return page;

    // Lines chained along the first direction, then again along the skew
    // they give when that differs: glyphs far apart on a line chain only in
    // a frame near its own.
    double direction = line_direction(pieces, seeds);
    std::vector<Extent> ext = extents_of(pieces, direction);
    double page_direction = direction;
    std::vector<Line> lines =
        group_lines(pieces, seeds, small, ext, direction, options, text, chained, &page_direction);
    if (!lines.empty() && std::abs(page_direction - direction) > kRechain) {
        direction = page_direction;
        ext = extents_of(pieces, direction);
        lines = group_lines(pieces, seeds, small, ext, direction, options, text, chained, &page_direction);
    }
    // Lines near the diagonal are none: the strokes of segment digits and
    // rows of dots have their nearest neighbours across; they are chained
    // along the rows.
    const double off_axis = std::abs(page_direction - 90 * std::round(page_direction / 90));
    if (!lines.empty() && off_axis > kMaxSkew) {
        direction = 0;
        ext = extents_of(pieces, direction);
        lines = group_lines(pieces, seeds, small, ext, direction, options, text, chained, &page_direction);
    }
    if (lines.empty()) return page;
    if (mostly_merged != nullptr) {
        std::size_t in_merged = 0, all = 0;
        for (const Line& l : lines) {
            all += l.pieces.size();
            if (l.merged) in_merged += l.pieces.size();
        }
        *mostly_merged = 3 * in_merged >= 2 * all;
        if (!*mostly_merged) return page;  // not wanted: spare the order and the images
    }

    // 180 degrees apart: the longest lines read both ways.
    if (options.score && options.orientation_lines > 0) {
        std::vector<std::size_t> longest(lines.size());
        std::iota(longest.begin(), longest.end(), 0);
        auto length = [&](std::size_t i) {
            Extent e;
            for (const int id : lines[i].seeds) e.add(ext[static_cast<std::size_t>(id)]);
            return e.width();
        };
        std::vector<double> lengths(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) lengths[i] = length(i);
        std::stable_sort(longest.begin(), longest.end(),
                         [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
        longest.resize(std::min(longest.size(), static_cast<std::size_t>(options.orientation_lines)));
        double as_is = 0, over = 0;
        for (const std::size_t i : longest) {
            TextLine t = draw_line(pieces, lines[i], lines[i].direction, options);
            if (!t.ink) continue;
            ImagePtr other = turned_over(t.ink.get());
            if (!other) continue;
            as_is += options.score(t.ink.get());
            over += options.score(other.get());
        }
        const double turned = std::remainder(page_direction, 360.0);
        if (std::abs(turned) < 45) as_is += options.upright_bonus * static_cast<double>(longest.size());
        else if (std::abs(turned) > 135) over += options.upright_bonus * static_cast<double>(longest.size());
        if (over > as_is) {
            page.flipped_by_score = true;
            page_direction += 180;
            for (Line& l : lines) l.direction += 180;
        }
    }
    normalize(page_direction, &page.rotation, &page.skew);

    // Reading order in the page's frame.
    const Frame upright = frame_of(page_direction);
    std::vector<double> heights;
    for (Line& l : lines) {
        for (const int id : l.seeds)
            l.extent.add(extent_of(pieces, pieces.list[static_cast<std::size_t>(id)], upright));
        heights.push_back(l.extent.height());
    }
    std::sort(heights.begin(), heights.end());
    const double gutter = options.column_gap * heights[heights.size() / 2];
    std::vector<int> ids(lines.size());
    std::iota(ids.begin(), ids.end(), 0);
    std::vector<std::pair<int, int>> order;
    order_lines(ids, lines, gutter, 0, &order);

    const bool whole = lines.size() == 1 && page.rotation == 0 && std::abs(page.skew) < kWholePageSkew;
    for (const auto& [id, column] : order) {
        const Line& l = lines[static_cast<std::size_t>(id)];
        TextLine t;
        if (whole) {
            normalize(l.direction, &t.rotation, &t.skew);
            t.page_box = {1 << 30, 1 << 30, -1, -1};
            for (const int p : l.pieces) {
                const GlyphBox& b = pieces.list[static_cast<std::size_t>(p)].box;
                t.page_box = {std::min(t.page_box.top, b.top), std::min(t.page_box.left, b.left),
                              std::max(t.page_box.bottom, b.bottom), std::max(t.page_box.right, b.right)};
            }
            t.pieces = static_cast<int>(l.pieces.size());
            t.whole = true;
            if (options.copy_whole) t.ink.reset(try_copy(ink));
        } else {
            t = draw_line(pieces, l, l.direction, options);
        }
        t.column = column;
        if (t.ink || (t.whole && !options.copy_whole)) page.lines.push_back(std::move(t));
    }
    return page;
}

}  // namespace

PageLayout find_text_lines(Image* ink, const LayoutOptions& options) {
    if (ink->info->rows <= 0 || ink->info->cols <= 0) return {};
    const Pieces pieces = find_pieces(ink);
    // A shadow or the edge of a sheet beside text is left out; a page of no
    // text beside it (a large digit that touches the border) keeps it.
    bool chained = false;
    const bool border = std::any_of(pieces.list.begin(), pieces.list.end(), [&](const Piece& p) {
        return spans_from_border(p, ink->info->rows, ink->info->cols);
    });
    if (border) {
        PageLayout page = lay_out(ink, pieces, options, true, &chained);
        if (chained) return page;
    }
    PageLayout page = lay_out(ink, pieces, options, false, &chained);
    // Dots too small to start a line may still be the dots of dot-matrix
    // digits: they are taken when two thirds of the pieces in lines are in
    // lines merged from rows of dots.
    // Bounded: a page of paper noise has its thousands of specks.
    constexpr int kFinestDot = 2;
    constexpr std::ptrdiff_t kMostDots = 3000;
    const std::ptrdiff_t dots = std::count_if(pieces.list.begin(), pieces.list.end(), [&](const Piece& p) {
        return p.size() >= kFinestDot && p.size() < options.min_glyph && is_dot(p);
    });
    if (page.lines.empty() && options.min_glyph > kFinestDot && dots >= 10 && dots <= kMostDots) {
        LayoutOptions finer = options;
        finer.min_glyph = kFinestDot;
        bool mostly_merged = false;
        PageLayout dotted = lay_out(ink, pieces, finer, false, &chained, &mostly_merged);
        if (mostly_merged) return dotted;
    }
    return page;
}
