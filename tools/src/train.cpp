// train.cpp - train-methods: learns the models of the deficiency and template
// methods from folders of digit images and reports their validation accuracy.
//
//   train-methods --handwritten DIR [--printed DIR] [--out DIR] [tuning options]
//
// A set is read and split as zelk-mkdb and zelk-eval read and split it
// (dataset.h, scan_glyph_of_file): a folder of digit folders or a CSV
// manifest; within each folder of one digit the image at index i of the
// sorted names is validation when i % 5 == 4, else training.  Models learn from the training files only, so
// that the validation figures stay honest; k is chosen on the validation
// files.  The run is deterministic: the same files give the same model bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "console.h"
#include "dataset.h"
#include "deficiency.h"
#include "glyph_file.h"
#include "image.h"
#include "scan.h"
#include "template_features.h"
#include "templates.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    int digit;
    bool validation;
    int set;  // 0 handwritten, 1 printed
    ImagePtr glyph;
    bool turned = false;  // a turned copy of a training glyph
};

constexpr int kMaxK = 9;
// The deficiency model also learns from the handwritten training glyphs
// turned this many degrees both ways: unlike the templates, its features are
// not deskewed.
constexpr double kTurn = 8.0;

// The cropped glyph turned by deg degrees about its centre (nearest
// neighbour), cropped again; null when nothing is left.
ImagePtr rotated(Image* glyph, double deg) {
    const int rows = glyph->info->rows, cols = glyph->info->cols;
    const double a = deg * 3.14159265358979323846 / 180.0, ca = std::cos(a), sa = std::sin(a);
    const double cy = (rows - 1) / 2.0, cx = (cols - 1) / 2.0;
    const int side = static_cast<int>(std::ceil(std::hypot(rows, cols))) + 2;
    const double oc = (side - 1) / 2.0;
    std::vector<unsigned char> out(static_cast<std::size_t>(side) * side, 255);
    int r0 = side, r1 = -1, c0 = side, c1 = -1;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const double y = r - oc, x = c - oc;
            const int sr = static_cast<int>(std::lround(ca * y - sa * x + cy));
            const int sc = static_cast<int>(std::lround(sa * y + ca * x + cx));
            if (sr < 0 || sr >= rows || sc < 0 || sc >= cols || glyph->data[sr][sc] != 0) continue;
            out[static_cast<std::size_t>(r) * side + c] = 0;
            r0 = std::min(r0, r), r1 = std::max(r1, r), c0 = std::min(c0, c), c1 = std::max(c1, c);
        }
    if (r1 < 0) return nullptr;
    ImagePtr g(newimage(r1 - r0 + 1, c1 - c0 + 1));
    if (g == nullptr) return nullptr;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) g->data[r - r0][c - c0] = out[static_cast<std::size_t>(r) * side + c];
    return g;
}

// Reads a labelled set and appends the glyph of every image to samples;
// false with a message when the set can't be read.
bool load_set(const std::string& source, int set, std::vector<Sample>* samples) {
    std::vector<zelk_tools::Sample> files;
    std::string error;
    std::vector<std::string> warnings;
    if (!zelk_tools::read_labelled(source, files, error, &warnings)) {
        std::fprintf(zelk_tools::tool_err(), "train-methods: %s\n", error.c_str());
        return false;
    }
    for (const std::string& w : warnings) std::fprintf(zelk_tools::tool_err(), "train-methods: warning: %s\n", w.c_str());
    zelk_tools::mark_validation(files);
    // Within a digit, the files in the order of their split index.
    std::stable_sort(files.begin(), files.end(), [](const zelk_tools::Sample& a, const zelk_tools::Sample& b) {
        return a.digit != b.digit ? a.digit < b.digit : a.index < b.index;
    });
    std::map<GlyphStatus, int> skipped;
    for (const zelk_tools::Sample& f : files) {
        GlyphFile file = scan_glyph_of_file(f.path.c_str());
        if (file.status != GlyphStatus::ok) {
            if (skipped[file.status]++ == 0)
                std::fprintf(zelk_tools::tool_err(), "train-methods: %s: %s, skipped\n", f.path.c_str(),
                             glyph_status_text(file.status));
            continue;
        }
        samples->push_back({f.digit, f.validation, set, std::move(file.glyph)});
    }
    for (const auto& [status, count] : skipped)
        std::fprintf(zelk_tools::tool_out(), "%s: %d files skipped (%s)\n", source.c_str(), count, glyph_status_text(status));
    return true;
}

struct Counts {
    int right[2] = {}, total[2] = {};
    double rate(int set) const { return total[set] == 0 ? 0.0 : 100.0 * right[set] / total[set]; }
    int all_right() const { return right[0] + right[1]; }
};

// k-NN accuracies of every k over byte vectors, with the vote of classify_templates.
std::vector<Counts> template_trial(const std::vector<Sample>& s, const TemplateParams& p) {
    std::vector<std::vector<std::uint8_t>> f(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) template_features_with(s[i].glyph.get(), p, &f[i]);
    std::vector<Counts> out(kMaxK + 1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!s[i].validation) continue;
        std::vector<std::pair<std::int32_t, std::size_t>> best;
        for (std::size_t t = 0; t < s.size(); ++t) {
            if (s[t].validation || s[t].turned) continue;
            std::int32_t d = 0;
            for (std::size_t j = 0; j < f[i].size(); ++j) {
                const std::int32_t e = static_cast<std::int32_t>(f[i][j]) - f[t][j];
                d += e * e;
            }
            best.push_back({d, t});
        }
        // A small set may hold fewer training glyphs than the largest k.
        const std::size_t kept = std::min<std::size_t>(kMaxK, best.size());
        std::partial_sort(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(kept), best.end());
        for (int k = 1; k <= kMaxK; ++k) {
            float votes[10] = {};
            for (std::size_t j = 0; j < std::min<std::size_t>(static_cast<std::size_t>(k), kept); ++j)
                votes[s[best[j].second].digit] += 1.0f / (1.0f + std::sqrt(static_cast<float>(best[j].first)) / 64.0f);
            const int guess = static_cast<int>(std::max_element(votes, votes + 10) - votes);
            out[static_cast<std::size_t>(k)].total[s[i].set]++;
            if (guess == s[i].digit) out[static_cast<std::size_t>(k)].right[s[i].set]++;
        }
    }
    return out;
}

int pick_k(const std::vector<Counts>& c) {
    int best = 1;
    for (int k = 1; k <= kMaxK; ++k)
        if (c[static_cast<std::size_t>(k)].all_right() > c[static_cast<std::size_t>(best)].all_right()) best = k;
    return best;
}

void print_counts(const char* what, const Counts& c) {
    std::fprintf(zelk_tools::tool_out(), "%s: handwritten %d/%d = %.2f%%", what, c.right[0], c.total[0], c.rate(0));
    if (c.total[1] > 0) std::fprintf(zelk_tools::tool_out(), ", printed %d/%d = %.2f%%", c.right[1], c.total[1], c.rate(1));
    std::fprintf(zelk_tools::tool_out(), "\n");
}

TemplateModel build_templates(const std::vector<Sample>& s, int k) {
    std::vector<std::uint8_t> vectors, f;
    std::vector<unsigned char> digits;
    for (const Sample& x : s) {
        if (x.validation || x.turned || !template_features(x.glyph.get(), &f)) continue;
        vectors.insert(vectors.end(), f.begin(), f.end());
        digits.push_back(static_cast<unsigned char>(x.digit));
    }
    return make_template_model(template_dims(TemplateParams{}), k, std::move(vectors), std::move(digits));
}

DeficiencyModel build_deficiency(const std::vector<Sample>& s, int k) {
    std::vector<std::vector<float>> rows;
    std::vector<unsigned char> digits;
    DeficiencyReport r;
    for (const Sample& x : s) {
        if (x.validation || !measure_deficiencies(x.glyph.get(), &r)) continue;
        rows.push_back(r.features);
        digits.push_back(static_cast<unsigned char>(x.digit));
    }
    const std::size_t dims = rows.empty() ? 0 : rows[0].size();
    std::vector<float> mean(dims, 0.0f), scale(dims, 0.0f);
    std::vector<std::int8_t> vectors;
    for (std::size_t j = 0; j < dims; ++j) {
        double sum = 0, sq = 0;
        for (const auto& v : rows) sum += v[j];
        const double m = sum / static_cast<double>(rows.size());
        for (const auto& v : rows) sq += (v[j] - m) * (v[j] - m);
        const double sd = std::sqrt(sq / static_cast<double>(rows.size()));
        mean[j] = static_cast<float>(m);
        scale[j] = sd > 1e-9 ? static_cast<float>(1.0 / sd) : 0.0f;
    }
    for (const auto& v : rows)
        for (std::size_t j = 0; j < dims; ++j) vectors.push_back(quantize_deficiency((v[j] - mean[j]) * scale[j]));
    return make_deficiency_model(static_cast<int>(dims), k, std::move(mean), std::move(scale), std::move(vectors),
                                 std::move(digits));
}

template <typename Classify>
Counts validate(const std::vector<Sample>& s, Classify classify) {
    Counts c;
    for (const Sample& x : s) {
        if (!x.validation) continue;
        c.total[x.set]++;
        if (classify(x.glyph.get()) == x.digit) c.right[x.set]++;
    }
    return c;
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
    "  --out DIR      write templates.dat and deficiency.dat into DIR; without\n"
    "                 it nothing is written, only the accuracies are reported\n"
    "  --rotate DEG   turned copies for the deficiency model (default 8, 0: none)\n"
    "  Tuning of the templates, without --out: --grid N --blur N --no-deskew\n"
    "  --grey W --grad W --cells N\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n"
    "\n"
    "Exit status: 0 after the report, 1 for a wrong command line, 2 when a\n"
    "source can't be read, 3 when the models can't be written.\n";

}  // namespace

int main(int argc, char* argv[]) {
    zelk_tools::isolate_streams();
    std::string handwritten, printed, out;
    TemplateParams p;
    double rotate = kTurn;
    zelk_tools::CommandLine cl(argc, argv, "train-methods", kUsage);
    while (cl.next()) {
        if (cl.is("--handwritten")) handwritten = cl.value();
        else if (cl.is("--printed")) printed = cl.value();
        else if (cl.is("--out")) out = cl.value();
        else if (cl.is("--grid")) p.grid = static_cast<int>(cl.integer(4, 256));
        else if (cl.is("--blur")) p.blur = static_cast<int>(cl.integer(0, 64));
        else if (cl.is("--grey")) p.grey_weight = static_cast<float>(cl.real(0, 1000));
        else if (cl.is("--grad")) p.grad_weight = static_cast<float>(cl.real(0, 1000));
        else if (cl.is("--cells")) p.grad_cells = static_cast<int>(cl.integer(1, 256));
        else if (cl.is("--no-deskew")) p.deskew = false;
        else if (cl.is("--rotate")) rotate = cl.real(0, 90);
        else cl.unknown();
    }
    if (handwritten.empty()) cl.error("--handwritten is needed");
    if (p.grad_cells > p.grid) cl.error("--cells can't exceed --grid");
    std::vector<Sample> samples;
    if (!load_set(handwritten, 0, &samples) || (!printed.empty() && !load_set(printed, 1, &samples))) return 2;
    // Augmentation of the deficiency model: the handwritten training glyphs turned both ways.
    if (rotate != 0) {
        const std::size_t n = samples.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (samples[i].validation || samples[i].set != 0) continue;
            for (const double deg : {-rotate, rotate})
                if (ImagePtr g = rotated(samples[i].glyph.get(), deg))
                    samples.push_back({samples[i].digit, false, 0, std::move(g), true});
        }
    }
    std::fprintf(zelk_tools::tool_out(), "%zu glyphs loaded\n", samples.size());

    const std::vector<Counts> tk = template_trial(samples, p);
    for (int k = 1; k <= kMaxK; ++k) {
        char what[64];
        std::snprintf(what, sizeof what, "templates k=%d", k);
        print_counts(what, tk[static_cast<std::size_t>(k)]);
    }
    const int template_k = pick_k(tk);

    // Deficiencies: try every k on the real classifier.
    std::vector<Counts> dk(kMaxK + 1);
    int deficiency_k = 1;
    for (int k = 1; k <= kMaxK; k += 1) {
        const DeficiencyModel m = build_deficiency(samples, k);
        DeficiencyReport r;
        dk[static_cast<std::size_t>(k)] = validate(samples, [&](Image* g) { return classify_deficiencies(m, g, &r); });
        char what[64];
        std::snprintf(what, sizeof what, "deficiencies k=%d", k);
        print_counts(what, dk[static_cast<std::size_t>(k)]);
        if (dk[static_cast<std::size_t>(k)].all_right() > dk[static_cast<std::size_t>(deficiency_k)].all_right()) deficiency_k = k;
    }
    if (out.empty()) return zelk_tools::output_ok(zelk_tools::tool_out()) ? 0 : zelk_tools::kOutputStatus;

    const TemplateModel tm = build_templates(samples, template_k);
    const DeficiencyModel dm = build_deficiency(samples, deficiency_k);
    TemplateResult tr;
    print_counts("shipped templates", validate(samples, [&](Image* g) { return classify_templates(tm, g, &tr); }));
    DeficiencyReport dr;
    print_counts("shipped deficiencies", validate(samples, [&](Image* g) { return classify_deficiencies(dm, g, &dr); }));
    const std::string tpath = (fs::path(out) / TEMPLATE_MODEL).string();
    const std::string dpath = (fs::path(out) / DEFICIENCY_MODEL).string();
    std::error_code made;
    fs::create_directories(out, made);
    if (!save_template_model(tpath.c_str(), tm) || !save_deficiency_model(dpath.c_str(), dm)) {
        std::fprintf(zelk_tools::tool_err(), "train-methods: can't write the models into '%s'\n", out.c_str());
        return zelk_tools::kOutputStatus;
    }
    std::fprintf(zelk_tools::tool_out(), "wrote %s (%d templates, k=%d) and %s (%zu glyphs, k=%d)\n", tpath.c_str(), tm.count(), tm.k,
                dpath.c_str(), dm.digits.size(), dm.k);
    return zelk_tools::output_ok(zelk_tools::tool_out()) ? 0 : zelk_tools::kOutputStatus;
}
