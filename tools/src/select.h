// select.h - choosing the entries of a database: the greedy selection that
// maximizes the decision's weighted accuracy on validation images, the first-N
// and random baselines, and the accuracy of a database on a set.
#ifndef ZELK_TOOLS_SELECT_H
#define ZELK_TOOLS_SELECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decision.h"

namespace zelk_tools {

// A validation image: its code, its digit and its weight in the objective.
struct Target {
    Code code = 0;
    int digit = 0;
    std::int64_t weight = 1;
    // The pool entry that is this very image, when the target is a training
    // image: it doesn't count for the image itself (left out), unless other
    // pool entries have the same code and digit.
    std::int64_t self = -1;
};

struct SelectOptions {
    std::size_t entries = 1000;  // at most this many
    // Per target, the candidates compared with it are those within a radius:
    // the largest that keeps at most `neighbours` candidates inside, but no
    // more than `max_radius` and no less than the nearest candidate's
    // distance.  Beyond it a target's decision counts as not yet made.
    std::size_t neighbours = 500;
    int max_radius = 20;
    // Passes of exchanges after the greedy filling (0: greedy only).
    int passes = 2;
};

struct SelectStats {
    std::size_t candidates = 0;  // distinct (code, digit) pairs of the pool
    std::size_t targets = 0;     // distinct codes among the targets
    std::size_t pairs = 0;       // candidate-target pairs within the radii
    std::size_t steps = 0;
    bool stopped = false;       // no further entry raised the objective
    std::size_t exchanges = 0;  // entries replaced by the exchange passes
    // Weighted number of targets decided right, as the selection counts it
    // (exact when every candidate lies within every target's radius).
    std::int64_t objective = 0;
};

// Greedy forward selection: each step adds the pool entry that raises the
// weighted number of correctly decided targets most (first in pool order on
// equal gains) and stops when none raises it or `entries` are chosen.  Then
// passes of exchanges: each chosen entry in turn is taken out and the best
// candidate put in its place when that scores higher.
// Returns indices into pool in the order chosen.  Deterministic.
std::vector<std::size_t> select_greedy(const Entries& pool, const std::vector<Target>& targets,
                                       const SelectOptions& options, SelectStats* stats = nullptr);

// The greedy selection, or the best of the plain choices (first-N, random,
// and the whole pool when it has at most options.entries entries) when one of
// them scores higher on the same objective: the greedy search follows only
// near candidates and can end below them; also when it chose nothing.  *kept
// names the plain choice kept, empty when the greedy one is.
std::vector<std::size_t> select_best(const Entries& pool, const std::vector<Target>& targets,
                                     const std::vector<int>& group, const SelectOptions& options, std::uint64_t seed,
                                     SelectStats* stats, std::string* kept);

// First-N baseline: for each digit in turn, the next image of that digit,
// taking the sets (group ids) in turn, until n are chosen or none is left.
std::vector<std::size_t> select_first(const Entries& pool, const std::vector<int>& group, std::size_t n);

// Random baseline: n pool indices drawn without repetition from a seed.
std::vector<std::size_t> select_random(std::size_t pool_size, std::size_t n, std::uint64_t seed);

Entries subset(const Entries& pool, const std::vector<std::size_t>& chosen);

struct Score {
    std::size_t images = 0, correct = 0, undecided = 0;
    std::int64_t weight = 0, weight_correct = 0;
    double accuracy() const { return images == 0 ? 0.0 : static_cast<double>(correct) / static_cast<double>(images); }
    double weighted() const {
        return weight == 0 ? 0.0 : static_cast<double>(weight_correct) / static_cast<double>(weight);
    }
};

// The selection's objective for the database of the chosen pool entries: the
// weighted number of targets decided right, each target's own entry (self)
// left out, as select_greedy counts it.  Runs on up to `threads` threads.
std::int64_t objective(const Entries& pool, const std::vector<std::size_t>& chosen, const std::vector<Target>& targets,
                       unsigned threads = 2);

// The decision of db on every target.  Runs on up to `threads` threads.
std::vector<int> decide_all(const Entries& db, const std::vector<Code>& codes, unsigned threads = 2);
Score score(const Entries& db, const std::vector<Target>& targets, unsigned threads = 2);

}  // namespace zelk_tools

#endif
