// templates.cpp - recognition by vector templates.
//
//   template_features     gradient orientations and ink of the normalized glyph
//   classify_templates    the kernel machine's decision, the nearest templates
//   load/save_template_model, template_answer, print_template_report
//
// The features (gradient_features.h) are quantized to 16 levels, so that
// distances are integer sums and the templates are stored two values a byte.
#include "templates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "gradient_features.h"
#include "modelfile.h"
#include "template_rerank.h"
#include "warp_distance.h"

namespace {

// Reduces a glyph to quantized gradient features, lets the kernel machine vote over the stored
// templates and, when the two best votes are close, compares glyph shapes under small warps to
// share the leading digits' votes anew. The answer is taken from the votes as they stand after
// that. Loading and saving go through the same fields in the same order and apply the same check
// to the second look's settings. A loaded model holds views into the file's bytes, so it carries
// the storage that keeps them alive.
constexpr char kMagic[8] = {'Z', 'T', 'M', 'P', 'L', '0', '0', '5'};

// Twelve orientations pooled into 7 x 7 and into 4 x 4 cells, then the ink into 7 x 7: 829 values.
constexpr GradientParams kParams{
    .grid = 28, .cells = 7, .coarse = 4, .directions = 12, .grey_cells = 7, .power = 0.3f, .deskew = true};

// Shapes are found by a stride of TEMPLATE_SHAPE_BYTES; were the two sizes to differ, every shape
// after the first would be read from the wrong place.
static_assert(TEMPLATE_SHAPE_BYTES == kShapeBytes);

// Asked by both load and save. A per_digit of 0 passes and turns the second look off, yet the
// shapes must still be there for every template. The shortlist starts at 2 because sharing votes
// anew changes nothing with a single digit.
bool rerank_valid(const TemplateRerank& r, int count) {
    return r.window >= 0 && r.window <= kMaxWarp && r.per_digit >= 0 && r.per_digit <= count && r.shortlist >= 2 &&
           r.shortlist <= 10 && std::isfinite(r.trigger) && r.trigger >= 0 && r.trigger <= 1 &&
           std::isfinite(r.weight) && r.weight >= 0 &&
           r.shapes.size() == static_cast<std::size_t>(count) * TEMPLATE_SHAPE_BYTES;
}

// Sixteen levels are as good as 256 for the decision and halve the model.
std::uint8_t quantize(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 15.0f), 0.0f, 15.0f)); }

}  // namespace

int template_dims() { return gradient_dims(kParams); }

bool template_features(Image* glyph, std::vector<std::uint8_t>* features) {
    std::vector<float> f;
    if (!gradient_features(glyph, kParams, &f)) return false;
    features->resize(f.size());
    // Scaling by 15 and rounding takes 0.5 to 8; anything above 1 is held at 15, so that each
    // value fits in four bits.
    std::transform(f.begin(), f.end(), features->begin(), quantize);
    return true;
}

// The file: magic, dims, count, gamma, the second look's window, templates
// per digit, shortlist, trigger and weight, then the digits, the vectors (two
// values a byte), the weights (count x 9), the offsets (45) and the shapes
// (count x TEMPLATE_SHAPE_BYTES), each aligned, and the checksum.
bool load_template_model(const char* path, TemplateModel* model, std::string* error) {
    modelfile::Reader in;
    if (const modelfile::LoadStatus s = in.load(path); s != modelfile::LoadStatus::ok) {
        *error = modelfile::load_error(s, "template", path);
        return false;
    }
    char magic[8];
    std::int32_t dims = 0, count = 0;
    std::int32_t window = 0, per_digit = 0, shortlist = 0;
    KernelMachine m;
    // The file has no field for the bits, which is why save_template_model refuses any other
    // value.
    m.bits = 4;
    TemplateRerank r;
    // The order of the tests matters. Each read moves the reader on, and dims and count are
    // checked before they size an array, so a negative count never turns into a huge size. A
    // template's vector takes (dims + 1) / 2 bytes: 415 for 829 values. Bytes left over at the end
    // refuse the file too. The comma expressions fill in the last fields just before the validity
    // checks that need them.
    if (!in.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.i32(&dims) ||
        !in.i32(&count) || !in.f32(&m.gamma) || !in.i32(&window) || !in.i32(&per_digit) || !in.i32(&shortlist) ||
        !in.f32(&r.trigger) || !in.f32(&r.weight) || dims != template_dims() || count < 1 ||
        !in.array(&m.digits, static_cast<std::size_t>(count)) ||
        !in.array(&m.vectors, static_cast<std::size_t>(count) * ((static_cast<std::size_t>(dims) + 1) / 2)) ||
        !in.array(&m.coef, static_cast<std::size_t>(count) * (kDigits - 1)) || !in.array(&m.rho, kPairs) ||
        !in.array(&r.shapes, static_cast<std::size_t>(count) * TEMPLATE_SHAPE_BYTES) || in.remaining() != 0 ||
        (m.dims = dims, !kernel_machine_valid(m)) ||
        (r.window = window, r.per_digit = per_digit, r.shortlist = shortlist, !rerank_valid(r, count))) {
        *error = std::string("'") + path + "' is not a template model of this program";
        return false;
    }
    // Reached only after every check, so a failed load leaves the caller's model as it was.
    model->machine = m;
    model->rerank = r;
    model->storage = in.storage();
    return true;
}

bool save_template_model(const char* path, const KernelMachine& m, const TemplateRerank& r) {
    if (m.bits != 4 || !rerank_valid(r, m.count())) return false;
    modelfile::Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.i32(m.dims);
    out.i32(m.count());
    out.f32(m.gamma);
    out.i32(r.window);
    out.i32(r.per_digit);
    out.i32(r.shortlist);
    out.f32(r.trigger);
    out.f32(r.weight);
    // From here on each array is padded to its type's alignment, which the reader skips in the
    // same way; a change of order here needs the same change in load_template_model.
    out.array(m.digits);
    out.array(m.vectors);
    out.array(m.coef);
    out.array(m.rho);
    out.array(r.shapes);
    return out.save(path);
}

bool template_shape(Image* glyph, std::vector<std::uint8_t>* shape) {
    std::vector<std::uint8_t> values;
    if (!glyph_shape(glyph, &values)) return false;
    *shape = pack_nibbles(values.data(), kShapeCells);
    return true;
}

std::vector<int> best_digits(const float votes[10], int n) {
    std::vector<int> digits(10);
    for (int d = 0; d < 10; ++d) digits[static_cast<std::size_t>(d)] = d;
    // The digits start in ascending order and the sort is stable, which is what puts the lower
    // digit first on a tie.
    std::stable_sort(digits.begin(), digits.end(), [votes](int a, int b) { return votes[a] > votes[b]; });
    digits.resize(static_cast<std::size_t>(std::clamp(n, 0, 10)));
    return digits;
}

bool unsure(const float votes[10], float trigger) {
    const std::vector<int> best = best_digits(votes, 2);
    // With votes 0.5 and 0.3 and a trigger of 0.5, 0.3 is at least 0.25, so the answer is unsure.
    // A trigger of 1 leaves only ties.
    return votes[best[1]] >= trigger * votes[best[0]];
}

std::vector<int> nearest_of_digit(const KernelMachine& machine, std::span<const std::int32_t> distances, int digit,
                                  int count) {
    // A binary search, so the machine's digits must stand in ascending order; a digit's templates
    // are then one run of indexes.
    const auto range =
        std::equal_range(machine.digits.begin(), machine.digits.end(), static_cast<unsigned char>(digit));
    std::vector<int> own;
    for (auto it = range.first; it != range.second; ++it) own.push_back(static_cast<int>(it - machine.digits.begin()));
    // Equal distances go to the lower index, since partial_sort keeps no order among equals and
    // the choice would otherwise be unspecified.
    const auto nearer = [&](int a, int b) {
        const std::int32_t da = distances[static_cast<std::size_t>(a)], db = distances[static_cast<std::size_t>(b)];
        return da != db ? da < db : a < b;
    };
    // A digit with fewer templates than count gives all it has, and one with none gives an empty
    // list.
    const std::size_t keep = std::min(own.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::partial_sort(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(keep), own.end(), nearer);
    own.resize(keep);
    return own;
}

std::vector<std::int32_t> shape_distances(std::span<const std::uint8_t> shapes, const ShapeGradients& glyph,
                                          const std::vector<int>& templates, int window) {
    // The results keep the order of templates. Each index must lie within shapes, as nothing here
    // checks it.
    std::vector<std::int32_t> out;
    for (int t : templates)
        out.push_back(warp_distance(
            glyph, packed_shape_gradients(shapes.data() + static_cast<std::size_t>(t) * TEMPLATE_SHAPE_BYTES), window));
    return out;
}

void share_votes(float votes[10], const std::vector<int>& digits, const std::vector<std::int32_t>& distances,
                 float weight) {
    if (digits.empty()) return;
    // distances runs parallel to digits. For votes 0.5 and 0.4, distances 99 and 199 and weight 1,
    // the factors are 1 and 0.5, giving 0.5 and 0.2; scaled back to the old sum of 0.9 they become
    // about 0.64 and 0.26. The 1 added to each distance keeps a perfect match from dividing by
    // zero.
    const std::int32_t least = *std::min_element(distances.begin(), distances.end());
    float before = 0, after = 0;
    std::vector<float> shared;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const float v = votes[digits[i]];
        before += v;
        shared.push_back(v * std::pow(static_cast<float>(least + 1) / static_cast<float>(distances[i] + 1), weight));
        after += shared.back();
    }
    // Without a positive sum there is nothing to scale by, so the votes stay as they were. Written
    // this way round, the test also catches NaN.
    if (!(after > 0)) return;
    for (std::size_t i = 0; i < digits.size(); ++i) votes[digits[i]] = shared[i] * before / after;
}

int classify_templates(const TemplateModel& model, Image* glyph, TemplateResult* result) {
    *result = TemplateResult{};
    std::vector<std::uint8_t> f;
    if (model.count() == 0 || !template_features(glyph, &f) || static_cast<int>(f.size()) != model.machine.dims)
        return -1;
    // Besides the scores and the nearest templates, the decision carries the distance to every
    // template, which the second look uses again to pick its candidates.
    const KernelDecision d = kernel_decide(model.machine, f.data(), TEMPLATE_REPORTED);
    for (const auto& [dist, t] : d.nearest)
        result->nearest.push_back(
            {model.machine.digits[static_cast<std::size_t>(t)], t, std::sqrt(static_cast<float>(dist))});
    std::copy(d.scores.begin(), d.scores.end(), std::begin(result->votes));
    const TemplateRerank& r = model.rerank;
    std::vector<std::uint8_t> shape;
    // The glyph's shape is worked out last, only once the votes prove close; if that fails, the
    // first votes stand.
    if (r.per_digit > 0 && !r.shapes.empty() && unsure(result->votes, r.trigger) && glyph_shape(glyph, &shape)) {
        const ShapeGradients g = shape_gradients(shape.data());
        const std::vector<int> digits = best_digits(result->votes, r.shortlist);
        std::vector<std::int32_t> least;
        for (int digit : digits) {
            const std::vector<std::int32_t> to = shape_distances(
                r.shapes, g, nearest_of_digit(model.machine, d.distances, digit, r.per_digit), r.window);
            // A shortlisted digit without templates gets a very large distance and so almost no
            // share. Half the maximum leaves room for the 1 that share_votes adds, which would
            // overflow the full maximum.
            least.push_back(to.empty() ? std::numeric_limits<std::int32_t>::max() / 2
                                       : *std::min_element(to.begin(), to.end()));
        }
        share_votes(result->votes, digits, least, r.weight);
        result->looked_again = true;
    }
    // Taken through template_answer, so that the digit returned and the answer a caller derives
    // from the same result agree.
    result->digit = template_answer(*result).digit;
    return result->digit;
}

MethodAnswer template_answer(const TemplateResult& result) { return answer_of_scores(std::to_array(result.votes)); }

void print_template_report(std::FILE* out, const TemplateResult& result) {
    std::fprintf(out, "Nearest templates:\n");
    for (std::size_t i = 0; i < result.nearest.size(); ++i)
        std::fprintf(out, "  %zu. digit %d  template %5d  distance %8.1f\n", i + 1, result.nearest[i].digit,
                     result.nearest[i].index, static_cast<double>(result.nearest[i].distance));
    std::fprintf(out, "Votes:");
    // Shares that print as 0.00 are left out.
    for (int d = 0; d < 10; ++d)
        if (result.votes[d] >= 0.005f) std::fprintf(out, "  %d: %.2f", d, static_cast<double>(result.votes[d]));
    std::fprintf(out, "\n");
}
