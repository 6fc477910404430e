// glyph_test.cpp - glyph isolation and its labelling tools, checked against
// the region-by-region order on random images.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "glyph.h"
#include "test_support.h"

using testing_support::image_from;
using testing_support::rows_of;

namespace {

// Pins down how one glyph is isolated: ext_glyph hands back a new image in which the largest
// 8-connected ink region stays 0 and the other ink becomes 255. Images are drawn as text, with '#'
// for 0, '.' for 1, 'x' for 255 and a digit for its own value. Fixed cases cover ties, contact and
// borders, then random images compare ext_glyph with glyph_by_tools, a slow reference built from
// region_8, area_loc, remark and delete_value. The Tools tests check those helpers directly, so a
// mismatch can be traced to one side.
struct GlyphCase {
    std::string name;
    std::vector<std::string> in;
    std::vector<std::string> out;
};

class ExtGlyph : public testing::TestWithParam<GlyphCase> {};

TEST_P(ExtGlyph, KeepsLargestRegion) {
    Image* in = image_from(GetParam().in);
    // Starts null so that the assertion proves the call set it; the result must also be a separate
    // image, since both are freed below.
    Image* glyph = nullptr;
    ext_glyph(in, &glyph);
    ASSERT_NE(glyph, nullptr);
    ASSERT_NE(glyph, in);
    EXPECT_EQ(rows_of(glyph), GetParam().out);
    EXPECT_EQ(rows_of(in), GetParam().in) << "the input is left alone";
    freeimage(in);
    freeimage(glyph);
}

// In the tie case both regions have area 2, and the one met first in raster order, at row 0 column
// 2, survives. In the diagonal case the chain counts as one region of 4 and beats the pair below
// it; with 4-connection it would fall into single pixels and the pair would win.
INSTANTIATE_TEST_SUITE_P(
    Regions, ExtGlyph,
    testing::Values(GlyphCase{"no_ink", {"...", "..."}, {"...", "..."}},
                    GlyphCase{"single_region", {".##.", ".#..", "...."}, {".##.", ".#..", "...."}},
                    GlyphCase{"equal_areas_first_in_raster_order_wins", {"..#", "#.#", "#.."}, {"..#", "x.#", "x.."}},
                    GlyphCase{"small_first_larger_later",
                              {"#....", ".....", ".###.", "..#.."},
                              {"x....", ".....", ".###.", "..#.."}},
                    GlyphCase{"diagonal_contact_is_one_region",
                              {"#...", ".#..", "..#.", "...#", "##.."},
                              {"#...", ".#..", "..#.", "...#", "xx.."}},
                    GlyphCase{"region_on_the_border", {"##..", "#...", "...#"}, {"##..", "#...", "...x"}},
                    GlyphCase{"ring_keeps_its_hole", {"###", "#.#", "###"}, {"###", "#.#", "###"}},
                    GlyphCase{"ink_everywhere", {"###", "###"}, {"###", "###"}},
                    GlyphCase{"many_specks",
                              {"#.#.#.", "......", "#.###.", "..#...", "#....#"},
                              {"x.x.x.", "......", "x.###.", "..#...", "x....x"}}),
    [](const auto& info) { return info.param.name; });

// Region by region, as the tools describe it: label the next region, count
// it, keep it only when strictly larger.
Image* glyph_by_tools(Image* in) {
    // Label 9 marks the region under test and 10 the best so far. Both differ from ink (0), so
    // region_8 does not find a handled region again and the loop ends once no 0 is left.
    Image* g = nullptr;
    copy(&g, in);
    int largest = 0;
    while (region_8(g, 9) == 0) {
        const int a = area_loc(g, 9);
        if (largest < a) {
            // The old best must go before the new one takes label 10, or the two would merge. With
            // areas 1 then 4, the single pixel becomes 255 and the 4 pixels become 10.
            if (largest > 0) delete_value(g, 10);
            remark(g, 9, 10);
            largest = a;
        } else {
            delete_value(g, 9);
        }
    }
    remark(g, 10, 0);
    return g;
}

TEST(ExtGlyph, SameResultAsRegionByRegionOnRandomImages) {
    // The fixed seed gives the same 200 images on each run, so a reported trial number can be
    // reproduced.
    std::mt19937 gen(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int rows = 1 + static_cast<int>(gen() % 30), cols = 1 + static_cast<int>(gen() % 30);
        // Ink probability in percent, 20 to 79, which ranges from scattered specks to nearly solid
        // images.
        const unsigned density = 20 + gen() % 60;
        Image* in = newimage(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) in->data[i][j] = (gen() % 100) < density ? 0 : 1;
        Image* fast = nullptr;
        ext_glyph(in, &fast);
        Image* slow = glyph_by_tools(in);
        ASSERT_EQ(rows_of(fast), rows_of(slow)) << "trial " << trial;
        freeimage(in);
        freeimage(fast);
        freeimage(slow);
    }
}

TEST(ExtGlyph, LargeSolidAndSpiralRegionsNeedNoDeepStack) {
    // A serpentine path one pixel wide: every pixel joins the region through
    // the one before it.
    const int n = 2001;
    Image* in = newimage(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Even rows are full; row 1 links rows 0 and 2 at the last column, row 3 links rows 2
            // and 4 at column 0. That makes 1001 * 2001 + 1000 = 2004001 ink pixels, far too many
            // for one nested call a pixel.
            const bool wall = i % 2 == 0 || (i % 4 == 1 && j == n - 1) || (i % 4 == 3 && j == 0);
            in->data[i][j] = wall ? 0 : 1;
        }
    Image* glyph = nullptr;
    ext_glyph(in, &glyph);
    EXPECT_EQ(area_loc(glyph, 0), area_loc(in, 0));
    EXPECT_EQ(area_loc(glyph, 255), 0);
    freeimage(glyph);
    freeimage(in);
}

TEST(Tools, CountLabelAndRelabel) {
    Image* im = image_from({"#.#", "..#", "x.."});
    EXPECT_EQ(area_loc(im, 0), 3);
    EXPECT_EQ(area_loc(im, 255), 1);
    // Cut to a byte, 256 would be 0 and count 3 pixels, and -255 would be 1 and count 5.
    EXPECT_EQ(area_loc(im, 256), 0) << "values outside 0..255 never match";
    EXPECT_EQ(area_loc(im, -255), 0);
    // One call labels one region and returns 0: first the lone corner pixel, then the vertical
    // pair at the right.
    EXPECT_EQ(region_8(im, 9), 0);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"9.#", "..#", "x.."}));
    EXPECT_EQ(region_8(im, 9), 0);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"9.9", "..9", "x.."}));
    EXPECT_EQ(region_8(im, 9), 1) << "no ink left";
    delete_value(im, 9);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"x.x", "..x", "x.."}));
    remark(im, 255, 1);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"...", "...", "..."}));
    remark(im, 1, 258);  // writes the low byte
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"222", "222", "222"}));
    freeimage(im);
}

TEST(Tools, Mark8FillsOnlyFromAnInkPixel) {
    Image* im = image_from({"#..#", ".#.#", "...."});
    mark8(im, 5, 0, 1);  // background: nothing
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"#..#", ".#.#", "...."}));
    // The fill crosses the diagonal to (0,0) but not the blank column 2, so the right-hand pair
    // stays ink.
    mark8(im, 5, 1, 1);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"5..#", ".5.#", "...."}));
    freeimage(im);
}

}  // namespace
