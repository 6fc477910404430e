// answer.cpp - answers of per-digit scores, and the answer of the method by
// profiles from the loaded profile database.
//
// The profile decision is zelk's: the entries at the smallest number of
// differing flags vote and a draw leaves the digit undecided.  For the
// scores a digit with entries at the smallest distance counts them; any
// other digit scores e^-(extra flags) of one entry, so that it never
// outweighs the nearest (a digit two flags farther weighs about a seventh of
// one nearest entry).
#include "answer.h"

#include <algorithm>
#include <cmath>

#include "database.h"
#include "feature_code.h"

MethodAnswer answer_of_scores(const std::array<float, 10>& scores) {
    MethodAnswer a;
    float sum = 0.0f;
    for (float s : scores) sum += std::max(s, 0.0f);
    if (!(sum > 0.0f) || !std::isfinite(sum)) return a;
    for (int d = 0; d < 10; ++d) a.scores[d] = std::max(scores[d], 0.0f) / sum;
    for (int d = 0; d < 10; ++d)
        if (a.digit < 0 || a.scores[d] > a.scores[a.digit]) a.digit = d;
    for (int d = 0; d < 10; ++d)
        if (d != a.digit && a.scores[d] > 0.0f && (a.runner_up < 0 || a.scores[d] > a.scores[a.runner_up]))
            a.runner_up = d;
    a.confidence = a.scores[a.digit];
    return a;
}

MethodAnswer profile_answer(Image* glyph) {
    int code[PROFILE_FLAGS];
    if (glyph == nullptr || DBSIZE <= 0 || profile_code(glyph, code) != 0) return {};
    std::array<int, 10> nearest, count{};
    nearest.fill(PROFILE_FLAGS + 1);
    for (int i = 0; i < DBSIZE; ++i) {
        const int v = dbv[i];
        if (v < 0 || v > 9) continue;
        const int d = bdiff(code, database[i]);
        if (d < nearest[v]) {
            nearest[v] = d;
            count[v] = 0;
        }
        if (d == nearest[v]) ++count[v];
    }
    const int best = *std::min_element(nearest.begin(), nearest.end());
    if (best > PROFILE_FLAGS) return {};
    std::array<float, 10> scores{};
    for (int v = 0; v < 10; ++v)
        if (nearest[v] <= PROFILE_FLAGS)
            scores[v] =
                nearest[v] == best ? static_cast<float>(count[v]) : std::exp(static_cast<float>(best - nearest[v]));
    MethodAnswer a = answer_of_scores(scores);
    // zelk's decision: the most entries at the smallest distance; a draw decides nothing.
    int top = -1, ties = 0;
    for (int v = 0; v < 10; ++v) {
        if (nearest[v] != best) continue;
        if (top < 0 || count[v] > count[top]) {
            top = v;
            ties = 0;
        } else if (count[v] == count[top]) {
            ++ties;
        }
    }
    if (ties > 0) {
        a.runner_up = a.digit;
        a.digit = -1;
        a.confidence = 0.0f;
    }
    return a;
}
