// The zelk program seen from outside: standard output, standard error and
// exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;

namespace {

const std::string kZelk = ZELK_BIN;
const std::string kSolidLine = "11000000000101100 00111010000 000 11 000000 000 1111 0 0";

// P1 file of a solid block of ink with a margin of background.
std::string block_file(int rows, int cols, int margin) {
    std::string s = "P1\n" + std::to_string(cols + 2 * margin) + " " + std::to_string(rows + 2 * margin) + "\n";
    for (int i = 0; i < rows + 2 * margin; ++i) {
        for (int j = 0; j < cols + 2 * margin; ++j) {
            const bool ink = i >= margin && i < rows + margin && j >= margin && j < cols + margin;
            s += ink ? "1 " : "0 ";
        }
        s += "\n";
    }
    return s;
}

TEST(ZelkCli, UsageWithoutArgument) {
    TempDir dir;
    const auto r = run(kZelk, {}, dir.path());
    EXPECT_EQ(r.out,
              "Usage: zelk <image> \nThis program examines a scanned digit image\n"
              "and attempts to recognize the digit. \nUses profiles.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(ZelkCli, MissingImageIsReportedBeforeTheDatabaseIsOpened) {
    TempDir dir;  // no prof.db either: the image fails first
    const auto r = run(kZelk, {"no such.pbm"}, dir.path());
    EXPECT_EQ(r.out,
              "Can't open the PBM file named 'no such.pbm'\n"
              "The image file 'no such.pbm' does not exist, or is unreadable.\n");
    EXPECT_EQ(r.status, 2);
}

TEST(ZelkCli, FileThatIsNoImage) {
    TempDir dir;
    dir.write("notes.pbm", "hello\n");
    const auto r = run(kZelk, {"notes.pbm"}, dir.path());
    EXPECT_EQ(r.out, "Not a PBM/PGM/PPM file.\nThe image file 'notes.pbm' does not exist, or is unreadable.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
}

TEST(ZelkCli, HeaderAskingForMoreStorageThanTheMachineHas) {
    // 2e9 by 2e9 pixels in a file of a few bytes: refused at once instead of
    // being allocated row by row until the system kills the process.
    TempDir dir;
    dir.write("big.pbm", "P5\n2000000000 2000000000\n255\n\x01");
    const auto r = run(kZelk, {"big.pbm"}, dir.path());
    EXPECT_EQ(r.out, "Out of storage in NEWIMAGE.\nThe image file 'big.pbm' does not exist, or is unreadable.\n");
    EXPECT_EQ(r.err, "\nPBM file class 5 size 2000000000 columns X 2000000000 rows Max=255\n");
    EXPECT_EQ(r.status, 2);
}

TEST(ZelkCli, ColourImageEndsWithStatus2) {
    TempDir dir;
    dir.write("c.ppm", "P6\n1 1\n255\nabc");
    const auto r = run(kZelk, {"c.ppm"}, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "\nPBM file class 6 size 1 columns X 1 rows Max=255\n"
              "**** System library ABORT 0: Colour image. ****\n");
    EXPECT_EQ(r.status, 2);
}

// The database of the working folder first, else the one installed beside
// the program (a copy of zelk in a folder of its own), else the report.
TEST(ZelkCli, DatabaseOfTheWorkingFolderElseOfTheInstallation) {
    const std::string four = "4 " + kSolidLine + "\n", seven = "7 " + kSolidLine + "\n";
    const std::string found4 = kSolidLine + "\nFound a '4'\nTHE NUMBER WAS 4  (method 1) \n\n\n";
    const std::string found7 = kSolidLine + "\nFound a '7'\nTHE NUMBER WAS 7  (method 1) \n\n\n";
    struct Case {
        const char* name;
        std::string working, installed;  // database contents; "-" for none
        std::string out;
        int status;
    } cases[] = {
        {"neither", "-", "-", "ERROR: No database!\n", 2},
        {"working folder only", four, "-", found4, 4},
        {"installation only", "-", seven, found7, 7},
        {"both: the working folder's", four, seven, found4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir.path() / "app");
        std::filesystem::create_directories(dir.path() / "work");
        std::filesystem::copy_file(kZelk, dir.path() / "app" / "zelk");
        dir.write("work/b.pbm", block_file(30, 20, 2));
        if (c.working != "-") dir.write("work/prof.db", c.working);
        if (c.installed != "-") dir.write("app/prof.db", c.installed);
        const auto r = run((dir.path() / "app" / "zelk").string(), {"b.pbm"}, dir.path() / "work");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "\nPBM file class 1 size 24 columns X 34 rows Max=1\n");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(ZelkCli, RecognizesFromTheDatabaseInItsWorkingFolder) {
    TempDir dir;
    dir.write("b.pbm", block_file(30, 20, 3));
    dir.write("prof.db", "1 " + std::string(48, '1') + "\n4 " + kSolidLine + "\n");
    const auto r = run(kZelk, {"b.pbm", "ignored.pbm"}, dir.path());
    EXPECT_EQ(r.out, kSolidLine + "\nFound a '4'\nTHE NUMBER WAS 4  (method 1) \n\n\n");
    EXPECT_EQ(r.err, "\nPBM file class 1 size 26 columns X 36 rows Max=1\n");
    EXPECT_EQ(r.status, 4);
}

TEST(ZelkCli, OnlyTheLargestShapeCounts) {
    TempDir dir;
    // A solid 30x20 block of grey ink and two specks, one beside the block's
    // rows and one below it.
    std::string p2 = "P2\n30 40\n255\n";
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 30; ++j) {
            const bool block = i >= 5 && i < 35 && j >= 2 && j < 22;
            const bool speck = (i == 1 && j == 27) || (i == 38 && j == 0);
            p2 += block || speck ? "200 " : "0 ";
        }
        p2 += "\n";
    }
    dir.write("s.pgm", p2);
    dir.write("prof.db", "4 " + kSolidLine + "\n");
    const auto r = run(kZelk, {"s.pgm"}, dir.path());
    EXPECT_EQ(r.out, kSolidLine + "\nFound a '4'\nTHE NUMBER WAS 4  (method 1) \n\n\n");
    EXPECT_EQ(r.status, 4);
}

TEST(ZelkCli, UndecidedGives255) {
    TempDir dir;
    dir.write("b.pbm", block_file(30, 20, 1));
    dir.write("prof.db", "");
    const auto r = run(kZelk, {"b.pbm"}, dir.path());
    EXPECT_EQ(r.out, "Tie ... 0 0 0 0 0 0 0 0 0 0 \n" + kSolidLine + "\nFound a '-1'\nTHE NUMBER WAS -1  (method 1) \n\n\n");
    EXPECT_EQ(r.status, 255);
}

TEST(ZelkCli, ImageWithoutInk) {
    TempDir dir;
    dir.write("blank.pbm", "P1\n3 2\n0 0 0\n0 0 0\n");
    dir.write("prof.db", "4 " + kSolidLine + "\n");
    const auto r = run(kZelk, {"blank.pbm"}, dir.path());
    EXPECT_EQ(r.out, "The image holds no ink: no digit to recognize.\nTHE NUMBER WAS -1  (method 1) \n\n\n");
    EXPECT_EQ(r.status, 255);
}

TEST(ZelkCli, HugeImageInkEverywhere) {
    TempDir dir;
    const int n = 4000;
    std::string raw = "P4\n" + std::to_string(n) + " " + std::to_string(n) + "\n";
    raw.append(static_cast<std::size_t>(n) * (n / 8), '\xff');
    dir.write("ink.pbm", raw);
    dir.write("prof.db", "4 " + kSolidLine + "\n");
    const auto r = run(kZelk, {"ink.pbm"}, dir.path());
    EXPECT_EQ(r.out, kSolidLine + "\nFound a '4'\nTHE NUMBER WAS 4  (method 1) \n\n\n");
    EXPECT_EQ(r.status, 4);
}

TEST(ZelkCli, ShippedSampleWithShippedDatabase) {
    TempDir dir;
    dir.write("prof.db", read_file(ZELK_DB));
    const auto r = run(kZelk, {std::string(ZELK_SAMPLES) + "/three.pbm"}, dir.path());
    EXPECT_EQ(r.err, "\nPBM file class 4 size 92 columns X 92 rows Max=1\n");
    ASSERT_GE(r.out.size(), 60u);
    // Flag line, found line and result line agree with the exit status.
    const std::string tail = "THE NUMBER WAS " + std::to_string(r.status == 255 ? -1 : r.status) + "  (method 1) \n\n\n";
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_NE(r.out.find("Found a '"), std::string::npos);
}

}  // namespace
