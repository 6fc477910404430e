// The glyph kind model's time a glyph: features and network, on glyphs of
// the sizes a page's text lines give.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glyph_kinds.h"
#include "image.h"
#include "pixels.h"

namespace {

const KindModel& model() {
    static KindModel m;
    static const bool loaded = [] {
        std::string error;
        const bool ok = load_kind_model(ZELK_MODELS "/kinds.dat", &m, &error);
        if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
        return ok;
    }();
    if (!loaded) std::exit(2);
    return m;
}

// A ring as tall as `height` and two thirds as wide, stroke a tenth of it: an o, an O or a 0.
ImagePtr ring(int height) {
    const int width = std::max(1, height * 2 / 3);
    ImagePtr g(newimage(height, width));
    const double cy = (height - 1) / 2.0, cx = (width - 1) / 2.0, stroke = std::max(1.0, height / 10.0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double dy = (r - cy) / (height / 2.0), dx = (c - cx) / (width / 2.0);
            const double d = std::sqrt(dx * dx + dy * dy);
            g->data[r][c] = d <= 1.0 && d >= 1.0 - stroke / (height / 2.0) ? PIXEL_INK : PIXEL_DISCARDED;
        }
    return g;
}

void BM_ClassifyKind(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    ImagePtr glyph = ring(height);
    const GlyphBox box{100, 0, 100 + height - 1, glyph->info->cols - 1};
    const LineGeometry line = line_geometry({box, {100, 50, 100 + height - 1, 60}, {100 + height / 3, 70, 100 + height - 1, 80}});
    const KindModel& m = model();
    for (auto _ : state) {
        KindGuess g = classify_kind(m, glyph.get(), box, line);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_ClassifyKind)->Arg(12)->Arg(32)->Arg(64)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_LineGeometry(benchmark::State& state) {
    std::vector<GlyphBox> boxes;
    for (int i = 0; i < 40; ++i) boxes.push_back({100 + (i % 3) * 8, i * 30, 130 + (i % 5 == 0 ? 8 : 0), i * 30 + 20});
    for (auto _ : state) {
        LineGeometry g = line_geometry(boxes);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_LineGeometry)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
