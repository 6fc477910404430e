// utils.cpp - general tools of the image library.
//
//   threshold          binarises an image at a fixed level
//   thresh_is          threshold by iterative selection
//   print_se           printout of a structuring element
//   f2d, free_f2d      matrix of floats and its release
//   drand32, srand32   portable pseudo-random numbers
//   Display            shows an image with the outside viewer
//
// The generator is the minimal standard multiplicative congruential one
// (16807 modulo 2^31 - 1).  Schrage's method splits the product so that no
// intermediate value leaves the range of a 32-bit int.
#include "image.h"

#include <cstdint>
#include <cstdlib>

int seed = 132531;

namespace {

constexpr int kRandModulus = 2147483647;  // 2^31 - 1
constexpr int kRandMultiplier = 16807;
constexpr int kSchrageQ = 127773;  // modulus / multiplier
constexpr int kSchrageR = 2836;    // modulus % multiplier

constexpr char kRule[] = "\n=====================================================\n";

// Temporary file and command line of the viewer.
constexpr char kViewFile[] = "x.tmp";
constexpr char kViewCommand[] = "vimo  x.tmp";

}  // namespace

void threshold(Image* image, int level) {
    const int rows = image->info->rows, cols = image->info->cols;
    for (int i = 0; i < rows; ++i) {
        unsigned char* row = image->data[i];
        for (int j = 0; j < cols; ++j) row[j] = row[j] < level ? 0 : 255;
    }
}

void thresh_is(Image* image, int* thresh) {
    const int rows = image->info->rows, cols = image->info->cols;
    const std::size_t n = rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
    if (n == 0) {
        // No pixels: there is no mean to start from.
        *thresh = 0;
        return;
    }
    // Sums are single precision, rounded after every addition.
    float sum = 0.0f;
    for (int i = 0; i < rows; ++i) {
        const unsigned char* row = image->data[i];
        for (int j = 0; j < cols; ++j) sum += static_cast<float>(row[j]);
    }
    float t = sum / static_cast<float>(n);
    for (;;) {
        float low_sum = 0.0f, high_sum = 0.0f;
        std::int64_t low_count = 0, high_count = 0;
        for (int i = 0; i < rows; ++i) {
            const unsigned char* row = image->data[i];
            for (int j = 0; j < cols; ++j) {
                const auto v = static_cast<float>(row[j]);
                if (v < t) {
                    low_sum += v;
                    ++low_count;
                } else {
                    high_sum += v;
                    ++high_count;
                }
            }
        }
        // An empty class has mean 0.
        if (low_count == 0) low_count = 1;
        if (high_count == 0) high_count = 1;
        const double mid = (static_cast<double>(low_sum) / static_cast<double>(low_count) +
                            static_cast<double>(high_sum) / static_cast<double>(high_count)) /
                           2.0;
        const auto next = static_cast<float>(mid);
        const bool settled = next == t;
        t = next;
        if (settled) break;
    }
    *thresh = static_cast<int>(t);
}

void print_se(Image* se) {
    std::fputs(kRule, stdout);
    if (se == nullptr) {
        std::fputs(" Structuring element is NULL.\n", stdout);
    } else {
        std::printf("Structuring element: %dx%d origin at (%d,%d)\n", se->info->rows, se->info->cols,
                    se->info->origin_row, se->info->origin_col);
        for (int i = 0; i < se->info->rows; ++i) {
            std::fputs("\t", stdout);
            for (int j = 0; j < se->info->cols; ++j) std::printf("%4d ", se->data[i][j]);
            std::fputs("\n", stdout);
        }
    }
    std::fputs(kRule, stdout);
}

float** f2d(int nr, int nc) {
    // A negative size can't be had any more than an exhausted heap can.  The
    // row array holds one null pointer past the rows, so free_f2d needs no
    // count.
    float** m = nr < 0 ? nullptr : static_cast<float**>(std::calloc(static_cast<std::size_t>(nr) + 1, sizeof(float*)));
    if (m == nullptr) {
        std::fflush(stdout);
        std::fputs("Out of storage: F2D.\n", stderr);
        std::exit(1);
    }
    for (int i = 0; i < nr; ++i) {
        m[i] = nc < 0 ? nullptr
                      : static_cast<float*>(std::calloc(static_cast<std::size_t>(nc > 0 ? nc : 1), sizeof(float)));
        if (m[i] == nullptr) {
            std::fflush(stdout);
            std::fprintf(stderr, "Out of storage: F2D %d.\n", i);
            std::exit(1);
        }
    }
    return m;
}

void free_f2d(float** owned) {
    if (owned == nullptr) return;
    for (float** row = owned; *row != nullptr; ++row) std::free(*row);
    std::free(owned);
}

double drand32() {
    const int hi = seed / kSchrageQ;
    const int lo = seed % kSchrageQ;
    const int t = kRandMultiplier * lo - kSchrageR * hi;
    seed = t > 0 ? t : t + kRandModulus;
    return static_cast<double>(seed) / kRandModulus;
}

void srand32(int value) { seed = value; }

void Display(Image* image) {
    Output_PBM(image, kViewFile);
    // The viewer shares the console; what was printed so far comes first.
    std::fflush(nullptr);
    (void)std::system(kViewCommand);
    (void)std::remove(kViewFile);
}
