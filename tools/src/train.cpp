// train.cpp - train-methods: learns the models of the deficiency and template
// methods from folders of digit images and reports their validation accuracy.
//
//   train-methods --handwritten DIR [--printed DIR] [--out DIR] [tuning options]
//
// A set is a folder with one subfolder per digit (0 to 9) of bit map or grey
// map files, or a folder with a manifest.csv whose lines are
// "path,digit[,...]" with paths relative to the folder.  Within each digit the
// file names are sorted; the file at index i is validation when i % 5 == 4,
// else training.  Models learn from the training files only, so that the
// validation figures stay honest; k is chosen on the validation files.  The
// run is deterministic: the same files give the same model bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "deficiency.h"
#include "image.h"
#include "pipeline.h"
#include "template_features.h"
#include "templates.h"

namespace fs = std::filesystem;

namespace {

struct Sample {
    int digit;
    bool validation;
    int set;  // 0 handwritten, 1 printed
    Image* glyph;
    bool turned = false;  // a turned copy of a training glyph
};

constexpr int kMaxK = 9;
// The deficiency model also learns from the handwritten training glyphs
// turned this many degrees both ways: unlike the templates, its features are
// not deskewed.
constexpr double kTurn = 8.0;

Image* load_glyph(const std::string& path) {
    Image* image = Input_PBM(path.c_str());
    if (image == nullptr) return nullptr;
    invert_image(image);
    int no_ink = 0;
    Image* glyph = crop_glyph(image, &no_ink);
    freeimage(image);
    return glyph;
}

// The cropped glyph turned by deg degrees about its centre (nearest
// neighbour), cropped again; null when nothing is left.
Image* rotated(Image* glyph, double deg) {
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
    Image* g = newimage(r1 - r0 + 1, c1 - c0 + 1);
    if (g == nullptr) return nullptr;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) g->data[r - r0][c - c0] = out[static_cast<std::size_t>(r) * side + c];
    return g;
}

// Files of a set by digit, each list sorted by file name.
std::map<int, std::vector<std::string>> list_set(const fs::path& dir) {
    std::map<int, std::vector<std::string>> files;
    const fs::path manifest = dir / "manifest.csv";
    if (fs::exists(manifest)) {
        std::ifstream in(manifest);
        std::string line;
        while (std::getline(in, line)) {
            std::stringstream ss(line);
            std::string path, digit;
            if (!std::getline(ss, path, ',') || !std::getline(ss, digit, ',')) continue;
            if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') continue;  // the header line
            files[digit[0] - '0'].push_back((dir / path).string());
        }
    } else {
        for (int d = 0; d < 10; ++d) {
            const fs::path sub = dir / std::to_string(d);
            if (!fs::is_directory(sub)) continue;
            for (const auto& e : fs::directory_iterator(sub))
                if (e.is_regular_file()) files[d].push_back(e.path().string());
        }
    }
    for (auto& [d, list] : files)
        std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
            const std::string na = fs::path(a).filename().string(), nb = fs::path(b).filename().string();
            return na != nb ? na < nb : a < b;
        });
    return files;
}

void load_set(const fs::path& dir, int set, std::vector<Sample>* samples) {
    // The reader reports every header on standard error: keep the run quiet.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* null = std::freopen("/dev/null", "w", stderr);
    int skipped = 0;
    for (const auto& [digit, list] : list_set(dir))
        for (std::size_t i = 0; i < list.size(); ++i) {
            Image* glyph = load_glyph(list[i]);
            if (glyph == nullptr) {
                ++skipped;
                continue;
            }
            samples->push_back({digit, i % 5 == 4, set, glyph});
        }
    std::fflush(stderr);
    if (null != nullptr) dup2(saved, 2);
    close(saved);
    if (skipped > 0) std::printf("%s: %d files without a glyph skipped\n", dir.c_str(), skipped);
}

struct Counts {
    int right[2] = {}, total[2] = {};
    double rate(int set) const { return total[set] == 0 ? 0.0 : 100.0 * right[set] / total[set]; }
    int all_right() const { return right[0] + right[1]; }
};

// k-NN accuracies of every k over byte vectors, with the vote of classify_templates.
std::vector<Counts> template_trial(const std::vector<Sample>& s, const TemplateParams& p) {
    std::vector<std::vector<std::uint8_t>> f(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) template_features_with(s[i].glyph, p, &f[i]);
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
        std::partial_sort(best.begin(), best.begin() + kMaxK, best.end());
        for (int k = 1; k <= kMaxK; ++k) {
            float votes[10] = {};
            for (int j = 0; j < k; ++j)
                votes[s[best[static_cast<std::size_t>(j)].second].digit] +=
                    1.0f / (1.0f + std::sqrt(static_cast<float>(best[static_cast<std::size_t>(j)].first)) / 64.0f);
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
    std::printf("%s: handwritten %d/%d = %.2f%%", what, c.right[0], c.total[0], c.rate(0));
    if (c.total[1] > 0) std::printf(", printed %d/%d = %.2f%%", c.right[1], c.total[1], c.rate(1));
    std::printf("\n");
}

TemplateModel build_templates(const std::vector<Sample>& s, int k) {
    std::vector<std::uint8_t> vectors, f;
    std::vector<unsigned char> digits;
    for (const Sample& x : s) {
        if (x.validation || x.turned || !template_features(x.glyph, &f)) continue;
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
        if (x.validation || !measure_deficiencies(x.glyph, &r)) continue;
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
        if (classify(x.glyph) == x.digit) c.right[x.set]++;
    }
    return c;
}

int usage() {
    std::printf("Usage: train-methods --handwritten DIR [--printed DIR] [--out DIR]\n");
    std::printf("Learns the models of the deficiency and template methods and reports\n");
    std::printf("their accuracy on the validation files.  Tuning: --grid N --blur N\n");
    std::printf("--no-deskew --grey W --grad W --cells N (templates, without --out);\n");
    std::printf("--rotate DEG (turned copies for the deficiency model, default %g, 0: none).\n", kTurn);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string handwritten, printed, out;
    TemplateParams p;
    double rotate = kTurn;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--handwritten" && has) handwritten = argv[++i];
        else if (a == "--printed" && has) printed = argv[++i];
        else if (a == "--out" && has) out = argv[++i];
        else if (a == "--grid" && has) p.grid = std::atoi(argv[++i]);
        else if (a == "--blur" && has) p.blur = std::atoi(argv[++i]);
        else if (a == "--grey" && has) p.grey_weight = static_cast<float>(std::atof(argv[++i]));
        else if (a == "--grad" && has) p.grad_weight = static_cast<float>(std::atof(argv[++i]));
        else if (a == "--cells" && has) p.grad_cells = std::atoi(argv[++i]);
        else if (a == "--no-deskew") p.deskew = false;
        else if (a == "--rotate" && has) rotate = std::atof(argv[++i]);
        else return usage();
    }
    if (handwritten.empty() || p.grid < 4 || p.grad_cells < 1 || p.grad_cells > p.grid) return usage();
    std::vector<Sample> samples;
    load_set(handwritten, 0, &samples);
    if (!printed.empty()) load_set(printed, 1, &samples);
    // Augmentation of the deficiency model: the handwritten training glyphs turned both ways.
    if (rotate != 0) {
        const std::size_t n = samples.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (samples[i].validation || samples[i].set != 0) continue;
            for (const double deg : {-rotate, rotate})
                if (Image* g = rotated(samples[i].glyph, deg)) samples.push_back({samples[i].digit, false, 0, g, true});
        }
    }
    std::printf("%zu glyphs loaded\n", samples.size());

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
    if (out.empty()) return 0;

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
        std::printf("Can't write the models into '%s'.\n", out.c_str());
        return 2;
    }
    std::printf("wrote %s (%d templates, k=%d) and %s (%zu glyphs, k=%d)\n", tpath.c_str(), tm.count(), tm.k,
                dpath.c_str(), dm.digits.size(), dm.k);
    return 0;
}
