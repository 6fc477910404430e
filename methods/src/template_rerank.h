// template_rerank.h - the pieces of the templates' second look, for the
// classification and for the trainer that chooses its settings.
#ifndef ZELK_METHODS_TEMPLATE_RERANK_H
#define ZELK_METHODS_TEMPLATE_RERANK_H

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "templates.h"
#include "warp_distance.h"

// The digits of the n highest votes, highest first (the lower digit first on a tie).
std::vector<int> best_digits(const float votes[10], int n);

// Whether the runner-up's vote is at least `trigger` times the winner's.
bool unsure(const float votes[10], float trigger);

// The templates of `digit` nearest to the glyph by their feature distances
// (one per template, as kernel_decide gives them), at most `count`, nearest
// first.
std::vector<int> nearest_of_digit(const KernelMachine& machine, std::span<const std::int32_t> distances, int digit,
                                  int count);

// The warp distances of the glyph to the given templates' shapes.
std::vector<std::int32_t> shape_distances(std::span<const std::uint8_t> shapes, const ShapeGradients& glyph,
                                          const std::vector<int>& templates, int window);

// Shares the votes of `digits` anew by their shape distances: each is
// multiplied by ((least + 1) / (own + 1))^weight, then together they keep
// the sum they had.
void share_votes(float votes[10], const std::vector<int>& digits, const std::vector<std::int32_t>& distances,
                 float weight);

#endif
