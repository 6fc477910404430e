// utils_test.cpp - thresholds, structuring-element printout, float matrices,
// the random generator and the viewer call.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "image.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::image_of;
using testing_support::pixels_of;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// The caller owns the returned image. The value is narrowed to a byte, so it should lie in 0 to
// 255.
Image* filled(int nr, int nc, int value) {
    Image* im = newimage(nr, nc);
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j) im->data[i][j] = static_cast<unsigned char>(value);
    return im;
}

// ---- threshold ------------------------------------------------------------

struct ThresholdCase {
    // A pixel at or above the level becomes 255 and one below it becomes 0: level 128 keeps 127
    // dark and lights 128. Level 0 lights everything, and 256, above every byte value, clears
    // everything.
    int level;
    std::vector<int> expected;  // for the pixels 0 1 127 128 200 255
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be reported as raw bytes.
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << "level " << c.level; }

class ThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdTest, SplitsAtTheLevel) {
    const ImagePtr h(image_of({{0, 1, 127}, {128, 200, 255}}, 3, 4));
    threshold(h.get(), GetParam().level);
    // The six expected values follow the pixels in raster order and are indexed without a check,
    // so each case must list all six.
    const auto& e = GetParam().expected;
    EXPECT_EQ(pixels_of(h.get()), (std::vector<std::vector<int>>{{e[0], e[1], e[2]}, {e[3], e[4], e[5]}}));
    // The origin given to image_of has to survive, since thresholding changes pixel values only.
    EXPECT_EQ(h.get()->info->origin_row, 3);
    EXPECT_EQ(h.get()->info->origin_col, 4);
}

INSTANTIATE_TEST_SUITE_P(Levels, ThresholdTest,
                         ::testing::Values(ThresholdCase{0, {255, 255, 255, 255, 255, 255}},
                                           ThresholdCase{128, {0, 0, 0, 255, 255, 255}},
                                           ThresholdCase{256, {0, 0, 0, 0, 0, 0}},
                                           ThresholdCase{1, {0, 255, 255, 255, 255, 255}},
                                           ThresholdCase{255, {0, 0, 0, 0, 0, 255}}));

// ---- thresh_is --------------------------------------------------------------

struct ThreshIsCase {
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within the suite.
    const char* name;
    std::vector<std::vector<int>> pixels;
    // The settled threshold with its fraction dropped: 127.5 is reported as 127, and 56.67 as 56.
    int expected;
};

void PrintTo(const ThreshIsCase& c, std::ostream* os) { *os << c.name; }

class ThreshIsTest : public ::testing::TestWithParam<ThreshIsCase> {};

TEST_P(ThreshIsTest, SettlesOnTheHalfSumOfTheMeans) {
    const ImagePtr h(image_of(GetParam().pixels));
    const auto before = pixels_of(h.get());
    // A value no image could give, so a result that was never stored shows up as a failure.
    int t = -12345;
    thresh_is(h.get(), &t);
    EXPECT_EQ(t, GetParam().expected);
    EXPECT_EQ(pixels_of(h.get()), before);  // the image is only read
}

// In a uniform image no pixel is below the mean, so the lower class is empty and counts as mean 0.
// For all200 the first T is 200, the next (0 + 200) / 2 = 100, and since 200 is still not below
// 100 it stays there.
INSTANTIATE_TEST_SUITE_P(Images, ThreshIsTest,
                         ::testing::Values(ThreshIsCase{"all255", {{255, 255, 255}, {255, 255, 255}}, 127},
                                           ThreshIsCase{"half0half255", {{0, 255, 0}, {255, 0, 255}}, 127},
                                           ThreshIsCase{"all200", {{200, 200}, {200, 200}}, 100},
                                           // mean 35: classes {0,10,30} and {100}, half-sum 56.67,
                                           // which splits the same way again.
                                           ThreshIsCase{"fourLevels", {{0, 10, 30, 100}}, 56},
                                           // 10 goes to the upper class since it is not below T = 10.
                                           ThreshIsCase{"single", {{10}}, 5}),
                         [](const ::testing::TestParamInfo<ThreshIsCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ThreshIs, ImageWithoutPixelsGivesZero) {
    // Either dimension being zero leaves no pixels to average, so all three shapes must avoid
    // dividing by a zero count. The -1 below proves that the 0 was really written.
    for (auto [nr, nc] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
        const ImagePtr h(newimage(nr, nc));
        ASSERT_NE(h.get(), nullptr);
        int t = -1;
        thresh_is(h.get(), &t);
        EXPECT_EQ(t, 0) << nr << "x" << nc;
    }
}

TEST(ThreshIs, SumsAreSinglePrecision) {
    // 5 * 2^22 pixels of 2.  A float sum of 2s stops at 2^25 (adding 2 there
    // is a tie that rounds back to even), so the first threshold is
    // 2^25 / (5 * 2^22) = 1.6; every pixel is in the upper class, whose float
    // sum stops the same way, and the threshold settles at 0.8.  Exact sums
    // would give 2, then 1.
    const ImagePtr h(filled(5 * 1024, 4096, 2));
    int t = -1;
    thresh_is(h.get(), &t);
    // The settled 0.8 is cut to 0, whereas exact sums would end at 1, so this fails if the sums
    // are widened to double.
    EXPECT_EQ(t, 0);
}

// ---- print_se ---------------------------------------------------------------

std::string captured_print_se(Image* se) {
    ::testing::internal::CaptureStdout();
    print_se(se);
    // Pushes text still held in the stdio buffer out to the captured descriptor before the capture
    // is read.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Printed both before and after the element, so every expected text here starts and ends with it.
const std::string kRule = "\n=====================================================\n";

TEST(PrintSe, NullElement) { EXPECT_EQ(captured_print_se(nullptr), kRule + " Structuring element is NULL.\n" + kRule); }

TEST(PrintSe, SizeOriginAndValues) {
    // The last pixel is 1000 % 256 = 232, which is what the printout shows. Each value is padded
    // to four places and followed by a space, and each row starts with a tab.
    const ImagePtr h(image_of({{0, 1, 255}, {7, 42, 1000 % 256}}, 1, 2));
    EXPECT_EQ(captured_print_se(h.get()), kRule +
                                              "Structuring element: 2x3 origin at (1,2)\n"
                                              "\t   0    1  255 \n"
                                              "\t   7   42  232 \n" +
                                              kRule);
}

TEST(PrintSe, EmptyElement) {
    // With no rows, the header line stands alone between the rules, and the origin of a new image
    // is (0,0).
    const ImagePtr h(newimage(0, 4));
    EXPECT_EQ(captured_print_se(h.get()), kRule + "Structuring element: 0x4 origin at (0,0)\n" + kRule);
}

// ---- f2d --------------------------------------------------------------------

TEST(F2d, RowsOfZeros) {
    float** m = f2d(2, 3);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(m[i], nullptr);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m[i][j], 0.0f) << i << "," << j;
    }
    // Rows are separate and writable.
    m[0][2] = 1.5f;
    m[1][0] = -2.0f;
    EXPECT_EQ(m[0][2], 1.5f);
    EXPECT_EQ(m[1][0], -2.0f);
    // Still zero after the write to m[0][2], so the two rows don't share storage.
    EXPECT_EQ(m[1][2], 0.0f);
    free_f2d(m);
}

TEST(F2d, EmptySizesAndNullRelease) {
    float** none = f2d(0, 3);
    ASSERT_NE(none, nullptr);
    free_f2d(none);
    float** narrow = f2d(4, 0);
    ASSERT_NE(narrow, nullptr);
    // Rows of no elements must still be non-null pointers, so that a null row can only mean a
    // failed allocation.
    for (int i = 0; i < 4; ++i) EXPECT_NE(narrow[i], nullptr);
    free_f2d(narrow);
    free_f2d(nullptr);
}

// Keeps the address space of this (child) process to what it has now plus
// `extra` bytes.
void limit_address_space(std::size_t extra) {
    // The first field of statm is the total size of the address space in pages, hence the
    // multiplication by the page size below.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const auto now = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    rlimit lim{};
    // The hard limit drops too, and an ordinary process can't raise it again. Call this only
    // inside a death test's child, or the later tests would run under the limit.
    lim.rlim_cur = lim.rlim_max = now + extra;
    setrlimit(RLIMIT_AS, &lim);
}

TEST(F2dDeathTest, RowArrayOutOfStorage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's standard error, and its anchors demand that the
    // message be all that was written there.
    EXPECT_EXIT(
        {
            limit_address_space(64u << 20);
            f2d(1 << 30, 1);  // 8 GiB of row pointers
        },
        ::testing::ExitedWithCode(1), "^Out of storage: F2D\\.\n$");
}

TEST(F2dDeathTest, RowOutOfStorageNamesTheRow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Rows of 64 MiB in a space that holds three of them.
    EXPECT_EXIT(
        {
            limit_address_space(224u << 20);
            f2d(10, 16 << 20);
        },
        ::testing::ExitedWithCode(1), "^Out of storage: F2D 3\\.\n$");
}

TEST(F2dDeathTest, NegativeSizeIsOutOfStorage) {
    EXPECT_EXIT(f2d(-1, 3), ::testing::ExitedWithCode(1), "^Out of storage: F2D\\.\n$");
    // The row array of two pointers is obtained here, so the failure comes at the first row and
    // the message names row 0.
    EXPECT_EXIT(f2d(2, -3), ::testing::ExitedWithCode(1), "^Out of storage: F2D 0\\.\n$");
}

// ---- drand32, srand32 -------------------------------------------------------

// The child is a fresh run of the test program, so the state is the one a
// process starts with.
TEST(Drand32, SequenceFromTheStartingState) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process image
    // The child reports through its exit status. The && chain fixes the order: the starting state
    // is checked before any draw, and the last comparison sees the state after the third.
    EXPECT_EXIT(
        {
            const bool ok = seed == 132531 && drand32() == 79964870.0 / 2147483647.0 &&
                            drand32() == 1792290715.0 / 2147483647.0 && drand32() == 276930536.0 / 2147483647.0 &&
                            seed == 276930536;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Drand32, SrandSetsTheState) {
    srand32(132531);
    EXPECT_EQ(seed, 132531);
    // One step multiplies the state by 16807 modulo 2147483647: 132531 * 16807 = 2227448517, less
    // 2147483647, gives 79964870. The returned value is the new state divided by the modulus.
    EXPECT_EQ(drand32(), 79964870.0 / 2147483647.0);
    EXPECT_EQ(seed, 79964870);
    // The state is the whole memory of the generator, so setting it to a value from the sequence
    // continues the sequence from there.
    srand32(79964870);
    EXPECT_EQ(drand32(), 1792290715.0 / 2147483647.0);
    EXPECT_EQ(seed, 1792290715);
}

TEST(Drand32, ZeroStateIsAFixedPointAtOne) {
    srand32(0);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(drand32(), 1.0);
        // A product of 0 is stored as the modulus itself, and the modulus times 16807 is again 0
        // modulo itself, so the state never leaves this value.
        EXPECT_EQ(seed, 2147483647);
    }
}

TEST(Drand32, MatchesTheProductModuloForManySteps) {
    srand32(1);
    // The reference needs 64 bits, since a state below 2^31 times 16807 overflows an int.
    long long x = 1;
    for (int k = 0; k < 100000; ++k) {
        x = x * 16807 % 2147483647;
        const double v = drand32();
        // ASSERT stops at the first wrong step, as one mismatch would make all later ones fail
        // too.
        ASSERT_EQ(seed, x) << "step " << k;
        ASSERT_GT(v, 0.0);
        ASSERT_LE(v, 1.0);
    }
    // The minimal standard generator's known value after 10000 steps from 1.
    srand32(1);
    for (int k = 0; k < 10000; ++k) drand32();
    EXPECT_EQ(seed, 1043618065);
}

TEST(Drand32, AnyStartingStateLandsInRange) {
    // The extremes of int, with the lowest written as a subtraction because its magnitude doesn't
    // fit an int literal. 127773 is the largest factor whose product with 16807 (2147480811) stays
    // below the modulus.
    for (int start : {-1, -2147483647 - 1, 2147483647, 127773, -127773, 42}) {
        srand32(start);
        for (int k = 0; k < 3; ++k) {
            const double v = drand32();
            EXPECT_GE(seed, 1) << start;
            EXPECT_LE(seed, 2147483647) << start;
            EXPECT_GT(v, 0.0) << start;
            EXPECT_LE(v, 1.0) << start;
        }
    }
}

// ---- Display ----------------------------------------------------------------

// A working folder and a stand-in viewer on the search path; the viewer
// records its arguments and the file it was given.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path();
        work_ = root_ / "work";
        bin_ = root_ / "bin";
        fs::create_directories(work_);
        fs::create_directories(bin_);
        old_cwd_ = fs::current_path();
        const char* path = std::getenv("PATH");
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        old_path_ = path != nullptr ? path : "";
        fs::current_path(work_);
    }
    // The working directory and PATH belong to the whole process, so they are put back for the
    // tests that follow. This runs before dir_ is destroyed, so the process has left the folder by
    // then.
    void TearDown() override {
        fs::current_path(old_cwd_);
        setenv("PATH", old_path_.c_str(), 1);
    }
    // The script copies the file it is given because Display removes that file before the test can
    // look at it. Its exit status of 3 checks that Display goes on to clean up after a viewer that
    // reports failure.
    void install_viewer() {
        const fs::path viewer = bin_ / "vimo";
        dir_.write("bin/vimo",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$#\" \"$@\" > '" +
                       (root_ / "args").string() +
                       "'\n"
                       "pwd > '" +
                       (root_ / "cwd").string() +
                       "'\n"
                       "cat \"$1\" > '" +
                       (root_ / "seen").string() +
                       "'\n"
                       "exit 3\n");
        fs::permissions(viewer, fs::perms::owner_all);
        setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    }
    TempDir dir_;
    fs::path root_, work_, bin_, old_cwd_;
    std::string old_path_;
};

TEST_F(DisplayTest, ViewerSeesTheImageAndTheFileIsRemoved) {
    install_viewer();
    const ImagePtr h(image_of({{0, 1, 2}, {3, 4, 5}}, 1, 2));
    Display(h.get());
    EXPECT_EQ(read_file(root_ / "args"), "1\nx.tmp\n");
    // The last character cut off is the newline written by pwd. Both sides are made canonical
    // because the temporary folder may be reached through a symbolic link.
    EXPECT_EQ(fs::canonical(read_file(root_ / "cwd").substr(0, read_file(root_ / "cwd").size() - 1)),
              fs::canonical(work_));
    // The file gives columns before rows, for the origin as well as the size: origin row 1, column
    // 2 is written as "2 1", and two rows of three as "3 2".
    EXPECT_EQ(read_file(root_ / "seen"), "P2\n#origin 2 1\n3 2 255\n0 1 2 \n3 4 5 \n\n");
    EXPECT_FALSE(fs::exists(work_ / "x.tmp"));
    EXPECT_TRUE(fs::is_empty(work_));
    // The image itself is untouched.
    EXPECT_EQ(pixels_of(h.get()), (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}));
}

TEST_F(DisplayTest, ReplacesAnOldTemporaryFile) {
    install_viewer();
    // Much longer than the new file, so any old content left by a missing truncation would show up
    // in what the viewer saw.
    dir_.write("work/x.tmp", std::string(5000, 'z'));
    const ImagePtr h(image_of({{255}}));
    Display(h.get());
    EXPECT_EQ(read_file(root_ / "seen"), "P2\n#origin 0 0\n1 1 255\n255 \n\n");
    EXPECT_FALSE(fs::exists(work_ / "x.tmp"));
}

TEST_F(DisplayTest, MissingViewerStillRemovesTheFile) {
    // The search path is only the empty bin folder, so a viewer installed on the machine can't be
    // started by accident.
    setenv("PATH", bin_.c_str(), 1);  // no vimo there
    const ImagePtr h(image_of({{9, 8}}));
    Display(h.get());
    EXPECT_FALSE(fs::exists(work_ / "x.tmp"));
    EXPECT_FALSE(fs::exists(root_ / "seen"));
}

TEST_F(DisplayTest, FileThatCannotBeCreatedEndsTheProcess) {
    install_viewer();
    fs::create_directory(work_ / "x.tmp");  // not even root can open a folder for writing
    const ImagePtr h(image_of({{1}}));
    // Display ends the process, so it runs in a child. The asterisks are escaped because the
    // message is matched as a regular expression.
    EXPECT_EXIT(Display(h.get()), ::testing::ExitedWithCode(2),
                "\\*\\*\\*\\* System library ABORT 0: Can't open output file\\. \\*\\*\\*\\*");
    // The child shares the file system with the test, so a viewer started there would have left
    // its args file here.
    EXPECT_FALSE(fs::exists(root_ / "args"));  // the viewer never ran
}

}  // namespace
