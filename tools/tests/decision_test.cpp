// The tools' decision and database file against the recognizer's own search
// and reader, and the selection against the first-N baseline.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "database.h"
#include "decision.h"
#include "profile.h"
#include "rng.h"
#include "select.h"
#include "test_support.h"

using namespace zelk_tools;

namespace {

// Codes that differ only in their low `bits` flags, so that ties are common.
Code random_code(Rng& rng, int bits) { return rng.next() & ((Code{1} << bits) - 1); }

void load_into_recognizer(const Entries& db) {
    for (std::size_t i = 0; i < db.size(); ++i) {
        unpack(db.codes[i], database[i]);
        dbv[i] = db.digits[i];
    }
    DBSIZE = static_cast<int>(db.size());
}

TEST(Decision, EqualsSearchDbOnDatabasesFullOfTies) {
    Rng rng(7);
    for (const int bits : {3, 6, 12, 48}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{40}, std::size_t{1000}}) {
            Entries db;
            for (std::size_t i = 0; i < size; ++i) db.add(random_code(rng, bits), static_cast<int>(rng.below(bits < 6 ? 3 : 10)));
            load_into_recognizer(db);
            for (int q = 0; q < 300; ++q) {
                const Code c = random_code(rng, bits);
                int flags[PROFILE_FLAGS];
                unpack(c, flags);
                const Decision d = decide(db, c);
                ASSERT_EQ(d.digit, search_db(flags)) << "bits " << bits << " size " << size;
                ASSERT_EQ(decide_digit(db, c), d.digit);
                if (size == 0) continue;
                int at = 0, sum = 0;
                for (std::size_t i = 0; i < size; ++i) at += distance(c, db.codes[i]) == d.distance ? 1 : 0;
                for (const int t : d.tally) sum += t;
                EXPECT_EQ(at, d.count);
                EXPECT_EQ(sum, d.count);
                if (d.other_digit >= 0) {
                    EXPECT_NE(d.other_digit, d.digit);
                    EXPECT_GE(d.other_distance, d.distance);
                }
            }
        }
    }
}

TEST(DatabaseFile, WrittenEntriesReadBackByTheRecognizersReader) {
    testing_support::TempDir dir;
    Rng rng(3);
    Entries db;
    for (int i = 0; i < 1000; ++i) db.add(random_code(rng, 48), static_cast<int>(rng.below(10)));
    const std::string path = (dir.path() / "prof.db").string();
    std::string error;
    ASSERT_TRUE(write_database(path, db, error)) << error;

    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(load_database(f), 1000);
    std::fclose(f);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(dbv[i], db.digits[i]);
        EXPECT_EQ(pack(database[i]), db.codes[i]) << "entry " << i;
    }
    // Each line is the digit, a blank and the flag line zelk prints.
    const std::string text = testing_support::read_file(path);
    const std::string first = text.substr(0, text.find('\n'));
    int flags[PROFILE_FLAGS];
    unpack(db.codes[0], flags);
    char buf[128];
    std::FILE* mem = fmemopen(buf, sizeof buf, "w");
    print_flags(mem, flags);
    std::fclose(mem);
    EXPECT_EQ(first + "\n", std::to_string(db.digits[0]) + " " + buf);
}

// Ten prototypes far apart; validation images lie near the prototype of their
// digit.  The first entries of each digit are decoys next to the prototype of
// the following digit, so the first-N choice answers every image wrongly, while
// the pool also holds the prototypes themselves.  Within the selection's
// radius of 4 flags a decoy gains nothing and a prototype gains its 20 images,
// so the selection must take the ten prototypes.
TEST(Selection, BeatsFirstNWhereTheFirstEntriesMislead) {
    Rng rng(11);
    std::vector<Code> prototype;
    for (int d = 0; d < 10; ++d) prototype.push_back(Code{0xFFFULL} << (4 * d) & ((Code{1} << 48) - 1));
    auto near = [&](Code c) { return c ^ (Code{1} << rng.below(48)); };
    Entries pool;
    std::vector<int> group;
    for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 10; ++d) {
            pool.add(prototype[(d + 1) % 10], d);  // decoy
            group.push_back(0);
        }
    for (int d = 0; d < 10; ++d) {
        pool.add(prototype[d], d);
        group.push_back(0);
    }
    std::vector<Target> targets;
    for (int d = 0; d < 10; ++d)
        for (int k = 0; k < 20; ++k) targets.push_back(Target{near(prototype[d]), d, 1});

    const auto first = select_first(pool, group, 10);
    SelectStats stats;
    const auto greedy = select_greedy(pool, targets, SelectOptions{10, 100, 4, 2}, &stats);
    ASSERT_EQ(first.size(), 10u);
    ASSERT_LE(greedy.size(), 10u);
    EXPECT_EQ(std::set<std::size_t>(greedy.begin(), greedy.end()).size(), greedy.size());
    const Score s_first = score(subset(pool, first), targets);
    const Score s_greedy = score(subset(pool, greedy), targets);
    EXPECT_EQ(s_first.correct, 0u);
    EXPECT_EQ(s_greedy.correct, targets.size());
}

TEST(Selection, NoisyClustersWithWrongLabels) {
    // Noisy copies of ten centres, a tenth of the pool labelled wrongly.
    Rng rng(5);
    Entries pool;
    std::vector<int> group;
    std::vector<Target> targets;
    std::vector<Code> centre;
    for (int d = 0; d < 10; ++d) centre.push_back(rng.next() & ((Code{1} << 48) - 1));
    auto noisy = [&](Code c) {
        for (int k = 0; k < 6; ++k) c ^= Code{1} << rng.below(48);
        return c;
    };
    for (int i = 0; i < 3000; ++i) {
        const int d = static_cast<int>(rng.below(10));
        pool.add(noisy(centre[d]), rng.below(10) == 0 ? static_cast<int>(rng.below(10)) : d);  // some wrong labels
        group.push_back(static_cast<int>(rng.below(3)));
    }
    for (int i = 0; i < 1000; ++i) {
        const int d = static_cast<int>(rng.below(10));
        targets.push_back(Target{noisy(centre[d]), d, 1});
    }
    const auto greedy = select_greedy(pool, targets, SelectOptions{});
    EXPECT_LE(greedy.size(), 1000u);
    // With every candidate inside every radius, the selection's own count,
    // kept up through additions and the exchange passes (each entry taken out
    // and then it or another put in), is the exact score.
    for (const std::size_t n : {5, 12, 30, 100, 300}) {
        SelectStats stats;
        const auto exact = select_greedy(pool, targets, SelectOptions{n, 100000, 48, 3}, &stats);
        EXPECT_EQ(stats.objective, static_cast<std::int64_t>(score(subset(pool, exact), targets).correct)) << n;
    }
    EXPECT_GE(score(subset(pool, greedy), targets).correct, score(subset(pool, select_first(pool, group, 1000)), targets).correct);
    // The same input gives the same choice.
    EXPECT_EQ(select_greedy(pool, targets, SelectOptions{}), greedy);
}

}  // namespace
