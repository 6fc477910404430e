// numbers.cpp - word_breaks and find_numbers: the numbers of a text line.
//
// Words: a gap between two glyphs is a space when it is wider than a
// fraction of the line's height and than a multiple of the line's usual gap
// (a handwritten number whose digits stand wide apart stays one word).
// A narrow digit (a 1 of a monospaced face) stands in a wide cell of its
// own, so the gaps beside it may be wider by how much narrower it is than a
// usual digit.
//
// Each word is parsed by its tokens' probabilities into text and numbers
// in turn, each number matching  [-] D+ (S D+)*  with D a digit and S one
// separator, and the minus only at the word's start or after a mark (no
// letter or digit before it).  The likeliest parse wins (a Viterbi path through the states
// text, minus, digits and after a separator); each change between text and
// a number inside the word pays a prior, so a letter that looks like a digit
// inside a word stays a letter unless it is very surely a digit, while
// "4011kg" still gives 4011.
#include "numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelk_read {

namespace {

constexpr double kWordGap = 0.3;        // a space is at least this share of the line's height
constexpr double kUsualGapFactor = 2.5;  // ... and this many times the line's median gap
constexpr double kDigitWidth = 0.55;    // a usual digit's width over the line's height
constexpr double kMixedPrior = 0.04;    // a word that holds text and a number
constexpr double kFloor = 1e-6;         // least probability taken into a logarithm

// A token that is rather a separator than a letter, a symbol or a digit.
bool mark_like(const LineToken& t) {
    const float sep = *std::max_element(t.p_separator.begin(), t.p_separator.end());
    return sep > t.p_other && sep > t.p_digit;
}

double safe_log(double p) { return std::log(std::max(p, kFloor)); }

// Log-probability of a token as part of text: anything but a digit.
double text_score(const LineToken& t) { return safe_log(1.0 - t.p_digit); }

enum State { kStart, kText, kMinus, kDigits, kAfterSeparator, kStates };
constexpr int kTextRole = -3;

struct Cell {
    double score = -std::numeric_limits<double>::infinity();
    int from = -1;  // state of the previous position
    int role = -2;  // -1 digit, else the separator's index
};

}  // namespace

std::vector<bool> word_breaks(const std::vector<LineToken>& tokens, int line_height,
                              const std::vector<std::pair<int, int>>& empty) {
    const std::size_t n = tokens.size();
    std::vector<bool> breaks(n, false);
    if (n < 2) return breaks;
    const double h = std::max(1, line_height);
    std::vector<int> gaps;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const int gap = tokens[i + 1].box.left - tokens[i].box.right - 1;
        if (gap > 0) gaps.push_back(gap);
    }
    double median = 0;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
        median = gaps[gaps.size() / 2];
    }
    const double base = std::max(kWordGap * h, kUsualGapFactor * median);
    auto allowance = [&](const LineToken& t) {
        return t.p_digit < 0.5f ? 0.0 : std::max(0.0, kDigitWidth * h - t.box.width()) / 2;
    };
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const int gap = tokens[i + 1].box.left - tokens[i].box.right - 1;
        breaks[i] = gap > base + allowance(tokens[i]) + allowance(tokens[i + 1]);
        for (const auto& [from, to] : empty)
            if (from > tokens[i].box.right && to < tokens[i + 1].box.left) breaks[i] = true;
    }
    return breaks;
}

namespace {

// The numbers of the word [begin, end) in its likeliest parse: a Viterbi
// path through text and numbers, each change between them but at the
// word's ends paying the prior of a mixed word.
void word_numbers(const std::vector<LineToken>& tokens, int begin, int end, std::vector<NumberSpan>* out) {
    const int n = end - begin;
    const double mixed = std::log(kMixedPrior);
    std::vector<std::array<Cell, kStates>> cells(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const LineToken& t = tokens[static_cast<std::size_t>(begin + i)];
        const double digit = safe_log(t.p_digit);
        int best_sep = 0;
        for (int k = 1; k < static_cast<int>(kSeparators.size()); ++k)
            if (t.p_separator[k] > t.p_separator[best_sep]) best_sep = k;
        const double sep = safe_log(t.p_separator[best_sep]);
        const double minus = safe_log(t.p_separator[kMinusSeparator]);
        const double text = text_score(t);
        auto relax = [&](int from, int to, double gain, int role) {
            double base = 0;
            if (i > 0) {
                base = cells[i][from].score;
                if (!std::isfinite(base)) return;
            } else if (from != kStart) {
                return;
            }
            Cell& c = cells[i + 1][to];
            if (base + gain > c.score) c = Cell{base + gain, from, role};
        };
        // kStart stands for the word's beginning; kText is text.
        relax(kStart, kText, text, kTextRole);
        relax(kStart, kDigits, digit, -1);
        relax(kStart, kMinus, minus, kMinusSeparator);  // no letter or digit before it
        relax(kText, kText, text, kTextRole);
        relax(kText, kDigits, digit + mixed, -1);
        // A minus sign after a mark that is no letter or digit ("=-5", ":-4").
        if (i > 0 && mark_like(tokens[static_cast<std::size_t>(begin + i - 1)])) relax(kText, kMinus, minus, kMinusSeparator);
        relax(kMinus, kDigits, digit, -1);
        relax(kDigits, kDigits, digit, -1);
        relax(kDigits, kAfterSeparator, sep, best_sep);
        relax(kDigits, kText, text + mixed, kTextRole);
        relax(kAfterSeparator, kDigits, digit, -1);
    }
    if (n == 0) return;
    int state = cells[n][kDigits].score >= cells[n][kText].score ? kDigits : kText;
    if (!std::isfinite(cells[n][state].score)) return;
    std::vector<int> roles(static_cast<std::size_t>(n));
    std::vector<int> states(static_cast<std::size_t>(n));
    for (int i = n; i > 0; --i) {
        const Cell& c = cells[i][state];
        roles[static_cast<std::size_t>(i - 1)] = c.role;
        states[static_cast<std::size_t>(i - 1)] = state;
        state = c.from;
    }
    const std::size_t first_out = out->size();
    for (int i = 0; i < n; ++i) {
        if (roles[static_cast<std::size_t>(i)] == kTextRole) continue;
        if (i == 0 || roles[static_cast<std::size_t>(i - 1)] == kTextRole) {
            out->push_back(NumberSpan{begin + i, begin + i - 1, {}, 0});
        }
        NumberSpan& s = out->back();
        s.last = begin + i;
        s.roles.push_back(roles[static_cast<std::size_t>(i)]);
    }
    // Each number's log-probability: that of its tokens' roles.
    for (std::size_t k = first_out; k < out->size(); ++k) {
        NumberSpan& s = (*out)[k];
        for (int i = s.first; i <= s.last; ++i) {
            const LineToken& t = tokens[static_cast<std::size_t>(i)];
            const int role = s.roles[static_cast<std::size_t>(i - s.first)];
            s.log_probability += role < 0 ? safe_log(t.p_digit) : safe_log(t.p_separator[static_cast<std::size_t>(role)]);
        }
    }
}

}  // namespace

std::vector<NumberSpan> find_numbers(const std::vector<LineToken>& tokens, int line_height,
                                     const std::vector<std::pair<int, int>>& gaps) {
    std::vector<NumberSpan> numbers;
    const std::vector<bool> breaks = word_breaks(tokens, line_height, gaps);
    int begin = 0;
    const int n = static_cast<int>(tokens.size());
    for (int i = 0; i < n; ++i) {
        if (i + 1 < n && !breaks[static_cast<std::size_t>(i)]) continue;
        word_numbers(tokens, begin, i + 1, &numbers);
        begin = i + 1;
    }
    return numbers;
}

}  // namespace zelk_read
