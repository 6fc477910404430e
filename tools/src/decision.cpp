// decision.cpp - zelk's database decision on packed codes, and the file.
#include "decision.h"

#include <cstdio>

#include "database.h"
#include "profile.h"

namespace zelk_tools {

int decide_digit(const Entries& db, Code code) {
    int best = 50;
    std::array<int, 10> tally{};
    const std::size_t n = db.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int d = distance(code, db.codes[i]);
        if (d < best) {
            best = d;
            tally.fill(0);
            tally[db.digits[i]] = 1;
        } else if (d == best) {
            ++tally[db.digits[i]];
        }
    }
    return vote(tally);
}

Decision decide(const Entries& db, Code code) {
    Decision out;
    int best = 50;
    const std::size_t n = db.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int d = distance(code, db.codes[i]);
        if (d < best) {
            best = d;
            out.tally.fill(0);
            out.tally[db.digits[i]] = 1;
            out.count = 1;
        } else if (d == best) {
            ++out.tally[db.digits[i]];
            ++out.count;
        }
    }
    out.digit = vote(out.tally);
    if (n == 0) return out;
    out.distance = best;
    int other = 50;
    for (std::size_t i = 0; i < n; ++i) {
        if (db.digits[i] == out.digit) continue;
        const int d = distance(code, db.codes[i]);
        if (d < other) {
            other = d;
            out.other_digit = db.digits[i];
        }
    }
    if (out.other_digit >= 0) out.other_distance = other;
    return out;
}

bool read_database(const std::string& path, Entries& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        error = "can't open the database " + path;
        return false;
    }
    const int n = load_database(f);
    std::fclose(f);
    out = Entries{};
    for (int i = 0; i < n; ++i) out.add(pack(database[i]), dbv[i]);
    return true;
}

bool write_database(const std::string& path, const Entries& db, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        error = "can't create " + path;
        return false;
    }
    for (std::size_t i = 0; i < db.size(); ++i) {
        int flags[PROFILE_FLAGS];
        unpack(db.codes[i], flags);
        std::fprintf(f, "%d ", db.digits[i]);
        print_flags(f, flags);
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok) {
        error = "can't write " + path;
        return false;
    }
    return true;
}

}  // namespace zelk_tools
