// segment.cpp - the glyphs of a line of digits.
//
//   find_glyphs       pieces of ink -> glyphs, left to right
//   glyph_ink_box     the box of a glyph's own pixels
//   crop_scan_glyph   a glyph as the recognizers take it
//   scan_glyph        the glyph of a single-digit image
//
// Pieces are the 8-connected regions of ink, labelled in one scan with a
// work list.  The line height is the tallest piece of some weight (a
// piece of a fifth of the largest area or more), which a speck or a stray
// stroke can't set.  Dropped: specks (small beside the line height and the
// largest piece) and ruled lines (much wider than the line is high and thin,
// or a frame that encloses a lot of paper around the digits).
// Merged, the nearest pair first, until no pair may be: two glyphs whose
// columns overlap by half the narrower one, or that lie within a small gap
// when one of them is short (a stroke broken off), as long as the union
// stays no wider than a digit can be (wider when one lies above the other).
// A digit cut in two by a thin white line, or written in strokes that don't
// meet, becomes one glyph again, and a piece lying between two digits goes
// with the nearer.  A small glyph that no merge took in is then dropped as
// dirt.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <queue>
#include <tuple>

#include "pixels.h"
#include "runs.h"
#include "scan.h"

namespace {

// Widest union of two pieces one above the other, of the taller of the line
// and the union.
constexpr double kStackedWidth = 1.5;
// A glyph left alone after merging whose height and width are under this
// part of the line height (and of little ink) is dropped.
constexpr double kLoneDot = 0.25;

// Digits drawn in parts (the segments of a display, the dots of a matrix):
// pieces closer than kPartGap times the usual gap of a piece to its nearest
// neighbour (plus a pixel) are one glyph, when each is short beside the
// group (under kPartHeight of its height), the group no wider than
// kPartWidth times its height, and the line holds at least two such groups
// or one of at least kPartsAlone pieces.  Only pieces of some weight beside
// the largest are parts: specks of dirt are not.
constexpr double kPartGap = 1.5;
constexpr double kPartHeight = 0.7;
constexpr double kPartWidth = 1.3;
constexpr int kPartsAlone = 5;
constexpr int kPartWeight = 8;  // a part has at least 1/kPartWeight of the largest piece's ink
constexpr int kMostParts = 4000;  // more pieces than this are not grouped so
// A separator (a decimal point, a colon's dots) is a solid blob between
// kSeparatorSmallest and kSeparatorLargest of the line height on a side,
// between two glyphs.
constexpr double kSeparatorSmallest = 0.06;
constexpr double kSeparatorLargest = 0.3;
constexpr double kSeparatorFill = 0.55;

GlyphBox join(const GlyphBox& a, const GlyphBox& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

// The 8-connected pieces, numbered in the order of their first pixels.
void label_pieces(Image* ink, GlyphMap* m) {
    m->rows = ink->info->rows;
    m->cols = ink->info->cols;
    m->label.assign(static_cast<std::size_t>(m->rows) * m->cols, 0);
    // Kept from image to image: their storage grows once, not for every image.
    thread_local std::vector<PixelRun> runs;
    thread_local std::vector<int> first_run;
    static_assert(PIXEL_INK == 0, "ink is the pixels at most PIXEL_INK");
    connected_runs(ink, PIXEL_INK, &runs, &first_run);
    std::vector<int> id(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const PixelRun& run = runs[i];
        const std::size_t top = static_cast<std::size_t>(first_run[i]);
        if (top == i) {
            m->piece_box.push_back({run.row, run.from, run.row, run.to});
            m->piece_area.push_back(0);
            id[i] = static_cast<int>(m->piece_box.size());
        } else {
            id[i] = id[top];
        }
        GlyphBox& box = m->piece_box[static_cast<std::size_t>(id[i]) - 1];
        box = join(box, {run.row, run.from, run.row, run.to});
        m->piece_area[static_cast<std::size_t>(id[i]) - 1] += run.to - run.from + 1;
        std::fill_n(
            m->label.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(run.row) * m->cols + run.from),
            run.to - run.from + 1, id[i]);
    }
}

// How far apart two glyphs lie when they may be one: the larger of the gaps
// between their boxes across columns and across rows (negative where they
// overlap); nothing when they may not be merged.  They may when their
// columns overlap by half the narrower one, or when one of them is short (a
// stroke broken off) and the other within near_gap, as long as the union
// stays no wider than a digit can be.
std::optional<int> merge_gap(const GlyphBox& a, const GlyphBox& b, int height, int widest, int near_gap) {
    const GlyphBox u = join(a, b);
    const int overlap = std::min(a.right, b.right) - std::max(a.left, b.left) + 1;
    const int narrower = std::min(a.width(), b.width());
    const int gap_cols = std::max(a.left, b.left) - std::min(a.right, b.right) - 1;
    const int gap_rows = std::max(a.top, b.top) - std::min(a.bottom, b.bottom) - 1;
    // One piece above the other: digits of a line never lie so, the parts of
    // a slanted digit cut across do, and may be wide.
    const bool stacked = overlap > 0 && gap_rows >= -1 && gap_rows <= near_gap;
    const double limit = stacked ? kStackedWidth * std::max(height, u.height()) : std::max(widest, u.height());
    if (u.width() > limit) return std::nullopt;
    const bool overlapping = overlap * 2 >= narrower;
    const bool short_one = std::min(a.height(), b.height()) * 10 < height * 6;
    const bool close = gap_cols <= near_gap && gap_rows <= near_gap;
    if (!overlapping && !(short_one && close)) return std::nullopt;
    return std::max(gap_cols, gap_rows);
}

// Merges the glyphs that may be one, the nearest pair first, until none
// may: a piece goes with the glyph it lies nearest to, not with the first
// one that would take it (the bowl of a broken 9 with its stem, not with the
// digit before it; the terminals of a thin 3 with its arcs, not with each
// other).  glyphs come sorted by their left column and stay so.
void merge_pieces(int height, std::vector<Glyph>* glyphs) {
    std::vector<Glyph>& g = *glyphs;
    const int widest = std::max(3, static_cast<int>(std::lround(1.0 * height)));
    const int near_gap = std::max(2, height / 8);
    const int n = static_cast<int>(g.size());
    // Candidate pairs, the nearest on top; a pair whose glyph has grown since
    // it was found (its stamp moved) is stale.
    struct Pair {
        int gap, i, j, stamp_i, stamp_j;
        bool operator>(const Pair& o) const { return std::tie(gap, i, j) > std::tie(o.gap, o.i, o.j); }
    };
    std::priority_queue<Pair, std::vector<Pair>, std::greater<>> pairs;
    std::vector<int> stamp(static_cast<std::size_t>(n), 0);
    std::vector<bool> gone(static_cast<std::size_t>(n), false);
    auto consider = [&](int i, int j) {
        if (i > j) std::swap(i, j);
        if (auto gap = merge_gap(g[i].box, g[j].box, height, widest, near_gap))
            pairs.push({*gap, i, j, stamp[i], stamp[j]});
    };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n && g[j].box.left <= g[i].box.right + near_gap + 1; ++j) consider(i, j);
    while (!pairs.empty()) {
        const Pair p = pairs.top();
        pairs.pop();
        if (gone[p.i] || gone[p.j] || stamp[p.i] != p.stamp_i || stamp[p.j] != p.stamp_j) continue;
        // The left one takes in the right one: the order by left column holds.
        Glyph& a = g[p.i];
        const Glyph& b = g[p.j];
        a.box = join(a.box, b.box);
        a.pieces.insert(a.pieces.end(), b.pieces.begin(), b.pieces.end());
        a.first_col = a.box.left;
        a.last_col = a.box.right;
        gone[p.j] = true;
        ++stamp[p.i];
        for (int k = 0; k < n; ++k)
            if (k != p.i && !gone[k] && g[k].box.left <= a.box.right + near_gap + 1 &&
                a.box.left <= g[k].box.right + near_gap + 1)
                consider(p.i, k);
    }
    std::size_t kept = 0;
    for (int i = 0; i < n; ++i)
        if (!gone[i]) {
            if (static_cast<int>(kept) != i) g[kept] = std::move(g[i]);
            ++kept;
        }
    g.resize(kept);
}

// Gap between two boxes: the larger of the gaps across columns and across
// rows, 0 where they overlap in both.
int box_gap(const GlyphBox& a, const GlyphBox& b) {
    const int cols = std::max(a.left, b.left) - std::min(a.right, b.right) - 1;
    const int rows = std::max(a.top, b.top) - std::min(a.bottom, b.bottom) - 1;
    return std::max({0, cols, rows});
}

// Groups of pieces that are the parts of one glyph drawn in parts: the
// group of each piece (an index into the returned boxes), -1 for a piece
// standing alone.  `candidates` are the pieces that may be parts.
std::vector<int> group_parts(const GlyphMap& m, const std::vector<int>& candidates, std::vector<GlyphBox>* groups,
                             int* bridge) {
    std::vector<int> group(m.piece_box.size(), -1);
    const int n = static_cast<int>(candidates.size());
    if (n < 2 || n > kMostParts) return group;
    std::vector<int> order = candidates;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return m.piece_box[a].left < m.piece_box[b].left; });
    // The usual gap of a piece to its nearest neighbour.
    std::vector<int> nearest(static_cast<std::size_t>(n), std::numeric_limits<int>::max());
    int tallest = 0;
    for (int p : order) tallest = std::max(tallest, m.piece_box[p].height());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const GlyphBox& a = m.piece_box[order[i]];
            const GlyphBox& b = m.piece_box[order[j]];
            if (b.left - a.right > 2 * tallest) break;
            const int gap = box_gap(a, b);
            nearest[i] = std::min(nearest[i], gap);
            nearest[j] = std::min(nearest[j], gap);
        }
    std::vector<int> gaps;
    for (int g : nearest)
        if (g != std::numeric_limits<int>::max()) gaps.push_back(g);
    if (gaps.empty()) return group;
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    const int linked = static_cast<int>(kPartGap * gaps[gaps.size() / 2]) + 1;
    *bridge = gaps[gaps.size() / 2];
    // Union-find over the pieces within that gap of each other.
    std::vector<int> root(static_cast<std::size_t>(n));
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int x) {
        while (root[x] != x) x = root[x] = root[root[x]];
        return x;
    };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const GlyphBox& a = m.piece_box[order[i]];
            const GlyphBox& b = m.piece_box[order[j]];
            if (b.left - a.right - 1 > linked) break;
            if (box_gap(a, b) <= linked) root[find(j)] = find(i);
        }
    std::map<int, std::vector<int>> members;
    for (int i = 0; i < n; ++i) members[find(i)].push_back(order[i]);
    std::vector<std::vector<int>> accepted;
    std::size_t most = 0;
    for (auto& [r, list] : members) {
        if (list.size() < 2) continue;
        GlyphBox box = m.piece_box[list[0]];
        for (int p : list) box = join(box, m.piece_box[p]);
        bool parts = box.width() <= kPartWidth * box.height();
        for (int p : list) parts = parts && m.piece_box[p].height() < kPartHeight * box.height();
        if (!parts) continue;
        most = std::max(most, list.size());
        accepted.push_back(std::move(list));
    }
    if (accepted.size() < 2 && most < static_cast<std::size_t>(kPartsAlone)) return group;
    for (const auto& list : accepted) {
        GlyphBox box = m.piece_box[list[0]];
        for (int p : list) {
            box = join(box, m.piece_box[p]);
            group[p] = static_cast<int>(groups->size());
        }
        groups->push_back(box);
    }
    return group;
}

// Whether a piece is a solid blob of about a separator's size.
bool separator_like(const GlyphMap& m, int p, int height) {
    const GlyphBox& b = m.piece_box[p];
    const int side = std::max(b.height(), b.width());
    return side >= std::max(2.0, kSeparatorSmallest * height) && side <= kSeparatorLargest * height &&
           b.width() * 2 >= b.height() && b.height() * 2 >= b.width() &&
           m.piece_area[p] >= kSeparatorFill * b.width() * b.height();
}

// Closes the ink of a crop (ink PIXEL_INK, else PIXEL_DISCARDED) over gaps
// up to 2 * radius wide: the ink dilated by a square of that radius, then
// eroded by it; the crop's border counts as paper.
void close_gaps(Image* crop, int radius) {
    const int rows = crop->info->rows, cols = crop->info->cols;
    const int pr = rows + 2 * radius, pc = cols + 2 * radius;
    std::vector<char> ink(static_cast<std::size_t>(pr) * pc, 0), tmp(ink.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) ink[static_cast<std::size_t>(r + radius) * pc + c + radius] = crop->data[r][c] == PIXEL_INK;
    // One pass of a square filter, rows then columns: max for dilation, min for erosion.
    auto filter = [&](bool grow) {
        for (int r = 0; r < pr; ++r)
            for (int c = 0; c < pc; ++c) {
                char v = grow ? 0 : 1;
                for (int k = std::max(0, c - radius); k <= std::min(pc - 1, c + radius); ++k)
                    v = grow ? (v | ink[static_cast<std::size_t>(r) * pc + k]) : (v & ink[static_cast<std::size_t>(r) * pc + k]);
                tmp[static_cast<std::size_t>(r) * pc + c] = v;
            }
        for (int r = 0; r < pr; ++r)
            for (int c = 0; c < pc; ++c) {
                char v = grow ? 0 : 1;
                for (int k = std::max(0, r - radius); k <= std::min(pr - 1, r + radius); ++k)
                    v = grow ? (v | tmp[static_cast<std::size_t>(k) * pc + c]) : (v & tmp[static_cast<std::size_t>(k) * pc + c]);
                ink[static_cast<std::size_t>(r) * pc + c] = v;
            }
    };
    filter(true);
    filter(false);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            crop->data[r][c] = ink[static_cast<std::size_t>(r + radius) * pc + c + radius] ? PIXEL_INK : PIXEL_DISCARDED;
}

}  // namespace

GlyphMap find_glyphs(Image* ink) {
    GlyphMap m;
    if (ink == nullptr) return m;
    label_pieces(ink, &m);
    const int n = static_cast<int>(m.piece_box.size());
    if (n == 0) return m;
    // Glyphs drawn in parts: their pieces go together before anything else.
    // Parts are of some weight beside the largest piece: specks are none.
    const int heaviest = *std::max_element(m.piece_area.begin(), m.piece_area.end());
    std::vector<int> candidates;
    for (int i = 0; i < n; ++i)
        if (m.piece_area[i] >= 3 && m.piece_area[i] * kPartWeight >= heaviest) candidates.push_back(i);
    std::vector<GlyphBox> group_box;
    int bridge = 0;
    const std::vector<int> group = group_parts(m, candidates, &group_box, &bridge);
    m.piece_bridge.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        if (group[i] >= 0) m.piece_bridge[i] = std::clamp(bridge, 1, std::max(1, group_box[group[i]].height() / 6));
    std::vector<int> group_area(group_box.size(), 0);
    for (int i = 0; i < n; ++i)
        if (group[i] >= 0) group_area[group[i]] += m.piece_area[i];
    int largest = *std::max_element(m.piece_area.begin(), m.piece_area.end());
    for (int a : group_area) largest = std::max(largest, a);
    // Line height: the tallest piece (or group of parts) of weight that isn't a ruled line.
    int height = 0;
    for (int i = 0; i < n; ++i) {
        const GlyphBox& b = m.piece_box[i];
        const bool line = b.width() > 4 * b.height();
        if (group[i] < 0 && m.piece_area[i] * 5 >= largest && !line) height = std::max(height, b.height());
    }
    for (std::size_t k = 0; k < group_box.size(); ++k)
        if (group_area[k] * 5 >= largest) height = std::max(height, group_box[k].height());
    if (height == 0)
        height =
            m.piece_box[std::max_element(m.piece_area.begin(), m.piece_area.end()) - m.piece_area.begin()].height();
    m.line_height = height;
    std::vector<Glyph> glyphs;
    for (std::size_t k = 0; k < group_box.size(); ++k) {
        Glyph g{group_box[k], {}, group_box[k].left, group_box[k].right, {}, {}};
        for (int i = 0; i < n; ++i)
            if (group[i] == static_cast<int>(k)) g.pieces.push_back(i);
        glyphs.push_back(std::move(g));
    }
    std::vector<int> blobs;  // that may be separators, kept out of merging
    auto speck = [&](int i) {
        const GlyphBox& b = m.piece_box[i];
        return std::max(b.height(), b.width()) * 6 < height && m.piece_area[i] * 12 < largest;
    };
    for (int i = 0; i < n; ++i) {
        if (group[i] >= 0) continue;
        const GlyphBox& b = m.piece_box[i];
        const int area = m.piece_area[i];
        const bool rule = (b.width() > 3 * height && b.height() * 4 < height) ||
                          (b.width() > 2 * height && b.height() > 1.3 * height && area * 10 < b.width() * b.height());
        if (rule) continue;
        if (separator_like(m, i, height)) {
            blobs.push_back(i);
            continue;
        }
        if (speck(i)) continue;
        glyphs.push_back(Glyph{b, {i}, b.left, b.right, {}, {}});
    }
    auto by_left = [](const Glyph& a, const Glyph& b) {
        return a.box.left != b.box.left ? a.box.left < b.box.left : a.box.top < b.box.top;
    };
    std::sort(glyphs.begin(), glyphs.end(), by_left);
    merge_pieces(height, &glyphs);
    // A small glyph that nothing took in is a dot of dirt too: no digit is so much
    // shorter and narrower than the line.  Only after merging, so that the
    // pieces of a broken digit join it first.
    auto drop_dots = [&](std::vector<Glyph>& list) {
        std::erase_if(list, [&](const Glyph& g) {
            int area = 0;
            for (int p : g.pieces) area += m.piece_area[static_cast<std::size_t>(p)];
            return std::max(g.box.height(), g.box.width()) < kLoneDot * height && area * 12 < largest;
        });
    };
    drop_dots(glyphs);
    // Separators: a blob between two glyphs, low beside them (a decimal
    // point), or two blobs one above the other between them (a colon).
    // The other blobs go back among the pieces.
    std::vector<char> used(blobs.size(), 0);
    auto neighbours = [&](const GlyphBox& b, const Glyph** left, const Glyph** right) {
        const int slack = b.width() / 3;
        *left = *right = nullptr;
        for (const Glyph& g : glyphs) {
            if (g.box.right <= b.left + slack && (*left == nullptr || g.box.right > (*left)->box.right)) *left = &g;
            if (g.box.left >= b.right - slack && (*right == nullptr || g.box.left < (*right)->box.left)) *right = &g;
        }
        return *left != nullptr && *right != nullptr;
    };
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (used[i]) continue;
        const GlyphBox& b = m.piece_box[blobs[i]];
        const Glyph *l = nullptr, *r = nullptr;
        if (!neighbours(b, &l, &r)) continue;
        const int bottom = (l->box.bottom + r->box.bottom) / 2, top = (l->box.top + r->box.top) / 2;
        const int tall = std::max(1, bottom - top + 1);
        if (b.bottom >= bottom - 0.15 * tall && b.top > top + 0.5 * tall) {
            m.separators.push_back(b);
            used[i] = 1;
            continue;
        }
        // The colon's other dot: below this one, over the same columns.
        for (std::size_t j = 0; j < blobs.size(); ++j) {
            const GlyphBox& o = m.piece_box[blobs[j]];
            if (j == i || used[j] || o.top <= b.bottom) continue;
            const int overlap = std::min(o.right, b.right) - std::max(o.left, b.left) + 1;
            if (overlap * 2 < std::min(o.width(), b.width())) continue;
            if (b.bottom < top + 0.6 * tall && o.top > top + 0.4 * tall && o.bottom <= bottom + 0.1 * tall) {
                m.separators.push_back(join(b, o));
                used[i] = used[j] = 1;
                break;
            }
        }
    }
    bool back = false;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (used[i] || speck(blobs[i])) continue;
        const GlyphBox& b = m.piece_box[blobs[i]];
        glyphs.push_back(Glyph{b, {blobs[i]}, b.left, b.right, {}, {}});
        back = true;
    }
    if (back) {
        std::sort(glyphs.begin(), glyphs.end(), by_left);
        merge_pieces(height, &glyphs);
        drop_dots(glyphs);
    }
    std::sort(m.separators.begin(), m.separators.end(),
              [](const GlyphBox& a, const GlyphBox& b) { return a.left < b.left; });
    m.glyphs = std::move(glyphs);
    return m;
}

std::vector<char> glyph_labels(const GlyphMap& map, const Glyph& glyph) {
    std::vector<char> mine(map.piece_box.size() + 1, 0);
    for (int p : glyph.pieces) mine[static_cast<std::size_t>(p) + 1] = 1;
    return mine;
}

GlyphBox glyph_ink_box(const GlyphMap& map, const Glyph& glyph) {
    const std::vector<char> mine = glyph_labels(map, glyph);
    GlyphBox box{map.rows, map.cols, -1, -1};
    for (int r = glyph.box.top; r <= glyph.box.bottom; ++r) {
        const int* label = map.label.data() + static_cast<std::size_t>(r) * map.cols;
        const int from = std::max(glyph.from(r), glyph.box.left), to = std::min(glyph.to(r), glyph.box.right);
        int c = from;
        while (c <= to && !mine[static_cast<std::size_t>(label[c])]) ++c;
        if (c > to) continue;
        int last = to;
        while (!mine[static_cast<std::size_t>(label[last])]) --last;
        box = join(box, {r, c, r, last});
    }
    return box;
}

ImagePtr crop_scan_glyph(const GlyphMap& map, const Glyph& glyph, const GlyphBox& box) {
    if (box.bottom < 0) return nullptr;
    ImagePtr out(try_newimage(box.height(), box.width()));
    if (!out) return nullptr;
    const std::vector<char> mine = glyph_labels(map, glyph);
    for (int r = box.top; r <= box.bottom; ++r) {
        unsigned char* o = out->data[r - box.top];
        std::fill_n(o, box.width(), PIXEL_DISCARDED);
        const int* label = map.label.data() + static_cast<std::size_t>(r) * map.cols;
        const int from = std::max(glyph.from(r), box.left), to = std::min(glyph.to(r), box.right);
        for (int c = from; c <= to; ++c)
            if (mine[static_cast<std::size_t>(label[c])]) o[c - box.left] = PIXEL_INK;
    }
    // A glyph drawn in parts is closed over the gaps between its parts, so
    // the recognizer sees strokes, not a row of dots.
    int bridge = 0;
    for (int p : glyph.pieces)
        if (static_cast<std::size_t>(p) < map.piece_bridge.size())
            bridge = std::max(bridge, map.piece_bridge[static_cast<std::size_t>(p)]);
    if (bridge > 0) close_gaps(out.get(), (bridge + 1) / 2);
    return out;
}

ImagePtr crop_scan_glyph(const GlyphMap& map, const Glyph& glyph) {
    return crop_scan_glyph(map, glyph, glyph_ink_box(map, glyph));
}

ImagePtr scan_glyph(Image* ink) {
    const GlyphMap map = find_glyphs(ink);
    if (map.piece_area.empty()) return nullptr;
    // The glyph of most ink; of equal ones, the one whose first piece comes
    // first in raster order, as zelk's largest region.
    const Glyph* best = nullptr;
    int best_area = 0, best_first = 0;
    for (const Glyph& g : map.glyphs) {
        int area = 0;
        for (int p : g.pieces) area += map.piece_area[static_cast<std::size_t>(p)];
        const int first = *std::min_element(g.pieces.begin(), g.pieces.end());
        if (best == nullptr || area > best_area || (area == best_area && first < best_first)) {
            best = &g;
            best_area = area;
            best_first = first;
        }
    }
    if (best != nullptr) return crop_scan_glyph(map, *best);
    // Everything was taken for specks or ruled lines: the largest piece is all there is.
    const int largest =
        static_cast<int>(std::max_element(map.piece_area.begin(), map.piece_area.end()) - map.piece_area.begin());
    const GlyphBox& b = map.piece_box[static_cast<std::size_t>(largest)];
    return crop_scan_glyph(map, Glyph{b, {largest}, b.left, b.right, {}, {}});
}
