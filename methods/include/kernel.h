// kernel.h - the learned decision of both methods: a support vector machine
// with a Gaussian kernel over byte vectors, one machine per pair of digits
// (as the trainer's library makes them), sharing one set of support vectors.
//
// Support vectors are training glyphs, so the machine is also a set of
// templates: the nearest ones are what the reports list.
#ifndef ZELK_METHODS_KERNEL_H
#define ZELK_METHODS_KERNEL_H

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

inline constexpr int kDigits = 10;
inline constexpr int kPairs = kDigits * (kDigits - 1) / 2;

struct KernelMachine {
    int dims = 0;
    int bits = 8;                           // of a value: 8, one a byte, or 4, two a byte (low half first)
    float gamma = 0;                        // K(a, b) = exp(-gamma |a - b|^2), the values as units
    std::span<const std::uint8_t> vectors;  // count x row_bytes(), grouped by digit 0..9
    std::span<const unsigned char> digits;  // digit of each support vector
    std::span<const float> coef;            // count x (kDigits - 1): the vector's weight in each of its pairs
    std::span<const float> rho;             // kPairs offsets, pairs (0,1), (0,2) ... (8,9)
    int count() const { return static_cast<int>(digits.size()); }
    std::size_t row_bytes() const {
        return bits == 4 ? (static_cast<std::size_t>(dims) + 1) / 2 : static_cast<std::size_t>(dims);
    }
};

// A vector of values 0..15 packed two a byte, low half first.
std::vector<std::uint8_t> pack_nibbles(const std::uint8_t* values, int dims);

// Checks the arrays against each other: sizes, digits 0..9 in order, every
// number finite, gamma positive, 4 or 8 bits.
bool kernel_machine_valid(const KernelMachine& m);

struct KernelDecision {
    std::array<float, kDigits> scores{};  // probability of each digit by the pairwise decisions, summing to 1
    std::vector<std::pair<std::int32_t, int>> nearest;  // (squared distance, vector), nearest first
    std::vector<std::int32_t> distances;                // squared distance to every support vector
};

// Scores the query (dims values, one a byte) and lists the `nearest` support vectors.
KernelDecision kernel_decide(const KernelMachine& m, const std::uint8_t* query, int nearest);

// Squared Euclidean distance of two byte vectors.
std::int32_t byte_distance(const std::uint8_t* a, const std::uint8_t* b, int dims);

// The same between a byte vector and a packed one of values 0..15.
std::int32_t nibble_distance(const std::uint8_t* a, const std::uint8_t* packed, int dims);

// nibble_distance by each of its implementations that this processor can
// run, by name ("plain" first; the last is the one used), for tests.
using NibbleDistance = std::function<std::int32_t(const std::uint8_t* a, const std::uint8_t* packed, int dims)>;
std::vector<std::pair<const char*, NibbleDistance>> nibble_distance_kernels();

#endif
