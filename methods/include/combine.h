// combine.h - one answer of the three methods together, and the reject
// option.
//
// Each method's scores are taken as probabilities and turned into centred
// log-probabilities (the logarithm of each digit's probability, floored,
// less their mean over the ten digits), so that a method without an answer
// gives zeros and weighs nothing.  The combined score of a digit is a bias
// plus a weighted sum of all thirty of them; the scores turned back into
// probabilities (a softmax) are the combined answer: a multinomial logistic
// regression over the methods' opinions.  The weights are learned by the
// trainer (learn.h) on answers of images that none of the answering models
// learned from, and kept in the file COMBINATION_FILE of the installation
// folder.
#ifndef ZELK_COMBINE_H
#define ZELK_COMBINE_H

#include <array>
#include <string>
#include <vector>

#include "answer.h"

// Name of the weights file in the installation folder.
inline constexpr const char* COMBINATION_FILE = "combination.txt";

// The methods in the order of the weights and of the answers.
enum MethodIndex { PROFILES = 0, DEFICIENCIES = 1, TEMPLATES = 2, METHODS = 3 };

// Inputs of the combination: each method's centred log-probability of each digit.
inline constexpr int COMBINATION_INPUTS = METHODS * 10;

struct CombinationWeights {
    // Digit d scores bias[d] + the sum over i of weight[d][i] * input i,
    // input m * 10 + e being method m's centred log-probability of digit e.
    std::array<std::array<float, COMBINATION_INPUTS>, 10> weight{};
    std::array<float, 10> bias{};
    // The library's own weights: the product of the probabilities of the
    // profiles, the deficiencies and the templates raised to 0.25, 0.5 and 1.
    CombinationWeights();
};

// The product of the methods' probabilities, each raised to its power (a
// method of power 0 is left out), as weights: the answer of one method alone
// when the others have power 0 and its own is 1.
CombinationWeights product_combination(const std::array<float, METHODS>& powers);

// The three methods' answers about one glyph, in MethodIndex order.
struct MethodAnswers {
    MethodAnswer answer[METHODS];
};

// The combination's inputs for the answers.
std::array<float, COMBINATION_INPUTS> combination_inputs(const MethodAnswers& answers);

// The combined answer.  Undecided when no method has scores.
MethodAnswer combine_answers(const CombinationWeights& weights, const MethodAnswers& answers);

// Reads or writes the weights file.  Its first line is "zelk combination 2";
// then, in any order, for each digit D a line "digit D bias B" and for each
// method a line "digit D profiles W0 ... W9" ("deficiencies", "templates"):
// the weights of the method's centred log-probabilities of digits 0 to 9 in
// the score of D; lines beginning with "#" are comments.  Every number is
// finite and at most 1,000 in size; each line is given once.  The first form,
// "zelk combination 1" and the lines "profiles P", "deficiencies P" and
// "templates P" (each P from 0 to 100), is read as product_combination of
// the powers.  false with a one-line reason.
bool load_combination(const char* path, CombinationWeights* weights, std::string* error);
bool save_combination(const char* path, const CombinationWeights& weights);

// The reject option: the least confidence an answer must have so that, on
// these labelled answers, at most `errors_per_1000` in 1,000 answered ones
// are wrong, answering as many as that allows.  Returns 2 (above every
// confidence: answer nothing) when no threshold reaches the rate.
float reject_threshold(const std::vector<MethodAnswer>& answers, const std::vector<int>& truth, double errors_per_1000);

#endif
