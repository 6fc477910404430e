// train_kinds.cpp - zelk-train-kinds: learns and checks the glyph kind model.
//
//   learn   renders text lines in the training faces, learns the network on
//           most of the faces and fits its temperature on the others
//   check   renders lines in other faces and reports what the model makes
//           of their glyphs
//
// Lines are rendered on several threads, each face's glyphs kept apart and
// joined in the faces' order; learning runs on one thread in a fixed order,
// so the model is the same bytes on every run, whatever the thread count.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "cli.h"
#include "dataset.h"
#include "glyph_kinds.h"
#include "kind_lines.h"
#include "rng.h"
#include "scan.h"
#include "text_line.h"
#include "toolkit.h"

namespace fs = std::filesystem;
using zelk_tools::KindSample;
using zelk_tools::Rng;

namespace {

const char kUsage[] =
    "Usage: zelk-train-kinds learn --faces FILE --out MODEL [options]\n"
    "       zelk-train-kinds check --faces FILE --model MODEL [options]\n"
    "       zelk-train-kinds show --model MODEL IMAGE...\n"
    "\n"
    "learn: renders text lines (words, labels, numbers with separators,\n"
    "symbols, drawn strokes, blots, specks and rules) in the faces of FILE,\n"
    "cuts them into glyphs as zelk-read does, and learns which glyphs are\n"
    "digits, separators (. , / - :) or no digit; every eighth font folder's\n"
    "faces are kept out of learning to fit the probabilities' temperature\n"
    "and to report on.  check: renders lines in the faces of FILE and\n"
    "reports the model's confusion on their glyphs.  show: finds the text\n"
    "lines of each image as zelk-read does and prints every glyph's box (in\n"
    "the line's image), kind and probabilities.\n"
    "\n"
    "  --faces FILE      font files, one a line, relative to --font-root\n"
    "  --font-root DIR   default /usr/share/fonts\n"
    "  --digits DIR      handwritten digits (a labelled set) set among printed\n"
    "                    labels: learn takes the training split, check the\n"
    "                    validation split (every fifth digit)\n"
    "  --lines N         lines a face (default 6)\n"
    "  --hidden N        hidden units of the network (default 64)\n"
    "  --epochs N        passes over the glyphs (default 14)\n"
    "  --threads N       threads of the rendering (default 4)\n"
    "  --seed S          seed of all random choices (default 1)\n"
    "  --pictures DIR    saves the first line of each face there (PNG)\n"
    "  --cut reader      check: glyphs cut as zelk-read's text lines cut them\n"
    "                    (default: glyphs_and_marks, as learn cuts them)\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n";

// An empty string or list here means the option was not given, and parse's checks after its loop
// depend on that. The numbers start at the defaults that the help text names.
struct Options {
    std::string mode, faces, font_root = "/usr/share/fonts", digits, out, model, pictures;
    std::vector<std::string> images;
    bool reader_cut = false;
    int lines = 6, hidden = 64, epochs = 14, threads = 4;
    std::uint64_t seed = 1;
};

Options parse(int argc, char** argv) {
    Options o;
    zelk_tools::CommandLine cl(argc, argv, "zelk-train-kinds", kUsage);
    while (cl.next()) {
        // The first bare word is the mode, so options may stand before it. Later bare words are
        // images in show and an error in the other modes.
        if (o.mode.empty() && !cl.is_option()) {
            o.mode = cl.arg();
            if (o.mode != "learn" && o.mode != "check" && o.mode != "show") cl.error("unknown mode '" + o.mode + "'");
        } else if (cl.is("--faces")) o.faces = cl.value();
        else if (cl.is("--font-root")) o.font_root = cl.value();
        else if (cl.is("--digits")) o.digits = cl.value();
        else if (cl.is("--out")) o.out = cl.value();
        else if (cl.is("--model")) o.model = cl.value();
        else if (cl.is("--pictures")) o.pictures = cl.value();
        else if (cl.is("--cut")) o.reader_cut = cl.choice("reader|marks") == "reader";
        else if (cl.is("--lines")) o.lines = static_cast<int>(cl.integer(1, 1000));
        else if (cl.is("--hidden")) o.hidden = static_cast<int>(cl.integer(4, 1024));
        else if (cl.is("--epochs")) o.epochs = static_cast<int>(cl.integer(1, 1000));
        else if (cl.is("--threads")) o.threads = static_cast<int>(cl.integer(1, 256));
        else if (cl.is("--seed")) o.seed = static_cast<std::uint64_t>(cl.integer(0, 1LL << 62));
        else if (cl.is_option()) cl.unknown();
        else if (o.mode == "show") o.images.push_back(cl.arg());
        else cl.error("unexpected argument '" + cl.arg() + "'");
    }
    // These checks wait until the whole command line is read, so the order of the options doesn't
    // matter to them.
    if (o.mode.empty()) cl.error("no mode given");
    if (o.faces.empty() && o.mode != "show") cl.error("--faces is needed");
    if (o.mode == "show" && (o.model.empty() || o.images.empty())) cl.error("show needs --model and images");
    if (o.mode == "learn" && o.out.empty()) cl.error("learn needs --out");
    if (o.mode == "check" && o.model.empty()) cl.error("check needs --model");
    if (o.mode == "learn" && o.reader_cut) cl.error("learn cuts glyphs one way only (--cut is for check)");
    return o;
}

// Returns false just when the file can't be opened. A file of comments and blank lines gives true
// and an empty list, which main treats as the same failure.
bool read_faces(const Options& o, std::vector<std::string>* faces) {
    std::ifstream in(o.faces);
    if (!in) return false;
    std::string line;
    // A carriage return or spaces at the end are cut off first, so lists with CRLF line ends work
    // and a line of spaces counts as empty. Leading spaces stay part of the name, so '#' starts a
    // comment in the first column only.
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Joining with an absolute path drops the left side, so an absolute font file in the list
        // ignores --font-root.
        faces->push_back((fs::path(o.font_root) / line).string());
    }
    return true;
}

// The glyphs of every face, rendered on the threads, in the faces' order.
bool render_all(const std::vector<std::string>& faces, const zelk_tools::HandDigits& hand, const Options& o,
                std::vector<std::vector<KindSample>>* per_face) {
    // The outer vector gets its full size before any thread starts. Each face then fills its own
    // slot, so the threads need no lock and the result is in the faces' order whichever thread
    // finishes first.
    per_face->assign(faces.size(), {});
    // Bytes, not vector<bool>: that packs flags into shared words, and threads writing
    // neighbouring flags would race.
    std::vector<char> ok(faces.size(), 1);
    std::atomic<std::size_t> next{0};
    zelk_tools::KindLineOptions lo;
    lo.lines = o.lines;
    lo.seed = o.seed;
    lo.pictures = o.pictures;
    if (o.reader_cut) lo.cut = zelk_read::text_line_glyphs;
    auto work = [&] {
        // The atomic increment hands each index to one thread. A thread stops at its first index
        // past the end, so next finishes above faces.size(), which does no harm.
        for (std::size_t i; (i = next++) < faces.size();)
            ok[i] = zelk_tools::kind_samples_of_face(faces[i], hand, lo, &(*per_face)[i]) ? 1 : 0;
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: --threads 4 starts three more, --threads
    // 1 starts none.
    for (int t = 1; t < o.threads; ++t) pool.emplace_back(work);
    work();
    // Flags and glyphs may be read only after this join.
    for (auto& t : pool) t.join();
    bool all = true;
    // Goes through all the faces before returning, so one run names every font that failed, in
    // list order.
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (!ok[i]) {
            std::fprintf(stderr, "zelk-train-kinds: can't load font %s\n", faces[i].c_str());
            all = false;
        }
    return all;
}

// ---- the network -------------------------------------------------------------

struct Net {
    // One hidden layer: d features, h hidden units, GLYPH_KINDS outputs. w1 holds h weights for
    // each feature, one feature after another; w2 holds h weights for each kind. forward and the
    // gradients in learn both index by this layout, so a change to it must reach them together,
    // and view passes the arrays on in the same layout.
    int d = 0, h = 0;
    std::vector<float> mean, scale, w1, b1, w2, b2;
    float temperature = 1;
    KindModel view() const {
        KindModel m;
        m.dims = d, m.hidden = h, m.temperature = temperature;
        m.mean = mean, m.scale = scale, m.w1 = w1, m.b1 = b1, m.w2 = w2, m.b2 = b2;
        return m;
    }
};

// Box-Muller: two uniform draws make one normal number. The floor on u1 keeps the logarithm finite
// and bounds the result at about 7.4, the root of -2 ln(1e-12). The two declarators are evaluated
// left to right, so the order of the draws is fixed.
double normal(Rng& rng) {
    const double u1 = std::max(1e-12, rng.unit()), u2 = rng.unit();
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

// Logits of standardized features x.
void forward(const Net& n, const float* x, float* a, float* z) {
    const auto h = static_cast<std::size_t>(n.h);
    // The sums start at the biases and take in one feature at a time, since w1 is stored by
    // feature and the inner loop then walks through adjacent memory.
    std::copy(n.b1.begin(), n.b1.end(), a);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n.d); ++i) {
        const float* w = n.w1.data() + i * h;
        const float xi = x[i];
        for (std::size_t j = 0; j < h; ++j) a[j] += w[j] * xi;
    }
    // The rectified activations stay in a for the caller: learn needs them for its gradients. a
    // must hold h floats and z GLYPH_KINDS.
    for (std::size_t j = 0; j < h; ++j) a[j] = std::max(0.0f, a[j]);
    for (int k = 0; k < GLYPH_KINDS; ++k) {
        const float* w = n.w2.data() + static_cast<std::size_t>(k) * n.h;
        float s = n.b2[static_cast<std::size_t>(k)];
        for (int j = 0; j < n.h; ++j) s += w[j] * a[j];
        z[k] = s;
    }
}

void softmax(const float* z, float t, float* p) {
    float top = z[0] / t, sum = 0;
    for (int k = 1; k < GLYPH_KINDS; ++k) top = std::max(top, z[k] / t);
    for (int k = 0; k < GLYPH_KINDS; ++k) sum += p[k] = std::exp(z[k] / t - top);
    for (int k = 0; k < GLYPH_KINDS; ++k) p[k] /= sum;
}

// Running averages of the gradient (m) and of its square (v) for one weight array. They belong to
// the weights by index, so each array needs an Adam of its own, of the same size.
struct Adam {
    std::vector<float> m, v;
    explicit Adam(std::size_t n) : m(n, 0), v(n, 0) {}
    void step(std::vector<float>& w, const std::vector<float>& g, float lr, int t, float decay) {
        const float b1 = 0.9f, b2 = 0.999f;
        // Corrects the averages for their start at zero. At t = 1, m is 0.1 g and c1 is 0.1, v is
        // 0.001 g² and c2 is 0.001, so the first step has a size of about lr whatever the
        // gradient's scale. t must count from 1: at 0 both divisors would be zero.
        const float c1 = 1 - std::pow(b1, static_cast<float>(t)), c2 = 1 - std::pow(b2, static_cast<float>(t));
        for (std::size_t i = 0; i < w.size(); ++i) {
            m[i] = b1 * m[i] + (1 - b1) * g[i];
            v[i] = b2 * v[i] + (1 - b2) * g[i] * g[i];
            // The decay is added beside the averaged gradient and not mixed into m and v, so it
            // shrinks a weight in proportion to lr alone. The 1e-8 keeps the division defined for
            // a weight whose gradient has been zero so far.
            w[i] -= lr * ((m[i] / c1) / (std::sqrt(v[i] / c2) + 1e-8f) + decay * w[i]);
        }
    }
};

// Standardized features, row first.
std::vector<float> standardized(const Net& n, const std::vector<const KindSample*>& s) {
    // Uses the mean and scale held in n, so learn must fill them before it calls this.
    // fit_temperature thereby applies the learning faces' statistics to the tuning faces.
    std::vector<float> x(s.size() * static_cast<std::size_t>(n.d));
    for (std::size_t i = 0; i < s.size(); ++i)
        for (int f = 0; f < n.d; ++f)
            x[i * n.d + f] = (s[i]->features[static_cast<std::size_t>(f)] - n.mean[static_cast<std::size_t>(f)]) *
                             n.scale[static_cast<std::size_t>(f)];
    return x;
}

// Measures the features, draws the starting weights, then runs Adam over shuffled batches with
// gradients worked out by hand. train must not be empty, since the statistics divide by its size;
// main checks that first. The temperature is left at 1 for fit_temperature to replace.
Net learn(const std::vector<const KindSample*>& train, const Options& o) {
    Net n;
    n.d = kind_feature_dims();
    n.h = o.hidden;
    const std::size_t d = static_cast<std::size_t>(n.d), h = static_cast<std::size_t>(n.h);
    n.mean.assign(d, 0);
    n.scale.assign(d, 1);
    for (std::size_t f = 0; f < d; ++f) {
        double s = 0, ss = 0;
        for (const KindSample* k : train) s += k->features[f];
        const double mu = s / static_cast<double>(train.size());
        for (const KindSample* k : train) ss += (k->features[f] - mu) * (k->features[f] - mu);
        const double sd = std::sqrt(ss / static_cast<double>(train.size()));
        n.mean[f] = static_cast<float>(mu);
        // The floor on the deviation limits the scale to 1000. A feature that is constant over the
        // learning glyphs comes out as about 0 instead of a division by zero.
        n.scale[f] = static_cast<float>(1 / std::max(sd, 1e-3));
    }
    // One generator serves the starting weights and then the shuffles, so an added, dropped or
    // moved draw changes everything after it and with it the model's bytes.
    Rng rng(o.seed * 0x2545F4914F6CDD1DULL + 3);
    n.w1.resize(h * d);
    // A variance of 2/d keeps the hidden sums at a moderate size whatever the number of features;
    // the 2 makes up for the half that rectifying removes. Random values also make the hidden
    // units differ, as equal ones would get equal gradients and stay equal.
    for (float& w : n.w1) w = static_cast<float>(normal(rng) * std::sqrt(2.0 / static_cast<double>(d)));
    n.b1.assign(h, 0.01f);
    n.w2.resize(GLYPH_KINDS * h);
    for (float& w : n.w2) w = static_cast<float>(normal(rng) * std::sqrt(1.0 / static_cast<double>(h)));
    n.b2.assign(GLYPH_KINDS, 0);

    const std::vector<float> x = standardized(n, train);
    std::vector<std::size_t> order(train.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    Adam a1(n.w1.size()), ab1(h), a2(n.w2.size()), ab2(GLYPH_KINDS);
    std::vector<float> g1(n.w1.size()), gb1(h), g2(n.w2.size()), gb2(GLYPH_KINDS);
    std::vector<float> act(h), da(h);
    float z[GLYPH_KINDS], p[GLYPH_KINDS];
    constexpr std::size_t kBatch = 128;
    // Rounded up, so a short last batch is still used: 300 glyphs give (300 + 127) / 128 = 3
    // batches, of 128, 128 and 44.
    const std::size_t batches = (order.size() + kBatch - 1) / kBatch;
    const double total = static_cast<double>(batches) * o.epochs;
    int t = 0;
    for (int e = 0; e < o.epochs; ++e) {
        // A Fisher-Yates shuffle that goes on from the last epoch's order. It only swaps entries,
        // so an epoch still visits each glyph once.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
        double loss = 0;
        for (std::size_t b = 0; b < batches; ++b) {
            std::fill(g1.begin(), g1.end(), 0.0f);
            std::fill(gb1.begin(), gb1.end(), 0.0f);
            std::fill(g2.begin(), g2.end(), 0.0f);
            std::fill(gb2.begin(), gb2.end(), 0.0f);
            const std::size_t from = b * kBatch, to = std::min(order.size(), from + kBatch);
            // Turns the batch's summed gradient into a mean, so that a short last batch is weighed
            // per glyph and doesn't count as a weaker step.
            const float inv = 1.0f / static_cast<float>(to - from);
            for (std::size_t s = from; s < to; ++s) {
                const std::size_t i = order[s];
                const float* xi = x.data() + i * d;
                forward(n, xi, act.data(), z);
                softmax(z, 1, p);
                const int y = train[i]->kind;
                // This sum is for the printed line only. It is gathered while the weights change,
                // so it describes the epoch's course and not the network at its end. The floor
                // limits one glyph's share to about 27.6.
                loss -= std::log(std::max(1e-12f, p[y]));
                std::fill(da.begin(), da.end(), 0.0f);
                for (int k = 0; k < GLYPH_KINDS; ++k) {
                    // The derivative of the log loss by a logit is the probability less 1 for the
                    // true kind, and the probability itself for the others. With 0.7 on the truth
                    // and 0.2 on another kind, that is -0.3 and +0.2 before inv.
                    const float dz = (p[k] - (k == y ? 1.0f : 0.0f)) * inv;
                    gb2[static_cast<std::size_t>(k)] += dz;
                    float* gw = g2.data() + static_cast<std::size_t>(k) * h;
                    const float* w = n.w2.data() + static_cast<std::size_t>(k) * h;
                    for (std::size_t j = 0; j < h; ++j) {
                        gw[j] += dz * act[j];
                        // Gathers the loss's derivative by each hidden activation. The weights are
                        // still those forward used, as they change only after the whole batch.
                        da[j] += dz * w[j];
                    }
                }
                for (std::size_t j = 0; j < h; ++j) {
                    // A unit that rectifying set to 0 passes no gradient on. This must come before
                    // da goes into the bias and w1 gradients.
                    if (act[j] <= 0) da[j] = 0;
                    gb1[j] += da[j];
                }
                for (std::size_t f = 0; f < d; ++f) {
                    float* gw = g1.data() + f * h;
                    const float xf = xi[f];
                    for (std::size_t j = 0; j < h; ++j) gw[j] += da[j] * xf;
                }
            }
            // Raised before use, so Adam sees 1 on the first batch. It runs on across epochs, as
            // the averages do.
            ++t;
            // Half a cosine wave from 2e-3 towards 0 over the whole run. With 100 steps in total,
            // step 51 has 1e-3 and step 100 about 5e-7, so the last weights settle and the final
            // step is still above zero.
            const float lr = static_cast<float>(2e-3 * 0.5 * (1 + std::cos(std::numbers::pi * (t - 1) / total)));
            // Decay is for the weights; the biases get 0 and are free to shift.
            a1.step(n.w1, g1, lr, t, 1e-4f);
            ab1.step(n.b1, gb1, lr, t, 0);
            a2.step(n.w2, g2, lr, t, 1e-4f);
            ab2.step(n.b2, gb2, lr, t, 0);
        }
        std::printf("epoch %d: loss %.4f\n", e + 1, loss / static_cast<double>(order.size()));
        // Shows progress epoch by epoch even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
    return n;
}

// The temperature of least log loss on the glyphs, on a grid of steps of 0.02.
float fit_temperature(const Net& n, const std::vector<const KindSample*>& tune) {
    // With few font folders the hash may choose none for tuning; the probabilities then stay as
    // learnt.
    if (tune.empty()) return 1;
    const std::vector<float> x = standardized(n, tune);
    // The temperature only divides the logits, so one pass of the network serves all 201 trial
    // values.
    std::vector<float> logits(tune.size() * GLYPH_KINDS), act(static_cast<std::size_t>(n.h));
    for (std::size_t i = 0; i < tune.size(); ++i)
        forward(n, x.data() + i * static_cast<std::size_t>(n.d), act.data(), logits.data() + i * GLYPH_KINDS);
    float best = 1;
    double best_loss = 1e300;
    for (int step = 0; step <= 200; ++step) {
        // Covers 0.5 to 4.5 (0.5 + 0.02 * 200).
        const float t = 0.5f + 0.02f * static_cast<float>(step);
        double loss = 0;
        float p[GLYPH_KINDS];
        for (std::size_t i = 0; i < tune.size(); ++i) {
            softmax(logits.data() + i * GLYPH_KINDS, t, p);
            loss -= std::log(std::max(1e-12f, p[tune[i]->kind]));
        }
        // The strict comparison keeps the lower temperature when two do equally well.
        if (loss < best_loss) best_loss = loss, best = t;
    }
    return best;
}

// ---- the report --------------------------------------------------------------

int group_of(int kind) { return kind == 0 ? 0 : kind == GLYPH_KINDS - 1 ? 2 : 1; }

// One pass over the glyphs fills all the counters, then the tables are printed from them. The set
// may be empty, as it is when no face was kept for tuning, so the divisions are guarded against
// zero counts.
void report(const KindModel& model, const std::vector<const KindSample*>& s, const char* title) {
    long long conf[GLYPH_KINDS][GLYPH_KINDS] = {}, groups[3][3] = {};
    long long look = 0, look_digit = 0, hand = 0, hand_right = 0, printed = 0, printed_right = 0;
    long long right = 0;
    double loss = 0;
    // Reliability: glyphs by their top probability, ten bins.
    double bin_p[10] = {}, bin_right[10] = {};
    long long bin_n[10] = {};
    const std::u32string lookalikes = U"OoQDlIiSsBZzgq";
    // By the line's cap height: digits right, and other glyphs taken for digits.
    static const int bands[] = {0, 16, 24, 40, 70, 100000};
    long long band_digits[5] = {}, band_right[5] = {}, band_other[5] = {}, band_wrong[5] = {};
    std::map<char32_t, long long> taken_for_digits, digits_missed;
    for (const KindSample* k : s) {
        const KindGuess g = classify_kind_features(model, k->features);
        const int y = k->kind, a = static_cast<int>(g.kind);
        ++conf[y][a];
        ++groups[group_of(y)][group_of(a)];
        right += y == a;
        loss -= std::log(std::max(1e-12f, g.p[y]));
        // A top probability of 0.87 goes to bin 8. Exactly 1 would give bin 10, so it is held to
        // the last one.
        const int bin = std::min(9, static_cast<int>(g.p[a] * 10));
        bin_p[bin] += g.p[a], bin_right[bin] += y == a, ++bin_n[bin];
        if (y == GLYPH_KINDS - 1 && lookalikes.find(k->character) != std::u32string::npos && k->character != 0) {
            ++look;
            look_digit += a == 0;
        }
        // Finds the band whose lower edge the height reaches: 30 passes 16 and 24 but not 40, so
        // it is band 2. The search stops at band 4, which takes everything from 70 up.
        int band = 0;
        while (band < 4 && k->cap_height >= static_cast<float>(bands[band + 1])) ++band;
        if (y == 0) ++band_digits[band], band_right[band] += a == 0;
        if (y == GLYPH_KINDS - 1) ++band_other[band], band_wrong[band] += a == 0;
        if (y == GLYPH_KINDS - 1 && a == 0) ++taken_for_digits[k->character];
        // Handwritten digits are left out, so this list tells which printed characters go wrong.
        if (y == 0 && a != 0 && !k->handwritten) ++digits_missed[k->character];
        if (y == 0) {
            (k->handwritten ? hand : printed) += 1;
            (k->handwritten ? hand_right : printed_right) += a == 0;
        }
    }
    // At least 1, so that an empty set prints zeros and not NaN.
    const double n = static_cast<double>(std::max<std::size_t>(1, s.size()));
    std::printf("%s: %zu glyphs, %.2f %% right, log loss %.4f\n", title, s.size(), 100 * right / n, loss / n);
    std::printf("  truth \\ answer");
    for (int k = 0; k < GLYPH_KINDS; ++k) std::printf(" %7s", glyph_kind_name(static_cast<GlyphKind>(k)));
    std::printf("\n");
    for (int y = 0; y < GLYPH_KINDS; ++y) {
        std::printf("  %-14s", glyph_kind_name(static_cast<GlyphKind>(y)));
        for (int k = 0; k < GLYPH_KINDS; ++k) std::printf(" %7lld", conf[y][k]);
        std::printf("\n");
    }
    static const char* const gname[3] = {"digit", "separator", "other"};
    std::printf("  grouped        digit separator   other\n");
    for (int y = 0; y < 3; ++y) {
        long long row = groups[y][0] + groups[y][1] + groups[y][2];
        std::printf("  %-14s", gname[y]);
        for (int k = 0; k < 3; ++k)
            std::printf(" %7.2f%%", row ? 100.0 * static_cast<double>(groups[y][k]) / static_cast<double>(row) : 0.0);
        std::printf("   (%lld)\n", row);
    }
    std::printf("  printed digits taken for digits: %.2f %% of %lld; handwritten: %.2f %% of %lld\n",
                printed ? 100.0 * static_cast<double>(printed_right) / static_cast<double>(printed) : 0.0, printed,
                hand ? 100.0 * static_cast<double>(hand_right) / static_cast<double>(hand) : 0.0, hand);
    std::printf("  look-alike letters (O o Q D l I i S s B Z z g q) taken for digits: %.2f %% of %lld\n",
                look ? 100.0 * static_cast<double>(look_digit) / static_cast<double>(look) : 0.0, look);
    std::printf("  by cap height (px: digits right, other taken for digits):");
    for (int b = 0; b < 5; ++b)
        std::printf(" [%d-%d: %.1f %% of %lld, %.1f %% of %lld]", bands[b], b == 4 ? 999 : bands[b + 1] - 1,
                    band_digits[b] ? 100.0 * static_cast<double>(band_right[b]) / static_cast<double>(band_digits[b]) : 0.0,
                    band_digits[b],
                    band_other[b] ? 100.0 * static_cast<double>(band_wrong[b]) / static_cast<double>(band_other[b]) : 0.0,
                    band_other[b]);
    std::printf("\n");
    auto most = [](const std::map<char32_t, long long>& counts, const char* what) {
        // Counts are stored negated, so a plain ascending sort puts the most frequent first and
        // breaks ties by the lower code point. The sign is turned back on printing.
        std::vector<std::pair<long long, char32_t>> v;
        for (const auto& [c, n] : counts) v.emplace_back(-n, c);
        std::sort(v.begin(), v.end());
        std::printf("  %s:", what);
        for (std::size_t i = 0; i < v.size() && i < 12; ++i) {
            const QString c = v[i].second == 0 ? QStringLiteral("(drawn)") : QString::fromUcs4(&v[i].second, 1);
            std::printf(" %s %lld", c.toStdString().c_str(), -v[i].first);
        }
        std::printf("\n");
    };
    most(taken_for_digits, "most often taken for digits");
    most(digits_missed, "printed digits most often missed");
    std::printf("  reliability (top probability: mean, share right, glyphs):");
    // Empty bins are left out. In a well calibrated model the first two numbers of a bin are
    // close: glyphs given 0.85 on average should be right about 85 times in 100.
    for (int b = 0; b < 10; ++b)
        if (bin_n[b] > 0)
            std::printf(" [%.2f %.2f %lld]", bin_p[b] / static_cast<double>(bin_n[b]),
                        bin_right[b] / static_cast<double>(bin_n[b]), bin_n[b]);
    std::printf("\n");
}

// The pointers lead into per_face, which must outlive them and not be resized meanwhile. They
// follow the faces' order and not the threads', which learn needs for a repeatable model. take has
// one flag for each face.
std::vector<const KindSample*> pointers(const std::vector<std::vector<KindSample>>& per_face, const std::vector<char>& take) {
    std::vector<const KindSample*> out;
    for (std::size_t i = 0; i < per_face.size(); ++i)
        if (take[i])
            for (const KindSample& s : per_face[i]) out.push_back(&s);
    return out;
}

// Every eighth font folder (by a hash of its name) is kept for tuning.
bool tuning_face(const std::string& path) {
    // Only the name of the last folder counts, so the fonts of one folder fall on the same side
    // and close relatives of a learnt face don't turn up in tuning. The choice doesn't depend on
    // the face's place in the list. One in eight is what the hash gives on average, not an exact
    // share.
    const std::string folder = fs::path(path).parent_path().filename().string();
    return zelk_tools::hash_text(folder) % 8 == 3;
}

int show(const Options& o) {
    KindModel model;
    std::string error;
    if (!load_kind_model(o.model.c_str(), &model, &error)) {
        std::fprintf(stderr, "zelk-train-kinds: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    for (const std::string& path : o.images) {
        const ScanFile file = load_scan(path.c_str());
        if (file.status != ScanStatus::ok) {
            std::fprintf(stderr, "zelk-train-kinds: %s: %s\n", path.c_str(), file.error.c_str());
            // A bad image doesn't stop the others; the run goes on and returns 2 at its end. A
            // model that fails to load ends it at once.
            status = 2;
            continue;
        }
        ImagePtr ink = binarize_scan(file.grey.get());
        const PageLayout page = find_text_lines(ink.get());
        std::printf("%s: %zu lines\n", path.c_str(), page.lines.size());
        for (std::size_t l = 0; l < page.lines.size(); ++l) {
            // A line may bring its own image; otherwise its glyphs are sought in the whole page's
            // ink.
            Image* line_ink = page.lines[l].ink ? page.lines[l].ink.get() : ink.get();
            const GlyphMap map = find_glyphs(line_ink);
            const std::vector<Glyph> glyphs = glyphs_and_marks(map);
            // One box for each glyph, at the same index. The line's geometry needs all of them, so
            // it is worked out before the first glyph is classified.
            std::vector<GlyphBox> boxes;
            for (const Glyph& g : glyphs) boxes.push_back(glyph_ink_box(map, g));
            const LineGeometry line = line_geometry(boxes);
            std::printf(" line %zu: baseline %.1f, cap height %.1f, x-height %.1f%s\n", l + 1, line.baseline,
                        line.cap_height, line.x_height, line.x_seen ? "" : " (estimated)");
            std::string kinds;
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                // Skipped here and not when the boxes are built, so that glyphs and boxes keep
                // matching indices.
                if (boxes[i].bottom < 0) continue;
                ImagePtr crop = crop_scan_glyph(map, glyphs[i], boxes[i]);
                const KindGuess g = classify_kind(model, crop.get(), boxes[i], line);
                // One character for each kind, in the order of GlyphKind, with room for the
                // closing zero. A new or moved kind needs its character here too.
                static const char marks[GLYPH_KINDS + 1] = "#.,/-:_";
                kinds += marks[static_cast<int>(g.kind)];
                std::printf("  %5d %5d %4d x %-4d %-6s %.3f  [", boxes[i].left, boxes[i].top, boxes[i].width(),
                            boxes[i].height(), glyph_kind_name(g.kind), g.p[static_cast<int>(g.kind)]);
                for (int k = 0; k < GLYPH_KINDS; ++k) std::printf(k ? " %.2f" : "%.2f", g.p[k]);
                std::printf("]\n");
            }
            std::printf("  kinds: %s\n", kinds.c_str());
        }
    }
    // Failed output outranks an image's error in the exit status.
    return zelk_tools::output_ok(stdout) ? status : zelk_tools::kOutputStatus;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    zelk_tools::quiet_toolkit();
    zelk_tools::ensure_toolkit();
    if (o.mode == "show") return show(o);
    std::vector<std::string> faces;
    if (!read_faces(o, &faces) || faces.empty()) {
        std::fprintf(stderr, "zelk-train-kinds: can't read faces from %s\n", o.faces.c_str());
        return 2;
    }
    zelk_tools::HandDigits hand;
    if (!o.digits.empty()) {
        std::vector<zelk_tools::Sample> samples;
        std::string error;
        if (!zelk_tools::read_labelled(o.digits, samples, error)) {
            std::fprintf(stderr, "zelk-train-kinds: %s\n", error.c_str());
            return 2;
        }
        // The validation marks must be set before the loop reads them. check takes the marked
        // digits and learn the rest, so with the same set the model isn't measured on handwriting
        // it learnt from.
        zelk_tools::mark_validation(samples);
        for (const auto& s : samples)
            if (s.validation == (o.mode == "check")) {
                // paths and digits run side by side: an index means the same sample in both.
                hand.paths.push_back(s.path);
                hand.digits.push_back(s.digit);
            }
    }
    std::vector<std::vector<KindSample>> per_face;
    // One font that can't be loaded ends the run, so a model isn't learnt from fewer faces than
    // the list names.
    if (!render_all(faces, hand, o, &per_face)) return 2;
    if (o.mode == "check") {
        KindModel model;
        std::string error;
        if (!load_kind_model(o.model.c_str(), &model, &error)) {
            std::fprintf(stderr, "zelk-train-kinds: %s\n", error.c_str());
            return 2;
        }
        const std::vector<char> all(faces.size(), 1);
        report(model, pointers(per_face, all), fs::path(o.faces).filename().c_str());
        return zelk_tools::output_ok(stdout) ? 0 : zelk_tools::kOutputStatus;
    }
    std::vector<char> train(faces.size()), tune(faces.size());
    // Sets a flag in exactly one of the two lists for each face, so learning and tuning share no
    // glyphs.
    for (std::size_t i = 0; i < faces.size(); ++i) (tuning_face(faces[i]) ? tune : train)[i] = 1;
    const std::vector<const KindSample*> learn_set = pointers(per_face, train), tune_set = pointers(per_face, tune);
    std::printf("%zu glyphs to learn from, %zu to tune on\n", learn_set.size(), tune_set.size());
    // Must come before learn, which divides by the number of glyphs.
    if (learn_set.empty()) {
        std::fprintf(stderr, "zelk-train-kinds: no glyphs to learn from\n");
        return 2;
    }
    Net net = learn(learn_set, o);
    // Set before either call of view below, so the report and the saved model carry the fitted
    // temperature.
    net.temperature = fit_temperature(net, tune_set);
    std::printf("temperature %.2f\n", net.temperature);
    // The weights were not learnt from these faces; just the one temperature was fitted on them.
    report(net.view(), tune_set, "tuning faces");
    if (!save_kind_model(o.out.c_str(), net.view())) {
        std::fprintf(stderr, "zelk-train-kinds: can't write %s\n", o.out.c_str());
        return zelk_tools::kOutputStatus;
    }
    std::printf("wrote %s\n", o.out.c_str());
    return zelk_tools::output_ok(stdout) ? 0 : zelk_tools::kOutputStatus;
}
