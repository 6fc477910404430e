// select.cpp - greedy selection of database entries and the baselines.
//
// The decision on a target depends only on the entries at its smallest
// distance, so the selection keeps, per target, that distance and the tally of
// digits there.  Adding an entry changes the targets it is at least as near to
// as their current nearest; only the gains of the candidates near those
// targets are brought up to date.
#include "select.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <thread>
#include <unordered_map>

#include "feature_code.h"
#include "rng.h"

namespace zelk_tools {

namespace {

// One record type serves both directions: index is a candidate in by_target and a node in by_cand.
struct Link {
    std::uint32_t index;  // candidate or target
    std::int32_t distance;
};

// Compressed lists: items of list i are at [start[i], start[i + 1]).
struct Lists {
    // Holds one more element than there are lists, so the last list has an end too; an empty list
    // has two equal neighbours here.
    std::vector<std::size_t> start;
    std::vector<Link> items;
};

// Targets with the same code and the same excluded candidate see the same entries at the same
// distances, so they share one decision and can be scored as one node.
struct TargetNode {
    Code code;
    std::int64_t excluded;                  // candidate not counted for this node, or -1
    std::array<std::int64_t, 10> weight{};  // weight of the images of each digit with this code
};

struct State {
    int best = PROFILE_FLAGS + 1;  // farther than any two codes
    std::array<int, 10> tally{};
};

// A negative vote is no decision and earns nothing; otherwise the node earns the weight of its
// images that have the digit voted for.
std::int64_t node_score(const TargetNode& t, const std::array<int, 10>& tally) {
    const int d = vote(tally);
    return d < 0 ? 0 : t.weight[d];
}

// What adding an entry of each digit does to a target's score: at a smaller
// distance than the best (less) or at the best distance (equal).
struct Deltas {
    // Both are changes relative to the present score. With weights 5 for digit 3 and 2 for digit
    // 8, and 8 now decided, less[3] is 5 - 2 = 3 and less[8] is 0. A nearer entry discards the old
    // tally, so less needs no vote.
    std::array<std::int64_t, 10> less{}, equal{};
};

Deltas deltas_of(const TargetNode& t, const State& s) {
    Deltas out;
    const std::int64_t now = node_score(t, s.tally);
    for (int y = 0; y < 10; ++y) {
        out.less[y] = t.weight[y] - now;
        std::array<int, 10> more = s.tally;
        ++more[y];
        out.equal[y] = node_score(t, more) - now;
    }
    return out;
}

// d must have been computed from this same s. An entry farther than the best distance has no vote,
// hence 0.
std::int64_t delta_at(const Deltas& d, const State& s, int distance, int digit) {
    if (distance < s.best) return d.less[digit];
    if (distance == s.best) return d.equal[digit];
    return 0;
}

}  // namespace

// Works in stages: merge equal pool entries and equal targets, link each target to its near
// candidates, then add and exchange entries while gain is kept current. Digits index arrays of
// ten, so they must be 0 to 9, and a non-negative self must be a valid pool index.
std::vector<std::size_t> select_greedy(const Entries& pool, const std::vector<Target>& targets,
                                       const SelectOptions& options, SelectStats* stats) {
    // Distinct candidates (code and digit), with the pool entries behind each.
    std::vector<Code> cand_code;
    std::vector<int> cand_digit;
    std::vector<std::vector<std::size_t>> members;
    {
        std::unordered_map<std::uint64_t, std::uint32_t> seen;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            // The digit takes the low four bits: code 5 with digit 3 gives 5 * 16 + 3 = 83. Keys
            // stay distinct while the code fits in the other 60 bits.
            const std::uint64_t key = (pool.codes[i] << 4) | static_cast<std::uint64_t>(pool.digits[i]);
            // Candidates are numbered by first appearance in the pool, which is what makes
            // best_free settle ties in pool order.
            auto [it, fresh] = seen.try_emplace(key, static_cast<std::uint32_t>(cand_code.size()));
            if (fresh) {
                cand_code.push_back(pool.codes[i]);
                cand_digit.push_back(pool.digits[i]);
                members.emplace_back();
            }
            members[it->second].push_back(i);
        }
    }
    // Distinct target codes, with the weights of their digits.
    std::vector<std::uint32_t> cand_of(pool.size());
    for (std::size_t c = 0; c < members.size(); ++c)
        for (const std::size_t i : members[c]) cand_of[i] = static_cast<std::uint32_t>(c);
    std::vector<TargetNode> nodes;
    {
        // The excluded candidate is part of the key: two targets with one code stay apart when
        // only one of them must ignore a candidate.
        std::map<std::pair<Code, std::int64_t>, std::uint32_t> seen;
        for (const Target& t : targets) {
            std::int64_t excluded = -1;
            if (t.self >= 0) {
                const std::uint32_t c = cand_of[static_cast<std::size_t>(t.self)];
                if (members[c].size() == 1) excluded = c;
            }
            auto [it, fresh] = seen.try_emplace({t.code, excluded}, static_cast<std::uint32_t>(nodes.size()));
            if (fresh) nodes.push_back(TargetNode{t.code, excluded, {}});
            nodes[it->second].weight[t.digit] += t.weight;
        }
    }
    const std::size_t nc = cand_code.size(), nt = nodes.size();

    // Per target, the candidates within its radius.
    Lists by_target;
    by_target.start.assign(nt + 1, 0);
    {
        std::vector<std::uint8_t> dist(nc);
        for (std::size_t t = 0; t < nt; ++t) {
            std::array<std::size_t, PROFILE_FLAGS + 1> histogram{};  // distances 0 to PROFILE_FLAGS
            for (std::size_t c = 0; c < nc; ++c) {
                // This is the one full scan of nodes against candidates; the later steps read
                // distances from the lists.
                dist[c] = static_cast<std::uint8_t>(distance(nodes[t].code, cand_code[c]));
                if (static_cast<std::int64_t>(c) == nodes[t].excluded)
                    dist[c] = PROFILE_FLAGS + 1;  // out of every radius
                else ++histogram[dist[c]];
            }
            // The search stops at PROFILE_FLAGS even if that bin is empty, so the index stays in
            // bounds; with no candidate left to count, nothing gets linked.
            int nearest = 0;
            while (nearest < PROFILE_FLAGS && histogram[static_cast<std::size_t>(nearest)] == 0) ++nearest;
            // The radius grows by whole distances. With a limit of 500 and 100, 250 and 200
            // candidates at distances 3, 4 and 5, it stops at 4, as 350 + 200 is too many. The
            // nearest distance is taken whole, even above the limit.
            int radius = nearest;
            std::size_t inside = histogram[static_cast<std::size_t>(nearest)];
            while (radius < options.max_radius && radius < PROFILE_FLAGS &&
                   inside + histogram[static_cast<std::size_t>(radius + 1)] <= options.neighbours) {
                ++radius;
                inside += histogram[static_cast<std::size_t>(radius)];
            }
            for (std::size_t c = 0; c < nc; ++c)
                if (dist[c] <= radius) by_target.items.push_back({static_cast<std::uint32_t>(c), dist[c]});
            by_target.start[t + 1] = by_target.items.size();
        }
    }
    // The same pairs per candidate.
    Lists by_cand;
    by_cand.start.assign(nc + 1, 0);
    // Counts go one place higher so that the running sum turns them into starts: counts 2, 0, 3
    // are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
    for (const Link& l : by_target.items) ++by_cand.start[l.index + 1];
    for (std::size_t c = 0; c < nc; ++c) by_cand.start[c + 1] += by_cand.start[c];
    by_cand.items.resize(by_target.items.size());
    {
        // Write positions are a copy, because start must keep the list bounds.
        std::vector<std::size_t> fill(by_cand.start.begin(), by_cand.start.end() - 1);
        for (std::size_t t = 0; t < nt; ++t)
            for (std::size_t k = by_target.start[t]; k < by_target.start[t + 1]; ++k) {
                const Link& l = by_target.items[k];
                by_cand.items[fill[l.index]++] = {static_cast<std::uint32_t>(t), l.distance};
            }
    }

    std::vector<State> state(nt);
    std::vector<Deltas> deltas(nt);
    for (std::size_t t = 0; t < nt; ++t) deltas[t] = deltas_of(nodes[t], state[t]);
    // From here on gain[c] equals the change in objective if one more copy of c were added now.
    // Any change of state must go through set_state to keep this true.
    std::vector<std::int64_t> gain(nc, 0);
    for (std::size_t c = 0; c < nc; ++c)
        for (std::size_t k = by_cand.start[c]; k < by_cand.start[c + 1]; ++k) {
            const Link& l = by_cand.items[k];
            gain[c] += delta_at(deltas[l.index], state[l.index], l.distance, cand_digit[c]);
        }
    // Copies of each candidate now chosen, at most members[c].size().
    std::vector<std::size_t> used(nc, 0);
    std::vector<std::uint32_t> chosen_cands;  // in the order added

    // A target's new state, with the gains of the candidates near it.
    std::int64_t objective = 0;
    auto set_state = [&](std::size_t t, const State& now_state) {
        // The old state and deltas are copied before being overwritten, since each gain is
        // corrected by taking off its old share and adding the new one.
        const State before = state[t];
        objective += node_score(nodes[t], now_state.tally) - node_score(nodes[t], before.tally);
        const Deltas old = deltas[t];
        state[t] = now_state;
        deltas[t] = deltas_of(nodes[t], now_state);
        const Deltas& now = deltas[t];
        for (std::size_t j = by_target.start[t]; j < by_target.start[t + 1]; ++j) {
            const Link& m = by_target.items[j];
            const int y = cand_digit[m.index];
            gain[m.index] += delta_at(now, now_state, m.distance, y) - delta_at(old, before, m.distance, y);
        }
    };
    auto add = [&](std::size_t c) {
        ++used[c];
        chosen_cands.push_back(static_cast<std::uint32_t>(c));
        for (std::size_t k = by_cand.start[c]; k < by_cand.start[c + 1]; ++k) {
            const Link& l = by_cand.items[k];
            // A farther entry leaves the tally as it is, so neither the score nor any gain
            // changes.
            if (l.distance > state[l.index].best) continue;
            State s = state[l.index];
            // A nearer entry takes over the decision alone: votes gathered at distance 6 are
            // dropped when one at 4 arrives.
            if (l.distance < s.best) {
                s.best = l.distance;
                s.tally.fill(0);
            }
            ++s.tally[cand_digit[c]];
            set_state(l.index, s);
        }
    };
    auto remove = [&](std::size_t c) {
        // Lowered before the loop so that the search for the next best distance doesn't count the
        // copy being removed. The caller must pass a candidate that is chosen.
        --used[c];
        // Removes the latest occurrence: base() points one past the element found, hence the - 1.
        // Taking 4 out of 4, 7, 4 leaves 4, 7.
        chosen_cands.erase(std::find(chosen_cands.rbegin(), chosen_cands.rend(), c).base() - 1);
        for (std::size_t k = by_cand.start[c]; k < by_cand.start[c + 1]; ++k) {
            const Link& l = by_cand.items[k];
            // While c was chosen the best distance could not exceed its own, so unequal means
            // farther, without a vote here.
            if (l.distance != state[l.index].best) continue;
            State s = state[l.index];
            if (--s.tally[cand_digit[c]] == 0 &&
                std::all_of(s.tally.begin(), s.tally.end(), [](int v) { return v == 0; })) {
                // The last entry at the best distance went: look for the next.
                s = State{};
                // Only linked candidates are searched. If none of them is chosen, the node returns
                // to the empty state.
                for (std::size_t j = by_target.start[l.index]; j < by_target.start[l.index + 1]; ++j) {
                    const Link& m = by_target.items[j];
                    if (used[m.index] == 0 || m.distance > s.best) continue;
                    if (m.distance < s.best) {
                        s.best = m.distance;
                        s.tally.fill(0);
                    }
                    // Each chosen copy votes, so a candidate used twice counts 2.
                    s.tally[cand_digit[m.index]] += static_cast<int>(used[m.index]);
                }
            }
            set_state(l.index, s);
        }
    };
    // The strict comparison keeps the lowest index on equal gains. Returns nc when every copy of
    // every candidate is in use.
    auto best_free = [&] {
        std::size_t best = nc;
        for (std::size_t c = 0; c < nc; ++c)
            if (used[c] < members[c].size() && (best == nc || gain[c] > gain[best])) best = c;
        return best;
    };
    // Adds the best candidates while one raises the objective.
    auto fill = [&] {
        // Returns true when no candidate is left or none has a positive gain, false when the entry
        // limit ends the loop.
        while (chosen_cands.size() < options.entries) {
            const std::size_t best = best_free();
            if (best == nc || gain[best] <= 0) return true;
            add(best);
        }
        return false;
    };

    bool stopped = fill();
    // Exchanges: each entry in turn is taken out and replaced by the best
    // candidate when that raises the objective more than putting it back.
    std::size_t exchanges = 0;
    for (int pass = 0; pass < options.passes; ++pass) {
        // A copy is walked because remove and add change chosen_cands. Each turn takes out only
        // its own c, so the copies still to come are still chosen.
        const std::vector<std::uint32_t> snapshot = chosen_cands;
        std::size_t changed = 0;
        for (const std::uint32_t c : snapshot) {
            remove(c);
            const std::size_t best = best_free();
            // After the removal gain[c] is exactly what putting c back would earn. If c earns 4
            // and the best 7, the exchange nets 3; at 4 against 4, c returns. When neither earns
            // anything, the place stays free for fill.
            if (best != nc && best != c && gain[best] > gain[c] && gain[best] > 0) {
                add(best);
                ++changed;
            } else if (gain[c] > 0) {
                add(c);
            }
        }
        stopped = fill();
        exchanges += changed;
        if (changed == 0) break;
    }

    std::vector<std::size_t> chosen;
    {
        // Repeated choices of one candidate map to its successive pool entries: members 2 and 9
        // chosen twice give 2, then 9, so no index repeats.
        std::vector<std::size_t> taken(nc, 0);
        for (const std::uint32_t c : chosen_cands) chosen.push_back(members[c][taken[c]++]);
    }
    if (stats != nullptr) {
        stats->candidates = nc;
        stats->targets = nt;
        stats->pairs = by_target.items.size();
        // The final number of entries, not the number of additions made on the way.
        stats->steps = chosen.size();
        stats->stopped = stopped;
        stats->exchanges = exchanges;
        stats->objective = objective;
    }
    return chosen;
}

// Two rounds of taking turns: first over the groups within a digit, then over the digits. group
// needs a non-negative id for each pool entry.
std::vector<std::size_t> select_first(const Entries& pool, const std::vector<int>& group, std::size_t n) {
    // Per digit and group, the pool entries in order.
    int groups = 0;
    for (const int g : group) groups = std::max(groups, g + 1);
    std::vector<std::vector<std::vector<std::size_t>>> lists(10, std::vector<std::vector<std::size_t>>(groups));
    for (std::size_t i = 0; i < pool.size(); ++i) lists[pool.digits[i]][group[i]].push_back(i);
    // Per digit, the entries taken in turn from each group.
    std::vector<std::vector<std::size_t>> order(10);
    for (int d = 0; d < 10; ++d) {
        // k is the round. Groups holding 0, 3 and 1 give the order 0, 1, 3; a round that adds
        // nothing ends the digit.
        for (std::size_t k = 0;; ++k) {
            bool any = false;
            for (int g = 0; g < groups; ++g)
                if (k < lists[d][g].size()) {
                    order[d].push_back(lists[d][g][k]);
                    any = true;
                }
            if (!any) break;
        }
    }
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; chosen.size() < n; ++k) {
        bool any = false;
        // The limit is tested here as well, so the choice can end in the middle of a round.
        for (int d = 0; d < 10 && chosen.size() < n; ++d)
            if (k < order[d].size()) {
                chosen.push_back(order[d][k]);
                any = true;
            }
        if (!any) break;
    }
    return chosen;
}

std::vector<std::size_t> select_random(std::size_t pool_size, std::size_t n, std::uint64_t seed) {
    std::vector<std::size_t> all(pool_size);
    std::iota(all.begin(), all.end(), std::size_t{0});
    Rng rng(seed);
    // Keeps pool_size - i at 1 or more in the shuffle below.
    n = std::min(n, pool_size);
    // Only the first n places are shuffled. With 5 entries and i = 2, below(3) picks one of places
    // 2 to 4, so a drawn entry is never drawn again.
    for (std::size_t i = 0; i < n; ++i) std::swap(all[i], all[i + rng.below(pool_size - i)]);
    all.resize(n);
    return all;
}

Entries subset(const Entries& pool, const std::vector<std::size_t>& chosen) {
    Entries out;
    for (const std::size_t i : chosen) out.add(pool.codes[i], pool.digits[i]);
    return out;
}

// Compares each target with every chosen entry, without the radius that select_greedy applies.
std::int64_t objective(const Entries& pool, const std::vector<std::size_t>& chosen, const std::vector<Target>& targets,
                       unsigned threads) {
    // At most one thread per 256 targets plus one: 600 targets allow 3. A request for 0 threads
    // still gives 1.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(targets.size() / 256 + 1)));
    std::vector<std::int64_t> sums(threads, 0);
    std::vector<std::thread> workers;
    // Worker t takes every threads-th target and writes only sums[t], so no lock is needed; t is
    // captured by value because the loop goes on changing it.
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::size_t i = t; i < targets.size(); i += threads) {
                State s;
                for (const std::size_t c : chosen) {
                    if (static_cast<std::int64_t>(c) == targets[i].self) continue;
                    const int d = distance(targets[i].code, pool.codes[c]);
                    if (d < s.best) {
                        s.best = d;
                        s.tally.fill(0);
                    }
                    if (d == s.best) ++s.tally[static_cast<std::size_t>(pool.digits[c])];
                }
                if (vote(s.tally) == targets[i].digit) sums[t] += targets[i].weight;
            }
        });
    for (auto& w : workers) w.join();
    return std::accumulate(sums.begin(), sums.end(), std::int64_t{0});
}

// All choices are scored again by objective, so they are compared on equal terms. stats describes
// the greedy run even when a plain choice replaces it; kept must not be null.
std::vector<std::size_t> select_best(const Entries& pool, const std::vector<Target>& targets,
                                     const std::vector<int>& group, const SelectOptions& options, std::uint64_t seed,
                                     SelectStats* stats, std::string* kept) {
    std::vector<std::size_t> chosen = select_greedy(pool, targets, options, stats);
    kept->clear();
    std::vector<std::size_t> everything(pool.size());
    std::iota(everything.begin(), everything.end(), std::size_t{0});
    // A pool over the entry limit is entered as an empty choice, which the loop skips.
    const std::pair<const char*, std::vector<std::size_t>> plain[] = {
        {"first-N", select_first(pool, group, options.entries)},
        {"random", select_random(pool.size(), options.entries, seed)},
        {"the whole pool", pool.size() <= options.entries ? everything : std::vector<std::size_t>{}}};
    std::int64_t best = objective(pool, chosen, targets);
    for (const auto& [name, choice] : plain) {
        if (choice.empty()) continue;
        const std::int64_t score = objective(pool, choice, targets);
        // An empty database decides nothing: any plain choice beats it.
        if (score > best || (chosen.empty() && score == best)) {
            best = score;
            chosen = choice;
            *kept = name;
        }
    }
    return chosen;
}

std::vector<int> decide_all(const Entries& db, const std::vector<Code>& codes, unsigned threads) {
    std::vector<int> out(codes.size());
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(codes.size() / 256 + 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread writes its own elements of out, so the answers stay in the order of
            // codes.
            for (std::size_t i = t; i < codes.size(); i += threads) out[i] = decide_digit(db, codes[i]);
        });
    for (auto& th : pool) th.join();
    return out;
}

// Takes no account of self: db is used whole for each target. Undecided images still count in
// images and weight, and so lower the accuracy.
Score score(const Entries& db, const std::vector<Target>& targets, unsigned threads) {
    std::vector<Code> codes;
    codes.reserve(targets.size());
    for (const Target& t : targets) codes.push_back(t.code);
    const std::vector<int> answers = decide_all(db, codes, threads);
    Score s;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ++s.images;
        s.weight += targets[i].weight;
        if (answers[i] < 0) ++s.undecided;
        if (answers[i] == targets[i].digit) {
            ++s.correct;
            s.weight_correct += targets[i].weight;
        }
    }
    return s;
}

}  // namespace zelk_tools
