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
// ways; the template machine also in eight copies bent by a smooth random
// displacement field, seeded by the glyph's place.  Of the printed training
// glyphs every --printed-every'th is taken, since faces repeat themselves
// far more.  The machines are learned
// on --threads threads; the run is deterministic: the same files give the
// same model bytes.
//
// With a profile database (--db) the combined answer of the three methods is
// learned on answers that no answering model learned from: the training
// images fall into four folds (a handwritten image of index i into fold
// i % 5, a printed one by its font family), both machines are learned four
// times more, each time without one fold, and each fold's images (those of
// --fold-set, the same images at other sizes, and the printed ones) are
// answered by the models that left it out.  The validation images stay
// out of all learning.  --check measures every image of more sets by glyph
// height, with the error-reject table of each method.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <memory>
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
#include "outfile.h"
#include "rng.h"
#include "scan.h"
#include "template_rerank.h"
#include "templates.h"
#include "warp_distance.h"

namespace fs = std::filesystem;

namespace {

// Folds of the training images.
constexpr int kFolds = 4;

struct Sample {
    int digit;
    bool validation;
    int set;                   // 0 handwritten, 1 printed
    int fold;                  // of a training image, 0 to kFolds - 1; -1 for a validation image
    Image* glyph;              // as the method programs read it, its pieces merged; owned by a Store
    Image* zelk_glyph;         // as zelk reads it, its largest region alone; owned by a Store
    bool deficiencies = true;  // the deficiency machine learns from it too
};

// The glyphs of the samples.
using Store = std::vector<ImagePtr>;

constexpr Distortion kDistortions[] = {
    {8, 0, 1, 0},  {-8, 0, 1, 0},    {0, 0.25, 1, 0},     {0, -0.25, 1, 0},   {0, 0, 1, 2},
    {0, 0, 1, -2}, {4, 0.1, 0.9, 1}, {-4, -0.1, 1.1, -1}, {0, 0, 1, 0, 0.45}, {-3, 0.1, 1, 0, 0.6},
};

// Further copies of each handwritten training glyph for the template machine
// alone (the deficiency machine keeps the set above): bent by a smooth random
// displacement field, offsets up to 0.08 of the glyph's longer side smoothed
// over a tenth of it, as a hand's strokes waver.  Eight of them cut the
// errors of a hold-out inside the training data by a seventh; sixteen cut
// them a little more but cost printed digits, stretched and turned copies
// on top gained nothing.
constexpr Distortion kBent{0, 0, 1, 0, 1, 0.08, 0.10};
constexpr int kBentCopies = 8;

// The fold of a training image: by the split index for handwritten ones, by
// the font family for printed ones (files <face>-<nn>.pbm, the family the
// face's name up to its first "-"), so that a fold's models see none of the
// fold's faces.
int fold_of(const zelk_tools::Sample& f, int set) {
    if (f.validation) return -1;
    if (set == 0) return f.index % 5;
    std::string face = fs::path(f.path).stem().string();
    if (const auto dash = face.rfind('-'); dash != std::string::npos && dash > 0) face.resize(dash);
    const std::string family = face.substr(0, face.find('-'));
    return static_cast<int>(zelk_tools::hash_text(family) % kFolds);
}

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
        samples->push_back({f.digit, f.validation, set, fold_of(f, set), file.merged.get(), file.glyph.get()});
        store->push_back(std::move(file.merged));
        store->push_back(std::move(file.glyph));
    }
    for (const auto& [status, count] : skipped)
        std::fprintf(zelk_tools::tool_out(), "%s: %d files skipped (%s)\n", source.c_str(), count,
                     glyph_status_text(status));
    return true;
}

// Reads the handwritten fold sets (the same digits at other sizes).
bool load_sets(const std::vector<std::string>& sources, std::vector<Sample>* samples, Store* store) {
    for (const std::string& source : sources)
        if (!load_set(source, 0, samples, store)) return false;
    return true;
}

// The training images that the models left out of a fold answer: those of
// the fold sets, the handwritten ones of `samples` only without fold sets
// (which hold them at every size), and every `printed_every`'th printed one.
std::vector<const Sample*> out_of_fold_images(const std::vector<Sample>& fold_samples,
                                              const std::vector<Sample>& samples, bool no_fold_sets,
                                              int printed_every) {
    std::vector<const Sample*> chosen;
    for (const Sample& s : fold_samples)
        if (!s.validation) chosen.push_back(&s);
    int printed_seen = 0;
    for (const Sample& s : samples)
        if (!s.validation && (s.set == 1 ? printed_seen++ % printed_every == 0 : no_fold_sets)) chosen.push_back(&s);
    return chosen;
}

// The training glyphs: the handwritten ones with their distorted copies,
// every `printed_every`'th printed one; the copies go to the store.
std::vector<Sample> training_glyphs(const std::vector<Sample>& samples, bool distort, int printed_every,
                                    Store* copies) {
    std::vector<Sample> out;
    int printed = 0;
    std::size_t n = 0;  // the glyph's number, from 1
    for (const Sample& s : samples) {
        ++n;
        if (s.validation) continue;
        if (s.set == 1 && printed++ % printed_every != 0) continue;
        out.push_back(s);
        if (s.set != 0 || !distort) continue;
        for (const Distortion& d : kDistortions)
            if (Image* g = distorted(s.glyph, d)) {
                copies->emplace_back(g);
                out.push_back({s.digit, false, 0, s.fold, g, g});
            }
        // The noise of each bent copy is seeded by the glyph's place and the copy's.
        for (int copy = 0; copy < kBentCopies; ++copy) {
            Distortion seeded = kBent;
            seeded.seed = zelk_tools::hash_text(std::to_string(n) + ":" + std::to_string(copy));
            if (Image* g = distorted(s.glyph, seeded)) {
                copies->emplace_back(g);
                out.push_back({s.digit, false, 0, s.fold, g, g, false});
            }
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

// Runs the jobs on up to `threads` threads, in their order.
void run_jobs(const std::vector<std::function<void()>>& jobs, int threads) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    const int n = std::min(threads, static_cast<int>(jobs.size()));
    for (int t = 0; t < n; ++t)
        pool.emplace_back([&] {
            for (std::size_t j; (j = next++) < jobs.size();) jobs[j]();
        });
    for (std::thread& t : pool) t.join();
}

// Calls body(from, to) on the items [0, n) in chunks of `chunk`, on up to
// `threads` threads.
void run_chunks(std::size_t n, std::size_t chunk, int threads,
                const std::function<void(std::size_t, std::size_t)>& body) {
    std::vector<std::function<void()>> jobs;
    for (std::size_t from = 0; from < n; from += chunk)
        jobs.push_back([&body, from, to = std::min(n, from + chunk)] { body(from, to); });
    run_jobs(jobs, threads);
}

// The two machines learned from one choice of training glyphs.  Its
// machines view its own arrays: it stays where it was made.
struct Models {
    LearnedMachine tm, dm;
    Standardization st;
    bool ok = false;
    std::string error;
    std::vector<std::uint8_t> shapes;  // of the template machine's templates
    TemplateModel templates(const TemplateRerank& look) const {
        TemplateRerank r = look;
        r.shapes = shapes;
        return TemplateModel{tm.machine, nullptr, r};
    }
    DeficiencyModel deficiencies() const { return DeficiencyModel{st.mean, st.scale, dm.machine, nullptr}; }
};

// Learns models[0] from all training glyphs and models[1 + f] from those
// outside fold f (when folds), every machine a job of its own.
void learn_models(const std::vector<Sample>& training, bool folds, double cost, double gamma, int threads,
                  std::vector<Models>* models) {
    // Each glyph's features once; every machine takes its share of them.
    std::vector<std::vector<std::uint8_t>> tfeatures(training.size());
    std::vector<std::vector<float>> dfeatures(training.size());
    run_chunks(training.size(), 512, threads, [&](std::size_t from, std::size_t to) {
        DeficiencyReport r;
        for (std::size_t i = from; i < to; ++i) {
            if (!template_features(training[i].glyph, &tfeatures[i])) tfeatures[i].clear();
            if (training[i].deficiencies && measure_deficiencies(training[i].glyph, &r)) dfeatures[i] = r.features;
        }
    });
    const int count = folds ? kFolds + 1 : 1;
    models->resize(static_cast<std::size_t>(count));
    std::vector<TrainingSet> tsets(static_cast<std::size_t>(count), TrainingSet{template_dims(), 4, {}, {}});
    std::vector<TrainingSet> dsets(static_cast<std::size_t>(count), TrainingSet{deficiency_dims(), 8, {}, {}});
    std::vector<std::vector<std::size_t>> tsources(static_cast<std::size_t>(count));  // training glyph of each vector
    for (int k = 0; k < count; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        std::vector<std::vector<float>> rows;
        std::vector<int> row_digits;
        for (std::size_t i = 0; i < training.size(); ++i) {
            if (training[i].fold == k - 1) continue;
            if (!tfeatures[i].empty()) {
                tsets[uk].add(tfeatures[i], training[i].digit);
                tsources[uk].push_back(i);
            }
            if (!dfeatures[i].empty()) {
                rows.push_back(dfeatures[i]);
                row_digits.push_back(training[i].digit);
            }
        }
        Standardization& st = (*models)[uk].st;
        st = standardization(rows);
        for (std::size_t i = 0; i < rows.size(); ++i)
            dsets[uk].add(standardized_deficiencies(rows[i], st.mean, st.scale), row_digits[i]);
    }
    const double tgamma = gamma > 0 ? gamma : default_gamma(tsets[0]);
    std::fprintf(zelk_tools::tool_out(), "templates: cost %g, kernel width %g\n", cost, tgamma);
    // Every pair of digits of every machine is a job of its own; the
    // template machines take longest: they go first.
    std::vector<std::unique_ptr<PairwiseLearning>> learning;
    for (int machine = 0; machine < 2; ++machine)
        for (int k = 0; k < count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            learning.push_back(machine == 0 ? std::make_unique<PairwiseLearning>(
                                                  tsets[uk], cost, gamma > 0 ? gamma : default_gamma(tsets[uk]))
                                            : std::make_unique<PairwiseLearning>(dsets[uk], cost, default_gamma(dsets[uk])));
        }
    std::vector<std::function<void()>> jobs;
    for (const auto& l : learning)
        for (int p = 0; p < kPairs; ++p) jobs.push_back([&l, p] { l->learn_pair(p); });
    run_jobs(jobs, threads);
    std::vector<std::string> errors(2 * static_cast<std::size_t>(count));
    std::vector<char> done(2 * static_cast<std::size_t>(count), 0);
    for (int machine = 0; machine < 2; ++machine)
        for (int k = 0; k < count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            const std::size_t j = 2 * uk + static_cast<std::size_t>(machine);
            Models& m = (*models)[uk];
            done[j] = learning[static_cast<std::size_t>(machine * count + k)]->finish(machine == 0 ? &m.tm : &m.dm,
                                                                                    &errors[j]);
        }
    learning.clear();
    for (int k = 0; k < count; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        Models& m = (*models)[uk];
        m.ok = done[2 * uk] && done[2 * uk + 1];
        m.error = done[2 * uk] ? errors[2 * uk + 1] : errors[2 * uk];
        // The shapes of the templates; a glyph that gives features gives a shape.
        std::vector<std::uint8_t> shape;
        m.shapes.clear();
        for (std::size_t source : m.tm.sources) {
            if (!template_shape(training[tsources[uk][source]].glyph, &shape)) shape.assign(TEMPLATE_SHAPE_BYTES, 0);
            m.shapes.insert(m.shapes.end(), shape.begin(), shape.end());
        }
    }
}

// The templates' second look with --second-look, chosen on a hold-out inside
// the training data (train-methods --tune-rerank, methods/tune-templates.sh);
// without it the models keep the shapes but look at nothing again.
constexpr TemplateRerank kRerank{2, 10, 2, 0.3f, 4.0f, {}};

// What the second look could do with one hold-out glyph: the machine's
// votes, its three best digits and, for each window, the least warp distance
// to the nearest 1, 3, 6 and 10 templates of each of them.
constexpr int kTuneNearest[] = {1, 3, 6, 10};
constexpr int kTuneCounts = 4;
// The windows measured (a first hold-out showed the window 0, the plain
// distance of the contexts, no better than the machine alone, and 3 no
// better than 1 or 2).
constexpr int kTuneWindows[] = {1, 2};
struct Looked {
    int truth = -1, height = 0, set = 0;
    float votes[10] = {};
    std::vector<int> best;
    std::int32_t least[kMaxWarp + 1][kTuneCounts][3] = {};
};

Looked look_again(const TemplateModel& model, const Sample& s) {
    Looked l;
    l.truth = s.digit;
    l.height = s.glyph->info->rows;
    l.set = s.set;
    std::vector<std::uint8_t> f, shape;
    if (!template_features(s.glyph, &f) || !glyph_shape(s.glyph, &shape)) return l;
    const KernelDecision d = kernel_decide(model.machine, f.data(), 0);
    std::copy(d.scores.begin(), d.scores.end(), l.votes);
    l.best = best_digits(l.votes, 3);
    const ShapeGradients g = shape_gradients(shape.data());
    for (std::size_t b = 0; b < l.best.size(); ++b) {
        const std::vector<int> near =
            nearest_of_digit(model.machine, d.distances, l.best[b], kTuneNearest[kTuneCounts - 1]);
        for (int w : kTuneWindows) {
            const std::vector<std::int32_t> to = shape_distances(model.rerank.shapes, g, near, w);
            std::int32_t least = std::numeric_limits<std::int32_t>::max() / 2;
            for (int c = 0, i = 0; c < kTuneCounts; ++c) {
                for (; i < kTuneNearest[c] && i < static_cast<int>(to.size()); ++i)
                    least = std::min(least, to[static_cast<std::size_t>(i)]);
                l.least[w][c][b] = least;
            }
        }
    }
    return l;
}

// The errors of a second look on the looked-at glyphs: handwritten by glyph
// height band, printed, and how many were looked at again.
struct TuneErrors {
    std::vector<int> hand, hand_total;
    int hand_all = 0, printed = 0, printed_total = 0, looked = 0, total = 0;
};

TuneErrors tune_errors(const std::vector<Looked>& looked, int window, int count, int shortlist, float trigger,
                       float weight, bool second_look) {
    TuneErrors e;
    const std::size_t bands = zelk_tools::height_bands().size();
    e.hand.assign(bands, 0);
    e.hand_total.assign(bands, 0);
    for (const Looked& l : looked) {
        int digit = -1;
        if (!l.best.empty()) {
            float votes[10];
            std::copy(std::begin(l.votes), std::end(l.votes), votes);
            if (second_look && unsure(votes, trigger)) {
                const std::vector<int> digits(l.best.begin(), l.best.begin() + shortlist);
                std::vector<std::int32_t> least;
                for (int b = 0; b < shortlist; ++b) least.push_back(l.least[window][count][b]);
                share_votes(votes, digits, least, weight);
                ++e.looked;
            }
            digit = best_digits(votes, 1)[0];
        }
        ++e.total;
        const bool wrong = digit != l.truth;
        if (l.set == 1) {
            ++e.printed_total;
            e.printed += wrong;
        } else {
            const int b = zelk_tools::band_of(l.height);
            if (b >= 0) {
                ++e.hand_total[static_cast<std::size_t>(b)];
                e.hand[static_cast<std::size_t>(b)] += wrong;
            }
            e.hand_all += wrong;
        }
    }
    return e;
}

void print_tune_line(const char* what, const TuneErrors& e) {
    std::FILE* out = zelk_tools::tool_out();
    std::fprintf(out, "%-36s %5d ", what, e.hand_all);
    for (std::size_t b = 0; b < e.hand.size(); ++b)
        if (e.hand_total[b] > 0) std::fprintf(out, " %4d", e.hand[b]);
    std::fprintf(out, "  %5d  %6.2f%%\n", e.printed, e.total == 0 ? 0.0 : 100.0 * e.looked / e.total);
}

// --tune-rerank: the errors of the second look's settings on the training
// images of each fold, answered by the template machine that left the fold
// out.
int tune_second_look(const std::vector<Looked>& looked, const std::vector<int>& templates) {
    std::FILE* out = zelk_tools::tool_out();
    std::fprintf(out, "%zu hold-out glyphs, %d to %d templates; errors:\n%-36s %5s ", looked.size(),
                 *std::min_element(templates.begin(), templates.end()),
                 *std::max_element(templates.begin(), templates.end()), "second look", "hand");
    const TuneErrors plain = tune_errors(looked, 0, 0, 2, 1, 0, false);
    for (std::size_t b = 0; b < plain.hand.size(); ++b)
        if (plain.hand_total[b] > 0) std::fprintf(out, " %4s", zelk_tools::band_name(static_cast<int>(b)).c_str());
    std::fprintf(out, "  %5s  %7s\n%-36s %5d ", "print", "looked", "(glyphs)",
                 std::accumulate(plain.hand_total.begin(), plain.hand_total.end(), 0));
    for (std::size_t b = 0; b < plain.hand.size(); ++b)
        if (plain.hand_total[b] > 0) std::fprintf(out, " %4d", plain.hand_total[b]);
    std::fprintf(out, "  %5d\n", plain.printed_total);
    print_tune_line("none", plain);
    struct Setting {
        int window, count, shortlist;
        float trigger, weight;
        TuneErrors e;
    };
    std::vector<Setting> settings;
    for (int w : kTuneWindows)
        for (int c = 0; c < kTuneCounts; ++c)
            for (int sl = 2; sl <= 3; ++sl)
                for (float trigger : {0.0f, 0.1f, 0.2f, 0.3f, 0.5f, 0.7f, 0.85f})
                    for (float weight : {0.5f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f})
                        settings.push_back(
                            {w, c, sl, trigger, weight, tune_errors(looked, w, c, sl, trigger, weight, true)});
    // Fewest errors, handwritten and printed together; the least looked at again first on a tie.
    std::stable_sort(settings.begin(), settings.end(), [](const Setting& a, const Setting& b) {
        const int ea = a.e.hand_all + a.e.printed, eb = b.e.hand_all + b.e.printed;
        return ea != eb ? ea < eb : a.e.looked < b.e.looked;
    });
    // The best of each window and of each count, then the best overall.
    const auto line = [&](const Setting& x) {
        char what[80];
        std::snprintf(what, sizeof what, "window %d, %2d each, %d digits, %.2f, ^%g", x.window, kTuneNearest[x.count],
                      x.shortlist, static_cast<double>(x.trigger), static_cast<double>(x.weight));
        print_tune_line(what, x.e);
    };
    for (int w : kTuneWindows)
        for (int c = 0; c < kTuneCounts; ++c)
            for (const Setting& x : settings)
                if (x.window == w && x.count == c) {
                    line(x);
                    break;
                }
    std::fprintf(out, "the best 40:\n");
    for (std::size_t i = 0; i < settings.size() && i < 40; ++i) line(settings[i]);
    return zelk_tools::output_ok(out) ? 0 : zelk_tools::kOutputStatus;
}

constexpr const char* kMethodNames[METHODS] = {"profiles", "deficiencies", "templates"};

// Answers of the methods and of combinations for a list of glyphs: one
// column of answers per name.
struct Measured {
    std::vector<int> truth, height;
    std::vector<std::string> names;
    std::vector<std::vector<MethodAnswer>> answers;
    explicit Measured(std::vector<std::string> columns) : names(std::move(columns)), answers(names.size()) {}
    // The methods' answers, then the combinations'.
    void add(int digit, int glyph_height, const MethodAnswers& a, const std::vector<MethodAnswer>& combined) {
        truth.push_back(digit);
        height.push_back(glyph_height);
        for (int k = 0; k < METHODS; ++k) answers[static_cast<std::size_t>(k)].push_back(a.answer[k]);
        for (std::size_t k = 0; k < combined.size(); ++k) answers[METHODS + k].push_back(combined[k]);
    }
    // The answers of the glyphs i with keep[i] set.
    Measured only(const std::vector<bool>& keep) const {
        Measured m(names);
        for (std::size_t i = 0; i < truth.size(); ++i) {
            if (!keep[i]) continue;
            m.truth.push_back(truth[i]);
            m.height.push_back(height[i]);
            for (std::size_t k = 0; k < answers.size(); ++k) m.answers[k].push_back(answers[k][i]);
        }
        return m;
    }
};

std::vector<std::string> column_names(std::initializer_list<const char*> combinations) {
    std::vector<std::string> names(std::begin(kMethodNames), std::end(kMethodNames));
    names.insert(names.end(), combinations.begin(), combinations.end());
    return names;
}

void print_table(const char* title, const Measured& m) {
    std::FILE* out = zelk_tools::tool_out();
    const std::size_t columns = m.names.size();
    std::fprintf(out, "%s\nglyph height  images ", title);
    for (const std::string& n : m.names) std::fprintf(out, " %12s", n.c_str());
    std::fprintf(out, "\n");
    const int bands = static_cast<int>(zelk_tools::height_bands().size());
    for (int b = -1; b < bands; ++b) {
        int total = 0;
        std::vector<int> right(columns);
        for (std::size_t i = 0; i < m.truth.size(); ++i) {
            if (b >= 0 && zelk_tools::band_of(m.height[i]) != b) continue;
            ++total;
            for (std::size_t k = 0; k < columns; ++k) right[k] += m.answers[k][i].digit == m.truth[i];
        }
        if (total == 0) continue;
        std::fprintf(out, "%-12s %7d ", b < 0 ? "all" : zelk_tools::band_name(b).c_str(), total);
        for (std::size_t k = 0; k < columns; ++k) std::fprintf(out, " %11.2f%%", 100.0 * right[k] / total);
        std::fprintf(out, "\n");
    }
    std::fprintf(out,
                 "share answered at most E errors in 1,000 answered (the best threshold for these images)\nE       ");
    for (const std::string& n : m.names) std::fprintf(out, " %12s", n.c_str());
    std::fprintf(out, "\n");
    for (double e : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        std::fprintf(out, "%-8g", e);
        for (std::size_t k = 0; k < columns; ++k) {
            const float t = reject_threshold(m.answers[k], m.truth, e);
            std::size_t answered = 0;
            for (const MethodAnswer& a : m.answers[k]) answered += a.digit >= 0 && a.confidence >= t;
            std::fprintf(out, " %11.2f%%",
                         100.0 * static_cast<double>(answered) / static_cast<double>(m.answers[k].size()));
        }
        std::fprintf(out, "\n");
    }
    // What the confidence promises: answering those of confidence at least
    // 1 - E / 1,000, the share answered and the errors in 1,000 of them.
    std::fprintf(out, "answered at confidence 1 - E/1000 or more: share answered, errors in 1,000 answered\nE       ");
    for (const std::string& n : m.names) std::fprintf(out, " %19s", n.c_str());
    std::fprintf(out, "\n");
    for (double e : {1.0, 2.0, 5.0, 10.0}) {
        std::fprintf(out, "%-8g", e);
        const float t = static_cast<float>(1.0 - e / 1000.0);
        for (std::size_t k = 0; k < columns; ++k) {
            std::size_t answered = 0, wrong = 0;
            for (std::size_t i = 0; i < m.truth.size(); ++i) {
                const MethodAnswer& a = m.answers[k][i];
                if (a.digit < 0 || a.confidence < t) continue;
                ++answered;
                wrong += a.digit != m.truth[i];
            }
            std::fprintf(out, " %10.2f%% %7.1f",
                         100.0 * static_cast<double>(answered) / static_cast<double>(m.truth.size()),
                         answered == 0 ? 0.0 : 1000.0 * static_cast<double>(wrong) / static_cast<double>(answered));
        }
        std::fprintf(out, "\n");
    }
}

// Each fold's cases answered by the combinations learned on the other
// folds' cases: the product of powers searched on a grid, the regressions
// with a weight per method and digit and with all weights free, and the
// one that is shipped, with a weight per method.
Measured fold_holdout(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth,
                      const std::vector<int>& height, const std::vector<int>& fold, double penalty, int threads) {
    const std::function<CombinationWeights(const std::vector<MethodAnswers>&, const std::vector<int>&)> learners[] = {
        learn_product_combination,
        [penalty](const auto& c, const auto& t) {
            return learn_combination(c, t, penalty, CombinationForm::per_digit);
        },
        [penalty](const auto& c, const auto& t) { return learn_combination(c, t, penalty, CombinationForm::full); },
        [penalty](const auto& c, const auto& t) { return learn_combination(c, t, penalty); },
    };
    constexpr std::size_t kLearners = std::size(learners);
    std::vector<std::vector<MethodAnswer>> answers(kLearners, std::vector<MethodAnswer>(cases.size()));
    std::vector<std::function<void()>> jobs;
    for (int f = 0; f < kFolds; ++f)
        for (std::size_t k = 0; k < kLearners; ++k)
            jobs.push_back([&, f, k] {
                std::vector<MethodAnswers> in;
                std::vector<int> in_truth;
                for (std::size_t i = 0; i < cases.size(); ++i)
                    if (fold[i] != f) {
                        in.push_back(cases[i]);
                        in_truth.push_back(truth[i]);
                    }
                const CombinationWeights w = learners[k](in, in_truth);
                for (std::size_t i = 0; i < cases.size(); ++i)
                    if (fold[i] == f) answers[k][i] = combine_answers(w, cases[i]);
            });
    run_jobs(jobs, threads);
    Measured m(column_names({"product", "per digit", "all weights", "combined"}));
    for (std::size_t i = 0; i < cases.size(); ++i)
        m.add(truth[i], height[i], cases[i], {answers[0][i], answers[1][i], answers[2][i], answers[3][i]});
    return m;
}

// The out-of-fold answers the combination learns from, one line each:
// fold, set, glyph height, right digit, then for each method its digit,
// runner-up, confidence and ten scores, every number as it reads back.
struct Cases {
    std::vector<MethodAnswers> answers;
    std::vector<int> truth, height, fold;
    std::vector<bool> handwritten;
};

// The cases as the lines of a file.
std::string cases_text(const Cases& c) {
    std::string text;
    char number[32];
    const auto put = [&](const char* format, auto value) {
        std::snprintf(number, sizeof number, format, value);
        text += number;
    };
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        put("%d", c.fold[i]);
        put(" %d", c.handwritten[i] ? 0 : 1);
        put(" %d", c.height[i]);
        put(" %d", c.truth[i]);
        for (const MethodAnswer& a : c.answers[i].answer) {
            put(" %d", a.digit);
            put(" %d", a.runner_up);
            put(" %.9g", static_cast<double>(a.confidence));
            for (float s : a.scores) put(" %.9g", static_cast<double>(s));
        }
        text += '\n';
    }
    return text;
}

bool load_cases(const std::string& path, Cases* c) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    for (;;) {
        int fold = 0, set = 0, height = 0, truth = 0;
        if (std::fscanf(f, "%d %d %d %d", &fold, &set, &height, &truth) != 4) break;
        MethodAnswers a;
        bool ok = true;
        for (MethodAnswer& m : a.answer) {
            ok = ok && std::fscanf(f, "%d %d %f", &m.digit, &m.runner_up, &m.confidence) == 3;
            for (float& s : m.scores) ok = ok && std::fscanf(f, "%f", &s) == 1;
        }
        if (!ok || fold < 0 || fold >= kFolds || truth < 0 || truth > 9) {
            std::fclose(f);
            return false;
        }
        c->answers.push_back(a);
        c->truth.push_back(truth);
        c->height.push_back(height);
        c->fold.push_back(fold);
        c->handwritten.push_back(set == 0);
    }
    const bool ok = std::feof(f) && !c->answers.empty();
    std::fclose(f);
    return ok;
}

// The combination learned on the cases, and the tables of each fold's
// cases answered by the combinations learned on the other folds.
CombinationWeights learn_and_report(const Cases& c, double penalty, int threads) {
    const CombinationWeights weights = learn_combination(c.answers, c.truth, penalty);
    std::fprintf(zelk_tools::tool_out(),
                 "combination learned on %zu out-of-fold answers, penalty %g: powers profiles %g, "
                 "deficiencies %g, templates %g\n",
                 c.answers.size(), penalty, static_cast<double>(weights.weight[0][PROFILES * 10]),
                 static_cast<double>(weights.weight[0][DEFICIENCIES * 10]),
                 static_cast<double>(weights.weight[0][TEMPLATES * 10]));
    const Measured held_out = fold_holdout(c.answers, c.truth, c.height, c.fold, penalty, threads);
    print_table("out-of-fold answers (the combinations of each fold learned on the other folds)", held_out);
    print_table("the handwritten ones among them", held_out.only(c.handwritten));
    return weights;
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
    "                      write combination.txt with --out; the machines are\n"
    "                      learned four times more, each time without one fold\n"
    "                      of the training images, to answer that fold\n"
    "  --fold-set SOURCE   the combination learns from the training images of\n"
    "                      SOURCE (the images of --handwritten at another size,\n"
    "                      by the same names) instead of those of --handwritten\n"
    "                      (may be repeated)\n"
    "  --save-cases FILE   with --db, also write the out-of-fold answers that the\n"
    "                      combination learns from into FILE\n"
    "  --cases FILE        learn only the combination, from the answers saved in\n"
    "                      FILE, and write combination.txt with --out\n"
    "  --penalty P         penalty of the combination's squared weights\n"
    "                      (default 0.0001)\n"
    "  --threads N         threads of learning and answering (default: every processor)\n"
    "  --check SOURCE      also measure the validation images of SOURCE by glyph\n"
    "                      height, with the error-reject table (may be repeated)\n"
    "  --check-all SOURCE  the same for every image of SOURCE, such as font faces\n"
    "                      kept out of the training\n"
    "  --second-look       the template model looks again at the two best digits\n"
    "                      of a glyph its machine is unsure of, by their shapes\n"
    "  --tune-rerank       measure the settings of that second look on the\n"
    "                      training images of each fold (also those of\n"
    "                      --fold-set), answered by the template machine that\n"
    "                      left the fold out; writes no model\n"
    "  --models DIR        measure the models in DIR instead of learning new ones\n"
    "  -h, --help          this text\n"
    "  --version           the program's version\n"
    "\n"
    "Exit status: 0 after the report, 1 for a wrong command line, 2 when a\n"
    "source can't be read or learned from, 3 when the models can't be written.\n";

}  // namespace

int main(int argc, char* argv[]) {
    zelk_tools::isolate_streams();
    std::string handwritten, printed, out, db, models, save_path, cases_path;
    std::vector<std::pair<std::string, bool>> checks;  // source, every image
    std::vector<std::string> fold_sets;
    double cost = 10, gamma = 0, penalty = kCombinationPenalty;
    int printed_every = 3;
    int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u));
    bool distort = true, second_look = false, tune = false;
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
        else if (cl.is("--fold-set")) fold_sets.push_back(cl.value());
        else if (cl.is("--penalty")) penalty = cl.real(0, 1e3);
        else if (cl.is("--threads")) threads = static_cast<int>(cl.integer(1, 256));
        else if (cl.is("--check")) checks.push_back({cl.value(), false});
        else if (cl.is("--check-all")) checks.push_back({cl.value(), true});
        else if (cl.is("--models")) models = cl.value();
        else if (cl.is("--save-cases")) save_path = cl.value();
        else if (cl.is("--cases")) cases_path = cl.value();
        else if (cl.is("--second-look")) second_look = true;
        else if (cl.is("--tune-rerank")) tune = true;
        else cl.unknown();
    }
    if (!cases_path.empty()) {
        // The combination alone, learned again from answers saved before.
        Cases cases;
        if (!load_cases(cases_path, &cases)) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: '%s' holds no saved answers\n", cases_path.c_str());
            return 2;
        }
        const CombinationWeights weights = learn_and_report(cases, penalty, threads);
        std::error_code made;
        if (!out.empty()) fs::create_directories(out, made);
        if (!out.empty() && !save_combination((fs::path(out) / COMBINATION_FILE).string().c_str(), weights)) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: can't write the combination into '%s'\n", out.c_str());
            return zelk_tools::kOutputStatus;
        }
        return zelk_tools::output_ok(zelk_tools::tool_out()) ? 0 : zelk_tools::kOutputStatus;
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
    // The combination is learned with new models only.
    const bool combine = !db.empty() && models.empty() && !tune;
    if (tune && !models.empty()) cl.error("--tune-rerank learns new models: no --models");
    TemplateRerank look = kRerank;
    if (!second_look) look.per_digit = 0;
    Store copies;
    std::vector<Models> learned;
    TemplateModel tmodel;
    DeficiencyModel dmodel;
    std::vector<TemplateModel> fold_tmodels;
    std::vector<DeficiencyModel> fold_dmodels;
    if (models.empty()) {
        const std::vector<Sample> training = training_glyphs(samples, distort, printed_every, &copies);
        std::fprintf(zelk_tools::tool_out(), "%zu glyphs loaded, %zu training glyphs\n", samples.size(),
                     training.size());
        learn_models(training, combine || tune, cost, gamma, threads, &learned);
        for (const Models& m : learned)
            if (!m.ok) {
                std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", m.error.c_str());
                return 2;
            }
        tmodel = learned[0].templates(look);
        dmodel = learned[0].deficiencies();
        for (std::size_t k = 1; k < learned.size(); ++k) {
            fold_tmodels.push_back(learned[k].templates(look));
            fold_dmodels.push_back(learned[k].deficiencies());
        }
    } else {
        std::string error;
        if (!load_template_model((fs::path(models) / TEMPLATE_MODEL).c_str(), &tmodel, &error) ||
            !load_deficiency_model((fs::path(models) / DEFICIENCY_MODEL).c_str(), &dmodel, &error)) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
            return 2;
        }
    }
    if (tune) {
        // Each fold's training images, at every size of the fold sets,
        // looked at by the template machine that left the fold out.
        std::vector<Sample> fold_samples;
        Store fold_store;
        if (!load_sets(fold_sets, &fold_samples, &fold_store)) return 2;
        // The handwritten ones of --handwritten only without fold sets, which hold them at every size.
        const std::vector<const Sample*> held = out_of_fold_images(fold_samples, samples, fold_sets.empty(), 1);
        std::vector<Looked> looked(held.size());
        run_chunks(held.size(), 256, threads, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                looked[i] = look_again(fold_tmodels[static_cast<std::size_t>(held[i]->fold)], *held[i]);
        });
        std::vector<int> counts;
        for (const TemplateModel& m : fold_tmodels) counts.push_back(m.count());
        return tune_second_look(looked, counts);
    }
    TemplateResult tr;
    DeficiencyReport dr;
    print_counts("templates", validate(samples, [&](Image* g) { return classify_templates(tmodel, g, &tr); }));
    print_counts("deficiencies", validate(samples, [&](Image* g) { return classify_deficiencies(dmodel, g, &dr); }));

    const Methods methods{tmodel, dmodel, !db.empty()};
    CombinationWeights weights;
    if (combine) {
        // The images the combination learns from: the training images of
        // the fold sets (without them, the handwritten ones of --handwritten)
        // and the printed ones the models learn from, each answered by the
        // models that left out its fold.
        std::vector<Sample> fold_samples;
        Store fold_store;
        if (!load_sets(fold_sets, &fold_samples, &fold_store)) return 2;
        const std::vector<const Sample*> chosen =
            out_of_fold_images(fold_samples, samples, fold_sets.empty(), printed_every);
        Cases cases;
        cases.answers.resize(chosen.size());
        run_chunks(chosen.size(), 256, threads, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const auto f = static_cast<std::size_t>(chosen[i]->fold);
                cases.answers[i] = Methods{fold_tmodels[f], fold_dmodels[f], true}.answer(*chosen[i]);
            }
        });
        for (const Sample* s : chosen) {
            cases.truth.push_back(s->digit);
            cases.height.push_back(s->glyph->info->rows);
            cases.fold.push_back(s->fold);
            cases.handwritten.push_back(s->set == 0);
        }
        std::string error;
        if (!save_path.empty() && !zelk_tools::replace_file(save_path, cases_text(cases), error, false)) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
            return zelk_tools::kOutputStatus;
        }
        weights = learn_and_report(cases, penalty, threads);
    } else if (!db.empty()) {
        // Models already made are checked with the combination made with them.
        const std::string made = (fs::path(models) / COMBINATION_FILE).string();
        std::string error;
        if (!load_combination(made.c_str(), &weights, &error)) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
            return 2;
        }
        std::fprintf(zelk_tools::tool_out(), "the checks below combine by %s\n", made.c_str());
    }
    if (!db.empty()) {
        Measured validation(column_names({"combined"}));
        for (const Sample& s : samples)
            if (s.validation) {
                const MethodAnswers a = methods.answer(s);
                validation.add(s.digit, s.glyph->info->rows, a, {combine_answers(weights, a)});
            }
        print_table("validation images", validation);
    }
    for (const auto& [source, every] : checks) {
        std::vector<Sample> check;
        Store check_store;
        if (!load_set(source, 0, &check, &check_store)) return 2;
        Measured m(column_names({"combined"}));
        for (const Sample& s : check) {
            if (!every && !s.validation) continue;
            const MethodAnswers a = methods.answer(s);
            m.add(s.digit, s.glyph->info->rows, a, {combine_answers(weights, a)});
        }
        print_table(((every ? "every image of " : "validation images of ") + source).c_str(), m);
        if (tmodel.rerank.per_digit > 0) {
            std::size_t looked = 0;
            for (const Sample& s : check) {
                TemplateResult r;
                if (!every && !s.validation) continue;
                classify_templates(tmodel, s.glyph, &r);
                looked += r.looked_again;
            }
            std::fprintf(
                zelk_tools::tool_out(), "templates: a second look at %zu of %zu images (%.2f%%)\n", looked,
                m.truth.size(),
                m.truth.empty() ? 0.0 : 100.0 * static_cast<double>(looked) / static_cast<double>(m.truth.size()));
        }
    }

    int status = 0;
    if (!out.empty() && models.empty()) {
        const std::string tpath = (fs::path(out) / TEMPLATE_MODEL).string();
        const std::string dpath = (fs::path(out) / DEFICIENCY_MODEL).string();
        const std::string cpath = (fs::path(out) / COMBINATION_FILE).string();
        std::error_code made;
        fs::create_directories(out, made);
        const Models& m = learned[0];
        if (!save_template_model(tpath.c_str(), m.tm.machine, tmodel.rerank) ||
            !save_deficiency_model(dpath.c_str(), m.st.mean, m.st.scale, m.dm.machine) ||
            (combine && !save_combination(cpath.c_str(), weights))) {
            std::fprintf(zelk_tools::tool_err(), "train-methods: can't write the models into '%s'\n", out.c_str());
            status = zelk_tools::kOutputStatus;
        } else {
            std::fprintf(zelk_tools::tool_out(), "wrote %s (%d templates) and %s (%d training glyphs)\n", tpath.c_str(),
                         m.tm.machine.count(), dpath.c_str(), m.dm.machine.count());
        }
    }
    if (!zelk_tools::output_ok(zelk_tools::tool_out())) {
        std::fprintf(zelk_tools::tool_err(), "train-methods: can't write the report on the standard output\n");
        status = zelk_tools::kOutputStatus;
    }
    return status;
}
