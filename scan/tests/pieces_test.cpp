// pieces_test.cpp - glyphs drawn in parts: the segments of a display digit
// and the dots of a matrix digit one glyph each, real neighbours apart, a
// display's decimal point and colon kept as separators.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "pixels.h"
#include "scan.h"

namespace {

class Line {
public:
    Line(int rows, int cols) : image_(newimage(rows, cols)) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) image_->data[r][c] = PIXEL_BACKGROUND;
    }
    void fill(int top, int left, int bottom, int right) {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) image_->data[r][c] = PIXEL_INK;
    }
    // A seven-segment digit 14 wide and 27 high, segments 3 thick with gaps
    // of a pixel between them, from (top, left).
    void segments(int top, int left, int digit) {
        static constexpr std::array<int, 10> masks = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const int m = masks[static_cast<std::size_t>(digit)];
        const int t = top, l = left;
        if (m & 0x01) fill(t, l + 4, t + 2, l + 9);             // a
        if (m & 0x02) fill(t + 4, l + 11, t + 10, l + 13);      // b
        if (m & 0x04) fill(t + 16, l + 11, t + 22, l + 13);     // c
        if (m & 0x08) fill(t + 24, l + 4, t + 26, l + 9);       // d
        if (m & 0x10) fill(t + 16, l, t + 22, l + 2);           // e
        if (m & 0x20) fill(t + 4, l, t + 10, l + 2);            // f
        if (m & 0x40) fill(t + 12, l + 4, t + 14, l + 9);       // g
    }
    // A dot-matrix digit: 5 by 7 dots of 3 by 3 pixels, 5 pixels apart.
    int dots(int top, int left, const std::array<int, 7>& rows) {
        int lit = 0;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if ((rows[static_cast<std::size_t>(r)] >> (4 - c)) & 1) {
                    fill(top + 5 * r, left + 5 * c, top + 5 * r + 2, left + 5 * c + 2);
                    ++lit;
                }
        return lit;
    }
    Image* get() { return image_.get(); }

private:
    ImagePtr image_;
};

struct PiecesCase {
    const char* name;
    void (*draw)(Line&);
    int rows, cols;
    std::vector<std::array<int, 2>> glyphs;      // left and right column of each glyph
    std::vector<std::array<int, 2>> separators;  // top and left of each separator
};
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

// 1 2 . 5 in segments: the point sits low between the 2 and the 5.
void decimal(Line& f) {
    f.segments(2, 4, 1);
    f.segments(2, 26, 2);
    f.fill(26, 44, 28, 46);
    f.segments(2, 51, 5);
}
// 1 2 : 3 0
void clock(Line& f) {
    f.segments(2, 4, 1);
    f.segments(2, 26, 2);
    f.fill(9, 44, 11, 46);
    f.fill(19, 44, 21, 46);
    f.segments(2, 51, 3);
    f.segments(2, 73, 0);
}
// 1 1 in segments, 8 pixels apart: two digits.
void ones(Line& f) {
    f.segments(2, 4, 1);
    f.segments(2, 26, 1);
}
// 3 8 in dots, one dot's column apart.
void matrix(Line& f) {
    f.dots(2, 4, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E});
    f.dots(2, 34, {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E});
}
// Two solid stems close together: two 1s, not one glyph in parts.
void stems(Line& f) {
    f.fill(2, 4, 28, 6);
    f.fill(2, 12, 28, 14);
    f.fill(2, 20, 28, 22);
}

class Pieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(Pieces, OneGlyphADigit) {
    const PiecesCase& c = GetParam();
    Line f(c.rows, c.cols);
    c.draw(f);
    const GlyphMap map = find_glyphs(f.get());
    std::vector<std::array<int, 2>> glyphs, separators;
    for (const Glyph& g : map.glyphs) glyphs.push_back({g.box.left, g.box.right});
    for (const GlyphBox& b : map.separators) separators.push_back({b.top, b.left});
    EXPECT_EQ(glyphs, c.glyphs);
    EXPECT_EQ(separators, c.separators);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, Pieces,
    testing::Values(PiecesCase{"decimal", decimal, 32, 70, {{15, 17}, {26, 39}, {51, 64}}, {{26, 44}}},
                    PiecesCase{"clock", clock, 32, 92, {{15, 17}, {26, 39}, {55, 64}, {73, 86}}, {{9, 44}}},
                    PiecesCase{"ones", ones, 32, 46, {{15, 17}, {37, 39}}, {}},
                    PiecesCase{"matrix", matrix, 40, 62, {{4, 26}, {34, 56}}, {}},
                    PiecesCase{"stems", stems, 32, 28, {{4, 6}, {12, 14}, {20, 22}}, {}}),
    [](const testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

// The segments of a digit make one glyph, and its crop holds all of them.
TEST(Pieces, TheCropOfADisplayDigitHoldsEverySegment) {
    Line f(32, 24);
    f.segments(2, 4, 8);
    ImagePtr glyph = scan_glyph(f.get());
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->info->rows, 27);
    EXPECT_EQ(glyph->info->cols, 14);
    int ink = 0;
    for (int r = 0; r < 27; ++r)
        for (int c = 0; c < 14; ++c) ink += glyph->data[r][c] == PIXEL_INK;
    EXPECT_EQ(ink, 3 * 6 * 3 + 4 * 7 * 3);
}

// A matrix digit's crop is closed over the gaps between its dots: the dots
// of a 1's stem make one stroke, each row inked, where the dots alone leave
// two rows of paper between them.
TEST(Pieces, TheCropOfAMatrixDigitIsClosed) {
    Line f(44, 40);
    const int lit = f.dots(2, 4, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E});
    const GlyphMap map = find_glyphs(f.get());
    ASSERT_EQ(map.glyphs.size(), 1u);
    ASSERT_EQ(static_cast<int>(map.glyphs[0].pieces.size()), lit);
    ImagePtr crop = crop_scan_glyph(map, map.glyphs[0]);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->info->rows, 33);
    for (int r = 0; r < crop->info->rows; ++r) {
        int ink = 0;
        for (int c = 0; c < crop->info->cols; ++c) ink += crop->data[r][c] == PIXEL_INK;
        EXPECT_GE(ink, 3) << "row " << r;
    }
}

}  // namespace
