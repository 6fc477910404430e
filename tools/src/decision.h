// decision.h - zelk's database decision on packed codes: the entries at the
// smallest number of differing flags vote, a single nearest entry decides
// alone, a draw between digits gives -1.  The result does not depend on the
// order of the entries; the reported "other" entry does (first in order).
#ifndef ZELK_TOOLS_DECISION_H
#define ZELK_TOOLS_DECISION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codes.h"

namespace zelk_tools {

// Entries of a database in file order.
struct Entries {
    std::vector<Code> codes;
    std::vector<int> digits;  // 0 to 9
    std::size_t size() const { return codes.size(); }
    void add(Code c, int digit) {
        codes.push_back(c);
        digits.push_back(digit);
    }
};

// The digit with the unique greatest count, or -1 (also when all are 0).
inline int vote(const std::array<int, 10>& tally) {
    int top = 0;
    for (int k = 1; k < 10; ++k)
        if (tally[k] > tally[top]) top = k;
    for (int k = 0; k < 10; ++k)
        if (k != top && tally[k] == tally[top]) return -1;
    return top;
}

struct Decision {
    int digit = -1;
    int distance = -1;     // smallest distance, -1 for an empty database
    int count = 0;         // entries at that distance
    int other_digit = -1;  // first of the nearest entries whose digit is not `digit`
    int other_distance = -1;
    std::array<int, 10> tally{};
};

Decision decide(const Entries& db, Code code);

// Only the digit: what search_db returns.
int decide_digit(const Entries& db, Code code);

// Reads a database file as zelk reads "prof.db" (through the recognizer's own
// reader).  false with a message when it can't be opened.
bool read_database(const std::string& path, Entries& out, std::string& error);

// Writes entries as "prof.db" lines: the digit, a blank and the flag line.
bool write_database(const std::string& path, const Entries& db, std::string& error);

}  // namespace zelk_tools

#endif
