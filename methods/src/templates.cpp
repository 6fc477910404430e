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

#include "gradient_features.h"
#include "modelfile.h"

namespace {

constexpr char kMagic[8] = {'Z', 'T', 'M', 'P', 'L', '0', '0', '3'};

constexpr GradientParams kParams{28, 7, 8, 7, true};

// Sixteen levels are as good as 256 for the decision and halve the model.
std::uint8_t quantize(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 15.0f), 0.0f, 15.0f)); }

}  // namespace

int template_dims() { return gradient_dims(kParams); }

bool template_features(Image* glyph, std::vector<std::uint8_t>* features) {
    std::vector<float> f;
    if (!gradient_features(glyph, kParams, &f)) return false;
    features->resize(f.size());
    std::transform(f.begin(), f.end(), features->begin(), quantize);
    return true;
}

// The file: magic, dims, count, gamma, then the digits, the vectors (two
// values a byte), the weights (count x 9) and the offsets (45), each
// aligned, and the checksum.
bool load_template_model(const char* path, TemplateModel* model, std::string* error) {
    modelfile::Reader in;
    if (const modelfile::LoadStatus s = in.load(path); s != modelfile::LoadStatus::ok) {
        *error = modelfile::load_error(s, "template", path);
        return false;
    }
    char magic[8];
    std::int32_t dims = 0, count = 0;
    KernelMachine m;
    m.bits = 4;
    if (!in.raw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.i32(&dims) ||
        !in.i32(&count) || !in.f32(&m.gamma) || dims != template_dims() || count < 1 ||
        !in.array(&m.digits, static_cast<std::size_t>(count)) ||
        !in.array(&m.vectors, static_cast<std::size_t>(count) * ((static_cast<std::size_t>(dims) + 1) / 2)) ||
        !in.array(&m.coef, static_cast<std::size_t>(count) * (kDigits - 1)) || !in.array(&m.rho, kPairs) ||
        in.remaining() != 0 || (m.dims = dims, !kernel_machine_valid(m))) {
        *error = std::string("'") + path + "' is not a template model of this program";
        return false;
    }
    model->machine = m;
    model->storage = in.storage();
    return true;
}

bool save_template_model(const char* path, const KernelMachine& m) {
    if (m.bits != 4) return false;
    modelfile::Writer out;
    out.raw(kMagic, sizeof kMagic);
    out.i32(m.dims);
    out.i32(m.count());
    out.f32(m.gamma);
    out.array(m.digits);
    out.array(m.vectors);
    out.array(m.coef);
    out.array(m.rho);
    return out.save(path);
}

int classify_templates(const TemplateModel& model, Image* glyph, TemplateResult* result) {
    *result = TemplateResult{};
    std::vector<std::uint8_t> f;
    if (model.count() == 0 || !template_features(glyph, &f) || static_cast<int>(f.size()) != model.machine.dims)
        return -1;
    const KernelDecision d = kernel_decide(model.machine, f.data(), TEMPLATE_REPORTED);
    for (const auto& [dist, t] : d.nearest)
        result->nearest.push_back(
            {model.machine.digits[static_cast<std::size_t>(t)], t, std::sqrt(static_cast<float>(dist))});
    std::copy(d.scores.begin(), d.scores.end(), std::begin(result->votes));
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
