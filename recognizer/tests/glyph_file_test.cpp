// glyph_file_test.cpp - glyph_of_file: every kind of file gives its status,
// silently, and the glyph of a good file is the one zelk's own path crops.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "glyph_file.h"
#include "pipeline.h"
#include "test_support.h"

using testing_support::rows_of;
using testing_support::TempDir;

namespace {

// Runs glyph_of_file on small files written to a temporary folder and checks the status, the
// silence on both output streams and the cropped glyph. The table of cases drives one test, which
// for good files also takes the separate steps Input_PBM, invert_image and crop_glyph and expects
// the same rows. A named pipe and exhausted storage have tests of their own, the latter in a child
// process.
struct FileCase {
    std::string name;
    std::string bytes;
    GlyphStatus status;
    std::vector<std::string> glyph;  // when ok
};

class GlyphOfFile : public testing::TestWithParam<FileCase> {};

TEST_P(GlyphOfFile, StatusAndGlyph) {
    const FileCase& c = GetParam();
    TempDir dir;
    // The "folder" case passes the temporary folder itself as the path, so its bytes go unused.
    const std::string path = c.name == "folder" ? dir.path().string() : dir.write("in.pbm", c.bytes).string();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const GlyphFile g = glyph_of_file(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g.status, c.status) << glyph_status_text(g.status);
    // A glyph must be there exactly when the status is ok; the other cases end at the return
    // below.
    ASSERT_EQ(g.glyph != nullptr, c.status == GlyphStatus::ok);
    if (!g.glyph) return;
    EXPECT_EQ(rows_of(g.glyph.get()), c.glyph);
    // The same glyph as the reader, the inversion and crop_glyph give.
    testing::internal::CaptureStderr();
    const ImagePtr image(Input_PBM(path.c_str()));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(image);
    invert_image(image.get());
    int no_ink = 0;
    // crop_glyph isolates the glyph in a copy, whereas glyph_of_file does so in the loaded image
    // itself; both must give equal rows.
    const ImagePtr crop(crop_glyph(image.get(), &no_ink));
    ASSERT_TRUE(crop);
    EXPECT_EQ(rows_of(crop.get()), c.glyph);
}

// The shape in columns 3 and 4 has five pixels and beats the two single pixels in column 0. Its
// box covers rows 1 to 3, and the one pixel in it that isn't ink shows as "x".
const std::string kTwoShapes = "P1\n6 4\n1 0 0 0 0 0\n0 0 0 1 1 0\n0 0 0 1 0 0\n1 0 0 1 1 0\n";

// Raw rasters pass an explicit length because a zero byte would otherwise end the string. In
// "grey_16_bit" the second sample is 01 00, that is 256: its low byte is 0, yet it must count as
// ink. An image of 0 by 0 is readable and merely has no ink.
INSTANTIATE_TEST_SUITE_P(
    Files, GlyphOfFile,
    testing::Values(
        FileCase{"largest_shape_cropped", kTwoShapes, GlyphStatus::ok, {"##", "#x", "##"}},
        FileCase{
            "raw_bit_map_ink_at_the_border", std::string("P4\n3 2\n\xe0\x20", 10), GlyphStatus::ok, {"###", "xx#"}},
        FileCase{
            "grey_16_bit", std::string("P5\n2 2\n65535\n\x00\x00\x01\x00\x00\x00\x00\x00", 21), GlyphStatus::ok, {"#"}},
        FileCase{"no_ink", "P1\n3 2\n0 0 0\n0 0 0\n", GlyphStatus::no_ink, {}},
        FileCase{"no_pixels", "P1\n0 0\n", GlyphStatus::no_ink, {}},
        FileCase{"no_image", "hello\n", GlyphStatus::unreadable, {}},
        FileCase{"folder", "", GlyphStatus::unreadable, {}},
        FileCase{"colour_behind_a_comment", "#c\nP6\n1 1\n255\nabc", GlyphStatus::colour, {}},
        FileCase{"ascii_colour", "P3\n1 1\n255\n1 2 3\n", GlyphStatus::colour, {}},
        FileCase{"header_of_twenty_bytes", "P5\n0 2147483647\n255\n", GlyphStatus::too_large, {}},
        FileCase{"side_of_100000", "P5 100000 100000 255\n", GlyphStatus::too_large, {}}),
    [](const auto& info) { return info.param.name; });

// Opening a named pipe for reading normally blocks until a writer appears, so a reader that just
// opened the path would hang here instead of failing.
TEST(GlyphOfFile, AFifoIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const auto fifo = dir.path() / "scan.pbm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(glyph_of_file(fifo.c_str()).status, GlyphStatus::unreadable);
}

TEST(GlyphOfFile, StorageRunningOutIsAStatus) {
#ifdef ZELK_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    // A header of 20000 x 20000 and one byte of ink, repeated over the whole
    // raster: 400 MB for the image and as much again for its crop, under an
    // address-space limit of 512 MiB.  The process must go on.
    TempDir dir;
    const std::string path = dir.write("ink.pgm", "P5\n20000 20000\n255\n\x01").string();
    auto limited = [&path] {
        rlimit lim{};
        // 1 << 29 is 536870912 bytes: room for one raster of 400000000 bytes, but not for two.
        lim.rlim_cur = lim.rlim_max = rlim_t{1} << 29;
        setrlimit(RLIMIT_AS, &lim);
        const GlyphStatus status = glyph_of_file(path.c_str()).status;
        // Either status is accepted, since storage may run out at the image or at its crop. Code 7
        // sets this outcome apart from another status, which exits with 1, and from a crash.
        std::exit(status == GlyphStatus::no_crop || status == GlyphStatus::too_large ? 7 : 1);
    };
    // The limit is set inside the child process that EXPECT_EXIT starts, so the tests that follow
    // keep their full address space.
    EXPECT_EXIT(limited(), testing::ExitedWithCode(7), "");
}

// The list is kept by hand: a new status needs a line here as well as a case in glyph_status_text,
// which otherwise returns "?".
TEST(GlyphStatusText, NamesEveryStatus) {
    const std::pair<GlyphStatus, std::string> names[] = {
        {GlyphStatus::ok, "ok"},           {GlyphStatus::unreadable, "unreadable"},
        {GlyphStatus::colour, "colour"},   {GlyphStatus::no_ink, "no ink"},
        {GlyphStatus::no_crop, "no crop"}, {GlyphStatus::too_large, "too large"}};
    for (const auto& [status, text] : names) EXPECT_EQ(glyph_status_text(status), text);
}

}  // namespace
