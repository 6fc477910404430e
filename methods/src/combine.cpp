// combine.cpp - the weighted product of the methods' probabilities, its
// learning by a grid search, its weights file, and the reject threshold.
#include "combine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "modelfile.h"
#include "reject.h"

namespace {

// A probability is never taken as less than this, so that one method's
// certainty against a digit can be outvoted.
constexpr float kFloor = 1e-4f;
constexpr const char* kHeader = "zelk combination 1";
constexpr const char* kNames[METHODS] = {"profiles", "deficiencies", "templates"};
constexpr float kMaxWeight = 100.0f;
constexpr float kGrid[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f};

}  // namespace

MethodAnswer combine_answers(const CombinationWeights& w, const MethodAnswers& a) {
    std::array<double, 10> logp{};
    bool any = false;
    for (int m = 0; m < METHODS; ++m) {
        if (!(w.weight[m] > 0) || a.answer[m].digit < 0) continue;
        any = true;
        for (int d = 0; d < 10; ++d)
            logp[static_cast<std::size_t>(d)] +=
                w.weight[m] * std::log(std::max(a.answer[m].scores[static_cast<std::size_t>(d)], kFloor));
    }
    if (!any) return {};
    const double top = *std::max_element(logp.begin(), logp.end());
    std::array<float, 10> p{};
    for (int d = 0; d < 10; ++d)
        p[static_cast<std::size_t>(d)] = static_cast<float>(std::exp(logp[static_cast<std::size_t>(d)] - top));
    return answer_of_scores(p);
}

CombinationWeights learn_combination(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth) {
    // Every weight set of the grid, scored by its right answers.
    struct Scored {
        CombinationWeights w;
        int right;
        double answered;  // mean share answered at 1, 2 and 5 errors in 1,000
    };
    std::vector<Scored> grid;
    int best_member = 0;
    for (float wp : kGrid)
        for (float wd : kGrid)
            for (float wt : kGrid) {
                if (wp == 0 && wd == 0 && wt == 0) continue;
                const CombinationWeights w{{wp, wd, wt}};
                std::vector<MethodAnswer> answers;
                answers.reserve(cases.size());
                int right = 0;
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    answers.push_back(combine_answers(w, cases[i]));
                    right += answers.back().digit == truth[i];
                }
                double answered = 0;
                for (double per_1000 : {1.0, 2.0, 5.0}) {
                    const float t = reject_threshold(answers, truth, per_1000);
                    answered +=
                        static_cast<double>(std::count_if(answers.begin(), answers.end(), [t](const MethodAnswer& a) {
                            return a.digit >= 0 && a.confidence >= t;
                        }));
                }
                grid.push_back({w, right, answered});
                const int alone = (wp > 0) + (wd > 0) + (wt > 0);
                if (alone == 1) best_member = std::max(best_member, right);
            }
    // Of the sets that answer at least as many rightly as the best method
    // alone (each method alone is in the grid), the one that can answer the
    // most while keeping few errors; then the one with most right answers.
    const Scored* best = nullptr;
    for (const Scored& g : grid) {
        if (g.right < best_member) continue;
        if (best == nullptr || g.answered > best->answered || (g.answered == best->answered && g.right > best->right))
            best = &g;
    }
    return best != nullptr ? best->w : CombinationWeights{};
}

bool load_combination(const char* path, CombinationWeights* weights, std::string* error) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        *error = std::string("can't read the combination weights '") + path + "'";
        return false;
    }
    char line[256];
    CombinationWeights w;
    bool seen[METHODS] = {};
    bool ok = std::fgets(line, sizeof line, f) != nullptr && std::strncmp(line, kHeader, std::strlen(kHeader)) == 0;
    while (ok && std::fgets(line, sizeof line, f) != nullptr) {
        char name[32];
        char value[64];
        if (std::sscanf(line, "%31s %63s", name, value) != 2) {
            ok = false;
            break;
        }
        char* end = nullptr;
        errno = 0;
        const float v = std::strtof(value, &end);
        int m = 0;
        while (m < METHODS && std::strcmp(name, kNames[m]) != 0) ++m;
        if (m == METHODS || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > kMaxWeight || seen[m]) {
            ok = false;
            break;
        }
        w.weight[m] = v;
        seen[m] = true;
    }
    std::fclose(f);
    ok = ok && seen[PROFILES] && seen[DEFICIENCIES] && seen[TEMPLATES];
    if (!ok) {
        *error = std::string("'") + path + "' is not a combination weights file of this program";
        return false;
    }
    *weights = w;
    return true;
}

bool save_combination(const char* path, const CombinationWeights& w) {
    char text[256];
    const int n = std::snprintf(text, sizeof text, "%s\nprofiles %g\ndeficiencies %g\ntemplates %g\n", kHeader,
                                static_cast<double>(w.weight[PROFILES]), static_cast<double>(w.weight[DEFICIENCIES]),
                                static_cast<double>(w.weight[TEMPLATES]));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) return false;
    modelfile::Writer out;
    out.raw(text, static_cast<std::size_t>(n));
    return out.save_plain(path);
}

float reject_threshold(const std::vector<MethodAnswer>& answers, const std::vector<int>& truth,
                       double errors_per_1000) {
    // The most confident answers first; the threshold of the largest share
    // at which the error rate still holds (equal confidences stay together).
    std::vector<Judged> judged(answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        judged[i] = {answers[i].confidence, answers[i].digit >= 0, answers[i].digit == truth[i]};
    float threshold = 2.0f;
    for (const CurvePoint& p : error_reject_curve(judged))
        if (p.errors * 1000.0 <= errors_per_1000 * static_cast<double>(p.answered)) threshold = p.threshold;
    return threshold;
}
