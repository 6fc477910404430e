// pbm_test.cpp - the portable bitmap reader and writer: files read, files
// refused, the statuses of read_pbm, the written form and the round trip.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "image.h"
#include "test_support.h"

using testing_support::pixels_of;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// Writes small image files into a temporary folder, reads them with Input_PBM and read_pbm, and
// compares pixels, origin, status and captured messages; the writer is checked by the exact text
// of its output and by reading it back. Tables of cases feed the parameterised tests, and each
// case's name becomes part of the test name. The origin globals PBM_SE_ORIGIN_ROW and
// PBM_SE_ORIGIN_COL are shared by the tests of one process, so tests check that they are 0 after a
// read or set them back.
struct ReadCase {
    std::string name;
    std::string bytes;
    std::vector<std::vector<int>> pixels;
    // Row comes first here but column first in the file: "#origin 5 6" is expected as row 6,
    // column 5. A case without an origin line expects 0 for both.
    int origin_row = 0;
    int origin_col = 0;
};

class ReadsFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsFile, PixelsAndOrigin) {
    TempDir dir;
    const auto path = dir.write("in.pbm", GetParam().bytes);
    // Input_PBM reports the header on standard error. It is captured only to keep the test output
    // short, and InputPbm.ReportsHeaderOnStandardError checks the text.
    testing::internal::CaptureStderr();
    Image* im = Input_PBM(path.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(pixels_of(im), GetParam().pixels);
    EXPECT_EQ(im->info->origin_row, GetParam().origin_row);
    EXPECT_EQ(im->info->origin_col, GetParam().origin_col);
    // The origin belongs to the image once the file is read; the globals must be 0 again, or the
    // next image read could inherit it.
    EXPECT_EQ(PBM_SE_ORIGIN_ROW, 0);
    EXPECT_EQ(PBM_SE_ORIGIN_COL, 0);
    freeimage(im);
    // read_pbm reads the same, silently.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const PbmRead r = read_pbm(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Must stop the test on failure, since the lines below dereference the image.
    ASSERT_EQ(r.status, PbmStatus::ok);
    EXPECT_EQ(pixels_of(r.image.get()), GetParam().pixels);
    EXPECT_EQ(r.image->info->origin_row, GetParam().origin_row);
    EXPECT_EQ(r.image->info->origin_col, GetParam().origin_col);
}

// 0xA5 is 10100101 and the top two bits of 0xFF complete the ten pixels of row 0; the other six
// are padding. Row 1 takes 0x40 and the top two bits of 0x3F, both 0. The padding bits are all 1,
// so a reader that ran on through them would get row 1 wrong.
const std::string kRaw10 = std::string("P4\n10 2\n") + "\xA5\xFF" + "\x40\x3F";

// Files with a zero byte pass an explicit length, because a string built from the bare literal
// would stop there; change it along with the bytes. Plain values keep their low byte: 300 - 256 =
// 44, and -1 gives 255. Raw two-byte samples are scaled: with maximum 1000, 500 gives 127.5 and
// reads as 128, 1 reads as 1, and 2000 is held at 255. Case names must be unique and made of
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadsFile,
    testing::Values(
        ReadCase{"plain_bitmap", "P1\n3 2\n1 0 1\n0 1 0\n", {{1, 0, 1}, {0, 1, 0}}},
        ReadCase{"comments_and_blank_lines_before_magic", "\n# a scan\n\n#origin 5 6\nP1\n2 1\n1 0\n", {{1, 0}}, 6, 5},
        ReadCase{"origin_keyword_in_capitals", "P1\n#ORIGIN 3 4\n1 1\n1\n", {{1}}, 4, 3},
        ReadCase{"origin_mixed_case_negative", "P1\n#OriGin -2 +7\n1 1\n0\n", {{0}}, 7, -2},
        ReadCase{"blank_before_keyword_is_a_comment", "P1\n# origin 3 4\n1 1\n1\n", {{1}}},
        ReadCase{"tab_after_keyword_is_a_comment", "P1\n#origin\t3 4\n1 1\n1\n", {{1}}},
        ReadCase{"last_origin_wins_missing_row_keeps_old", "#origin 1 2\nP1\n#origin 9\n1 1\n1\n", {{1}}, 2, 9},
        ReadCase{"header_on_one_line_rest_ignored", "P2 2 1 15 7 7\n3 4\n", {{3, 4}}},
        ReadCase{"numbers_spread_over_comment_lines", "P2\n2\n# width above\n1\n\n255\n0 9\n", {{0, 9}}},
        ReadCase{"grey_values_unscaled_and_modulo_256", "P2\n4 1\n15\n0 15 300 -1\n", {{0, 15, 44, 255}}},
        ReadCase{"run_of_digits_is_one_value", "P1\n2 1\n0110 1\n", {{110, 1}}},
        ReadCase{"ascii_raster_ends_at_first_token_that_is_no_number", "P2\n4 1\n9\n3 x 5 6\n", {{3, 3, 3, 3}}},
        ReadCase{"ascii_raster_short_file_repeats_last_value", "P2\n3 2\n9\n4 5\n", {{4, 5, 5}, {5, 5, 5}}},
        ReadCase{"bitmap_rows_start_on_a_new_byte",
                 kRaw10,
                 {{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}},
        ReadCase{"raw_bitmap_short_file_repeats_last_pixel",
                 std::string("P4\n8 2\n") + "\x81",
                 {{1, 0, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1}}},
        ReadCase{"raw_grey_lf", std::string("P5\n3 1\n255\n\x00\x80\xFF", 14), {{0, 128, 255}}},
        ReadCase{"raw_grey_crlf", std::string("P5\r\n3 1\r\n255\r\n\x00\x80\xFF", 17), {{0, 128, 255}}},
        ReadCase{"raw_grey_raster_starting_with_cr", std::string("P5\n2 1\n255\n") + "\r\n", {{13, 10}}},
        ReadCase{"empty_image", "P1\n0 0\n", {}},
        // Two bytes a sample above 255, most significant first, scaled up
        // into a byte so that only 0 stays 0.
        ReadCase{"raw_grey_16_bit", std::string("P5\n3 1\n65535\n\x00\x00\xff\xff\x00\x01", 19), {{0, 255, 1}}},
        ReadCase{"raw_grey_10_bit",
                 std::string("P5\n4 1\n1000\n\x00\x01\x01\xf4\x03\xe8\x07\xd0", 20),
                 {{1, 128, 255, 255}}},
        ReadCase{"raw_grey_16_bit_short_file_repeats_last_sample",
                 std::string("P5\n3 1\n65535\n\xff\xff\x00", 16),
                 {{255, 255, 255}}},
        ReadCase{"ascii_grey_16_bit_keeps_low_byte", "P2\n2 1\n65535\n65535 256\n", {{255, 0}}}),
    [](const auto& info) { return info.param.name; });

// The first string of the pair names the test, the second is the content of the file.
class RefusesFile : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(RefusesFile, NotAPbmFile) {
    TempDir dir;
    const auto path = dir.write("in.pbm", GetParam().second);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Image* im = Input_PBM(path.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(im, nullptr);
    EXPECT_EQ(out, "Not a PBM/PGM/PPM file.\n");
    // Sets the shared globals back so that the next test in this process starts from a known
    // origin.
    PBM_SE_ORIGIN_ROW = PBM_SE_ORIGIN_COL = 0;
}

// Several cases sit right at a limit. The long comment has 255 characters, one more than
// InputPbm.LongestHeaderLinesAreRead accepts. The number of 80 digits is 79 zeros and a 1, so its
// length is refused and not its value. 4294967297 is 2^32 + 1 and would pass as 1 if it wrapped in
// 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusesFile,
    testing::Values(std::pair{"P_and_a_letter", "PX\n1 1\n1\n"}, std::pair{"other_letter", "Q1\n1 1\n1\n"},
                    std::pair{"magic_P7", "P7\n1 1\n1\n"}, std::pair{"empty_file", ""},
                    std::pair{"ends_inside_header", "P2\n3 2"}, std::pair{"no_line_end_after_magic", "P1"},
                    std::pair{"sign_in_header", "P1\n-3 2\n"}, std::pair{"letter_in_header", "P2\n3 x\n"},
                    std::pair{"hash_within_header_line", "P2 3 #2\n255\n"},
                    std::pair{"header_line_too_long", "P1\n" + std::string(255, ' ') + "1 1\n1\n"},
                    std::pair{"comment_too_long", "#" + std::string(254, 'c') + "\nP1\n1 1\n1\n"},
                    std::pair{"number_of_80_digits", "P1\n" + std::string(79, '0') + "1 1\n1\n"},
                    std::pair{"number_beyond_int", "P1\n4294967297 1\n1\n"}),
    [](const auto& info) { return info.param.first; });

TEST(InputPbm, LongestHeaderLinesAreRead) {
    TempDir dir;
    // 254 characters before the line end, with and without a CR before it.
    const std::string pad(250, ' ');
    // The comment line is "#" and 253 letters, 254 in all. The CR LF round shows that the CR
    // doesn't count towards that length.
    for (const std::string end : {"\n", "\r\n"}) {
        const auto path =
            dir.write("in.pbm", "P1" + end + "#" + std::string(253, 'c') + end + "1 1" + pad + end + "1\n");
        testing::internal::CaptureStderr();
        Image* im = Input_PBM(path.c_str());
        testing::internal::GetCapturedStderr();
        ASSERT_NE(im, nullptr);
        // Pixel 1 shows that the raster starts right after the padded size line, with none of the
        // padding left over to disturb it.
        EXPECT_EQ(im->data[0][0], 1);
        freeimage(im);
    }
}

TEST(InputPbm, ReportsHeaderOnStandardError) {
    TempDir dir;
    const auto path = dir.write("in.pgm", "P2\n3 2\n15\n1 2 3 4 5 6\n");
    testing::internal::CaptureStderr();
    Image* im = Input_PBM(path.c_str());
    // The class is the digit of the magic number, and columns come before rows, as in the file.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nPBM file class 2 size 3 columns X 2 rows Max=15\n");
    freeimage(im);
}

TEST(InputPbm, MissingFile) {
    testing::internal::CaptureStdout();
    Image* im = Input_PBM("/nonexistent/scan.pbm");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open the PBM file named '/nonexistent/scan.pbm'\n");
    EXPECT_EQ(im, nullptr);
}

TEST(InputPbm, ColourMapsEndTheProcess) {
    TempDir dir;
    for (const std::string magic : {"P3", "P6"}) {
        const auto path = dir.write("in.ppm", magic + "\n1 1\n255\n0 0 0\n");
        // A death test matches standard error, so the pattern covers both the header report and
        // the abort after it: the header is read in full before colour is refused. The stars and
        // the full stop are escaped because the text is a regular expression.
        EXPECT_EXIT(Input_PBM(path.c_str()), testing::ExitedWithCode(2),
                    "\nPBM file class " + magic.substr(1) +
                        " size 1 columns X 1 rows Max=255\n\\*\\*\\*\\* System library ABORT 0: Colour image\\. "
                        "\\*\\*\\*\\*\n");
    }
}

TEST(InputPbm, FileNamesOfAnyLength) {
    TempDir dir;
    // Two folders and a file of 200 letters each make a path of over 600 characters, while each
    // single name stays below the usual file system limit of 255.
    const std::string name(200, 'n');
    const auto sub = dir.path() / name / name;
    std::filesystem::create_directories(sub);
    const auto path = dir.write(name + "/" + name + "/" + name + ".pbm", "P1\n1 1\n1\n");
    testing::internal::CaptureStderr();
    Image* im = Input_PBM(path.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(im, nullptr);
    const auto out = (sub / "copy.pgm").string();
    // Output_PBM hands back the image it was given, not a copy, so there is still just one image
    // to release.
    EXPECT_EQ(Output_PBM(im, out.c_str()), im);
    EXPECT_EQ(read_file(out), "P2\n#origin 0 0\n1 1 255\n1 \n\n");
    freeimage(im);
}

struct StatusCase {
    std::string name;
    std::string bytes;  // written to "in.pbm"; empty for no file at all
    PbmStatus status;
    std::string out;  // standard output with the messages; %s is the path
};

class ReadPbmStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ReadPbmStatus, EveryOutcomeIsAStatusAndInputPbmsLines) {
    const StatusCase& c = GetParam();
    TempDir dir;
    // The case name chooses the path here: "folder" passes the directory itself and "missing" a
    // file that is never written. Renaming either case would turn it into a test of an empty file.
    const std::string path = c.name == "folder"    ? dir.path().string()
                             : c.name == "missing" ? (dir.path() / "none.pbm").string()
                                                   : dir.write("in.pbm", c.bytes).string();
    std::string out = c.out;
    // The path is known only at run time, so it is put in by plain text replacement; just the
    // first %s is replaced.
    if (const auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, path);
    // The same file is read silently and then with messages, and the status must not depend on
    // which.
    for (const bool messages : {false, true}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const PbmRead r = read_pbm(path.c_str(), messages);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), messages ? out : "") << messages;
        const std::string err = testing::internal::GetCapturedStderr();
        if (!messages) {
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(r.status, c.status);
        // An image comes back exactly when the status is ok, so callers can test either one.
        EXPECT_EQ(r.image != nullptr, c.status == PbmStatus::ok);
        EXPECT_EQ(PBM_SE_ORIGIN_ROW, 0) << "a refused file leaves no origin";
        EXPECT_EQ(PBM_SE_ORIGIN_COL, 0);
    }
}

// Colour files give a status here, whereas Input_PBM ends the process on them. The side case has 0
// columns and so no area, yet is refused for its 2147483647 rows. The area case holds a single
// raster byte, so its refusal rests on the header's sizes. Some refused files carry an origin
// line, which gives the check for cleared globals something to catch.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadPbmStatus,
    testing::Values(StatusCase{"missing", "", PbmStatus::unopenable, "Can't open the PBM file named '%s'\n"},
                    StatusCase{"folder", "", PbmStatus::not_pbm, "Not a PBM/PGM/PPM file.\n"},
                    StatusCase{"no_image", "hello\n", PbmStatus::not_pbm, "Not a PBM/PGM/PPM file.\n"},
                    StatusCase{"colour", "P6\n1 1\n255\nabc", PbmStatus::colour, ""},
                    StatusCase{"colour_behind_a_comment", "#c\nP6\n1 1\n255\nabc", PbmStatus::colour, ""},
                    StatusCase{"colour_behind_an_origin", "#origin 3 4\n\nP3\n1 1\n255\n1 2 3\n", PbmStatus::colour,
                               ""},
                    StatusCase{"side_beyond_the_limit", "P5\n0 2147483647\n255\n", PbmStatus::too_large,
                               "Out of storage in NEWIMAGE.\n"},
                    StatusCase{"area_beyond_the_limit", "P5\n#origin 1 1\n40000 40000\n255\n\x01", PbmStatus::too_large,
                               "Out of storage in NEWIMAGE.\n"},
                    StatusCase{"bit_map", "#origin 1 1\nP1\n1 1\n1\n", PbmStatus::ok, ""}),
    [](const auto& info) { return info.param.name; });

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a blocking
// open would hang the whole run. Mode 0600 lets the owner read it, so the refusal doesn't come
// from permissions.
TEST(ReadPbm, NeverBlocksOnAFifo) {
    TempDir dir;
    const auto fifo = dir.path() / "scan.pbm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_pbm(fifo.c_str()).status, PbmStatus::unopenable);
}

// Fills the pixels with their position in row order, so that a swapped row or column shows up as a
// wrong number. Values start again at 0 after 255; images of up to 256 pixels have no repeats. The
// caller releases the image.
Image* counting_image(int rows, int cols) {
    Image* im = newimage(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) im->data[i][j] = static_cast<unsigned char>((i * cols + j) % 256);
    return im;
}

TEST(OutputPbm, NarrowImageOneLinePerRow) {
    TempDir dir;
    Image* im = counting_image(2, 3);
    im->info->origin_row = 1;
    im->info->origin_col = 2;
    const auto out = (dir.path() / "o.pgm").string();
    Output_PBM(im, out.c_str());
    // Origin and size are both written column first, so row 1 and column 2 give "2 1". Each value
    // is followed by a space, and an empty line closes the file.
    EXPECT_EQ(read_file(out), "P2\n#origin 2 1\n3 2 255\n0 1 2 \n3 4 5 \n\n");
    freeimage(im);
}

TEST(OutputPbm, WideImageLinesOf21ValuesAcrossRows) {
    TempDir dir;
    Image* im = counting_image(2, 25);
    const auto out = (dir.path() / "o.pgm").string();
    Output_PBM(im, out.c_str());
    // Lines break after 21 values whatever the row: 0 to 20, then 21 to 41, then the remaining 42
    // to 49. Row 0 ends at 24, in the middle of the second line. The last newline ends the
    // unfinished line, so no empty line follows here.
    std::string expected = "P2\n#origin 0 0\n25 2 255\n";
    for (int v = 0; v < 50; ++v) {
        expected += std::to_string(v) + " ";
        if (v % 21 == 20) expected += "\n";
    }
    expected += "\n";
    EXPECT_EQ(read_file(out), expected);
    freeimage(im);
}

TEST(OutputPbm, RoundTripKeepsSizePixelsAndOrigin) {
    TempDir dir;
    // 30 columns take the wide form, whose line breaks don't follow the rows, so reading back must
    // rely on the header's sizes. The 210 pixels are all different, and a negative origin row
    // shows that the sign survives.
    Image* im = counting_image(7, 30);
    im->info->origin_row = -4;
    im->info->origin_col = 12;
    const auto out = (dir.path() / "o.pgm").string();
    Output_PBM(im, out.c_str());
    testing::internal::CaptureStderr();
    Image* back = Input_PBM(out.c_str());
    testing::internal::GetCapturedStderr();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(pixels_of(back), pixels_of(im));
    EXPECT_EQ(back->info->origin_row, -4);
    EXPECT_EQ(back->info->origin_col, 12);
    freeimage(im);
    freeimage(back);
}

TEST(OutputPbm, UncreatableFileEndsTheProcess) {
    Image* im = counting_image(1, 1);
    // Only the child process ends, so the image still has to be released in the parent below.
    EXPECT_EXIT(Output_PBM(im, "/nonexistent/dir/o.pgm"), testing::ExitedWithCode(2),
                "System library ABORT 0: Can't open output file\\.");
    freeimage(im);
}

}  // namespace
