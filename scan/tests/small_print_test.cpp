// small_print_test.cpp - small print enlarged before it is thresholded.
#include <gtest/gtest.h>

#include <vector>

#include "scan.h"
#include "test_support.h"

namespace {

// A grey line of a bar and a ring `height` pixels high, black on white.
ImagePtr grey_line(int height) {
    const int width = height / 2 + 2, rows = height + 8, cols = 3 * width + 12;
    ImagePtr im(newimage(rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) im->data[r][c] = 255;
    const int t = std::max(1, height / 8);
    for (int r = 4; r < 4 + height; ++r) {
        for (int c = 4; c < 4 + t; ++c) im->data[r][c] = 0;  // the bar
        for (int c = 4 + width; c < 4 + 2 * width; ++c) {
            const bool edge = r < 4 + t || r >= 4 + height - t || c < 4 + width + t || c >= 4 + 2 * width - t;
            if (edge) im->data[r][c] = 0;  // the ring
        }
    }
    return im;
}

TEST(SmallPrint, EnlargedBilinearly) {
    ImagePtr grey(testing_support::image_of({{0, 255}, {255, 0}}));
    ImagePtr large = upsample_grey(grey.get(), 2);
    ASSERT_TRUE(large);
    EXPECT_EQ(testing_support::pixels_of(large.get()), (std::vector<std::vector<int>>{
                                                            {0, 64, 191, 255},
                                                            {64, 96, 159, 191},
                                                            {191, 159, 96, 64},
                                                            {255, 191, 64, 0},
                                                        }));
    EXPECT_FALSE(upsample_grey(grey.get(), 0));
}

// Glyphs of 12 pixels are thresholded four times larger (to about 40), those
// of 32 as they are; the glyphs found are the same two.
TEST(SmallPrint, OnlySmallLinesAreEnlarged) {
    for (const auto& [height, scale] : std::vector<std::pair<int, int>>{{12, 4}, {16, 3}, {32, 1}}) {
        SCOPED_TRACE(height);
        ImagePtr grey = grey_line(height);
        LineInk line = binarize_line(grey.get());
        ASSERT_TRUE(line.ink);
        EXPECT_EQ(line.scale, scale);
        EXPECT_EQ(line.ink->info->rows, grey->info->rows * scale);
        const GlyphMap map = find_glyphs(line.ink.get());
        ASSERT_EQ(map.glyphs.size(), 2u);
        EXPECT_NEAR(map.glyphs[0].box.height(), height * scale, scale);
    }
}

}  // namespace
