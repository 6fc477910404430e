// rules_test.cpp - boxes, comb fields, underlines, grids and frames taken
// out of small made-up fields, the digits' ink kept.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pixels.h"
#include "scan.h"

namespace {

// A field drawn in ink on paper.
class Canvas {
public:
    Canvas(int rows, int cols) : image_(newimage(rows, cols)) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) image_->data[r][c] = PIXEL_BACKGROUND;
    }
    void fill(int top, int left, int bottom, int right) {
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) image_->data[r][c] = PIXEL_INK;
    }
    // The outline of a rectangle, its sides t pixels thick.
    void frame(int top, int left, int bottom, int right, int t = 1) {
        fill(top, left, top + t - 1, right);
        fill(bottom - t + 1, left, bottom, right);
        fill(top, left, bottom, left + t - 1);
        fill(top, right - t + 1, bottom, right);
    }
    // Digit-like glyphs 16 high from (top, left): a ring, a bar, a 7.
    void zero(int top, int left) { frame(top, left, top + 15, left + 9, 2); }
    void one(int top, int left) { fill(top, left, top + 15, left + 1); }
    void seven(int top, int left) {
        fill(top, left, top + 1, left + 9);
        fill(top, left + 8, top + 15, left + 9);
    }
    Image* get() { return image_.get(); }
    int ink() const {
        int n = 0;
        for (int r = 0; r < image_->info->rows; ++r)
            for (int c = 0; c < image_->info->cols; ++c) n += image_->data[r][c] == PIXEL_INK;
        return n;
    }

private:
    ImagePtr image_;
};

struct FieldCase {
    const char* name;
    void (*draw)(Canvas&);
    int rows, cols;
    std::vector<int> glyph_lefts;  // left column of each glyph found after the rules are out
    int boxes;                     // boxes reported
    std::vector<int> empty;        // indexes of the empty ones
    bool positions;                // the boxes are digit positions (not wide cells)
};

// Four separate boxes, the third empty; the 1 touches its box's left side.
void separate_boxes(Canvas& f) {
    for (int i = 0; i < 4; ++i) f.frame(4, 4 + i * 28, 29, 25 + i * 28);
    f.zero(9, 10);
    f.one(9, 33);  // against the inside of the left side (column 32)
    f.seven(9, 94);
}
// A comb field: one outline, the cells parted by thin vertical lines.
void comb_field(Canvas& f) {
    f.frame(4, 4, 29, 104);
    for (int c = 24; c < 104; c += 20) f.fill(4, c, 29, c);
    f.zero(9, 9);
    f.seven(9, 29);
    f.one(9, 53);
    f.zero(9, 69);
    f.zero(9, 89);
}
// An underline under three digits, the first sitting on it.
void underline(Canvas& f) {
    f.one(8, 10);
    f.zero(4, 24);
    f.seven(4, 40);
    f.fill(24, 4, 25, 60);
}
// The same with a dashed underline.
void dotted_underline(Canvas& f) {
    f.one(4, 10);
    f.zero(4, 24);
    f.seven(4, 40);
    for (int c = 4; c < 60; c += 7) f.fill(24, c, 25, c + 3);
}
// A table of two rows of two cells: numbers of two digits in the upper
// ones, a 0 in the lower right one, the lower left one empty.
void table_grid(Canvas& f) {
    for (int r : {2, 26, 50}) f.fill(r, 2, r, 102);
    for (int c : {2, 52, 102}) f.fill(2, c, 50, c);
    f.one(6, 10);
    f.zero(6, 20);
    f.seven(6, 60);
    f.zero(6, 74);
    f.zero(30, 88);
}
// A display's frame, three pixels thick, round three digits.
void display_frame(Canvas& f) {
    f.frame(2, 2, 31, 61, 3);
    f.seven(9, 10);
    f.zero(9, 26);
    f.one(9, 44);
}
// A 7 alone: its bar is no rule.
void lone_seven(Canvas& f) { f.seven(4, 4); }

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class Fields : public testing::TestWithParam<FieldCase> {};

TEST_P(Fields, LinesOutDigitsKept) {
    const FieldCase& c = GetParam();
    Canvas f(c.rows, c.cols);
    c.draw(f);
    const RuleReport report = remove_rules(f.get());
    const GlyphMap map = find_glyphs(f.get());
    std::vector<int> lefts;
    for (const Glyph& g : map.glyphs) lefts.push_back(g.box.left);
    EXPECT_EQ(lefts, c.glyph_lefts);
    ASSERT_EQ(static_cast<int>(report.boxes.size()), c.boxes);
    std::vector<int> empty;
    for (std::size_t i = 0; i < report.boxes.size(); ++i) {
        if (report.boxes[i].empty) empty.push_back(static_cast<int>(i));
        EXPECT_EQ(report.boxes[i].position, c.positions) << i;
    }
    EXPECT_EQ(empty, c.empty);
    for (std::size_t i = 1; i < report.boxes.size(); ++i) {
        const GlyphBox& a = report.boxes[i - 1].box;
        const GlyphBox& b = report.boxes[i].box;
        EXPECT_TRUE(b.top > a.bottom || (b.top == a.top && b.left > a.right)) << "order at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Fields,
    testing::Values(FieldCase{"separate_boxes", separate_boxes, 34, 120, {10, 33, 94}, 4, {2}, true},
                    FieldCase{"comb_field", comb_field, 34, 110, {9, 29, 53, 69, 89}, 5, {}, true},
                    FieldCase{"underline", underline, 30, 66, {10, 24, 40}, 0, {}, false},
                    FieldCase{"dotted_underline", dotted_underline, 30, 66, {10, 24, 40}, 0, {}, false},
                    FieldCase{"table_grid", table_grid, 54, 106, {10, 20, 60, 74, 88}, 4, {2}, false},
                    FieldCase{"display_frame", display_frame, 34, 64, {10, 26, 44}, 1, {}, false},
                    FieldCase{"lone_seven", lone_seven, 24, 18, {4}, 0, {}, false}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The ink of a digit that touches or crosses a line stays: the 1 against a
// box's side and the 1 through an underline keep every pixel, and only the
// lines go.
TEST(Rules, DigitsTouchingOrCrossingKeepTheirInk) {
    Canvas box(30, 30);
    box.frame(2, 2, 27, 27);
    box.one(6, 3);  // columns 3-4, against the side at column 2
    remove_rules(box.get());
    Canvas one(30, 30);
    one.one(6, 3);
    EXPECT_EQ(box.ink(), one.ink());

    Canvas crossed(30, 80);
    crossed.fill(20, 2, 21, 77);
    crossed.one(10, 30);  // rows 10-25, through the rule's rows 20-21
    const RuleReport report = remove_rules(crossed.get());
    ASSERT_EQ(report.rules.size(), 1u);
    Canvas alone(30, 80);
    alone.one(10, 30);
    EXPECT_EQ(crossed.ink(), alone.ink());
    const GlyphMap map = find_glyphs(crossed.get());
    ASSERT_EQ(map.glyphs.size(), 1u);
    EXPECT_EQ(map.glyphs[0].box.height(), 16);
}

// Boxes come in page coordinates: the image's origin is added.
TEST(Rules, BoxesInPageCoordinates) {
    Canvas f(34, 40);
    f.frame(4, 4, 29, 25);
    f.zero(9, 10);
    f.get()->info->origin_row = 100;
    f.get()->info->origin_col = 200;
    const RuleReport report = remove_rules(f.get());
    ASSERT_EQ(report.boxes.size(), 1u);
    const GlyphBox& b = report.boxes[0].box;
    EXPECT_EQ(b.top, 105);
    EXPECT_EQ(b.left, 205);
    EXPECT_EQ(b.bottom, 128);
    EXPECT_EQ(b.right, 224);
    EXPECT_FALSE(report.boxes[0].empty);
}

}  // namespace
