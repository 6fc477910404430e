// train.cpp - train-methods: learns the models of the deficiency and template
// methods from folders of digit images and reports their validation accuracy.
//
//   train-methods --handwritten SOURCE [--printed SOURCE] [--out DIR] [options]
//
// A set is read and split as zelk-mkdb and zelk-eval read and split it
// (dataset.h, scan_glyph_of_file), the glyph of the two methods with its
// pieces merged as their programs read it, that of the profiles as zelk
// reads it: a folder of digit folders or a CSV
// manifest; within each folder of one digit the image at index i of the
// sorted names is validation when i % 5 == 4, else training.  Models learn from the training files only, so
// that the validation figures stay honest.
//
// Each handwritten training glyph also teaches in ten distorted copies
// (turned 8 degrees either way, sheared a quarter either way, strokes two
// pixels thicker and thinner, two mixtures, and two reduced to under two
// thirds, as small glyphs are scanned), since a hand varies in just these
// ways; of the printed training glyphs every --printed-every'th is
// taken, since faces repeat themselves far more.  Both kernel machines are
// learned at once, each on its own thread; the run is deterministic: the
// same files give the same model bytes.
//
// With a profile database (--db) the weights of the combined answer of the
// three methods are learned on the validation images; the accuracy printed
// for the combination is measured crosswise (weights learned on one half of
// the validation images answer the other half), so that it is not measured
// on the images it was learned on.  --check measures every image of more
// sets by glyph height, with the error-reject table of each method.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "combine.h"
#include "console.h"
#include "database.h"
#include "dataset.h"
#include "deficiency.h"
#include "distort.h"
#include "glyph_file.h"
#include "image.h"
#include "learn.h"
#include "scan.h"
#include "templates.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    int digit;
    bool validation;
    int set;            // 0 handwritten, 1 printed
    Image* glyph;       // as the method programs read it, its pieces merged; owned by a Store
    Image* zelk_glyph;  // as zelk reads it, its largest region alone; owned by a Store
};

// The glyphs of the samples.
using Store = std::vector<ImagePtr>;

constexpr Distortion kDistortions[] = {
    {8, 0, 1, 0},  {-8, 0, 1, 0},    {0, 0.25, 1, 0},     {0, -0.25, 1, 0},   {0, 0, 1, 2},
    {0, 0, 1, -2}, {4, 0.1, 0.9, 1}, {-4, -0.1, 1.1, -1}, {0, 0, 1, 0, 0.45}, {-3, 0.1, 1, 0, 0.6},
};

// Reads a labelled set and appends the glyph of every image to samples;
// false with a message when the set can't be read.
bool load_set(const std::string& source, int set, std::vector<Sample>* samples, Store* store) {
    std::vector<zelk_tools::Sample> files;
    std::string error;
    std::vector<std::string> warnings;
    if (!zelk_tools::read_labelled(source, files, error, &warnings)) {
        std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
        return false;
    }
    for (const std::string& w : warnings)
        std::fprintf(zelk_tools::tool_err(), "train-methods: warning: %s\n", w.c_str());
    zelk_tools::mark_validation(files);
    // Within a digit, the files in the order of their split index.
    std::stable_sort(files.begin(), files.end(), [](const zelk_tools::Sample& a, const zelk_tools::Sample& b) {
        return a.digit != b.digit ? a.digit < b.digit : a.index < b.index;
    });
    std::map<GlyphStatus, int> skipped;
    for (const zelk_tools::Sample& f : files) {
        GlyphFile file = scan_glyph_of_file(f.path.c_str(), false, GlyphPieces::both);
        if (file.status == GlyphStatus::ok && !file.merged) file.status = GlyphStatus::no_crop;
        if (file.status != GlyphStatus::ok) {
            if (skipped[file.status]++ == 0)
                std::fprintf(zelk_tools::tool_err(), "train-methods: %s: %s, skipped\n", f.path.c_str(),
                             glyph_status_text(file.status));
            continue;
        }
        samples->push_back({f.digit, f.validation, set, file.merged.get(), file.glyph.get()});
        store->push_back(std::move(file.merged));
        store->push_back(std::move(file.glyph));
    }
    for (const auto& [status, count] : skipped)
        std::fprintf(zelk_tools::tool_out(), "%s: %d files skipped (%s)\n", source.c_str(), count,
                     glyph_status_text(status));
    return true;
}

// The training glyphs: the handwritten ones with their distorted copies,
// every `printed_every`'th printed one; the copies go to the store.
std::vector<Sample> training_glyphs(const std::vector<Sample>& samples, bool distort, int printed_every,
                                    Store* copies) {
    std::vector<Sample> out;
    int printed = 0;
    for (const Sample& s : samples) {
        if (s.validation) continue;
        if (s.set == 1 && printed++ % printed_every != 0) continue;
        out.push_back(s);
        if (s.set != 0 || !distort) continue;
        for (const Distortion& d : kDistortions)
            if (Image* g = distorted(s.glyph, d)) {
                copies->emplace_back(g);
                out.push_back({s.digit, false, 0, g, g});
            }
    }
    return out;
}

struct Counts {
    int right[2] = {}, total[2] = {};
    double rate(int set) const { return total[set] == 0 ? 0.0 : 100.0 * right[set] / total[set]; }
};

void print_counts(const char* what, const Counts& c) {
    std::fprintf(zelk_tools::tool_out(), "%s: handwritten %d/%d = %.2f%%", what, c.right[0], c.total[0], c.rate(0));
    if (c.total[1] > 0)
        std::fprintf(zelk_tools::tool_out(), ", printed %d/%d = %.2f%%", c.right[1], c.total[1], c.rate(1));
    std::fprintf(zelk_tools::tool_out(), "\n");
}

template <typename Classify>
Counts validate(const std::vector<Sample>& s, Classify classify) {
    Counts c;
    for (const Sample& x : s) {
        if (!x.validation) continue;
        c.total[x.set]++;
        if (classify(x.glyph) == x.digit) c.right[x.set]++;
    }
    return c;
}

// The three methods' answers about a glyph.
struct Methods {
    const TemplateModel& templates;
    const DeficiencyModel& deficiencies;
    bool profiles;  // a profile database is loaded
    MethodAnswers answer(const Sample& s) const {
        MethodAnswers a;
        TemplateResult tr;
        DeficiencyReport dr;
        classify_templates(templates, s.glyph, &tr);
        classify_deficiencies(deficiencies, s.glyph, &dr);
        a.answer[TEMPLATES] = template_answer(tr);
        a.answer[DEFICIENCIES] = deficiency_answer(dr);
        if (profiles) a.answer[PROFILES] = profile_answer(s.zelk_glyph);
        return a;
    }
};

constexpr const char* kMethodNames[METHODS + 1] = {"profiles", "deficiencies", "templates", "combined"};

// Answers of the methods and the combination for a list of glyphs.
struct Measured {
    std::vector<int> truth, height;
    std::vector<MethodAnswer> answers[METHODS + 1];
};

void print_table(const char* title, const Measured& m) {
    std::FILE* out = zelk_tools::tool_out();
    std::fprintf(out, "%s\nglyph height  images ", title);
    for (const char* n : kMethodNames) std::fprintf(out, " %12s", n);
    std::fprintf(out, "\n");
    const int bands = static_cast<int>(zelk_tools::height_bands().size());
    for (int b = -1; b < bands; ++b) {
        int total = 0;
        std::array<int, METHODS + 1> right{};
        for (std::size_t i = 0; i < m.truth.size(); ++i) {
            if (b >= 0 && zelk_tools::band_of(m.height[i]) != b) continue;
            ++total;
            for (int k = 0; k <= METHODS; ++k)
                right[static_cast<std::size_t>(k)] += m.answers[k][i].digit == m.truth[i];
        }
        if (total == 0) continue;
        std::fprintf(out, "%-12s %7d ", b < 0 ? "all" : zelk_tools::band_name(b).c_str(), total);
        for (int k = 0; k <= METHODS; ++k)
            std::fprintf(out, " %11.2f%%", 100.0 * right[static_cast<std::size_t>(k)] / total);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "share answered at most E errors in 1,000 answered\nE       ");
    for (const char* n : kMethodNames) std::fprintf(out, " %12s", n);
    std::fprintf(out, "\n");
    for (double e : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        std::fprintf(out, "%-8g", e);
        for (int k = 0; k <= METHODS; ++k) {
            const float t = reject_threshold(m.answers[k], m.truth, e);
            std::size_t answered = 0;
            for (const MethodAnswer& a : m.answers[k]) answered += a.digit >= 0 && a.confidence >= t;
            std::fprintf(out, " %11.2f%%",
                         100.0 * static_cast<double>(answered) / static_cast<double>(m.answers[k].size()));
        }
        std::fprintf(out, "\n");
    }
}

bool load_profiles(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    load_database(f);
    std::fclose(f);
    return DBSIZE > 0;
}

const char kUsage[] =
    "Usage: train-methods --handwritten SOURCE [--printed SOURCE] [--out DIR]\n"
    "Learns the models of the deficiency and template methods and reports\n"
    "their accuracy on the validation images.\n"
    "\n"
    "A SOURCE is a folder with a subfolder per digit (0 to 9) of image files,\n"
    "a folder holding a manifest.csv, or a CSV manifest of lines path,digit[,set].\n"
    "Every fifth image of each digit folder (index 4, 9, ... of the sorted\n"
    "names) is a validation image, the others are training images.\n"
    "\n"
    "Options:\n"
    "  --out DIR           write templates.dat and deficiency.dat into DIR;\n"
    "                      without it only the accuracies are reported\n"
    "  --cost C            cost of a margin violation (default 10)\n"
    "  --gamma G           kernel width of the template machine (default\n"
    "                      1 / (dimensions x the variance of the values))\n"
    "  --printed-every N   learn from every N-th printed training image (default 3)\n"
    "  --no-distortions    leave out the distorted copies of the handwritten glyphs\n"
    "  --db FILE           profile database: also learn the combined answer and\n"
    "                      write combination.txt with --out\n"
    "  --check SOURCE      also measure the validation images of SOURCE by glyph\n"
    "                      height, with the error-reject table (may be repeated)\n"
    "  --check-all SOURCE  the same for every image of SOURCE, such as font faces\n"
    "                      kept out of the training\n"
    "  --models DIR        measure the models in DIR instead of learning new ones\n"
    "  -h, --help          this text\n"
    "  --version           the program's version\n"
    "\n"
    "Exit status: 0 after the report, 1 for a wrong command line, 2 when a\n"
    "source can't be read or learned from, 3 when the models can't be written.\n";

}  // namespace

int main(int argc, char* argv[]) {
    zelk_tools::isolate_streams();
    std::string handwritten, printed, out, db, models;
    std::vector<std::pair<std::string, bool>> checks;  // source, every image
    double cost = 10, gamma = 0;
    int printed_every = 3;
    bool distort = true;
    zelk_tools::CommandLine cl(argc, argv, "train-methods", kUsage);
    while (cl.next()) {
        if (cl.is("--handwritten")) handwritten = cl.value();
        else if (cl.is("--printed")) printed = cl.value();
        else if (cl.is("--out")) out = cl.value();
        else if (cl.is("--cost")) cost = cl.real(1e-3, 1e6);
        else if (cl.is("--gamma")) gamma = cl.real(1e-6, 1e3);
        else if (cl.is("--printed-every")) printed_every = static_cast<int>(cl.integer(1, 1000000));
        else if (cl.is("--no-distortions")) distort = false;
        else if (cl.is("--db")) db = cl.value();
        else if (cl.is("--check")) checks.push_back({cl.value(), false});
        else if (cl.is("--check-all")) checks.push_back({cl.value(), true});
        else if (cl.is("--models")) models = cl.value();
        else cl.unknown();
    }
    if (handwritten.empty()) cl.error("--handwritten is needed");
    std::vector<Sample> samples;
    Store store;
    if (!load_set(handwritten, 0, &samples, &store) || (!printed.empty() && !load_set(printed, 1, &samples, &store)))
        return 2;
    if (!db.empty() && !load_profiles(db)) {
        std::fprintf(zelk_tools::tool_err(), "train-methods: no profile database in '%s'\n", db.c_str());
        return 2;
    }
    Store copies;
    LearnedMachine tm, dm;
    Standardization st;
    TemplateModel tmodel;
    DeficiencyModel dmodel;
    if (models.empty()) {
        const std::vector<Sample> training = training_glyphs(samples, distort, printed_every, &copies);
        std::fprintf(zelk_tools::tool_out(), "%zu glyphs loaded, %zu training glyphs\n", samples.size(),
                     training.size());
        TrainingSet templates{template_dims(), 4, {}, {}};
        std::vector<std::vector<float>> rows;
        std::vector<int> row_digits;
        std::vector<std::uint8_t> f;
        DeficiencyReport r;
        for (const Sample& s : training) {
            if (template_features(s.glyph, &f)) templates.add(f, s.digit);
            if (measure_deficiencies(s.glyph, &r)) {
                rows.push_back(r.features);
                row_digits.push_back(s.digit);
            }
        }
        st = standardization(rows);
        TrainingSet deficiencies{deficiency_dims(), 8, {}, {}};
        for (std::size_t i = 0; i < rows.size(); ++i)
            deficiencies.add(standardized_deficiencies(rows[i], st.mean, st.scale), row_digits[i]);
        std::string terror, derror;
        bool dok = false;
        std::thread learning(
            [&] { dok = learn_kernel_machine(deficiencies, cost, default_gamma(deficiencies), &dm, &derror); });
        const double tgamma = gamma > 0 ? gamma : default_gamma(templates);
        std::fprintf(zelk_tools::tool_out(), "templates: cost %g, kernel width %g\n", cost, tgamma);
        const bool tok = learn_kernel_machine(templates, cost, tgamma, &tm, &terror);
        learning.join();
        if (!tok || !dok) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", (tok ? derror : terror).c_str());
            return 2;
        }
        tmodel = TemplateModel{tm.machine, nullptr};
        dmodel = DeficiencyModel{st.mean, st.scale, dm.machine, nullptr};
    } else {
        std::string error;
        if (!load_template_model((fs::path(models) / TEMPLATE_MODEL).c_str(), &tmodel, &error) ||
            !load_deficiency_model((fs::path(models) / DEFICIENCY_MODEL).c_str(), &dmodel, &error)) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
            return 2;
        }
    }
    TemplateResult tr;
    DeficiencyReport dr;
    print_counts("templates", validate(samples, [&](Image* g) { return classify_templates(tmodel, g, &tr); }));
    print_counts("deficiencies", validate(samples, [&](Image* g) { return classify_deficiencies(dmodel, g, &dr); }));

    // The combination, learned on the validation images.
    const Methods methods{tmodel, dmodel, !db.empty()};
    std::vector<MethodAnswers> cases;
    std::vector<int> truth;
    Measured validation;
    for (const Sample& s : samples) {
        if (!s.validation) continue;
        cases.push_back(methods.answer(s));
        truth.push_back(s.digit);
        validation.height.push_back(s.glyph->info->rows);
    }
    CombinationWeights weights;
    if (!db.empty()) {
        weights = learn_combination(cases, truth);
        std::fprintf(zelk_tools::tool_out(), "combination weights: profiles %g, deficiencies %g, templates %g\n",
                     static_cast<double>(weights.weight[PROFILES]), static_cast<double>(weights.weight[DEFICIENCIES]),
                     static_cast<double>(weights.weight[TEMPLATES]));
        // Crosswise: each half answered with the weights of the other.
        std::vector<MethodAnswers> half[2];
        std::vector<int> half_truth[2];
        for (std::size_t i = 0; i < cases.size(); ++i) {
            half[i % 2].push_back(cases[i]);
            half_truth[i % 2].push_back(truth[i]);
        }
        const CombinationWeights crosswise[2] = {learn_combination(half[1], half_truth[1]),
                                                 learn_combination(half[0], half_truth[0])};
        validation.truth = truth;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            for (int k = 0; k < METHODS; ++k) validation.answers[k].push_back(cases[i].answer[k]);
            validation.answers[METHODS].push_back(combine_answers(crosswise[i % 2], cases[i]));
        }
        print_table("validation images (the combination crosswise)", validation);
        // Models already made are checked with the combination made with them.
        const std::string made = models.empty() ? "" : (fs::path(models) / COMBINATION_FILE).string();
        if (!made.empty() && fs::exists(made)) {
            std::string error;
            if (!load_combination(made.c_str(), &weights, &error)) {
                std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
                return 2;
            }
            std::fprintf(
                zelk_tools::tool_out(), "the checks below combine by %s: profiles %g, deficiencies %g, templates %g\n",
                made.c_str(), static_cast<double>(weights.weight[PROFILES]),
                static_cast<double>(weights.weight[DEFICIENCIES]), static_cast<double>(weights.weight[TEMPLATES]));
        }
    }
    for (const auto& [source, every] : checks) {
        std::vector<Sample> check;
        Store check_store;
        if (!load_set(source, 0, &check, &check_store)) return 2;
        Measured m;
        for (const Sample& s : check) {
            if (!every && !s.validation) continue;
            const MethodAnswers a = methods.answer(s);
            m.truth.push_back(s.digit);
            m.height.push_back(s.glyph->info->rows);
            for (int k = 0; k < METHODS; ++k) m.answers[k].push_back(a.answer[k]);
            m.answers[METHODS].push_back(combine_answers(weights, a));
        }
        print_table(((every ? "every image of " : "validation images of ") + source).c_str(), m);
    }

    int status = 0;
    if (!out.empty() && models.empty()) {
        const std::string tpath = (fs::path(out) / TEMPLATE_MODEL).string();
        const std::string dpath = (fs::path(out) / DEFICIENCY_MODEL).string();
        const std::string cpath = (fs::path(out) / COMBINATION_FILE).string();
        std::error_code made;
        fs::create_directories(out, made);
        if (!save_template_model(tpath.c_str(), tm.machine) ||
            !save_deficiency_model(dpath.c_str(), st.mean, st.scale, dm.machine) ||
            (!db.empty() && !save_combination(cpath.c_str(), weights))) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: can't write the models into '%s'\n", out.c_str());
            status = zelk_tools::kOutputStatus;
        } else {
            std::fprintf(zelk_tools::tool_out(), "wrote %s (%d templates) and %s (%d training glyphs)\n", tpath.c_str(),
                         tm.machine.count(), dpath.c_str(), dm.machine.count());
        }
    }
    if (!zelk_tools::output_ok(zelk_tools::tool_out())) {
        std::fprintf(zelk_tools::tool_err(), "train-methods: can't write the report on the standard output\n");
        status = zelk_tools::kOutputStatus;
    }
    return status;
}
