// learn.cpp - the kernel machines learned by the support vector library.
//
// The library is given the vectors sorted by digit, so that its classes come
// in digit order and its pairs in the order the decision expects; its
// support vectors are taken back from our own bytes by their training index.
#include "learn.h"

#include <libsvm/svm.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

void quiet(const char*) {}

}  // namespace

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
        s.scale[j] = sd > 1e-9 ? static_cast<float>(1.0 / sd) : 0.0f;
    }
    return s;
}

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

bool learn_kernel_machine(const TrainingSet& set, double C, double gamma, LearnedMachine* out, std::string* error) {
    const std::size_t n = set.size(), dims = static_cast<std::size_t>(set.dims);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return set.digits[a] < set.digits[b]; });
    // Sparse rows: the zero bytes are left out, each row ends with index -1.
    std::vector<svm_node> nodes;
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
    std::vector<svm_node*> rows;
    for (std::size_t s : row_start) rows.push_back(nodes.data() + s);
    svm_problem problem{static_cast<int>(n), y.data(), rows.data()};
    svm_parameter param{};
    param.svm_type = C_SVC;
    param.kernel_type = RBF;
    param.gamma = gamma;
    param.C = C;
    param.cache_size = 1000;
    param.eps = 1e-3;
    param.shrinking = 1;
    param.probability = 0;
    if (const char* why = svm_check_parameter(&problem, &param)) {
        *error = why;
        return false;
    }
    svm_set_print_string_function(quiet);
    svm_model* model = svm_train(&problem, &param);
    bool ok = model->nr_class == kDigits;
    for (int c = 0; ok && c < kDigits; ++c) ok = model->label[c] == c;
    if (!ok) {
        *error = "the training set must hold all ten digits";
        svm_free_and_destroy_model(&model);
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(model->l);
    out->vectors.clear();
    out->digits.clear();
    out->coef.clear();
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t i = order[static_cast<std::size_t>(model->sv_indices[s] - 1)];
        const std::uint8_t* v = set.vectors.data() + i * dims;
        if (set.bits == 4) {
            const std::vector<std::uint8_t> packed = pack_nibbles(v, set.dims);
            out->vectors.insert(out->vectors.end(), packed.begin(), packed.end());
        } else {
            out->vectors.insert(out->vectors.end(), v, v + dims);
        }
        out->digits.push_back(set.digits[i]);
        for (int c = 0; c < kDigits - 1; ++c) out->coef.push_back(static_cast<float>(model->sv_coef[c][s]));
    }
    out->rho.assign(model->rho, model->rho + kPairs);
    svm_free_and_destroy_model(&model);
    out->machine =
        KernelMachine{set.dims, set.bits, static_cast<float>(gamma), out->vectors, out->digits, out->coef, out->rho};
    return true;
}
