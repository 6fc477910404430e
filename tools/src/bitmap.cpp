// bitmap.cpp - bit map and grey map files of two-level pictures.
#include "bitmap.h"

#include <cstring>
#include <utility>

#include "outfile.h"

namespace zelk_tools {

std::size_t ink_count(const Bitmap& b) {
    std::size_t n = 0;
    // Counts non-zero bytes, not their sum, so any non-zero value is one ink pixel.
    for (const std::uint8_t v : b.ink) n += v != 0;
    return n;
}

bool erode_keeping_strokes(Bitmap& b) {
    // Neighbours are read from b while results go to out, so a pixel cleared in this pass can't
    // make the next ones vanish too.
    Bitmap out = b;
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) {
            if (!b.at(r, c)) continue;
            // Ink on the picture's edge lacks a neighbour and is cleared.
            const bool keep = r > 0 && r + 1 < b.rows && c > 0 && c + 1 < b.cols && b.at(r - 1, c) && b.at(r + 1, c) &&
                              b.at(r, c - 1) && b.at(r, c + 1);
            out.at(r, c) = keep ? 1 : 0;
        }
    // A 5 by 100 stroke clear of the edges keeps 3 * 98 = 294 of 500 pixels and is thinned; a 4 by
    // 100 one would keep 196 of 400, so b stays untouched. A picture without ink returns true
    // unchanged.
    if (2 * ink_count(out) < ink_count(b)) return false;
    b = std::move(out);
    return true;
}

std::string netpbm_bytes(const Bitmap& b, int pbm_class) {
    // Bit maps have no maximum value in their header; grey maps need the 255 line.
    const bool bits = pbm_class == 1 || pbm_class == 4;
    std::string out = "P" + std::to_string(pbm_class) + "\n" + std::to_string(b.cols) + " " + std::to_string(b.rows) +
                      "\n" + (bits ? "" : "255\n");
    for (int r = 0; r < b.rows; ++r) {
        switch (pbm_class) {
            case 1:
            case 2: {
                // Values apart by blanks, at most 70 characters a line.
                const char* ink = pbm_class == 1 ? "1" : "255";
                std::size_t width = 0;
                for (int c = 0; c < b.cols; ++c) {
                    const char* v = b.at(r, c) ? ink : "0";
                    const std::size_t n = std::strlen(v);
                    // The 1 is the blank before the value. Seventeen "255" values fill 67
                    // characters and another would make 71, so it starts a new line.
                    if (width > 0 && width + 1 + n > 70) {
                        out += '\n';
                        width = 0;
                    } else if (width > 0) {
                        out += ' ';
                        ++width;
                    }
                    out.append(v, n);
                    width += n;
                }
                out += '\n';
                break;
            }
            case 4: {
                // Each row is padded with zero bits to whole bytes: 10 columns take 2 bytes, and
                // column 9 sets 0x40 in the second.
                std::string row((static_cast<std::size_t>(b.cols) + 7) / 8, '\0');
                for (int c = 0; c < b.cols; ++c)
                    if (b.at(r, c)) row[static_cast<std::size_t>(c) / 8] |= static_cast<char>(0x80u >> (c % 8));
                out += row;
                break;
            }
            default:
                // One raw byte a pixel, with no padding between rows.
                for (int c = 0; c < b.cols; ++c) out += static_cast<char>(b.at(r, c) ? 255 : 0);
                break;
        }
    }
    return out;
}

bool write_netpbm(const std::string& path, const Bitmap& b, int pbm_class, std::string& error) {
    return replace_file(path, netpbm_bytes(b, pbm_class), error, false);
}

bool write_p4(const std::string& path, const Bitmap& b) {
    std::string error;
    // The reason for a failure is dropped here; callers who need it use write_netpbm.
    return write_netpbm(path, b, 4, error);
}

}  // namespace zelk_tools
