// database_test.cpp - reading "prof.db" and the nearest-entry search with
// its tie vote.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "database.h"
#include "feature_code.h"

namespace {

// Builds small database texts in memory, has load_database read them, and checks the tables dbv
// and database or the answer of search_db. Text goes through load_text, which returns the number
// of entries kept, while line_with and code_with make flags from positions counted from 1. The
// tables are shared by all tests here, so a test must load its own text before it reads them or
// searches.
int load_text(const std::string& text) {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (text.empty()) f = std::tmpfile();
    const int n = load_database(f);
    std::fclose(f);
    return n;
}

// A flag line with the given flags set, written in the printed groups.
std::string line_with(std::initializer_list<int> on) {
    // Position p sits at index p - 1: the list {1, 48} sets code[0] and code[47].
    int code[PROFILE_FLAGS] = {};
    for (int p : on) code[p - 1] = 1;
    char buf[128] = {};
    std::FILE* f = fmemopen(buf, sizeof buf, "w");
    print_flags(f, code);
    // Closing flushes the stream into buf, so it has to come before buf becomes the returned
    // string.
    std::fclose(f);
    return buf;
}

std::vector<int> code_with(std::initializer_list<int> on) {
    std::vector<int> code(PROFILE_FLAGS, 0);
    for (int p : on) code[static_cast<std::size_t>(p - 1)] = 1;
    return code;
}

// The second entry has 47 zeros on one line and its last flag alone on the next, so index 47 must
// be 1 and index 46 must be 0.
TEST(LoadDatabase, FieldsMayRunTogetherOrSpreadOverLines) {
    const std::string text = "7 " + line_with({1, 48}) + "  3\n" + std::string(47, '0') + "\n1\n" +
                             "2\t101010101010101010101010101010101010101010101010\n";
    ASSERT_EQ(load_text(text), 3);
    EXPECT_EQ(dbv[0], 7);
    EXPECT_EQ(database[0][0], 1);
    EXPECT_EQ(database[0][1], 0);
    EXPECT_EQ(database[0][47], 1);
    EXPECT_EQ(dbv[1], 3);
    EXPECT_EQ(database[1][47], 1);
    EXPECT_EQ(database[1][46], 0);
    EXPECT_EQ(dbv[2], 2);
    EXPECT_EQ(database[2][0], 1);
    EXPECT_EQ(database[2][1], 0);
    // A row is longer than its 48 flags; the two places after them must read 0.
    EXPECT_EQ(database[2][48], 0);
    EXPECT_EQ(database[2][49], 0);
}

// The 24 twos and 23 nines fill positions 1 to 47. Each takes up a flag place without setting it,
// so the final 1 lands at index 47.
TEST(LoadDatabase, FlagsTwoToNineCountAsZero) {
    ASSERT_EQ(load_text("5 " + std::string(24, '2') + std::string(23, '9') + "1\n"), 1);
    for (int p = 0; p < 47; ++p) EXPECT_EQ(database[0][p], 0) << p;
    EXPECT_EQ(database[0][47], 1);
}

// A broken entry ends the reading, but the complete ones before it still count. The "x" stands
// where a digit value belongs and the "-" where a flag does; a leading "+" on the digit value is
// accepted, hence 2 in the last case.
TEST(LoadDatabase, StopsAtBrokenOrIncompleteEntries) {
    struct Case {
        std::string text;
        int size;
    };
    const std::string entry = "4 " + line_with({2});
    for (const Case& k : {Case{"", 0}, Case{"\n \n", 0}, Case{entry + "6 " + std::string(20, '1') + "\n", 1},
                          Case{entry + "x " + line_with({}), 1}, Case{entry + "8 -" + std::string(47, '0'), 1},
                          Case{"+3 " + line_with({}) + entry, 2}})
        EXPECT_EQ(load_text(k.text), k.size) << k.text;
}

// Unlike a broken entry, a complete one valued 12 or -1 doesn't end the reading. It takes no slot
// either, so the 9 arrives at index 0.
TEST(LoadDatabase, EntriesWithoutADigitValueAreSkipped) {
    const std::string text = "12 " + line_with({}) + "-1 " + line_with({}) + "9 " + line_with({3});
    ASSERT_EQ(load_text(text), 1);
    EXPECT_EQ(dbv[0], 9);
    EXPECT_EQ(database[0][2], 1);
}

TEST(LoadDatabase, ReadsAtMostAThousandEntries) {
    std::string text;
    for (int i = 0; i < 1001; ++i) text += std::to_string(i % 10) + " " + line_with({});
    EXPECT_EQ(load_text(text), 1000);
    // The last entry kept is number 999, and 999 % 10 = 9; the one after it, with value 0, is
    // dropped.
    EXPECT_EQ(dbv[999], 9);
}

struct SearchCase {
    std::string name;
    std::vector<std::pair<int, std::vector<int>>> entries;  // digit, flags set
    std::vector<int> query;                                 // flags set
    int digit;
    // The whole standard output of the search, empty when a single entry is nearest.
    std::string printed;
};

class Search : public testing::TestWithParam<SearchCase> {};

TEST_P(Search, NearestEntriesAndTheirVote) {
    std::string text;
    for (const auto& [digit, on] : GetParam().entries) {
        int code[PROFILE_FLAGS] = {};
        for (int p : on) code[p - 1] = 1;
        text += std::to_string(digit) + " ";
        for (int c : code) text += static_cast<char>('0' + c);
        text += "\n";
    }
    load_text(text);
    std::vector<int> q(PROFILE_FLAGS, 0);
    for (int p : GetParam().query) q[static_cast<std::size_t>(p - 1)] = 1;
    // Capturing starts after the load, so the comparison covers the output of search_db alone.
    testing::internal::CaptureStdout();
    const int got = search_db(q.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(got, GetParam().digit);
}

// The printed line holds the votes for digits 0 to 9. In "later_strictly_nearer_discards_votes"
// the first two entries tie at distance 2, then the 4 at distance 1 clears their votes and wins
// without a tie line. Equal votes give -1, as does an empty database.
INSTANTIATE_TEST_SUITE_P(
    Votes, Search,
    testing::Values(
        SearchCase{"single_nearest", {{1, {1, 2}}, {5, {1}}, {7, {3, 4, 5}}}, {1}, 5, ""},
        SearchCase{"exact_match_distance_zero", {{2, {9}}, {6, {}}}, {}, 6, ""},
        SearchCase{
            "two_nearest_same_digit", {{7, {1}}, {7, {2}}, {3, {4, 5, 6}}}, {}, 7, "Tie ... 0 0 0 0 0 0 0 2 0 0 \n"},
        SearchCase{"two_nearest_different_digits", {{3, {1}}, {8, {2}}}, {}, -1, "Tie ... 0 0 0 1 0 0 0 0 1 0 \n"},
        SearchCase{"three_nearest_majority", {{3, {1}}, {8, {2}}, {3, {3}}}, {}, 3, "Tie ... 0 0 0 2 0 0 0 0 1 0 \n"},
        SearchCase{"later_strictly_nearer_discards_votes", {{3, {1, 2}}, {8, {2, 3}}, {4, {1}}}, {}, 4, ""},
        SearchCase{"farther_entries_do_not_vote", {{4, {}}, {4, {1, 2}}, {9, {1, 2}}}, {}, 4, ""},
        SearchCase{"empty_database", {}, {1}, -1, "Tie ... 0 0 0 0 0 0 0 0 0 0 \n"}),
    [](const auto& info) { return info.param.name; });

TEST(Bdiff, CountsDifferingPositions) {
    // Positions 1, 3 and 48 are set in just one of the two codes, which makes 3; position 2 is set
    // in both and doesn't count.
    auto a = code_with({1, 2, 48});
    auto b = code_with({2, 3});
    EXPECT_EQ(bdiff(a.data(), b.data()), 3);
    EXPECT_EQ(bdiff(a.data(), a.data()), 0);
    std::vector<int> all(PROFILE_FLAGS, 1), none(PROFILE_FLAGS, 0);
    EXPECT_EQ(bdiff(all.data(), none.data()), 48);
}

}  // namespace
