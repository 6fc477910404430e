// reader_test.cpp - zelk-read as a process: its outputs and exit statuses,
// and the method programs on files only the loader reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

// Runs the built programs as child processes and compares their output, error text and exit status
// with what each input should give. Inputs are fixture images, broken files written into a
// temporary folder, and numbers composed from the sample bit maps by number_of and saved by
// write_pgm. The loader and glyph finder are also called directly, to build those inputs and to
// check that they have the property a test depends on. Each test has its own temporary folder and
// needs no other test to run first.
const std::string kRead = ZELK_READ_BIN;
const fs::path kSource = ZELK_SOURCE;
const fs::path kFixtures = kSource / "scan" / "tests" / "fixtures";

std::string fixture(const char* name) { return (kFixtures / name).string(); }
std::string reader_fixture(const char* name) { return (kSource / "reader" / "tests" / "fixtures" / name).string(); }

// Writes a grey image as a plain grey map.
fs::path write_pgm(const TempDir& dir, const std::string& name, Image* grey) {
    // The plain form of the format holds its values as text, so the file can be built as a string:
    // columns, rows, the maximum 255, then the pixels row by row.
    std::string s = "P2\n" + std::to_string(grey->info->cols) + " " + std::to_string(grey->info->rows) + "\n255\n";
    for (int r = 0; r < grey->info->rows; ++r) {
        for (int c = 0; c < grey->info->cols; ++c) s += std::to_string(grey->data[r][c]) + " ";
        s += "\n";
    }
    return dir.write(name, s);
}

// The bit maps of the samples side by side on grey paper, each shifted left
// by `overlap` columns over the one before (ink may then meet).
ImagePtr number_of(const std::vector<std::string>& samples, int overlap) {
    std::vector<ScanFile> files;
    int cols = 0, rows = 0;
    for (const std::string& s : samples) {
        files.push_back(load_scan((kSource / "samples" / s).c_str()));
        rows = std::max(rows, files.back().grey->info->rows);
        // Each sample adds its width less the overlap, and one overlap is added back after the
        // loop, since the first sample covers nothing. Two samples of 100 columns with overlap 52
        // give 48 + 48 + 52 = 148, and the second starts at column 48.
        cols += files.back().grey->info->cols - overlap;
    }
    cols += overlap;
    ImagePtr page(newimage(rows, cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) page->data[r][c] = 225;
    int x = 0;
    for (const ScanFile& f : files) {
        // Only ink is copied. Copying the paper too would wipe out ink of the sample before, where
        // the two overlap.
        for (int r = 0; r < f.grey->info->rows; ++r)
            for (int c = 0; c < f.grey->info->cols; ++c)
                if (f.grey->data[r][c] < 128) page->data[r][x + c] = 35;
        x += f.grey->info->cols - overlap;
    }
    return page;
}

TEST(ZelkRead, OneFileGivesItsDigitsOrAStatus) {
    TempDir dir;
    ImagePtr blank(newimage(30, 30));
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 30; ++c) blank->data[r][c] = 200;
    ImagePtr number = number_of({"three.pbm", "seven.pbm", "three.pbm"}, 0);
    const std::string half_png = testing_support::read_file(kFixtures / "grey.png").substr(0, 60);
    struct Case {
        std::string path;
        std::string out;
        int status;
        std::string err;  // part of standard error; empty: nothing there
    };
    const Case cases[] = {
        {fixture("grey.png"), "7\n", 0, ""},
        {fixture("colour.jpg"), "7\n", 0, ""},
        {fixture("g4.tif"), "7\n", 0, ""},
        {write_pgm(dir, "373.pgm", number.get()).string(), "373\n", 0, ""},
        {write_pgm(dir, "blank.pgm", blank.get()).string(), "\n", 1, ""},
        {fixture("pages.tif"), "7\n7\n", 0, ""},  // every page, one after the other
        {(dir.path() / "missing.png").string(), "", 2, "missing.png: can't open: No such file or directory\n"},
        {dir.write("half.png", half_png).string(), "", 2, "half.png: truncated file\n"},
        {dir.write("words.txt", "hello\n").string(), "", 2, "words.txt: not an image file\n"},
        {fixture("tiny.gif"), "", 2, "tiny.gif: unsupported format (GIF)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const RunResult r = run(kRead, {c.path}, dir.path());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("zelk-read: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

TEST(ZelkRead, TouchingDigitsAreSplit) {
    TempDir dir;
    // The samples' glyphs lie some 25 columns from their sides: 52 columns
    // of overlap make the ink of the pair meet.
    ImagePtr number = number_of({"seven.pbm", "three.pbm"}, 52);
    const fs::path path = write_pgm(dir, "touching.pgm", number.get());
    // Checks the premise with the same steps the reader uses: if the pair came out as two glyphs,
    // '73' would be read without any cut and the test would prove nothing.
    ImagePtr ink = binarize_scan(number.get());
    ASSERT_EQ(find_glyphs(ink.get()).glyphs.size(), 1u) << "the digits don't touch";
    const RunResult r = run(kRead, {path.string()}, dir.path());
    EXPECT_EQ(r.out, "73\n");
}

// The tab-separated fields of each row of a table.
std::vector<std::vector<std::string>> rows_of(const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < table.size()) {
        const std::size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end - at);
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        rows.push_back(fields);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return rows;
}

TEST(ZelkRead, SeveralFilesGiveATableAndTheWorstStatus) {
    TempDir dir;
    const std::string missing = (dir.path() / "missing.png").string();
    const RunResult r = run(kRead, {fixture("grey.png"), missing, fixture("seven.pbm")}, dir.path());
    EXPECT_EQ(r.status, 2);
    // A row a number: path, page, line, x, y, width, height, text, confidence, status.
    const auto rows = rows_of(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    for (std::size_t i : {0u, 2u}) {
        ASSERT_EQ(rows[i].size(), 10u) << r.out;
        EXPECT_EQ(rows[i][0], fixture(i == 0 ? "grey.png" : "seven.pbm"));
        EXPECT_EQ(rows[i][1], "1");
        EXPECT_EQ(rows[i][2], "1");
        EXPECT_GE(std::stoi(rows[i][5]), 20) << "the number's width";
        EXPECT_EQ(rows[i][7], "7");
        EXPECT_EQ(rows[i][8].size(), 5u) << "a confidence of three decimals";
        EXPECT_EQ(rows[i][9], "ok");
    }
    EXPECT_EQ(rows[1], (std::vector<std::string>{missing, "", "", "", "", "", "", "", "",
                                                 "error: can't open: No such file or directory"}));
    // The same list on standard input, read by several threads, keeps its order.
    const std::string one = run(kRead, {fixture("grey.jpg"), fixture("colour.png")}, dir.path()).out;
    std::string list, expected;
    for (int i = 0; i < 20; ++i) {
        list += fixture("grey.jpg") + "\n" + fixture("colour.png") + "\n";
        expected += one;
    }
    dir.write("list.txt", list);
    const RunResult piped = run("/bin/sh", {"-c", "'" + kRead + "' --threads 4 - < list.txt"}, dir.path());
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);
}

TEST(ZelkRead, JsonHasPagesLinesNumbersAndGlyphs) {
    TempDir dir;
    ImagePtr number = number_of({"three.pbm", "seven.pbm"}, 0);
    const fs::path path = write_pgm(dir, "37.pgm", number.get());
    const std::string missing = (dir.path() / "missing.png").string();
    const RunResult r = run(kRead, {"--json", path.string(), missing}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind("[\n{\"file\": \"" + path.string() + "\", \"format\": \"PGM\", \"status\": \"ok\", \"text\": \"37\"", 0), 0u)
        << r.out;
    for (const char* part : {"\"pages\": [{\"page\": 1, ", "\"lines\": [{\"box\": ",
                             "\"numbers\": [{\"text\": \"37\", \"digits\": \"37\"", "\"answer\": \"3\", \"confidence\": ",
                             "\"runner_up\": {\"answer\": "})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    // Read as one line, the boxes are those of the glyphs' ink in the image.
    const RunResult line = run(kRead, {"--json", "--line", path.string()}, dir.path());
    EXPECT_NE(line.out.find("{\"box\": {\"x\": 14, \"y\": 13, \"width\": 53, \"height\": 60}, \"answer\": \"3\""),
              std::string::npos)
        << line.out;
    // A file name that is no UTF-8 still gives valid JSON, and maps back to its bytes.
    const fs::path odd = dir.write("caf\xe9.png", testing_support::read_file(kFixtures / "grey.png"));
    const RunResult o = run(kRead, {"--json", odd.string()}, dir.path());
    EXPECT_NE(o.out.find("caf\\udce9.png\", \"format\": \"PNG\", \"status\": \"ok\", \"text\": \"7\""), std::string::npos)
        << o.out;
    EXPECT_NE(r.out.find("{\"file\": \"" + missing +
                         "\", \"status\": \"error\", \"kind\": \"unreadable\", \"error\": \"can't open: No such file or directory\"}\n]\n"),
              std::string::npos)
        << r.out;
}

TEST(ZelkRead, EveryMethodReadsAndTheCommandLineIsChecked) {
    TempDir dir;
    for (const char* method : {"templates", "deficiencies", "profiles", "combined"}) {
        SCOPED_TRACE(method);
        const RunResult r = run(kRead, {"--method", method, fixture("colour.png")}, dir.path());
        EXPECT_EQ(r.out, "7\n");
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const RunResult help = run(kRead, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zelk-read", 0), 0u);
    const RunResult version = run(kRead, {"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zelk-read ", 0), 0u);
    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    const Bad bad[] = {
        {{}, "no file given"},
        {{"--method", "guess", "a.png"}, "unknown method 'guess'"},
        {{"--threads", "0", "a.png"}, "--threads takes 1 to 256"},
        {{"--frobnicate", "a.png"}, "unknown option '--frobnicate'"},
        {{"-", "a.png"}, "files, '-' and --list don't go together"},
        {{"--db", (dir.path() / "none.db").string(), "--method", "profiles", "a.png"},
         "can't open the profile database"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        const RunResult r = run(kRead, b.args, dir.path());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    }
    // A FIFO as the database, named or found in the working folder, is
    // refused at once instead of waited on.
    TempDir piped;
    ASSERT_EQ(::mkfifo((piped.path() / "prof.db").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> fifo_runs = {
        {"--method", "profiles", fixture("colour.png")},
        {"--method", "combined", fixture("colour.png")},
        {"--db", (piped.path() / "prof.db").string(), "--method", "profiles", fixture("colour.png")},
    };
    for (const auto& args : fifo_runs) {
        SCOPED_TRACE(args.back());
        const RunResult r = run(kRead, args, piped.path());
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("prof.db' (no regular file, or unreadable)"), std::string::npos) << r.err;
    }
}

// Documents: the numbers of each text line as written, words left out.
TEST(ZelkRead, ReadsTheNumbersOfDocuments) {
    TempDir dir;
    const std::string quoted = "'" + kRead + "'";
    struct Case {
        std::vector<std::string> args;
        const char* shell;  // run by the shell instead when not empty ($R is zelk-read, $F the fixtures)
        std::string out;
        int status;
    };
    const std::string total = reader_fixture("total.png"), words = reader_fixture("words.png");
    const std::string two = reader_fixture("two-lines.png"), date = reader_fixture("date.png");
    const Case cases[] = {
        {{total}, "", "1,250.75\n", 0},
        {{"--digits", total}, "", "125075\n", 0},
        {{date}, "", "12/03/2024 4471\n", 0},
        {{two}, "", "12345\n67890\n", 0},
        {{words}, "", "\n", 1},
        {{reader_fixture("small.png")}, "", "40213\n", 0},   // glyphs 10 pixels high
        {{reader_fixture("boxes.png")}, "", "047192\n", 0},  // a digit a box: no side read as a 1
        // The lines of a page are found; --line takes the whole image as one.
        {{"--field", "0,0,260,70", "--field", "0,70,260,70", two}, "", "12345\n67890\n", 0},
        {{"--field", "0,70,260,70", "--field", "0,0,260,70", two}, "", "67890\n12345\n", 0},
        // An image on standard input, or a list of paths there or in a file.
        {{}, "$R - < \"$F/total.png\"", "1,250.75\n", 0},
        {{}, "printf '%s\\n' \"$F/date.png\" | $R -", "", 0},
        {{}, "printf '%s\\0' \"$F/date.png\" | $R -0 -", "", 0},
        {{}, "printf '%s\\n' \"$F/date.png\" > list.txt; $R --list list.txt", "", 0},
        {{"--min-confidence", "1", total}, "", "1,250.75\n", 4},
    };
    for (const Case& c : cases) {
        const RunResult r = c.shell[0] != 0
                                ? run("/bin/sh", {"-c", std::string("R=") + quoted + "; F='" +
                                                            (kSource / "reader/tests/fixtures").string() + "'; " + c.shell},
                                      dir.path())
                                : run(kRead, c.args, dir.path());
        SCOPED_TRACE(c.shell[0] != 0 ? std::string(c.shell) : c.args.back());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.shell[0] != 0 && c.out.empty()) {
            // A list gives rows: date.png's two numbers, in order.
            const auto rows = rows_of(r.out);
            ASSERT_EQ(rows.size(), 2u) << r.out;
            EXPECT_EQ(rows[0][7], "12/03/2024");
            EXPECT_EQ(rows[1][7], "4471");
            EXPECT_EQ(rows[0][2], "1");
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
    // hOCR: a page, a line, a word a number with its box and confidence.
    const RunResult h = run(kRead, {"--hocr", date}, dir.path());
    EXPECT_EQ(h.status, 0);
    for (const char* part : {"<div class=\"ocr_page\" id=\"page_1\"", "<span class=\"ocr_line\" id=\"line_1_1\" title=\"bbox ",
                             "<span class=\"ocrx_word\" id=\"word_1_1_1\" title=\"bbox ", ">12/03/2024</span>",
                             ">4471</span>", "</html>\n"})
        EXPECT_NE(h.out.find(part), std::string::npos) << part << "\n" << h.out;
}

// Odd names keep their rows whole and map back to their bytes; an output
// that can't be written is a failure of its own.
TEST(ZelkRead, OddNamesAndFailedWrites) {
    TempDir dir;
    const std::string image = testing_support::read_file(kFixtures / "grey.png");
    const fs::path odd = dir.write("a\tb\nc\\d.png", image);
    const RunResult r = run(kRead, {odd.string(), fixture("grey.png")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = rows_of(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0][0], (dir.path() / "a\\tb\\nc\\\\d.png").string());
    EXPECT_EQ(rows[0][7], "7");
    // The same name listed with NUL ends, as find -print0 writes it.
    dir.write("names", odd.string() + std::string(1, '\0'));
    const RunResult listed = run("/bin/sh", {"-c", "'" + kRead + "' -0 --list names"}, dir.path());
    EXPECT_EQ(listed.out, r.out.substr(0, r.out.find('\n') + 1));
    // A full device, and a closed standard output.
    for (const char* to : {"> /dev/full", ">&-"}) {
        SCOPED_TRACE(to);
        const RunResult w = run("/bin/sh", {"-c", "'" + kRead + "' '" + fixture("grey.png") + "' " + to}, dir.path());
        EXPECT_EQ(w.status, 5);
        EXPECT_NE(w.err.find("zelk-read: can't write the output: "), std::string::npos) << w.err;
    }
    const RunResult many = run("/bin/sh", {"-c", "'" + kRead + "' --json '" + fixture("grey.png") + "' '" +
                                                     fixture("grey.png") + "' > /dev/full"},
                               dir.path());
    EXPECT_EQ(many.status, 5);
}

// The method programs read what the loader reads, and mend a broken glyph.
TEST(MethodProgramsOnScans, ReadEveryFormatAndABrokenFive) {
    TempDir dir;
    // The plain five of the samples with two white rows through its middle:
    // zelk's largest region is then a piece of it.
    ScanFile five = load_scan((kSource / "samples" / "five-plain.pbm").c_str());
    ASSERT_EQ(five.status, ScanStatus::ok);
    ImagePtr cut(newimage(five.grey->info->rows, five.grey->info->cols));
    int top = -1;
    for (int r = 0; r < five.grey->info->rows; ++r)
        for (int c = 0; c < five.grey->info->cols; ++c) {
            cut->data[r][c] = five.grey->data[r][c] < 128 ? 1 : 0;
            // Rows are scanned from above and top is set once, so it ends as the first row with
            // ink.
            if (top < 0 && cut->data[r][c]) top = r;
        }
    std::string pbm = "P1\n" + std::to_string(cut->info->cols) + " " + std::to_string(cut->info->rows) + "\n";
    // Blanks two whole rows counted from the top of the ink, not of the image: with top at 10
    // these are rows 26 and 27. In this format 1 is black, so the 1 of cut is ink.
    for (int r = 0; r < cut->info->rows; ++r) {
        for (int c = 0; c < cut->info->cols; ++c)
            pbm += (r == top + 16 || r == top + 17) ? "0 " : cut->data[r][c] ? "1 " : "0 ";
        pbm += "\n";
    }
    const fs::path broken = dir.write("broken-five.pbm", pbm);
    const fs::path app = fs::path(ZELK_READ_BIN).parent_path();
    for (const char* program : {"zorivoriruziz", "zirazuvedovu"}) {
        SCOPED_TRACE(program);
        for (const char* f : {"colour.ppm", "grey16-plain.pgm", "seven-runs.pbm", "alpha.png", "grey.jpg", "fax.tif",
                              "colour.bmp", "seven-bw.pam"}) {
            const RunResult r = run((app / program).string(), {fixture(f)}, dir.path());
            EXPECT_NE(r.out.find("Found a '7'"), std::string::npos) << f << "\n" << r.out << r.err;
            // These programs return the digit they found as their exit status, so 7 is the success
            // here.
            EXPECT_EQ(r.status, 7) << f;
        }
        const RunResult b = run((app / program).string(), {broken.string()}, dir.path());
        EXPECT_NE(b.out.find("Found a '5'"), std::string::npos) << b.out;
        const RunResult t =
            run((app / program).string(), {dir.write("half.png", "\x89PNG\r\n\x1a\n").string()}, dir.path());
        // The file is a PNG signature and nothing more. The program's own message goes to standard
        // output, the loader's reason to standard error.
        EXPECT_EQ(t.status, 2);
        EXPECT_NE(t.out.find("does not exist, or is unreadable"), std::string::npos);
        EXPECT_NE(t.err.find("half.png: truncated file"), std::string::npos) << t.err;
    }
    // zelk itself still reads the broken five as its largest piece.
    const RunResult z = run((app / "zelk").string(), {broken.string()}, dir.path());
    // The counterpart of the check above: if zelk found the five here, the white rows would not
    // have parted it, and reading it would be no proof of mending.
    EXPECT_EQ(z.out.find("THE NUMBER WAS 5"), std::string::npos) << z.out;
}

}  // namespace

// The database tools code what the loader reads, through the same glyph as zelk's.
TEST(ToolsOnScans, TheEvaluatorCodesEveryFormat) {
    TempDir dir;
    const fs::path eval = fs::path(ZELK_READ_BIN).parent_path() / "zelk-eval";
    // Skips instead of failing, since a build without this program is a valid one.
    if (!fs::exists(eval)) GTEST_SKIP() << "zelk-eval is not built (it needs Qt)";
    const RunResult r = run(
        eval.string(), {"--recognize", fixture("seven.pbm"), fixture("grey16.tif"), fixture("colour.ppm")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Collects only lines that end in a line feed; an unfinished last line would be left out and
    // fail the count below.
    for (std::size_t nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    // One line comes before those of the three files; it is counted but not compared. The check
    // must stop the test, because the lines are indexed next.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    // Every file is answered as the bit map is, after its path.
    const std::string answer = lines[1].substr(fixture("seven.pbm").size());
    // With the path cut off, the rest of the bit map's line must match to the character, so the
    // format of the file can't have changed the answer.
    EXPECT_EQ(lines[2], fixture("grey16.tif") + answer);
    EXPECT_EQ(lines[3], fixture("colour.ppm") + answer);
}
