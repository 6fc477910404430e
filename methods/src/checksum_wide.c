/* checksum_wide.c - the model files' checksum in 256-bit vector code, for
 * processors that have it.  Alone in its file: only this code is compiled for
 * them. */
#include <stddef.h>
#include <stdint.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

uint64_t zelk_checksum_wide(const void* bytes, size_t size) { return XXH3_64bits(bytes, size); }
