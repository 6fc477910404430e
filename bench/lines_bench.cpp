// lines_bench.cpp - Google Benchmark timings of reading a line of digits
// (find_glyphs and read_line with the shipped template model) beside the
// steps that take a form's boxes and rules out of it (remove_rules), group
// the parts of display digits (inside find_glyphs) and look for small print
// (binarize_line), on a line of six validation digits, plain and in the
// boxes of a comb field.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dataset.h"
#include "glyph_file.h"
#include "image.h"
#include "pixels.h"
#include "scan.h"
#include "templates.h"

namespace {

std::vector<ImagePtr> g_digits;
TemplateModel g_model;
bool g_model_ok = false;

int g_cell = 0;  // side of a box of the comb field: the largest digit and a margin

void load() {
    std::vector<zelk_tools::Sample> samples;
    std::string error;
    if (zelk_tools::read_labelled(ZELK_DIGITS, samples, error)) {
        zelk_tools::mark_validation(samples);
        for (const auto& s : samples)
            if (s.validation && g_digits.size() < 6 && s.digit == static_cast<int>(g_digits.size())) {
                GlyphFile g = glyph_of_file(s.path.c_str());
                if (g.glyph) {
                    g_cell = std::max({g_cell, g.glyph->info->rows * 5 / 4 + 4, g.glyph->info->cols * 5 / 4 + 4});
                    g_digits.push_back(std::move(g.glyph));
                }
            }
    }
    g_model_ok = load_template_model(ZELK_MODELS "/templates.dat", &g_model, &error);
}

// The six digits side by side in an ink image (ink 0, paper 1), each in the
// middle of a cell; with `boxed`, the cells are a comb field's boxes.
ImagePtr line(bool boxed) {
    const int rows = g_cell + 8, cols = g_cell * 6 + 8;
    ImagePtr im(newimage(rows, cols));
    for (int r = 0; r < rows; ++r) std::fill_n(im->data[r], cols, PIXEL_BACKGROUND);
    for (std::size_t i = 0; i < g_digits.size(); ++i) {
        Image* d = g_digits[i].get();
        const int top = 4 + (g_cell - d->info->rows) / 2, left = 4 + static_cast<int>(i) * g_cell + (g_cell - d->info->cols) / 2;
        for (int r = 0; r < d->info->rows; ++r)
            for (int c = 0; c < d->info->cols; ++c)
                if (d->data[r][c] == PIXEL_INK) im->data[top + r][left + c] = PIXEL_INK;
    }
    if (boxed) {
        for (int c = 4; c <= 4 + 6 * g_cell; ++c) im->data[4][c] = im->data[4 + g_cell][c] = PIXEL_INK;
        for (int k = 0; k <= 6; ++k)
            for (int r = 4; r <= 4 + g_cell; ++r) im->data[r][4 + k * g_cell] = PIXEL_INK;
    }
    return im;
}

DigitGuess recognize(Image* glyph) {
    TemplateResult result;
    DigitGuess g;
    g.digit = classify_templates(g_model, glyph, &result);
    const MethodAnswer a = template_answer(result);
    g.confidence = a.confidence;
    return g;
}

bool ready(benchmark::State& state) {
    if (!g_model_ok) state.SkipWithError("no template model");
    else if (g_digits.size() < 6) state.SkipWithError("no validation digits");
    return g_model_ok && g_digits.size() >= 6;
}

// A line read: its glyphs found and recognized (arg 1: the boxed line, its
// boxes taken out first).
void BM_ReadLine(benchmark::State& state) {
    if (!ready(state)) return;
    const bool boxed = state.range(0) != 0;
    const ImagePtr source = line(boxed);
    for (auto _ : state) {
        ImagePtr ink(try_copy(source.get()));
        if (boxed) benchmark::DoNotOptimize(remove_rules(ink.get()));
        const GlyphMap map = find_glyphs(ink.get());
        benchmark::DoNotOptimize(read_line(map, recognize));
    }
}

// The added steps alone: remove_rules on a copy of the line, and the copy
// without it, to take out of the first.
void BM_RemoveRules(benchmark::State& state) {
    if (!ready(state)) return;
    const ImagePtr source = line(state.range(0) != 0);
    for (auto _ : state) {
        ImagePtr ink(try_copy(source.get()));
        benchmark::DoNotOptimize(remove_rules(ink.get()));
    }
}

void BM_CopyLine(benchmark::State& state) {
    if (!ready(state)) return;
    const ImagePtr source = line(false);
    for (auto _ : state) {
        ImagePtr ink(try_copy(source.get()));
        benchmark::DoNotOptimize(ink.get());
    }
}

// find_glyphs alone, whose grouping of parts is the other added step.
void BM_FindGlyphs(benchmark::State& state) {
    if (!ready(state)) return;
    const ImagePtr source = line(false);
    for (auto _ : state) benchmark::DoNotOptimize(find_glyphs(source.get()));
}

// The line's grey thresholded by binarize_scan (arg 0) and by
// binarize_line (arg 1), which finds the glyphs once more to see whether
// the line is small print (this one isn't).
void BM_Binarize(benchmark::State& state) {
    if (!ready(state)) return;
    const ImagePtr ink = line(false);
    ImagePtr grey(try_copy(ink.get()));
    for (int r = 0; r < grey->info->rows; ++r)
        for (int c = 0; c < grey->info->cols; ++c) grey->data[r][c] = ink->data[r][c] == PIXEL_INK ? 20 : 230;
    for (auto _ : state) {
        if (state.range(0) == 0) benchmark::DoNotOptimize(binarize_scan(grey.get()));
        else benchmark::DoNotOptimize(binarize_line(grey.get()).ink);
    }
}

}  // namespace

BENCHMARK(BM_Binarize)->ArgName("line")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLine)->ArgName("boxed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveRules)->ArgName("boxed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindGlyphs)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // The reader reports every header on standard error.
    std::fflush(stderr);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) return 2;
    load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
