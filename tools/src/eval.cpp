// eval.cpp - zelk-eval: how well a profile database recognizes, and bulk
// recognition of unlabelled files with the database loaded once.
//
// The decision is zelk's own: the database is read by the recognizer's reader
// and every code is answered by search_db.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "cli.h"
#include "console.h"
#include "database.h"
#include "decision.h"
#include "matrix_png.h"
#include "profile.h"
#include "select.h"
#include "summary.h"

#ifdef ZELK_WITH_METHODS
#include "deficiency.h"
#include "templates.h"
#endif

using namespace zelk_tools;

namespace {

const char kUsage[] =
    "Usage: zelk-eval [options] SOURCE...\n"
    "       zelk-eval --recognize [--json] [--db FILE] FILE...\n"
    "Measures how well a profile database (\"prof.db\") recognizes labelled\n"
    "images, or recognizes unlabelled image files in bulk.  The decision is\n"
    "zelk's: the nearest entries, their vote on a tie, -1 when undecided.\n"
    "\n"
    "A SOURCE is a folder with a subfolder per digit (0 to 9) of image files,\n"
    "a folder holding a manifest.csv, or a CSV manifest of lines path,digit[,set].\n"
    "Every fifth image of each digit folder (index 4, 9, ... of the sorted\n"
    "names) is a validation image, the others are training images.\n"
    "\n"
    "Options:\n"
    "  --db FILE              the database (default prof.db)\n"
    "  --split S              images to measure: validation (default), training\n"
    "                         or all\n"
    "  --pool SOURCE          candidates of the references (may be repeated;\n"
    "                         default: the training images of the sources,\n"
    "                         when validation images are measured)\n"
    "  --entries N            size of the first-N reference (default 1000)\n"
    "  --no-references        leave out the whole-pool and first-N references\n"
    "  --png FILE             also draw the confusion matrix as a PNG picture\n"
    "  --deficiency-model F   also measure the method by convex deficiencies\n"
    "                         with the model file F\n"
    "  --template-model F     also measure the method by vector templates with\n"
    "                         the model file F\n"
    "  --min-height H         measure only images whose glyph is at least H rows\n"
    "  --max-height H         ... and at most H rows tall\n"
    "  --threads N            threads that code images (default 2)\n"
    "  --recognize            the arguments are unlabelled image files (\"-\":\n"
    "                         read the paths from standard input, one a line);\n"
    "                         prints a line per file: path, digit (-1 when\n"
    "                         undecided), smallest distance, entries at it,\n"
    "                         nearest other digit and its distance, glyph height,\n"
    "                         status; tab-separated with a header line\n"
    "  --json                 with --recognize: a JSON array instead\n"
    "  -h, --help             this text\n"
    "  --version              the program's version\n"
    "\n"
    "Exit status: 0 after the report, 1 for a wrong command line, 2 when the\n"
    "database, a source or a model can't be read, 3 when the picture can't be\n"
    "written.\n";

[[noreturn]] void fail(const std::string& msg, int status = 2) {
    std::fprintf(tool_err(), "zelk-eval: %s\n", msg.c_str());
    std::exit(status);
}

struct Options {
    std::string db = "prof.db", split = "validation", png, deficiency_model, template_model;
    std::vector<std::string> sources, pool;
    std::size_t entries = 1000;
    bool references = true, recognize = false, json = false;
    int min_height = 0, max_height = 1 << 30;
    unsigned threads = 2;
};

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
    if (o.json && !o.recognize) cl.error("--json goes with --recognize");
    if (o.sources.empty()) cl.error(o.recognize ? "no image file given" : "no source of labelled images given");
#ifndef ZELK_WITH_METHODS
    if (!o.deficiency_model.empty() || !o.template_model.empty())
        cl.error("this build has no other recognition methods");
#endif
    return o;
}

// search_db on a packed code.
int zelk_answer(Code code) {
    int flags[PROFILE_FLAGS];
    unpack(code, flags);
    return search_db(flags);
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// TSV fields can't hold tabs or line ends.
std::string tsv_field(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

int recognize(const Options& o, const Entries& db) {
    std::vector<std::string> paths;
    for (const std::string& s : o.sources) {
        if (s != "-") {
            paths.push_back(s);
            continue;
        }
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) paths.push_back(line);
    }
    Progress bar("recognizing", paths.size());
    const std::vector<Coded> codes = code_files(paths, o.threads, [&](std::size_t d) { bar.update(d); });
    bar.finish();
    std::FILE* out = tool_out();
    if (o.json) std::fputs("[\n", out);
    else std::fputs("path\tdigit\tdistance\tentries\tother_digit\tother_distance\theight\tstatus\n", out);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const Coded& c = codes[i];
        const bool ok = c.status == CodeStatus::ok;
        Decision d;
        if (ok) {
            d = decide(db, c.code);
            d.digit = zelk_answer(c.code);
        }
        const std::string status = status_text(c.status);
        if (o.json) {
            std::fprintf(out, "  {\"path\": %s, \"digit\": %d, ", json_string(paths[i]).c_str(), d.digit);
            if (ok && d.distance >= 0) std::fprintf(out, "\"distance\": %d, \"entries\": %d, ", d.distance, d.count);
            else std::fputs("\"distance\": null, \"entries\": 0, ", out);
            if (ok && d.other_digit >= 0)
                std::fprintf(out, "\"other_digit\": %d, \"other_distance\": %d, ", d.other_digit, d.other_distance);
            else std::fputs("\"other_digit\": null, \"other_distance\": null, ", out);
            if (ok) std::fprintf(out, "\"height\": %d, ", c.height);
            else std::fputs("\"height\": null, ", out);
            std::fprintf(out, "\"status\": %s}%s\n", json_string(status).c_str(), i + 1 < paths.size() ? "," : "");
        } else {
            std::fprintf(out, "%s\t%d\t", tsv_field(paths[i]).c_str(), d.digit);
            if (ok && d.distance >= 0) std::fprintf(out, "%d\t%d\t", d.distance, d.count);
            else std::fputs("\t0\t", out);
            if (ok && d.other_digit >= 0) std::fprintf(out, "%d\t%d\t", d.other_digit, d.other_distance);
            else std::fputs("\t\t", out);
            if (ok) std::fprintf(out, "%d\t", c.height);
            else std::fputs("\t", out);
            std::fprintf(out, "%s\n", status.c_str());
        }
    }
    if (o.json) std::fputs("]\n", out);
    return 0;
}

bool wanted(const Options& o, const CodedSample& s) {
    if (o.split == "validation" && !s.sample.validation) return false;
    if (o.split == "training" && s.sample.validation) return false;
    return true;
}

bool in_heights(const Options& o, const CodedSample& s) {
    return s.coded.height >= o.min_height && s.coded.height <= o.max_height;
}

void print_recall_and_matrix(std::FILE* out, const Confusion& m) {
    std::fprintf(out, "\nper digit: images, recall %%\n");
    for (int t = 0; t < 10; ++t) {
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

}  // namespace

int main(int argc, char** argv) {
    isolate_streams();
    const Options o = parse(argc, argv);
    std::FILE* out = tool_out();

    Entries db;
    std::string error;
    if (!read_database(o.db, db, error)) fail(error);  // also loads database, dbv, DBSIZE
    if (o.recognize) return recognize(o, db);

    // The other methods, measured on the same cropped glyphs.
    std::vector<int> deficiency_answers, template_answers;
    GlyphVisitor visit;
#ifdef ZELK_WITH_METHODS
    DeficiencyModel deficiency;
    TemplateModel templates;
    const bool with_deficiency = !o.deficiency_model.empty(), with_templates = !o.template_model.empty();
    if (with_deficiency && !load_deficiency_model(o.deficiency_model.c_str(), &deficiency, &error))
        fail(o.deficiency_model + ": " + error);
    if (with_templates && !load_template_model(o.template_model.c_str(), &templates, &error))
        fail(o.template_model + ": " + error);
    std::mutex grow;
    if (with_deficiency || with_templates) {
        visit = [&](std::size_t index, Image* glyph) {
            int dig = -1, tem = -1;
            if (with_deficiency) {
                DeficiencyReport report;
                dig = classify_deficiencies(deficiency, glyph, &report);
            }
            if (with_templates) {
                TemplateResult result;
                tem = classify_templates(templates, glyph, &result);
            }
            std::lock_guard<std::mutex> lock(grow);
            if (deficiency_answers.size() <= index) {
                deficiency_answers.resize(index + 1, -1);
                template_answers.resize(index + 1, -1);
            }
            deficiency_answers[index] = dig;
            template_answers[index] = tem;
        };
    }
#endif
    const std::vector<CodedSample> all = read_and_code(o.sources, o.threads, "zelk-eval", visit);

    // The images measured, and the ones without a code (answered -1 by zelk).
    std::vector<std::size_t> chosen;
    std::size_t uncoded = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!wanted(o, all[i])) continue;
        if (all[i].coded.status != CodeStatus::ok) {
            ++uncoded;
            continue;
        }
        if (in_heights(o, all[i])) chosen.push_back(i);
    }
    if (chosen.empty())
        fail("no " + o.split + " image with a glyph to measure" +
             (o.split == "validation" ? " (every fifth image of a digit folder is one; --split all measures all)" : ""));

    std::vector<int> truth, answers, heights;
    std::vector<std::string> sets;
    std::vector<Code> codes;
    Confusion matrix{};
    std::size_t disagreements = 0;
    for (const std::size_t i : chosen) {
        const CodedSample& s = all[i];
        const int a = zelk_answer(s.coded.code);
        if (a != decide_digit(db, s.coded.code)) ++disagreements;
        truth.push_back(s.sample.digit);
        answers.push_back(a);
        heights.push_back(s.coded.height);
        sets.push_back(s.sample.set);
        codes.push_back(s.coded.code);
        ++matrix[s.sample.digit][a < 0 ? 10 : a];
    }
    if (disagreements != 0) fail("internal error: the packed decision differs from search_db on " +
                                 std::to_string(disagreements) + " images", 4);

    std::size_t correct = 0, undecided = 0;
    for (std::size_t k = 0; k < truth.size(); ++k) {
        correct += answers[k] == truth[k] ? 1 : 0;
        undecided += answers[k] < 0 ? 1 : 0;
    }
    std::fprintf(out, "database %s: %zu entries\n", o.db.c_str(), db.size());
    std::fprintf(out, "%zu %s images measured", truth.size(), o.split.c_str());
    if (uncoded > 0) std::fprintf(out, " (%zu more without a glyph or code, left out)", uncoded);
    std::fprintf(out, "\naccuracy %.2f %%, undecided (-1) %.2f %%\n", percent(correct, truth.size()),
                 percent(undecided, truth.size()));

    // The references and the other methods, side by side.
    std::vector<Column> columns = {{"this db", &answers}};
    std::vector<int> whole, first;
    std::string pool_name;
    if (o.references) {
        Entries pool;
        std::vector<std::string> pool_sets;
        auto add_training = [&](const std::vector<CodedSample>& samples) {
            for (const CodedSample& s : samples)
                if (!s.sample.validation && s.coded.status == CodeStatus::ok) {
                    pool.add(s.coded.code, s.sample.digit);
                    pool_sets.push_back(s.sample.set);
                }
        };
        if (!o.pool.empty()) add_training(read_and_code(o.pool, o.threads, "zelk-eval"));
        else if (o.split == "validation") add_training(all);
        if (pool.size() > 0) {
            pool_name = "pool(" + std::to_string(pool.size()) + ")";
            first = decide_all(subset(pool, select_first(pool, group_by(pool_sets).of, o.entries)), codes, o.threads);
            whole = decide_all(pool, codes, o.threads);
            columns.push_back({"first-N", &first});
            columns.push_back({pool_name, &whole});
        }
    }
    std::vector<int> dig, tem;
    for (const std::size_t i : chosen) {
        dig.push_back(i < deficiency_answers.size() ? deficiency_answers[i] : -1);
        tem.push_back(i < template_answers.size() ? template_answers[i] : -1);
    }
    if (!o.deficiency_model.empty()) columns.push_back({"deficiency", &dig});
    if (!o.template_model.empty()) columns.push_back({"templates", &tem});

    std::fprintf(out, "\naccuracy per cent");
    if (!pool_name.empty())
        std::fprintf(out, " (first-N: %zu entries, the first of each digit; %s: every training image as an entry)",
                     o.entries, pool_name.c_str());
    std::fprintf(out, "\n");
    print_table(out, "set", group_by(sets), truth, columns);
    std::fprintf(out, "\n");
    print_table(out, "glyph height", group_by_band(heights), truth, columns);
    print_recall_and_matrix(out, matrix);

    if (!o.png.empty()) {
        char title[160];
        std::snprintf(title, sizeof title, "%zu images, accuracy %.2f %%, undecided %.2f %%", truth.size(),
                      percent(correct, truth.size()), percent(undecided, truth.size()));
        if (!write_confusion_png(o.png, matrix, title)) fail("can't write " + o.png, 3);
        std::fprintf(out, "\nconfusion matrix drawn in %s\n", o.png.c_str());
    }
    return 0;
}
