// numbers.h - the numbers of a text line: its glyphs, each a digit, a
// separator or not a digit with some probability, grouped into words by the
// gaps between them and each word parsed as text, as a number, or as a
// number with text around it ("4011kg", "No.5").
#ifndef ZELK_READER_NUMBERS_H
#define ZELK_READER_NUMBERS_H

#include <array>
#include <string>
#include <vector>

#include "scan.h"

namespace zelk_read {

// The separators a number may hold, in the order of their probabilities.
inline constexpr std::array<char, 5> kSeparators = {'.', ',', '/', '-', ':'};
inline constexpr int kMinusSeparator = 3;  // '-' also serves as a leading minus sign

// What is known of one glyph of the line before the numbers are found.
struct LineToken {
    GlyphBox box;
    float p_digit = 0;                     // probability that it is a digit
    std::array<float, 5> p_separator{};   // ... each of kSeparators
    float p_other = 1;                     // ... not a digit (letter, symbol, speck)
};

// A number found: the tokens it spans, and what each of them is in it.
struct NumberSpan {
    int first = 0, last = -1;  // tokens first..last, inclusive
    // For each token of the span: -1 a digit, else the index of its separator
    // in kSeparators (a leading '-' is the minus sign).
    std::vector<int> roles;
    double log_probability = 0;  // of the tokens' roles in the span
};

// Where the words of a line break: true after token i when the gap to token
// i + 1 is a space between words.  Gaps count against the line's height and
// against the usual gap between its glyphs, so a number written with wide
// gaps between its digits stays one word.
// An empty position of a boxed field (its columns, gaps) between two
// tokens parts words too.
std::vector<bool> word_breaks(const std::vector<LineToken>& tokens, int line_height,
                              const std::vector<std::pair<int, int>>& gaps = {});

// The numbers of the line, left to right: each word parsed into text and
// numbers (an optional minus, digits, and groups of one separator and
// digits) by its tokens' probabilities, a change between text and a number
// inside a word being unlikely a priori.  So the O of "NO" stays a letter
// where "40213" stays a number.
std::vector<NumberSpan> find_numbers(const std::vector<LineToken>& tokens, int line_height,
                                     const std::vector<std::pair<int, int>>& gaps = {});

}  // namespace zelk_read

#endif
