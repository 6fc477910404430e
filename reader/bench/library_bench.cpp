// library_bench.cpp - zelk::Reader's calls in one process: a single-digit
// file by path and from its bytes, and its pixels.  The Python module's
// benchmark (reader/python/bench.py) sets its calls beside these.
//
// Usage: library_bench FILE [benchmark options]
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zelk/reader.h"

namespace {

std::string g_file;

const zelk::Reader& reader() {
    static const zelk::Reader r;
    return r;
}

void BM_ReadFile(benchmark::State& state) {
    const zelk::Reader& r = reader();
    for (auto _ : state) benchmark::DoNotOptimize(r.read_file(g_file));
}
BENCHMARK(BM_ReadFile);

void BM_ReadBytes(benchmark::State& state) {
    std::ifstream in(g_file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const zelk::Reader& r = reader();
    for (auto _ : state) benchmark::DoNotOptimize(r.read_bytes(bytes.data(), bytes.size()));
}
BENCHMARK(BM_ReadBytes);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_file = argv[1];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
