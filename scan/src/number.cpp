// number.cpp - read_line: the glyphs of a line read left to right, touching
// digits split, the halves of a broken digit joined.
//
// Split: a glyph wider than kSplitAspect times the line's height may be
// several digits whose ink meets.  Candidate cuts start at the columns where
// the glyph is thinnest (local minima of its column ink count, away from its
// ends) and at columns spaced evenly, and follow the path of least ink from
// top to bottom; every choice of up to kMaxCuts of them whose parts are each
// nearly as tall as the glyph is scored by the mean of confidence x fit of
// its parts, each by how well its width suits the digit read (half a 0 read
// as a narrow 0 scores less), and the best wins.  The uncut glyph competes
// too, with a bonus while it is no wider than a digit can be, so a wide 0
// stays whole.
// Join: two neighbouring glyphs within a small gap whose union is no wider
// than a digit are read as one when the union scores better than the two by
// kJoinMargin, the best such pair first: the two arcs of a 0 whose strokes
// broke apart, the bar of a 5 or the arm of a 4 written on its own.  A piece
// much shorter than the line may lie farther off and make a wider union, and
// scores less as a digit of its own.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "scan.h"

namespace {

// Chosen by measurement on the training part of the test scans (docs/reading.md).
constexpr double kSplitAspect = 0.8;
constexpr double kWholeAspect = 2.0;  // wider than this is never one digit
constexpr double kWholeBonus = 0.1;
// A union may score a little below the mean of its two parts and still be
// joined: the arcs of a broken 0 read as two 1s about as surely as the 0.
constexpr double kJoinMargin = -0.03;
constexpr double kJoinWidth = 1.0;
constexpr double kJoinGap = 0.2;         // widest gap between two glyphs joined, of the line height
constexpr double kShortPiece = 0.75;     // shorter, of the line height: rarely a digit
constexpr double kJoinShortWidth = 1.8;  // widest union with a short piece
constexpr double kJoinShortGap = 0.25;   // widest gap to a short piece, of the line height
constexpr double kFlatUnit = 0.35;       // lower than this after the joins, of the line height: no digit
constexpr double kMinPart = 0.18;        // narrowest part, of the height
constexpr double kMinPartHeight = 0.6;   // lowest part, of the glyph's height
constexpr int kMaxCuts = 3;
constexpr double kAspectPower = 1.0;  // fall of the aspect prior outside the digit's range
constexpr float kSideStep = 0.2f;     // cost of a cut path's step a column aside, of an ink pixel's
constexpr int kCandidates = 7;        // thinnest columns that start cuts
constexpr int kStartsPerHeight = 8;   // further starts, evenly spaced

// Cuts between the valleys of the glyph's upper and lower contours.
constexpr std::size_t kValleys = 3;    // deepest valleys of either contour that cuts join
constexpr double kValleySlant = 0.25;  // farthest a valley cut leans, of the height
constexpr double kShoulder = 0.25;     // farthest a valley's shoulders lie from the top (bottom), of the height
constexpr double kSeamInk = 0.7;       // least share of ink along a valley cut
constexpr double kNearCut = 0.05;      // cuts closer than this in every row, of the height, are one

// Bounds of the search, far above what digits need (at most 21 cut paths and
// 63 parts recognized in a glyph of the test scans), so that a glyph of
// random ink costs milliseconds, not seconds.
constexpr int kMaxStarts = 32;      // evenly spaced starts at most: wider glyphs space them wider
constexpr int kMaxRecognized = 64;  // parts recognized in one glyph at most

double score(const DigitGuess& g) { return g.digit < 0 ? 0.0 : static_cast<double>(g.confidence) * g.fit; }

// A glyph, or a part of one, with what the recognizer said of it.
struct Unit {
    Glyph glyph;
    DigitGuess guess;
    GlyphBox box;  // of its ink
    bool whole = true;
};

// Width over height of the digits' ink boxes, the 1st and 99th percentiles
// (nearest rank) over the training images (handwritten, and printed in the
// faces of tools/faces.txt), the wider of the two kinds at either end.
// Printed by tools/make-width-table.sh; tools/make-width-table.sh --check compares.
struct Aspects {
    double narrowest, widest;
};
constexpr Aspects kAspects[10] = {{0.51, 1.36}, {0.14, 0.97}, {0.50, 1.62}, {0.43, 1.30}, {0.42, 1.30},
                                  {0.49, 1.67}, {0.37, 1.13}, {0.42, 1.22}, {0.43, 1.40}, {0.40, 1.11}};
constexpr double kSlantWidth = 0.12;  // a slanted digit's box is wider by its slant

// How likely a glyph of this width and height is the digit: 1 within the
// digit's aspects, falling off as a power of the ratio outside.
double aspect_prior(int digit, int width, int height) {
    if (digit < 0 || digit > 9 || height <= 0) return 1.0;
    const double a = static_cast<double>(width) / height;
    const Aspects& d = kAspects[digit];
    if (a < d.narrowest) return std::pow(a / d.narrowest, kAspectPower);
    if (a > d.widest + kSlantWidth) return std::pow((d.widest + kSlantWidth) / a, kAspectPower);
    return 1.0;
}

// The score of a unit as one digit: the recognizer's confidence x fit, by
// how well its shape suits the digit.
double unit_score(const Unit& u) { return score(u.guess) * aspect_prior(u.guess.digit, u.box.width(), u.box.height()); }

// The highest unit_score a unit of this box can have: confidence and fit
// are at most 1, so the score is at most the prior of its digit for the
// box's width and height.
double highest_score(const GlyphBox& box) {
    double most = 0;
    for (int d = 0; d < 10; ++d) most = std::max(most, aspect_prior(d, box.width(), box.height()));
    return most;
}

// The glyph recognized; its box is that of its ink (glyph_ink_box, given
// when known), its own box when it has none.
Unit recognize_unit(const GlyphMap& map, const Glyph& g, const GlyphRecognizer& recognize,
                    std::optional<GlyphBox> ink = std::nullopt) {
    Unit u{g, {}, g.box, true};
    const GlyphBox box = ink ? *ink : glyph_ink_box(map, g);
    ImagePtr crop = crop_scan_glyph(map, g, box);
    if (!crop) return u;
    u.guess = recognize(crop.get());
    u.box = box;
    return u;
}

struct Segmenter {
    const GlyphMap& map;
    const Glyph& glyph;
    const GlyphRecognizer& recognize;
    std::vector<std::vector<int>> paths;  // per cut: first column of the right side, a row each
    std::map<std::pair<int, int>, Unit> cache;
    // glyph_ink_box of the parts not yet recognized
    std::map<std::pair<int, int>, GlyphBox> boxes = {};
    Unit unread = {};  // a part left unrecognized once kMaxRecognized are

    std::vector<char> own = {};  // whether each pixel of the box is the glyph's ink, row first (find_cuts)

    bool ink(int r, int c) const {
        return c >= glyph.box.left && c <= glyph.box.right &&
               own[static_cast<std::size_t>(r - glyph.box.top) * glyph.box.width() + (c - glyph.box.left)];
    }

    // The glyph between cuts a and b (-1: the glyph's own left or right end).
    Glyph part_glyph(int a, int b) const {
        Glyph g = glyph;
        const int rows = glyph.box.height();
        if (a >= 0 || b >= 0) {
            g.row_from.assign(static_cast<std::size_t>(rows), glyph.box.left);
            g.row_to.assign(static_cast<std::size_t>(rows), glyph.box.right);
            for (int r = 0; r < rows; ++r) {
                if (a >= 0) g.row_from[r] = paths[a][r];
                if (b >= 0) g.row_to[r] = paths[b][r] - 1;
            }
        }
        return g;
    }

    // That part recognized.
    const Unit& part(int a, int b) {
        auto key = std::make_pair(a, b);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        if (cache.size() >= static_cast<std::size_t>(kMaxRecognized)) {
            unread.guess.digit = -1;
            return unread;
        }
        const auto known = boxes.find(key);
        Unit u = recognize_unit(map, part_glyph(a, b), recognize,
                                known != boxes.end() ? std::optional(known->second) : std::nullopt);
        u.whole = a < 0 && b < 0;
        return cache.emplace(key, std::move(u)).first->second;
    }

    // The box of that part's ink, as part(a, b).box, without recognizing it.
    GlyphBox part_box(int a, int b) {
        auto key = std::make_pair(a, b);
        if (auto it = cache.find(key); it != cache.end()) return it->second.box;
        auto it = boxes.find(key);
        if (it == boxes.end()) it = boxes.emplace(key, glyph_ink_box(map, part_glyph(a, b))).first;
        return it->second.bottom >= 0 ? it->second : glyph.box;
    }

    // Cut paths from the thinnest columns: each the path from top to bottom,
    // a column to either side at most per row and within a window around its
    // column, that crosses the least ink.  A slanted pair of digits is cut
    // along its slant.
    void find_cuts() {
        const int left = glyph.box.left, right = glyph.box.right, top = glyph.box.top, h = glyph.box.height();
        const std::vector<char> mine = glyph_labels(map, glyph);
        own.assign(static_cast<std::size_t>(h) * glyph.box.width(), 0);
        for (int r = top; r <= glyph.box.bottom; ++r)
            for (int c = left; c <= right; ++c)
                own[static_cast<std::size_t>(r - top) * glyph.box.width() + (c - left)] =
                    mine[static_cast<std::size_t>(map.label[static_cast<std::size_t>(r) * map.cols + c])];
        std::vector<int> ink_cols(static_cast<std::size_t>(right - left + 1), 0);
        for (int r = top; r <= glyph.box.bottom; ++r)
            for (int c = left; c <= right; ++c)
                if (ink(r, c)) ++ink_cols[static_cast<std::size_t>(c - left)];
        const int margin = std::max(2, static_cast<int>(kMinPart * h));
        std::vector<std::pair<int, int>> minima;  // ink, column
        for (int c = left + margin; c <= right - margin; ++c) {
            const int v = ink_cols[static_cast<std::size_t>(c - left)];
            bool minimum = true;
            for (int d = -2; d <= 2 && minimum; ++d) {
                const int o = c + d;
                if (o >= left && o <= right && ink_cols[static_cast<std::size_t>(o - left)] < v) minimum = false;
            }
            // Of a flat run of minima keep the first column.
            if (minimum && !minima.empty() && minima.back().second == c - 1 && minima.back().first == v)
                minimum = false;
            if (minimum) minima.push_back({v, c});
        }
        std::sort(minima.begin(), minima.end());
        if (minima.size() > kCandidates) minima.resize(kCandidates);
        std::vector<int> cols;
        for (auto& m : minima) cols.push_back(m.second);
        // And starts every eighth of the height: a slanted pair may have no
        // thin column at all, only a thin path.
        const int step = std::max({2, h / kStartsPerHeight, (right - left - 2 * margin) / kMaxStarts + 1});
        for (int c = left + margin; c <= right - margin; c += step) cols.push_back(c);
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        const int window = std::max(2, h / 4);
        for (int c : cols) {
            const int lo = std::max(left + 1, c - window), hi = std::min(right, c + window);
            const int n = hi - lo + 1;
            std::vector<float> cost(static_cast<std::size_t>(h) * n);
            std::vector<signed char> step(static_cast<std::size_t>(h) * n, 0);
            for (int x = 0; x < n; ++x) cost[x] = (ink(top, lo + x) ? 1.0f : 0.0f) + 0.02f * std::abs(lo + x - c);
            // lo..hi lies within the box: the glyph's own rows of `own` serve.
            for (int r = 1; r < h; ++r) {
                const float* above = cost.data() + static_cast<std::size_t>(r - 1) * n;
                float* here = cost.data() + static_cast<std::size_t>(r) * n;
                signed char* from = step.data() + static_cast<std::size_t>(r) * n;
                const char* inked = own.data() + static_cast<std::size_t>(r) * glyph.box.width() + (lo - left);
                // Straight down, else a column to the left, else to the right, the first that costs least.
                for (int x = 0; x < n; ++x) {
                    float best = above[x];
                    signed char d = 0;
                    const float l = x > 0 ? above[x - 1] + kSideStep : best;
                    d = l < best ? -1 : d;
                    best = l < best ? l : best;
                    const float g = x + 1 < n ? above[x + 1] + kSideStep : best;
                    d = g < best ? 1 : d;
                    best = g < best ? g : best;
                    here[x] = best + (inked[x] ? 1.0f : 0.0f);
                    from[x] = d;
                }
            }
            int x = 0;
            for (int k = 1; k < n; ++k)
                if (cost[static_cast<std::size_t>(h - 1) * n + k] < cost[static_cast<std::size_t>(h - 1) * n + x])
                    x = k;
            std::vector<int> path(static_cast<std::size_t>(h));
            for (int r = h - 1; r >= 0; --r) {
                path[r] = lo + x;
                x += step[static_cast<std::size_t>(r) * n + x];
            }
            add_path(std::move(path));
        }
        add_valley_cuts(margin);
    }

    // Adds a cut unless one already known runs within kNearCut columns of it
    // in every row: the parts would be the same digits.
    void add_path(std::vector<int> path) {
        const int near_cut = std::max(1, static_cast<int>(kNearCut * glyph.box.height()));
        for (const std::vector<int>& p : paths) {
            bool near = true;
            for (std::size_t r = 0; r < p.size() && near; ++r) near = std::abs(p[r] - path[r]) <= near_cut;
            if (near) return;
        }
        paths.push_back(std::move(path));
    }

    // The valleys of a contour (one row a column, -1 where the column has no
    // ink), deepest first, at most kValleys: the columns where it is
    // farthest from the glyph's top (up = false: bottom) beside the
    // shoulders to either side within half the height.
    std::vector<int> valleys(const std::vector<int>& contour, bool up, int margin) const {
        const int n = static_cast<int>(contour.size()), reach = std::max(2, glyph.box.height() / 2);
        auto depth_of = [&](int c) { return up ? contour[c] : glyph.box.height() - 1 - contour[c]; };
        std::vector<std::pair<int, int>> found;  // -depth, column
        for (int c = margin; c < n - margin; ++c) {
            if (contour[c] < 0) continue;
            const int d = depth_of(c);
            // Of a flat bottom keep the middle column.
            int e = c;
            while (e + 1 < n - margin && contour[e + 1] == contour[c]) ++e;
            bool deepest = true;
            for (int o = std::max(0, c - 2); o <= std::min(n - 1, e + 2); ++o)
                if (contour[o] >= 0 && depth_of(o) > d) deepest = false;
            int left_shoulder = d, right_shoulder = d;
            for (int o = std::max(0, c - reach); o < c; ++o)
                if (contour[o] >= 0) left_shoulder = std::min(left_shoulder, depth_of(o));
            for (int o = e + 1; o <= std::min(n - 1, e + reach); ++o)
                if (contour[o] >= 0) right_shoulder = std::min(right_shoulder, depth_of(o));
            const int depth = std::min(d - left_shoulder, d - right_shoulder);
            // Two digits of the line both reach near its top (bottom): a
            // lower shoulder is a stroke inside one digit (the bowl of a 6).
            const bool both_full = std::max(left_shoulder, right_shoulder) <= kShoulder * glyph.box.height();
            if (deepest && depth > 0 && both_full) found.push_back({-depth, (c + e) / 2});
            c = e;
        }
        std::sort(found.begin(), found.end());
        std::vector<int> cols;
        for (std::size_t i = 0; i < found.size() && i < kValleys; ++i) cols.push_back(found[i].second);
        return cols;
    }

    // Cuts from a valley of the upper contour straight to one of the lower
    // contour: two digits pushed together until their strokes merge have
    // a long seam of ink between the two valleys, which the path of least
    // ink goes round through a thinner stroke of either digit.
    void add_valley_cuts(int margin) {
        const int left = glyph.box.left, w = glyph.box.width(), top = glyph.box.top, h = glyph.box.height();
        std::vector<int> upper(static_cast<std::size_t>(w), -1), lower(static_cast<std::size_t>(w), -1);
        for (int c = 0; c < w; ++c)
            for (int r = 0; r < h; ++r)
                if (ink(top + r, left + c)) {
                    if (upper[c] < 0) upper[c] = r;
                    lower[c] = r;
                }
        const std::vector<int> ups = valleys(upper, true, margin), downs = valleys(lower, false, margin);
        const int slant = std::max(2, static_cast<int>(kValleySlant * h));
        for (int u : ups)
            for (int d : downs) {
                if (std::abs(u - d) > slant) continue;
                const int from = upper[u], to = lower[d];
                if (to <= from) continue;
                std::vector<int> path(static_cast<std::size_t>(h));
                for (int r = 0; r < h; ++r) {
                    const int c =
                        r <= from ? u
                        : r >= to
                            ? d
                            : u + static_cast<int>(std::lround(static_cast<double>(d - u) * (r - from) / (to - from)));
                    path[r] = std::max(left + 1, left + c);
                }
                // A seam is ink nearly all the way: a cut that crosses
                // paper between the valleys parts strokes of one digit.
                int inked = 0;
                for (int r = from; r <= to; ++r) inked += ink(top + r, path[r]) || ink(top + r, path[r] - 1);
                if (inked < kSeamInk * (to - from + 1)) continue;
                add_path(std::move(path));
            }
        // The search takes cuts in the order of paths, left to right.
        std::stable_sort(paths.begin(), paths.end(),
                         [h](const std::vector<int>& a, const std::vector<int>& b) { return a[h / 2] < b[h / 2]; });
    }

    // Columns between two cuts (-1 the ends), least over the rows; -1 when they cross.
    int width_between(int a, int b) const {
        int least = glyph.box.width();
        for (int r = 0; r < glyph.box.height(); ++r) {
            const int from = a < 0 ? glyph.box.left : paths[a][r];
            const int to = b < 0 ? glyph.box.right + 1 : paths[b][r];
            least = std::min(least, to - from);
        }
        return least;
    }

    // The glyph as one unit or cut into the parts the recognizer likes best.
    std::vector<Unit> read(int line_height) {
        const int h = std::max(glyph.box.height(), line_height * 3 / 4), w = glyph.box.width();
        const Unit whole = part(-1, -1);
        if (w <= kSplitAspect * h) return {whole};
        // Some part of a choice of at most kMaxCuts cuts would be wider than any digit.
        if (w > (kMaxCuts + 1) * kWholeAspect * h) return {whole};
        find_cuts();
        const int cuts_known = static_cast<int>(paths.size());
        const int min_part = std::max(2, static_cast<int>(kMinPart * h));
        double best = w <= kWholeAspect * h ? unit_score(whole) + kWholeBonus : -1;
        std::vector<int> best_cuts, cuts;
        // When every part there can be fits the cache, which parts are
        // recognized changes nothing but the time: a choice whose mean can't
        // beat the best even with its parts not yet recognized at the highest
        // score they could have is passed over.
        const bool may_pass = (cuts_known + 1) * (cuts_known + 2) / 2 <= kMaxRecognized;
        // Every increasing choice of up to kMaxCuts cuts.
        auto search = [&](auto&& self, int from) -> void {
            if (!cuts.empty()) {
                // The parts' sizes first: only a choice whose parts all may be
                // digits is recognized.
                auto ends = [&](std::size_t i) {
                    return std::make_pair(i == 0 ? -1 : cuts[i - 1], i < cuts.size() ? cuts[i] : -1);
                };
                bool valid = true;
                for (std::size_t i = 0; i <= cuts.size() && valid; ++i) {
                    const auto [a, b] = ends(i);
                    valid = width_between(a, b) >= min_part && part_box(a, b).height() >= kMinPartHeight * h;
                }
                // The mean with the parts not yet recognized at the highest
                // score they could have: sums and means are monotone in each
                // part's score, so the mean can't exceed it.
                auto highest = [&] {
                    double sum = 0;
                    for (std::size_t i = 0; i <= cuts.size(); ++i) {
                        const auto [a, b] = ends(i);
                        const auto it = cache.find({a, b});
                        sum += it != cache.end() ? unit_score(it->second) : highest_score(part_box(a, b));
                    }
                    return sum / static_cast<double>(cuts.size() + 1);
                };
                double sum = 0;
                for (std::size_t i = 0; i <= cuts.size() && valid; ++i) {
                    const auto [a, b] = ends(i);
                    if (may_pass && !cache.contains({a, b}) && highest() <= best) {
                        valid = false;
                        break;
                    }
                    const Unit& p = part(a, b);
                    valid = p.guess.digit >= 0;
                    sum += unit_score(p);
                }
                const double mean = sum / static_cast<double>(cuts.size() + 1);
                if (valid && mean > best) {
                    best = mean;
                    best_cuts = cuts;
                }
            }
            if (cuts.size() == kMaxCuts) return;
            for (int i = from; i < cuts_known; ++i) {
                // Every choice below keeps the part before cut i: none is
                // valid when that part can't be a digit.
                const int before = cuts.empty() ? -1 : cuts.back();
                if (width_between(before, i) < min_part || part_box(before, i).height() < kMinPartHeight * h) continue;
                cuts.push_back(i);
                self(self, i + 1);
                cuts.pop_back();
            }
        };
        search(search, 0);
        if (best_cuts.empty()) return {whole};
        std::vector<Unit> parts;
        for (std::size_t i = 0; i <= best_cuts.size(); ++i)
            parts.push_back(part(i == 0 ? -1 : best_cuts[i - 1], i < best_cuts.size() ? best_cuts[i] : -1));
        return parts;
    }
};

// A whole unit's score as a digit of its own: a piece much shorter than the
// line is rarely a digit (the bar of a 5 or the arm of a 4 written apart,
// the stem of a faint 5), so its score falls with the square of its height
// below kShortPiece of the line's.
double alone_score(const Unit& u, int line_height) {
    const double full = kShortPiece * line_height, h = u.box.height();
    return unit_score(u) * (u.whole && h < full ? (h / full) * (h / full) : 1.0);
}

// Joins neighbouring whole units that read better as one digit, the best
// gain first, until no join gains.  The two must lie within a small gap
// and their union be no wider than a digit can be; both may be larger when
// one of them is short.
void join_broken(const GlyphMap& map, const GlyphRecognizer& recognize, std::vector<Unit>* units) {
    const int near_gap = std::max(2, static_cast<int>(kJoinGap * map.line_height));
    const int short_gap = std::max(near_gap, static_cast<int>(kJoinShortGap * map.line_height));
    std::vector<Unit>& u = *units;
    // joined[i]: units i and i+1 as one, when they may be joined.
    std::vector<std::optional<Unit>> joined(u.size());
    std::vector<bool> known(u.size(), false);
    auto join = [&](std::size_t i) {
        known[i] = true;
        joined[i].reset();
        const Unit& a = u[i];
        const Unit& b = u[i + 1];
        const bool short_one = std::min(a.box.height(), b.box.height()) < kShortPiece * map.line_height;
        if (!a.whole || !b.whole || b.box.left - a.box.right - 1 > (short_one ? short_gap : near_gap)) return;
        const GlyphBox box{std::min(a.box.top, b.box.top), std::min(a.box.left, b.box.left),
                           std::max(a.box.bottom, b.box.bottom), std::max(a.box.right, b.box.right)};
        if (box.width() > (short_one ? kJoinShortWidth : kJoinWidth) * std::max(box.height(), map.line_height)) return;
        Glyph g{box, a.glyph.pieces, box.left, box.right, {}, {}};
        g.pieces.insert(g.pieces.end(), b.glyph.pieces.begin(), b.glyph.pieces.end());
        joined[i] = recognize_unit(map, g, recognize);
    };
    for (;;) {
        std::size_t best = u.size();
        double best_gain = kJoinMargin;
        for (std::size_t i = 0; i + 1 < u.size(); ++i) {
            if (!known[i]) join(i);
            if (!joined[i]) continue;
            const double gain = unit_score(*joined[i]) -
                                (alone_score(u[i], map.line_height) + alone_score(u[i + 1], map.line_height)) / 2;
            if (gain > best_gain) {
                best_gain = gain;
                best = i;
            }
        }
        if (best == u.size()) return;
        u[best] = std::move(*joined[best]);
        u.erase(u.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        joined.erase(joined.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        known.erase(known.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        known[best] = false;
        if (best > 0) known[best - 1] = false;
    }
}

}  // namespace

std::vector<ReadDigit> read_line(const GlyphMap& map, const GlyphRecognizer& recognize) {
    std::vector<Unit> units;
    for (const Glyph& glyph : map.glyphs) {
        Segmenter s{map, glyph, recognize, {}, {}};
        for (Unit& u : s.read(map.line_height)) units.push_back(std::move(u));
    }
    join_broken(map, recognize, &units);
    // What no join took in and is much lower than the line is no digit: the
    // base of a 2 or the bar of a 7 broken off, read as a 4 or a 1.
    std::erase_if(units, [&](const Unit& u) { return u.box.height() < kFlatUnit * map.line_height; });
    std::vector<ReadDigit> out;
    for (const Unit& u : units) out.push_back({u.box, u.guess});
    return out;
}
