// rules.cpp - remove_rules: the boxes, comb fields, underlines, table grid
// lines and display frames of an ink image found and taken out.
//
// Lines are bands of long runs of ink: a horizontal line is a band of
// consecutive rows, each with a run of at least kMinRun of the image's
// height across the same columns, no thicker than a line can be; vertical
// lines likewise in columns.  A box (a cell) lies between two vertical
// lines that both cover the rows between a horizontal line above and one
// below, the two horizontal lines both reaching from the one vertical line
// to the other: separate boxes, the touching boxes of a comb field, a
// table's cells and a display's frame all are such cells.  A horizontal
// line that is no side of a cell is a rule (an underline, a table's rule)
// when it is much longer than the ink above and below it is high: a digit's
// own bar is not.  Dotted rules are rows of small pieces of the same size
// evenly spaced.  Taking a line out erases its own pixels only where no
// stroke crosses it: ink on both sides of the band stays, so a digit that
// crosses or touches a box keeps its ink.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "pixels.h"
#include "runs.h"
#include "scan.h"

namespace {

constexpr double kMinRun = 0.3;        // shortest run of a line, of the image's height
constexpr int kMinRunPixels = 8;       // and in pixels
constexpr int kRunGap = 1;             // a run broken by up to this many pixels is one
constexpr double kMaxThick = 0.12;     // thickest line, of its length
constexpr double kSideCover = 0.8;     // least share of a cell's height a vertical side covers
constexpr double kSpanCover = 0.9;     // least share of a cell's width a horizontal side covers
constexpr int kCornerSlack = 2;        // a side may stop this far short of the other (pixels)
constexpr double kRuleLength = 1.5;    // a rule is this much longer than the ink beside it is high
constexpr double kRuleThick = 6.0;     // and this much longer than it is thick
constexpr double kCellAspect = 1.6;    // widest box of one digit, of its height
constexpr int kDotsInRule = 5;         // pieces of a dotted rule at least
constexpr double kDotSize = 0.3;       // largest dot of a dotted rule, of the tallest piece
constexpr double kDotSpacing = 3.0;    // widest gap between its dots, of their width (plus two pixels)

// The ink image seen as it is or transposed, so that one routine finds and
// erases both horizontal and vertical lines.
struct Grid {
    Image* image;
    bool transposed = false;
    int height() const { return transposed ? image->info->cols : image->info->rows; }
    int width() const { return transposed ? image->info->rows : image->info->cols; }
    // (r, c) in the oriented frame: for a transposed view, r is a column.
    bool at(int r, int c) const { return (transposed ? image->data[c][r] : image->data[r][c]) <= PIXEL_INK; }
    void clear(int r, int c) { (transposed ? image->data[c][r] : image->data[r][c]) = PIXEL_BACKGROUND; }
    bool inked(int r, int c) const { return r >= 0 && c >= 0 && r < height() && c < width() && at(r, c); }
};

// A line in the oriented frame: rows lo..hi (across), columns from..to (along).
struct Line {
    int lo, hi, from, to;
    int length() const { return to - from + 1; }
    int thickness() const { return hi - lo + 1; }
};

// The bands of long runs of the grid, in its oriented frame.
std::vector<Line> find_lines(const Grid& g, int min_run) {
    std::vector<Line> done, open;
    for (int r = 0; r < g.height(); ++r) {
        std::vector<Line> runs;
        const unsigned char* row = g.transposed ? nullptr : g.image->data[r];
        auto next_ink = [&](int c) {
            if (row != nullptr) return next_column(row, c, g.width(), PIXEL_INK, true);
            while (c < g.width() && !g.at(r, c)) ++c;
            return c;
        };
        for (int c = next_ink(0); c < g.width(); c = next_ink(c)) {
            int end = c;
            // Runs broken by a pixel or so are one.
            for (int k = c; k < g.width(); ++k) {
                if (g.at(r, k)) end = k;
                else if (k - end > kRunGap) break;
            }
            if (end - c + 1 >= min_run) runs.push_back({r, r, c, end});
            c = end + 1;
        }
        std::vector<Line> next;
        std::vector<char> taken(open.size(), 0);
        for (const Line& run : runs) {
            // The open band of the row above that this run overlaps most.
            int best = -1, best_overlap = 0;
            for (std::size_t i = 0; i < open.size(); ++i) {
                const int overlap = std::min(open[i].to, run.to) - std::max(open[i].from, run.from) + 1;
                // Of about the same extent: a stroke along a line is a band of its own.
                if (!taken[i] && overlap * 5 >= std::max(open[i].length(), run.length()) * 4 &&
                    overlap > best_overlap) {
                    best = static_cast<int>(i);
                    best_overlap = overlap;
                }
            }
            if (best < 0) {
                next.push_back(run);
                continue;
            }
            taken[static_cast<std::size_t>(best)] = 1;
            Line l = open[static_cast<std::size_t>(best)];
            l.hi = r;
            l.from = std::min(l.from, run.from);
            l.to = std::max(l.to, run.to);
            next.push_back(l);
        }
        for (std::size_t i = 0; i < open.size(); ++i)
            if (!taken[i]) done.push_back(open[i]);
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());
    std::erase_if(done, [](const Line& l) { return l.thickness() > std::max(2.0, kMaxThick * l.length()); });
    std::sort(done.begin(), done.end(), [](const Line& a, const Line& b) { return a.lo < b.lo; });
    return done;
}

// Share of columns a..b where the line has ink in its band.
double cover_along(const Grid& g, const Line& l, int a, int b) {
    if (b < a) return 0;
    int inked = 0;
    for (int c = a; c <= b; ++c) {
        bool any = false;
        for (int r = l.lo; r <= l.hi && !any; ++r) any = g.inked(r, c);
        inked += any;
    }
    return static_cast<double>(inked) / (b - a + 1);
}

// Erases the line's pixels where no stroke crosses it: a column of the band
// stays where there is ink next to the band on both sides.
void erase_line(Grid& g, const Line& l) {
    // A row next to the band inked along nearly all the line is the line's
    // ragged edge, not strokes.
    Line band = l;
    auto mostly_inked = [&](int r) {
        if (r < 0 || r >= g.height()) return false;
        int n = 0;
        for (int c = l.from; c <= l.to; ++c) n += g.at(r, c) != 0;
        return n * 10 >= l.length() * 9;
    };
    if (mostly_inked(band.lo - 1)) --band.lo;
    if (mostly_inked(band.hi + 1)) ++band.hi;
    std::vector<int> clear;
    for (int c = band.from; c <= band.to; ++c) {
        // A stroke crosses where there is ink on one side in this column and
        // on the other in this one or the next (a slanted stroke).
        auto near = [&](int r) { return g.inked(r, c - 1) || g.inked(r, c) || g.inked(r, c + 1); };
        const bool crossed = (g.inked(band.lo - 1, c) && near(band.hi + 1)) || (g.inked(band.hi + 1, c) && near(band.lo - 1));
        if (!crossed) clear.push_back(c);
    }
    for (int c : clear)
        for (int r = std::max(0, band.lo); r <= std::min(g.height() - 1, band.hi); ++r) g.clear(r, c);
}

// How high the ink next to a horizontal line is, on one side (step -1 above,
// +1 below): past the empty rows next to it, the rows that hold ink within
// the line's columns, up to the first empty row again.
int ink_extent(const Grid& g, const Line& l, int step) {
    int r = step < 0 ? l.lo - 1 : l.hi + 1;
    auto row_inked = [&](int row) {
        for (int c = l.from; c <= l.to; ++c)
            if (g.at(row, c)) return true;
        return false;
    };
    while (r >= 0 && r < g.height() && !row_inked(r)) r += step;
    int n = 0;
    while (r >= 0 && r < g.height() && row_inked(r)) {
        ++n;
        r += step;
    }
    return n;
}

// A cell found between two horizontal and two vertical lines (their
// indexes), and whether it holds a glyph's worth of ink: ink across at
// least kHolds of its height.
constexpr double kHolds = 0.3;
struct Cell {
    GlyphBox box;
    int left, right, top, bottom;
    bool holds;
};

bool content(const Grid& g, int top, int left, int bottom, int right) {
    int first = -1, last = -1;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (g.at(r, c)) {
                if (first < 0) first = r;
                last = r;
                break;
            }
    return first >= 0 && last - first + 1 >= kHolds * (bottom - top + 1);
}

struct Piece {
    GlyphBox box;
    std::vector<int> runs;  // indexes into the runs
};

// The 8-connected pieces of the image's ink, by runs.
std::vector<Piece> pieces_of(Image* ink, std::vector<PixelRun>* runs) {
    std::vector<int> first;
    connected_runs(ink, PIXEL_INK, runs, &first);
    std::vector<Piece> out;
    std::vector<int> id(runs->size(), -1);
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const PixelRun& run = (*runs)[i];
        const std::size_t top = static_cast<std::size_t>(first[i]);
        if (top == i) {
            id[i] = static_cast<int>(out.size());
            out.push_back({{run.row, run.from, run.row, run.to}, {}});
        } else {
            id[i] = id[top];
        }
        Piece& p = out[static_cast<std::size_t>(id[i])];
        p.box = {std::min(p.box.top, run.row), std::min(p.box.left, run.from), std::max(p.box.bottom, run.row),
                 std::max(p.box.right, run.to)};
        p.runs.push_back(static_cast<int>(i));
    }
    return out;
}

// Takes out rows of small pieces of about one size, at one height, evenly
// spaced and together much longer than the ink is high: dotted and dashed
// rules.  True when one was taken out.
bool erase_dotted_rules(Image* ink, std::vector<GlyphBox>* rules) {
    std::vector<PixelRun> runs;
    const std::vector<Piece> pieces = pieces_of(ink, &runs);
    int tallest = 0;
    for (const Piece& p : pieces) tallest = std::max(tallest, p.box.height());
    const double largest_dot = std::max(2.0, kDotSize * tallest);
    std::vector<int> dots;
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
        const GlyphBox& b = pieces[static_cast<std::size_t>(i)].box;
        if (b.height() <= largest_dot && b.width() <= 3 * largest_dot) dots.push_back(i);
    }
    std::sort(dots.begin(), dots.end(), [&](int a, int b) {
        return pieces[static_cast<std::size_t>(a)].box.left < pieces[static_cast<std::size_t>(b)].box.left;
    });
    bool any = false;
    std::vector<char> used(dots.size(), 0);
    for (std::size_t s = 0; s < dots.size(); ++s) {
        if (used[s]) continue;
        std::vector<std::size_t> chain{s};
        for (std::size_t k = s + 1; k < dots.size(); ++k) {
            if (used[k]) continue;
            const GlyphBox& last = pieces[static_cast<std::size_t>(dots[chain.back()])].box;
            const GlyphBox& b = pieces[static_cast<std::size_t>(dots[k])].box;
            const int gap = b.left - last.right - 1;
            const double centre = (b.top + b.bottom) / 2.0 - (last.top + last.bottom) / 2.0;
            if (gap > kDotSpacing * std::max(last.width(), b.width()) + 2) break;
            if (gap < 0 || std::fabs(centre) > std::max(1.0, 0.5 * std::max(last.height(), b.height()))) continue;
            if (b.height() > 2 * last.height() + 1 || last.height() > 2 * b.height() + 1) continue;
            chain.push_back(k);
        }
        const GlyphBox& first = pieces[static_cast<std::size_t>(dots[chain.front()])].box;
        const GlyphBox& last = pieces[static_cast<std::size_t>(dots[chain.back()])].box;
        const int span = last.right - first.left + 1;
        if (static_cast<int>(chain.size()) < kDotsInRule || span < kRuleLength * tallest) continue;
        GlyphBox box = first;
        for (std::size_t k : chain) {
            used[k] = 1;
            const Piece& p = pieces[static_cast<std::size_t>(dots[k])];
            for (int i : p.runs) {
                const PixelRun& run = runs[static_cast<std::size_t>(i)];
                std::fill(ink->data[run.row] + run.from, ink->data[run.row] + run.to + 1, PIXEL_BACKGROUND);
            }
            box = {std::min(box.top, p.box.top), std::min(box.left, p.box.left), std::max(box.bottom, p.box.bottom),
                   std::max(box.right, p.box.right)};
        }
        rules->push_back(box);
        any = true;
    }
    return any;
}

}  // namespace

RuleReport remove_rules(Image* ink) {
    RuleReport report;
    if (ink == nullptr || ink->info->rows <= 0 || ink->info->cols <= 0) return report;
    Grid g{ink, false};
    Grid t{ink, true};  // the columns' view, for the vertical lines
    const int rows = ink->info->rows;
    const int min_h = std::max(kMinRunPixels, static_cast<int>(std::lround(kMinRun * rows)));
    const std::vector<Line> across = find_lines(g, min_h);  // horizontal lines
    // Vertical lines (lo..hi columns, from..to rows) matter only as the
    // sides of cells: looked for when two horizontal lines overlap.
    bool pair = false;
    for (std::size_t i = 0; i < across.size() && !pair; ++i)
        for (std::size_t j = i + 1; j < across.size() && !pair; ++j)
            pair = across[j].lo > across[i].hi + 2 &&
                   std::min(across[i].to, across[j].to) - std::max(across[i].from, across[j].from) + 1 >= min_h;
    const std::vector<Line> down = pair ? find_lines(t, min_h) : std::vector<Line>{};

    // Cells: between two vertical lines next to each other, a horizontal line
    // above and one below that reach from the one to the other, the vertical
    // lines covering the rows between.
    std::vector<Cell> cells;
    std::vector<int> order(down.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return down[a].lo < down[b].lo; });
    auto covers_rows = [&](const Line& v, int top, int bottom) {
        const int inside = std::min(v.to, bottom) - std::max(v.from, top) + 1;
        return inside >= kSideCover * (bottom - top + 1);
    };
    for (std::size_t ti = 0; ti < across.size(); ++ti) {
        const Line& top = across[ti];
        for (std::size_t bi = ti + 1; bi < across.size(); ++bi) {
            const Line& bottom = across[bi];
            if (bottom.lo <= top.hi + 2) continue;
            const int inner_top = top.hi + 1, inner_bottom = bottom.lo - 1;
            // The vertical lines that stand between these two.
            std::vector<int> sides;
            for (int vi : order) {
                const Line& v = down[static_cast<std::size_t>(vi)];
                if (v.lo >= std::max(top.from, bottom.from) - kCornerSlack &&
                    v.hi <= std::min(top.to, bottom.to) + kCornerSlack && covers_rows(v, inner_top, inner_bottom))
                    sides.push_back(vi);
            }
            for (std::size_t k = 0; k + 1 < sides.size(); ++k) {
                const Line& l = down[static_cast<std::size_t>(sides[k])];
                const Line& r = down[static_cast<std::size_t>(sides[k + 1])];
                const int a = l.hi + 1, b = r.lo - 1;
                if (b - a + 1 < 2) continue;
                // Both horizontal sides reach from l to r.
                auto reaches = [&](const Line& h) {
                    return h.from <= l.hi + kCornerSlack && h.to >= r.lo - kCornerSlack &&
                           cover_along(g, h, a, b) >= kSpanCover;
                };
                if (!reaches(top) || !reaches(bottom)) continue;
                // No other horizontal line between them reaches across as well.
                bool split = false;
                for (std::size_t mi = ti + 1; mi < bi && !split; ++mi)
                    split = across[mi].lo > top.hi && across[mi].hi < bottom.lo && reaches(across[mi]);
                if (split) continue;
                cells.push_back({{inner_top, a, inner_bottom, b}, sides[k], sides[k + 1], static_cast<int>(ti),
                                 static_cast<int>(bi), content(g, inner_top, a, inner_bottom, b)});
            }
        }
    }

    // A rectangle inside another is a glyph's (a square 0, the halves of an
    // 8), not a box.  An empty one is a box only beside boxes of about its
    // height that hold something: else it is a lone square glyph.
    std::vector<char> side_h(across.size(), 0), side_v(down.size(), 0);
    auto inside = [](const GlyphBox& a, const GlyphBox& b) {
        return a.top >= b.top && a.bottom <= b.bottom && a.left >= b.left && a.right <= b.right;
    };
    std::vector<char> keep(cells.size(), 1);
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells.size() && keep[i]; ++j)
            if (j != i && inside(cells[i].box, cells[j].box)) keep[i] = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!keep[i] || cells[i].holds) continue;
        bool beside = false;
        for (std::size_t j = 0; j < cells.size() && !beside; ++j)
            beside = keep[j] && cells[j].holds && cells[i].box.height() * 5 >= cells[j].box.height() * 4 &&
                     cells[j].box.height() * 5 >= cells[i].box.height() * 4;
        keep[i] = beside;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!keep[i]) continue;
        const Cell& c = cells[i];
        side_v[static_cast<std::size_t>(c.left)] = side_v[static_cast<std::size_t>(c.right)] = 1;
        side_h[static_cast<std::size_t>(c.top)] = side_h[static_cast<std::size_t>(c.bottom)] = 1;
        RuleBox box;
        box.box = c.box;
        report.boxes.push_back(box);
    }

    // Rules: horizontal lines much longer than the ink beside them is high,
    // measured before anything is erased.
    std::vector<char> rule_h(across.size(), 0);
    for (std::size_t i = 0; i < across.size(); ++i) {
        const Line& l = across[i];
        if (side_h[i]) continue;
        const int beside = std::max(ink_extent(g, l, -1), ink_extent(g, l, +1));
        rule_h[i] = l.length() >= kRuleLength * beside && l.length() >= kRuleThick * l.thickness();
    }
    for (std::size_t i = 0; i < across.size(); ++i)
        if (side_h[i] || rule_h[i]) {
            erase_line(g, across[i]);
            const Line& l = across[i];
            report.rules.push_back({l.lo, l.from, l.hi, l.to});
        }
    for (std::size_t i = 0; i < down.size(); ++i)
        if (side_v[i]) {
            erase_line(t, down[i]);
            const Line& l = down[i];
            report.rules.push_back({l.from, l.lo, l.to, l.hi});
        }
    erase_dotted_rules(ink, &report.rules);

    // Cells in rows top to bottom (a row: boxes whose tops lie above the
    // middle of its first box), each row left to right.
    std::sort(report.boxes.begin(), report.boxes.end(),
              [](const RuleBox& a, const RuleBox& b) { return a.box.top < b.box.top; });
    for (std::size_t first = 0; first < report.boxes.size();) {
        const GlyphBox& lead = report.boxes[first].box;
        std::size_t end = first + 1;
        while (end < report.boxes.size() && report.boxes[end].box.top <= (lead.top + lead.bottom) / 2) ++end;
        std::sort(report.boxes.begin() + static_cast<std::ptrdiff_t>(first),
                  report.boxes.begin() + static_cast<std::ptrdiff_t>(end),
                  [](const RuleBox& a, const RuleBox& b) { return a.box.left < b.box.left; });
        first = end;
    }
    for (RuleBox& cell : report.boxes) {
        int n = 0;
        for (int r = cell.box.top; r <= cell.box.bottom; ++r)
            for (int c = cell.box.left; c <= cell.box.right; ++c) n += g.at(r, c);
        cell.ink = n;
        cell.empty = n <= std::max(2, cell.box.height() * cell.box.width() / 200);
        cell.position = cell.box.width() <= kCellAspect * cell.box.height();
    }
    // Page coordinates: the image's origin is where it lies on the page.
    const int dr = ink->info->origin_row, dc = ink->info->origin_col;
    for (RuleBox& cell : report.boxes) cell.box = {cell.box.top + dr, cell.box.left + dc, cell.box.bottom + dr, cell.box.right + dc};
    for (GlyphBox& b : report.rules) b = {b.top + dr, b.left + dc, b.bottom + dr, b.right + dc};
    return report;
}
