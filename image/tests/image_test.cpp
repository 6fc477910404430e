// image_test.cpp - the image record: making, limits, frames, copies, range
// and the fatal report.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"
#include "test_support.h"

using testing_support::image_from;
using testing_support::rows_of;

// Checks that images are made, refused, copied, bounds-tested and stripped of their frame as
// callers rely on, by comparing header fields, pixel rows and the exact text on standard output.
// Calls that end the process run as death tests in a child process, so neither the exit nor a
// lowered memory limit reaches the other tests. Images held by a plain pointer are released by
// hand with freeimage, while ImagePtr releases its own.
TEST(NewImage, MakesHeaderWithOriginAtZero) {
    Image* im = newimage(3, 4);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->info->rows, 3);
    EXPECT_EQ(im->info->cols, 4);
    EXPECT_EQ(im->info->origin_row, 0);
    EXPECT_EQ(im->info->origin_col, 0);
    // Column 3 is the last of the four, so a row allocated too short would be overrun here, where
    // a memory checker reports it.
    for (int i = 0; i < 3; ++i) im->data[i][3] = static_cast<unsigned char>(i);  // every row writable
    freeimage(im);
}

TEST(NewImage, AcceptsEmptySizes) {
    // Zero is a valid size, not a refusal: the header must still hold both sides as given, and
    // freeimage must accept an image without pixels.
    for (auto [r, c] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        Image* im = newimage(r, c);
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(im->info->rows, r);
        EXPECT_EQ(im->info->cols, c);
        freeimage(im);
    }
}

TEST(NewImage, RefusesNegativeSizesWithMessage) {
    struct Case {
        int r, c;
        const char* text;
    };
    // One side is negative at a time, so a check that looks at rows or columns alone fails one of
    // the cases.
    for (const Case& k :
         {Case{-1, 4, "Error: Bad image size (-1,4)\n"}, Case{4, -1, "Error: Bad image size (4,-1)\n"}}) {
        testing::internal::CaptureStdout();
        Image* im = newimage(k.r, k.c);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.text);
        EXPECT_EQ(im, nullptr);
    }
}

TEST(NewImage, SizeBeyondTheMachinesStorageIsRefused) {
    // Larger than any memory: refused up front, with the record's message.
    testing::internal::CaptureStdout();
    Image* im = newimage(0x7fffffff, 0x7fffffff);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of storage in NEWIMAGE.\n");
    EXPECT_EQ(im, nullptr);
}

// 1000 rows of 1 MiB lie within the size limits, but not within an
// address-space limit of 512 MiB: one of the rows can't be had.
namespace {
// 1000 * 1048576 is 1048576000, just under 2^30 = 1073741824, so the size check lets it through
// and the failure comes from allocating a row. At 1024 rows the size check would refuse it first,
// and these tests would no longer reach that path.
constexpr int kRowsBeyondTheLimit = 1000;
constexpr int kRowBytes = 1 << 20;
// Lowers the hard limit as well, which an ordinary process can't raise again, so call this only
// inside the child of a death test.
void limit_address_space() {
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = rlim_t{1} << 29;
    setrlimit(RLIMIT_AS, &lim);
}
}  // namespace

TEST(NewImage, RowWithoutStorageEndsProcessWithStatus1) {
#ifdef ZELK_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    auto limited_newimage = [] {
        limit_address_space();
        newimage(kRowsBeyondTheLimit, kRowBytes);
    };
    EXPECT_EXIT(limited_newimage(), testing::ExitedWithCode(1), "");
    // The message goes to standard output, which the death test doesn't show.
}

TEST(Range, InsideAndOutside) {
    Image* im = newimage(3, 4);
    struct Case {
        int r, c, inside;
    };
    // The bounds are half open: (2,3) is the last pixel of a 3 by 4 image, (3,0) and (0,4) the
    // first positions past it.
    for (const Case& k : {Case{0, 0, 1}, Case{2, 3, 1}, Case{3, 0, 0}, Case{0, 4, 0}, Case{-1, 0, 0}, Case{0, -1, 0}})
        EXPECT_EQ(range(im, k.r, k.c), k.inside) << k.r << "," << k.c;
    freeimage(im);
}

TEST(Copy, DeepCopiesPixelsAndOriginReplacingTheHeldImage) {
    Image* src = image_from({"#.1", "2x#"});
    src->info->origin_row = 7;
    src->info->origin_col = -3;
    // The held image differs in size from the 2 by 3 source, so keeping its old rows or header
    // would show in the comparison.
    Image* dest = newimage(10, 10);  // released by the copy (the leak checkers see it)
    copy(&dest, src);
    ASSERT_NE(dest, src);
    EXPECT_EQ(rows_of(dest), rows_of(src));
    EXPECT_EQ(dest->info->origin_row, 7);
    EXPECT_EQ(dest->info->origin_col, -3);
    src->data[0][0] = 9;
    EXPECT_EQ(dest->data[0][0], 0) << "the copy shares no rows";
    freeimage(src);
    freeimage(dest);
}

TEST(Copy, SameVariableTwiceChangesNothing) {
    Image* im = image_from({"#."});
    Image* before = im;
    // Releasing the destination before reading the source would destroy the only image here, so
    // the pointer must come back unchanged.
    CopyVarImage(&im, &im);
    EXPECT_EQ(im, before);
    EXPECT_EQ(rows_of(im), (std::vector<std::string>{"#."}));
    freeimage(im);
    freeimage(nullptr);  // does nothing
}

TEST(SysAbort, WritesReportAndEndsWithStatus2) {
    EXPECT_EXIT(sys_abort(0, "Colour image."), testing::ExitedWithCode(2),
                "^\\*\\*\\*\\* System library ABORT 0: Colour image\\. \\*\\*\\*\\*\n$");
}

TEST(ImageLimits, SidesAndRowBlocksCounted) {
    struct Case {
        int rows, cols;
        bool allowed;
    };
    // With 32 counted on top of each row's columns, 32768 * (32736 + 32) is exactly 2^30 and
    // allowed, and one more column is refused. 20000 * 20032 = 400640000 fits, 40000 * 40032 =
    // 1601280000 doesn't.
    const Case cases[] = {
        {0, 0, true},
        {20000, 20000, true},            // a real scan
        {IMAGE_MAX_SIDE, 1, true},       // a million rows of one pixel
        {IMAGE_MAX_SIDE + 1, 0, false},  // too many rows, even empty ones
        {0, IMAGE_MAX_SIDE + 1, false},
        {2147483647, 0, false},  // "P5 0 2147483647"
        {100000, 100000, false},
        {40000, 40000, false},
        {1 << 15, (1 << 15) - 32, true},  // exactly 2^30 with the row cost
        {1 << 15, (1 << 15) - 31, false},
        {-1, 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(image_size_allowed(c.rows, c.cols), c.allowed) << c.rows << " x " << c.cols;
}

TEST(ImageLimits, NewimageRefusesBeyondThemWithTheRecordsMessage) {
    // The first pair has no pixels and fails on its side alone; the second has allowed sides and
    // fails on its area.
    for (const auto& [r, c] : {std::pair{0, 2147483647}, std::pair{100000, 100000}, std::pair{IMAGE_MAX_SIDE + 1, 1}}) {
        testing::internal::CaptureStdout();
        Image* im = newimage(r, c);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Out of storage in NEWIMAGE.\n") << r << " x " << c;
        EXPECT_EQ(im, nullptr);
    }
}

TEST(TryNewimage, SilentNullForEveryRefusal) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(try_newimage(-1, 4), nullptr);
    EXPECT_EQ(try_newimage(100000, 100000), nullptr);
    ImagePtr im(try_newimage(2, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(im);
    EXPECT_EQ(im->info->rows, 2);
    EXPECT_EQ(im->info->cols, 3);
}

TEST(TryNewimage, RowWithoutStorageGivesNullInsteadOfEndingTheProcess) {
#ifdef ZELK_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    auto limited = [] {
        limit_address_space();
        // Status 7 stands for the null result, apart from the 1 with which newimage ends the
        // process. An image returned after all would give 0 and fail the test.
        std::exit(try_newimage(kRowsBeyondTheLimit, kRowBytes) == nullptr ? 7 : 0);
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(7), "");
}

TEST(RemoveFrame, KeepsTheInsideAndReleasesEverything) {
    struct Case {
        std::vector<std::string> framed, inside;
    };
    // Each side shrinks by two, so 4 by 5 becomes 2 by 3 and 2 by 2 becomes empty. A 1 by 1 image
    // would end at -1, so it stays as it is.
    const Case cases[] = {
        {{"xxx", "x#x", "xxx"}, {"#"}},
        {{"xxxxx", "x#.#x", "x.#2x", "xxxxx"}, {"#.#", ".#2"}},
        {{"xx", "xx"}, {}},
        {{"x"}, {"x"}},  // no frame to remove
    };
    for (const Case& c : cases) {
        ImagePtr im(image_from(c.framed));
        remove_frame(im.get());
        EXPECT_EQ(rows_of(im.get()), c.inside);
        EXPECT_EQ(im->info->origin_row, 0);
    }
}

TEST(TryCopy, DeepCopyOrNull) {
    ImagePtr src(image_from({"#.1", "2x#"}));
    src->info->origin_row = 4;
    ImagePtr dup(try_copy(src.get()));
    ASSERT_TRUE(dup);
    // rows_of compares contents only; different row pointers show that the pixels aren't shared.
    EXPECT_NE(dup->data[0], src->data[0]);
    EXPECT_EQ(rows_of(dup.get()), rows_of(src.get()));
    EXPECT_EQ(dup->info->origin_row, 4);
}
