// learn.h - training of the kernel machines, for the trainer only.
#ifndef ZELK_METHODS_LEARN_H
#define ZELK_METHODS_LEARN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "combine.h"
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
    std::vector<std::size_t> sources;  // each support vector's place in the training set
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

// The same learning in its kPairs two-digit problems, for the caller's
// threads: learn_pair(p) once for every p in [0, kPairs), in any order and
// at the same time, then finish.  The machine is learn_kernel_machine's, byte
// for byte.  The set must outlive the learning.
class PairwiseLearning {
public:
    PairwiseLearning(const TrainingSet& set, double C, double gamma);
    ~PairwiseLearning();
    PairwiseLearning(const PairwiseLearning&) = delete;
    PairwiseLearning& operator=(const PairwiseLearning&) = delete;
    // Learns pair p, the digits (i, j) in the order (0,1), (0,2) ... (8,9);
    // nothing when the set can't be learned (finish tells why).
    void learn_pair(int p);
    bool finish(LearnedMachine* out, std::string* error);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The L2 penalty of the combination's weights that learn_combination uses
// unless told otherwise.
inline constexpr double kCombinationPenalty = 1e-4;

// Which weights of the combination are learned: one per method (the same
// for every digit: a product of powers), one per method and digit (the
// weight of a method's log-probability of d in d's score), or all of them.
enum class CombinationForm { per_method, per_digit, full };

// The weights of the combined answer learned on labelled cases (truth holds
// the right digit of each): the multinomial logistic regression of least
// mean log-loss plus penalty / 2 times the sum of the squared free weights
// (the biases go free), found by L-BFGS from zero weights; the weights are
// rounded to four decimals.  Deterministic.  When it answers fewer cases
// rightly than the best method alone, that method alone is returned, its
// probabilities raised to the power of least log-loss on the cases (its
// answers, with a calibrated confidence), so that on these cases the
// combination is never worse than its best member.
CombinationWeights learn_combination(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth,
                                     double penalty = kCombinationPenalty,
                                     CombinationForm form = CombinationForm::per_method);

// The method `member` alone, its probabilities raised to the power of
// least mean log-loss on the cases: the method's own answers, with a
// confidence that says how often they are right.  Deterministic.
CombinationWeights calibrated_method(int member, const std::vector<MethodAnswers>& cases,
                                     const std::vector<int>& truth);

// The product of the methods' probabilities raised to powers searched on a
// grid that includes each method alone: of the powers that answer at least
// as many cases rightly as the best method alone, those whose confidence best
// sorts the right answers from the wrong (the most answered at 1, 2 and 5
// errors in 1,000), then those with most right answers.  For comparison with
// learn_combination.
CombinationWeights learn_product_combination(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth);

#endif
