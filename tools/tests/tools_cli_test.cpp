// zelk-mkdb, zelk-eval, the trainer and the renderer as processes, against zelk itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "synthetic.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;

namespace {

// These paths come from macros that must be defined when this test is compiled. The programs run
// as processes, so that exit statuses and both output streams are tested. The folder of kEval
// matters too: the tests below look there for deficiency.dat and templates.dat.
const std::string kZelk = ZELK_BIN;
const std::string kMkdb = MKDB_BIN;
const std::string kEval = EVAL_BIN;
const std::string kTrain = TRAIN_BIN;
const std::string kRender = RENDER_BIN;
const std::string kFixtures = SCAN_FIXTURES;
const std::string kSamples = SAMPLES;

// A final newline adds no empty element: "a\nb\n" and "a\nb" both give two lines, and an empty
// text gives none. A blank line in the middle is kept as an empty string, so the number of
// elements can be compared with an expected row count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The tab-separated fields of a line, the empty ones included.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> out;
    // getline gives no field after a final separator, so the added tab is what keeps an empty last
    // column: "a\t" becomes "a\t\t" and yields "a" and "". An empty line yields one empty field,
    // not none.
    std::istringstream in(line + "\t");
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

// One run of a tool in a table: its status, text that each stream must hold,
// and a file that must exist afterwards.
struct ToolRun {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int status;
    // Each is a part that the stream must contain. An empty string is found in any text, so ""
    // means that the stream isn't checked, not that it must be empty.
    std::string out, err;
    // Relative to the working folder of the run. Null, the default, leaves the files unchecked, so
    // a row that must write nothing needs its own check after the table.
    const char* written = nullptr;
};

// The rows run in order in one folder, so a later row may use what an earlier one wrote: in the
// builder's table, e.db is written by one row and read by the last. EXPECT is used throughout, so
// a failing row doesn't keep the next ones from running.
void expect_runs(const std::vector<ToolRun>& runs, const std::filesystem::path& cwd) {
    for (const ToolRun& c : runs) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.program, c.args, cwd);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Qt prints warnings under this name, for example when no runtime directory is set. They
        // must not reach a user of these command line tools, so every row is checked for them.
        EXPECT_EQ(r.err.find("QStandardPaths"), std::string::npos) << r.err;
        if (c.written != nullptr) {
            // is_regular_file follows links, so a link to a regular file passes here as well.
            // Tests that care whether a link was replaced check is_symlink on their own.
            EXPECT_TRUE(std::filesystem::is_regular_file(cwd / c.written));
        }
    }
}

// Each test gets a new temporary folder with its own set of 150 drawn digits, so no test sees
// another's databases or planted files. Tools run with that folder as their working folder, which
// is why the arguments can say plain "set" or "prof.db".
class ToolsCli : public ::testing::Test {
protected:
    void SetUp() override { paths_ = write_segment_set(dir_.path() / "set", 15); }
    TempDir dir_;
    // Ordered by digit, then by image: image k of digit d is at d * 15 + k, so index 3 is a zero
    // and index 7 * 15 is the first seven. A change to the 15 in SetUp moves the indexes that the
    // tests write out.
    std::vector<std::filesystem::path> paths_;
};

TEST_F(ToolsCli, BuiltDatabaseReadsBackAndRecognizesAsZelkDoes) {
    // 40 entries are fewer than the 150 images, so the builder must really choose among them.
    const auto mk = run(kMkdb, {"-o", "prof.db", "--entries", "40", "set"}, dir_.path());
    ASSERT_EQ(mk.status, 0) << mk.err;
    EXPECT_NE(mk.out.find("first-N"), std::string::npos) << mk.out;
    EXPECT_EQ(mk.err.find("PBM file class"), std::string::npos);  // the reader's reports are kept out

    // The file as zelk reads it: every line one complete entry.
    const std::string text = read_file(dir_.path() / "prof.db");
    const auto lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    // The limit is an upper bound: the selection may stop with fewer entries than it was allowed.
    ASSERT_LE(lines.size(), 40u);
    std::FILE* f = std::fopen((dir_.path() / "prof.db").c_str(), "r");
    // load_database fills the global arrays database and dbv of this test process, which the loop
    // below compares with the text. A count equal to the number of lines shows that the reader
    // skipped none.
    ASSERT_EQ(load_database(f), static_cast<int>(lines.size()));
    std::fclose(f);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string flags;
        // The first two characters are the digit and a blank; what is left after dropping the
        // blanks must be the 48 flags, one character each.
        for (const char c : lines[i].substr(2))
            if (c != ' ') flags += c;
        ASSERT_EQ(flags.size(), 48u) << lines[i];
        EXPECT_EQ(lines[i][0] - '0', dbv[i]);
        for (int p = 0; p < 48; ++p) EXPECT_EQ(flags[static_cast<std::size_t>(p)] - '0', database[i][p]);
    }

    // Bulk recognition against one zelk process per file.
    std::vector<std::string> args = {"--db", "prof.db", "--recognize"};
    // Every seventh of 150 images gives indexes 0 to 147, which is 22 images with at least two of
    // each digit. Each one costs a zelk process of its own below.
    for (std::size_t i = 0; i < paths_.size(); i += 7) args.push_back(paths_[i].string());
    const auto ev = run(kEval, args, dir_.path());
    ASSERT_EQ(ev.status, 0) << ev.err;
    const auto rows = lines_of(ev.out);
    // The first three arguments are options, the others images, and the heading adds a row: 25
    // arguments give 22 images and 23 rows.
    ASSERT_EQ(rows.size(), args.size() - 3 + 1);
    EXPECT_EQ(rows[0], "path\tdigit\tdistance\tentries\tother_digit\tother_distance\theight\tstatus");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto fields = fields_of(rows[r]);
        ASSERT_EQ(fields.size(), 8u) << rows[r];
        // zelk is given only the image, so it has to run in the folder where prof.db lies. Its
        // answer is its exit status, and since a status has eight bits, -1 for no digit arrives as
        // 255.
        const auto z = run(kZelk, {fields[0]}, dir_.path());
        const int zelk_digit = z.status == 255 ? -1 : z.status;
        EXPECT_EQ(std::to_string(zelk_digit), fields[1]) << fields[0] << "\n" << z.out;
        // zelk reports a tie exactly when several entries lie at the smallest distance.
        EXPECT_EQ(z.out.find("Tie ... ") != std::string::npos, fields[3] != "1") << z.out << rows[r];
        EXPECT_EQ(fields[7], "ok");
    }
}

TEST_F(ToolsCli, EvaluationReportPictureAndJson) {
    ASSERT_EQ(run(kMkdb, {"-q", "-o", "prof.db", "set"}, dir_.path()).status, 0);
    const auto ev = run(kEval, {"--db", "prof.db", "--png", "m.png", "set"}, dir_.path());
    ASSERT_EQ(ev.status, 0) << ev.err;
    for (const char* part : {"accuracy", "undecided", "first-N", "glyph height", "confusion matrix", "per digit"})
        EXPECT_NE(ev.out.find(part), std::string::npos) << part << "\n" << ev.out;
    // The eight bytes of the PNG signature. They hold no null byte, so the literal can be compared
    // as an ordinary string.
    EXPECT_EQ(read_file(dir_.path() / "m.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // The magic number without a size can't be read as an image. The run must still end with
    // status 0 and give the file an entry of its own, with digit -1 and a null distance, beside
    // the good image.
    dir_.write("broken.pbm", "P1\n");
    const auto js =
        run(kEval, {"--db", "prof.db", "--recognize", "--json", paths_[0].string(), "broken.pbm"}, dir_.path());
    ASSERT_EQ(js.status, 0) << js.err;
    EXPECT_EQ(js.out.substr(0, 2), "[\n");
    EXPECT_NE(js.out.find("\"status\": \"ok\""), std::string::npos) << js.out;
    EXPECT_NE(js.out.find("{\"path\": \"broken.pbm\", \"digit\": -1, \"distance\": null"), std::string::npos) << js.out;
    EXPECT_EQ(js.out.substr(js.out.size() - 2), "]\n");
}

TEST_F(ToolsCli, CommandLineErrors) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard output for status 0, else on standard error
    };
    // The statuses follow one scheme in all four tools: 0 for help and version, 1 for a command
    // line that is refused, 2 for a source or database that can't be used, and 3 for an output
    // that can't be written.
    const std::vector<Case> cases = {
        {kMkdb, {"--help"}, 0, "Usage: zelk-mkdb"},
        {kEval, {"--help"}, 0, "Usage: zelk-eval"},
        {kTrain, {"--help"}, 0, "Usage: train-methods"},
        {kRender, {"--help"}, 0, "Usage: zelk-render-digits"},
        {kMkdb, {"--version"}, 0, "zelk-mkdb (zelk) "},
        {kEval, {"--version"}, 0, "zelk-eval (zelk) "},
        {kTrain, {"--version"}, 0, "train-methods (zelk) "},
        {kRender, {"--version"}, 0, "zelk-render-digits (zelk) "},
        {kMkdb, {}, 1, "no source of labelled images given"},
        {kMkdb, {"--entries", "1001", "set"}, 1, "--entries needs a whole number from 1 to 1000, not '1001'"},
        {kMkdb, {"--entries", "12x", "set"}, 1, "not '12x'"},
        {kMkdb, {"--seed", "99999999999999999999", "set"}, 1, "--seed needs a whole number"},
        {kMkdb, {"--method", "best", "set"}, 1, "--method is greedy, first or random, not 'best'"},
        {kMkdb, {"--bogus", "set"}, 1, "unknown option --bogus\n(see zelk-mkdb --help)"},
        {kMkdb, {"set", "--out"}, 1, "--out needs a value"},
        {kMkdb, {"no-such-folder"}, 2, "no-such-folder"},
        {kEval, {}, 1, "no source of labelled images given"},
        {kEval, {"--json", "set"}, 1, "--json goes with --recognize"},
        {kEval, {"--split", "half", "set"}, 1, "--split is validation, training or all"},
        {kEval, {"--db", "missing.db", "set"}, 2, "missing.db"},
        {kTrain, {}, 1, "--handwritten is needed"},
        {kTrain, {"--handwritten", "set", "--cost", "nan"}, 1, "--cost needs a number"},
        {kTrain, {"--handwritten", "no-such-folder"}, 2, "no-such-folder"},
        {kRender, {}, 1, "no mode given"},
        {kRender, {"paint"}, 1, "unknown mode 'paint'"},
        {kRender, {"scale", "--factor", "0", "--out", "o", "set"}, 1, "--factor needs a number from 0.05 to 20"},
        {kRender, {"scale", "--factor", "1", "--out", "plain-file/o", "set"}, 3, "can't write plain-file/o/"},
        {kRender, {"displays", "--help"}, 0, "Usage: zelk-render-digits displays"},
        {kRender, {"displays"}, 1, "--out is needed"},
        {kRender, {"displays", "--kinds", "lamps", "--out", "o"}, 1, "--kinds is segments, dots or both, not 'lamps'"},
        {kRender, {"displays", "--variants", "1", "--out", "plain-file/o"}, 3, "can't write plain-file/o/"},
    };
    // An ordinary file where the tools need a folder. Creating plain-file/o then fails for any
    // user, root included, which a folder without write permission would not ensure.
    dir_.write("plain-file", "");
    for (const Case& c : cases) {
        const auto r = run(c.program, c.args, dir_.path());
        std::string line = c.program;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        // Help and version texts belong on standard output, complaints on standard error, so the
        // status decides which stream must hold the words.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos) << line << "\n" << r.out << r.err;
        // A failed run must leave standard output empty, so that a program reading it through a
        // pipe never takes an error message for a result.
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << line;
        }
    }
}

// Every output checked, every odd input named: the status and the words that say it.
TEST_F(ToolsCli, EvaluatorOutputsAndOddInputs) {
    ASSERT_EQ(run(kMkdb, {"-q", "-o", "prof.db", "set"}, dir_.path()).status, 0);
    dir_.write("empty.db", "");
    // The length is given because the text holds null bytes, at which a plain literal would end.
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of ELF is one.
    dir_.write("binary.db", std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0\0",
                                        10));
    // Opening a FIFO waits for a process at its other end, and there is none. The tools must
    // therefore look at the file type before they open it, both as a database and as an output;
    // otherwise this test would hang.
    ASSERT_EQ(mkfifo((dir_.path() / "fifo.db").c_str(), 0600), 0);
    std::filesystem::create_directories(dir_.path() / "folder");
    dir_.write("bad\xff name.pbm", "P1\n");
    // Six of the eight values are 70 or less out of 255, so most of the picture is dark and the
    // expected status is "mostly ink" instead of a digit.
    dir_.write("grey.pgm", "P2\n4 2\n255\n10 200 30 40\n50 60 70 255\n");
    // Two blocks of ink of one size: the answer is the first block's, and
    // the status says that the other was left out.
    dir_.write("two.pbm",
               "P1\n9 5\n0 0 0 0 0 0 0 0 0\n0 1 1 0 0 0 1 1 0\n0 1 1 0 0 0 1 1 0\n"
               "0 1 1 0 0 0 1 1 0\n0 0 0 0 0 0 0 0 0\n");
    // 20 of the 25 pixels are ink and the shape is left white, as in a negative.
    dir_.write("negative.pbm", "P1\n5 5\n1 1 1 1 1\n1 0 0 0 1\n1 1 1 0 1\n1 1 0 1 1\n1 1 1 1 1\n");
    const std::string image = paths_[0].string();
    const std::filesystem::path victim = dir_.write("victim", "keep\n");
    // Links at the very names that a row below gives to --png and --curve. Writing through them
    // would change victim, which is checked after the table.
    for (const char* planted : {"m.png", "c.png"}) std::filesystem::create_symlink(victim, dir_.path() / planted);
    // The shell is needed for the redirections. Every write to /dev/full fails as on a full disk,
    // and >&- starts the tool with standard output closed. Short output may stay in a buffer until
    // the stream is flushed, so a tool that doesn't check the flush would miss the failure and end
    // with status 0.
    const std::string shell = "/bin/sh";
    // clang-format off
    expect_runs({
        {"standard output full", shell, {"-c", kEval + " --db prof.db --recognize " + image + " > /dev/full"}, 3, "",
         "can't write the standard output"},
        {"json to a full disk", shell, {"-c", kEval + " --db prof.db --recognize --json " + image + " > /dev/full"}, 3, "",
         "can't write the standard output"},
        {"report to a full disk", shell, {"-c", kEval + " --db prof.db set > /dev/full"}, 3, "", "can't write"},
        {"standard output closed", shell, {"-c", kEval + " --db prof.db --recognize " + image + " >&-"}, 3, "",
         "can't write the standard output"},
        {"picture to a FIFO", kEval, {"--db", "prof.db", "--png", "fifo.db", "set"}, 3, "accuracy", "not a regular file"},
        {"curve to a FIFO", kEval, {"--db", "prof.db", "--curve", "fifo.db", "set"}, 3, "error-reject", "not a regular file"},
        {"picture over a planted link", kEval, {"--db", "prof.db", "--png", "m.png", "--curve", "c.png", "set"}, 0,
         "accuracy", ""},
        {"empty database", kEval, {"--db", "empty.db", "--recognize", image}, 5, "\t-1\t", "holds no entry"},
        {"binary database", kEval, {"--db", "binary.db", "--recognize", image}, 5, "", "holds no entry"},
        {"pipe as database", kEval, {"--db", "fifo.db", "--recognize", image}, 2, "", "no regular file"},
        {"folder as database", kEval, {"--db", "folder", "--recognize", image}, 2, "", "no regular file"},
        {"folder to recognize", kEval, {"--db", "prof.db", "--recognize", "folder", image}, 0, "folder\t-1\t\t0\t\t\t\tfolder\n", ""},
        {"a PNG scan", kEval, {"--db", "prof.db", "--recognize", kFixtures + "/grey.png"}, 0, "\tok\n", ""},
        {"grey and negative images", kEval, {"--db", "prof.db", "--recognize", "grey.pgm", "negative.pbm"}, 0,
         "grey.pgm\t-1\t\t0\t\t\t\tmostly ink\nnegative.pbm\t-1\t\t0\t\t\t\tmostly ink\n", ""},
        {"a second shape as large as the glyph", kEval, {"--db", "prof.db", "--recognize", "two.pbm", image}, 0,
         "\t3\tother shapes dropped\n", ""},
        {"name not UTF-8", kEval, {"--db", "prof.db", "--recognize", "--json", "bad\xff name.pbm"}, 0,
         "\"path\": \"bad\\udcff name.pbm\"", ""},
        {"picture into no folder", kEval, {"--db", "prof.db", "--png", "none/m.png", "set"}, 3, "accuracy",
         "can't create a temporary file beside none/m.png"},
        {"weights that are no combination", kEval, {"--db", "prof.db", "--methods", "--combination", "empty.db", "--recognize", image},
         2, "", "empty.db: "},
        {"curve into no folder", kEval, {"--db", "prof.db", "--curve", "none/c.png", "set"}, 3, "error-reject", "none/c.png"},
    }, dir_.path());
    // clang-format on
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none"));
    EXPECT_EQ(read_file(victim), "keep\n");
    for (const char* planted : {"m.png", "c.png"}) {
        // is_symlink looks at the name itself and not at its target, so this shows that the link
        // is gone. The next check then reads the new picture and not the victim.
        EXPECT_FALSE(std::filesystem::is_symlink(dir_.path() / planted)) << planted;
        EXPECT_EQ(read_file(dir_.path() / planted).substr(1, 3), "PNG") << planted;
    }
}

TEST_F(ToolsCli, EveryMethodAnswersAndTheCurveIsDrawn) {
    ASSERT_EQ(run(kMkdb, {"-q", "-o", "prof.db", "set"}, dir_.path()).status, 0);
    // The trained models are expected in the folder of the evaluator's program.
    const std::string models = std::filesystem::path(kEval).parent_path().string();
    const std::vector<std::string> with_models = {"--db",
                                                  "prof.db",
                                                  "--deficiency-model",
                                                  models + "/deficiency.dat",
                                                  "--template-model",
                                                  models + "/templates.dat"};
    std::vector<std::string> args = with_models;
    // One image that can be read, a zero, and one name that doesn't exist. The missing one must
    // get a row of its own and leave the status at 0.
    for (const std::string& a : {std::string("--recognize"), paths_[3].string(), std::string("missing.pbm")})
        args.push_back(a);
    const auto tsv = run(kEval, args, dir_.path());
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    const auto rows = lines_of(tsv.out);
    ASSERT_EQ(rows.size(), 3u) << tsv.out;
    EXPECT_EQ(rows[0],
              "path\tdigit\tdistance\tentries\tother_digit\tother_distance\theight\tstatus\tprofile_confidence\t"
              "deficiency_digit\tdeficiency_confidence\ttemplate_digit\ttemplate_confidence\t"
              "combined_digit\tcombined_confidence");
    const auto ok = fields_of(rows[1]);
    // The eight columns of the plain table, one for the confidence of the profiles, and a digit
    // and a confidence for each of the three other answers: 8 + 1 + 3 * 2 = 15.
    ASSERT_EQ(ok.size(), 15u) << rows[1];
    EXPECT_EQ(ok[7], "ok");
    // Columns 9, 11 and 13 hold the digits of the deficiencies, the templates and the combination,
    // each with its confidence in the next column. A method without an answer would give -1 here
    // and an empty confidence.
    for (const std::size_t digit : {9u, 11u, 13u}) {
        EXPECT_GE(std::stoi(ok[digit]), 0) << rows[1];
        const double confidence = std::stod(ok[digit + 1]);
        EXPECT_GT(confidence, 0.0);
        EXPECT_LE(confidence, 1.0);
    }
    // Whatever wasn't measured is an empty field, not a zero, while the digits are -1 and the
    // number of entries is 0. The row ends in an empty field, which fields_of keeps.
    EXPECT_EQ(fields_of(rows[2]), (std::vector<std::string>{"missing.pbm", "-1", "", "0", "", "", "", "unreadable", "",
                                                            "-1", "", "-1", "", "-1", ""}));

    args = with_models;
    for (const std::string& a : {std::string("--recognize"), std::string("--json"), paths_[3].string()})
        args.push_back(a);
    const auto js = run(kEval, args, dir_.path());
    ASSERT_EQ(js.status, 0) << js.err;
    for (const char* key :
         {"\"profiles\": {\"digit\": ", "\"deficiencies\": {\"digit\": ", "\"templates\": {\"digit\": ",
          "\"combined\": {\"digit\": ", "\"confidence\": ", "\"runner_up\": "})
        EXPECT_NE(js.out.find(key), std::string::npos) << key << "\n" << js.out;

    args = with_models;
    for (const std::string& a : {std::string("--curve"), std::string("curve.png"), std::string("set")})
        args.push_back(a);
    const auto ev = run(kEval, args, dir_.path());
    ASSERT_EQ(ev.status, 0) << ev.err;
    // The newline and the two blanks tie each name to the start of a table row, so the same word
    // elsewhere in the report doesn't count.
    for (const char* row : {"error-reject", "\n  profiles ", "\n  deficiencies ", "\n  templates ", "\n  combined "})
        EXPECT_NE(ev.out.find(row), std::string::npos) << row << "\n" << ev.out;
    EXPECT_EQ(read_file(dir_.path() / "curve.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// A digit cut in two by a white line: the two methods answer on the glyph of
// both pieces, as their programs read it; the profiles (and the height
// reported) stay with zelk's largest piece.
TEST_F(ToolsCli, MethodsAnswerOnTheMergedPiecesOfABrokenDigit) {
    std::string three = read_file(std::filesystem::path(kSamples) / "three.pbm");
    // The offsets below hold only for this exact header, so a sample of another size or format
    // must stop the test here.
    ASSERT_EQ(three.rfind("P4\n92 92\n", 0), 0u);
    // The header is 9 bytes long, and a raw row of 92 pixels takes 12 bytes, as each row is padded
    // to whole bytes. Row 48 therefore starts at 9 + 48 * 12 = 585.
    const std::size_t raster = std::string("P4\n92 92\n").size(), row = 12;
    // Zero bits are white. The bytes are replaced by as many others, so the file keeps its length
    // and the header stays true; no pixel above the gap touches one below it, even diagonally.
    for (std::size_t r : {48u, 49u}) three.replace(raster + r * row, row, row, '\0');
    dir_.write("cut.pbm", three);
    ASSERT_EQ(run(kMkdb, {"-q", "-o", "prof.db", "set"}, dir_.path()).status, 0);
    const std::string models = std::filesystem::path(kEval).parent_path().string();
    const auto r = run(kEval,
                       {"--db", "prof.db", "--deficiency-model", models + "/deficiency.dat", "--template-model",
                        models + "/templates.dat", "--recognize", "cut.pbm"},
                       dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    const auto f = fields_of(rows[1]);
    ASSERT_EQ(f.size(), 15u) << rows[1];
    // Field 6 is the glyph height and field 11 the digit of the templates. Together they show that
    // both readings come from one run: the height from one piece, the answer from both.
    EXPECT_EQ(f[6], "23") << "zelk's glyph is the lower piece alone";
    EXPECT_EQ(f[11], "3") << rows[1];
}

// Sources and outputs of the builder: what it says and what it leaves.
// The display digits: the same bytes on every run, every file of the manifest
// there under its digit's folder, each holding ink, of every style.
TEST_F(ToolsCli, DisplayDigitsAreDrawnTheSameOnEveryRun) {
    // Two runs that differ only in the output folder. Comparing their files byte by byte would
    // show any dependence on the time, an unfixed seed or the folder's name.
    for (const char* out : {"a", "b"})
        ASSERT_EQ(run(kRender, {"displays", "--variants", "2", "--out", out}, dir_.path()).status, 0);
    const std::string manifest = read_file(dir_.path() / "a" / "manifest.csv");
    EXPECT_EQ(manifest, read_file(dir_.path() / "b" / "manifest.csv"));
    const auto lines = lines_of(manifest);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "path,digit,set");
    std::set<std::string> styles;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // A path begins with the digit's folder and a slash, followed by the style up to the first
        // hyphen. The label is therefore its first character, and the style starts at position 2.
        const std::string path = lines[i].substr(0, lines[i].find(','));
        EXPECT_EQ(lines[i], path + "," + path.substr(0, 1) + ",display");
        const std::string bytes = read_file(dir_.path() / "a" / path);
        EXPECT_EQ(bytes, read_file(dir_.path() / "b" / path));
        ASSERT_EQ(bytes.substr(0, 2), "P4");
        // The header is two lines, the magic number and the size, so the raster starts after the
        // second newline. One byte other than null is enough to show ink.
        const std::string raster = bytes.substr(bytes.find('\n', bytes.find('\n') + 1) + 1);
        EXPECT_NE(raster.find_first_not_of('\0'), std::string::npos) << "no ink";
        styles.insert(path.substr(2, path.find('-') - 2));
    }
    // Comparing whole sets fails for a missing style as well as for one that isn't listed here, so
    // a new style must be added to this list.
    EXPECT_EQ(styles, (std::set<std::string>{"seg0", "seg1", "seg2", "seg3", "seg4", "seg5", "seg6", "seg7", "dot0",
                                             "dot1", "dot2", "dot3"}));
}

TEST_F(ToolsCli, BuilderSourcesAndOutputs) {
    namespace fs = std::filesystem;
    const std::string seven = read_file(paths_[7 * 15]);
    for (const char* folder : {"big-digit", "missing", "png/7", "mixed/7", "grey/1", "grey/2"})
        fs::create_directories(dir_.path() / folder);
    // All three lie in digit folders and are mostly dark, so every image of this source is turned
    // down. The row "grey images" counts on exactly these three.
    for (const char* name : {"grey/1/a.pgm", "grey/1/b.pgm", "grey/2/a.pgm"})
        dir_.write(name, "P2\n3 2\n255\n10 200 30\n40 50 60\n");
    dir_.write("big-digit/m.csv", "path,digit\n../set/7/00.pbm,7\n../set/7/01.pbm,12\n");
    dir_.write("missing/m.csv", "../set/7/00.pbm,7\n../set/3/00.pbm,3\nnone.pbm,3\n");
    // Five scans that can be read, in four formats. With broken.png, which is a PNG signature and
    // nothing more, they make the "6 images read, 5 coded, 1 unreadable" of the table.
    for (const char* name : {"grey.png", "bits.png", "colour.jpg", "grey.tif", "palette.bmp"})
        fs::copy_file(fs::path(kFixtures) / name, dir_.path() / "png" / "7" / name);
    dir_.write("png/7/broken.png", "\x89PNG\r\n\x1a\n");
    dir_.write("mixed/7/a.pbm", seven);
    dir_.write("mixed/7/notes.txt", "a seven\n");
    ASSERT_EQ(mkfifo((dir_.path() / "out.fifo").c_str(), 0600), 0);
    const fs::path victim = dir_.write("victim", "keep\n");
    fs::create_symlink(victim, dir_.path() / "link.db");
    // In the rows that lose their report, g.db and g2.db must exist although the status is 3: a
    // report that can't be written doesn't take the database with it.
    const std::string shell = "/bin/sh";
    // clang-format off
    expect_runs({
        {"digit out of range", kMkdb, {"-o", "a.db", "big-digit/m.csv"}, 2, "",
         "big-digit/m.csv: digit 12 out of range on line 3", nullptr},
        {"unreadable image of a manifest", kMkdb, {"--method", "first", "-o", "b.db", "missing/m.csv"}, 0,
         "unreadable: missing/none.pbm", "", "b.db"},
        {"scans of other formats", kMkdb, {"--method", "first", "-o", "c.db", "png"}, 0,
         "6 images read, 5 coded, 1 unreadable\n  unreadable: png/7/broken.png", "", "c.db"},
        {"other files skipped", kMkdb, {"--method", "first", "-o", "d.db", "mixed"}, 0, "",
         "zelk-mkdb: warning: mixed: 1 file skipped, such as mixed/7/notes.txt: only image files", "d.db"},
        {"only other files", kMkdb, {"-o", "x.db", "mixed/7"}, 2, "", "no manifest.csv and no images in digit folders",
         nullptr},
        {"grey images", kMkdb, {"-o", "h.db", "grey"}, 2, "",
         "no usable training image in the sources; 3 mostly ink, such as grey/1/a.pgm", nullptr},
        {"check writes nothing", kMkdb, {"--check", "set"}, 0, "nothing written (--check without -o)", "", nullptr},
        {"check with -o writes", kMkdb, {"--check", "-o", "e.db", "set"}, 0, "wrote e.db", "", "e.db"},
        {"database into no folder", kMkdb, {"-o", "none/f.db", "set"}, 3, "", "can't create a temporary file beside none/f.db",
         nullptr},
        {"report to a full disk", shell, {"-c", kMkdb + " -o g.db set > /dev/full"}, 3, "", "can't write the report", "g.db"},
        {"report to a closed standard output", shell, {"-c", kMkdb + " -o g2.db set >&-"}, 3, "", "can't write the report",
         "g2.db"},
        {"database to a FIFO", kMkdb, {"-o", "out.fifo", "set"}, 3, "", "can't write out.fifo: not a regular file", nullptr},
        {"database over a planted link", kMkdb, {"-o", "link.db", "set"}, 0, "", "", "link.db"},
        {"trainer's report to a full disk", shell, {"-c", kTrain + " --handwritten set > /dev/full"}, 3, "",
         "train-methods: can't write the report"},
        {"digit out of range, evaluator", kEval, {"--db", "e.db", "big-digit/m.csv"}, 2, "", "digit 12 out of range on line 3",
         nullptr},
    }, dir_.path());
    // clang-format on
    // Nothing written where nothing should be: no default database, no temporary files.
    for (const auto& e : fs::directory_iterator(dir_.path())) {
        const std::string name = e.path().filename().string();
        // Among the builder's rows only the plain --check one has no -o, so a prof.db here would
        // mean that it wrote its default output after all.
        EXPECT_NE(name, "prof.db");
        EXPECT_NE(name[0], '.') << name;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "a.db"));
    EXPECT_FALSE(fs::exists(dir_.path() / "h.db"));
    // The images of that source all lie in the folder of the digit 7, so the first entry must
    // carry this label.
    EXPECT_EQ(read_file(dir_.path() / "c.db").substr(0, 2), "7 ");
    // The link was replaced, not followed; the FIFO stays as it was.
    EXPECT_FALSE(fs::is_symlink(dir_.path() / "link.db"));
    EXPECT_EQ(read_file(victim), "keep\n");
    EXPECT_TRUE(fs::is_fifo(dir_.path() / "out.fifo"));
}

// The trainer's models are replaced whole, and a link planted beside them is
// never written through.
TEST_F(ToolsCli, TrainerWritesItsModelsWhole) {
    namespace fs = std::filesystem;
    fs::create_directories(dir_.path() / "models");
    const fs::path victim = dir_.write("victim", "keep\n");
    for (const char* planted : {"templates.dat.tmp", "deficiency.dat.tmp"})
        fs::create_symlink(victim, dir_.path() / "models" / planted);
    const auto r = run(kTrain, {"--handwritten", "set", "--no-distortions", "--out", "models"}, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("wrote models/templates.dat"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(victim), "keep\n");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path() / "models")) names.insert(e.path().filename().string());
    // An exact list, so a temporary file left behind would fail the test. There is no
    // combination.txt, since this run was given no profile database; the next test, which gives
    // one, gets that file.
    EXPECT_EQ(names,
              (std::set<std::string>{"templates.dat", "deficiency.dat", "templates.dat.tmp", "deficiency.dat.tmp"}));
    struct stat st {};
    ASSERT_EQ(::stat((dir_.path() / "models" / "templates.dat").c_str(), &st), 0);
    // Only the three read bits are compared, as the write bits may differ with the umask.
    EXPECT_EQ(st.st_mode & 0444, 0444u);  // readable by all, as installed models must be

    // A set of one digit: the pairwise decisions need all ten; refused, nothing written.
    fs::create_directories(dir_.path() / "tiny" / "3");
    // Five copies of one three: enough files to read, but nine digits have no image. The refusal
    // must come before any model is written.
    for (const char* name : {"a.pbm", "b.pbm", "c.pbm", "d.pbm", "e.pbm"})
        fs::copy_file(paths_[3 * 15], dir_.path() / "tiny" / "3" / name);
    const auto tiny = run(kTrain, {"--handwritten", "tiny", "--no-distortions", "--out", "tiny-models"}, dir_.path());
    EXPECT_EQ(tiny.status, 2) << tiny.out << tiny.err;
    EXPECT_NE(tiny.err.find("must hold all ten digits"), std::string::npos) << tiny.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "tiny-models" / "templates.dat"));

    // Into a folder that can't be made: the trainer says so with its own status.
    dir_.write("file", "");
    // The parent of the output folder is an ordinary file, so the folder can't be created.
    const auto bad = run(kTrain, {"--handwritten", "set", "--no-distortions", "--out", "file/models"}, dir_.path());
    EXPECT_EQ(bad.status, 3) << bad.out << bad.err;
    EXPECT_NE(bad.err.find("can't write the models into 'file/models'"), std::string::npos) << bad.err;
}

// The out-of-fold answers saved by a run with a profile database teach a
// second run, which learns only the combination, the same weights; a file
// that holds no answers is refused.
TEST_F(ToolsCli, TrainerRelearnsTheCombinationFromSavedAnswers) {
    namespace fs = std::filesystem;
    ASSERT_EQ(run(kMkdb, {"-o", "prof.db", "--entries", "40", "set"}, dir_.path()).status, 0);
    const auto full = run(kTrain,
                          {"--handwritten", "set", "--no-distortions", "--db", "prof.db", "--threads", "2", "--out",
                           "models", "--save-cases", "cases.txt"},
                          dir_.path());
    ASSERT_EQ(full.status, 0) << full.out << full.err;
    const auto saved = lines_of(read_file(dir_.path() / "cases.txt"));
    ASSERT_FALSE(saved.empty());
    // fields_of splits at tabs, so a single field means that the line holds none.
    EXPECT_EQ(fields_of(saved[0]).size(), 1u);  // one line of numbers separated by spaces
    const auto again = run(kTrain, {"--cases", "cases.txt", "--threads", "2", "--out", "relearned"}, dir_.path());
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(read_file(dir_.path() / "relearned" / "combination.txt"),
              read_file(dir_.path() / "models" / "combination.txt"));
    // The same tables of the out-of-fold answers; the full run goes on to the validation images.
    const std::size_t from = full.out.find("out-of-fold answers"), to = full.out.find("validation images");
    // A heading that isn't found gives npos, the largest value, so a missing first heading fails
    // here instead of making substr throw below.
    ASSERT_LT(from, to);
    // The second run's output from the heading to its end must equal the same section of the full
    // run, which ends where the validation images begin.
    EXPECT_EQ(again.out.substr(again.out.find("out-of-fold answers")), full.out.substr(from, to - from));
    EXPECT_FALSE(fs::exists(dir_.path() / "relearned" / "templates.dat"));

    std::istringstream words(saved[0]);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // 43 words in a line, the fourth of them a digit. The check guards the index below: if the
    // format changes, the test stops here and doesn't spoil some other word.
    ASSERT_EQ(w.size(), 4u + 3 * 13);
    w[3] = "12";  // no digit
    std::string wrong_digit;
    for (const std::string& x : w) wrong_digit += x + " ";
    // Half a line has too few words to be a case, while the other file has the right number of
    // words and one bad value. Both must be refused, and with the same message as a file that
    // doesn't exist.
    dir_.write("cut.txt", saved[0].substr(0, saved[0].size() / 2) + "\n");
    dir_.write("bad-digit.txt", wrong_digit + "\n");
    for (const char* broken : {"cut.txt", "bad-digit.txt", "no-such-file.txt"}) {
        const auto r = run(kTrain, {"--cases", broken, "--out", "broken"}, dir_.path());
        EXPECT_EQ(r.status, 2) << broken << ": " << r.out << r.err;
        EXPECT_NE(r.err.find("holds no saved answers"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir_.path() / "broken" / "combination.txt")) << broken;
    }
}

// The tallest 8-connected piece of ink of a raw bit map, in rows.
int tallest_piece(const std::string& pbm, int& rows) {
    // The header is read as three words separated by white space, so it must hold no comment
    // lines. The height goes back to the caller through rows.
    std::istringstream in(pbm);
    std::string magic;
    int cols = 0;
    in >> magic >> cols >> rows;
    // Exactly one byte separates the height from the raster. Skipping white space in general would
    // be wrong here, because the first raster bytes may have the values of blanks or newlines.
    in.get();
    const std::size_t stride = (static_cast<std::size_t>(cols) + 7) / 8, start = static_cast<std::size_t>(in.tellg());
    const auto ink = [&](int r, int c) {
        // The leftmost pixel is the highest bit of its byte: column 10 is in byte 1, shifted right
        // by 5. Rows start at whole bytes, so a width of 30 has a stride of 4.
        return (static_cast<unsigned char>(pbm[start + r * stride + c / 8]) >> (7 - c % 8)) & 1;
    };
    std::vector<int> seen(static_cast<std::size_t>(rows) * cols);
    int best = 0;
    for (int r0 = 0; r0 < rows; ++r0)
        for (int c0 = 0; c0 < cols; ++c0) {
            if (!ink(r0, c0) || seen[r0 * cols + c0]) continue;
            std::vector<std::pair<int, int>> stack{{r0, c0}};
            // A pixel is marked when it is pushed, not when it is taken off, so it enters the
            // stack only once even if several neighbours reach it.
            seen[r0 * cols + c0] = 1;
            int top = r0, bottom = r0;
            while (!stack.empty()) {
                const auto [r, c] = stack.back();
                stack.pop_back();
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                // The step (0, 0) is among the nine, but the pixel itself is already marked and is
                // passed over. The diagonal steps make the piece 8-connected.
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int rr = r + dr, cc = c + dc;
                        // The limits must be tested before ink and seen, which would otherwise be
                        // read outside the picture.
                        if (rr < 0 || rr >= rows || cc < 0 || cc >= cols || !ink(rr, cc) || seen[rr * cols + cc])
                            continue;
                        seen[rr * cols + cc] = 1;
                        stack.emplace_back(rr, cc);
                    }
            }
            // Both ends count: a piece from row 5 to row 9 is 5 rows tall. A picture without ink
            // leaves the result at 0.
            best = std::max(best, bottom - top + 1);
        }
    return best;
}

// Hairline faces at the smallest sizes, blurred and thresholded, keep their
// digits: the tallest piece of each rendering reaches at least 40 % of the
// glyph's height (the picture's less its margins, at most 14 pixels a side
// at these sizes), where the damage once left a few specks.
TEST_F(ToolsCli, RenderedHairlineDigitsStayDigits) {
    namespace fs = std::filesystem;
    const fs::path root = "/usr/share/fonts/opentype";
    const std::vector<std::string> faces = {(root / "cantarell/Cantarell-Thin.otf").string(),
                                            (root / "sora/Sora-Thin.otf").string()};
    for (const auto& f : faces)
        if (!fs::exists(f)) GTEST_SKIP() << f << " is not installed (scripts/install-deps.sh)";
    std::vector<std::string> args = {"fonts",        "--variants", "10",    "--min-height", "30",
                                     "--max-height", "44",         "--out", "thin"};
    args.insert(args.end(), faces.begin(), faces.end());
    const auto r = run(kRender, args, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto manifest = lines_of(read_file(dir_.path() / "thin" / "manifest.csv"));
    // Two faces, ten digits and ten variants make 200 pictures, and the heading is one line more.
    ASSERT_EQ(manifest.size(), 201u);
    for (std::size_t i = 1; i < manifest.size(); ++i) {
        const std::string path = manifest[i].substr(0, manifest[i].find(','));
        int rows = 0;
        const int tallest = tallest_piece(read_file(dir_.path() / "thin" / path), rows);
        // Taking off 28 rows for the two margins gives at most the real glyph height, so the limit
        // is never stricter than 40 %. It is kept in whole numbers: a picture of 58 rows leaves
        // 30, and 30 * 4 = 120 asks for a piece of at least 12 rows.
        EXPECT_GE(tallest * 10, (rows - 28) * 4) << path << ": " << tallest << " of " << rows << " rows";
    }
}

}  // namespace
