// number.cpp - read_line: the glyphs of a line read left to right, touching
// digits split.
//
// A glyph wider than kSplitAspect times its height may be two or three
// digits whose ink meets.  Candidate cuts are the columns where the glyph is
// thinnest (local minima of its column ink count, away from its ends); every
// choice of up to kMaxCuts of them is scored by the recognizer's confidence
// in each part, and the best mean wins.  The uncut glyph competes too, with
// a bonus while it is no wider than a digit can be, so a wide 0 stays whole.
#include <algorithm>
#include <map>

#include "scan.h"

namespace {

constexpr double kSplitAspect = 0.8;
constexpr double kWholeAspect = 1.25;   // wider than this is never one digit
constexpr double kWholeBonus = 0.15;
constexpr double kMinPart = 0.18;       // narrowest part, of the height
constexpr int kMaxCuts = 3;
constexpr int kCandidates = 7;

struct Segmenter {
    const GlyphMap& map;
    const Glyph& glyph;
    const GlyphRecognizer& recognize;
    std::map<std::pair<int, int>, std::pair<DigitGuess, GlyphBox>> cache;

    // The part of the glyph in columns c0..c1.
    const std::pair<DigitGuess, GlyphBox>& part(int c0, int c1) {
        auto key = std::make_pair(c0, c1);
        auto it = cache.find(key);
        if (it != cache.end()) return it->second;
        Glyph g = glyph;
        g.first_col = c0;
        g.last_col = c1;
        GlyphBox box = glyph.box;
        box.left = c0;
        box.right = c1;
        DigitGuess guess;
        ScanImage crop = crop_scan_glyph(map, g);
        if (crop) {
            guess = recognize(crop.get());
            // The box of the part's ink.
            GlyphBox ink{map.rows, map.cols, -1, -1};
            for (int r = glyph.box.top; r <= glyph.box.bottom; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const int l = map.label[static_cast<std::size_t>(r) * map.cols + c];
                    if (l != 0 && std::find(glyph.pieces.begin(), glyph.pieces.end(), l - 1) != glyph.pieces.end()) {
                        ink.top = std::min(ink.top, r);
                        ink.bottom = std::max(ink.bottom, r);
                        ink.left = std::min(ink.left, c);
                        ink.right = std::max(ink.right, c);
                    }
                }
            if (ink.bottom >= 0) box = ink;
        }
        return cache.emplace(key, std::make_pair(guess, box)).first->second;
    }

    std::vector<int> candidates() const {
        const int left = glyph.box.left, right = glyph.box.right, h = glyph.box.height();
        std::vector<int> ink(static_cast<std::size_t>(right - left + 1), 0);
        for (int r = glyph.box.top; r <= glyph.box.bottom; ++r)
            for (int c = left; c <= right; ++c) {
                const int l = map.label[static_cast<std::size_t>(r) * map.cols + c];
                if (l != 0 && std::find(glyph.pieces.begin(), glyph.pieces.end(), l - 1) != glyph.pieces.end())
                    ++ink[static_cast<std::size_t>(c - left)];
            }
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
            if (minimum && c > left && ink[static_cast<std::size_t>(c - 1 - left)] == v && !minima.empty() &&
                minima.back().second == c - 1)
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
};

}  // namespace

std::vector<ReadDigit> read_line(const GlyphMap& map, const GlyphRecognizer& recognize) {
    std::vector<ReadDigit> out;
    for (const Glyph& glyph : map.glyphs) {
        Segmenter s{map, glyph, recognize, {}};
        const int h = glyph.box.height(), w = glyph.box.width();
        const auto& whole = s.part(glyph.box.left, glyph.box.right);
        if (w <= kSplitAspect * h) {
            out.push_back({whole.second, whole.first});
            continue;
        }
        const std::vector<int> cand = s.candidates();
        const int min_part = std::max(2, static_cast<int>(kMinPart * h));
        double best = w <= kWholeAspect * h ? whole.first.confidence + kWholeBonus : -1;
        std::vector<int> best_cuts;
        std::vector<int> cuts;
        // Every increasing choice of up to kMaxCuts candidate columns.
        auto search = [&](auto&& self, std::size_t from) -> void {
            if (!cuts.empty()) {
                double sum = 0;
                int parts = 0, start = glyph.box.left;
                bool valid = true;
                for (std::size_t i = 0; i <= cuts.size() && valid; ++i) {
                    const int end = i < cuts.size() ? cuts[i] - 1 : glyph.box.right;
                    if (end - start + 1 < min_part) valid = false;
                    else {
                        const auto& p = s.part(start, end);
                        if (p.first.digit < 0) valid = false;
                        sum += p.first.confidence;
                        ++parts;
                    }
                    start = end + 1;
                }
                if (valid && sum / parts > best) {
                    best = sum / parts;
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
        if (best_cuts.empty()) {
            out.push_back({whole.second, whole.first});
            continue;
        }
        int start = glyph.box.left;
        for (std::size_t i = 0; i <= best_cuts.size(); ++i) {
            const int end = i < best_cuts.size() ? best_cuts[i] - 1 : glyph.box.right;
            const auto& p = s.part(start, end);
            out.push_back({p.second, p.first});
            start = end + 1;
        }
    }
    return out;
}
