// kernel.cpp - decisions of the pairwise support vector machines.
//
// Each support vector's kernel value is computed once; the machine of digits
// i < j adds the weighted kernel values of the vectors of i and j, less its
// offset: positive speaks for i.  The soft vote of a pair gives i the share
// r = 1 / (1 + e^-2f) and j the rest; the pairwise shares are coupled into
// one probability per digit by the closed form p_i = 1 / (sum over j of
// 1 / r_ij - 8), normalized: a digit that wins all its pairs clearly gets
// nearly all, one that loses a pair clearly nearly nothing.  The distances
// are integer sums over bytes, which compilers turn into wide vector code.
#include "kernel.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZELK_AVX2_KERNELS 1
#endif

// The distances run most of a decision's time: compiled also for the wider
// vector units of newer processors, chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZELK_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ZELK_WIDE_VECTORS
#endif

ZELK_WIDE_VECTORS
std::int32_t byte_distance(const std::uint8_t* a, const std::uint8_t* b, int dims) {
    std::int32_t d = 0;
    for (int i = 0; i < dims; ++i) {
        const std::int32_t e = static_cast<std::int32_t>(a[i]) - static_cast<std::int32_t>(b[i]);
        d += e * e;
    }
    return d;
}

namespace {

std::int32_t split_distance_plain(const std::uint8_t* even, const std::uint8_t* odd, const std::uint8_t* packed,
                                  std::size_t n) {
    std::int32_t d = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t lo = static_cast<std::int32_t>(even[i]) - (packed[i] & 15);
        const std::int32_t hi = static_cast<std::int32_t>(odd[i]) - (packed[i] >> 4);
        d += lo * lo + hi * hi;
    }
    return d;
}

// The distances of one query to `count` packed vectors, one after another
// every row_bytes bytes; even and odd hold n values.
using SplitDistances = void (*)(const std::uint8_t* even, const std::uint8_t* odd, std::size_t n,
                                const std::uint8_t* vectors, std::size_t row_bytes, std::size_t count,
                                std::int32_t* out);

void split_distances_plain(const std::uint8_t* even, const std::uint8_t* odd, std::size_t n,
                           const std::uint8_t* vectors, std::size_t row_bytes, std::size_t count, std::int32_t* out) {
    for (std::size_t t = 0; t < count; ++t) out[t] = split_distance_plain(even, odd, vectors + t * row_bytes, n);
}

#ifdef ZELK_AVX2_KERNELS
// 32 packed bytes against the query's even and odd values: the squared
// differences summed in pairs, eight 32-bit lanes.  Values are 0..15, so a
// difference squared fits a byte product and two of them a 16-bit lane.
__attribute__((target("avx2"))) inline __m256i split_squares(const std::uint8_t* even, const std::uint8_t* odd,
                                                             const std::uint8_t* packed, __m256i keep) {
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed));
    const __m256i lo = _mm256_and_si256(p, nibble), hi = _mm256_and_si256(_mm256_srli_epi16(p, 4), nibble);
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(even));
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(odd));
    const __m256i de = _mm256_and_si256(_mm256_abs_epi8(_mm256_sub_epi8(e, lo)), keep);
    const __m256i dodd = _mm256_and_si256(_mm256_abs_epi8(_mm256_sub_epi8(o, hi)), keep);
    const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(de, de), _mm256_maddubs_epi16(dodd, dodd));
    return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

// The same sums as split_distance_plain, 32 bytes at a time.  The last,
// partial block is the 32 bytes that end the vector, its first lanes (already
// counted) masked off, so nothing beyond the vector is read.
__attribute__((target("avx2"))) void split_distances_avx2(const std::uint8_t* even, const std::uint8_t* odd,
                                                          std::size_t n, const std::uint8_t* vectors,
                                                          std::size_t row_bytes, std::size_t count, std::int32_t* out) {
    if (n < 32) return split_distances_plain(even, odd, n, vectors, row_bytes, count, out);
    alignas(32) static constexpr std::uint8_t kMask[64] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const __m256i all = _mm256_set1_epi8(-1);
    const std::size_t rest = n % 32;
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kMask + rest));
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint8_t* packed = vectors + t * row_bytes;
        __m256i sum = _mm256_setzero_si256();
        for (std::size_t i = 0; i + 32 <= n; i += 32)
            sum = _mm256_add_epi32(sum, split_squares(even + i, odd + i, packed + i, all));
        if (rest > 0) sum = _mm256_add_epi32(sum, split_squares(even + n - 32, odd + n - 32, packed + n - 32, keep));
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        const __m128i h = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
        out[t] = _mm_cvtsi128_si32(_mm_add_epi32(h, _mm_shuffle_epi32(h, 0xb1)));
    }
}

#define ZELK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vnni")))

// GCC 12's headers build the halves of a 512-bit sum from an undefined
// vector, which it then warns of.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// 64 packed bytes against the query: the byte products of the differences
// added into 32-bit lanes in one instruction.
ZELK_AVX512 inline __m512i split_squares_512(__m512i sum, __m512i even, __m512i odd, __m512i packed) {
    const __m512i nibble = _mm512_set1_epi8(15);
    const __m512i lo = _mm512_and_si512(packed, nibble), hi = _mm512_and_si512(_mm512_srli_epi16(packed, 4), nibble);
    const __m512i de = _mm512_abs_epi8(_mm512_sub_epi8(even, lo)), dodd = _mm512_abs_epi8(_mm512_sub_epi8(odd, hi));
    return _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(sum, de, de), dodd, dodd);
}

// 64 packed bytes at a time; the last, partial block is read with a mask,
// which reads nothing beyond the vector.
ZELK_AVX512 void split_distances_avx512(const std::uint8_t* even, const std::uint8_t* odd, std::size_t n,
                                        const std::uint8_t* vectors, std::size_t row_bytes, std::size_t count,
                                        std::int32_t* out) {
    const std::size_t full = n / 64, rest = n % 64;
    const __mmask64 tail = rest > 0 ? ~0ull >> (64 - rest) : 0;
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint8_t* packed = vectors + t * row_bytes;
        __m512i sum = _mm512_setzero_si512();
        for (std::size_t i = 0; i < full; ++i)
            sum = split_squares_512(sum, _mm512_loadu_si512(even + 64 * i), _mm512_loadu_si512(odd + 64 * i),
                                    _mm512_loadu_si512(packed + 64 * i));
        if (rest > 0)
            sum = split_squares_512(sum, _mm512_maskz_loadu_epi8(tail, even + 64 * full),
                                    _mm512_maskz_loadu_epi8(tail, odd + 64 * full),
                                    _mm512_maskz_loadu_epi8(tail, packed + 64 * full));
        out[t] = _mm512_reduce_add_epi32(sum);
    }
}
#pragma GCC diagnostic pop
#endif

// The distance kernels this processor can run, the plain sum first, the one to use last.
std::vector<std::pair<const char*, SplitDistances>> split_kernels() {
    std::vector<std::pair<const char*, SplitDistances>> k{{"plain", split_distances_plain}};
#ifdef ZELK_AVX2_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) k.emplace_back("avx2", split_distances_avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni"))
        k.emplace_back("avx512", split_distances_avx512);
#endif
    return k;
}

SplitDistances split_distances() {
    static const SplitDistances chosen = split_kernels().back().second;
    return chosen;
}

// The query split into its even and odd values, so that the distance to a
// packed vector runs over three contiguous arrays.  A query value above 15
// (not one of a packed vector's) takes the plain sum, whose differences
// don't have to fit a byte.
struct SplitQuery {
    std::vector<std::uint8_t> even, odd;
    SplitDistances sums = split_distances_plain;
    SplitQuery(const std::uint8_t* a, int dims, SplitDistances kernel) {
        for (int i = 0; i < dims; ++i) (i % 2 ? odd : even).push_back(a[i]);
        odd.resize(even.size(), 0);  // an odd count: the last high half is 0 on both sides
        if (std::all_of(a, a + std::max(dims, 0), [](std::uint8_t v) { return v <= 15; })) sums = kernel;
    }
    void distances(const std::uint8_t* vectors, std::size_t row_bytes, std::size_t count, std::int32_t* out) const {
        sums(even.data(), odd.data(), even.size(), vectors, row_bytes, count, out);
    }
};

}  // namespace

std::int32_t nibble_distance(const std::uint8_t* a, const std::uint8_t* packed, int dims) {
    std::int32_t d = 0;
    SplitQuery(a, dims, split_distances()).distances(packed, 0, 1, &d);
    return d;
}

std::vector<std::pair<const char*, NibbleDistance>> nibble_distance_kernels() {
    std::vector<std::pair<const char*, NibbleDistance>> out;
    for (const auto& entry : split_kernels()) {
        const auto kernel = entry.second;  // a name of its own: clang 14 captures no structured binding
        out.emplace_back(entry.first, [kernel](const std::uint8_t* a, const std::uint8_t* packed, int dims) {
            std::int32_t d = 0;
            SplitQuery(a, dims, kernel).distances(packed, 0, 1, &d);
            return d;
        });
    }
    return out;
}

std::vector<std::uint8_t> pack_nibbles(const std::uint8_t* values, int dims) {
    std::vector<std::uint8_t> out((static_cast<std::size_t>(dims) + 1) / 2, 0);
    for (int i = 0; i < dims; ++i)
        out[static_cast<std::size_t>(i) / 2] |= static_cast<std::uint8_t>((values[i] & 15) << (i % 2 ? 4 : 0));
    return out;
}

bool kernel_machine_valid(const KernelMachine& m) {
    const std::size_t n = m.digits.size();
    if (m.dims <= 0 || n == 0 || !(m.gamma > 0) || !std::isfinite(m.gamma)) return false;
    if ((m.bits != 4 && m.bits != 8) || m.vectors.size() != n * m.row_bytes()) return false;
    if (m.coef.size() != n * (kDigits - 1) || m.rho.size() != kPairs) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (m.digits[i] >= kDigits || (i > 0 && m.digits[i] < m.digits[i - 1])) return false;
    const auto finite = [](float v) { return std::isfinite(v); };
    return std::all_of(m.coef.begin(), m.coef.end(), finite) && std::all_of(m.rho.begin(), m.rho.end(), finite);
}

KernelDecision kernel_decide(const KernelMachine& m, const std::uint8_t* query, int nearest) {
    KernelDecision out;
    const int n = m.count();
    std::vector<std::pair<std::int32_t, int>>& best = out.nearest;
    const std::size_t keep = static_cast<std::size_t>(std::max(0, nearest));
    // The distances, then the kernel values, then the sums: passes that each
    // run without waiting on the others.
    std::vector<std::int32_t>& d = out.distances;
    d.resize(static_cast<std::size_t>(n));
    if (m.bits == 4) {
        SplitQuery(query, m.dims, split_distances()).distances(m.vectors.data(), m.row_bytes(), d.size(), d.data());
    } else {
        for (std::size_t t = 0; t < d.size(); ++t)
            d[t] = byte_distance(query, m.vectors.data() + t * m.row_bytes(), m.dims);
    }
    std::vector<float> k(d.size());
    for (std::size_t t = 0; t < d.size(); ++t) k[t] = std::exp(-m.gamma * static_cast<float>(d[t]));
    for (int t = 0; t < n && keep > 0; ++t) {
        const std::int32_t dt = d[static_cast<std::size_t>(t)];
        if (best.size() == keep && dt >= best.back().first) continue;
        best.insert(std::upper_bound(best.begin(), best.end(), std::make_pair(dt, t)), {dt, t});
        if (best.size() > keep) best.pop_back();
    }
    // Per vector and digit pair, the weight sits in column (other digit) - (other > own);
    // sums[own][column] adds the weighted kernel values of own's vectors in their order,
    // in a running sum while the vectors are of one digit.
    std::array<std::array<float, kDigits - 1>, kDigits> sums{};
    std::array<float, kDigits - 1> run{};
    int own = n > 0 ? m.digits[0] : 0;
    for (std::size_t t = 0; t < d.size(); ++t) {
        if (m.digits[t] != own) {
            sums[static_cast<std::size_t>(own)] = run;
            own = m.digits[t];
            run = sums[static_cast<std::size_t>(own)];
        }
        const float* coef = m.coef.data() + t * (kDigits - 1);
        for (std::size_t column = 0; column < kDigits - 1; ++column) run[column] += coef[column] * k[t];
    }
    sums[static_cast<std::size_t>(own)] = run;
    std::array<std::array<float, kDigits>, kDigits> r{};
    int p = 0;
    for (int i = 0; i < kDigits; ++i)
        for (int j = i + 1; j < kDigits; ++j, ++p) {
            const float f = sums[static_cast<std::size_t>(i)][static_cast<std::size_t>(j) - 1] +
                            sums[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] -
                            m.rho[static_cast<std::size_t>(p)];
            const float share = std::clamp(1.0f / (1.0f + std::exp(-2.0f * f)), 1e-4f, 1.0f - 1e-4f);
            r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = share;
            r[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = 1.0f - share;
        }
    float sum = 0;
    for (int i = 0; i < kDigits; ++i) {
        float inverse = 0;
        for (int j = 0; j < kDigits; ++j)
            if (j != i) inverse += 1.0f / r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        const float q = 1.0f / std::max(inverse - (kDigits - 2), 1e-6f);
        out.scores[static_cast<std::size_t>(i)] = q;
        sum += q;
    }
    for (float& q : out.scores) q /= sum;
    return out;
}
