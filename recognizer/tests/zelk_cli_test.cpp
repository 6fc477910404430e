// zelk_cli_test.cpp - the zelk program seen from outside: standard output,
// standard error and exit status, one table row a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;

namespace {

const std::string kZelk = ZELK_BIN;
const std::string kSolidLine = "11000000000101100 00111010000 000 11 000000 000 1111 0 0";

// How a block file writes its header and samples.
struct Encoding {
    std::string magic, maxval_line;
    std::string ink, background, row_end;
};

// A plain bit map, one sample "1 " or "0 " a pixel.
const Encoding kPlainBits{"P1", "", "1 ", "0 ", "\n"};

// A plain bit map whose samples are written "10" for ink and "00" for
// background: every blank-separated token is one sample, however many digits
// it has.
const Encoding kTwoDigitBits{"P1", "", "10 ", "00 ", "\n"};

// A raw grey map of two bytes a sample, most significant first: ink is `ink`,
// background 0.
Encoding grey16(unsigned ink) {
    return {"P5", "65535\n", {static_cast<char>(ink >> 8), static_cast<char>(ink & 0xff)}, std::string(2, '\0'), ""};
}

// A file of a solid block of ink with a margin of background.
std::string block_file(int rows, int cols, int margin, const Encoding& e = kPlainBits) {
    std::string s = e.magic + "\n" + std::to_string(cols + 2 * margin) + " " + std::to_string(rows + 2 * margin) +
                    "\n" + e.maxval_line;
    for (int i = 0; i < rows + 2 * margin; ++i) {
        for (int j = 0; j < cols + 2 * margin; ++j) {
            const bool ink = i >= margin && i < rows + margin && j >= margin && j < cols + margin;
            s += ink ? e.ink : e.background;
        }
        s += e.row_end;
    }
    return s;
}

// A solid 30x20 block of grey ink and two specks, one beside the block's rows
// and one below it.
std::string block_and_specks() {
    std::string p2 = "P2\n30 40\n255\n";
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 30; ++j) {
            const bool block = i >= 5 && i < 35 && j >= 2 && j < 22;
            const bool speck = (i == 1 && j == 27) || (i == 38 && j == 0);
            p2 += block || speck ? "200 " : "0 ";
        }
        p2 += "\n";
    }
    return p2;
}

std::string ink_everywhere(int n) {
    std::string raw = "P4\n" + std::to_string(n) + " " + std::to_string(n) + "\n";
    raw.append(static_cast<std::size_t>(n) * (n / 8), '\xff');
    return raw;
}

std::string found(int digit) {
    return kSolidLine + "\nFound a '" + std::to_string(digit) + "'\nTHE NUMBER WAS " + std::to_string(digit) +
           "  (method 1) \n\n\n";
}

std::string unreadable(const std::string& name) {
    return "The image file '" + name + "' does not exist, or is unreadable.\n";
}

std::string header_report(int pbm_class, long long cols, long long rows, int maxval) {
    return "\nPBM file class " + std::to_string(pbm_class) + " size " + std::to_string(cols) + " columns X " +
           std::to_string(rows) + " rows Max=" + std::to_string(maxval) + "\n";
}

const std::string kDatabase4 = "4 " + kSolidLine + "\n";

// One run of zelk in a fresh working folder that holds `files`.
struct CliCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

std::vector<CliCase> cli_cases() {
    const std::string colour_report = header_report(6, 1, 1, 255) + "**** System library ABORT 0: Colour image. ****\n";
    // clang-format off
    return {
        {"usage_without_argument", {}, {},
         "Usage: zelk <image> \nThis program examines a scanned digit image\n"
         "and attempts to recognize the digit. \nUses profiles.\n",
         "", 1},
        // No prof.db either: the image fails first.
        {"missing_image_reported_before_the_database", {}, {"no such.pbm"},
         "Can't open the PBM file named 'no such.pbm'\n" + unreadable("no such.pbm"), "", 2},
        {"file_that_is_no_image", {{"notes.pbm", "hello\n"}}, {"notes.pbm"},
         "Not a PBM/PGM/PPM file.\n" + unreadable("notes.pbm"), "", 2},
        {"colour_image", {{"c.ppm", "P6\n1 1\n255\nabc"}}, {"c.ppm"}, "", colour_report, 2},
        // What netpbm's pamthreshold writes: PAM, no format of zelk's.
        {"pam_of_pamthreshold",
         {{"t.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00"}},
         {"t.pam"}, "Not a PBM/PGM/PPM file.\n" + unreadable("t.pam"), "", 2},
        {"colour_image_behind_a_comment", {{"c.pbm", "#c\nP6\n1 1\n255\nabc"}}, {"c.pbm"}, "", colour_report, 2},
        // Headers of a few bytes that ask for more than the size limits (or
        // the machine) allow: refused before anything is allocated.
        {"header_beyond_the_machines_storage", {{"big.pbm", "P5\n2000000000 2000000000\n255\n\x01"}}, {"big.pbm"},
         "Out of storage in NEWIMAGE.\n" + unreadable("big.pbm"), header_report(5, 2000000000, 2000000000, 255), 2},
        {"header_of_20_bytes_with_2147483647_rows", {{"rows.pgm", "P5\n0 2147483647\n255\n"}}, {"rows.pgm"},
         "Out of storage in NEWIMAGE.\n" + unreadable("rows.pgm"), header_report(5, 0, 2147483647, 255), 2},
        {"header_100000_by_100000", {{"square.pgm", "P5\n100000 100000\n255\n"}}, {"square.pgm"},
         "Out of storage in NEWIMAGE.\n" + unreadable("square.pgm"), header_report(5, 100000, 100000, 255), 2},
        {"header_40000_by_40000_and_one_byte", {{"one.pgm", "P5\n40000 40000\n255\n\x01"}}, {"one.pgm"},
         "Out of storage in NEWIMAGE.\n" + unreadable("one.pgm"), header_report(5, 40000, 40000, 255), 2},
        // Further arguments are ignored.
        {"recognizes_from_the_database_in_its_working_folder",
         {{"b.pbm", block_file(30, 20, 3)}, {"prof.db", "1 " + std::string(48, '1') + "\n" + kDatabase4}},
         {"b.pbm", "ignored.pbm"}, found(4), header_report(1, 26, 36, 1), 4},
        {"plain_bit_map_of_multi_digit_samples",
         {{"b.pbm", block_file(30, 20, 3, kTwoDigitBits)}, {"prof.db", kDatabase4}}, {"b.pbm"}, found(4),
         header_report(1, 26, 36, 1), 4},
        {"only_the_largest_shape_counts", {{"s.pgm", block_and_specks()}, {"prof.db", kDatabase4}}, {"s.pgm"}, found(4),
         header_report(2, 30, 40, 255), 4},
        // Two bytes a sample, most significant first: ink of 0x00ff and of
        // 0xff00 alike.
        {"grey_map_of_16_bits", {{"b.pgm", block_file(30, 20, 3, grey16(0x00ff))}, {"prof.db", kDatabase4}}, {"b.pgm"},
         found(4), header_report(5, 26, 36, 65535), 4},
        {"grey_map_of_16_bits_high_byte", {{"b.pgm", block_file(30, 20, 3, grey16(0xff00))}, {"prof.db", kDatabase4}},
         {"b.pgm"}, found(4), header_report(5, 26, 36, 65535), 4},
        {"undecided_gives_255", {{"b.pbm", block_file(30, 20, 1)}, {"prof.db", ""}}, {"b.pbm"},
         "Tie ... 0 0 0 0 0 0 0 0 0 0 \n" + kSolidLine + "\nFound a '-1'\nTHE NUMBER WAS -1  (method 1) \n\n\n",
         header_report(1, 22, 32, 1), 255},
        {"image_without_ink", {{"blank.pbm", "P1\n3 2\n0 0 0\n0 0 0\n"}, {"prof.db", kDatabase4}}, {"blank.pbm"},
         "The image holds no ink: no digit to recognize.\nTHE NUMBER WAS -1  (method 1) \n\n\n", header_report(1, 3, 2, 1),
         255},
        {"huge_image_ink_everywhere", {{"ink.pbm", ink_everywhere(4000)}, {"prof.db", kDatabase4}}, {"ink.pbm"}, found(4),
         header_report(4, 4000, 4000, 1), 4},
    };
    // clang-format on
}

class ZelkRun : public testing::TestWithParam<CliCase> {};

TEST_P(ZelkRun, OutputErrorAndStatus) {
    const CliCase& c = GetParam();
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const auto r = run(kZelk, c.args, dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZelkRun, testing::ValuesIn(cli_cases()),
                         [](const auto& info) { return info.param.name; });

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

TEST(ZelkCli, ShippedSampleWithShippedDatabase) {
    TempDir dir;
    dir.write("prof.db", read_file(ZELK_DB));
    const auto r = run(kZelk, {std::string(ZELK_SAMPLES) + "/three.pbm"}, dir.path());
    EXPECT_EQ(r.err, "\nPBM file class 4 size 92 columns X 92 rows Max=1\n");
    ASSERT_GE(r.out.size(), 60u);
    // Flag line, found line and result line agree with the exit status.
    const std::string tail =
        "THE NUMBER WAS " + std::to_string(r.status == 255 ? -1 : r.status) + "  (method 1) \n\n\n";
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_NE(r.out.find("Found a '"), std::string::npos);
}

// What netpbm makes of a grey scan of dark ink on white paper (the sample
// three, its edges smoothed): each command writes "scan" from "grey.pgm".
// pamthreshold alone writes PAM, which zelk refuses; through pamtopnm it is
// a bit map. A plain bit map without blanks between the bits is read as one
// multi-digit value per token, as the same tokens separated as one value
// each ("same_as") are.
TEST(ZelkCli, NetpbmConversionsOfAGreyScan) {
    const char* three = "THE NUMBER WAS 3  (method 1) \n\n\n";
    // The raster of a plain bit map, each token written as 1 when it holds
    // ink (any 1) and 0 when not, one value a token.
    const char* token_values =
        "pamthreshold grey.pgm | pamtopnm -plain | "
        "awk 'NR <= 2 { print; next } { for (i = 1; i <= NF; i++) printf \"%d \", $i ~ /1/; print \"\" }' > scan";
    struct Case {
        const char* name;
        const char* command;
        std::string out;  // the whole standard output, or its end when ends_with
        bool ends_with;
        int status;
        const char* same_as;  // another command whose scan gives the same run
    } cases[] = {
        {"pamthreshold alone: PAM", "pamthreshold grey.pgm > scan",
         "Not a PBM/PGM/PPM file.\nThe image file 'scan' does not exist, or is unreadable.\n", false, 2, nullptr},
        {"pamthreshold | pamtopnm", "pamthreshold grey.pgm | pamtopnm > scan", three, true, 3, nullptr},
        {"pgmtopbm -threshold", "pgmtopbm -threshold grey.pgm > scan", three, true, 3, nullptr},
        {"plain bit map, blanks between bits", "pamthreshold grey.pgm | pamtopnm -plain | sed '3,$ s/./& /g' > scan",
         three, true, 3, nullptr},
        {"plain bit map, no blanks: multi-digit values", "pamthreshold grey.pgm | pamtopnm -plain > scan", "", true, -1,
         token_values},
    };
    TempDir dir;
    dir.write("prof.db", read_file(ZELK_DB));
    const auto made =
        run("/bin/sh", {"-c", "pbmtopgm 3 3 '" + std::string(ZELK_SAMPLES) + "/three.pbm' | pamdepth 255 > grey.pgm"},
            dir.path());
    if (made.status == 127 || made.err.find("not found") != std::string::npos)
        GTEST_SKIP() << "netpbm is missing: " << made.err;
    ASSERT_EQ(made.status, 0) << made.err;
    const auto grey = run(kZelk, {"grey.pgm"}, dir.path());
    EXPECT_NE(grey.status, 3) << "the grey scan itself must not pass for the digit";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto conversion = run("/bin/sh", {"-c", c.command}, dir.path());
        ASSERT_EQ(conversion.status, 0) << conversion.err;
        const auto r = run(kZelk, {"scan"}, dir.path());
        if (c.same_as) {
            ASSERT_EQ(run("/bin/sh", {"-c", c.same_as}, dir.path()).status, 0);
            const auto same = run(kZelk, {"scan"}, dir.path());
            EXPECT_EQ(r.out, same.out);
            EXPECT_EQ(r.status, same.status);
            EXPECT_EQ(r.out.find(three), std::string::npos) << r.out;
            continue;
        }
        if (c.ends_with) {
            ASSERT_GE(r.out.size(), c.out.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.status, c.status);
    }
}

}  // namespace
