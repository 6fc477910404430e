// fuzz_support.h - what the fuzz harnesses share: the header pre-scan, the
// input file and the in-process stand-in for the library's fatal report.
#ifndef ZELK_FUZZ_SUPPORT_H
#define ZELK_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "image.h"

// Inputs whose header asks for more storage than this are skipped, so that a
// run's memory stays bounded.  Every row is its own block, so a row counts
// kRowCost pixels beyond its columns: a header of a million empty rows asks
// for about as much work as one of sixteen million pixels.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;
constexpr std::uint64_t kRowCost = 16;

struct HeaderScan {
    int pbm_class = 0;   // 1 to 6 when the whole header reads, else 0
    bool large = false;  // a bit map or grey map of more than kMaxPixels
    bool fits = false;   // its size lies within the image library's limits
};

// Scans the header with the reader's own steps (pbm_getln, get_num_pbm) over
// the bytes in memory, so it agrees with Input_PBM on what the header says.
// Leaves the origin variables at 0.
HeaderScan scan_header(const std::uint8_t* data, std::size_t size);

// Writes the bytes to the given file name; aborts when that fails.
void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);

// The folder of the harnesses' files: $TMPDIR when set, else /dev/shm when
// writable, else /tmp.
std::string scratch_dir();

// A file name of this process's own in scratch_dir(), removed when the
// process ends normally.
const std::string& scratch_file(const char* suffix);

// The library's fatal report, thrown instead of ending the process: the
// harnesses link sys_abort to a stand-in that throws this, so that a colour
// map, which ends zelk with status 2 by design, is fuzzed like any other
// input.  Every owner on the way (the reader's open file) is released.
struct ProcessEnd {
    int status;
    std::string message;
};

// One input as an image file: the origin variables reset, the header
// scanned, the bytes written to the scratch file and read with Input_PBM.
// Checks the reader's answer against the header (a colour map ends in the
// fatal report, a header that doesn't read or asks for more than the
// library's limits gives a null pointer, any other an image) and aborts when
// they disagree.  Returns the image, or null when
// nothing is left to check; *skipped tells an input too large to read.
Image* read_input(const std::uint8_t* data, std::size_t size, bool* skipped);

// Releases the origin variables' state between inputs: a refused file may
// leave an origin behind, and every input starts afresh.
void reset_reader_state();

#endif
