// answer.h - what a recognition method answers about one glyph: the digit,
// how sure it is, and the digit it would answer next.
//
// Every method (profiles, convex deficiencies, vector templates) gives its
// answer in this one form, so that callers can print, compare, reject and
// combine them alike.
#ifndef ZELK_ANSWER_H
#define ZELK_ANSWER_H

#include <array>

#include "image.h"

struct MethodAnswer {
    int digit = -1;                  // -1 when undecided
    int runner_up = -1;              // the next most likely digit, -1 when none
    float confidence = 0.0f;         // estimated probability that digit is right, 0 to 1
    std::array<float, 10> scores{};  // each digit's estimated probability, summing to 1; all 0 when undecided
};

// The answer of per-digit scores (any non-negative numbers): normalized to
// sum 1; the digit is the highest score (the first on a tie), the runner-up
// the next.  All zero scores give the undecided answer.
MethodAnswer answer_of_scores(const std::array<float, 10>& scores);

// The answer of the method by profiles for a cropped glyph, from the loaded
// profile database (database, dbv, DBSIZE): each digit scored by its nearest
// entry; digit is what zelk decides (search_db without its tie report).
// Undecided when the glyph's code can't be had or the database is empty.
MethodAnswer profile_answer(Image* glyph);

#endif
