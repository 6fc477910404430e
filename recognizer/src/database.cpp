// database.cpp - the profile database and its nearest-entry search.
//
//   get_database, load_database   read "prof.db"
//   search_db                     digit of the nearest entries, with a tie vote
//   bdiff                         number of differing flags
//
// An entry is read field by field as "%d" reads its digit value and "%1d"
// each of its 48 flags: white space is skipped before every field.  Reading
// stops quietly at the end of the file or at a token that is no number; an
// entry that breaks off there is not counted.
#include "database.h"

#include <cstdlib>

#include "feature_code.h"

int database[DB_CAPACITY][DB_ENTRY_INTS];
int dbv[DB_CAPACITY];
int DBSIZE = 0;

namespace {

constexpr int kDigits = 10;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int skip_space(std::FILE* f) {
    int c = getc_unlocked(f);
    while (is_space(c)) c = getc_unlocked(f);
    return c;
}

// "%d": optional sign and at least one digit.
bool read_value(std::FILE* f, long long& out) {
    int c = skip_space(f);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc_unlocked(f);
    }
    if (c < '0' || c > '9') return false;
    long long v = 0;
    while (c >= '0' && c <= '9') {
        if (v < 1000000000LL) v = v * 10 + (c - '0');  // large enough to be out of range, never overflowing
        c = getc_unlocked(f);
    }
    if (c != EOF) ungetc(c, f);
    out = negative ? -v : v;
    return true;
}

// "%1d": a single digit character.  A sign uses up the field and fails.
bool read_flag(std::FILE* f, int& out) {
    const int c = skip_space(f);
    if (c < '0' || c > '9') return false;
    out = c - '0';
    return true;
}

}  // namespace

int load_database(std::FILE* f) {
    int stored = 0;
    for (int read = 0; read < DB_CAPACITY; ++read) {
        long long value = 0;
        if (!read_value(f, value)) break;
        int flags[PROFILE_FLAGS];
        bool complete = true;
        for (int& flag : flags) {
            int d = 0;
            if (!read_flag(f, d)) {
                complete = false;
                break;
            }
            flag = d == 1 ? 1 : 0;
        }
        if (!complete) break;
        if (value < 0 || value >= kDigits) continue;  // no digit: neither stored nor voted
        for (int p = 0; p < PROFILE_FLAGS; ++p) database[stored][p] = flags[p];
        database[stored][48] = database[stored][49] = 0;
        dbv[stored] = static_cast<int>(value);
        ++stored;
    }
    DBSIZE = stored;
    return DBSIZE;
}

void get_database() {
    std::FILE* f = std::fopen("prof.db", "r");
    if (f == nullptr) {
        std::printf("ERROR: No database!\n");
        std::exit(2);
    }
    load_database(f);
    std::fclose(f);
}

int bdiff(int* code, int* entry) {
    int d = 0;
    for (int p = 0; p < PROFILE_FLAGS; ++p) d += code[p] != entry[p];
    return d;
}

int search_db(int* code) {
    // Entries nearer than every one before start the tally afresh; entries
    // as near join it, and the search then has no single answer.
    int best = PROFILE_FLAGS + 2;  // beyond every distance
    int tally[kDigits] = {};
    bool single = false;
    int best_entry = -1;
    for (int i = 0; i < DBSIZE; ++i) {
        const int d = bdiff(code, database[i]);
        if (d < best) {
            best = d;
            best_entry = i;
            for (int& t : tally) t = 0;
            tally[dbv[i]] = 1;
            single = true;
        } else if (d == best) {
            ++tally[dbv[i]];
            single = false;
        }
    }
    if (single) return dbv[best_entry];
    std::printf("Tie ... ");
    for (const int t : tally) std::printf("%d ", t);
    std::printf("\n");
    int top = 0;
    for (int k = 1; k < kDigits; ++k)
        if (tally[k] > tally[top]) top = k;
    for (int k = 0; k < kDigits; ++k)
        if (k != top && tally[k] == tally[top]) return -1;
    return top;
}
