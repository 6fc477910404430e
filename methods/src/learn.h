// learn.h - training of the kernel machines, for the trainer only.
#ifndef ZELK_METHODS_LEARN_H
#define ZELK_METHODS_LEARN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel.h"

// Byte vectors and their digits; the order doesn't matter.  With bits 4
// every value is 0..15 and the machine keeps its vectors packed.
struct TrainingSet {
    int dims = 0;
    int bits = 8;
    std::vector<std::uint8_t> vectors;
    std::vector<unsigned char> digits;
    std::size_t size() const { return digits.size(); }
    void add(const std::vector<std::uint8_t>& v, int digit) {
        vectors.insert(vectors.end(), v.begin(), v.end());
        digits.push_back(static_cast<unsigned char>(digit));
    }
};

// A learned machine owning its arrays; machine views them.
struct LearnedMachine {
    std::vector<std::uint8_t> vectors;
    std::vector<unsigned char> digits;
    std::vector<float> coef, rho;
    KernelMachine machine;
};

// The standardization of features: the means and the inverses of the
// standard deviations of each column of rows (0 for a column that never
// varies).
struct Standardization {
    std::vector<float> mean, scale;
};
Standardization standardization(const std::vector<std::vector<float>>& rows);

// The kernel width of the usual rule: 1 / (dims x the variance of all values).
double default_gamma(const TrainingSet& set);

// Learns the pairwise machines of a soft margin of cost C and kernel width
// gamma.  Deterministic: the same set gives the same machine.  false with a
// reason when the set holds fewer than two digits.
bool learn_kernel_machine(const TrainingSet& set, double C, double gamma, LearnedMachine* out, std::string* error);

#endif
