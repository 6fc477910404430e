// shape_test.cpp - bounding box, framed crop, holes, perimeter and the
// 4-connected tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shape.h"
#include "test_support.h"

using testing_support::image_from;
using testing_support::rows_of;

namespace {

// Checks the measurements taken from a glyph's shape, most of them given the pixel value to look
// for. box and extract locate and crop that value, hole_metrics sums over the background regions
// it encloses, perimeter weighs boundary pixels by their neighbours, and nay4, region_4 and mark4
// work with 4-connection. Results that come back through pointers are mostly preset to impossible
// values, so that both a missing write and an unwanted one are noticed. The corners here run top
// left, bottom left, bottom right, top right, as (row, column) pairs.
TEST(Box, CornersInOrder) {
    Image* im = image_from({"....", "..#.", ".#..", "...."});
    float r[4] = {-7, -7, -7, -7}, c[4] = {-7, -7, -7, -7};
    box(im, 0, r, c);
    EXPECT_EQ((std::vector<float>{r[0], c[0], r[1], c[1], r[2], c[2], r[3], c[3]}),
              (std::vector<float>{1, 1, 2, 1, 2, 2, 1, 2}));
    float r2[4] = {-7, -7, -7, -7}, c2[4] = {-7, -7, -7, -7};
    box(im, 5, r2, c2);  // no such pixel: nothing written
    EXPECT_EQ(r2[0], -7);
    EXPECT_EQ(c2[3], -7);
    freeimage(im);
}

TEST(Extract, SinglePixelGivesThreeByThree) {
    Image* im = image_from({"....", "...#"});
    Image* out = nullptr;
    int fr = -5, fc = -5;
    // The crop gains a frame of 255 one pixel wide, so 1x1 becomes 3x3. fr and fc receive the top
    // left corner of the box in the source, here (1, 3).
    extract(im, &out, 0, &fr, &fc);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{"xxx", "x#x", "xxx"}));
    EXPECT_EQ(fr, 1);
    EXPECT_EQ(fc, 3);
    EXPECT_EQ(out->info->origin_row, 0);
    freeimage(out);
    freeimage(im);
}

TEST(Extract, OtherValuesBecomeFrameValueAndBorderGlyphGetsFullFrame) {
    // The box spans 2 rows and 3 columns from the image corner, so the result is 4x5; the frame is
    // added even where the source has no pixels beyond the glyph.
    Image* im = image_from({"#x.", "#.#", "..."});
    Image* out = nullptr;
    int fr = 0, fc = 0;
    extract(im, &out, 0, &fr, &fc);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(rows_of(out), (std::vector<std::string>{"xxxxx", "x#xxx", "x#x#x", "xxxxx"}));
    freeimage(out);
    freeimage(im);
}

TEST(Extract, NoPixelOfTheValueGivesNoImage) {
    Image* im = image_from({"..", ".."});
    // im still holds the source image, so it can be freed after out is overwritten.
    Image* out = im;  // overwritten with null
    int fr = 0, fc = 0;
    extract(im, &out, 0, &fr, &fc);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fr, -1);
    EXPECT_EQ(fc, -1);
    freeimage(im);
}

// area and perimeter are totals over all holes: two one-pixel loops give 2 and 2.414.
struct HoleCase {
    std::string name;
    std::vector<std::string> glyph;
    int holes;
    float area;
    float perimeter;
};

class Holes : public testing::TestWithParam<HoleCase> {};

TEST_P(Holes, CountAreaAndPerimeter) {
    Image* im = image_from(GetParam().glyph);
    // Kept to show that any marking done while looking for holes leaves no trace in the caller's
    // image.
    const auto before = rows_of(im);
    // Starting at -1 means the cases that expect 0 pass only if the zeros were really written.
    int holes = -1;
    float per = -1, ar = -1;
    hole_metrics(im, 0, &holes, &per, &ar);
    EXPECT_EQ(holes, GetParam().holes);
    EXPECT_FLOAT_EQ(ar, GetParam().area);
    EXPECT_NEAR(per, GetParam().perimeter, 1e-4);
    EXPECT_EQ(rows_of(im), before);
    freeimage(im);
}

// A hole is background that cannot reach the image edge by 4-connected steps. The diamond
// therefore closes its centre, although the corner pixels touch it diagonally. In the speck case
// the 255 pixel belongs to the hole, and as the middle of a row of three it has neighbours on both
// sides and weighs 1.0.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, Holes,
    testing::Values(
        HoleCase{"single_enclosed_pixel", {"###", "#.#", "###"}, 1, 1, 1.207f},
        // A 2x3 hole: all six pixels lie on its boundary, none with a pair of
        // neighbours of the lighter weights.
        HoleCase{"ring", {"#####", "#...#", "#...#", "#####"}, 1, 6, 6 * 1.207f},
        HoleCase{"two_loops_in_raster_order", {"###.", "#.#.", "####", ".#.#", ".###"}, 2, 2, 2 * 1.207f},
        HoleCase{"closed_by_diagonal_contact", {".#.", "#.#", ".#."}, 1, 1, 1.207f},
        HoleCase{"open_loop_encloses_nothing", {"###", "#..", "###"}, 0, 0, 0},
        HoleCase{"no_background_at_all", {"##", "##"}, 0, 0, 0},
        HoleCase{"speck_of_discarded_ink_inside_is_hole", {"#####", "#.x.#", "#####"}, 1, 3, 1.207f + 1.0f + 1.207f},
        HoleCase{"glyph_on_border_of_source", {"###..", "#.#..", "###.."}, 1, 1, 1.207f}),
    [](const auto& info) { return info.param.name; });

// A neighbour code adds one bit for each neighbour of the same value, such as 2 for up and 64 for
// down. The five pixels total 3 + 2.414 = 5.414.
TEST(Perimeter, StraightVerticalRunWeighsOnePerInnerPixel) {
    Image* im = image_from({"xxx", "x#x", "x#x", "x#x", "x#x", "x#x", "xxx"});
    // Ends have one neighbour (codes 64 and 2: 1.207); the three inside have
    // up and down (code 66: 1.0).
    EXPECT_NEAR(perimeter(im, 0), 3 * 1.0f + 2 * 1.207f, 1e-4);
    freeimage(im);
}

// The bent path has three pixels joined by corners alone, for a total of 1.414 + 2.414 = 3.828.
TEST(Perimeter, DiagonalPairsWeighSqrtTwo) {
    // Code 33 (lower left and upper left) weighs 1.414; 36 (lower left and
    // upper right) too.
    Image* im = image_from({"xxxxx", "x#xxx", "xx#xx", "x#xxx", "xxxxx"});
    // Middle pixel: upper left 1 + lower left 32 = 33 -> 1.414; the ends have
    // one diagonal neighbour each (codes 128, 4 -> 1.207).
    EXPECT_NEAR(perimeter(im, 0), 1.414f + 2 * 1.207f, 1e-4);
    freeimage(im);
}

TEST(Nay4, CountsNeighboursInside) {
    Image* im = image_from({"##.", "###", ".#."});
    struct Case {
        int r, c, n;
    };
    // (0,2) and (2,2) both have two ink neighbours but are background themselves, so they give 0:
    // the pixel must hold the value before its neighbours count.
    for (const Case& k : {Case{0, 0, 2}, Case{1, 1, 4}, Case{2, 1, 1}, Case{0, 2, 0}, Case{2, 2, 0}})
        EXPECT_EQ(nay4(im, k.r, k.c, 0), k.n) << k.r << "," << k.c;
    EXPECT_EQ(nay4(im, 0, 2, 1), 0) << "a background pixel with no background neighbour";
    freeimage(im);
}

TEST(Fill4, Mark4AndRegion4StayFourConnected) {
    Image* im = image_from({"#.#", ".#.", "#.#"});
    // The five ink pixels touch only at corners, so the label stops at the first one; 8-connection
    // would have turned them all into 7.
    region_4(im, 7);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"7.#", ".#.", "#.#"}));
    // Unlike mark8, the fill takes its target from the start pixel, so background can be filled as
    // well.
    mark4(im, 3, 0, 1);  // fills the background pixel (0,1) only: 4-connected
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"73#", ".#.", "#.#"}));
    mark4(im, 3, 5, 5);  // outside: nothing
    // Five ink pixels less the one labelled 7; neither mark4 call removed any more.
    EXPECT_EQ(area(im, 0), 4);
    freeimage(im);
}

}  // namespace
