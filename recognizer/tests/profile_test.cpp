// profile_test.cpp - resampling and scans of the side profiles, the feature
// code and the flag line.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "feature_code.h"
#include "side_profiles.h"

namespace {

// Fixes the numbers behind the side profiles: rescale brings n rows to 50 entries in place,
// lrpeak, lrmax and lrmin scan a range, profile_code turns a glyph into 0/1 flags and print_flags
// writes them in groups. This helper fills a profile from a function of the row and runs rescale
// on it. The buffer has at least 53 entries preset to -1, so a read or write past the data shows
// up in the result.
std::vector<float> rescaled(int n, const std::function<float(int)>& row) {
    std::vector<float> p(static_cast<std::size_t>(std::max(n, 52) + 1), -1.0f);
    for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = row(i);
    rescale(p.data(), n);
    return p;
}

TEST(Rescale, FiftyRowsAreKeptAsTheyAre) {
    const auto p = rescaled(50, [](int i) { return 1.5f * static_cast<float>(i); });
    for (int k = 0; k < 50; ++k) EXPECT_EQ(p[k], 1.5f * static_cast<float>(k));
}

TEST(Rescale, FewerRowsInterpolateAndEndOnTheLastRow) {
    // Result k is read at position k * n / 50. For 49 rows, k = 1 lies at 0.98 and k = 49 at
    // 48.02, where the missing row 49 is replaced by row 48.
    const auto p49 = rescaled(49, [](int i) { return static_cast<float>(i); });
    EXPECT_NEAR(p49[1], 0.98f, 1e-5);
    EXPECT_NEAR(p49[48], 47.04f, 1e-4);
    EXPECT_EQ(p49[49], 48.0f);
    // 20 rows: position 19.2 would need row 20; the last row stands in.
    const auto p20 = rescaled(20, [](int i) { return static_cast<float>(i * i); });
    // Position 47 * 20 / 50 = 18.8, so 0.2 * 324 + 0.8 * 361 = 353.6.
    EXPECT_NEAR(p20[47], 353.6f, 1e-3);
    EXPECT_EQ(p20[48], 361.0f);
    EXPECT_EQ(p20[49], 361.0f);
    const auto p1 = rescaled(1, [](int) { return 7.0f; });
    for (int k = 0; k < 50; ++k) EXPECT_EQ(p1[k], 7.0f);
}

TEST(Rescale, TallerGlyphsAverageAWindowFromTheirOwnRow) {
    const auto p100 = rescaled(100, [](int i) { return static_cast<float>(i); });
    for (int k = 0; k < 50; ++k) EXPECT_EQ(p100[k], static_cast<float>(k) + 0.5f) << k;
    // The window starts at row k, and the fraction of k * 75 / 50 splits its end weights. For k =
    // 1 the fraction is 0.5: (0.5 * 1 + 4 + 0.5 * 9) / 2 = 4.5.
    const auto p75 = rescaled(75, [](int i) { return static_cast<float>(i * i); });
    EXPECT_EQ(p75[0], 0.5f);
    EXPECT_EQ(p75[1], 4.5f);
    EXPECT_EQ(p75[49], 2500.5f);
    // 51 rows: the window of result 49 reaches past the last row.
    const auto p51 = rescaled(51, [](int i) { return static_cast<float>(i); });
    // The last row stands in for row 51; reading the -1 stored there would give 25 instead of
    // 49.99.
    EXPECT_NEAR(p51[49], (0.02f * 49 + 50 + 0.98f * 50) / 2, 1e-3);
    EXPECT_EQ(p51[50], 50.0f) << "entries from 50 on are not touched";
    EXPECT_EQ(p51[52], -1.0f);
    // A window wider than twenty rows.
    const auto p2000 = rescaled(2000, [](int i) { return static_cast<float>(i); });
    // The window is 2000 / 50 = 40 rows: rows 0 to 39 average 19.5, and rows 49 to 88 average
    // 68.5.
    EXPECT_EQ(p2000[0], 19.5f);
    EXPECT_EQ(p2000[49], 68.5f);
}

TEST(Scans, SpreadAndExtremes) {
    float v[] = {3.7f, -0.5f, 2.2f};
    // Values lose their fraction towards zero before the spread is taken, and 1 is added: 3 - 0 +
    // 1 = 4.
    EXPECT_EQ(lrpeak(v, 0, 2), 4.0f);
    float flat[] = {2, 2, 2, 2};
    EXPECT_EQ(lrpeak(flat, 0, 3), 1.0f);
    // An empty range leaves the seeds -100 and 100, hence -100 - 100 + 1 = -199.
    EXPECT_EQ(lrpeak(flat, 2, 1), -199.0f);
    float big[] = {150, 150};
    EXPECT_EQ(lrpeak(big, 0, 1), 51.0f) << "the low seed of 100 stays";

    float w[] = {0, 5, 9, 1, 9, 1, 0};
    EXPECT_EQ(lrmax(w, 1, 6), 2) << "first of equal maxima";
    EXPECT_EQ(lrmin(w, 1, 6), 3) << "first of equal minima";
    EXPECT_EQ(lrmin(w, 1, 6), 3);
    EXPECT_EQ(lrmin(w, 4, 6), 5) << "the upper end is not examined";
    EXPECT_EQ(lrmax(w, 4, 6), 4);
    EXPECT_EQ(lrmin(w, 5, 7 - 1), 5);
    EXPECT_EQ(lrmax(w, 3, 2), 3) << "empty range gives its lower end";
    EXPECT_EQ(lrmin(w, 3, 3), 3);
}

Image* rectangle(int rows, int cols) {
    Image* im = newimage(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) im->data[i][j] = 0;
    return im;
}

// Returns the flags that are on, numbered from 1, so code[0] is flag 1. The array is left unset
// before the call, and the 0-or-1 check looks at all its entries.
std::set<int> flags_set(Image* glyph) {
    int code[PROFILE_FLAGS];
    EXPECT_EQ(profile_code(glyph, code), 0);
    std::set<int> on;
    for (int p = 0; p < PROFILE_FLAGS; ++p) {
        EXPECT_TRUE(code[p] == 0 || code[p] == 1);
        if (code[p] == 1) on.insert(p + 1);
    }
    return on;
}

struct CodeCase {
    std::string name;
    int rows, cols;
    std::set<int> flags;
};

class FeatureCode : public testing::TestWithParam<CodeCase> {};

// Flags shared by the solid rectangles below whatever their size; the narrow ones add 47.
const std::set<int> kSolid = {1, 2, 12, 14, 15, 20, 21, 22, 24, 32, 33, 43, 44, 45, 46};
std::set<int> with(std::set<int> s, std::initializer_list<int> more) {
    s.insert(more);
    return s;
}

TEST_P(FeatureCode, OfSolidRectangles) {
    Image* im = rectangle(GetParam().rows, GetParam().cols);
    EXPECT_EQ(flags_set(im), GetParam().flags);
    freeimage(im);
}

// Flag 47 compares rows / (cols - 1) with 2.5: 25 / 10 leaves it off, 26 / 10 sets it, and one
// column divides by zero yet still sets it.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, FeatureCode,
    testing::Values(CodeCase{"r30x20", 30, 20, kSolid}, CodeCase{"r40x10_tall", 40, 10, with(kSolid, {47})},
                    CodeCase{"aspect_exactly_2_5", 25, 11, kSolid}, CodeCase{"aspect_2_6", 26, 11, with(kSolid, {47})},
                    CodeCase{"one_column_infinite_aspect", 20, 1, with(kSolid, {47})},
                    CodeCase{"single_pixel", 1, 1, with(kSolid, {47})}, CodeCase{"tall_1200_rows", 1200, 600, kSolid}),
    [](const auto& info) { return info.param.name; });

TEST(FeatureCode, GlyphOnlyInColumnZeroOfItsRow) {
    // An L: rows whose only glyph pixel is in column 0 get right = 0.
    Image* im = rectangle(30, 20);
    for (int i = 0; i < 25; ++i)
        for (int j = 1; j < 20; ++j) im->data[i][j] = 255;
    const auto on = flags_set(im);
    // The right edge jumps by 19 columns between rows 24 and 25.
    EXPECT_TRUE(on.count(18)) << "spread of the right-edge changes above 10";
    // Flag 21 is on for solid rectangles, so its absence shows the step at the right edge changed
    // the code.
    EXPECT_FALSE(on.count(21));
    freeimage(im);
}

TEST(FlagLine, NineGroups) {
    int code[PROFILE_FLAGS] = {};
    // The first and last flag of each group are set, so a group boundary moved by one changes the
    // text.
    for (int p : {1, 17, 18, 28, 29, 31, 32, 33, 34, 39, 40, 42, 43, 46, 47, 48}) code[p - 1] = 1;
    char buf[128] = {};
    std::FILE* f = fmemopen(buf, sizeof buf, "w");
    print_flags(f, code);
    // Closing flushes the stream into buf, so it must come before the comparison.
    std::fclose(f);
    EXPECT_STREQ(buf, "10000000000000001 10000000001 101 11 100001 101 1001 1 1\n");
}

}  // namespace
