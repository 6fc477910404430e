// combine.h - one answer of the three methods together, and the reject
// option.
//
// Each method's scores are taken as probabilities; the combined score of a
// digit is the weighted sum of the logarithms of its three probabilities,
// turned back into probabilities (a product of the methods' opinions, each
// raised to its weight).  The weights are learned on labelled answers of
// the validation images and kept in the file COMBINATION_FILE of the
// installation folder.
#ifndef ZELK_COMBINE_H
#define ZELK_COMBINE_H

#include <string>
#include <vector>

#include "answer.h"

// Name of the weights file in the installation folder.
inline constexpr const char* COMBINATION_FILE = "combination.txt";

// The methods in the order of the weights and of the answers.
enum MethodIndex { PROFILES = 0, DEFICIENCIES = 1, TEMPLATES = 2, METHODS = 3 };

struct CombinationWeights {
    float weight[METHODS] = {0.25f, 0.5f, 1.0f};
};

// The three methods' answers about one glyph, in MethodIndex order.
struct MethodAnswers {
    MethodAnswer answer[METHODS];
};

// The combined answer.  Undecided when every method with a weight is.
MethodAnswer combine_answers(const CombinationWeights& weights, const MethodAnswers& answers);

// The weights learned on labelled cases, searched on a grid that includes
// each method alone: of the weights that answer at least as many cases
// rightly as the best method alone (so that on these cases the combination
// is never worse than its best member), those whose confidence best sorts
// the right answers from the wrong (the most answered at 1, 2 and 5 errors
// in 1,000), then those with most right answers.  truth holds the right
// digit of each case.
CombinationWeights learn_combination(const std::vector<MethodAnswers>& cases, const std::vector<int>& truth);

// Reads or writes the weights file: one line "zelk combination 1", then a
// line per method, "profiles W", "deficiencies W", "templates W", each W a
// finite number from 0 to 100.  false with a one-line reason.
bool load_combination(const char* path, CombinationWeights* weights, std::string* error);
bool save_combination(const char* path, const CombinationWeights& weights);

// The reject option: the least confidence an answer must have so that, on
// these labelled answers, at most `errors_per_1000` in 1,000 answered ones
// are wrong, answering as many as that allows.  Returns 2 (above every
// confidence: answer nothing) when no threshold reaches the rate.
float reject_threshold(const std::vector<MethodAnswer>& answers, const std::vector<int>& truth, double errors_per_1000);

#endif
