// bitmap.h - plain two-level pictures of the tools and benchmarks (1 = ink)
// and the bit map and grey map files they are written as.
#ifndef ZELK_TOOLS_BITMAP_H
#define ZELK_TOOLS_BITMAP_H

#include <cstdint>
#include <string>
#include <vector>

namespace zelk_tools {

struct Bitmap {
    int rows = 0;
    int cols = 0;
    std::vector<std::uint8_t> ink;  // rows * cols, row first, 1 = ink
    std::uint8_t at(int r, int c) const { return ink[static_cast<std::size_t>(r) * cols + c]; }
    std::uint8_t& at(int r, int c) { return ink[static_cast<std::size_t>(r) * cols + c]; }
};

// Number of ink pixels.
std::size_t ink_count(const Bitmap& b);

// One step of thinning: ink stays where its four neighbours are ink.  The
// step is taken only when it keeps at least half of the ink, so a stroke of
// 5 pixels and more gets thinner and one of 4 or less stays; true when taken.
bool erode_keeping_strokes(Bitmap& b);

// The file of a picture in one of zelk's classes: 1 and 4 bit maps (ink a
// set bit), 2 and 5 grey maps (ink 255 of 255, so that zelk's "non-zero is
// ink" holds).  The ASCII classes keep their lines within 70 characters.
std::string netpbm_bytes(const Bitmap& b, int pbm_class);

// Writes the file whole through replace_file (without waiting for the disk:
// such files are made by the thousand); false with a reason in error.
bool write_netpbm(const std::string& path, const Bitmap& b, int pbm_class, std::string& error);

// A raw bit map (class 4).
bool write_p4(const std::string& path, const Bitmap& b);

}  // namespace zelk_tools

#endif
