// text_line.h - reading one text line: its glyphs found, each told a digit,
// a separator or not a digit, its words parsed into text and numbers, and
// the digits of each number read (touching ones cut, broken ones joined).
#ifndef ZELK_READER_TEXT_LINE_H
#define ZELK_READER_TEXT_LINE_H

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "numbers.h"
#include "scan.h"

namespace zelk_read {

// What a glyph is: a digit, each separator of kSeparators, not a digit.
struct KindProbabilities {
    float digit = 0;
    std::array<float, 5> separator{};
    float other = 1;
};

// The kinds of the glyphs of one line, all at once, since the line's shape
// (its height, its baseline) comes from all of them.  Each glyph is given
// cropped as the recognizers take it, with its box in the line.
using LineKinds = std::function<std::vector<KindProbabilities>(const std::vector<Image*>& glyphs,
                                                               const std::vector<GlyphBox>& boxes)>;

// One glyph as read: a digit '0'..'9', a separator, or 0 for not a digit.
struct ReadGlyph {
    GlyphBox box;
    char answer = 0;
    float confidence = 0;
    char runner_up = 0;
    float runner_up_confidence = 0;
};

struct ReadNumber {
    std::string text;    // as written, separators kept
    std::string digits;  // its digits alone
    GlyphBox box;
    double confidence = 0;  // the geometric mean of its glyphs' confidences, 0..1
    std::vector<ReadGlyph> glyphs;
};

struct ReadTextLine {
    GlyphBox box;  // of the line's glyphs; bottom < 0 when it has none
    int height = 0;
    std::vector<ReadNumber> numbers;
    std::vector<ReadGlyph> glyphs;  // every glyph, left to right
};

// The glyphs of a text line: find_glyphs' glyphs with the marks it drops
// as specks of a line of digits (the dot of "3.14", a comma, a hyphen, the
// dots of a colon) taken back where they are plausible marks, and a small
// mark merged into a digit beside it split off again.
std::vector<Glyph> text_line_glyphs(const GlyphMap& map);

// Reads a text line of the ink image the map was found in.  gaps: the
// columns of empty positions of a boxed field, which part numbers.
ReadTextLine read_text_line(const GlyphMap& map, const GlyphRecognizer& recognize, const LineKinds& kinds,
                            const std::vector<std::pair<int, int>>& gaps = {});

}  // namespace zelk_read

#endif
