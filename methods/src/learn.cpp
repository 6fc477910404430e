// learn.cpp - the kernel machines learned by the support vector library,
// and the weights of the combined answer.
//
// The library is given the vectors sorted by digit, so that its classes come
// in digit order and its pairs in the order the decision expects; its
// support vectors are taken back from our own bytes by their training index.
#include "learn.h"

#include <lbfgs.h>
#include <libsvm/svm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "reject.h"

namespace {

// Handed to libsvm as its print function, so that the solver's progress text, which would
// otherwise go to standard output, is dropped.
void quiet(const char*) {}

}  // namespace

// Works column by column and takes the width from the first row, so the other rows must be at
// least as long. The deviation divides by the number of rows, not one less: the values 2 and 6
// have mean 4 and deviation 2, which gives a scale of 0.5. No rows give empty vectors.
Standardization standardization(const std::vector<std::vector<float>>& rows) {
    const std::size_t dims = rows.empty() ? 0 : rows[0].size();
    Standardization s{std::vector<float>(dims, 0.0f), std::vector<float>(dims, 0.0f)};
    for (std::size_t j = 0; j < dims; ++j) {
        double sum = 0, sq = 0;
        for (const auto& v : rows) sum += v[j];
        const double m = sum / static_cast<double>(rows.size());
        for (const auto& v : rows) sq += (v[j] - m) * (v[j] - m);
        const double sd = std::sqrt(sq / static_cast<double>(rows.size()));
        s.mean[j] = static_cast<float>(m);
        // A column that hardly varies gets scale 0, because 1 / sd would be infinite or blow
        // rounding noise up into a feature.
        s.scale[j] = sd > 1e-9 ? static_cast<float>(1.0 / sd) : 0.0f;
    }
    return s;
}

// One over the dimensions times the variance of the bytes, taken over the whole set at once and
// not per column. With 100 dimensions and bytes half 0 and half 10, the mean is 5, the mean square
// 50 and the variance 25, so gamma is 1 / 2500 = 0.0004. An empty set or one without variance
// gives 1.0.
double default_gamma(const TrainingSet& set) {
    double sum = 0, sq = 0;
    for (std::uint8_t v : set.vectors) {
        sum += v;
        sq += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(set.vectors.size());
    const double var = n > 0 ? sq / n - (sum / n) * (sum / n) : 0;
    return var > 0 ? 1.0 / (set.dims * var) : 1.0;
}

// The library's one-against-one learning, pair by pair: each pair's problem
// is the rows of its two digits, the first +1, the second -1, as the library
// makes it; the pairs' solutions are then put together as the library does,
// the support vectors being the rows with a weight in any pair.
struct PairwiseLearning::State {
    const TrainingSet& set;
    svm_parameter param{};
    std::vector<std::size_t> order;  // training index of each sorted row
    std::vector<svm_node> nodes;
    std::vector<svm_node*> rows;
    std::array<std::size_t, kDigits> start{}, count{};
    std::string error;
    std::array<std::vector<double>, kPairs> alpha;  // each pair's signed weights of its rows
    std::array<double, kPairs> rho{};

    State(const TrainingSet& s, double C, double gamma) : set(s) {
        const std::size_t n = set.size(), dims = static_cast<std::size_t>(set.dims);
        order.resize(n);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return set.digits[a] < set.digits[b]; });
        // Sparse rows: the zero bytes are left out, each row ends with index -1.
        std::vector<std::size_t> row_start;
        std::vector<double> y;
        for (std::size_t i : order) {
            row_start.push_back(nodes.size());
            const std::uint8_t* v = set.vectors.data() + i * dims;
            for (std::size_t j = 0; j < dims; ++j)
                if (v[j] != 0) nodes.push_back({static_cast<int>(j) + 1, static_cast<double>(v[j])});
            nodes.push_back({-1, 0.0});
            y.push_back(set.digits[i]);
        }
        for (std::size_t r : row_start) rows.push_back(nodes.data() + r);
        param.svm_type = C_SVC;
        param.kernel_type = RBF;
        param.gamma = gamma;
        param.C = C;
        param.cache_size = 500;  // MB for each pair; changes the time only
        param.eps = 1e-3;
        param.shrinking = 1;
        param.probability = 0;
        const svm_problem problem{static_cast<int>(n), y.data(), rows.data()};
        if (const char* why = svm_check_parameter(&problem, &param)) {
            error = why;
            return;
        }
        for (std::size_t r = 0; r < n && error.empty(); ++r) {
            const std::size_t d = set.digits[order[r]];
            if (d >= kDigits) error = "the training set must hold the ten digits only";
            else if (count[d]++ == 0) start[d] = r;
        }
        for (std::size_t d = 0; d < kDigits && error.empty(); ++d)
            if (count[d] == 0) error = "the training set must hold all ten digits";
    }

    static std::pair<std::size_t, std::size_t> digits_of(int p) {
        std::size_t i = 0, j = 1;
        for (int q = 0; q < p; ++q)
            if (++j == kDigits) j = ++i + 1;
        return {i, j};
    }
};

PairwiseLearning::PairwiseLearning(const TrainingSet& set, double C, double gamma)
    : s_(std::make_unique<State>(set, C, gamma)) {
    svm_set_print_string_function(quiet);
}

PairwiseLearning::~PairwiseLearning() = default;

void PairwiseLearning::learn_pair(int p) {
    State& s = *s_;
    if (!s.error.empty()) return;
    const auto [i, j] = State::digits_of(p);
    const std::size_t ci = s.count[i], cj = s.count[j];
    std::vector<svm_node*> x;
    std::vector<double> y;
    for (std::size_t k = 0; k < ci; ++k) x.push_back(s.rows[s.start[i] + k]), y.push_back(+1);
    for (std::size_t k = 0; k < cj; ++k) x.push_back(s.rows[s.start[j] + k]), y.push_back(-1);
    const svm_problem problem{static_cast<int>(ci + cj), y.data(), x.data()};
    svm_model* model = svm_train(&problem, &s.param);
    std::vector<double>& a = s.alpha[static_cast<std::size_t>(p)];
    // The library's weight of a row is its label times its share: a row it
    // leaves out weighs +0 for the first digit and -0 for the second.
    a.assign(ci, 0.0);
    a.resize(ci + cj, -0.0);
    for (int v = 0; v < model->l; ++v) a[static_cast<std::size_t>(model->sv_indices[v] - 1)] = model->sv_coef[0][v];
    s.rho[static_cast<std::size_t>(p)] = model->rho[0];
    svm_free_and_destroy_model(&model);
}

bool PairwiseLearning::finish(LearnedMachine* out, std::string* error) {
    const State& s = *s_;
    if (!s.error.empty()) {
        *error = s.error;
        return false;
    }
    const TrainingSet& set = s.set;
    const std::size_t n = set.size(), dims = static_cast<std::size_t>(set.dims);
    // A row is a support vector when any pair weighs it.
    std::vector<char> nonzero(n, 0);
    for (int p = 0; p < kPairs; ++p) {
        const auto [i, j] = State::digits_of(p);
        const std::vector<double>& a = s.alpha[static_cast<std::size_t>(p)];
        for (std::size_t k = 0; k < s.count[i]; ++k)
            if (std::fabs(a[k]) > 0) nonzero[s.start[i] + k] = 1;
        for (std::size_t k = 0; k < s.count[j]; ++k)
            if (std::fabs(a[s.count[i] + k]) > 0) nonzero[s.start[j] + k] = 1;
    }
    // The place of each support vector among them, in row order.
    std::vector<std::size_t> place(n, 0);
    std::size_t count = 0;
    for (std::size_t r = 0; r < n; ++r)
        if (nonzero[r]) place[r] = count++;
    // Pair (i, j) weighs digit i's vectors in row j - 1 and digit j's in row i.
    std::vector<float> coef(count * (kDigits - 1), 0.0f);
    for (int p = 0; p < kPairs; ++p) {
        const auto [i, j] = State::digits_of(p);
        const std::vector<double>& a = s.alpha[static_cast<std::size_t>(p)];
        for (std::size_t k = 0; k < s.count[i]; ++k)
            if (nonzero[s.start[i] + k]) coef[place[s.start[i] + k] * (kDigits - 1) + (j - 1)] = static_cast<float>(a[k]);
        for (std::size_t k = 0; k < s.count[j]; ++k)
            if (nonzero[s.start[j] + k])
                coef[place[s.start[j] + k] * (kDigits - 1) + i] = static_cast<float>(a[s.count[i] + k]);
    }
    out->vectors.clear();
    out->digits.clear();
    out->sources.clear();
    for (std::size_t r = 0; r < n; ++r) {
        if (!nonzero[r]) continue;
        const std::size_t i = s.order[r];
        const std::uint8_t* v = set.vectors.data() + i * dims;
        if (set.bits == 4) {
            const std::vector<std::uint8_t> packed = pack_nibbles(v, set.dims);
            out->vectors.insert(out->vectors.end(), packed.begin(), packed.end());
        } else {
            out->vectors.insert(out->vectors.end(), v, v + dims);
        }
        out->digits.push_back(set.digits[i]);
        out->sources.push_back(i);
    }
    out->coef = std::move(coef);
    out->rho.assign(s.rho.begin(), s.rho.end());
    out->machine = KernelMachine{set.dims,     set.bits,     static_cast<float>(s.param.gamma), out->vectors,
                                 out->digits, out->coef, out->rho};
    return true;
}

bool learn_kernel_machine(const TrainingSet& set, double C, double gamma, LearnedMachine* out, std::string* error) {
    PairwiseLearning learning(set, C, gamma);
    for (int p = 0; p < kPairs; ++p) learning.learn_pair(p);
    return learning.finish(out, error);
}

namespace {

// The logistic regression's cases: inputs and right digits, the form of
// its weights and its penalty.
struct Regression {
    std::vector<std::array<float, COMBINATION_INPUTS>> x;
    std::vector<int> y;
    CombinationForm form;
    double penalty;
};

// The full table is stored digit first: the weight of input j in digit d's score is at d *
// COMBINATION_INPUTS + j.
constexpr int kWeights = 10 * COMBINATION_INPUTS;

// Free weights of a form; the optimizer's vector holds them, then the 10 biases.
int free_weights(CombinationForm form) {
    switch (form) {
        case CombinationForm::per_method: return METHODS;
        case CombinationForm::per_digit: return METHODS * 10;
        case CombinationForm::full: return kWeights;
    }
    return kWeights;
}

// The optimizer's vector: the free weights and biases, and as many zeros as
// make a multiple of 16, as the library's vector arithmetic may want.
int variables(CombinationForm form) { return (free_weights(form) + 10 + 15) / 16 * 16; }

// Where free weight k sits in the weights of digit d (column, or -1 when
// it has no say in d's score).
int column_of(CombinationForm form, int k, int d) {
    switch (form) {
        case CombinationForm::per_method: return k * 10 + d;
        case CombinationForm::per_digit: return k % 10 == d ? k : -1;
        case CombinationForm::full: return k / COMBINATION_INPUTS == d ? k % COMBINATION_INPUTS : -1;
    }
    return -1;
}

// The full weights of the free ones.
void expand(CombinationForm form, const lbfgsfloatval_t* v, std::vector<double>* w) {
    w->assign(kWeights, 0.0);
    for (int k = 0; k < free_weights(form); ++k)
        for (int d = 0; d < 10; ++d)
            if (const int c = column_of(form, k, d); c >= 0)
                (*w)[static_cast<std::size_t>(d * COMBINATION_INPUTS + c)] = v[k];
}

// Mean log-loss plus the penalty, and its gradient.
lbfgsfloatval_t regression_loss(void* instance, const lbfgsfloatval_t* v, lbfgsfloatval_t* g, const int n,
                                const lbfgsfloatval_t) {
    const Regression& r = *static_cast<const Regression*>(instance);
    const int free = free_weights(r.form);
    std::vector<double> w, gw(kWeights, 0.0);
    expand(r.form, v, &w);
    std::fill(g, g + n, 0.0);
    double loss = 0;
    std::array<double, 10> z{};
    for (std::size_t i = 0; i < r.x.size(); ++i) {
        const auto& x = r.x[i];
        for (std::size_t d = 0; d < 10; ++d) {
            const double* wd = w.data() + d * COMBINATION_INPUTS;
            double s = v[static_cast<std::size_t>(free) + d];
            for (std::size_t j = 0; j < COMBINATION_INPUTS; ++j) s += wd[j] * x[j];
            z[d] = s;
        }
        // Taking off the highest score leaves the shares unchanged and makes the largest
        // exponential 1, so nothing overflows. Scores 1001 and 1000 become 1 and about 0.37.
        const double top = *std::max_element(z.begin(), z.end());
        double sum = 0;
        for (double& e : z) sum += e = std::exp(e - top);
        const auto y = static_cast<std::size_t>(r.y[i]);
        loss -= std::log(z[y] / sum);
        for (std::size_t d = 0; d < 10; ++d) {
            // The slope of the log-loss by a score is the digit's share, less 1 for the right
            // digit. It is gathered over the full table first.
            const double dz = z[d] / sum - (d == y ? 1.0 : 0.0);
            double* gd = gw.data() + d * COMBINATION_INPUTS;
            for (std::size_t j = 0; j < COMBINATION_INPUTS; ++j) gd[j] += dz * x[j];
            g[static_cast<std::size_t>(free) + d] += dz;
        }
    }
    // A free weight used in several places collects the slopes of all of them, by the chain rule.
    for (int k = 0; k < free; ++k)
        for (int d = 0; d < 10; ++d)
            if (const int c = column_of(r.form, k, d); c >= 0)
                g[k] += gw[static_cast<std::size_t>(d * COMBINATION_INPUTS + c)];
    const double cases = static_cast<double>(std::max<std::size_t>(r.x.size(), 1));
    loss /= cases;
    for (int k = 0; k < n; ++k) g[k] /= cases;
    // Added after the division by the cases, so the penalty's strength doesn't depend on their
    // number. A shared weight is charged once, and the biases not at all.
    for (int k = 0; k < free; ++k) {
        loss += 0.5 * r.penalty * v[k] * v[k];
        g[k] += r.penalty * v[k];
    }
    return loss;
}

// Counts every case, also those whose truth is outside 0..9 and which the regression leaves out.
// best_member counts the same way, so the two numbers can be compared.
int right_answers(const CombinationWeights& w, const std::vector<MethodAnswers>& cases, const std::vector<int>& truth) {
    int right = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) right += combine_answers(w, cases[i]).digit == truth[i];
    return right;
}

// The best method alone on the cases, and how many it answers rightly.
std::pair<int, int> best_member(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth) {
    // Starting from -1 lets the first method in even with no right answer; on a tie the earlier
    // method stays.
    std::pair<int, int> best{TEMPLATES, -1};
    for (int m : {TEMPLATES, DEFICIENCIES, PROFILES}) {
        int right = 0;
        for (std::size_t i = 0; i < cases.size(); ++i) right += cases[i].answer[m].digit == truth[i];
        if (right > best.second) best = {m, right};
    }
    return best;
}

float four_decimals(double v) { return static_cast<float>(std::round(v * 1e4) / 1e4); }

}  // namespace

// A golden-section search over the power's logarithm, from 0.05 to 50.
CombinationWeights calibrated_method(int member, const std::vector<MethodAnswers>& cases,
                                     const std::vector<int>& truth) {
    const auto with_power = [member](double power) {
        std::array<float, METHODS> powers{};
        powers[static_cast<std::size_t>(member)] = four_decimals(power);
        return product_combination(powers);
    };
    const auto loss = [&](double log_power) {
        const CombinationWeights w = with_power(std::exp(log_power));
        double sum = 0;
        // The floor of 1e-12 keeps a score of 0 from giving an infinite loss; one case costs at
        // most about 27.6.
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (truth[i] >= 0 && truth[i] <= 9)
                sum -= std::log(std::max(
                    static_cast<double>(combine_answers(w, cases[i]).scores[static_cast<std::size_t>(truth[i])]),
                    1e-12));
        return sum;
    };
    // With this ratio one of the two inner points can be used again, so a step costs one new loss.
    // On an interval 0..1 the points are 0.382 and 0.618; if the left is better, the interval
    // becomes 0..0.618, 0.382 turns into the right point and 0.236 is new. The assignments must
    // run in the order written, as each takes a value the next one replaces.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double lo = std::log(0.05), hi = std::log(50.0);
    double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo), la = loss(a), lb = loss(b);
    for (int step = 0; step < 40; ++step) {
        if (la <= lb) {
            hi = b, b = a, lb = la;
            a = hi - ratio * (hi - lo), la = loss(a);
        } else {
            lo = a, a = b, la = lb;
            b = lo + ratio * (hi - lo), lb = loss(b);
        }
    }
    return with_power(std::exp((lo + hi) / 2));
}

CombinationWeights learn_combination(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth,
                                     double penalty, CombinationForm form) {
    Regression r{{}, {}, form, penalty};
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (truth[i] >= 0 && truth[i] <= 9) {
            r.x.push_back(combination_inputs(cases[i]));
            r.y.push_back(truth[i]);
        }
    const auto [member, member_right] = best_member(cases, truth);
    std::array<float, METHODS> alone{};
    alone[static_cast<std::size_t>(member)] = 1.0f;
    if (r.x.empty()) return product_combination(alone);

    const int n = variables(form), free = free_weights(form);
    lbfgsfloatval_t* v = lbfgs_malloc(n);
    std::fill(v, v + n, 0.0);
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    param.epsilon = 1e-6;
    param.max_iterations = 2000;
    lbfgsfloatval_t loss = 0;
    lbfgs(n, v, &loss, regression_loss, nullptr, &r, &param);
    std::vector<double> w;
    expand(form, v, &w);
    CombinationWeights learned;
    // Rounded before right_answers judges them, so the count belongs to the very weights returned.
    for (std::size_t d = 0; d < 10; ++d) {
        for (std::size_t j = 0; j < COMBINATION_INPUTS; ++j)
            learned.weight[d][j] = four_decimals(w[d * COMBINATION_INPUTS + j]);
        learned.bias[d] = four_decimals(v[static_cast<std::size_t>(free) + d]);
    }
    lbfgs_free(v);
    // A tie keeps the learned weights; if they answer fewer cases rightly than the best method
    // alone, that method is returned with a fitted power instead.
    return right_answers(learned, cases, truth) >= member_right ? learned : calibrated_method(member, cases, truth);
}

// Tries the 511 sets of powers that aren't all 0, each over all cases. Among those with at least
// as many right answers as the best single method, the one answering most at the three error
// limits wins, then the one with more right, then the first tried.
CombinationWeights learn_product_combination(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth) {
    static constexpr float kGrid[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f};
    struct Scored {
        std::array<float, METHODS> powers;
        int right;
        double answered;  // mean share answered at 1, 2 and 5 errors in 1,000
    };
    std::vector<Scored> grid;
    const int member_right = best_member(cases, truth).second;
    for (float wp : kGrid)
        for (float wd : kGrid)
            for (float wt : kGrid) {
                if (wp == 0 && wd == 0 && wt == 0) continue;
                const std::array<float, METHODS> powers{wp, wd, wt};
                const CombinationWeights w = product_combination(powers);
                std::vector<MethodAnswer> answers;
                answers.reserve(cases.size());
                int right = 0;
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    answers.push_back(combine_answers(w, cases[i]));
                    right += answers.back().digit == truth[i];
                }
                // Kept as the plain sum of three counts, say 900 + 940 + 980 = 2820. Dividing by
                // the limits and cases wouldn't change the ranking, and whole numbers make the
                // test for equality below exact.
                double answered = 0;
                for (double per_1000 : {1.0, 2.0, 5.0}) {
                    const float t = reject_threshold(answers, truth, per_1000);
                    answered +=
                        static_cast<double>(std::count_if(answers.begin(), answers.end(), [t](const MethodAnswer& a) {
                            return a.digit >= 0 && a.confidence >= t;
                        }));
                }
                grid.push_back({powers, right, answered});
            }
    // Each method alone is in the grid, so some set reaches member_right.
    const Scored* best = nullptr;
    for (const Scored& g : grid) {
        if (g.right < member_right) continue;
        if (best == nullptr || g.answered > best->answered || (g.answered == best->answered && g.right > best->right))
            best = &g;
    }
    return best != nullptr ? product_combination(best->powers) : CombinationWeights{};
}
