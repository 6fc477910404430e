// methods_bench.cpp - Google Benchmark timings of the methods by vector
// templates and by convex deficiencies with the shipped models: loading a
// model, and the recognition of cropped glyphs in bulk (digits a second on
// one core), on the training digits' first validation images when they are
// at hand, else on the benchmark's typical digit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_images.h"
#include "dataset.h"
#include "deficiency.h"
#include "glyph_file.h"
#include "image.h"
#include "pipeline.h"
#include "templates.h"
#include "warp_distance.h"

namespace fs = std::filesystem;

namespace {

std::vector<ImagePtr> g_glyphs;

void load_glyphs() {
    std::vector<zelk_tools::Sample> samples;
    std::string error;
    if (zelk_tools::read_labelled(ZELK_DIGITS, samples, error)) {
        zelk_tools::mark_validation(samples);
        for (const auto& s : samples)
            if (s.validation && g_glyphs.size() < 200) {
                GlyphFile g = glyph_of_file(s.path.c_str());
                if (g.glyph) g_glyphs.push_back(std::move(g.glyph));
            }
    }
    if (g_glyphs.empty()) {
        ImagePtr page(bench_images::typical_digit());
        invert_image(page.get());
        int no_ink = 0;
        g_glyphs.emplace_back(crop_glyph(page.get(), &no_ink));
    }
}

// The shipped template model; false, the benchmark skipped, when it can't be read.
bool shipped_templates(benchmark::State& state, TemplateModel* m) {
    std::string error;
    if (load_template_model(ZELK_MODELS "/templates.dat", m, &error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

void BM_LoadTemplateModel(benchmark::State& state) {
    for (auto _ : state) {
        TemplateModel m;
        if (!shipped_templates(state, &m)) break;
        benchmark::DoNotOptimize(m.machine.gamma);
    }
}

void BM_LoadDeficiencyModel(benchmark::State& state) {
    for (auto _ : state) {
        DeficiencyModel m;
        std::string error;
        if (!load_deficiency_model(ZELK_MODELS "/deficiency.dat", &m, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(m.machine.gamma);
    }
}

// Times a decision over the glyphs, in digits a second.
template <typename Decide>
void time_decisions(benchmark::State& state, Decide decide) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(decide(g_glyphs[i++ % g_glyphs.size()].get()));
    state.counters["digits/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void time_templates(benchmark::State& state, const TemplateModel& m) {
    time_decisions(state, [&m](Image* glyph) {
        TemplateResult r;
        return classify_templates(m, glyph, &r);
    });
}

void BM_Templates(benchmark::State& state) {
    TemplateModel m;
    if (shipped_templates(state, &m)) time_templates(state, m);
}

// The template machine alone (arg 0), without the second look at the digits
// it is unsure of, and the second look of train-methods --second-look at
// every glyph (arg 1).
void BM_TemplateLooks(benchmark::State& state) {
    TemplateModel m;
    if (!shipped_templates(state, &m)) return;
    // The settings of train-methods --second-look, at every glyph.
    if (state.range(0) == 0) m.rerank.per_digit = 0;
    else m.rerank = {2, 10, 2, 0.0f, 4.0f, m.rerank.shapes};
    time_templates(state, m);
}

// The parts of a second look: a template's gradients from its packed
// shape, and the warp distance at the window of the argument.
void BM_ShapeGradients(benchmark::State& state) {
    std::vector<std::uint8_t> shape;
    if (!template_shape(g_glyphs[0].get(), &shape)) {
        state.SkipWithError("no shape");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(packed_shape_gradients(shape.data()));
}

void BM_WarpDistance(benchmark::State& state) {
    std::vector<std::uint8_t> a, b;
    if (!glyph_shape(g_glyphs[0].get(), &a) || !glyph_shape(g_glyphs[1 % g_glyphs.size()].get(), &b)) {
        state.SkipWithError("no shape");
        return;
    }
    const ShapeGradients ga = shape_gradients(a.data()), gb = shape_gradients(b.data());
    const int window = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(warp_distance(ga, gb, window));
}

void BM_Deficiencies(benchmark::State& state) {
    DeficiencyModel m;
    std::string error;
    if (!load_deficiency_model(ZELK_MODELS "/deficiency.dat", &m, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    time_decisions(state, [&m](Image* glyph) {
        DeficiencyReport r;
        return classify_deficiencies(m, glyph, &r);
    });
}

}  // namespace

BENCHMARK(BM_LoadTemplateModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDeficiencyModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Templates)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TemplateLooks)->ArgName("every")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeGradients)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarpDistance)->ArgName("window")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Deficiencies)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The reader reports every header on standard error.
    std::fflush(stderr);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 2;
    load_glyphs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
