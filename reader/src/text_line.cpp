// text_line.cpp - text_line_glyphs and read_text_line.
//
// find_glyphs is made for a line of digits: it drops what is much smaller
// than a digit as specks and merges a small piece lying close to a digit
// into it, as the broken stroke of a digit.  In a text line those are the
// marks of the numbers (the dot of 3.14, the comma of 1,250, the hyphen of
// 555-0123, the dots of 14:05), so they are taken back: a dropped piece of a
// mark's size becomes a glyph of its own, a small piece merged beside a
// glyph's other pieces (sharing few of their columns) is split off again,
// and marks one above the other (a colon) are one glyph.  Whether a mark is
// a separator or dirt is then the kinds' say.
//
// The line's glyphs are told apart by their kinds, its words parsed into
// text and numbers (numbers.h), and within each number every run of digits
// between separators read by read_line, which cuts touching digits and
// joins the halves of a broken one.
#include "text_line.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <memory>

namespace zelk_read {

namespace {

constexpr double kMarkHeight = 0.45;    // a mark is at most this much of the line's height ...
constexpr double kMarkWidth = 0.6;      // ... and this wide
constexpr double kLeastMark = 0.06;     // ... and at least this large (else a speck)
constexpr double kMarkOverlap = 0.25;   // share of a mark's columns that another piece of its glyph may share
constexpr double kStackedMarks = 0.7;   // largest gap, of the line's height, between the dots of a colon
constexpr double kMarkLean = 0.4;       // the lean of stacked marks, across over down, at most
constexpr std::size_t kMostPiecesSplit = 3;  // a glyph of more pieces keeps them all
constexpr double kTouchingAspect = 0.8;  // a glyph this much wider than high may be digits that touch

GlyphBox join(const GlyphBox& a, const GlyphBox& b) {
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

int column_overlap(const GlyphBox& a, const GlyphBox& b) {
    return std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left) + 1);
}

bool mark_sized(const GlyphBox& b, int h) {
    const int least = std::max(2, static_cast<int>(kLeastMark * h + 0.5));
    return b.height() <= kMarkHeight * h && b.width() <= kMarkWidth * h && std::max(b.height(), b.width()) >= least;
}

Glyph glyph_of_piece(const GlyphMap& map, int piece) {
    const GlyphBox& b = map.piece_box[static_cast<std::size_t>(piece)];
    return Glyph{b, {piece}, b.left, b.right, {}, {}};
}

// Splits the small pieces that stand beside the rest of their glyph off
// into glyphs of their own.
void split_marks(const GlyphMap& map, std::vector<Glyph>* glyphs) {
    const int h = map.line_height;
    std::vector<Glyph> marks;
    for (Glyph& g : *glyphs) {
        // A glyph of many pieces is one drawn in parts (segments, dots),
        // which find_glyphs put together on purpose.
        if (g.pieces.size() < 2 || g.pieces.size() > kMostPiecesSplit || !g.row_from.empty()) continue;
        std::vector<int> keep;
        for (int p : g.pieces) {
            const GlyphBox& pb = map.piece_box[static_cast<std::size_t>(p)];
            bool apart = mark_sized(pb, h);
            for (int q : g.pieces)
                if (apart && q != p &&
                    column_overlap(pb, map.piece_box[static_cast<std::size_t>(q)]) > kMarkOverlap * pb.width())
                    apart = false;
            if (apart) marks.push_back(glyph_of_piece(map, p));
            else keep.push_back(p);
        }
        if (keep.size() == g.pieces.size()) continue;
        if (keep.empty()) {  // all marks: they stay one glyph
            marks.resize(marks.size() - g.pieces.size());
            continue;
        }
        g.pieces = keep;
        g.box = map.piece_box[static_cast<std::size_t>(keep[0])];
        for (int p : keep) g.box = join(g.box, map.piece_box[static_cast<std::size_t>(p)]);
        g.first_col = g.box.left;
        g.last_col = g.box.right;
    }
    glyphs->insert(glyphs->end(), marks.begin(), marks.end());
}

// Joins marks lying one above the other into one glyph (the dots of a colon).
void stack_marks(const GlyphMap& map, std::vector<Glyph>* glyphs) {
    const int h = map.line_height;
    std::vector<Glyph>& g = *glyphs;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (!mark_sized(g[i].box, h)) continue;
        for (std::size_t j = i + 1; j < g.size() && g[j].box.left <= g[i].box.right + h / 2; ++j) {
            if (!mark_sized(g[j].box, h)) continue;
            const GlyphBox& a = g[i].box;
            const GlyphBox& b = g[j].box;
            const int narrower = std::min(a.width(), b.width());
            const int gap = std::max(a.top, b.top) - std::min(a.bottom, b.bottom) - 1;
            // One above the other, or leaning as an italic colon does.
            const double across = std::abs((a.left + a.right) - (b.left + b.right)) / 2.0;
            const double down = std::abs((a.top + a.bottom) - (b.top + b.bottom)) / 2.0;
            const bool stacked = column_overlap(a, b) * 2 >= narrower || across <= kMarkLean * down;
            if (!stacked || gap < 0 || gap > kStackedMarks * h) continue;
            g[i].box = join(a, b);
            g[i].pieces.insert(g[i].pieces.end(), g[j].pieces.begin(), g[j].pieces.end());
            g[i].first_col = g[i].box.left;
            g[i].last_col = g[i].box.right;
            g.erase(g.begin() + static_cast<long>(j));
            break;
        }
    }
}

// A glyph wider than a digit that the kinds take for no digit may be
// digits whose ink meets, which the kinds never saw whole: when read_line
// cuts it into digits that the kinds, shown each part, take for digits, it
// is digits, as surely as its least sure part.
void own_touching_digits(const GlyphMap& map, const std::vector<Glyph>& glyphs, const GlyphRecognizer& recognize,
                         const LineKinds& kinds, std::vector<Image*>* images, std::vector<GlyphBox>* boxes,
                         std::vector<KindProbabilities>* probs) {
    GlyphMap one = map;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphBox& b = glyphs[i].box;
        if ((*probs)[i].digit >= 0.5f || b.width() < kTouchingAspect * b.height() || (*images)[i] == nullptr)
            continue;
        // Only beside a digit or standing alone: the wide letters of words
        // (m, w, letters that touch) would cost a cut search each.
        const int near = map.line_height / 2;
        const bool digit_before = i > 0 && (*probs)[i - 1].digit >= 0.5f;
        const bool digit_after = i + 1 < glyphs.size() && (*probs)[i + 1].digit >= 0.5f;
        const bool alone = (i == 0 || glyphs[i - 1].box.right < b.left - near) &&
                           (i + 1 == glyphs.size() || glyphs[i + 1].box.left > b.right + near);
        if (!digit_before && !digit_after && !alone) continue;
        one.glyphs.assign(1, glyphs[i]);
        const std::vector<ReadDigit> parts = read_line(one, recognize);
        if (parts.size() < 2) continue;
        std::vector<ImagePtr> crops;
        std::vector<Image*> shown = *images;
        std::vector<GlyphBox> where = *boxes;
        shown.erase(shown.begin() + static_cast<long>(i));
        where.erase(where.begin() + static_cast<long>(i));
        for (const ReadDigit& d : parts) {
            Glyph part = glyphs[i];
            part.box = d.box;
            part.first_col = d.box.left;
            part.last_col = d.box.right;
            crops.push_back(crop_scan_glyph(map, part));
            shown.push_back(crops.back().get());
            where.push_back(d.box);
        }
        const std::vector<KindProbabilities> p = kinds(shown, where);
        float least = 1;
        for (std::size_t k = shown.size() - parts.size(); k < shown.size(); ++k) least = std::min(least, p[k].digit);
        if (least < 0.5f) continue;
        (*probs)[i] = KindProbabilities{least, {}, 1 - least};
    }
}

char digit_char(int digit) { return digit >= 0 && digit <= 9 ? static_cast<char>('0' + digit) : '?'; }

}  // namespace

std::vector<Glyph> text_line_glyphs(const GlyphMap& map) {
    std::vector<Glyph> glyphs = map.glyphs;
    const int h = map.line_height;
    if (h <= 0) return glyphs;
    split_marks(map, &glyphs);
    std::vector<char> used(map.piece_box.size(), 0);
    for (const Glyph& g : glyphs)
        for (int p : g.pieces) used[static_cast<std::size_t>(p)] = 1;
    for (std::size_t p = 0; p < map.piece_box.size(); ++p) {
        const GlyphBox& pb = map.piece_box[p];
        if (used[p] || !mark_sized(pb, h)) continue;
        // The dot of an i or a j goes with its stem below it.
        Glyph* stem = nullptr;
        for (Glyph& g : glyphs)
            if (!mark_sized(g.box, h) && column_overlap(pb, g.box) * 2 >= pb.width() && pb.bottom < g.box.top &&
                g.box.top - pb.bottom <= kStackedMarks * h)
                stem = &g;
        if (stem != nullptr) {
            stem->pieces.push_back(static_cast<int>(p));
            stem->box = join(stem->box, pb);
            stem->first_col = stem->box.left;
            stem->last_col = stem->box.right;
        } else {
            glyphs.push_back(glyph_of_piece(map, static_cast<int>(p)));
        }
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
        return a.box.left != b.box.left ? a.box.left < b.box.left : a.box.top < b.box.top;
    });
    stack_marks(map, &glyphs);
    return glyphs;
}

ReadTextLine read_text_line(const GlyphMap& map, const GlyphRecognizer& recognize, const LineKinds& kinds,
                            const std::vector<std::pair<int, int>>& gaps) {
    ReadTextLine line;
    line.height = map.line_height;
    std::vector<Glyph> glyphs = text_line_glyphs(map);
    if (glyphs.empty()) return line;
    std::vector<ImagePtr> crops;
    std::vector<Image*> images;
    std::vector<GlyphBox> boxes;
    for (const Glyph& g : glyphs) {
        crops.push_back(crop_scan_glyph(map, g));
        images.push_back(crops.back().get());
        boxes.push_back(g.box);
    }
    std::vector<KindProbabilities> probs = kinds(images, boxes);
    own_touching_digits(map, glyphs, recognize, kinds, &images, &boxes, &probs);
    // A mark that is no separator (a speck, a quote) is no word of its own:
    // left in, a speck between two digits would part a number.
    for (std::size_t i = glyphs.size(); i-- > 0;) {
        const float sep = *std::max_element(probs[i].separator.begin(), probs[i].separator.end());
        if (!mark_sized(glyphs[i].box, map.line_height) || probs[i].other < 0.5f || sep >= probs[i].other) continue;
        glyphs.erase(glyphs.begin() + static_cast<long>(i));
        crops.erase(crops.begin() + static_cast<long>(i));
        images.erase(images.begin() + static_cast<long>(i));
        boxes.erase(boxes.begin() + static_cast<long>(i));
        probs.erase(probs.begin() + static_cast<long>(i));
    }
    if (glyphs.empty()) return line;
    std::vector<LineToken> tokens(glyphs.size());
    line.box = glyphs[0].box;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        tokens[i].box = glyphs[i].box;
        tokens[i].p_digit = probs[i].digit;
        tokens[i].p_separator = probs[i].separator;
        tokens[i].p_other = probs[i].other;
        line.box = join(line.box, glyphs[i].box);
    }
    // Every glyph not a digit until a number takes it in.
    std::vector<ReadGlyph> all(glyphs.size());
    std::vector<bool> in_number(glyphs.size(), false);
    for (std::size_t i = 0; i < glyphs.size(); ++i) all[i] = ReadGlyph{glyphs[i].box, 0, probs[i].other, 0, 0};

    GlyphMap run_map = map;  // its glyphs replaced by each run of digits in turn
    std::vector<ReadGlyph> digit_glyphs;
    for (const NumberSpan& span : find_numbers(tokens, map.line_height, gaps)) {
        ReadNumber number;
        double log_sum = 0;  // of its glyphs' confidences
        int counted = 0;
        bool pending_separator = false;
        ReadGlyph separator;
        double separator_p = 1;
        std::size_t i = static_cast<std::size_t>(span.first);
        while (i <= static_cast<std::size_t>(span.last)) {
            const int role = span.roles[i - static_cast<std::size_t>(span.first)];
            in_number[i] = true;
            if (role >= 0) {
                separator = ReadGlyph{glyphs[i].box, kSeparators[static_cast<std::size_t>(role)],
                                      tokens[i].p_separator[static_cast<std::size_t>(role)], 0, 0};
                separator_p = separator.confidence;
                all[i] = separator;
                // A minus sign stands first; any other separator waits for the digits after it.
                if (number.text.empty() && role == kMinusSeparator) {
                    number.text += '-';
                    number.glyphs.push_back(separator);
                    log_sum += std::log(std::max(separator_p, 1e-6));
                    ++counted;
                } else {
                    pending_separator = true;
                }
                ++i;
                continue;
            }
            std::size_t end = i;
            double p_digit = 0;
            run_map.glyphs.clear();
            while (end <= static_cast<std::size_t>(span.last) &&
                   span.roles[end - static_cast<std::size_t>(span.first)] < 0) {
                run_map.glyphs.push_back(glyphs[end]);
                p_digit += tokens[end].p_digit;
                in_number[end] = true;
                ++end;
            }
            p_digit /= static_cast<double>(end - i);
            const std::vector<ReadDigit> digits = read_line(run_map, recognize);
            if (!digits.empty()) {
                if (pending_separator && !number.digits.empty()) {
                    number.text += separator.answer;
                    number.glyphs.push_back(separator);
                    log_sum += std::log(std::max(separator_p, 1e-6));
                    ++counted;
                }
                for (const ReadDigit& d : digits) {
                    ReadGlyph rg{d.box, digit_char(d.guess.digit),
                                 static_cast<float>(d.guess.confidence * p_digit),
                                 d.guess.runner_up >= 0 ? digit_char(d.guess.runner_up) : '\0',
                                 static_cast<float>(d.guess.runner_up_score * p_digit)};
                    number.text += rg.answer;
                    number.digits += rg.answer;
                    number.glyphs.push_back(rg);
                    log_sum += std::log(std::max(static_cast<double>(rg.confidence), 1e-6));
                    ++counted;
                    digit_glyphs.push_back(rg);
                }
            }
            pending_separator = false;
            // The glyphs of the run: their answers are the digits read from them.
            for (std::size_t k = i; k < end; ++k) all[k].answer = 0;
            i = end;
        }
        if (number.digits.empty()) continue;
        number.box = number.glyphs[0].box;
        for (const ReadGlyph& g : number.glyphs) number.box = join(number.box, g.box);
        number.confidence = std::exp(log_sum / counted);
        line.numbers.push_back(std::move(number));
    }
    // The line's glyphs: those outside numbers and the separators as found,
    // each run of digits as read_line read it.
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        if (!in_number[i] || all[i].answer != 0) line.glyphs.push_back(all[i]);
    line.glyphs.insert(line.glyphs.end(), digit_glyphs.begin(), digit_glyphs.end());
    std::sort(line.glyphs.begin(), line.glyphs.end(),
              [](const ReadGlyph& a, const ReadGlyph& b) { return a.box.left < b.box.left; });
    return line;
}

}  // namespace zelk_read
