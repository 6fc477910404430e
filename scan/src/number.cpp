// number.cpp - read_line: the glyphs of a line read left to right, touching
// digits split, the halves of a broken digit joined.
//
// Split: a glyph wider than kSplitAspect times the line's height may be
// several digits whose ink meets.  Candidate cuts are the columns where the
// glyph is thinnest (local minima of its column ink count, away from its
// ends); every choice of up to kMaxCuts of them whose parts are each nearly
// as tall as the glyph is scored by the mean of confidence x fit of its
// parts, and the best wins.  The uncut glyph competes too, with a bonus
// while it is no wider than a digit can be, so a wide 0 stays whole.
// Join: two neighbouring glyphs within a small gap whose union is no wider
// than a digit are read as one when the union scores better than the two by
// kJoinMargin: the two arcs of a 0 whose strokes broke apart.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "scan.h"

namespace {

double tune(const char* name, double value) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::atof(v) : value;
}

const double kSplitAspect = tune("ZT_SPLIT", 0.8);
const double kWholeAspect = tune("ZT_WHOLE", 2.0);   // wider than this is never one digit
const double kWholeBonus = tune("ZT_BONUS", 0.1);
const double kJoinMargin = tune("ZT_JOIN", 0.1);
const double kJoinWidth = tune("ZT_JOINW", 0.9);
constexpr double kMinPart = 0.18;        // narrowest part, of the height
constexpr double kMinPartHeight = 0.6;   // lowest part, of the glyph's height
constexpr int kMaxCuts = 3;
constexpr int kCandidates = 7;

double score(const DigitGuess& g) { return g.digit < 0 ? 0.0 : static_cast<double>(g.confidence) * g.fit; }

bool mine(const Glyph& g, int label) {
    return label != 0 && std::find(g.pieces.begin(), g.pieces.end(), label - 1) != g.pieces.end();
}

// A glyph, or a part of one, with what the recognizer said of it.
struct Unit {
    Glyph glyph;
    DigitGuess guess;
    GlyphBox box;   // of its ink
    bool whole = true;
};

Unit recognize_unit(const GlyphMap& map, const Glyph& g, const GlyphRecognizer& recognize) {
    Unit u{g, {}, g.box, true};
    ScanImage crop = crop_scan_glyph(map, g);
    if (!crop) return u;
    u.guess = recognize(crop.get());
    GlyphBox ink{map.rows, map.cols, -1, -1};
    for (int r = g.box.top; r <= g.box.bottom; ++r)
        for (int c = std::max(g.first_col, g.box.left); c <= std::min(g.last_col, g.box.right); ++c)
            if (mine(g, map.label[static_cast<std::size_t>(r) * map.cols + c])) {
                ink.top = std::min(ink.top, r);
                ink.bottom = std::max(ink.bottom, r);
                ink.left = std::min(ink.left, c);
                ink.right = std::max(ink.right, c);
            }
    if (ink.bottom >= 0) u.box = ink;
    return u;
}

struct Segmenter {
    const GlyphMap& map;
    const Glyph& glyph;
    const GlyphRecognizer& recognize;
    std::map<std::pair<int, int>, Unit> cache;

    // The part of the glyph in columns c0..c1.
    const Unit& part(int c0, int c1) {
        auto key = std::make_pair(c0, c1);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        Glyph g = glyph;
        g.first_col = c0;
        g.last_col = c1;
        Unit u = recognize_unit(map, g, recognize);
        u.whole = c0 <= glyph.box.left && c1 >= glyph.box.right;
        return cache.emplace(key, std::move(u)).first->second;
    }

    std::vector<int> candidates() const {
        const int left = glyph.box.left, right = glyph.box.right, h = glyph.box.height();
        std::vector<int> ink(static_cast<std::size_t>(right - left + 1), 0);
        for (int r = glyph.box.top; r <= glyph.box.bottom; ++r)
            for (int c = left; c <= right; ++c)
                if (mine(glyph, map.label[static_cast<std::size_t>(r) * map.cols + c]))
                    ++ink[static_cast<std::size_t>(c - left)];
        const int margin = std::max(2, static_cast<int>(kMinPart * h));
        std::vector<std::pair<int, int>> minima;   // ink, column
        for (int c = left + margin; c <= right - margin; ++c) {
            const int v = ink[static_cast<std::size_t>(c - left)];
            bool minimum = true;
            for (int d = -2; d <= 2 && minimum; ++d) {
                const int o = c + d;
                if (o >= left && o <= right && ink[static_cast<std::size_t>(o - left)] < v) minimum = false;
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
        std::sort(cols.begin(), cols.end());
        return cols;
    }

    // The glyph as one unit or cut into the parts the recognizer likes best.
    std::vector<Unit> read(int line_height) {
        const int h = std::max(glyph.box.height(), line_height * 3 / 4), w = glyph.box.width();
        const Unit whole = part(glyph.box.left, glyph.box.right);
        if (w <= kSplitAspect * h) return {whole};
        const std::vector<int> cand = candidates();
        const int min_part = std::max(2, static_cast<int>(kMinPart * h));
        double best = w <= kWholeAspect * h ? score(whole.guess) + kWholeBonus : -1;
        std::vector<int> best_cuts, cuts;
        // Every increasing choice of up to kMaxCuts candidate columns.
        auto search = [&](auto&& self, std::size_t from) -> void {
            if (!cuts.empty()) {
                double sum = 0;
                int start = glyph.box.left;
                bool valid = true;
                for (std::size_t i = 0; i <= cuts.size() && valid; ++i) {
                    const int end = i < cuts.size() ? cuts[i] - 1 : glyph.box.right;
                    if (end - start + 1 < min_part) {
                        valid = false;
                    } else {
                        const Unit& p = part(start, end);
                        if (p.guess.digit < 0 || p.box.height() < kMinPartHeight * h) valid = false;
                        sum += score(p.guess);
                    }
                    start = end + 1;
                }
                const double mean = sum / static_cast<double>(cuts.size() + 1);
                if (valid && mean > best) {
                    best = mean;
                    best_cuts = cuts;
                }
            }
            if (cuts.size() == kMaxCuts) return;
            for (std::size_t i = from; i < cand.size(); ++i) {
                cuts.push_back(cand[i]);
                self(self, i + 1);
                cuts.pop_back();
            }
        };
        search(search, 0);
        if (best_cuts.empty()) return {whole};
        std::vector<Unit> parts;
        int start = glyph.box.left;
        for (std::size_t i = 0; i <= best_cuts.size(); ++i) {
            const int end = i < best_cuts.size() ? best_cuts[i] - 1 : glyph.box.right;
            parts.push_back(part(start, end));
            start = end + 1;
        }
        return parts;
    }
};

}  // namespace

std::vector<ReadDigit> read_line(const GlyphMap& map, const GlyphRecognizer& recognize) {
    std::vector<Unit> units;
    for (const Glyph& glyph : map.glyphs) {
        Segmenter s{map, glyph, recognize, {}};
        for (Unit& u : s.read(map.line_height)) units.push_back(std::move(u));
    }
    // Join neighbours that read better as one digit.
    const int near_gap = std::max(2, map.line_height / 8);
    for (std::size_t i = 0; i + 1 < units.size();) {
        const Unit& a = units[i];
        const Unit& b = units[i + 1];
        const GlyphBox u{std::min(a.box.top, b.box.top), std::min(a.box.left, b.box.left),
                         std::max(a.box.bottom, b.box.bottom), std::max(a.box.right, b.box.right)};
        if (a.whole && b.whole && b.box.left - a.box.right - 1 <= near_gap &&
            u.width() <= kJoinWidth * std::max(u.height(), map.line_height)) {
            Glyph g{u, a.glyph.pieces, u.left, u.right};
            g.pieces.insert(g.pieces.end(), b.glyph.pieces.begin(), b.glyph.pieces.end());
            Unit joined = recognize_unit(map, g, recognize);
            if (score(joined.guess) > (score(a.guess) + score(b.guess)) / 2 + kJoinMargin) {
                units[i] = std::move(joined);
                units.erase(units.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                continue;
            }
        }
        ++i;
    }
    std::vector<ReadDigit> out;
    for (const Unit& u : units) out.push_back({u.box, u.guess});
    return out;
}
