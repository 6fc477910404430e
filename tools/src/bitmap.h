// bitmap.h - plain two-level pictures of the data tools (1 = ink) and the
// raw bit map (P4) files they are written as.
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

// Writes a raw bit map; false when the file can't be written.
bool write_p4(const std::string& path, const Bitmap& b);

}  // namespace zelk_tools

#endif
