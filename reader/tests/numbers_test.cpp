// numbers_test.cpp - the words and numbers of a line from its tokens'
// probabilities, on lines written as strings of made-up tokens.
#include "numbers.h"
#include "text_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using zelk_read::find_numbers;
using zelk_read::kSeparators;
using zelk_read::LineToken;
using zelk_read::NumberSpan;

constexpr int kHeight = 40;

// One token a character: a digit is surely a digit, a letter surely not,
// a separator surely that separator; 'O' and 'l' look like digits (0.6),
// 'o' is a digit-like blob of 0.3.  A blank is a space between words; the
// glyphs are 20 wide with gaps of 4, a space 16 more.
struct Line {
    std::vector<LineToken> tokens;
    std::string chars;  // the character of each token
};

Line line_of(const std::string& text, int gap = 4, int space = 20) {
    Line line;
    int x = 0;
    for (char c : text) {
        if (c == ' ') {
            x += space;
            continue;
        }
        LineToken t;
        t.box = GlyphBox{0, x, kHeight - 1, x + 19};
        t.p_other = 0.02f;
        if (c >= '0' && c <= '9') {
            t.p_digit = 0.96f;
        } else if (std::string(kSeparators.begin(), kSeparators.end()).find(c) != std::string::npos) {
            const auto k = std::string(kSeparators.begin(), kSeparators.end()).find(c);
            t.p_separator[k] = 0.9f;
            t.box.left = x;
            t.box.right = x + 5;
            t.box.top = kHeight - 6;
            t.p_other = 0.08f;
            x -= 14;
        } else if (c == 'O' || c == 'l') {
            t.p_digit = 0.6f;
            t.p_other = 0.4f;
        } else if (c == 'o') {
            t.p_digit = 0.3f;
            t.p_other = 0.7f;
        } else {
            t.p_other = 0.97f;
            t.p_digit = 0.03f;
        }
        line.tokens.push_back(t);
        line.chars += c;
        x += 20 + gap;
    }
    return line;
}

// The numbers as zelk-read prints them: each in its roles, blank between.
std::string numbers_text(const Line& line) {
    std::string out;
    for (const NumberSpan& s : find_numbers(line.tokens, kHeight)) {
        if (!out.empty()) out += ' ';
        for (int i = s.first; i <= s.last; ++i) {
            const int role = s.roles[static_cast<std::size_t>(i - s.first)];
            out += role < 0 ? line.chars[static_cast<std::size_t>(i)] : kSeparators[static_cast<std::size_t>(role)];
        }
    }
    return out;
}

struct Case {
    const char* text;
    const char* numbers;
};

class FindNumbers : public testing::TestWithParam<Case> {};

TEST_P(FindNumbers, ReadsTheNumbersAsWritten) {
    EXPECT_EQ(numbers_text(line_of(GetParam().text)), GetParam().numbers) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Lines, FindNumbers,
                         testing::Values(Case{"Invoice 40213", "40213"}, Case{"Total: 1,250.75 EUR", "1,250.75"},
                                         Case{"12/03/2024", "12/03/2024"}, Case{"3.14", "3.14"},
                                         Case{"HELLO WORLD", ""}, Case{"NO", ""}, Case{"label", ""},
                                         Case{"Tel. 555-0123", "555-0123"}, Case{"14:05", "14:05"},
                                         Case{"-42 C", "-42"}, Case{"No. 40213", "40213"},
                                         Case{"Date 12/03/2024 Ref 4471", "12/03/2024 4471"},
                                         Case{"40213.", "40213"}, Case{"4011kg", "4011"}, Case{"A-42", "42"}, Case{"T:-42", "-42"},
                                         Case{"12kg34", "12 34"}, Case{"12 34", "12 34"},
                                         Case{"", ""}, Case{":-.", ""}));

TEST(WordBreaks, AnEmptyBoxPartsNumbers) {
    Line date = line_of("0708");
    EXPECT_EQ(numbers_text(date), "0708");
    const int between = (date.tokens[1].box.right + date.tokens[2].box.left) / 2;
    EXPECT_EQ(zelk_read::word_breaks(date.tokens, kHeight, {{between, between}})[1], true);
}

TEST(WordBreaks, WideGapsOfAWholeNumberKeepItOneWord) {
    // Every gap is a space's width: the line's usual gap, not a space.
    EXPECT_EQ(numbers_text(line_of("40213", 24)), "40213");
    // Beside a narrow 1 the gaps are wider, as in a monospaced face.
    Line ones = line_of("4011");
    for (std::size_t i = 2; i < 4; ++i) {
        ones.tokens[i].box.left += 7;
        ones.tokens[i].box.right -= 7;
    }
    EXPECT_EQ(numbers_text(ones), "4011");
}

}  // namespace

namespace {

// An ink image (ink 0, paper 1) with the given rectangles inked.
struct Rect {
    int top, left, bottom, right;
};
ImagePtr ink_of(int rows, int cols, const std::vector<Rect>& rects) {
    ImagePtr img(newimage(rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) img->data[r][c] = 1;
    for (const Rect& x : rects)
        for (int r = x.top; r <= x.bottom; ++r)
            for (int c = x.left; c <= x.right; ++c) img->data[r][c] = 0;
    return img;
}

std::vector<GlyphBox> boxes_of(const std::vector<Glyph>& glyphs) {
    std::vector<GlyphBox> b;
    for (const Glyph& g : glyphs) b.push_back(g.box);
    return b;
}

bool has_box(const std::vector<GlyphBox>& boxes, const Rect& r) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const GlyphBox& b) {
        return b.top == r.top && b.left == r.left && b.bottom == r.bottom && b.right == r.right;
    });
}

TEST(TextLineGlyphs, MarksOfNumbersAreGlyphsOfTheirOwn) {
    // Bars 40 high as digits; a dot at the baseline close beside the first
    // (find_glyphs merges it or drops it), a colon's two dots, a hyphen.
    const Rect dot{44, 26, 49, 31}, colon{20, 88, 49, 93}, hyphen{24, 152, 28, 165};
    ImagePtr ink = ink_of(60, 220, {{10, 10, 49, 22}, dot, {10, 36, 49, 48}, {10, 62, 49, 74}, {20, 88, 25, 93},
                                    {44, 88, 49, 93}, {10, 110, 49, 122}, {10, 136, 49, 148}, hyphen,
                                    {10, 170, 49, 182}});
    const GlyphMap map = find_glyphs(ink.get());
    const std::vector<GlyphBox> boxes = boxes_of(zelk_read::text_line_glyphs(map));
    EXPECT_TRUE(has_box(boxes, dot));
    EXPECT_TRUE(has_box(boxes, colon));
    EXPECT_TRUE(has_box(boxes, hyphen));
    EXPECT_EQ(boxes.size(), 9u);  // six digits and three marks
    // A speck far below a mark's size stays out.
    ImagePtr specked = ink_of(60, 80, {{10, 10, 49, 22}, {48, 30, 48, 30}, {10, 40, 49, 52}});
    EXPECT_EQ(zelk_read::text_line_glyphs(find_glyphs(specked.get())).size(), 2u);
}

}  // namespace
