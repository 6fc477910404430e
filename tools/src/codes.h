// codes.h - feature codes of image files, computed by the recognizer's own
// functions (scan_glyph_of_file, profile_code), packed as 64-bit words: flag
// p (0 to PROFILE_FLAGS - 1) is bit p.
#ifndef ZELK_TOOLS_CODES_H
#define ZELK_TOOLS_CODES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "feature_code.h"

struct Image;

namespace zelk_tools {

using Code = std::uint64_t;
static_assert(PROFILE_FLAGS <= 64, "a code is one 64-bit word");

// mostly_ink: the glyph's ink covers most of the image (a grey or negative
// image, where every non-zero sample is ink); its code is no digit's.
enum class CodeStatus { ok, unreadable, colour, no_ink, no_code, too_large, mostly_ink };
const char* status_text(CodeStatus s);

struct Coded {
    CodeStatus status = CodeStatus::no_code;
    Code code = 0;
    int height = 0;  // rows of the cropped glyph
    int width = 0;
    // An ink shape at least half the glyph's size was left out (a second
    // digit, a blot, a line): the code is that of the largest shape only.
    bool other_shapes = false;
};

// Called with the file's cropped glyph as zelk reads it (glyph pixels 0, all
// others 255) and the same glyph with its pieces merged, as the method
// programs read it, before they are released; they must not be kept.
using GlyphVisitor = std::function<void(std::size_t index, Image* glyph, Image* merged)>;

// The feature code of one image file, as zelk computes it.  Safe to call from
// several threads at once.  Prints nothing and never ends the process: files
// that are not regular files, colour maps and images beyond the size limits
// come back as their status.
Coded code_of_file(const std::string& path, const GlyphVisitor& visit = {}, std::size_t index = 0);

// Codes of many files on up to `threads` threads (0: the machine's count);
// progress(done) is called now and then from the calling thread, visit (when
// given) from the worker threads.
std::vector<Coded> code_files(const std::vector<std::string>& paths, unsigned threads,
                              const std::function<void(std::size_t)>& progress = {}, const GlyphVisitor& visit = {});

Code pack(const int code[PROFILE_FLAGS]);
void unpack(Code c, int code[PROFILE_FLAGS]);

// The number of flags in which two codes differ.
inline int distance(Code a, Code b) { return __builtin_popcountll(a ^ b); }

}  // namespace zelk_tools

#endif
