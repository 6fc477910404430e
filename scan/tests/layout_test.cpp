// layout_test.cpp - the text lines of made-up pages: their number, order,
// columns, skew and orientation, specks and blank pages, and the mapping of
// line pixels back onto the page.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "block_font.h"
#include "scan.h"

using block_font::Sheet;

namespace {

struct Text {
    int top, left;
    std::string s;
    int scale;
};

Sheet sheet_of(int rows, int cols, const std::vector<Text>& texts) {
    Sheet sheet(rows, cols);
    for (const Text& t : texts) sheet.text(t.top, t.left, t.s, t.scale);
    return sheet;
}

ImagePtr page_of(const Sheet& sheet, double degrees = 0) { return ImagePtr(block_font::turned(sheet, degrees)); }

// The box of the ink of an image; bottom < 0 without ink.
GlyphBox ink_box(Image* image) {
    GlyphBox box{image->info->rows, image->info->cols, -1, -1};
    for (int r = 0; r < image->info->rows; ++r)
        for (int c = 0; c < image->info->cols; ++c)
            if (image->data[r][c] == 0)
                box = {std::min(box.top, r), std::min(box.left, c), std::max(box.bottom, r), std::max(box.right, c)};
    return box;
}

// How upright a line of the block face stands: the share of its ink in the
// upper half of its ink box (its digits carry more ink at the top).  A stand-in
// for the recognizer's confidence.
double top_heaviness(Image* line) {
    const GlyphBox box = ink_box(line);
    if (box.bottom < 0) return 0;
    const double middle = (box.top + box.bottom) / 2.0;
    double upper = 0, all = 0;
    for (int r = box.top; r <= box.bottom; ++r)
        for (int c = box.left; c <= box.right; ++c)
            if (line->data[r][c] == 0) {
                all += 1;
                if (r < middle) upper += 1;
            }
    return upper / all;
}

// Line pixels that map onto paper of the page (none should).
int strays(const TextLine& line, Image* page) {
    int n = 0;
    for (int y = 0; y < line.ink->info->rows; ++y)
        for (int x = 0; x < line.ink->info->cols; ++x) {
            if (line.ink->data[y][x] != 0) continue;
            double col, row;
            line_to_page(line, x, y, &col, &row);
            const int r = static_cast<int>(std::lround(row)), c = static_cast<int>(std::lround(col));
            if (r < 0 || c < 0 || r >= page->info->rows || c >= page->info->cols || page->data[r][c] != 0) ++n;
        }
    return n;
}

LayoutOptions scored() {
    LayoutOptions o;
    o.score = top_heaviness;
    return o;
}

TEST(Layout, BlankAndSpeckledPagesGiveNoLine) {
    Sheet blank(300, 400);
    EXPECT_TRUE(find_text_lines(page_of(blank).get()).lines.empty());

    Sheet specks(600, 800);
    unsigned state = 7;
    for (int i = 0; i < 400; ++i) {
        state = state * 1103515245u + 12345u;
        const int r = static_cast<int>((state >> 8) % 596), c = static_cast<int>((state >> 18) % 796);
        specks.at(r, c) = 0;
        if (i % 3 == 0) specks.at(r + 1, c) = 0;
    }
    EXPECT_TRUE(find_text_lines(page_of(specks).get()).lines.empty());

    // The same specks round two lines: still two lines.
    Sheet both = specks;
    both.text(100, 100, "40213", 5);
    both.text(300, 100, "6789", 5);
    const PageLayout layout = find_text_lines(page_of(both).get());
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_LT(layout.lines[0].page_box.top, layout.lines[1].page_box.top);
}

// A dark band reaching in from the border (a shadow, the sheet's edge) is no
// line and joins none; a large digit that touches the border alone is one.
TEST(Layout, ShadowFromTheBorderIsNoLine) {
    Sheet sheet = sheet_of(400, 500, {{60, 120, "40213", 4}, {200, 120, "1,250.75", 4}});
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 60 + r / 10; ++c) sheet.at(r, c) = 0;
    const PageLayout layout = find_text_lines(page_of(sheet).get());
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].page_box.left, 120);
    EXPECT_EQ(layout.lines[1].page_box.left, 124);

    const PageLayout digit = find_text_lines(page_of(sheet_of(70, 50, {{0, 0, "7", 10}})).get());
    ASSERT_EQ(digit.lines.size(), 1u);
    EXPECT_EQ(digit.lines[0].page_box.top, 0);
    EXPECT_EQ(digit.lines[0].page_box.bottom, 69);
}

TEST(Layout, OneLineImageIsGivenWhole) {
    const ImagePtr page = page_of(sheet_of(60, 240, {{12, 10, "40213", 5}}));
    const PageLayout layout = find_text_lines(page.get());
    ASSERT_EQ(layout.lines.size(), 1u);
    const TextLine& line = layout.lines[0];
    EXPECT_EQ(line.rotation, 0);
    ASSERT_EQ(line.ink->info->rows, page->info->rows);
    ASSERT_EQ(line.ink->info->cols, page->info->cols);
    for (int r = 0; r < page->info->rows; ++r)
        for (int c = 0; c < page->info->cols; ++c) ASSERT_EQ(line.ink->data[r][c], page->data[r][c]) << r << "," << c;
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(line.to_page[i], identity[i]);
    EXPECT_EQ(line.page_box.top, 12);
    EXPECT_EQ(line.page_box.left, 10);
    EXPECT_EQ(line.page_box.bottom, 12 + 35 - 1);
    EXPECT_TRUE(line.whole);

    LayoutOptions shared;
    shared.copy_whole = false;
    const PageLayout uncopied = find_text_lines(page.get(), shared);
    ASSERT_EQ(uncopied.lines.size(), 1u);
    EXPECT_TRUE(uncopied.lines[0].whole);
    EXPECT_EQ(uncopied.lines[0].ink, nullptr);
}

TEST(Layout, OneDigitAndNumbersWithSeparatorsAreOneLine) {
    struct Case {
        const char* text;
        int pieces;  // glyphs, dots and strokes
    };
    for (const Case& c : {Case{"7", 1}, Case{"3.14", 4}, Case{"555-0123", 8}, Case{"14:05", 6}, Case{"1,250.75", 8},
                          Case{"12/03/2024", 10}}) {
        const ImagePtr page = page_of(sheet_of(80, 520, {{20, 10, c.text, 4}}));
        const PageLayout layout = find_text_lines(page.get());
        ASSERT_EQ(layout.lines.size(), 1u) << c.text;
        EXPECT_EQ(layout.lines[0].pieces, c.pieces) << c.text;
    }
}

// The segments of segment digits are pieces of their own, solid bars that
// chain into rows of their own: the rows of one line of digits are merged,
// and two lines of digits stay two.
TEST(Layout, SegmentDigitsMakeOneLinePerRow) {
    Sheet sheet(220, 300);
    auto bar = [&](int top, int left, int rows, int cols) {
        for (int r = top; r < top + rows; ++r)
            for (int c = left; c < left + cols; ++c) sheet.at(r, c) = 0;
    };
    auto eight = [&](int top, int left) {  // 28 wide, 44 high, strokes 4, gaps 2
        for (const int r : {0, 20, 40}) bar(top + r, left + 5, 4, 18);
        for (const int c : {0, 24})
            for (const int r : {4, 24}) bar(top + r + 2, left + c, 14, 4);
    };
    for (int i = 0; i < 5; ++i) eight(30, 20 + 36 * i);
    const PageLayout one = find_text_lines(page_of(sheet).get());
    ASSERT_EQ(one.lines.size(), 1u);
    EXPECT_EQ(one.lines[0].pieces, 35);

    for (int i = 0; i < 4; ++i) eight(130, 20 + 36 * i);
    const PageLayout two = find_text_lines(page_of(sheet).get());
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.lines[0].pieces, 35);
    EXPECT_EQ(two.lines[1].pieces, 28);
}

// Dot-matrix digits of dots smaller than a glyph may be: one line a row of
// digits, and the same dots strewn about are no line.
TEST(Layout, DotMatrixDigitsOfSmallDots) {
    auto dotted = [](const Sheet& blocks, int pitch) {
        Sheet dots(blocks.rows, blocks.cols);
        for (int r = 0; r + pitch <= blocks.rows; r += pitch)
            for (int c = 0; c + pitch <= blocks.cols; c += pitch)
                if (blocks.at(r, c) == 0)
                    for (int y = 0; y < pitch - 2; ++y)
                        for (int x = 0; x < pitch - 2; ++x) dots.at(r + y, c + x) = 0;
        return dots;
    };
    const Sheet one = dotted(sheet_of(100, 260, {{20, 20, "40213", 5}}), 5);
    const PageLayout layout = find_text_lines(page_of(one).get());
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_GE(layout.lines[0].page_box.height(), 7 * 5 - 2);

    const Sheet two = dotted(sheet_of(140, 260, {{20, 20, "40213", 5}, {80, 20, "678", 5}}), 5);
    EXPECT_EQ(find_text_lines(page_of(two).get()).lines.size(), 2u);
}

// Lines of several heights and lengths, one below the other.
TEST(Layout, LinesTopToBottomWhateverTheirHeight) {
    const std::vector<Text> texts = {{20, 30, "TOTAL 4011", 6},
                                     {100, 30, "12345", 3},
                                     {140, 200, "67890", 4},
                                     {200, 30, "NET 1,250.75", 2},
                                     {240, 30, "8", 8}};
    const ImagePtr page = page_of(sheet_of(330, 600, texts));
    const PageLayout layout = find_text_lines(page.get());
    ASSERT_EQ(layout.lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TextLine& line = layout.lines[i];
        EXPECT_NEAR(line.page_box.top, texts[i].top, texts[i].scale) << i;
        EXPECT_NEAR(line.page_box.height(), 7 * texts[i].scale, texts[i].scale) << i;
        EXPECT_EQ(line.column, 0);
        EXPECT_FALSE(line.whole);
        EXPECT_EQ(strays(line, page.get()), 0);
    }
}

TEST(Layout, LeftColumnBeforeRightColumn) {
    std::vector<Text> texts;
    for (int i = 0; i < 4; ++i) {
        texts.push_back({20 + 50 * i, 20, "1000" + std::to_string(i), 4});
        texts.push_back({45 + 50 * i, 320, "2000" + std::to_string(i), 4});  // lower than its left neighbour
    }
    const ImagePtr page = page_of(sheet_of(260, 560, texts));
    const PageLayout layout = find_text_lines(page.get());
    ASSERT_EQ(layout.lines.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const TextLine& line = layout.lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(line.column, i / 4) << i;
        EXPECT_EQ(line.page_box.left, i < 4 ? 20 + 4 : 320) << i;  // the 1 starts a block in
        if (i % 4 > 0) {
            EXPECT_GT(line.page_box.top, layout.lines[static_cast<std::size_t>(i - 1)].page_box.top);
        }
    }
}

// Fields left and right, each on a row of its own, are no columns.
TEST(Layout, FieldsOnRowsOfTheirOwnAreReadRowByRow) {
    std::vector<Text> texts;
    for (int i = 0; i < 6; ++i)
        texts.push_back({20 + 50 * i, i % 2 == 0 ? 20 : 340, "NET " + std::to_string(100 + i), 4});
    const PageLayout layout = find_text_lines(page_of(sheet_of(330, 560, texts)).get());
    ASSERT_EQ(layout.lines.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(layout.lines[static_cast<std::size_t>(i)].page_box.top, 20 + 50 * i) << i;
        EXPECT_EQ(layout.lines[static_cast<std::size_t>(i)].column, 0) << i;
    }
}

// A glyph broken by a white line, and one cut across, stay in their line.
TEST(Layout, BrokenGlyphsStayInTheirLine) {
    Sheet sheet = sheet_of(200, 400, {{20, 20, "40213", 4}, {100, 20, "8888", 4}});
    for (int c = 20; c < 20 + 6 * 4; ++c) sheet.at(20 + 4 * 4 + 1, c) = 1;           // the 4 across its bar's foot
    for (int c = 20 + 24 * 2; c < 20 + 24 * 2 + 20; ++c) sheet.at(100 + 13, c) = 1;  // the third 8 at its waist
    for (int c = 20 + 24 * 2; c < 20 + 24 * 2 + 20; ++c) sheet.at(100 + 14, c) = 1;
    const PageLayout layout = find_text_lines(page_of(sheet).get());
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].pieces, 6);
    EXPECT_EQ(layout.lines[1].pieces, 5);
}

// A heading across both columns comes first and parts no column.
TEST(Layout, HeadingAcrossColumns) {
    const ImagePtr page = page_of(sheet_of(240, 560,
                                           {{10, 20, "NET TOTAL 2024 - 2025", 4},
                                            {80, 20, "111", 4},
                                            {130, 20, "222", 4},
                                            {80, 340, "333", 4},
                                            {130, 340, "444", 4}}));
    const PageLayout layout = find_text_lines(page.get());
    ASSERT_EQ(layout.lines.size(), 5u);
    const int lefts[5] = {20, 20, 20, 340, 340}, tops[5] = {10, 80, 130, 80, 130};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(layout.lines[static_cast<std::size_t>(i)].page_box.left, lefts[i], 12) << i;
        EXPECT_EQ(layout.lines[static_cast<std::size_t>(i)].page_box.top, tops[i]) << i;
    }
    EXPECT_EQ(layout.lines[3].column, 1);
}

// Skewed pages: every line found, its skew measured, its image upright
// (no taller than the glyphs), and its ink all ink of the page.
class Skewed : public testing::TestWithParam<double> {};

TEST_P(Skewed, LinesComeOutStraight) {
    const double angle = GetParam();
    const Sheet sheet =
        sheet_of(220, 420, {{30, 30, "40213 555", 4}, {90, 30, "1,250.75", 4}, {150, 30, "67890 12", 4}});
    const ImagePtr page = page_of(sheet, angle);
    const PageLayout layout = find_text_lines(page.get(), scored());
    ASSERT_EQ(layout.lines.size(), 3u) << angle;
    EXPECT_EQ(layout.rotation, 0);
    EXPECT_NEAR(layout.skew, angle, 1.0);
    const int pieces[3] = {8, 8, 7};
    for (int i = 0; i < 3; ++i) {
        const TextLine& line = layout.lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(line.pieces, pieces[i]) << angle << " line " << i;
        EXPECT_NEAR(line.skew, angle, 1.0) << i;
        const GlyphBox box = ink_box(line.ink.get());
        EXPECT_LE(box.height(), 7 * 4 + 4) << angle << " line " << i;
        EXPECT_EQ(strays(line, page.get()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(UpToThirtyDegrees, Skewed, testing::Values(-30.0, -17.0, -6.0, -1.5, 2.5, 11.0, 23.0, 30.0));

// Pages turned by right angles (and a little more) are read the right way up:
// the same lines in the same order as the upright page, upright.
struct TurnCase {
    double degrees;
    int rotation;
};

class Turned : public testing::TestWithParam<TurnCase> {};

TEST_P(Turned, ReadTheRightWayUp) {
    const TurnCase& c = GetParam();
    const Sheet sheet = sheet_of(200, 300, {{20, 20, "7", 5}, {70, 20, "23", 5}, {120, 20, "5777", 5}});
    const ImagePtr page = page_of(sheet, c.degrees);
    const PageLayout layout = find_text_lines(page.get(), scored());
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(layout.rotation, c.rotation);
    for (int i = 0; i < 3; ++i) {
        const TextLine& line = layout.lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(line.pieces, i == 0 ? 1 : 2 * i) << i;
        EXPECT_EQ(line.rotation, c.rotation) << i;
        const GlyphBox box = ink_box(line.ink.get());
        EXPECT_NEAR(box.height(), 35, 3) << i;
        EXPECT_EQ(strays(line, page.get()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(RightAngles, Turned,
                         testing::Values(TurnCase{0, 0}, TurnCase{90, 90}, TurnCase{180, 180}, TurnCase{270, 270},
                                         TurnCase{97, 90}, TurnCase{172, 180}, TurnCase{-80, 270}));

TEST(Layout, WithoutAScoreTheShapeGivesTheAxis) {
    const Sheet sheet = sheet_of(120, 300, {{20, 20, "40213", 5}, {70, 20, "8888", 5}});
    for (const double degrees : {90.0, 270.0}) {
        const PageLayout layout = find_text_lines(page_of(sheet, degrees).get());
        ASSERT_EQ(layout.lines.size(), 2u);
        EXPECT_TRUE(layout.rotation == 90 || layout.rotation == 270) << layout.rotation;
        EXPECT_FALSE(layout.flipped_by_score);
    }
}

}  // namespace
