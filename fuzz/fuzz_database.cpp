// fuzz_database.cpp - get_database on arbitrary bytes as "prof.db", then a
// search with a feature code taken from the input.
//
// Checks beyond the sanitizers: at most 1000 entries, every stored digit
// 0 to 9 and every flag 0 or 1, and an answer of the search from -1 to 9.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "database.h"
#include "feature_code.h"
#include "fuzz_support.h"

namespace {

// get_database reads "prof.db" in the working folder: the harness keeps it
// in a folder of its own and works there only for that call, so that
// libFuzzer's paths (corpus, artifacts) stay relative to where it started.
std::string db_dir;
int start_dir = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_dir = open(".", O_RDONLY | O_DIRECTORY);
    db_dir = scratch_dir() + "/zelk-fuzz-db-XXXXXX";
    if (start_dir < 0 || mkdtemp(db_dir.data()) == nullptr) std::abort();
    std::atexit([] {
        unlink((db_dir + "/prof.db").c_str());
        rmdir(db_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write_file(db_dir + "/prof.db", data, size);
    if (chdir(db_dir.c_str()) != 0) std::abort();
    get_database();
    if (fchdir(start_dir) != 0) std::abort();
    if (DBSIZE < 0 || DBSIZE > DB_CAPACITY) std::abort();
    for (int i = 0; i < DBSIZE; ++i) {
        if (dbv[i] < 0 || dbv[i] > 9) std::abort();
        for (int p = 0; p < PROFILE_FLAGS; ++p)
            if (database[i][p] != 0 && database[i][p] != 1) std::abort();
    }
    int code[PROFILE_FLAGS];
    for (int p = 0; p < PROFILE_FLAGS; ++p)
        code[p] = size > 0 ? (data[static_cast<std::size_t>(p) % size] >> (p % 8)) & 1 : 0;
    const int digit = search_db(code);
    if (digit < -1 || digit > 9) std::abort();
    return 0;
}
