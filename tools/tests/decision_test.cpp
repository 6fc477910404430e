// The tools' decision and database file against the recognizer's own search
// and reader, the selection against the first-N baseline, the error-reject
// curve, and the replacement of output files.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "database.h"
#include "decision.h"
#include "feature_code.h"
#include "outfile.h"
#include "reject.h"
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
        for (const std::size_t size :
             {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{40}, std::size_t{1000}}) {
            Entries db;
            for (std::size_t i = 0; i < size; ++i)
                db.add(random_code(rng, bits), static_cast<int>(rng.below(bits < 6 ? 3 : 10)));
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
    EXPECT_GE(score(subset(pool, greedy), targets).correct,
              score(subset(pool, select_first(pool, group, 1000)), targets).correct);
    // The same input gives the same choice.
    EXPECT_EQ(select_greedy(pool, targets, SelectOptions{}), greedy);
}

TEST(Selection, NeverBelowAPlainChoice) {
    // Each target has a wrongly labelled decoy one flag away and its right
    // entry two flags away.  Told to follow only the single nearest candidate,
    // the greedy search sees nothing but decoys; first-N takes the right
    // entries (they come first) and decides every target.
    Rng rng(11);
    Entries pool;
    std::vector<Code> prototype;
    for (int d = 0; d < 10; ++d) prototype.push_back(rng.next() & ((Code{1} << 48) - 1));
    for (int d = 0; d < 10; ++d) pool.add(prototype[d] ^ 0b110, d);
    for (int d = 0; d < 10; ++d) pool.add(prototype[d] ^ 0b1, (d + 1) % 10);
    std::vector<Target> targets;
    for (int d = 0; d < 10; ++d) targets.push_back(Target{prototype[d], d, 1});
    const std::vector<int> group(pool.size(), 0);
    const SelectOptions narrow{10, 1, 1, 2};

    const std::vector<std::size_t> greedy = select_greedy(pool, targets, narrow);
    EXPECT_LT(objective(pool, greedy, targets), 10);
    std::string kept;
    const std::vector<std::size_t> best = select_best(pool, targets, group, narrow, 1, nullptr, &kept);
    EXPECT_EQ(kept, "first-N");
    EXPECT_EQ(objective(pool, best, targets), 10);
    EXPECT_EQ(score(subset(pool, best), targets).correct, 10u);

    // With room for every entry the search is free, and it is kept when it is best.
    const std::vector<std::size_t> wide = select_best(pool, targets, group, SelectOptions{}, 1, nullptr, &kept);
    EXPECT_EQ(kept, "");
    EXPECT_EQ(objective(pool, wide, targets), 10);

    // Two images of two digits, each its own entry: left out, neither entry
    // helps the other image, and the search chooses nothing; a database of no
    // entry is never the answer.
    Entries two;
    two.add(prototype[0], 0);
    two.add(prototype[1], 1);
    const std::vector<Target> themselves = {Target{prototype[0], 0, 1, 0}, Target{prototype[1], 1, 1, 1}};
    EXPECT_TRUE(select_greedy(two, themselves, SelectOptions{}).empty());
    EXPECT_FALSE(select_best(two, themselves, {0, 0}, SelectOptions{}, 1, nullptr, &kept).empty());
    EXPECT_EQ(kept, "first-N");

    // A target's own entry doesn't count for it.
    Entries alone;
    alone.add(prototype[0], 0);
    EXPECT_EQ(objective(alone, {0}, {Target{prototype[0], 0, 3, 0}}), 0);
    EXPECT_EQ(objective(alone, {0}, {Target{prototype[0], 0, 3, -1}}), 3);
}

TEST(ErrorReject, CurvePointsAndReadings) {
    struct Case {
        const char* name;
        std::vector<Judged> images;
        std::vector<std::pair<std::size_t, std::size_t>> points;  // (answered, errors), most confident first
    };
    const Case cases[] = {
        {"nothing decided", {{0.9f, false, false}, {0.5f, false, false}}, {}},
        {"sorted by confidence",
         {{0.2f, true, false}, {0.9f, true, true}, {0.5f, true, true}},
         {{1, 0}, {2, 0}, {3, 1}}},
        // Equal confidences are answered together: no threshold splits them.
        {"ties together", {{0.7f, true, true}, {0.7f, true, false}, {0.4f, true, true}}, {{2, 1}, {3, 1}}},
        // The undecided image counts in the share but is never answered.
        {"undecided rejected",
         {{1.0f, true, true}, {0.0f, false, false}, {0.6f, true, false}, {0.8f, true, true}},
         {{1, 0}, {2, 0}, {3, 1}}},
    };
    for (const Case& c : cases) {
        const std::vector<CurvePoint> curve = error_reject_curve(c.images);
        ASSERT_EQ(curve.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < curve.size(); ++i) {
            EXPECT_EQ(curve[i].answered, c.points[i].first) << c.name << " point " << i;
            EXPECT_EQ(curve[i].errors, c.points[i].second) << c.name << " point " << i;
            EXPECT_DOUBLE_EQ(curve[i].share,
                             static_cast<double>(c.points[i].first) / static_cast<double>(c.images.size()));
            EXPECT_DOUBLE_EQ(curve[i].errors_per_1000,
                             1000.0 * static_cast<double>(c.points[i].second) / static_cast<double>(c.points[i].first));
        }
    }
    // Readings off the "undecided rejected" curve: 4 images, 3 decided, the least sure one wrong.
    const std::vector<CurvePoint> curve = error_reject_curve(cases[3].images);
    EXPECT_DOUBLE_EQ(share_at_error(curve, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(share_at_error(curve, 400.0), 0.75);
    EXPECT_DOUBLE_EQ(errors_at_share(curve, 0.5), 0.0);
    EXPECT_NEAR(errors_at_share(curve, 0.6), 1000.0 / 3.0, 1e-9);
    EXPECT_LT(errors_at_share(curve, 0.9), 0.0);  // never answered
    const std::vector<CurvePoint> wrong = error_reject_curve({{0.9f, true, false}});
    EXPECT_DOUBLE_EQ(share_at_error(wrong, 10.0), 0.0);
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(ReplaceFile, WholeOrNothing) {
    namespace fs = std::filesystem;
    testing_support::TempDir dir;
    std::string error;
    const fs::path db = dir.path() / "prof.db";

    // New, then replaced; the mode of the replaced file is kept.
    ASSERT_TRUE(replace_file(db.string(), "first\n", error)) << error;
    EXPECT_EQ(testing_support::read_file(db), "first\n");
    ASSERT_EQ(::chmod(db.c_str(), 0640), 0);
    ASSERT_TRUE(replace_file(db.string(), "second\n", error)) << error;
    EXPECT_EQ(testing_support::read_file(db), "second\n");
    struct stat st {};
    ASSERT_EQ(::stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A link planted at a guessable temporary name is left alone.
    const fs::path victim = dir.write("victim", "keep\n");
    for (const char* planted : {"prof.db.tmp", ".prof.db.tmp", "prof.db~"})
        fs::create_symlink(victim, dir.path() / planted);
    ASSERT_TRUE(replace_file(db.string(), "third\n", error)) << error;
    EXPECT_EQ(testing_support::read_file(victim), "keep\n");

    // A link named as the output is replaced by the new file; the file it
    // names (anyone's, in a shared folder) is left alone.
    ASSERT_TRUE(replace_file(db.string(), "fourth\n", error)) << error;
    const fs::path link = dir.path() / "link.db";
    fs::create_symlink(victim, link);
    ASSERT_TRUE(replace_file(link.string(), "planted\n", error)) << error;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(testing_support::read_file(link), "planted\n");
    EXPECT_EQ(testing_support::read_file(victim), "keep\n");
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~current_umask());
    // A link to nowhere is replaced too.
    const fs::path dangling = dir.path() / "dangling.db";
    fs::create_symlink(dir.path() / "nowhere" / "x", dangling);
    ASSERT_TRUE(replace_file(dangling.string(), "made\n", error)) << error;
    EXPECT_EQ(testing_support::read_file(dangling), "made\n");
    fs::remove(dangling);

    // A FIFO nobody reads is refused at once, not opened (that would block).
    const fs::path fifo = dir.path() / "fifo.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Failures leave the old file and no temporary file behind.
    struct Failure {
        fs::path path;
        const char* says;
    };
    const Failure failures[] = {
        {dir.path() / "no-such-folder" / "prof.db", "can't create a temporary file"},
        {dir.path(), "it is a folder"},
        {"/dev/full", "can't write /dev/full: not a regular file"},
        {fifo, "not a regular file"},
    };
    for (const Failure& f : failures) {
        error.clear();
        EXPECT_FALSE(replace_file(f.path.string(), "lost\n", error)) << f.path;
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
    }
    EXPECT_EQ(testing_support::read_file(db), "fourth\n");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"prof.db", "victim", "prof.db.tmp", ".prof.db.tmp", "prof.db~", "link.db", "fifo.db"}));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
