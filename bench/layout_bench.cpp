// layout_bench.cpp - Google Benchmark timings of find_text_lines on A4 pages
// of labelled fields with paper noise, straight and skewed, at 300 and 600
// dpi, and on a photo-sized image of one number.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "block_font.h"
#include "scan.h"

namespace {

// Synthetic pages are drawn on a block_font::Sheet, converted by turned, and handed to run, which
// times find_text_lines and checks how many lines it found. Each benchmark keeps its page in a
// function-local static, so the page is built once, before the timed loop, and is reused when the
// library calls the function again with another iteration count.
constexpr int kA4Rows300 = 3508, kA4Cols300 = 2480;

// Eight labelled fields spread over the page, letters about 10 points high,
// and `specks` specks of one to four pixels.
block_font::Sheet fields_page(int dpi, int specks) {
    const double k = dpi / 300.0;
    block_font::Sheet sheet(static_cast<int>(kA4Rows300 * k), static_cast<int>(kA4Cols300 * k));
    const std::vector<std::string> fields = {"TOTAL 1,250.75", "NET 4011", "DATE 12/03/2024", "TEL 555-0123",
                                             "LEVEL 14:05",    "VAT -42",  "NET 40213",       "TOTAL 7,001.00"};
    // 6 at 300 dpi and 12 at 600; the cut to an integer would give 0 below 50 dpi.
    const int scale = static_cast<int>(6 * k);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Each field has a row of its own, from 300 to 2960 at 300 dpi, and the columns alternate,
        // so eight separate lines are expected.
        const int top = static_cast<int>((300 + 380 * static_cast<int>(i)) * k);
        const int left = static_cast<int>((i % 2 == 0 ? 200 : 1300) * k);
        sheet.text(top, left, fields[i], scale);
    }
    // The fixed seed gives the same specks on every run. The unsigned products wrap by definition,
    // and the shift by 4 drops the lowest bits, which repeat soonest in such a generator.
    unsigned state = 12345;
    for (int i = 0; i < specks; ++i) {
        state = state * 1103515245u + 12345u;
        // At most rows - 3, so the writes to r + 1 stay on the sheet; the columns are bounded
        // likewise.
        const int r = static_cast<int>((state >> 4) % static_cast<unsigned>(sheet.rows - 2));
        state = state * 1103515245u + 12345u;
        const int c = static_cast<int>((state >> 4) % static_cast<unsigned>(sheet.cols - 2));
        sheet.at(r, c) = 0;
        // An odd i leaves one pixel, i = 2 two, one above the other, and i = 4 a block of 2 by 2.
        if (i % 2 == 0) sheet.at(r + 1, c) = 0;
        if (i % 4 == 0) sheet.at(r, c + 1) = sheet.at(r + 1, c + 1) = 0;
    }
    return sheet;
}

void run(benchmark::State& state, Image* page, std::size_t lines) {
    std::size_t found = 0;
    for (auto _ : state) {
        PageLayout layout = find_text_lines(page);
        found = layout.lines.size();
        benchmark::DoNotOptimize(layout.lines.data());
    }
    state.counters["lines"] = static_cast<double>(found);
    state.counters["Mpx"] = page->info->rows * static_cast<double>(page->info->cols) / 1e6;
    // A wrong count marks the benchmark as failed, so that a time for faulty work isn't taken for
    // a result.
    if (found != lines) state.SkipWithError(("found " + std::to_string(found) + " lines").c_str());
}

void BM_LayoutA4Fields300(benchmark::State& state) {
    static const ImagePtr page(block_font::turned(fields_page(300, 3000), 0));
    run(state, page.get(), 8);
}

void BM_LayoutA4Fields300Skewed(benchmark::State& state) {
    // The same sheet as the straight page, so only the turn differs between the two timings.
    static const ImagePtr page(block_font::turned(fields_page(300, 3000), 7));
    run(state, page.get(), 8);
}

void BM_LayoutA4Fields600(benchmark::State& state) {
    // Four times the specks on four times the pixels keeps the noise as dense as at 300 dpi.
    static const ImagePtr page(block_font::turned(fields_page(600, 12000), 0));
    run(state, page.get(), 8);
}

// A 6000 x 4000 photo holding one number.
void BM_LayoutPhotoOneNumber(benchmark::State& state) {
    static const ImagePtr page = [] {
        block_font::Sheet sheet(4000, 6000);
        sheet.text(1700, 1500, "40213", 60);
        return ImagePtr(block_font::turned(sheet, 0));
    }();
    run(state, page.get(), 1);
}

}  // namespace

BENCHMARK(BM_LayoutA4Fields300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutA4Fields300Skewed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutA4Fields600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutPhotoOneNumber)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
