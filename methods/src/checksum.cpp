// checksum.cpp - the model checksum: one hash, computed by the vector code
// the processor has.  Checking a 3 MB model is a good part of a program's
// start, and the wide code takes about a third of the time.
#include "checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef ZELK_WIDE_CHECKSUM
extern "C" std::uint64_t zelk_checksum_wide(const void* bytes, std::size_t size);
#endif

namespace modelfile {

std::uint64_t checksum_plain(const void* bytes, std::size_t size) { return XXH3_64bits(bytes, size); }

#ifdef ZELK_WIDE_CHECKSUM
std::uint64_t checksum_wide(const void* bytes, std::size_t size) { return zelk_checksum_wide(bytes, size); }
bool checksum_wide_runs() { return __builtin_cpu_supports("avx2"); }
#else
std::uint64_t checksum_wide(const void* bytes, std::size_t size) { return checksum_plain(bytes, size); }
bool checksum_wide_runs() { return false; }
#endif

std::uint64_t former_checksum(const void* bytes, std::size_t size) { return XXH64(bytes, size, 0); }

std::uint64_t checksum(const void* bytes, std::size_t size) {
    static const bool wide = checksum_wide_runs();
    return wide ? checksum_wide(bytes, size) : checksum_plain(bytes, size);
}

}  // namespace modelfile
