// zelk_bench.cpp - Google Benchmark timings of the reader, the way from a
// file to its glyph, the glyph isolation and the whole recognition on the
// benchmark images.
//
// The images are written to a fresh temporary folder before the timings and
// removed afterwards.  The library's own printing (the reader's header
// report, the database's tie report) goes to /dev/null; the timings are
// written to the original standard output.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench_images.h"
#include "database.h"
#include "feature_code.h"
#include "glyph.h"
#include "glyph_file.h"
#include "image.h"
#include "pipeline.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;  // the images' folder

// One file per image and class.
std::string file_of(const char* image, int pbm_class) {
    return (g_dir / (std::string(image) + ".p" + std::to_string(pbm_class))).string();
}

Image* make(const std::string& which) {
    if (which == "digit") return bench_images::typical_digit();
    if (which == "page") return bench_images::specked_page();
    return bench_images::ink_page();
}

void BM_Input_PBM(benchmark::State& state, const char* image, int pbm_class) {
    const std::string path = file_of(image, pbm_class);
    for (auto _ : state) {
        Image* im = Input_PBM(path.c_str());
        if (im == nullptr) {
            state.SkipWithError("unreadable benchmark file");
            break;
        }
        benchmark::DoNotOptimize(im->data[0][0]);
        freeimage(im);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(path)));
}

// From the file to the cropped glyph: glyph_of_file (isolating in the loaded
// image itself), or as zelk goes (reader, inversion, isolation in a copy).
void BM_file_to_glyph(benchmark::State& state, const char* image, bool through_glyph_of_file) {
    const std::string path = file_of(image, 4);
    for (auto _ : state) {
        ImagePtr glyph;
        if (through_glyph_of_file) {
            glyph = glyph_of_file(path.c_str()).glyph;
        } else {
            const ImagePtr im(Input_PBM(path.c_str()));
            if (im) invert_image(im.get());
            int no_ink = 0;
            if (im) glyph.reset(crop_glyph(im.get(), &no_ink));
        }
        if (!glyph) {
            state.SkipWithError("no glyph");
            break;
        }
        benchmark::DoNotOptimize(glyph->data[0][0]);
    }
}

// The inverted image, as main hands it to the pipeline.
Image* inverted(const char* image) {
    Image* im = make(image);
    invert_image(im);
    return im;
}

void BM_ext_glyph(benchmark::State& state, const char* image) {
    Image* im = inverted(image);
    for (auto _ : state) {
        Image* glyph = nullptr;
        ext_glyph(im, &glyph);
        benchmark::DoNotOptimize(glyph->data[0][0]);
        freeimage(glyph);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * im->info->rows * im->info->cols);
    freeimage(im);
}

// Glyph isolation, cropping, feature code and database search.
void BM_recognition(benchmark::State& state, const char* image) {
    std::FILE* db = std::fopen(ZELK_PROF_DB, "r");
    if (db == nullptr || load_database(db) == 0) {
        if (db != nullptr) std::fclose(db);
        state.SkipWithError("can't load " ZELK_PROF_DB);
        return;
    }
    std::fclose(db);
    Image* im = inverted(image);
    int digit = -2;
    for (auto _ : state) {
        int no_ink = 0;
        Image* cropped = crop_glyph(im, &no_ink);
        int code[PROFILE_FLAGS];
        if (cropped == nullptr || profile_code(cropped, code) != 0) {
            freeimage(cropped);
            state.SkipWithError("no glyph");
            break;
        }
        digit = search_db(code);
        benchmark::DoNotOptimize(digit);
        freeimage(cropped);
    }
    state.counters["digit"] = digit;
    freeimage(im);
}

// A stream buffer writing straight to a file descriptor.
class FdBuf : public std::streambuf {
public:
    explicit FdBuf(int fd) : fd_(fd) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        const char ch = static_cast<char>(c);
        return ::write(fd_, &ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            const ssize_t k = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
            if (k <= 0) break;
            done += k;
        }
        return done;
    }

private:
    int fd_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    char pattern[] = "/tmp/zelk-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("zelk_bench: temporary folder");
        return 2;
    }
    g_dir = pattern;
    for (const char* image : {"digit", "page", "ink"}) {
        Image* im = make(image);
        for (int pbm_class : {1, 2, 4, 5}) {
            if (!bench_images::write_file(im, file_of(image, pbm_class), pbm_class)) {
                std::fprintf(stderr, "zelk_bench: can't write %s\n", file_of(image, pbm_class).c_str());
                return 2;
            }
        }
        freeimage(im);
    }

    for (const char* image : {"digit", "page", "ink"}) {
        for (int pbm_class : {1, 2, 4, 5}) {
            const std::string name = std::string("Input_PBM/") + image + "/P" + std::to_string(pbm_class);
            benchmark::RegisterBenchmark(name.c_str(), BM_Input_PBM, image, pbm_class)->Unit(benchmark::kMillisecond);
        }
    }
    for (const char* image : {"digit", "page", "ink"}) {
        for (const bool through : {true, false}) {
            const std::string name = std::string(through ? "glyph_of_file/" : "Input_PBM+crop_glyph/") + image + "/P4";
            benchmark::RegisterBenchmark(name.c_str(), BM_file_to_glyph, image, through)->Unit(benchmark::kMillisecond);
        }
    }
    for (const char* image : {"digit", "page", "ink"}) {
        benchmark::RegisterBenchmark((std::string("ext_glyph/") + image).c_str(), BM_ext_glyph, image)
            ->Unit(benchmark::kMillisecond);
    }
    for (const char* image : {"digit", "page", "ink"}) {
        benchmark::RegisterBenchmark((std::string("recognition/") + image).c_str(), BM_recognition, image)
            ->Unit(benchmark::kMillisecond);
    }

    // Timings to the original standard output, the library's lines nowhere.
    std::fflush(stdout);
    const int out_fd = ::dup(STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (out_fd < 0 || null_fd < 0) return 2;
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    FdBuf buf(out_fd);
    std::ostream out(&buf);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
