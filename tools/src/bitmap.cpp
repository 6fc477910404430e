// bitmap.cpp - raw bit map files of the data tools.
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace zelk_tools {

bool write_p4(const std::string& path, const Bitmap& b) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    std::fprintf(f.get(), "P4\n%d %d\n", b.cols, b.rows);
    const std::size_t stride = (static_cast<std::size_t>(b.cols) + 7) / 8;
    std::vector<unsigned char> row(stride);
    for (int r = 0; r < b.rows; ++r) {
        std::fill(row.begin(), row.end(), 0);
        for (int c = 0; c < b.cols; ++c)
            if (b.at(r, c)) row[static_cast<std::size_t>(c) / 8] |= static_cast<unsigned char>(0x80 >> (c % 8));
        if (std::fwrite(row.data(), 1, stride, f.get()) != stride) return false;
    }
    return std::fflush(f.get()) == 0;
}

}  // namespace zelk_tools
