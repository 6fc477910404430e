#include <gtest/gtest.h>

#include <sys/resource.h>

#include "image.h"
#include "test_support.h"

using testing_support::image_from;
using testing_support::rows_of;

TEST(NewImage, MakesHeaderWithOriginAtZero) {
    Image* im = newimage(3, 4);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->info->rows, 3);
    EXPECT_EQ(im->info->cols, 4);
    EXPECT_EQ(im->info->origin_row, 0);
    EXPECT_EQ(im->info->origin_col, 0);
    for (int i = 0; i < 3; ++i) im->data[i][3] = static_cast<unsigned char>(i);  // every row writable
    freeimage(im);
}

TEST(NewImage, AcceptsEmptySizes) {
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
    for (const Case& k : {Case{-1, 4, "Error: Bad image size (-1,4)\n"}, Case{4, -1, "Error: Bad image size (4,-1)\n"}}) {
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

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_UNDER_ASAN 1
#endif
#endif

TEST(NewImage, RowWithoutStorageEndsProcessWithStatus1) {
#ifdef ZELK_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit allows";
#endif
    // A row of 2 GiB can't be had under a small address-space limit.
    auto limited_newimage = [] {
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = rlim_t{1} << 30;
        setrlimit(RLIMIT_AS, &lim);
        newimage(2, 0x7fffffff);
    };
    EXPECT_EXIT(limited_newimage(), testing::ExitedWithCode(1), "");
    // The message goes to standard output, which the death test doesn't show.
}

TEST(Range, InsideAndOutside) {
    Image* im = newimage(3, 4);
    struct Case {
        int r, c, inside;
    };
    for (const Case& k : {Case{0, 0, 1}, Case{2, 3, 1}, Case{3, 0, 0}, Case{0, 4, 0}, Case{-1, 0, 0}, Case{0, -1, 0}})
        EXPECT_EQ(range(im, k.r, k.c), k.inside) << k.r << "," << k.c;
    freeimage(im);
}

TEST(Copy, DeepCopiesPixelsAndOriginReplacingTheHeldImage) {
    Image* src = image_from({"#.1", "2x#"});
    src->info->origin_row = 7;
    src->info->origin_col = -3;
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
