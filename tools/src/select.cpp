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
#include <numeric>
#include <thread>
#include <unordered_map>

#include "rng.h"

namespace zelk_tools {

namespace {

struct Link {
    std::uint32_t index;  // candidate or target
    std::int32_t distance;
};

// Compressed lists: items of list i are at [start[i], start[i + 1]).
struct Lists {
    std::vector<std::size_t> start;
    std::vector<Link> items;
};

struct TargetNode {
    Code code;
    std::array<std::int64_t, 10> weight{};  // weight of the images of each digit with this code
};

struct State {
    int best = 50;
    std::array<int, 10> tally{};
};

std::int64_t node_score(const TargetNode& t, const std::array<int, 10>& tally) {
    const int d = vote(tally);
    return d < 0 ? 0 : t.weight[d];
}

// What adding an entry of each digit does to a target's score: at a smaller
// distance than the best (less) or at the best distance (equal).
struct Deltas {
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

std::int64_t delta_at(const Deltas& d, const State& s, int distance, int digit) {
    if (distance < s.best) return d.less[digit];
    if (distance == s.best) return d.equal[digit];
    return 0;
}

}  // namespace

std::vector<std::size_t> select_greedy(const Entries& pool, const std::vector<Target>& targets,
                                       const SelectOptions& options, SelectStats* stats) {
    // Distinct candidates (code and digit), with the pool entries behind each.
    std::vector<Code> cand_code;
    std::vector<int> cand_digit;
    std::vector<std::vector<std::size_t>> members;
    {
        std::unordered_map<std::uint64_t, std::uint32_t> seen;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            const std::uint64_t key = (pool.codes[i] << 4) | static_cast<std::uint64_t>(pool.digits[i]);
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
    std::vector<TargetNode> nodes;
    {
        std::unordered_map<Code, std::uint32_t> seen;
        for (const Target& t : targets) {
            auto [it, fresh] = seen.try_emplace(t.code, static_cast<std::uint32_t>(nodes.size()));
            if (fresh) nodes.push_back(TargetNode{t.code, {}});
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
            std::array<std::size_t, 49> histogram{};
            for (std::size_t c = 0; c < nc; ++c) {
                dist[c] = static_cast<std::uint8_t>(distance(nodes[t].code, cand_code[c]));
                ++histogram[dist[c]];
            }
            int nearest = 0;
            while (nearest < 48 && histogram[static_cast<std::size_t>(nearest)] == 0) ++nearest;
            int radius = nearest;
            std::size_t inside = histogram[static_cast<std::size_t>(nearest)];
            while (radius < options.max_radius && radius < 48 &&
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
    for (const Link& l : by_target.items) ++by_cand.start[l.index + 1];
    for (std::size_t c = 0; c < nc; ++c) by_cand.start[c + 1] += by_cand.start[c];
    by_cand.items.resize(by_target.items.size());
    {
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
    std::vector<std::int64_t> gain(nc, 0);
    for (std::size_t c = 0; c < nc; ++c)
        for (std::size_t k = by_cand.start[c]; k < by_cand.start[c + 1]; ++k) {
            const Link& l = by_cand.items[k];
            gain[c] += delta_at(deltas[l.index], state[l.index], l.distance, cand_digit[c]);
        }
    std::vector<std::size_t> used(nc, 0);

    std::vector<std::size_t> chosen;
    bool stopped = false;
    while (chosen.size() < options.entries) {
        std::size_t best = nc;
        for (std::size_t c = 0; c < nc; ++c)
            if (used[c] < members[c].size() && (best == nc || gain[c] > gain[best])) best = c;
        if (best == nc || gain[best] <= 0) {
            stopped = true;
            break;
        }
        chosen.push_back(members[best][used[best]++]);
        const int digit = cand_digit[best];
        for (std::size_t k = by_cand.start[best]; k < by_cand.start[best + 1]; ++k) {
            const Link& l = by_cand.items[k];
            State& s = state[l.index];
            if (l.distance > s.best) continue;
            const State before = s;
            const Deltas old = deltas[l.index];
            if (l.distance < s.best) {
                s.best = l.distance;
                s.tally.fill(0);
            }
            ++s.tally[digit];
            deltas[l.index] = deltas_of(nodes[l.index], s);
            const Deltas& now = deltas[l.index];
            for (std::size_t j = by_target.start[l.index]; j < by_target.start[l.index + 1]; ++j) {
                const Link& m = by_target.items[j];
                const int y = cand_digit[m.index];
                gain[m.index] += delta_at(now, s, m.distance, y) - delta_at(old, before, m.distance, y);
            }
        }
    }
    if (stats != nullptr) {
        stats->candidates = nc;
        stats->targets = nt;
        stats->pairs = by_target.items.size();
        stats->steps = chosen.size();
        stats->stopped = stopped;
    }
    return chosen;
}

std::vector<std::size_t> select_first(const Entries& pool, const std::vector<int>& group, std::size_t n) {
    // Per digit and group, the pool entries in order.
    int groups = 0;
    for (const int g : group) groups = std::max(groups, g + 1);
    std::vector<std::vector<std::vector<std::size_t>>> lists(10, std::vector<std::vector<std::size_t>>(groups));
    for (std::size_t i = 0; i < pool.size(); ++i) lists[pool.digits[i]][group[i]].push_back(i);
    // Per digit, the entries taken in turn from each group.
    std::vector<std::vector<std::size_t>> order(10);
    for (int d = 0; d < 10; ++d) {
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
    n = std::min(n, pool_size);
    for (std::size_t i = 0; i < n; ++i) std::swap(all[i], all[i + rng.below(pool_size - i)]);
    all.resize(n);
    return all;
}

Entries subset(const Entries& pool, const std::vector<std::size_t>& chosen) {
    Entries out;
    for (const std::size_t i : chosen) out.add(pool.codes[i], pool.digits[i]);
    return out;
}

std::vector<int> decide_all(const Entries& db, const std::vector<Code>& codes, unsigned threads) {
    std::vector<int> out(codes.size());
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(codes.size() / 256 + 1)));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t i = t; i < codes.size(); i += threads) out[i] = decide_digit(db, codes[i]);
        });
    for (auto& th : pool) th.join();
    return out;
}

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
