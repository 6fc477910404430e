// mkdb.cpp - zelk-mkdb: builds a profile database from labelled images.
//
// Every image is coded by the recognizer's own functions; the training images
// are the candidates, the validation images the measure of the selection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "console.h"
#include "decision.h"
#include "feature_code.h"
#include "select.h"
#include "summary.h"

using namespace zelk_tools;

namespace {

// The defaults and limits quoted here are plain text. The values themselves sit in Options and
// parse(), and those of the neighbours, the radius and the passes in SelectOptions, so a change
// there has to be repeated here.
const char kUsage[] =
    "Usage: zelk-mkdb [options] SOURCE...\n"
    "Builds a profile database (\"prof.db\") for zelk from labelled images.\n"
    "\n"
    "A SOURCE is a folder with a subfolder per digit (0 to 9) of image files,\n"
    "a folder holding a manifest.csv, or a CSV manifest of lines path,digit[,set]\n"
    "(paths relative to the manifest's folder).  Within each folder of one\n"
    "digit, with the names sorted, every fifth image (index 4, 9, ...) is held\n"
    "out for validation; the others are the candidate entries.  Bit and grey\n"
    "maps are read as zelk reads them; PNG, JPEG, TIFF, BMP files and colour\n"
    "maps are turned into ink and paper first.\n"
    "\n"
    "It writes the database and nothing else: FILE of -o, else prof.db in the\n"
    "working folder, replaced whole (through a temporary file beside it) only\n"
    "once it is complete.  With --check it writes nothing unless -o is given.\n"
    "\n"
    "Options:\n"
    "  -o, --out FILE       database to write (default prof.db; with --check:\n"
    "                       none)\n"
    "  -n, --entries N      at most N entries, 1 to 1000 (default 1000)\n"
    "  --method M           greedy: the entries that decide the images best\n"
    "                       (default), never worse on that measure than\n"
    "                       first-N, random or the whole pool when it fits;\n"
    "                       first: the first images of each digit, sets in\n"
    "                       turn; random: a random choice\n"
    "  --min-height H       use only images whose glyph is at least H rows tall\n"
    "  --max-height H       ... and at most H rows tall\n"
    "  --balance B          groups: every height band of every family of sets\n"
    "                       (a set and its scaled copies) weighs the same in the\n"
    "                       objective (default); none: every image weighs the same\n"
    "  --neighbours K       the greedy selection follows, per validation image,\n"
    "                       about the K nearest candidates (default 500)...\n"
    "  --max-radius R       ... but none farther than R flags (default 20)\n"
    "  --passes P           passes of exchanges after the greedy filling: each\n"
    "                       entry in turn replaced by a better one (default 2)\n"
    "  --seed S             seed of the random choice and baseline (default 1)\n"
    "  --threads N          threads that code images (default 2)\n"
    "  --validation-only    the objective counts the validation images only;\n"
    "                       by default it also counts every training image,\n"
    "                       answered without its own entry (left out)\n"
    "  --check              keep half the validation images (index 9, 19, ...)\n"
    "                       out of the selection too and report on them: images\n"
    "                       the selection never saw; the database is written\n"
    "                       only when -o names it\n"
    "  -q, --quiet          no report, only errors\n"
    "  -h, --help           this text\n"
    "  --version            the program's version\n"
    "\n"
    "The report compares the written database with the first-N and random\n"
    "baselines and with the whole pool of candidates used as a database, on\n"
    "the validation images, per family of sets and per band of glyph height.\n"
    "Images without a code are counted by their status (\"unreadable\", \"colour\n"
    "map\", \"no ink\", \"no code\") and the first of each are named.\n"
    "\n"
    "Exit status: 0 when written (or checked), 1 for a wrong command line, 2\n"
    "when the sources can't be read or hold no usable image, 3 when the\n"
    "database or the report can't be written completely.\n";

// An empty out means that no database is written; after parse() that is possible only together
// with check. The initial max_height stands for no upper limit. The entry count is kept outside
// select because the first and random choices need it too.
struct Options {
    std::string out, method = "greedy", balance = "groups";
    std::size_t entries = 1000;
    SelectOptions select;
    int min_height = 0, max_height = 1 << 30;
    std::uint64_t seed = 1;
    unsigned threads = 2;
    bool quiet = false, check = false, loo = true;
    std::vector<std::string> sources;
};

// The tests form one chain, so is_option() is reached only by an option that none of the earlier
// tests took, and whatever is left after it is a source.
Options parse(int argc, char** argv) {
    Options o;
    CommandLine cl(argc, argv, "zelk-mkdb", kUsage);
    while (cl.next()) {
        if (cl.is("-o", "--out")) o.out = cl.value();
        else if (cl.is("-n", "--entries")) o.entries = static_cast<std::size_t>(cl.integer(1, 1000));
        else if (cl.is("--method")) o.method = cl.choice("greedy|first|random");
        else if (cl.is("--min-height")) o.min_height = static_cast<int>(cl.integer(0, 1 << 30));
        else if (cl.is("--max-height")) o.max_height = static_cast<int>(cl.integer(0, 1 << 30));
        else if (cl.is("--balance")) o.balance = cl.choice("groups|none");
        else if (cl.is("--neighbours")) o.select.neighbours = static_cast<std::size_t>(cl.integer(1, 1000000));
        else if (cl.is("--passes")) o.select.passes = static_cast<int>(cl.integer(0, 100));
        else if (cl.is("--max-radius")) o.select.max_radius = static_cast<int>(cl.integer(0, PROFILE_FLAGS));
        else if (cl.is("--seed")) o.seed = static_cast<std::uint64_t>(cl.integer(0, 1LL << 62));
        else if (cl.is("--threads")) o.threads = static_cast<unsigned>(cl.integer(1, 256));
        else if (cl.is("--validation-only")) o.loo = false;
        else if (cl.is("--check")) o.check = true;
        else if (cl.is("-q", "--quiet")) o.quiet = true;
        else if (cl.is_option()) cl.unknown();
        else o.sources.push_back(cl.arg());
    }
    if (o.sources.empty()) cl.error("no source of labelled images given");
    // Filled in after the loop, since --check may stand anywhere on the command line and changes
    // the default.
    if (o.out.empty() && !o.check) o.out = "prof.db";
    return o;
}

// The least size a group is divided by when main() sets the weights of its images.
constexpr std::size_t kSmallGroup = 50;

// The steady clock doesn't jump when the system time is set, so a duration can't come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// Codes all images, sorts them into training, validation and held-out images, chooses pool entries
// by the method asked for, writes them, and then measures the result beside the baselines. The
// database is written before the report begins, so a report that says "wrote" follows a write that
// succeeded, and a failing standard output still leaves the database in place.
int main(int argc, char** argv) {
    isolate_streams();
    const Options o = parse(argc, argv);
    std::FILE* out = tool_out();
    const auto start = std::chrono::steady_clock::now();

    // The three lists of pointers below point into this vector, so it has to stay unchanged and
    // alive until the report is done.
    const std::vector<CodedSample> all = read_and_code(o.sources, o.threads, "zelk-mkdb");
    const double coding_seconds = seconds_since(start);

    // Usable images: coded, within the heights asked for.
    std::map<CodeStatus, std::size_t> refused;
    std::map<CodeStatus, std::string> first_refused;
    std::size_t outside = 0;
    Entries pool;
    std::vector<std::string> pool_set;
    std::vector<const CodedSample*> validation, checking, training;
    for (const CodedSample& s : all) {
        if (s.coded.status != CodeStatus::ok) {
            // The count starts at zero when a status is first looked up, so the path is stored for
            // the first image of each status and kept from then on.
            if (refused[s.coded.status]++ == 0) first_refused[s.coded.status] = s.sample.path;
            continue;
        }
        // Both limits are inclusive. These images were coded, so they count as outside the heights
        // and not as refused.
        if (s.coded.height < o.min_height || s.coded.height > o.max_height) {
            ++outside;
            continue;
        }
        // With --check, of the validation images at index 4, 9, 14 and 19 those at 9 and 19 go to
        // checking, the others to validation. Without it checking stays empty.
        if (s.sample.validation && o.check && s.sample.index % 10 == 9) {
            checking.push_back(&s);
        } else if (s.sample.validation) {
            validation.push_back(&s);
        } else {
            // training, pool and pool_set grow together: position i is the same image in all
            // three. The self indexes and set_group below depend on it, so an image must be added
            // to all or to none.
            training.push_back(&s);
            pool.add(s.coded.code, s.sample.digit);
            pool_set.push_back(s.sample.set);
        }
    }
    // Validation images alone aren't enough, as entries come from the training images only. The
    // message adds the counts of what was turned away, and it appears even with --quiet.
    if (pool.size() == 0) {
        std::fprintf(tool_err(), "zelk-mkdb: no usable training image in the sources");
        for (const auto& [status, count] : refused)
            std::fprintf(tool_err(), "; %zu %s, such as %s", count, status_text(status), first_refused[status].c_str());
        if (outside > 0) std::fprintf(tool_err(), "; %zu outside the heights", outside);
        std::fprintf(tool_err(), "\n");
        return 2;
    }

    // Validation targets, weighted by group.
    // images[i] is pool entry self[i] when self is given.
    auto targets_of = [&](const std::vector<const CodedSample*>& images, const std::vector<std::int64_t>& self) {
        // One key for each image, made of the family of its set and its height band; equal keys
        // become one group. The function serves twice: for the images the selection is measured
        // by, and at the end for the weighted accuracy.
        std::vector<std::string> key;
        for (const CodedSample* s : images)
            key.push_back(family_of(s->sample.set) + " " + band_name(band_of(s->coded.height)));
        const Groups groups = group_by(key);
        std::vector<std::size_t> size(groups.names.size(), 0);
        for (const int g : groups.of) ++size[static_cast<std::size_t>(g)];
        std::vector<Target> out;
        for (std::size_t i = 0; i < images.size(); ++i) {
            Target t;
            t.code = images[i]->coded.code;
            t.digit = images[i]->sample.digit;
            // -1 marks an image that is no pool entry, so there is no entry to leave out when it
            // is answered.
            t.self = self.empty() ? -1 : self[i];
            // A group of fewer than kSmallGroup images weighs less, so that a
            // handful of images can't outweigh a band.
            const auto n = std::max(size[static_cast<std::size_t>(groups.of[i])], kSmallGroup);
            // In whole numbers, so that sums of weights don't depend on their order. In a group of
            // 200 images each weighs 2^30 / 200 = 5368709, about 2^30 together. In a group of 10
            // each weighs 2^30 / 50 = 21474836, together only a fifth of a full group.
            t.weight = o.balance == "none" ? 1 : (std::int64_t{1} << 30) / static_cast<std::int64_t>(n);
            out.push_back(t);
        }
        return out;
    };
    std::vector<Target> targets;
    {
        std::vector<const CodedSample*> images = validation;
        // Runs parallel to images: -1 for each validation image, then the pool index of each
        // training image. Without that index a training image would be compared with its own code
        // in the pool, and its answer would say nothing about unseen images.
        std::vector<std::int64_t> self(validation.size(), -1);
        if (o.loo)
            for (std::size_t i = 0; i < training.size(); ++i) {
                images.push_back(training[i]);
                self.push_back(static_cast<std::int64_t>(i));
            }
        targets = targets_of(images, self);
    }

    const auto select_start = std::chrono::steady_clock::now();
    std::vector<std::size_t> chosen;
    SelectStats stats;
    std::string kept_instead;  // the plain choice kept when it beat the greedy one
    // One set number for each pool entry. It is needed whatever the method, because the first-N
    // baseline of the report uses it as well.
    const std::vector<int> set_group = group_by(pool_set).of;
    if (o.method == "greedy") {
        // The pool isn't empty here, so the training images alone supply targets; the list can be
        // empty only with --validation-only and no validation image left.
        if (targets.empty()) {
            std::fprintf(tool_err(),
                         "zelk-mkdb: no validation image to select by (every fifth image of a digit folder)\n");
            return 2;
        }
        SelectOptions so = o.select;
        // The number of entries comes from the common option, so this copy is completed before it
        // is handed over.
        so.entries = o.entries;
        chosen = select_best(pool, targets, set_group, so, o.seed, &stats, &kept_instead);
    } else if (o.method == "first") {
        chosen = select_first(pool, set_group, o.entries);
    } else {
        chosen = select_random(pool.size(), o.entries, o.seed);
    }
    const double select_seconds = seconds_since(select_start);

    // Written by digit, each digit's entries in the order chosen.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [&](std::size_t a, std::size_t b) { return pool.digits[a] < pool.digits[b]; });
    // chosen holds indexes into the pool, now sorted by digit. The entries built from it are both
    // what is written and what is measured below, so the report describes the very contents of the
    // file.
    const Entries db = subset(pool, chosen);
    std::string error;
    if (!o.out.empty() && !write_database(o.out, db, error)) {
        std::fprintf(tool_err(), "zelk-mkdb: %s\n", error.c_str());
        return kOutputStatus;
    }
    // Comes after the write, and spares the four rounds of decisions along with the report.
    if (o.quiet) return 0;
    // The report must reach the standard output whole.
    auto finish = [&] {
        if (output_ok(out)) return 0;
        std::fprintf(tool_err(), "zelk-mkdb: can't write the report on the standard output\n");
        return kOutputStatus;
    };

    // Coded means every image that wasn't refused, including those outside the heights: of 1000
    // images with 20 refused and 30 outside, it prints 1000 read, 980 coded and 30 outside the
    // heights.
    std::fprintf(
        out, "%zu images read, %zu coded", all.size(), all.size() - [&] {
            std::size_t n = 0;
            for (const auto& [status, count] : refused) n += count;
            return n;
        }());
    for (const auto& [status, count] : refused) std::fprintf(out, ", %zu %s", count, status_text(status));
    if (outside > 0) std::fprintf(out, ", %zu outside the heights", outside);
    for (const auto& [status, path] : first_refused)
        std::fprintf(out, "\n  %s: %s%s", status_text(status), path.c_str(), refused[status] > 1 ? ", ..." : "");
    std::fprintf(out, "\n%zu candidates (training images), %zu validation images\n", pool.size(), validation.size());
    if (o.out.empty()) std::fprintf(out, "nothing written (--check without -o): %zu entries chosen", db.size());
    else std::fprintf(out, "wrote %s: %zu entries", o.out.c_str(), db.size());
    // stats and kept_instead are filled by the greedy selection alone, hence the test of the
    // method in both branches. That the selection stopped is mentioned only when fewer entries
    // than asked for came out.
    if (o.method == "greedy" && !kept_instead.empty())
        std::fprintf(out, " (%s: the greedy selection from %zu distinct candidates decided fewer images)",
                     kept_instead.c_str(), stats.candidates);
    else if (o.method == "greedy")
        std::fprintf(out, " (greedy selection from %zu distinct candidates, %zu exchanges%s)", stats.candidates,
                     stats.exchanges,
                     stats.stopped && db.size() < o.entries ? ", stopped: no further entry helped" : "");
    std::fprintf(out, "\ncoding %.1f s, selection %.1f s\n", coding_seconds, select_seconds);
    if (o.check) std::fprintf(out, "%zu further validation images held out of the selection\n", checking.size());
    // With --check the selection has been guided by the validation images, so only those held out
    // give an independent measure. The reference binds to one of the two lists without copying it.
    const std::vector<const CodedSample*>& measured = o.check ? checking : validation;
    // Without images to measure, the report ends here; it is still checked for having been written
    // completely.
    if (measured.empty()) return finish();

    // The written database beside the baselines.
    std::vector<Code> codes;
    // codes, truth, heights and families run parallel, one element for each measured image in the
    // same order; the answers below are matched to them by position.
    std::vector<int> truth, heights;
    std::vector<std::string> families;
    for (const CodedSample* s : measured) {
        codes.push_back(s->coded.code);
        truth.push_back(s->sample.digit);
        heights.push_back(s->coded.height);
        families.push_back(family_of(s->sample.set));
    }
    const std::vector<int> mine = decide_all(db, codes, o.threads);
    const std::vector<int> first = decide_all(subset(pool, select_first(pool, set_group, o.entries)), codes, o.threads);
    // The same arguments as for --method random, so the baseline is the choice that this method
    // would make.
    const std::vector<int> random =
        decide_all(subset(pool, select_random(pool.size(), o.entries, o.seed)), codes, o.threads);
    // All candidates at once, without the limit of --entries: it shows what the selection costs or
    // gains against the full pool.
    const std::vector<int> whole = decide_all(pool, codes, o.threads);
    const std::string pool_name = "pool(" + std::to_string(pool.size()) + ")";
    // The columns hold pointers to the answer vectors, which therefore have to outlive both
    // tables.
    const std::vector<Column> columns = {
        {"this db", &mine}, {"first-N", &first}, {"random", &random}, {pool_name, &whole}};
    std::fprintf(out,
                 "\naccuracy on the %s, per cent (first-N, random: %zu entries each; %s: "
                 "every candidate as an entry)\n",
                 o.check ? "held-out validation images" : "validation images", o.entries, pool_name.c_str());
    print_table(out, "family", group_by(families), truth, columns);
    std::fprintf(out, "\n");
    print_table(out, "glyph height", group_by_band(heights), truth, columns);
    if (o.balance == "groups") {
        // Only the weights and digits are used here, so no self indexes are given. The groups are
        // formed anew from the measured images, and their weights can differ from those the
        // selection worked with.
        const std::vector<Target> weighted_images = targets_of(measured, {});
        auto weighted = [&](const std::vector<int>& answers) {
            std::int64_t w = 0, c = 0;
            for (std::size_t i = 0; i < weighted_images.size(); ++i) {
                w += weighted_images[i].weight;
                if (answers[i] == weighted_images[i].digit) c += weighted_images[i].weight;
            }
            // A group of 100 images with 90 right and one of 50 with 25 right give (90 + 50) / 2 =
            // 70 per cent, while the plain share, 115 of 150, would be 76.7.
            return w == 0 ? 0.0 : 100.0 * static_cast<double>(c) / static_cast<double>(w);
        };
        std::fprintf(out,
                     "\nweighted accuracy (each family and band the same): this db %.2f, first-N %.2f, "
                     "random %.2f, %s %.2f\n",
                     weighted(mine), weighted(first), weighted(random), pool_name.c_str(), weighted(whole));
    }
    return finish();
}
