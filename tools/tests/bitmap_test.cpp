// The thinning step of the rendered damage: strokes of 5 pixels and more get
// thinner, thinner strokes are left whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap.h"

using zelk_tools::Bitmap;

namespace {

// A picture from rows of '#' (ink) and '.'.
Bitmap picture(const std::vector<std::string>& rows) {
    Bitmap b{static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), {}};
    for (const auto& r : rows)
        for (const char c : r) b.ink.push_back(c == '#' ? 1 : 0);
    return b;
}

// A bar `width` pixels wide and 40 tall in a picture of 44 by 16.
Bitmap bar(int width) {
    std::vector<std::string> rows(44, std::string(16, '.'));
    for (int r = 2; r < 42; ++r)
        for (int c = 0; c < width; ++c) rows[r][3 + c] = '#';
    return picture(rows);
}

struct ThinCase {
    int width;
    bool thinned;
    std::size_t ink_after;
};

TEST(ErodeKeepingStrokes, ThinsOnlyStrokesThatKeepHalfTheirInk) {
    // A bar of width w thinned loses its outline, (w - 2) * 38 pixels stay;
    // one of 4 would keep 76 of its 160.
    for (const ThinCase c : {ThinCase{1, false, 40}, ThinCase{2, false, 80}, ThinCase{3, false, 120},
                             ThinCase{4, false, 160}, ThinCase{5, true, 114}, ThinCase{9, true, 266}}) {
        SCOPED_TRACE("bar of width " + std::to_string(c.width));
        Bitmap b = bar(c.width);
        const Bitmap before = b;
        EXPECT_EQ(zelk_tools::erode_keeping_strokes(b), c.thinned);
        EXPECT_EQ(zelk_tools::ink_count(b), c.ink_after);
        if (!c.thinned) {
            EXPECT_EQ(b.ink, before.ink);
        }
    }
}

TEST(ErodeKeepingStrokes, ThinsTheOutlineOfAThickRingAndKeepsItsHole) {
    Bitmap b = picture({
        "............",
        ".##########.",
        ".##########.",
        ".##########.",
        ".##########.",
        ".####..####.",
        ".####..####.",
        ".##########.",
        ".##########.",
        ".##########.",
        ".##########.",
        "............",
    });
    ASSERT_TRUE(zelk_tools::erode_keeping_strokes(b));
    const Bitmap want = picture({
        "............",
        "............",
        "..########..",
        "..########..",
        "..###..###..",
        "..##....##..",
        "..##....##..",
        "..###..###..",
        "..########..",
        "..########..",
        "............",
        "............",
    });
    EXPECT_EQ(b.ink, want.ink);
}

TEST(ErodeKeepingStrokes, InkAtTheBorderIsOutlineAndAnEmptyPictureStays) {
    Bitmap full =
        picture({"########", "########", "########", "########", "########", "########", "########", "########"});
    ASSERT_TRUE(zelk_tools::erode_keeping_strokes(full));
    EXPECT_EQ(
        full.ink,
        picture({"........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", "........"}).ink);
    Bitmap empty = picture({"....", "...."});
    EXPECT_TRUE(zelk_tools::erode_keeping_strokes(empty));
    EXPECT_EQ(zelk_tools::ink_count(empty), 0u);
}

}  // namespace
