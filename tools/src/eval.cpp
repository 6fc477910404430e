// eval.cpp - zelk-eval: how well a profile database recognizes, and bulk
// recognition of unlabelled files with the database loaded once.
//
// The decision of the method by profiles is zelk's own: the database is read
// by the recognizer's reader and every code is answered by search_db.  The
// methods by convex deficiencies and by vector templates, when their models
// are given, answer on the same cropped glyphs, each with a confidence; the
// error-reject curves show how many errors remain when only the most
// confident answers are kept.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "answer.h"
#include "appfolder.h"
#include "cli.h"
#include "combine.h"
#include "console.h"
#include "curve_png.h"
#include "database.h"
#include "decision.h"
#include "deficiency.h"
#include "feature_code.h"
#include "json.h"
#include "matrix_png.h"
#include "reject.h"
#include "scan.h"
#include "select.h"
#include "summary.h"
#include "templates.h"

using namespace zelk_tools;

namespace {

// The column order given for --recognize and the exit statuses are carried out by hand in
// recognize, fail, main and finish, so a change there needs the same change in this text.
const char kUsage[] =
    "Usage: zelk-eval [options] SOURCE...\n"
    "       zelk-eval --recognize [--json] [--db FILE] [--methods] FILE...\n"
    "Measures how well a profile database (\"prof.db\") recognizes labelled\n"
    "images, or recognizes unlabelled image files in bulk.  The decision is\n"
    "zelk's: the nearest entries, their vote on a tie, -1 when undecided.\n"
    "\n"
    "A SOURCE is a folder with a subfolder per digit (0 to 9) of image files,\n"
    "a folder holding a manifest.csv, or a CSV manifest of lines path,digit[,set].\n"
    "Every fifth image of each digit folder (index 4, 9, ... of the sorted\n"
    "names) is a validation image, the others are training images.  Bit and\n"
    "grey maps are read as zelk reads them; PNG, JPEG, TIFF, BMP files and\n"
    "colour maps are turned into ink and paper first.\n"
    "\n"
    "Options:\n"
    "  --db FILE              the database (default: prof.db in the working\n"
    "                         folder, else the one installed beside zelk-eval)\n"
    "  --split S              images to measure: validation (default), training\n"
    "                         or all\n"
    "  --pool SOURCE          candidates of the references (may be repeated;\n"
    "                         default: the training images of the sources,\n"
    "                         when validation images are measured)\n"
    "  --entries N            size of the first-N reference (default 1000)\n"
    "  --no-references        leave out the whole-pool and first-N references\n"
    "  --png FILE             also draw the confusion matrix as a PNG picture\n"
    "  --curve FILE           also draw the error-reject curve of every method\n"
    "                         as a PNG picture (the table is always printed)\n"
    "  --deficiency-model F   also use the method by convex deficiencies with\n"
    "                         the model file F\n"
    "  --template-model F     also use the method by vector templates with the\n"
    "                         model file F\n"
    "  --methods              both, with the models installed beside zelk-eval\n"
    "  --combination F        the weights of the combined answer of the methods\n"
    "                         (default: the combination.txt installed beside\n"
    "                         zelk-eval, else the library's own weights)\n"
    "  --min-height H         measure only images whose glyph is at least H rows\n"
    "  --max-height H         ... and at most H rows tall\n"
    "  --threads N            threads that code images (default 2)\n"
    "  --recognize            the arguments are unlabelled image files (\"-\":\n"
    "                         read the paths from standard input, one a line);\n"
    "                         prints a line per file: path, digit (-1 when\n"
    "                         undecided), smallest distance, entries at it,\n"
    "                         nearest other digit and its distance, glyph height,\n"
    "                         status; tab-separated with a header line; with\n"
    "                         the other methods also the confidence of the\n"
    "                         profile answer, each method's digit and\n"
    "                         confidence (0 to 1) and the combined answer\n"
    "  --json                 with --recognize: a JSON array instead (names\n"
    "                         that are not UTF-8 get \\udc80..\\udcff, 0xDC00 + the byte)\n"
    "  -h, --help             this text\n"
    "  --version              the program's version\n"
    "\n"
    "The status column says why a file has no answer: \"unreadable\", \"folder\",\n"
    "\"colour map\", \"no ink\", \"no code\", \"too large\", \"mostly ink\"; or\n"
    "\"other shapes dropped\" beside the answer of the largest shape, when another\n"
    "ink shape at least half its size was left out.\n"
    "\n"
    "Exit status: 0 after the report, 1 for a wrong command line, 2 when the\n"
    "database, a source or a model can't be read or the database is no\n"
    "regular file, 3 when an output (standard output, a picture) can't be\n"
    "written completely, 4 for an internal error (the tools' decision differs\n"
    "from zelk's), 5 when the database holds no entry (the report is still\n"
    "made: every answer of the method by profiles is -1).\n";

// Ends the program through std::exit, so callers need no path for going on after a failure:
// load_methods and main carry on below each call as if loading had worked. The default status 2
// stands for unreadable input; the internal check in main passes 4.
[[noreturn]] void fail(const std::string& msg, int status = 2) {
    std::fprintf(tool_err(), "zelk-eval: %s\n", msg.c_str());
    std::exit(status);
}

// An empty path means the option was not given: no picture is drawn, no model is loaded, and db is
// filled in at the end of parse. The default max_height, 1 << 30, is also the greatest value
// --max-height accepts, so it sets no limit of its own.
struct Options {
    std::string db, split = "validation", png, curve, deficiency_model, template_model, combination;
    std::vector<std::string> sources, pool;
    std::size_t entries = 1000;
    bool references = true, recognize = false, json = false;
    int min_height = 0, max_height = 1 << 30;
    unsigned threads = 2;
};

// Options are taken from left to right and a later one overwrites an earlier one, except --pool
// and plain arguments, which pile up in their lists in the order given.
Options parse(int argc, char** argv) {
    Options o;
    CommandLine cl(argc, argv, "zelk-eval", kUsage);
    while (cl.next()) {
        if (cl.is("--db")) o.db = cl.value();
        else if (cl.is("--split")) o.split = cl.choice("validation|training|all");
        else if (cl.is("--pool")) o.pool.push_back(cl.value());
        else if (cl.is("--entries")) o.entries = static_cast<std::size_t>(cl.integer(1, 1000));
        else if (cl.is("--no-references")) o.references = false;
        else if (cl.is("--png")) o.png = cl.value();
        else if (cl.is("--curve")) o.curve = cl.value();
        else if (cl.is("--methods")) {
            // Fills in both model paths at this point of the command line. A --deficiency-model or
            // --template-model given after --methods therefore replaces the installed model, while
            // one given before it is itself replaced.
            o.deficiency_model = in_program_folder(DEFICIENCY_MODEL);
            o.template_model = in_program_folder(TEMPLATE_MODEL);
        } else if (cl.is("--combination")) o.combination = cl.value();
        else if (cl.is("--deficiency-model")) o.deficiency_model = cl.value();
        else if (cl.is("--template-model")) o.template_model = cl.value();
        else if (cl.is("--min-height")) o.min_height = static_cast<int>(cl.integer(0, 1 << 30));
        else if (cl.is("--max-height")) o.max_height = static_cast<int>(cl.integer(0, 1 << 30));
        else if (cl.is("--threads")) o.threads = static_cast<unsigned>(cl.integer(1, 256));
        else if (cl.is("--recognize")) o.recognize = true;
        else if (cl.is("--json")) o.json = true;
        else if (cl.is_option()) cl.unknown();
        else o.sources.push_back(cl.arg());
    }
    // Checked after the loop, when all options are known, so --json may stand before or after
    // --recognize.
    if (o.json && !o.recognize) cl.error("--json goes with --recognize");
    if (o.sources.empty()) cl.error(o.recognize ? "no image file given" : "no source of labelled images given");
    // The default is looked up only when no --db was given; it becomes part of the options, so the
    // report and the warnings name the file really used.
    if (o.db.empty()) o.db = default_database_path();
    return o;
}

// search_db on a packed code.
int zelk_answer(Code code) {
    // search_db wants one int per flag, so the packed code is spread out first. It takes no
    // database argument and answers from the one that read_database loaded, which is why main
    // reads the database before anything is recognized.
    int flags[PROFILE_FLAGS];
    unpack(code, flags);
    return search_db(flags);
}

// TSV fields can't hold tabs or line ends.
std::string tsv_field(std::string s) {
    // Each character is replaced by one blank, so a name keeps its length: "a<tab>b.png" becomes
    // "a b.png". The original name can't be recovered from the table.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// The methods by convex deficiencies and by vector templates, with the models
// asked for; a method without a model is left out.
struct Methods {
    // Each flag says that the model beside it was loaded. They decide which classifiers run and
    // which columns, JSON members and curves appear, so the output of a run keeps one shape from
    // its first line to its last.
    bool deficiency = false, templates = false;
    DeficiencyModel deficiency_model;
    TemplateModel template_model;
    CombinationWeights weights;  // of the combined answer, when any other method is used
    // The method by profiles doesn't count here, as it needs no model. Without another method
    // there is nothing to combine, and the combined answer is neither computed nor printed.
    bool any() const { return deficiency || templates; }
};

// Turns the paths of the options into loaded models. A model that was asked for but can't be
// loaded ends the run with status 2 instead of being left out silently.
Methods load_methods(const Options& o) {
    Methods m;
    std::string error;
    m.deficiency = !o.deficiency_model.empty();
    m.templates = !o.template_model.empty();
    if (m.deficiency && !load_deficiency_model(o.deficiency_model.c_str(), &m.deficiency_model, &error))
        fail(o.deficiency_model + ": " + error);
    if (m.templates && !load_template_model(o.template_model.c_str(), &m.template_model, &error))
        fail(o.template_model + ": " + error);
    // The weights come from the first of three places: the file of --combination, the installed
    // file, or the values CombinationWeights starts with. A file named by the user is loaded even
    // when no other method is in use, so a bad one is reported in any case.
    std::string weights = o.combination;
    std::error_code ec;
    // A missing installed file is no error, hence the test before loading. The form with an error
    // code returns false where the other would throw, for instance when the folder can't be
    // searched.
    if (weights.empty() && m.any() && std::filesystem::is_regular_file(in_program_folder(COMBINATION_FILE), ec))
        weights = in_program_folder(COMBINATION_FILE);
    if (!weights.empty() && !load_combination(weights.c_str(), &m.weights, &error)) fail(weights + ": " + error);
    return m;
}

// The answer of the method by profiles with zelk's own digit (search_db's
// decision, which a digit of many entries one flag farther doesn't outvote),
// its confidence that digit's score.
MethodAnswer with_digit(MethodAnswer a, int digit) {
    // When both agree, the answer stays untouched, with its own confidence and runner-up.
    if (digit == a.digit) return a;
    // The digit that loses its place becomes the runner-up. With a.digit 3 and digit 8 the result
    // is digit 8, runner-up 3 and the confidence scores[8]. If a was undecided, its runner-up
    // stays as it was.
    if (a.digit >= 0 && a.digit != digit) a.runner_up = a.digit;
    a.digit = digit;
    // The test for a negative digit must come before the index: -1 turned into a size_t would
    // point far outside scores.
    a.confidence = digit < 0 ? 0.0f : a.scores[static_cast<std::size_t>(digit)];
    return a;
}

// Every method's answer on one glyph.
struct Answers {
    MethodAnswer profile, deficiency, templates, combined;
};

// Collects the answers of the methods on the glyphs of code_files, by index.
class AnswerCollector {
public:
    // Keeps references only, so the models and the database must outlive the collector.
    AnswerCollector(const Methods& methods, const Entries& db) : methods_(methods), db_(db) {}
    // The returned function holds a pointer to this collector, which must stay in place until the
    // coding that calls it has ended. The classifiers run outside the lock, so glyphs handled by
    // different threads wait for each other only while an answer is stored.
    GlyphVisitor visitor() {
        return [this](std::size_t index, Image* glyph, Image* method_glyph) {
            Answers a;
            int code[PROFILE_FLAGS];
            // The flags are packed only after profile_code has returned 0 and filled them in; any
            // other result makes the answer undecided. The digit is taken from decide_digit on
            // db_, not from search_db; main compares these two decisions on each measured image.
            a.profile =
                with_digit(profile_answer(glyph), profile_code(glyph, code) == 0 ? decide_digit(db_, pack(code)) : -1);
            // The two methods answer on the glyph with its pieces merged, as
            // their programs read it; zelk keeps its largest region.
            if (methods_.deficiency) {
                DeficiencyReport report;
                classify_deficiencies(methods_.deficiency_model, method_glyph, &report);
                a.deficiency = deficiency_answer(report);
            }
            if (methods_.templates) {
                TemplateResult result;
                classify_templates(methods_.template_model, method_glyph, &result);
                a.templates = template_answer(result);
            }
            // The answer of a method without a model goes in as it was made by default. The
            // combination thus gets all three places filled, whichever models are loaded.
            if (methods_.any()) {
                MethodAnswers all;
                all.answer[PROFILES] = a.profile;
                all.answer[DEFICIENCIES] = a.deficiency;
                all.answer[TEMPLATES] = a.templates;
                a.combined = combine_answers(methods_.weights, all);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Glyphs may arrive in any order and some indices never do, so the list grows to fit.
            // If index 7 comes first, 8 places are made, and 0 to 6 hold default answers until
            // their own glyphs arrive.
            if (answers_.size() <= index) answers_.resize(index + 1);
            answers_[index] = a;
        };
    }
    // The answers of the file at index; all undecided when it had no glyph.
    Answers at(std::size_t index) const { return index < answers_.size() ? answers_[index] : Answers{}; }

private:
    const Methods& methods_;
    const Entries& db_;
    // Guards answers_ while the visitor runs. at() reads without it, so it belongs after the call
    // that codes the files has returned, as in recognize and main.
    std::mutex mutex_;
    std::vector<Answers> answers_;
};

// "digit\tconfidence" of an answer, empty fields when undecided.
std::string tsv_answer(const MethodAnswer& a) {
    // The tab is kept although no confidence follows, so that the line still has two fields here
    // and the later columns stay under their headings.
    if (a.digit < 0) return "-1\t";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d\t%.4f", a.digit, static_cast<double>(a.confidence));
    return buf;
}

// Gives one member of the object of a file, without a comma; the caller puts the separators around
// it. The name goes in unescaped, so it has to be plain text like the literals recognize passes.
std::string json_answer(const char* name, const MethodAnswer& a) {
    char buf[160];
    // An undecided answer gets null as its confidence, which a reader can tell from a decided
    // answer of confidence 0. The runner-up is written in both cases.
    if (a.digit < 0)
        std::snprintf(buf, sizeof buf, "\"%s\": {\"digit\": -1, \"confidence\": null, \"runner_up\": %d}", name,
                      a.runner_up);
    else
        std::snprintf(buf, sizeof buf, "\"%s\": {\"digit\": %d, \"confidence\": %.4f, \"runner_up\": %d}", name,
                      a.digit, static_cast<double>(a.confidence), a.runner_up);
    return buf;
}

bool is_folder(const std::string& path) {
    // With an error code, a path that doesn't exist or can't be examined gives false instead of an
    // exception.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Codes all files first and then prints one row or object per path, in the order of the paths,
// whatever order the threads finished in.
int recognize(const Options& o, const Entries& db, const Methods& methods) {
    std::vector<std::string> paths;
    for (const std::string& s : o.sources) {
        // The paths from standard input take the place of the "-" among the arguments: with "a.png
        // - b.png" they are printed between those two. A second "-" adds nothing, since the input
        // is already at its end.
        if (s != "-") {
            paths.push_back(s);
            continue;
        }
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) paths.push_back(line);
    }
    AnswerCollector answers(methods, db);
    Progress bar("recognizing", paths.size());
    // Without another method an empty visitor is passed and the collector stays empty. That loses
    // nothing, as the profile answer it would hold is printed only beside other methods.
    const std::vector<Coded> codes = code_files(
        paths, o.threads, [&](std::size_t d) { bar.update(d); }, methods.any() ? answers.visitor() : GlyphVisitor{});
    bar.finish();
    std::FILE* out = tool_out();
    if (o.json) {
        std::fputs("[\n", out);
    } else {
        // The header is put together under the same conditions, in the same order, as the rows
        // below. A new column has to be added at both places.
        std::fputs("path\tdigit\tdistance\tentries\tother_digit\tother_distance\theight\tstatus", out);
        if (methods.any()) std::fputs("\tprofile_confidence", out);
        if (methods.deficiency) std::fputs("\tdeficiency_digit\tdeficiency_confidence", out);
        if (methods.templates) std::fputs("\ttemplate_digit\ttemplate_confidence", out);
        if (methods.any()) std::fputs("\tcombined_digit\tcombined_confidence", out);
        std::fputs("\n", out);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Coded& c = codes[i];
        const bool ok = c.status == CodeStatus::ok;
        // A file without a code keeps the starting values, so it is printed with digit -1 and
        // without distances.
        Decision d;
        if (ok) {
            // decide supplies the distance, the number of entries and the nearest other digit; the
            // digit itself is then replaced by the one search_db gives.
            d = decide(db, c.code);
            d.digit = zelk_answer(c.code);
        }
        // The test for a folder runs only for files that gave no code. A file with a code can
        // still carry a remark about dropped shapes, so a text in this column doesn't mean that
        // the answer is missing.
        const std::string status = !ok && is_folder(paths[i]) ? "folder"
                                   : ok && c.other_shapes     ? "other shapes dropped"
                                                              : status_text(c.status);
        // Unsuitable images get no answer from any method.
        const Answers a = ok ? answers.at(i) : Answers{};
        if (o.json) {
            std::fprintf(out, "  {\"path\": %s, \"digit\": %d, ", json_string(paths[i]).c_str(), d.digit);
            // The distance is -1 when the database is empty, even for a good image. Such a file
            // gets null and 0 entries here, but still its height.
            if (ok && d.distance >= 0) std::fprintf(out, "\"distance\": %d, \"entries\": %d, ", d.distance, d.count);
            else std::fputs("\"distance\": null, \"entries\": 0, ", out);
            if (ok && d.other_digit >= 0)
                std::fprintf(out, "\"other_digit\": %d, \"other_distance\": %d, ", d.other_digit, d.other_distance);
            else std::fputs("\"other_digit\": null, \"other_distance\": null, ", out);
            if (ok) std::fprintf(out, "\"height\": %d, ", c.height);
            else std::fputs("\"height\": null, ", out);
            std::fprintf(out, "\"status\": %s", json_string(status).c_str());
            if (methods.any()) std::fprintf(out, ", %s", json_answer("profiles", a.profile).c_str());
            if (methods.deficiency) std::fprintf(out, ", %s", json_answer("deficiencies", a.deficiency).c_str());
            if (methods.templates) std::fprintf(out, ", %s", json_answer("templates", a.templates).c_str());
            if (methods.any()) std::fprintf(out, ", %s", json_answer("combined", a.combined).c_str());
            // JSON allows no comma after the last element, so the comma depends on whether another
            // path follows.
            std::fprintf(out, "}%s\n", i + 1 < paths.size() ? "," : "");
        } else {
            std::fprintf(out, "%s\t%d\t", tsv_field(paths[i]).c_str(), d.digit);
            // The same cases as in the JSON branch, with empty fields for null. Each branch writes
            // the same number of tabs: "\t0\t" is an empty distance followed by 0 entries.
            if (ok && d.distance >= 0) std::fprintf(out, "%d\t%d\t", d.distance, d.count);
            else std::fputs("\t0\t", out);
            if (ok && d.other_digit >= 0) std::fprintf(out, "%d\t%d\t", d.other_digit, d.other_distance);
            else std::fputs("\t\t", out);
            if (ok) std::fprintf(out, "%d\t", c.height);
            else std::fputs("\t", out);
            std::fputs(status.c_str(), out);
            if (methods.any()) {
                // Stays an empty string for an undecided answer, which leaves the field blank.
                char conf[16] = "";
                if (a.profile.digit >= 0)
                    std::snprintf(conf, sizeof conf, "%.4f", static_cast<double>(a.profile.confidence));
                std::fprintf(out, "\t%s", conf);
            }
            if (methods.deficiency) std::fprintf(out, "\t%s", tsv_answer(a.deficiency).c_str());
            if (methods.templates) std::fprintf(out, "\t%s", tsv_answer(a.templates).c_str());
            if (methods.any()) std::fprintf(out, "\t%s", tsv_answer(a.combined).c_str());
            std::fputs("\n", out);
        }
    }
    if (o.json) std::fputs("]\n", out);
    // A file that couldn't be read shows in its status column and doesn't change the exit status
    // of the run.
    return 0;
}

// The split "all" matches neither test and lets every sample through.
bool wanted(const Options& o, const CodedSample& s) {
    if (o.split == "validation" && !s.sample.validation) return false;
    if (o.split == "training" && s.sample.validation) return false;
    return true;
}

// Both limits are included. The height is meaningful only for a sample with a code, so main tests
// the status first.
bool in_heights(const Options& o, const CodedSample& s) {
    return s.coded.height >= o.min_height && s.coded.height <= o.max_height;
}

// A row of the matrix has 11 places: 0 to 9 for the digit answered and 10 for undecided.
void print_recall_and_matrix(std::FILE* out, const Confusion& m) {
    std::fprintf(out, "\nper digit: images, recall %%\n");
    for (int t = 0; t < 10; ++t) {
        // The sum runs over all 11 places, so undecided images count against the recall. With 8
        // right answers, 1 wrong and 1 undecided the row is 10 and the recall is 80 per cent.
        long row = 0;
        for (const long c : m[t]) row += c;
        std::fprintf(out, "  %d %7ld %7.2f\n", t, row,
                     percent(static_cast<std::size_t>(m[t][t]), static_cast<std::size_t>(row)));
    }
    std::fprintf(out, "\nconfusion matrix (rows: true digit, columns: answer, -1: undecided)\n     ");
    for (int a = 0; a < 10; ++a) std::fprintf(out, " %5d", a);
    std::fprintf(out, " %5s\n", "-1");
    for (int t = 0; t < 10; ++t) {
        std::fprintf(out, "  %d  ", t);
        for (int a = 0; a < 11; ++a) std::fprintf(out, " %5ld", m[t][a]);
        std::fprintf(out, "\n");
    }
}

// The error-reject table: errors per 1,000 answers at some shares answered,
// and the share answered at some error rates.
void print_reject_table(std::FILE* out, const std::vector<NamedCurve>& curves) {
    static const double kShares[] = {0.99, 0.98, 0.95, 0.90, 0.80};
    static const int kRates[] = {1, 2, 5, 10};
    std::fprintf(out,
                 "\nerror-reject: errors per 1,000 answers when every decided image is answered\n"
                 "and when only the most confident share is, and the share answered at an error rate\n");
    std::fprintf(out, "  %-14s %8s %7s", "method", "answered", "errors");
    for (const double s : kShares) std::fprintf(out, " %6.0f%%", s * 100.0);
    // The text built here lives until the fprintf call is finished, so its c_str() may be used
    // within the call but not kept.
    for (const int r : kRates) std::fprintf(out, " %10s", ("<=" + std::to_string(r) + "/1000").c_str());
    std::fprintf(out, "\n");
    for (const NamedCurve& c : curves) {
        // The last point of a curve stands for answering every decided image. An empty curve has
        // no last point, and back() on it would be undefined, so a default point is used.
        const CurvePoint all = c.points.empty() ? CurvePoint{} : c.points.back();
        std::fprintf(out, "  %-14s %7.2f%% %7.1f", c.name.c_str(), all.share * 100.0, all.errors_per_1000);
        for (const double s : kShares) {
            const double e = errors_at_share(c.points, s);
            // A negative result means that there is no value for this share, and a dash is printed
            // instead of a number.
            if (e < 0) std::fprintf(out, " %7s", "-");
            else std::fprintf(out, " %7.1f", e);
        }
        for (const int r : kRates) std::fprintf(out, " %9.2f%%", share_at_error(c.points, r) * 100.0);
        std::fprintf(out, "\n");
    }
}

// The two lists run in parallel, entry i of both belonging to one image. An undecided answer is
// kept, marked as not decided; it can't count as correct because -1 never equals a true digit from
// 0 to 9.
std::vector<Judged> judged(const std::vector<MethodAnswer>& answers, const std::vector<int>& truth) {
    std::vector<Judged> out;
    for (std::size_t i = 0; i < answers.size(); ++i)
        out.push_back({answers[i].confidence, answers[i].digit >= 0, answers[i].digit == truth[i]});
    return out;
}

// The end of every run: what was written to standard output must have reached it.
int finish(int status) {
    // A failed output outranks the status passed in, even the 5 of an empty database, because the
    // report may be cut short.
    if (output_ok(tool_out())) return status;
    std::fprintf(tool_err(), "zelk-eval: can't write the standard output\n");
    return kOutputStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the first use of tool_out and tool_err; keep it at the top of main.
    isolate_streams();
    const Options o = parse(argc, argv);
    std::FILE* out = tool_out();

    Entries db;
    std::string error;
    if (!read_database(o.db, db, error)) fail(error);  // also loads database, dbv, DBSIZE
    // An empty database answers -1 to everything: say so, and don't call it a success.
    const int db_status = db.size() == 0 ? 5 : 0;
    if (db.size() == 0) std::fprintf(tool_err(), "zelk-eval: warning: the database %s holds no entry\n", o.db.c_str());
    const Methods methods = load_methods(o);
    if (o.recognize) {
        const int status = recognize(o, db, methods);
        return finish(status != 0 ? status : db_status);
    }

    // All methods answer on the same cropped glyphs.
    AnswerCollector collector(methods, db);
    // Training images are coded and answered here too, as the split is applied afterwards: they
    // can serve as the pool of the references below. The position of a sample in this list is also
    // its index in the collector.
    const std::vector<CodedSample> all = read_and_code(o.sources, o.threads, "zelk-eval", collector.visitor());

    // The images measured, and the ones without a code (answered -1 by zelk).
    std::vector<std::size_t> chosen;
    std::size_t uncoded = 0;
    // Images without a code are counted before the height test, since they have no glyph height to
    // test. The number left out therefore doesn't depend on --min-height and --max-height.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!wanted(o, all[i])) continue;
        if (all[i].coded.status != CodeStatus::ok) {
            ++uncoded;
            continue;
        }
        if (in_heights(o, all[i])) chosen.push_back(i);
    }
    // Ends the run here with status 2, so that no accuracy is worked out over zero images.
    if (chosen.empty())
        fail(
            "no " + o.split + " image with a glyph to measure" +
            (o.split == "validation" ? " (every fifth image of a digit folder is one; --split all measures all)" : ""));

    // These lists are filled together in the loop below: place k of each belongs to the image
    // chosen[k]. A new list must get exactly one entry per pass, or the tables would mix up
    // images.
    std::vector<int> truth, answers, heights;
    std::vector<std::string> sets;
    std::vector<Code> codes;
    std::vector<MethodAnswer> profile, deficiency, templates, combined;
    Confusion matrix{};
    std::size_t disagreements = 0;
    for (const std::size_t i : chosen) {
        const CodedSample& s = all[i];
        const int a = zelk_answer(s.coded.code);
        const Answers m = collector.at(i);
        // The references and the collector decide with decide_digit, the reported accuracy with
        // search_db. Comparing them is only fair if both agree on the same database, so a single
        // difference stops the run before any figure is printed.
        if (a != decide_digit(db, s.coded.code)) ++disagreements;
        truth.push_back(s.sample.digit);
        answers.push_back(a);
        heights.push_back(s.coded.height);
        sets.push_back(s.sample.set);
        codes.push_back(s.coded.code);
        profile.push_back(m.profile);
        deficiency.push_back(m.deficiency);
        templates.push_back(m.templates);
        combined.push_back(m.combined);
        // An undecided answer goes to column 10: a true 7 answered -1 adds one to matrix[7][10].
        ++matrix[s.sample.digit][a < 0 ? 10 : a];
    }
    if (disagreements != 0)
        fail("internal error: the packed decision differs from search_db on " + std::to_string(disagreements) +
                 " images",
             4);

    std::size_t correct = 0, undecided = 0;
    for (std::size_t k = 0; k < truth.size(); ++k) {
        correct += answers[k] == truth[k] ? 1 : 0;
        undecided += answers[k] < 0 ? 1 : 0;
    }
    std::fprintf(out, "database %s: %zu entries\n", o.db.c_str(), db.size());
    std::fprintf(out, "%zu %s images measured", truth.size(), o.split.c_str());
    if (uncoded > 0) std::fprintf(out, " (%zu more without a glyph or code, left out)", uncoded);
    const auto dropped = static_cast<std::size_t>(
        std::count_if(chosen.begin(), chosen.end(), [&](std::size_t i) { return all[i].coded.other_shapes; }));
    if (dropped > 0)
        std::fprintf(out, "\n%zu of them with other ink shapes, at least half the glyph's size, left out", dropped);
    std::fprintf(out, "\naccuracy %.2f %%, undecided (-1) %.2f %%\n", percent(correct, truth.size()),
                 percent(undecided, truth.size()));

    // The references and the other methods, side by side.
    std::vector<Column> columns = {{"this db", &answers}};
    // The columns hold pointers to the lists of answers, so these are declared outside the block
    // that fills them and live until the tables are printed.
    std::vector<int> whole, first;
    std::string pool_name;
    if (o.references) {
        Entries pool;
        std::vector<std::string> pool_sets;
        // Validation images are skipped even in a source given with --pool. The height limits
        // don't apply here: they restrict what is measured, not what may become an entry.
        auto add_training = [&](const std::vector<CodedSample>& samples) {
            for (const CodedSample& s : samples)
                if (!s.sample.validation && s.coded.status == CodeStatus::ok) {
                    pool.add(s.coded.code, s.sample.digit);
                    pool_sets.push_back(s.sample.set);
                }
        };
        // This call passes no visitor: the samples of the pool are numbered on their own, and
        // their answers would overwrite those collected for the measured images.
        if (!o.pool.empty()) add_training(read_and_code(o.pool, o.threads, "zelk-eval"));
        else if (o.split == "validation") add_training(all);
        // With the split "training" or "all" and no --pool the pool stays empty and both reference
        // columns are left out. Measured images would otherwise be entries themselves, each found
        // at distance 0.
        if (pool.size() > 0) {
            pool_name = "pool(" + std::to_string(pool.size()) + ")";
            first = decide_all(subset(pool, select_first(pool, group_by(pool_sets).of, o.entries)), codes, o.threads);
            whole = decide_all(pool, codes, o.threads);
            columns.push_back({"first-N", &first});
            columns.push_back({pool_name, &whole});
        }
    }
    std::vector<int> dig, tem, com;
    // Plain digits are copied out because a column takes a list of int. A method that wasn't used
    // has its list filled too, but gets no column.
    for (std::size_t k = 0; k < truth.size(); ++k) {
        dig.push_back(deficiency[k].digit);
        tem.push_back(templates[k].digit);
        com.push_back(combined[k].digit);
    }
    if (methods.deficiency) columns.push_back({"deficiency", &dig});
    if (methods.templates) columns.push_back({"templates", &tem});
    if (methods.any()) columns.push_back({"combined", &com});

    std::fprintf(out, "\naccuracy per cent");
    // The name of the pool is set only when the reference columns exist, so the explanation
    // appears just when there is something to explain.
    if (!pool_name.empty())
        std::fprintf(out, " (first-N: %zu entries, the first of each digit; %s: every training image as an entry)",
                     o.entries, pool_name.c_str());
    std::fprintf(out, "\n");
    print_table(out, "set", group_by(sets), truth, columns);
    std::fprintf(out, "\n");
    print_table(out, "glyph height", group_by_band(heights), truth, columns);
    print_recall_and_matrix(out, matrix);

    // The curves use the confidences gathered by the collector, in the same image order as truth.
    // The curve of the profiles is drawn even when it is the only method.
    std::vector<NamedCurve> curves = {{"profiles", error_reject_curve(judged(profile, truth))}};
    if (methods.deficiency) curves.push_back({"deficiencies", error_reject_curve(judged(deficiency, truth))});
    if (methods.templates) curves.push_back({"templates", error_reject_curve(judged(templates, truth))});
    if (methods.any()) curves.push_back({"combined", error_reject_curve(judged(combined, truth))});
    print_reject_table(out, curves);

    // Starts with 5 for an empty database or 0. A picture that can't be written changes it but
    // doesn't end the run, so the other picture is still tried and the report stays complete.
    int status = db_status;
    if (!o.png.empty()) {
        char title[160];
        std::snprintf(title, sizeof title, "%zu images, accuracy %.2f %%, undecided %.2f %%", truth.size(),
                      percent(correct, truth.size()), percent(undecided, truth.size()));
        if (write_confusion_png(o.png, matrix, title, error)) {
            std::fprintf(out, "\nconfusion matrix drawn in %s\n", o.png.c_str());
        } else {
            std::fprintf(tool_err(), "zelk-eval: %s\n", error.c_str());
            status = kOutputStatus;
        }
    }
    if (!o.curve.empty()) {
        char title[160];
        std::snprintf(title, sizeof title, "error-reject curves, %zu images", truth.size());
        if (write_curve_png(o.curve, curves, title, error)) {
            std::fprintf(out, "\nerror-reject curves drawn in %s\n", o.curve.c_str());
        } else {
            std::fprintf(tool_err(), "zelk-eval: %s\n", error.c_str());
            status = kOutputStatus;
        }
    }
    return finish(status);
}
