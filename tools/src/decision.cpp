// decision.cpp - zelk's database decision on packed codes, and the file.
#include "decision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "database.h"
#include "feature_code.h"
#include "outfile.h"

namespace zelk_tools {

namespace {
// Farther than any two codes can be.
constexpr int kBeyond = PROFILE_FLAGS + 1;
}  // namespace

// Finds the nearest entries in one pass. A closer entry throws away the tally so far and an
// equally close one adds to it: distances 5, 3, 3, 4 leave only the digits of the two entries at 3
// for vote().
int decide_digit(const Entries& db, Code code) {
    int best = kBeyond;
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

// The first pass must keep the same rule as decide_digit(), or the two would give different digits
// for one code. This one also records the count, the distance and the nearest entry of another
// digit.
Decision decide(const Entries& db, Code code) {
    Decision out;
    int best = kBeyond;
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
    // With no entries best is still kBeyond, which must not be reported as a distance.
    if (n == 0) return out;
    out.distance = best;
    int other = kBeyond;
    for (std::size_t i = 0; i < n; ++i) {
        if (db.digits[i] == out.digit) continue;
        const int d = distance(code, db.codes[i]);
        // The strict comparison keeps the first entry among equally near ones, so the order of the
        // database settles other_digit.
        if (d < other) {
            other = d;
            out.other_digit = db.digits[i];
        }
    }
    // When every entry has the chosen digit there is no rival, and other_distance keeps its
    // initial value.
    if (out.other_digit >= 0) out.other_distance = other;
    return out;
}

bool read_database(const std::string& path, Entries& out, std::string& error) {
    // Opened without waiting, so that a pipe is refused instead of read for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "can't open the database " + path;
        return false;
    }
    struct stat st {};
    // Checking the open descriptor instead of the path makes sure that the file examined is the
    // one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "the database " + path + " is no regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) {
        ::close(fd);
        error = "can't open the database " + path;
        return false;
    }
    const int n = load_database(f);
    // Closes fd as well, since fdopen() handed it over to the stream.
    std::fclose(f);
    // The old contents of out are replaced here, not added to; the failures above leave them
    // untouched.
    out = Entries{};
    for (int i = 0; i < n; ++i) out.add(pack(database[i]), dbv[i]);
    return true;
}

bool write_database(const std::string& path, const Entries& db, std::string& error) {
    char* text = nullptr;
    std::size_t size = 0;
    // The whole text is built in memory first, so a failure while formatting never reaches the
    // file at path.
    std::FILE* f = open_memstream(&text, &size);
    if (f == nullptr) {
        error = "out of storage for " + path;
        return false;
    }
    for (std::size_t i = 0; i < db.size(); ++i) {
        int flags[PROFILE_FLAGS];
        unpack(db.codes[i], flags);
        std::fprintf(f, "%d ", db.digits[i]);
        print_flags(f, flags);
    }
    const bool made = std::ferror(f) == 0;
    // text and size are final only after the stream is closed, while the error flag has to be read
    // before that.
    const bool closed = std::fclose(f) == 0;
    // Takes over the buffer ahead of the check, so it is freed on the error return too.
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!made || !closed) {
        error = "out of storage for " + path;
        return false;
    }
    return replace_file(path, std::string_view(text, size), error);
}

}  // namespace zelk_tools
