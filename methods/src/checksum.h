// checksum.h - the 64-bit checksum at the end of a model file.
#ifndef ZELK_METHODS_CHECKSUM_H
#define ZELK_METHODS_CHECKSUM_H

#include <cstddef>
#include <cstdint>

namespace modelfile {

// The checksum of the bytes, in the widest vector code the processor runs.
std::uint64_t checksum(const void* bytes, std::size_t size);

// The same value by the code for every processor, and by the wide code (only
// where the processor has it).
std::uint64_t checksum_plain(const void* bytes, std::size_t size);
std::uint64_t checksum_wide(const void* bytes, std::size_t size);
bool checksum_wide_runs();

// The checksum of the model files of earlier versions, which are still read.
std::uint64_t former_checksum(const void* bytes, std::size_t size);

}  // namespace modelfile

#endif
